#pragma once
// The polygon toolbox of the toolpath generator, over Clipper with Z.
//
// Region operations: offsets through Clipper's offsetter, opening and
// closing, thickening of open lines, Booleans and clipping, simplification,
// a variable offset, and dilations and erosions by a disc that keep the
// identifier of the contour each output point came from in Z.  Measures,
// inside tests, lengths and closest points, walks along loops, splitting,
// grouping into surfaces and SVG dumps.  Plain 2D geometry shared by the
// filament, resin and laser roads: the conversions into the filament
// toolpath model (storeInPaths, gatherSurfaces) are libfdm/PathStorage.h.
//
// Units: X and Y are slice grid units (one unit is "xy_mm_per_int" mm).
// Closed polygons do not repeat their first point; a positive signed area
// (counter-clockwise with y up, ClipperLib::Orientation true) is an outer
// contour, a negative one a hole.  Z carries a path identifier wherever a
// function says so (set_paths_ids numbers contours, the identifier-keeping
// morphology carries the numbers through, libfdm's storeInPaths gives them
// back as Path::m_Index), and is 0 elsewhere.  Outputs (Paths&, PolyTree&)
// are overwritten unless a function says it appends.
//
// Threads: everything runs on the calling thread; the one process-wide
// state, the disc cache, is locked and its discs never move, so any number
// of jobs may use the toolbox at once.

#include "LibOrn/Geometry/Svg.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"

#include <clipper/clipper.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace PathTools {

typedef LibOrn::Math::Tuple<int, 2> v2i;
typedef LibOrn::Math::Tuple<float, 2> v2f;
typedef LibOrn::Math::Tuple<double, 2> v2d;
typedef std::vector<v2i> t_Polyline;

// ============================================================================
// Offsets, Booleans, clipping, simplification
// ============================================================================
// Every offset builds a fresh ClipperOffset (miter limit 2, arc tolerance
// 0.25) and offsets by `distance` grid units; positive grows outer contours.

// Closed polygons with the given join; arcTolerance applies to round joins only.
void pathoffset(const ClipperLib::Paths &polys, float distance, ClipperLib::PolyTree &result,
                ClipperLib::JoinType join, double arcTolerance);
void pathoffset(const ClipperLib::Paths &polys, float distance, ClipperLib::Paths &result,
                ClipperLib::JoinType join, double arcTolerance);
// Mitered offset with the given miter limit (>= 2 in Clipper's terms).
void pathoffset_mitter(const ClipperLib::Paths &polys, float distance, ClipperLib::Paths &result,
                       float miterLimit);
// The same, with open lines given square ends (each list added when not empty).
void pathoffset_mitter(const ClipperLib::Paths &polys, const ClipperLib::Paths &lines, float distance,
                       ClipperLib::Paths &result, float miterLimit);
// Open lines thickened by distance on each side (mitered joins, round ends).
void paththicken(const ClipperLib::Paths &lines, float distance, ClipperLib::Paths &result);
// Opening in place: offset by -d, then by +e (e = d when e is 0).
void pathopening(ClipperLib::Paths &polys, float d, float e, ClipperLib::JoinType join, double arcTolerance);
// Closing in place: offset by +d, then by -d.
void pathclosing(ClipperLib::Paths &polys, float d, ClipperLib::JoinType join, double arcTolerance);

// Booleans (positive fill unless given).
void pathunion(const ClipperLib::Paths &a, const ClipperLib::Paths &b, ClipperLib::Paths &result);
void pathintersection(const ClipperLib::Paths &a, const ClipperLib::Paths &b, ClipperLib::Paths &result);
// Subject open or closed, into a tree (open results: OpenPathsFromPolyTree).
void pathintersection(const ClipperLib::Paths &subject, bool subjectClosed, const ClipperLib::Paths &clip,
                      ClipperLib::PolyTree &result);
void pathdifference(const ClipperLib::Paths &a, const ClipperLib::Paths &b, ClipperLib::Paths &result,
                    ClipperLib::PolyFillType fill);
void pathdifference(const ClipperLib::Paths &subject, const ClipperLib::Paths &clip,
                    ClipperLib::PolyTree &result, bool subjectClosed, bool clipClosed);

// Open lines clipped by a region (even-odd fill), as open pieces in
// Clipper's order; points Clipper creates get Z = 0, others keep theirs.
// `result` is replaced.
void clipLinesByRegion(const ClipperLib::Paths &lines, const ClipperLib::Paths &region,
                       ClipperLib::Paths &result);

// The contours, cut open as lines that run all the way round, clipped by
// region1 (even-odd); when region2 is not empty and cuts them into fewer
// pieces, that clipping is the result instead.  result: open lines.
void pathclipping(const ClipperLib::Paths &contours, const ClipperLib::Paths &region1,
                  const ClipperLib::Paths &region2, ClipperLib::Paths &result);

