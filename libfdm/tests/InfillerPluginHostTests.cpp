// The host of infiller plug-ins: forwarding, the copy of the plug-in's
// paths into the node, and the failures it turns into errors naming the
// plug-in.

#include "InfillTestHelpers.h"
#include "PluginPathDouble.h"

#include "libfdm/FDMInfillerFactory.h"
#include "libfdm/InfillerFDMHost.h"

#include "BrivoInterface/PluginKinds.h"
#include "LibOrn/Errors/Fatal.h"
#include "libfdm/Path.h"

#include <map>
#include <stdexcept>

using namespace InfillTest;
using ClipperLib::Paths;
using LibOrn::Memory::Pointer::AutoPtr;
typedef LibOrn::Math::Tuple<float, 3> v3f;

namespace {

// The pattern object: what it returns is set by the test; what it was
// told is recorded.
struct t_Script
{
  std::vector<std::pair<int, double>> paths; // (tool, flow multiplier)
  bool result = true;
  bool keepOrder = false;
  // Region handed back as not filled; empty means nothing is left over.
  Paths fallback;
  bool throwInGenerate = false;
  bool throwInPrepare = false;
  std::vector<v3f> boxes;
  // Borrowed from the host and only compared by address, never read through.
  const BrivoInterface::EnumerableSettingsInterface *settingsSeen = nullptr;
};

class ScriptedInfiller : public BrivoInterface::IInfillerInterface
{
public:
  // Keeps a reference, so the script must outlive this object.
  explicit ScriptedInfiller(t_Script &s) : m_Script(s) {}
  void setNumSlices(int) override {}
  void setCoordSpaces(const v3f &a, const v3f &b, const v3f &c, const v3f &d, const v3f &e,
                      const v3f &f) override
  {
    m_Script.boxes = {a, b, c, d, e, f};
  }
  void prepareInfill(int) override
  {
    // m_Settings is inherited from the interface class. It is recorded before the throw, so the
    // script shows what the host had set by the time of this call.
    m_Script.settingsSeen = m_Settings;
    if (m_Script.throwInPrepare) {
      // A standard exception on purpose, while generateInfill throws Fatal: the host has to turn
      // both kinds into an error with the plug-in's name.
      throw std::runtime_error("out of cells");
    }
  }
  void terminateInfill(int) override {}
  void prepareInfillForSlice(int, const LibOrn::Geometry::AAB<2, int> &, float, double, int) override {}
  bool generateInfill(int, float, double, int, const Paths &,
                      std::vector<std::unique_ptr<BrivoInterface::IPath>> &paths, bool &keepOrder,
                      Paths &fallback) override
  {
    // Throws before a path is added, so this failure comes with an empty list.
    if (m_Script.throwInGenerate) {
      throw LibOrn::Errors::Fatal("no pattern here");
    }
    for (const auto &p : m_Script.paths) {
      std::unique_ptr<PluginPathDouble> path(new PluginPathDouble());
      path->createPath({ClipperLib::IntPoint(0, 0), ClipperLib::IntPoint(1000, 0)}, false);
      path->setPathType(8);
      path->setTool(p.first);
      // addPathAttribute returns the index under which the value is then set. Flow is added before
      // speed, the order in which MultipliersCombineWithTheBrushes reads them back as 0 and 1.
      path->setPathAttributeValue(path->addPathAttribute("flow_multiplier"), p.second);
      path->setPathAttributeValue(path->addPathAttribute("speed_multiplier"), 3.0);
      paths.push_back(std::move(path));
    }
    // Set whatever the result is, so a refusal can also carry paths, an ordering wish and a
    // left-over region.
    keepOrder = m_Script.keepOrder;
    fallback = m_Script.fallback;
    return m_Script.result;
  }

private:
  t_Script &m_Script;
};

class PluginHost : public SettingsFixture
{
protected:
  // Declared before m_Host because members are built in this order and destroyed in reverse: the
  // pattern object inside the host refers to the script for its whole life.
  t_Script m_Script;
  InfillerFDMHost m_Host{"Stripes", new ScriptedInfiller(m_Script)};
  AutoPtr<ToolPathTree> m_Node{new ToolPathTree()};

