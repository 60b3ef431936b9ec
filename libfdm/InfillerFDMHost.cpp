/*
 * Stands between the toolpath processor and a plug-in's infiller object, passing calls on through
 * guarded, which turns exceptions into a Fatal with the plug-in's name. infillSurfaceForFDM does
 * the real work: it collects the plug-in's paths, copies and checks them, scales them by the
 * brush's multipliers, and only then changes the node. The settings must be set before
 * prepareInfill or the first fill, since multipliersOf reads the brush from them.
 */
#include "libfdm/InfillerFDMHost.h"

#include "libfdm/MetricsFDM.h"
#include "libfdm/Path.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cmath>
#include <exception>

using LibOrn::Memory::Pointer::AutoPtr;

InfillerFDMHost::InfillerFDMHost(const std::string &name, BrivoInterface::IInfillerInterface *infiller)
    : m_Name(name), m_PluginInfiller(infiller)
{
}

InfillerFDMHost::~InfillerFDMHost()
{
  delete m_PluginInfiller;
}

// The null test stands outside the try, so its message is not wrapped a second time. The return
// type follows the call, which lets one helper serve both void calls and those that return a
// value.
template <class F> auto InfillerFDMHost::guarded(const char *what, F &&call) -> decltype(call())
{
  if (m_PluginInfiller == nullptr) {
    throw LibOrn::Errors::Fatal("[infiller plug-in '%s'] the plug-in made no infiller", m_Name.c_str());
  }
  try {
    return call();
  } catch (const LibOrn::Errors::Fatal &e) {
    throw LibOrn::Errors::Fatal("[infiller plug-in '%s'] %s failed: %s", m_Name.c_str(), what, e.message());
  } catch (const std::exception &e) {
    throw LibOrn::Errors::Fatal("[infiller plug-in '%s'] %s failed: %s", m_Name.c_str(), what, e.what());
  } catch (...) {
    throw LibOrn::Errors::Fatal("[infiller plug-in '%s'] %s failed", m_Name.c_str(), what);
  }
}

void InfillerFDMHost::setMetrics(const MetricsAM *metrics)
{
  Infiller::setMetrics(metrics);
  if (m_PluginInfiller != nullptr) {
    // Only the pointer is handed over, so the settings must outlive their use by the plug-in or be
    // cleared with null. A null plug-in is tolerated here and reported by the next guarded call.
    m_PluginInfiller->m_Settings = metrics != nullptr
                                       ? static_cast<const BrivoInterface::EnumerableSettingsInterface *>(
                                             static_cast<const EnumerableSettings *>(metrics))
                                       : nullptr;
  }
}

void InfillerFDMHost::setNumSlices(int num)
{
  guarded("setNumSlices", [&] { m_PluginInfiller->setNumSlices(num); });
}

void InfillerFDMHost::setCoordSpaces(const v3f &processingMin, const v3f &processingSize, const v3f &tightMin,
                                     const v3f &tightSize, const v3f &contoursMin, const v3f &contoursSize)
{
  guarded("setCoordSpaces", [&] {
    m_PluginInfiller->setCoordSpaces(processingMin, processingSize, tightMin, tightSize, contoursMin,
                                     contoursSize);
  });
}

void InfillerFDMHost::prepareInfill(int brush)
{
  multipliersOf(brush);
  guarded("prepareInfill", [&] { m_PluginInfiller->prepareInfill(brush); });
}

const InfillerFDMHost::t_Multipliers &InfillerFDMHost::multipliersOf(int brush)
{
  // Holds one brush at a time: another number overwrites the entry, also behind a reference
  // returned earlier. The initial -1 makes brush 0 a miss at first.
  if (m_Multipliers.brush != brush) {
    const MetricsFDM *mfdm = dynamic_cast<const MetricsFDM *>(m_Metrics);
    orn_assert(mfdm != nullptr);
    const MetricsFDM::t_Brush &b = mfdm->brushes[size_t(brush)];
    m_Multipliers.brush = brush;
    m_Multipliers.flow = b.flow_multiplier;
    m_Multipliers.speed = b.speed_multiplier;
  }
  return m_Multipliers;
}

