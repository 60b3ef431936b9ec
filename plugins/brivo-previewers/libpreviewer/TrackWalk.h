#pragma once
// What both geometry builders of the previewers read of a job, and the
// per-path decisions they share: the path's name, colour and raise, each
// vertex's bead size and level, and the seam stroke of a perimeter.
//
// Units: millimetres; integer vertices on the slicer's grid (mmPerInt mm
// from the box's minimum corner).

#include "libfdm/Layer.h"
#include "libfdm/Path.h"

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <string>
#include <utility>
#include <vector>

class SupportStructure;

namespace nubo {

typedef LibOrn::Math::Tuple<float, 3> t_V3;
typedef LibOrn::Math::Tuple<float, 2> t_V2;
typedef std::vector<std::pair<t_V3, t_V3>> t_SupportList;

// The support segments a previewer draws, list by list, in build space.
std::vector<t_SupportList> supportSegments(const SupportStructure *supports);

struct TrackInputs
{
  const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> *layers = nullptr;
  t_V3 origin;                        // world position of the grid origin and of build space (box minimum)
  float mmPerInt = 1.0f;              // grid step
  float zOffset = 0.0f;               // world z of build-space height 0
  std::vector<float> nozzleDiameters; // per extruder
  float layerHeight = 0.0f;           // "z_layer_height_mm"
  bool mixing = false;                // mixing colours in use
  const float *ratioColors = nullptr; // five RGB colours of the base filaments
  int supportTool = 0;
  // Support segments (build space), list by list: each list's (a, b) pairs.
  std::vector<t_SupportList> supportLists;

  // The bead centre of grid vertex p whose top is at z with bead height h.
  t_V3 toWorld(const LibOrn::Math::Tuple<int, 2> &p, float z, float h) const
  {
    return t_V3(origin[0] + mmPerInt * float(p[0]), origin[1] + mmPerInt * float(p[1]), z - h / 2.0f);
  }
  // A build-space point in world space.
  t_V3 toWorld(const t_V3 &p) const { return t_V3(origin[0] + p[0], origin[1] + p[1], p[2] + zOffset); }
  float nozzle(int tool) const;
};

struct TrackStyle
{
  std::string name;
  t_V3 color;
  bool raised = false; // drawn 0.001 mm higher
  bool travel = false;
};

// Classifies paths in job order: it remembers the previous path's tool
// (tower colours) and, with mixing colours, the name of the previous path.
class TrackClassifier
{
public:
  explicit TrackClassifier(const TrackInputs &inputs) : m_Inputs(inputs) {}
  // The path's style; then endPath(tool) once its deposits are added.
  TrackStyle classify(const Path &path, bool spiral);
  void endPath(int tool) { m_PreviousTool = tool; }

private:
  const TrackInputs &m_Inputs;
  int m_PreviousTool = 0;
};

// Width and height of vertex j: width = base x multiplier (base 0.1 for a
// travel, else the tool's nozzle; multiplier the flow multiplier, 0.1 when
// it is 0), height = (travel ? -1 : t) x the vertex's flow factor.
t_V2 beadSize(const TrackInputs &inputs, const Path &path, const TrackStyle &style, size_t j,
              float thickness);
// The top of vertex j's bead: zTop plus its z offset.
float vertexLevel(const Path &path, size_t j, float zTop);
// The seam stroke of a perimeter: 1 mm to the left of its first edge, at
// mid-layer; false when the first edge has no direction.
bool seamStroke(const TrackInputs &inputs, const Path &path, float zTop, float thickness, t_V3 &from,
                t_V3 &to);

inline float squaredDistance(const t_V3 &a, const t_V3 &b)
{
  const t_V3 d = a - b;
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// The unset position (all components the largest float).
inline t_V3 unsetPoint()
{
  return t_V3(3.4028235e38f);
}

// Calls segment(a, b, continues) for every support segment longer than
// 1e-3 mm, in world space, list by list; `continues` when a is exactly the
// previous segment's end in the same list.
template <class F> void forEachSupportSegment(const TrackInputs &inputs, F segment)
{
  for (const t_SupportList &list : inputs.supportLists) {
    t_V3 previous = unsetPoint();
    for (const auto &s : list) {
      const t_V3 a = inputs.toWorld(s.first), b = inputs.toWorld(s.second);
      if (squaredDistance(a, b) < 1e-6f) {
        continue;
      }
      segment(a, b, a == previous);
      previous = b;
    }
  }
}

// Calls track(layer index, path, style, zTop, thickness) for every path with
// vertices of every layer, in job order, classified on the way.
template <class F> void forEachTrackPath(const TrackInputs &inputs, F track)
{
  TrackClassifier classifier(inputs);
  const auto &layers = *inputs.layers;
  for (size_t i = 0; i < layers.size(); ++i) {
    const Layer &layer = *layers[i];
    const float zTop = float(layer.zTopBuildSpace()) + inputs.zOffset;
    const float thickness = float(layer.thickness());
    for (const auto &p : layer.getPaths()) {
      const Path &path = *p;
      if (path.outline().empty()) {
        continue; // nothing to draw
      }
      track(i, path, classifier.classify(path, layer.isSpiral()), zTop, thickness);
      classifier.endPath(path.getTool());
    }
  }
}

} // namespace nubo