  void SetUp() override
  {
    // Brush 2 is the one that fill() and the prepareInfill calls name. Factors of 0.5 make a
    // multiplier that was not combined easy to tell from one that was.
    settings().brushes[2].flow_multiplier = 0.5f;
    settings().brushes[2].speed_multiplier = 0.5f;
    m_Host.setMetrics(&settings());
  }
  // The surface is a square of 5000 grid units, 5 mm at the fixture's step of 0.001 mm. The return
  // value is the plug-in's answer as passed on by the host.
  bool fill() { return m_Host.infillSurfaceForFDM(4, 1.0f, 0.2, 2, m_Node, {rectangle(0, 0, 5000, 5000)}); }
  // The error of a call that must fail.
  template <class F> static std::string errorOf(F &&f)
  {
    // An exception of another type is not caught here and fails the test through the framework;
    // that is how a plug-in's exception passing through the host unchanged would show.
    try {
      f();
    } catch (const LibOrn::Errors::Fatal &e) {
      return e.message();
    }
    return "no error";
  }
};

TEST_F(PluginHost, MultipliersCombineWithTheBrushes)
{
  m_Script.paths = {{1, 2.0}};
  EXPECT_TRUE(fill());
  ASSERT_EQ(m_Node->paths.size(), 1u);
  double flow = 0.0, speed = 0.0;
  m_Node->paths[0]->getPathAttributeValue(0, flow);
  m_Node->paths[0]->getPathAttributeValue(1, speed);
  // Plug-in times brush: flow 2.0 x 0.5 = 1.0, speed 3.0 x 0.5 = 1.5, the 3.0 being fixed in
  // generateInfill above.
  EXPECT_DOUBLE_EQ(flow, 1.0);
  EXPECT_DOUBLE_EQ(speed, 1.5);
  EXPECT_EQ(m_Node->paths[0]->getTool(), 1);
}

struct t_ResultCase
{
  const char *name;
  bool result;
  bool keepOrder;
  // Whether the plug-in leaves a region over; the region itself is set in the test body.
  bool fallback;
};

class PluginHostResults : public PluginHost, public testing::WithParamInterface<t_ResultCase>
{
};

// Whatever the plug-in answers, its paths, ordering wish and left-over
// region reach the node; the answer is passed on (false: the processor
// fills the region, or the surface, densely).
TEST_P(PluginHostResults, ReachTheNode)
{
  const t_ResultCase &c = GetParam();
  m_Script.paths = {{0, 1.0}, {0, 1.0}};
  m_Script.result = c.result;
  m_Script.keepOrder = c.keepOrder;
  if (c.fallback) {
    m_Script.fallback = {rectangle(0, 0, 1000, 1000)};
  }
  // An old region stands in the node beforehand, so the cases without a left-over also prove that
  // the host replaces it with an empty one.
  m_Node->fallback_surface = {rectangle(0, 0, 10, 10)};
  EXPECT_EQ(fill(), c.result);
  // Two paths are expected in the refused cases too: the host does not drop them when the answer
  // is false.
  EXPECT_EQ(m_Node->paths.size(), 2u);
  EXPECT_EQ(m_Node->keep_order, c.keepOrder);
  EXPECT_EQ(m_Node->fallback_surface, m_Script.fallback);
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginHostResults,
                         testing::Values(t_ResultCase{"FilledInOrder", true, true, false},
                                         t_ResultCase{"FilledAnyOrder", true, false, false},
                                         t_ResultCase{"FilledWithALeftOver", true, false, true},
                                         t_ResultCase{"Refused", false, false, false},
                                         t_ResultCase{"RefusedWithALeftOver", false, true, true}),
                         [](const testing::TestParamInfo<t_ResultCase> &i) {
                           // The name becomes part of the test's name, for which GoogleTest allows
                           // only letters, digits and underscores, without duplicates.
                           return std::string(i.param.name);
                         });

struct t_FailureCase
{
  const char *name;
  // Changes the script just before the host is called.
  std::function<void(t_Script &)> setup;
  // Text expected somewhere in the error besides the plug-in's name.
  const char *message;
};

class PluginHostFailures : public PluginHost, public testing::WithParamInterface<t_FailureCase>
{
};

// A misbehaving plug-in fails the job with its name, and leaves the node
// as it was.
TEST_P(PluginHostFailures, NameThePlugin)
{
  GetParam().setup(m_Script);
  // Both calls share one guard and the first error ends it: with throwInPrepare set, fill() is not
  // reached.
  const std::string err = errorOf([&] {
    m_Host.prepareInfill(2);
    fill();
  });
  EXPECT_NE(err.find("[infiller plug-in 'Stripes']"), std::string::npos) << err;
  EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
  // Matters most for ToolPastTheExtruders, where the first path is valid and the second is not:
  // the valid one must not stay behind in the node.
  EXPECT_TRUE(m_Node->paths.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginHostFailures,
    testing::Values(t_FailureCase{"ToolPastTheExtruders",
                                  [](t_Script &s) {
                                    // 64 is the first number past the allowed 0..63.
                                    s.paths = {{0, 1.0}, {64, 1.0}};
                                  },
                                  "tool 64, outside 0..63"},
                    t_FailureCase{"NegativeTool",
                                  [](t_Script &s) {
                                    s.paths = {{-1, 1.0}};
                                  },
                                  "tool -1"},
                    t_FailureCase{"FatalFromGenerate", [](t_Script &s) { s.throwInGenerate = true; },
                                  "generateInfill failed: no pattern here"},
                    t_FailureCase{"ExceptionFromPrepare", [](t_Script &s) { s.throwInPrepare = true; },
                                  "prepareInfill failed: out of cells"}),
    [](const testing::TestParamInfo<t_FailureCase> &i) { return std::string(i.param.name); });

TEST_F(PluginHost, ForwardsTheBoxesAndTheSettings)
{
  // Six different values, so that two boxes swapped on the way would be noticed.
  const v3f b[6] = {v3f(1.0f), v3f(2.0f), v3f(3.0f), v3f(4.0f), v3f(5.0f), v3f(6.0f)};
  m_Host.setCoordSpaces(b[0], b[1], b[2], b[3], b[4], b[5]);
  EXPECT_EQ(m_Script.boxes, std::vector<v3f>(b, b + 6));
  m_Host.prepareInfill(2);
  // The casts lead to the interface base of EnumerableSettings, whose address can differ from that
  // of the whole MetricsFDM object.
  EXPECT_EQ(m_Script.settingsSeen, static_cast<const BrivoInterface::EnumerableSettingsInterface *>(
                                       static_cast<const EnumerableSettings *>(&settings())));
  // The pointer recorded above is not null, so a null afterwards shows that the host passes the
  // change on with the next prepareInfill.
  m_Host.setMetrics(nullptr);
  m_Host.prepareInfill(2);
  EXPECT_EQ(m_Script.settingsSeen, nullptr);
}

// The factory hands a plug-in's infill type to the host of its object.
class OnePlugin : public BrivoInterface::IInfillerPlugin
{
public:
  explicit OnePlugin(t_Script &s) : m_Script(s) {}
  // Nothing to release: the test holds the plug-in as a local variable.
  void dispose() override {}
  void gui(bool) override {}
  bool addPluginSettings(BrivoInterface::EnumerableSettingsInterface &) override { return true; }
  std::string name() const override { return "Stripes"; }
  std::string author() const override { return ""; }
  std::string comment() const override { return ""; }
  std::unique_ptr<BrivoInterface::IInfillerInterface> createInfiller() override
  {
    // Every call makes a new pattern object on the same script, or none when m_Null is set, which
    // plays a plug-in that fails to create one.
    return m_Null ? nullptr
                  : std::unique_ptr<BrivoInterface::IInfillerInterface>(new ScriptedInfiller(m_Script));
  }
  bool m_Null = false;

private:
  t_Script &m_Script;
};

TEST_F(PluginHost, FactoryMakesTheHostOfAPluginType)
{
  OnePlugin plugin(m_Script);
  settings().m_InfillerPlugins.push_back(&plugin);
  // Plug-in types are numbered after the infillers listed in m_InfillerNamesAndLocations, so this
  // sum is the type of the first plug-in, the one just added.
  const int type = settings().m_FirstCustomInfiller + int(settings().m_InfillerNamesAndLocations.size());
  AutoPtr<Infiller> i = createFDMInfiller(settings(), type, false, nullptr);
  // A plain view of the object that i holds; usable only as long as i is.
  InfillerFDMHost *host = dynamic_cast<InfillerFDMHost *>(i.raw());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->name(), "Stripes");
  // From here on the plug-in creates nothing, and the factory must report that with the plug-in's
  // name instead of returning a host without an object.
  plugin.m_Null = true;
  EXPECT_NE(errorOf([&] { createFDMInfiller(settings(), type, false, nullptr); }).find("'Stripes'"),
            std::string::npos);
  // The settings belong to the fixture and live longer than the local plugin, so its address is
  // taken out before it goes out of scope.
  settings().m_InfillerPlugins.clear();
}

} // namespace