void InfillerFDMHost::terminateInfill(int brush)
{
  guarded("terminateInfill", [&] { m_PluginInfiller->terminateInfill(brush); });
}

void InfillerFDMHost::prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z,
                                            double thickness, int brush)
{
  guarded("prepareInfillForSlice",
          [&] { m_PluginInfiller->prepareInfillForSlice(slice, box, z, thickness, brush); });
}

bool InfillerFDMHost::generateInfill(int, float, double, int, const ClipperLib::Paths &,
                                     std::vector<ClipperLib::Paths> &)
{
  orn_assert(false);
  return false;
}

bool InfillerFDMHost::infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                                          AutoPtr<ToolPathTree> node, const ClipperLib::Paths &surface)
{
  const t_Multipliers &multipliers = multipliersOf(brush);
  std::vector<std::unique_ptr<BrivoInterface::IPath>> paths;
  bool keepOrder = false;
  ClipperLib::Paths fallback;
  const bool result = guarded("generateInfill", [&] {
    return m_PluginInfiller->generateInfill(slice, z, thickness, brush, surface, paths, keepOrder, fallback);
  });
  // Copied and checked before the node changes: a refused result leaves it
  // as it was.
  std::vector<AutoPtr<Path>> copies;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!paths[i]) {
      throw LibOrn::Errors::Fatal("[infiller plug-in '%s'] path %zu of slice %d is empty", m_Name.c_str(), i,
                                  slice);
    }
    // Guarded because copying reads the plug-in's own object and may run its code.
    AutoPtr<Path> path(guarded("path copy", [&] { return new Path(*paths[i]); }));
    if (path->m_Tool < 0 || path->m_Tool >= MetricsFDM::c_NumExtruders) {
      throw LibOrn::Errors::Fatal(
          "[infiller plug-in '%s'] path %zu of slice %d prints with tool %d, outside 0..%d", m_Name.c_str(),
          i, slice, int(path->m_Tool), MetricsFDM::c_NumExtruders - 1);
    }
    // Written as !(x >= 0) so that NaN, which fails every comparison, is refused too; isfinite
    // adds infinity. The test sees the plug-in's own values, before scaling: 0.5 with a brush flow
    // of 1.2 then becomes 0.6.
    if (!(path->m_FlowMul >= 0.0f) || !(path->m_SpeedMul >= 0.0f) || !std::isfinite(path->m_FlowMul) ||
        !std::isfinite(path->m_SpeedMul)) {
      throw LibOrn::Errors::Fatal(
          "[infiller plug-in '%s'] path %zu of slice %d has the multipliers %g and %g", m_Name.c_str(), i,
          slice, double(path->m_FlowMul), double(path->m_SpeedMul));
    }
    path->m_FlowMul *= multipliers.flow;
    path->m_SpeedMul *= multipliers.speed;
    copies.push_back(path);
  }
  // The processor builds a layer from its last printed path backwards and
  // turns it round when finished: an order to keep is stored back to front,
  // each path reversed, so that it prints as the plug-in gave it.
  if (keepOrder) {
    // Given A then B, the node stores B reversed, then A reversed; turning the finished layer
    // round restores A then B, each in its own direction.
    std::reverse(copies.begin(), copies.end());
    for (AutoPtr<Path> &path : copies) {
      path->reverse();
    }
  }
  // Paths are appended to those already in the node, while the fallback region and the order flag
  // are replaced and so hold for the node as a whole.
  node->fallback_surface = fallback;
  node->paths.insert(node->paths.end(), copies.begin(), copies.end());
  node->keep_order = keepOrder;
  // Destroying the paths runs the plug-in's destructors, so it is done here under guard rather
  // than left to the end of the scope.
  guarded("path release", [&] { paths.clear(); });
  return result;
}
