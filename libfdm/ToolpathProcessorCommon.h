#pragma once
// Helpers shared by the stages of the toolpath processor (not a public
// header): per-brush setting keys and values, nozzle widths, and the
// hatching of regions with parallel lines that dense fill, bridges, ironing,
// the built-in infiller and the raft build on.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <string>
#include <vector>

namespace ToolpathCommon {

typedef LibOrn::Math::Tuple<int, 2> v2i;
typedef LibOrn::Math::Tuple<double, 2> v2d;

// "<prefix><brush>" (brush in decimal, no leading zeros).
inline std::string brushKey(const char *prefix, int brush)
{
  return std::string(prefix) + std::to_string(brush);
}

// The value of a per-brush setting at height z (mm).  The key must be
// declared (the registry's assertion).
inline double brushAtHeight(const MetricsFDM *m, const char *prefix, int brush, double z)
{
  return m->valueAtHeight(z, brushKey(prefix, brush));
}

// The record of a brush, 0..255 (assertions "brush > -1", "brush < MAX_BRUSHES").
const MetricsFDM::t_Brush &brushRecord(const MetricsFDM *m, int brush);

// Sizes `out` to one entry per brush (0..255) and fills each with
// fill(the brush's record, its entry): the per-brush part of a stage's
// settings record.
template <class T, class F> void fillBrushes(const MetricsFDM &settings, std::vector<T> &out, F fill)
{
  out.resize(size_t(MetricsFDM::c_NumBrushes));
  for (int b = 0; b < MetricsFDM::c_NumBrushes; ++b) {
    fill(settings.brushes[size_t(b)], out[size_t(b)]);
  }
}

// A new tree node of the given kind, brush, extruder and loop level.
LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> newTreeNode(PathType type, int brush, int extruder, int level);

// Parallel segments covering `box` (grid units): the box is turned by
// -angle about the origin, lines are laid along the turned x axis at
// y = ymin - spacing + k * spacing while y < ymax + spacing (at least one),
// reaching `spacing` beyond the box on both ends, and turned back by
// +angle.  End points truncate toward zero; Z = 0.  With `alternate`, the
// first line runs towards -x (in the turned frame) and the next ones
// alternate; otherwise all run towards +x.  angle in radians; spacing > 0
// (a spacing below 1e-6 gives no line).  With `anchored`, the lines sit on
// the multiples of `spacing` of the turned frame instead (the first one at
// or below ymin - spacing), so that lines of the same angle stack from one
// layer to the next whatever the region.
void hatchLines(const LibOrn::Geometry::AAB<2, float> &box, double angle, double spacing, bool alternate,
                ClipperLib::Paths &lines, bool anchored = false);

// The open pieces of `lines` inside the closed `region` under `fill`.
void clipLines(const ClipperLib::Paths &lines, const ClipperLib::Paths &region, ClipperLib::PolyFillType fill,
               ClipperLib::Paths &pieces);

// Squared length of a two-point piece from the low 32 bits of its ends, as
// a double.
double pieceSqLength(const ClipperLib::Path &piece);

// The union of the surfaces of the tree and of the outlines of the root's
// own paths whose type shares no bit with excludedTypes.
void layerFootprint(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &root, ClipperLib::Paths &out,
                    uint32_t excludedTypes);

} // namespace ToolpathCommon
