// An infiller plug-in for the end-to-end tests: straight lines along x,
// STRIPES_SPACING_MM apart (from the processing box's minimum corner), cut
// to each surface by an even-odd scan and printed in ascending y (it asks
// the host to keep that order).  Definitions select a misbehaving variant:
//   PLUGIN_NAME      registration name, the infill type's choice (text)
//   STRIPES_REFUSE   answers false with no paths: the host fills densely
//   STRIPES_TOOL     the tool of its paths (default 0)
//   STRIPES_THROWS   generateInfill throws "no stripes here"
//   STRIPES_STALL_MS each slice's infill first waits this long, checking
//                    nothing (a plug-in's long call)

#include "BrivoInterface/EnumerableSettingsInterface.h"
#include "BrivoInterface/PluginKinds.h"

#include "libfdm/tests/PluginPathDouble.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#ifndef STRIPES_TOOL
#define STRIPES_TOOL 0
#endif

namespace {

const double c_SpacingMm = 2.0;
const unsigned int c_InfillPathType = 8; // the host's infill bit
#ifdef STRIPES_REFUSE
const bool c_Refuses = true;
#else
const bool c_Refuses = false;
#endif
#ifdef STRIPES_THROWS
const bool c_Throws = true;
#else
const bool c_Throws = false;
#endif
#ifdef STRIPES_STALL_MS
const int c_StallMs = STRIPES_STALL_MS;
#else
const int c_StallMs = 0;
#endif

// The x where the scan line y crosses each edge of `surface`, sorted; edges
// are half-open in y so that a vertex on the line counts once.
std::vector<ClipperLib::cInt> crossings(const ClipperLib::Paths &surface, ClipperLib::cInt y)
{
  std::vector<ClipperLib::cInt> xs;
  for (const ClipperLib::Path &ring : surface) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const ClipperLib::IntPoint &a = ring[i];
      const ClipperLib::IntPoint &b = ring[(i + 1) % ring.size()];
      if ((a.Y <= y) == (b.Y <= y)) {
        continue;
      }
      const double t = double(y - a.Y) / double(b.Y - a.Y);
      xs.push_back(a.X + ClipperLib::cInt(std::llround(t * double(b.X - a.X))));
    }
  }
  std::sort(xs.begin(), xs.end());
  return xs;
}

class StripesInfiller : public BrivoInterface::IInfillerInterface
{
public:
  void setNumSlices(int) override {}
  void setCoordSpaces(const v3f &, const v3f &, const v3f &, const v3f &, const v3f &, const v3f &) override
  {
  }
  void prepareInfill(int) override
  {
    std::unique_ptr<BrivoInterface::EnumerableSettingsInterface::SettingInterface> grid;
    if (m_Settings != nullptr) {
      grid = m_Settings->getSettingByName("xy_mm_per_int");
    }
    float mmPerInt = 0.0f;
    if (grid) {
      grid->getValue(mmPerInt);
    }
    if (!(mmPerInt > 0.0f)) {
      throw std::runtime_error("no grid scale");
    }
    m_Spacing = ClipperLib::cInt(std::llround(c_SpacingMm / double(mmPerInt)));
  }
  void terminateInfill(int) override {}
  void prepareInfillForSlice(int, const LibOrn::Geometry::AAB<2, int> &, float, double, int) override {}
  bool generateInfill(int, float, double, int, const ClipperLib::Paths &surface,
                      std::vector<std::unique_ptr<BrivoInterface::IPath>> &paths, bool &keepOrder,
                      ClipperLib::Paths &) override
  {
    if (c_Throws) {
      throw std::runtime_error("no stripes here");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c_StallMs));
    if (c_Refuses) {
      return false;
    }
    bool any = false;
    ClipperLib::cInt lo = 0, hi = 0;
    for (const ClipperLib::Path &ring : surface) {
      for (const ClipperLib::IntPoint &p : ring) {
        lo = any ? std::min(lo, p.Y) : p.Y;
        hi = any ? std::max(hi, p.Y) : p.Y;
        any = true;
      }
    }
    // The first line at or above lo (rounded up whatever the sign of lo).
    const ClipperLib::cInt first = (lo >= 0 ? lo + m_Spacing - 1 : lo) / m_Spacing * m_Spacing;
    for (ClipperLib::cInt y = first; any && y <= hi; y += m_Spacing) {
      const std::vector<ClipperLib::cInt> xs = crossings(surface, y);
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        std::unique_ptr<PluginPathDouble> path(new PluginPathDouble());
        path->createPath({ClipperLib::IntPoint(xs[i], y), ClipperLib::IntPoint(xs[i + 1], y)}, false);
        path->setTool(STRIPES_TOOL);
        path->setPathType(c_InfillPathType);
        paths.push_back(std::move(path));
      }
    }
    keepOrder = true;
    return true;
  }

private:
  ClipperLib::cInt m_Spacing = 1;
};

class StripesPlugin : public BrivoInterface::IInfillerPlugin
{
public:
  void dispose() override {}
  void gui(bool) override {}
  bool addPluginSettings(BrivoInterface::EnumerableSettingsInterface &) override { return true; }
  std::string name() const override { return PLUGIN_NAME; }
  std::string author() const override { return "Brivo tests"; }
  std::string comment() const override { return "Lines along x, 2 mm apart"; }
  std::unique_ptr<BrivoInterface::IInfillerInterface> createInfiller() override
  {
    return std::unique_ptr<BrivoInterface::IInfillerInterface>(new StripesInfiller());
  }
};

} // namespace

extern "C" BrivoInterface::IPlugin *createPlugin()
{
  return new StripesPlugin();
}

extern "C" void destroyPlugin(BrivoInterface::IPlugin *plugin)
{
  delete plugin;
}
