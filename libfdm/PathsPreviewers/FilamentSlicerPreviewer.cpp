// The host previewer's tracks: the path types, the classification of each
// path, its segments and the seam markers, the bridge scaffold's tracks.
// (Drawing, controls and tool-tips in FilamentSlicerPreviewerDraw.cpp.)

#include "libfdm/PathsPreviewers/FilamentSlicerPreviewer.h"

#include "libfdm/BridgeSupportsFDM.h"
#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/Layer.h"
#include "libfdm/Path.h"
#include "libfdm/SupportStructure.h"

#include "libservices/ApplicationService.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns the sliced layers and the bridge scaffold into beads in the track store. Supports go
// first, since they open layer 0 and end the range that is kept whole; then each layer's paths are
// classified and added segment by segment, with the seam markers behind them. The store keeps
// state: the layer, extruder, type and colour set last apply to the segments added next, so they
// are set before the geometry. A type id is a position in m_PathTypesStatus, which the constructor
// fills from the colour map.
typedef FilamentSlicerPreviewer::v3f v3f;
typedef LibOrn::Math::Tuple<float, 2> v2f;

const std::map<std::string, v3f> &colours()
{
  return ApplicationServiceProcessor::m_PreviewColors;
}

bool has(uint32_t type, PathType bit)
{
  return (type & uint32_t(bit)) != 0;
}

// Types that start hidden: moves and markers, and ironing over the top.
bool hiddenAtFirst(const std::string &name)
{
  return name == "Travel" || name == "Retract" || name == "Seam" || name == "Ironing";
}

// The name a path has without mixing colours (rows after the travel, brim,
// raft and tower rows).
std::string printedName(uint32_t t)
{
  // The order of the tests decides when several bits are set: a cover that is also an outer
  // perimeter is a Perimeter, and a support that is also a bridge is a Support. A path with none
  // of the tested bits ends as Infill.
  if (has(t, e_Perimeter) || (has(t, e_Cover) && has(t, e_OuterPerimeter))) {
    return "Perimeter";
  }
  if (has(t, e_Cover)) {
    return has(t, e_Shell) ? "Shell" : "Cover";
  }
  if (has(t, e_Shell)) {
    return "Shell";
  }
  if (has(t, e_Support)) {
    return "Support";
  }
  if (has(t, e_Bridge)) {
    return "Bridge";
  }
  if (has(t, e_Shield)) {
    return "Shield";
  }
  return has(t, e_GapFill) ? "Gapfill" : "Infill";
}

} // namespace

std::string FilamentSlicerPreviewer::mixingTypeName(uint32_t t)
{
  // Table order is precedence, and it differs from printedName: a path with both the cover and
  // shell bits is Cover here but Shell there.
  static const std::pair<PathType, const char *> c_Names[] = {
      {e_Perimeter, "Perimeter"}, {e_Cover, "Cover"},   {e_Shell, "Shell"},  {e_Support, "Support"},
      {e_Bridge, "Bridge"},       {e_Shield, "Shield"}, {e_Infill, "Infill"}};
  for (const auto &n : c_Names) {
    if (has(t, n.first)) {
      return n.second;
    }
  }
  // A gap fill, say: the type it has without mixing.
  return printedName(t);
}

int getIndexInVectorOfString(const FilamentSlicerPreviewer::t_TypesStatus &v, const std::string &name)
{
  auto it = std::find_if(v.begin(), v.end(),
                         [&](const std::pair<std::string, bool> &e) { return e.first == name; });
  orn_assert(it != v.end());
  return int(it - v.begin());
}

FilamentSlicerPreviewer::FilamentSlicerPreviewer(const std::vector<t_LayerPtr> &layers,
                                                 LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports,
                                                 FilamentSlicer *slicer,
                                                 const LibOrn::Geometry::AAB<3, float> &box, float zOffset)
    : IPathPreviewer(layers, supports, slicer, box, zOffset)
{
  // Walks the std::map in key order, so ids follow the sorted names and stay valid as long as this
  // list keeps its length and order.
  for (const auto &c : colours()) {
    m_PathTypesStatus.push_back(std::make_pair(c.first, !hiddenAtFirst(c.first)));
  }
  m_Context.reset(new DepositionTrackContext(unsigned(m_PathTypesStatus.size())));
}

