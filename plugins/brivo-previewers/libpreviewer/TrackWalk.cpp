/*
 * Turns paths into what the geometry builders draw: a name, colour and raise per path, a width,
 * height and level per vertex, and a short stroke at the seam. The classifier tests the type bits
 * in a fixed order, and its one piece of state is the tool that endPath stored. The other
 * functions keep no state, and vertices without a flow or offset entry count as flow 1 and offset
 * 0.
 */
#include "plugins/brivo-previewers/libpreviewer/TrackWalk.h"

#include "libfdm/BridgeSupportsFDM.h"
#include "plugins/brivo-previewers/libpreviewer/PathTypeRegistry.h"

#include <cmath>

namespace nubo {

// Only a generator that keeps its geometry as segment lists (the bridge
// supports) has any to draw; the others keep slice contours only.
std::vector<t_SupportList> supportSegments(const SupportStructure *supports)
{
  // The cast also gives null for null supports, so a job without supports gets an empty result.
  const BridgeSupportsFDM *bridges = dynamic_cast<const BridgeSupportsFDM *>(supports);
  if (bridges == nullptr) {
    return {};
  }
  std::vector<t_SupportList> lists;
  // The split into lists is kept because forEachSupportSegment starts its continuation test afresh
  // at each list.
  for (const auto &list : bridges->displayLists()) {
    lists.emplace_back(list.begin(), list.end());
  }
  return lists;
}

float TrackInputs::nozzle(int tool) const
{
  if (nozzleDiameters.empty()) {
    return 0.4f;
  }
  // A negative tool, or one past the end, falls back to the first nozzle: with two diameters, tool
  // 5 reads entry 0.
  const size_t t = tool < 0 ? 0 : size_t(tool);
  return nozzleDiameters[t < nozzleDiameters.size() ? t : 0];
}

TrackStyle TrackClassifier::classify(const Path &path, bool spiral)
{
  const uint32_t type = path.getPathType();
  TrackStyle s;
  auto table = [&](const char *name) {
    s.name = name;
    s.color = previewColor(name);
  };
  const bool cover = (type & e_Cover) != 0;
  // The order of the tests is the precedence when several bits are set. Travel, ironing, brim,
  // raft and tower come before the mixing case, so they keep their table colours even when mixing
  // is on.
  if (type & e_Travel) {
    s.travel = true;
    if (type & e_NoRetract) {
      table("Travel");
    } else {
      table("Retract");
      s.raised = true;
    }
  } else if (type & e_Ironing) {
    table("Ironing");
  } else if (type & e_Brim) {
    table("Brim");
  } else if (type & e_Raft) {
    table("Raft");
  } else if (type & e_Tower) {
    table("Tower");
    // A tower path printed right after a tool change gets the complement of its colour, e.g. (0.2,
    // 0.5, 1) becomes (0.8, 0.5, 0). The stored tool starts at 0, so a first path with tool 1
    // counts as a change.
    if (path.getTool() != m_PreviousTool) {
      s.color = t_V3(1.0f) - s.color;
    }
  } else if (m_Inputs.mixing) {
    // The mixed colour of the base filaments; the name from the first
    // matching bit, else the path's own table name (a gap fill stays one).
    s.color = t_V3(0.0f);
    // Weighted sum over flat RGB triples: half of (1, 0, 0) and half of (0, 0, 1) give (0.5, 0,
    // 0.5). The ratios are not normalised, and a null colour table leaves black.
    for (int k = 0; k < Path::t_Ratios::e_Size && m_Inputs.ratioColors != nullptr; ++k) {
      const float m = path.m_MixRatios[k];
      s.color += t_V3(m_Inputs.ratioColors[3 * k], m_Inputs.ratioColors[3 * k + 1],
                      m_Inputs.ratioColors[3 * k + 2]) *
                 m;
    }
    const struct
    {
      uint32_t bit;
      const char *name;
    } names[] = {{e_Perimeter, "Perimeter"}, {e_Cover, "Cover"},   {e_Shell, "Shell"},
                 {e_Support, "Support"},     {e_Bridge, "Bridge"}, {e_Shield, "Shield"},
                 {e_Infill, "Infill"}};
    s.name = type & e_GapFill ? "Gapfill" : "Infill";
    for (const auto &n : names) {
      if (type & n.bit) {
        s.name = n.name;
        break;
      }
    }
  } else if (type & e_Perimeter) {
    table(spiral ? "Spiral" : "Perimeter");
  } else if (cover && (type & e_OuterPerimeter)) {
    table(spiral ? "Spiral" : "Perimeter");
  } else if (cover && (type & e_Shell)) {
    table(spiral ? "Spiral" : "Shell");
  } else if (cover) {
    table(spiral ? "Spiral" : "Cover");
  } else if (type & e_Shell) {
    table("Shell");
  } else if (type & e_Support) {
    table("Support");
  } else if (type & e_Bridge) {
    table("Bridge");
    s.raised = true;
  } else if (type & e_Shield) {
    table("Shield");
  } else if (type & e_GapFill) {
    table("Gapfill");
  } else {
    table("Infill");
    s.raised = true;
  }
  return s;
}

t_V2 beadSize(const TrackInputs &inputs, const Path &path, const TrackStyle &style, size_t j, float thickness)
{
  const float base = style.travel ? 0.1f : inputs.nozzle(path.getTool());
  // A multiplier of 0 would give a bead of no width, so 0.1 replaces it: a 0.4 nozzle then gives
  // 0.04 mm.
  const float multiplier = path.m_FlowMul == 0.0f ? 0.1f : path.m_FlowMul;
  const float flow = j < path.m_Flow.size() ? path.m_Flow[j] : 1.0f;
  // A travel's negative height marks a round bead without flat cuts. Otherwise flow scales the
  // height and not the width: thickness 0.2 at flow 1.5 gives 0.3.
  return t_V2(base * multiplier, (style.travel ? -1.0f : thickness) * flow);
}

float vertexLevel(const Path &path, size_t j, float zTop)
{
  return zTop + (j < path.m_ZOffset.size() ? float(path.m_ZOffset[j]) : 0.0f);
}

bool seamStroke(const TrackInputs &inputs, const Path &path, float zTop, float thickness, t_V3 &from,
                t_V3 &to)
{
  const std::vector<Path::t_Vertex> &v = path.outline();
  if (v.size() < 2) {
    return false;
  }
  const t_V3 p0 = inputs.toWorld(v[0], zTop, thickness);
  const t_V3 p1 = inputs.toWorld(v[1], zTop, thickness);
  const float dx = p1[0] - p0[0], dy = p1[1] - p0[1];
  const float l = std::sqrt(dx * dx + dy * dy);
  // Written as a negation so that a NaN length is rejected along with a zero one, before the
  // division below.
  if (!(l > 1e-9f)) {
    return false;
  }
  // The edge direction turned a quarter left: an edge of (3, 4) has length 5 and gives (-0.8,
  // 0.6).
  const float nx = -dy / l, ny = dx / l;
  if (nx * nx + ny * ny < 1e-5f) {
    return false;
  }
  from = p0;
  to = p0 + t_V3(nx, ny, 0.0f);
  return true;
}

} // namespace nubo