// Douglas-Peucker on each path as a polyline (tolerance in grid units; the
// first and last points stay, the closing edge is not examined); Z becomes
// 0.  Paths of fewer than two points are left as they are.
void simplify(ClipperLib::Paths &polys, float tolerance);

// Offset by one distance per vertex (distances[i][j] for vertex j of path
// i; each list at least as long as its path, assertion otherwise): positive
// moves to the right of the direction of travel (outward for outer
// contours) with arcs every 11.25 degrees, negative inward with sharp
// corners.  Points truncate toward zero, Z = 0 except at the kept corner
// vertices.  Repeated vertices are skipped.
void pathoffset_variable(const ClipperLib::Paths &polys, const std::vector<std::vector<double>> &distances,
                         ClipperLib::Paths &result);

// ============================================================================
// Morphology that keeps path identifiers
// ============================================================================

// Appends points to one path, skipping a point whose X and Y equal the last
// one's; on destruction drops trailing points equal in X and Y to the first
// while the path holds more than minSize points.
class PointAppender
{
public:
  PointAppender(ClipperLib::Path &path, unsigned int minSize) : m_Path(path), m_MinSize(minSize) {}
  ~PointAppender();
  PointAppender(const PointAppender &) = delete;
  PointAppender &operator=(const PointAppender &) = delete;

  void operator()(const ClipperLib::IntPoint &p)
  {
    if (m_Path.empty() || m_Path.back().X != p.X || m_Path.back().Y != p.Y) {
      m_Path.push_back(p);
    }
  }
  void removeLast()
  {
    if (!m_Path.empty()) {
      m_Path.pop_back();
    }
  }

private:
  ClipperLib::Path &m_Path;
  unsigned int m_MinSize;
};

// Clipper's Z callback: a crossing point takes the smallest Z of the four
// end points of the two crossing edges, so merged contours keep the
// smaller identifier.
void zfill(ClipperLib::IntPoint &e1bot, ClipperLib::IntPoint &e1top, ClipperLib::IntPoint &e2bot,
           ClipperLib::IntPoint &e2top, ClipperLib::IntPoint &pt);

// The counter-clockwise disc polygon of a radius (grid units, >= 3,
// assertion "radius >= 3.0"), starting at (radius, 0): 4k points, 12 for
// radius 3 up to 36 from radius 9 on.  Built once per radius and kept for
// the program's life; the reference stays valid (discs never move).
const ClipperLib::Path &getCircleOfRadius(unsigned int radius);

// Convolution of the closed path with the convex counter-clockwise shape
// (in practice a disc): one closed polygon whose positive-fill union with
// the others gives the Minkowski sum.  Points made from the shape carry the
// path's identifier (low 32 bits of its first point's Z); at right turns the
// outline passes through the path's own vertex, keeping its Z.  A single
// point gives the shape moved there; two points a capsule.  Exact 64-bit
// arithmetic.  An empty shape or path gives an empty result.
void blowPath(const ClipperLib::Path &shape, const ClipperLib::Path &path, ClipperLib::Path &result);
// Union of the convolutions of every non-empty polygon with the shape
// (strictly simple output, zfill, then CleanPolygons at 1.415).
void dilatePaths(const ClipperLib::Path &shape, const ClipperLib::Paths &polys, ClipperLib::Paths &result);
// The same on the material's side: what is left after removing the shape
// swept along every contour.
void erodePaths(const ClipperLib::Path &shape, const ClipperLib::Paths &polys, ClipperLib::Paths &result);
// Erode then dilate (opening) / dilate then erode (closing) by the disc of
// radius round(|r|); offset by the disc of radius round(|d|), dilating for
// d > 0 and eroding otherwise.  A radius that rounds below 3 grid units
// copies the input unchanged (no disc that small exists).
void stable_path_opening(const ClipperLib::Paths &polys, double r, ClipperLib::Paths &result);
void stable_path_closing(const ClipperLib::Paths &polys, double r, ClipperLib::Paths &result);
void pathoffset_with_ids(const ClipperLib::Paths &polys, double d, ClipperLib::Paths &result);

// ============================================================================
// Measures
// ============================================================================

// Signed area (grid units squared): the shoelace sum of every polygon,
// halved once with truncation toward zero; positive for counter-clockwise.
int64_t area(const ClipperLib::Paths &polys);
int64_t area(const t_Polyline &poly);
// Sum over every closed polygon's edges of dx^2 + dy^2 (64 bits).
int64_t perimeterSq(const ClipperLib::Paths &polys);
// Boxes of all points (low 32 bits / as float); empty lists give the empty box.
LibOrn::Geometry::AAB<2, int> bbox(const ClipperLib::Paths &polys);
LibOrn::Geometry::AAB<2, float> bbox_f(const ClipperLib::Paths &polys);
// Area-weighted centre and principal axes (first: larger eigenvalue),
// normalised; axes (1,0),(0,1) when nearly isotropic (|Sxy| < 10), (0,0)
// for a degenerate set; no points give centre (NaN, NaN).
void pathPCA(const ClipperLib::Paths &polys, v2d &center, v2d &axis1, v2d &axis2);

