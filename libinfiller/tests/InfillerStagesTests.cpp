// The stages shared by the host's infillers and the plug-ins' pattern
// objects: declaring them once, in a base, left the plug-in binary
// interface as it was.  A plug-in built against the interface of before
// (its declaration below, kept as it was) is driven through today's.

#include "BrivoInterface/IInfillerInterface.h"
#include "libinfiller/Infiller.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

// Two compile-time checks establish that the host's infillers and the plug-ins' pattern objects
// both derive from IInfillerStages. The run-time test then drives an object compiled against a
// frozen copy of the interface through a pointer of today's type. Each call goes through the
// virtual table, and OldPlugin turns it into a line of a shared log. A function that moved to
// another slot, or an argument that changed its passing, would therefore show up as a wrong,
// missing or misplaced log entry.
static_assert(std::is_base_of<BrivoInterface::IInfillerStages, Infiller>::value,
              "the host's infillers have the stages of the plug-ins");
static_assert(std::is_base_of<BrivoInterface::IInfillerStages, BrivoInterface::IInfillerInterface>::value,
              "the plug-ins' pattern objects have the stages");

namespace {

// The plug-in interface as it was declared before the stages had a base.
namespace Before {

// The order of the virtual functions here fixes their slots in the virtual table. This declaration
// has to stay frozen: editing it along with today's interface would make the test compare the new
// layout with itself.
class IInfillerInterface
{
public:
  typedef LibOrn::Math::Tuple<float, 3> v3f;

  virtual ~IInfillerInterface() {}
  virtual void setNumSlices(int num) = 0;
  virtual void setCoordSpaces(const v3f &processingMin, const v3f &processingSize, const v3f &tightMin,
                              const v3f &tightSize, const v3f &contoursMin, const v3f &contoursSize) = 0;
  virtual void prepareInfill(int brush) = 0;
  virtual void terminateInfill(int brush) = 0;
  virtual void prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z,
                                     double thickness, int brush) = 0;
  virtual bool generateInfill(int slice, float z, double thickness, int brush,
                              const ClipperLib::Paths &surface,
                              std::vector<std::unique_ptr<BrivoInterface::IPath>> &paths, bool &keepOrder,
                              ClipperLib::Paths &fallback) = 0;

  const BrivoInterface::EnumerableSettingsInterface *m_Settings = nullptr;
};

} // namespace Before

// A plug-in of before: it writes down each call it receives.
class OldPlugin : public Before::IInfillerInterface
{
public:
  // The log is held by reference and is written to even by the destructor, so it must outlive the
  // plug-in.
  explicit OldPlugin(std::vector<std::string> &log) : m_Log(log) {}
  ~OldPlugin() override { m_Log.push_back("destroyed"); }
  void setNumSlices(int num) override { m_Log.push_back("slices " + std::to_string(num)); }
  void setCoordSpaces(const v3f &a, const v3f &, const v3f &, const v3f &, const v3f &, const v3f &f) override
  {
    // Only the first and the last of the six tuples are logged: filled with 1 to 6 they give
    // "boxes 1 6", which shows both ends of the argument list arriving in place.
    m_Log.push_back("boxes " + std::to_string(int(a.x)) + " " + std::to_string(int(f.z)));
  }
  void prepareInfill(int brush) override { m_Log.push_back("prepare " + std::to_string(brush)); }
  void terminateInfill(int brush) override { m_Log.push_back("terminate " + std::to_string(brush)); }
  void prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &, float, double thickness,
                             int brush) override
  {
    // The thickness is logged in whole tenths, so 0.2 becomes 2 and the text does not depend on
    // how a double is printed.
    m_Log.push_back("slice " + std::to_string(slice) + " " + std::to_string(int(thickness * 10.0)) + " " +
                    std::to_string(brush));
  }
  bool generateInfill(int slice, float, double, int, const ClipperLib::Paths &surface,
                      std::vector<std::unique_ptr<BrivoInterface::IPath>> &, bool &keepOrder,
                      ClipperLib::Paths &fallback) override
  {
    m_Log.push_back("fill " + std::to_string(slice) + " " + std::to_string(surface.size()));
    // Writing to both reference parameters lets the caller check that results travel back as well
    // as arguments in.
    keepOrder = true;
    fallback = surface;
    return true;
  }

private:
  std::vector<std::string> &m_Log;
};

TEST(InfillerStages, APluginOfBeforeAnswersTodaysInterface)
{
  // A field added to today's interface, or a second virtual table pointer brought in by a base,
  // would change the size.
  EXPECT_EQ(sizeof(BrivoInterface::IInfillerInterface), sizeof(Before::IInfillerInterface));
  std::vector<std::string> log;
  OldPlugin *plugin = new OldPlugin(log);
  // What the host holds: the plug-in's object through today's interface.
  BrivoInterface::IInfillerInterface *object = reinterpret_cast<BrivoInterface::IInfillerInterface *>(
      static_cast<Before::IInfillerInterface *>(plugin));
  // The log's address merely serves as a recognisable non-null pointer; OldPlugin does not
  // dereference it.
  const auto *settings = reinterpret_cast<const BrivoInterface::EnumerableSettingsInterface *>(&log);
  object->m_Settings = settings;
  EXPECT_EQ(plugin->m_Settings, settings) << "the settings pointer sits where it sat";

  typedef BrivoInterface::IInfillerStages::v3f v3f;
  object->setNumSlices(12);
  object->setCoordSpaces(v3f(1.0f), v3f(2.0f), v3f(3.0f), v3f(4.0f), v3f(5.0f), v3f(6.0f));
  object->prepareInfill(3);
  object->prepareInfillForSlice(7, LibOrn::Geometry::AAB<2, int>(), 1.4f, 0.2, 3);
  std::vector<std::unique_ptr<BrivoInterface::IPath>> paths;
  bool keepOrder = false;
  ClipperLib::Paths fallback;
  EXPECT_TRUE(object->generateInfill(7, 1.4f, 0.2, 3, ClipperLib::Paths(2), paths, keepOrder, fallback));
  EXPECT_TRUE(keepOrder);
  EXPECT_EQ(fallback.size(), 2u);
  object->terminateInfill(3);
  // The virtual destructor has to be reached through today's type too, which the final "destroyed"
  // entry proves.
  delete object;
  EXPECT_EQ(log, (std::vector<std::string>{"slices 12", "boxes 1 6", "prepare 3", "slice 7 2 3", "fill 7 2",
                                           "terminate 3", "destroyed"}));
}

} // namespace