FilamentSlicerPreviewer::~FilamentSlicerPreviewer()
{
  m_PathTypesStatus.clear();
  m_Context.reset();
}

std::unique_ptr<BrivoInterface::IPathPreviewer> FilamentSlicerPreviewerPlugin::createPathPreviewer(
    const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> &layers,
    LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports, FilamentSlicer *slicer,
    const LibOrn::Geometry::AAB<3, float> &box, float zOffset)
{
  return std::unique_ptr<BrivoInterface::IPathPreviewer>(
      new FilamentSlicerPreviewer(layers, supports, slicer, box, zOffset));
}

std::vector<int> FilamentSlicerPreviewer::getPathTypesShowStatus() const
{
  std::vector<int> status;
  for (const auto &t : m_PathTypesStatus) {
    status.push_back(t.second ? 1 : 0);
  }
  return status;
}

int FilamentSlicerPreviewer::typeId(const std::string &name) const
{
  return getIndexInVectorOfString(m_PathTypesStatus, name);
}

void FilamentSlicerPreviewer::useType(const std::string &name, const v3f &colour)
{
  m_Context->m_Rendering.changeDepositionType(unsigned(typeId(name)));
  m_Context->m_Rendering.changeDepositionColor(colour);
}

// ---- Supports --------------------------------------------------------------------------------------

std::vector<FilamentSlicerPreviewer::t_SupportSegment>
FilamentSlicerPreviewer::scaffoldSegments(const SupportStructure *supports)
{
  // Only the bridge scaffold shows its display lists: bridges, pillars,
  // connectors, tips and diagonals (not the anchors), in mm above the first
  // slice.
  std::vector<t_SupportSegment> out;
  const BridgeSupportsFDM *bridges = dynamic_cast<const BridgeSupportsFDM *>(supports);
  if (bridges == nullptr) {
    return out;
  }
  for (const auto &list : bridges->displayLists()) {
    for (const auto &s : list) {
      out.push_back(t_SupportSegment{s.first, s.second});
    }
  }
  return out;
}

void FilamentSlicerPreviewer::updateSupportMesh()
{
  DepositionTrackRendering &store = m_Context->m_Rendering;
  const std::vector<t_SupportSegment> segments = scaffoldSegments(m_SupportStructure.raw());
  if (!segments.empty()) {
    // Set even when every segment below is skipped as too short: it records that layer 0 is open,
    // which updateToolPathMeshes must know so as not to append a second entry for it and shift the
    // layers above by one.
    m_SupportMeshBuilt = true;
    store.changeCurrentLayerNumber(0);
    store.changeExtruderId(unsigned(std::max(0, m_SupportExtruder)));
    useType("Support", colours().at("Support"));
    for (const t_SupportSegment &s : segments) {
      const v3f A = toWorldSpace(s.a), B = toWorldSpace(s.b);
      const v3f d = B - A;
      // A squared length below 1e-6 means under 0.001 mm; so short a segment has no dependable
      // direction to align a mesh with.
      if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 1e-6f) {
        continue;
      }
      // Half the 0.25 mm thickness: the store takes the centre of the cross-section, so the bead's
      // underside rests at the segment's height.
      const v3f up(0.0f, 0.0f, 0.125f);
      store.addDepositionLine(A + up, B + up, v2f(0.25f, 0.25f), v2f(0.25f, 0.25f));
    }
  }
  store.setSupportStructureLastInstanceID();
}

// ---- Paths -------------------------------------------------------------------------------------------