// Inside test counting containing polygons: +1 for each whose orientation
// differs from holesAreCCW, -1 for each that matches; inside when > 0.  A
// point on a boundary counts as in that polygon.
bool pointInPolygon(const ClipperLib::IntPoint &p, const ClipperLib::Paths &polys, bool holesAreCCW);
// The same, also true when one of seven probes at distance tolerance
// (grid units, at angles 2 pi k / 7) is inside.
bool pointInPolygon(const ClipperLib::IntPoint &p, const ClipperLib::Paths &polys, float tolerance,
                    bool holesAreCCW);

// Lengths of open polylines (fewer than two points: 0).
double pathLength(const ClipperLib::Path &path, float factor);
double pathLength(const t_Polyline &path, float factor);
double lengthOfPath(const t_Polyline &path);
double lengthOfPath(const ClipperLib::Path &path);
double lengthOfPaths(const ClipperLib::Paths &paths);

// Index of the vertex nearest to p (first of equals); an empty polyline ends
// the program ("closest > -1").
int closestPathPoint(const t_Polyline &path, v2i p);
// (polyline index, vertex index) of the nearest vertex over all polylines,
// (-1, -1) for an empty list.
v2i closestPathsPoint(const std::vector<t_Polyline> &paths, v2i p);
// Nearest point of segment a-b to p, with its distance.
v2f closestPointOnSegment(const v2i &p, const v2i &a, const v2i &b, float &dist);
// Nearest point of a closed outline (a tool path's outline, say) to p, with
// its distance and the index of its segment (segment i runs from vertex i to
// vertex i + 1, the last one back to vertex 0); an empty outline ends the
// program.
v2f closestPointOnPath(const v2i &p, const t_Polyline &outline, float &dist, int &segment);

// ============================================================================
// Walks and splits
// ============================================================================

// The shorter way round the closed polyline from vertex start to the vertex
// nearest to target, then target itself (forward on ties).
void pathTravelAlongTo(const t_Polyline &path, int start, v2i target, t_Polyline &result);
// Walks the closed path from `from` by `step` (+1 / -1) up to `to`,
// appending the points strictly between them to collected; returns the
// length walked, the segment into `to` not counted.
double lengthForPathAlongCycleFromTo(const ClipperLib::Path &path, int from, int to, int step,
                                     t_Polyline &collected);
// Cuts a non-empty polyline into at most count pieces of equal length
// (consecutive pieces share their cut point).
void pathSplit(const t_Polyline &path, int count, std::vector<t_Polyline> &pieces);

// ============================================================================
// Identifiers, conversions, surfaces
// ============================================================================

// Writes first + i into the Z of every point of path i; returns the next
// free identifier (first + number of paths).
int set_paths_ids(ClipperLib::Paths &paths, int first);
// Appends one path with the points, Z = 0.
void to_clipper(const t_Polyline &poly, ClipperLib::Paths &out);
// Appends the low 32 bits of X and Y.
void from_clipper(const ClipperLib::Path &path, t_Polyline &out);

// Groups polygons into surfaces (an outer contour followed by the holes
// directly inside it), through an even-odd union.  Appends.
void getSurfaces(const ClipperLib::Paths &polys, std::vector<ClipperLib::Paths> &surfaces);
// The same from a PolyTree node (the root of a tree has no contour).
void getSurfaces(const ClipperLib::PolyNode *node, std::vector<ClipperLib::Paths> &surfaces);
// With depth lists: the outer contour's nesting depth, then minus that depth
// for each hole; depth is the depth of the given node.
void getSurfaces(const ClipperLib::PolyNode *node, std::vector<ClipperLib::Paths> &surfaces,
                 std::vector<std::vector<int>> &depths, int depth);

// ============================================================================
// Debugging dumps (SVG, points written as X / 10, Y / 10)
// ============================================================================

// Into an open drawing: counter-clockwise polygons stroked 4 wide, others 2.
void dumpPaths(LibOrn::SvgHelpers::Svg &svg, const ClipperLib::Paths &polys);
// Into "dump%04d_path<name>.svg" in the working folder (name taken
// literally): counter-clockwise polygons 2 wide, others 0.5.
void dumpPaths(int index, const std::string &name, const ClipperLib::Paths &polys);
// One colour per key (randomColorFromIndex(key) * 96).
void dumpPaths(int index, const std::string &name, const std::map<int, ClipperLib::Paths> &polys);
// The file name of the two dumps above.
std::string dumpFileName(int index, const std::string &name);

} // namespace PathTools