FilamentSlicerPreviewer::t_Class FilamentSlicerPreviewer::classify(const Path &path, bool spiralLayer,
                                                                   bool mixing)
{
  const uint32_t t = path.m_PathType;
  t_Class c;
  auto named = [&](const std::string &name) {
    c.name = name;
    c.colour = colours().at(name);
  };
  if (has(t, e_Travel)) {
    named(has(t, e_NoRetract) ? "Travel" : "Retract");
    c.travel = true;
    c.lift = !has(t, e_NoRetract);
  } else if (has(t, e_Ironing)) {
    named("Ironing");
  } else if (has(t, e_Brim)) {
    named("Brim");
  } else if (has(t, e_Raft)) {
    named("Raft");
  } else if (has(t, e_Tower)) {
    named("Tower");
    // Depends on the previous call, so paths must come in print order, each once: with m_TowerTool
    // 0 and tower paths of tools 0, 1, 1, only the second is complemented (a grey of 0.3 becomes
    // 0.7), and the third matches the stored tool again.
    if (path.m_Tool != m_TowerTool) {
      c.colour = v3f(1.0f - c.colour[0], 1.0f - c.colour[1], 1.0f - c.colour[2]);
      m_TowerTool = path.m_Tool;
    }
  } else if (mixing) {
    c.name = mixingTypeName(t);
    v3f mix(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < Path::t_Ratios::e_Size; ++k) {
      for (int i = 0; i < 3; ++i) {
        // m_RatioColors holds three floats for each ratio: ratios of 0.25 for red and 0.75 for
        // blue give (0.25, 0, 0.75). The caller passes mixing as true only when the pointer is not
        // null.
        mix[i] += path.m_MixRatios[k] * m_RatioColors[3 * k + i];
      }
    }
    c.colour = mix;
  } else {
    named(printedName(t));
    const bool surface = c.name == "Perimeter" || (c.name == "Shell" && has(t, e_Cover)) || c.name == "Cover";
    if (surface && spiralLayer) {
      named("Spiral");
    }
    c.lift = c.name == "Bridge" || c.name == "Infill";
  }
  return c;
}

void FilamentSlicerPreviewer::addPathTracks(const Path &path, const t_Class &c, float zTop, float layerH)
{
  const std::vector<Path::t_Vertex> &v = path.m_Outline;
  const int n = int(v.size());
  if (n < 2) {
    return;
  }
  const bool ironing = has(path.m_PathType, e_Ironing);
  const bool hasZ = !path.m_ZOffset.empty();
  const float m = path.m_FlowMul;
  // Clamped because the tool indexes the nozzle diameters.
  const int tool = std::max(0, std::min(path.m_Tool, MetricsFDM::c_NumExtruders - 1));
  const float D = c.travel ? 0.1f : m_Slicer->nozzle_diameter_mm[tool];
  const float H = c.travel ? 0.1f : layerH;
  // An empty m_Flow means a flow of 1 throughout; otherwise it needs one entry per vertex, as
  // m_ZOffset does when it is not empty.
  auto flow = [&](int i) { return path.m_Flow.empty() ? 1.0f : path.m_Flow[size_t(i)]; };
  auto zAt = [&](int i) { return hasZ ? float(path.m_ZOffset[size_t(i)]) : 0.0f; };
  auto P = [&](int i, float rise, float h) { return toWorldSpace(v[size_t(i)], zTop + zAt(i) + rise, h); };
  DepositionTrackRendering &store = m_Context->m_Rendering;
  // A micron of lift separates these beads in depth from others at the same height, so that
  // overlapping surfaces do not flicker.
  const v3f lift(0.0f, 0.0f, c.lift ? 0.001f : 0.0f);
  if (n >= 4 && !c.travel) {
    for (int i = 0; i < n; ++i) {
      // For a cyclic path the index wraps at n - 1: with n = 5, vertex 3 joins vertex 0.
      const int j = path.m_Cyclic ? (i + 1) % (n - 1) : std::min(i + 1, n - 1);
      // With height offsets the flow changes the bead's height, else its width.
      const v2f h = hasZ ? v2f(flow(i) * H, flow(j) * H) : v2f(H, H);
      // With a 0.4 mm nozzle, m = 1, a 0.2 mm layer and a flow of 1.5, the bead is 0.6 mm wide and
      // 0.2 mm high without offsets, 0.4 mm wide and 0.3 mm high with them.
      const v2f w = hasZ ? v2f(D * m, D * m) : v2f(flow(i) * m * D, flow(j) * m * D);
      store.addDepositionLine(P(i, 0.0f, h[0]) + lift, P(j, 0.0f, h[1]) + lift, h, w);
    }
    return;
  }
  const float rise = ironing && hasZ ? m_Slicer->z_layer_height_mm / 10.0f : 0.0f;
  // An ironing path with a flow multiplier of 0 would give a bead of no width; a tenth of the
  // nozzle is drawn instead, 0.04 mm for 0.4 mm.
  const float width = D * (ironing && m == 0.0f ? 0.1f : m);
  for (int i = 0; i + 1 < n; ++i) {
    const int j = i + 1;
    const v2f h(flow(i) * H, flow(j) * H);
    v3f A = P(i, rise, h[0]), B = P(j, rise, h[1]);
    const v3f d = B - A;
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 0.0001f) {
      continue;
    }
    if (!ironing) {
      A = A + lift;
      B = B + lift;
      if (c.travel) { // travel lines run on top of the layer
        A[2] += h[0] / 2.0f;
        B[2] += h[1] / 2.0f;
      }
    }
    store.addDepositionLine(A, B, h, v2f(width, width));
  }
}

void FilamentSlicerPreviewer::addSeamMarkers(const Layer &layer, float zTop, float H)
{
  useType("Seam", colours().at("Seam"));
  for (const Layer::t_PathPtr &p : layer.getPaths()) {
    if (!p->isPerimeter() || p->m_Outline.size() < 2) {
      continue;
    }
    const v3f A = toWorldSpace(p->m_Outline[0], zTop, H), B = toWorldSpace(p->m_Outline[1], zTop, H);
    const float dx = B[0] - A[0], dy = B[1] - A[1];
    const float l = std::sqrt(dx * dx + dy * dy);
    // Points that coincide in plan give no direction and would divide by zero. The offset is the
    // unit direction turned left: a path starting along (3, 4) has l = 5 and a stub along (-0.8,
    // 0.6).
    if (l > 1e-9f) {
      // A 1 mm stub to the left of the path's start.
      m_Context->m_Rendering.addDepositionLine(A, A + v3f(-dy / l, dx / l, 0.0f), v2f(0.15f, 0.15f),
                                               v2f(0.15f, 0.15f));
    }
  }
}

void FilamentSlicerPreviewer::updateToolPathMeshes()
{
  if (m_Layers.empty()) {
    return;
  }
  DepositionTrackRendering &store = m_Context->m_Rendering;
  const bool mixing = m_Slicer->mixingWillBeUsed() && m_RatioColors != nullptr;
  for (size_t L = 0; L < m_Layers.size(); ++L) {
    if (L > 0 || !m_SupportMeshBuilt) {
      store.changeCurrentLayerNumber(unsigned(L));
    }
    const Layer &layer = *m_Layers[L];
    const float zTop = float(layer.zTopBuildSpace()) + m_ZOffset;
    const float H = float(layer.thickness());
    for (const Layer::t_PathPtr &p : layer.getPaths()) {
      store.changeExtruderId(unsigned(std::max(0, std::min(p->m_Tool, 255))));
      const t_Class c = classify(*p, layer.m_Spiral, mixing);
      useType(c.name, c.colour);
      addPathTracks(*p, c, zTop, H);
    }
    // Added last, the markers end the layer's run of instances, so lowering the progress of the
    // last layer hides them first.
    addSeamMarkers(layer, zTop, H);
  }
}
