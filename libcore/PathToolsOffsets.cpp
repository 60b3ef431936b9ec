// Offsets through Clipper's offsetter, opening and closing, Booleans,
// clipping of contours as lines, simplification and the variable offset.

#include "libcore/PathTools.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Geometry/Contour.h"
#include "LibOrn/System/WorkBound.h"

#include <cmath>

namespace PathTools {

namespace {

// The offsetter every offset of the toolbox starts from.
const double c_OffsetMiterLimit = 2.0;
// Applies to joins that are not round and to the round line ends of paththicken; for jtRound
// offsetClosed replaces it with the caller's tolerance.
const double c_OffsetArcTolerance = 0.25;

// Into polygons or a tree (ClipperOffset::Execute has both forms).  Every
// offset and Boolean is a chunk of the work that asked for it: long passes
// made of them stop there at the time bound of a job (WorkBound).
template <class T_Out>
void offsetClosed(const ClipperLib::Paths &polys, float distance, ClipperLib::JoinType join,
                  double arcTolerance, T_Out &result)
{
  // Checked before any geometry is built, since a single offset is not interrupted once it runs.
  LibOrn::System::WorkBound::check();
  ClipperLib::ClipperOffset co(c_OffsetMiterLimit, c_OffsetArcTolerance);
  if (join == ClipperLib::jtRound) {
    co.ArcTolerance = arcTolerance;
  }
  co.AddPaths(polys, join, ClipperLib::etClosedPolygon);
  // Clipper clears result and merges outlines that overlap after moving. A positive distance grows
  // the solid, a negative one shrinks it, and parts shrunk to nothing disappear.
  co.Execute(result, double(distance));
}

// Both operands are closed and share one fill rule. AddPaths copies the coordinates into Clipper's
// own edges before Execute writes, so result may be the same object as a or b.
void booleanOp(ClipperLib::ClipType op, const ClipperLib::Paths &a, const ClipperLib::Paths &b,
               ClipperLib::Paths &result, ClipperLib::PolyFillType fill)
{
  LibOrn::System::WorkBound::check();
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  c.Execute(op, result, fill, fill);
}

// One polygon of the variable offset: path `poly` with one distance per
// vertex, consecutive repeated vertices (cyclically) dropped first so that
// every edge has a direction.
void variableOffsetPolygon(const ClipperLib::Path &poly, const std::vector<double> &dist,
                           ClipperLib::Path &out)
{
  // Indices into poly rather than points, because dist is indexed by the original vertices. Of a
  // run of equal points the cyclically first one survives with its distance:
  // (0,0),(5,0),(5,0),(0,0) keeps 1 and 3, as vertex 0 repeats the last one.
  std::vector<size_t> keep;
  for (size_t j = 0; j < poly.size(); ++j) {
    const ClipperLib::IntPoint &prev = poly[(j + poly.size() - 1) % poly.size()];
    if (poly[j].X != prev.X || poly[j].Y != prev.Y) {
      keep.push_back(j);
    }
  }
  const size_t n = keep.size();
  // All points coincide or poly is empty: there is no edge to take a normal from, and out gets no
  // points.
  if (n < 2) {
    return;
  }
  // Arcs are stepped by a fixed angle of 11.25 degrees whatever the radius, so a quarter turn gets
  // about seven points between its two ends, and the chord error grows with r.
  const double step = M_PI / 16.0;
  auto emit = [&out](const ClipperLib::IntPoint &c, double r, double ux, double uy) {
    out.push_back(ClipperLib::IntPoint(ClipperLib::cInt(double(c.X) + r * ux),
                                       ClipperLib::cInt(double(c.Y) + r * uy), 0));
  };
  for (size_t k = 0; k < n; ++k) {
    const ClipperLib::IntPoint &p = poly[keep[(k + n - 1) % n]];
    const ClipperLib::IntPoint &c = poly[keep[k]];
    const ClipperLib::IntPoint &q = poly[keep[(k + 1) % n]];
    const double r = dist[keep[k]];
    // The cross product is taken in integers, so its sign tells left turn, right turn or straight
    // exactly as long as the products fit 64 bits.
    const int64_t e1x = c.X - p.X, e1y = c.Y - p.Y;
    const int64_t e2x = q.X - c.X, e2y = q.Y - c.Y;
    const int64_t cross = e1x * e2y - e1y * e2x;
    const double l1 = std::sqrt(double(e1x) * double(e1x) + double(e1y) * double(e1y));
    const double l2 = std::sqrt(double(e2x) * double(e2x) + double(e2y) * double(e2y));
    // Unit normals to the right of the direction of travel: edge (10,0) gives (0,-1). That is
    // outward on a counterclockwise outline and into the hole on a clockwise one, so a positive r
    // grows the solid in both. The lengths are not zero, because repeated points were dropped.
    const double u1x = double(e1y) / l1, u1y = -double(e1x) / l1;
    const double u2x = double(e2y) / l2, u2y = -double(e2x) / l2;
    // The moved edges come apart at this corner and an arc around c joins them. With r 2 and edges
    // (10,0), (0,10) the cross product is 100, and the arc runs from normal (0,-1) at -90 degrees
    // to (1,0) at 0.
    if ((r >= 0 && cross > 0) || (r < 0 && cross < 0)) {
      emit(c, r, u1x, u1y);
      double a1 = std::atan2(u1y, u1x);
      double a2 = std::atan2(u2y, u2x);
      if (r > 0) {
        // atan2 jumps at 180 degrees, and the counterclockwise sweep needs a2 above a1. Normals at
        // 170 and -170 become 170 and 190, a sweep of 20 degrees with one point in between, at
        // 181.25.
        if (a2 < a1) {
          a2 += 2.0 * M_PI;
        }
        for (int s = 1; a1 + s * step < a2; ++s) {
          emit(c, r, std::cos(a1 + s * step), std::sin(a1 + s * step));
        }
      } else {
        // The mirrored case sweeps clockwise, so here a1 has to lie above a2: -170 and 170 become
        // 190 and 170.
        if (a2 > a1) {
          a1 += 2.0 * M_PI;
        }
        for (int s = 1; a1 - s * step > a2; ++s) {
          emit(c, r, std::cos(a1 - s * step), std::sin(a1 - s * step));
        }
      }
      emit(c, r, u2x, u2y);
    } else if (cross != 0) {
      // The moved edges cross each other here. Going back through c itself ties each of them to
      // the corner and leaves a loop that the Positive union in pathoffset_variable removes.
      emit(c, r, u1x, u1y);
      out.push_back(c);
      emit(c, r, u2x, u2y);
    } else {
      // On a straight run both normals agree, so one point is enough.
      emit(c, r, u1x, u1y);
    }
  }
}

} // namespace

void clipLinesByRegion(const ClipperLib::Paths &lines, const ClipperLib::Paths &region,
                       ClipperLib::Paths &result)
{
  // The lines go in as open subject paths, so the cut pieces are not closed along the border of
  // the region. Under the even-odd rule, areas covered twice by region count as outside.
  ClipperLib::Clipper c;
  c.AddPaths(lines, ClipperLib::ptSubject, false);
  c.AddPaths(region, ClipperLib::ptClip, true);
  // Clipper returns open paths only through a PolyTree; Execute into Paths throws when the subject
  // is open.
  ClipperLib::PolyTree tree;
  c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  ClipperLib::OpenPathsFromPolyTree(tree, result);
}

// The tree form keeps which hole lies in which outline, and getSurfaces can take it apart without
// another union.
void pathoffset(const ClipperLib::Paths &polys, float distance, ClipperLib::PolyTree &result,
                ClipperLib::JoinType join, double arcTolerance)
{
  offsetClosed(polys, distance, join, arcTolerance, result);
}

void pathoffset(const ClipperLib::Paths &polys, float distance, ClipperLib::Paths &result,
                ClipperLib::JoinType join, double arcTolerance)
{
  offsetClosed(polys, distance, join, arcTolerance, result);
}

void pathoffset_mitter(const ClipperLib::Paths &polys, float distance, ClipperLib::Paths &result,
                       float miterLimit)
{
  pathoffset_mitter(polys, ClipperLib::Paths(), distance, result, miterLimit);
}

void pathoffset_mitter(const ClipperLib::Paths &polys, const ClipperLib::Paths &lines, float distance,
                       ClipperLib::Paths &result, float miterLimit)
{
  ClipperLib::ClipperOffset co(c_OffsetMiterLimit, c_OffsetArcTolerance);
  // Corners longer than this multiple of the distance are cut off. Clipper treats limits below 2
  // as 2.
  co.MiterLimit = miterLimit;
  if (!polys.empty()) {
    co.AddPaths(polys, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  }
  if (!lines.empty()) {
    // Lines are widened to both sides and lengthened by distance at their ends, then merged with
    // the grown polygons because one offsetter holds both. With a distance of zero or less Clipper
    // drops open paths.
    co.AddPaths(lines, ClipperLib::jtMiter, ClipperLib::etOpenSquare);
  }
  co.Execute(result, double(distance));
}

void paththicken(const ClipperLib::Paths &lines, float distance, ClipperLib::Paths &result)
{
  ClipperLib::ClipperOffset co(c_OffsetMiterLimit, c_OffsetArcTolerance);
  // distance is half the width of the resulting strip; ends are round while inner corners are
  // mitred.
  co.AddPaths(lines, ClipperLib::jtMiter, ClipperLib::etOpenRound);
  co.Execute(result, double(distance));
}

// Shrinks by d, then grows by e, in place. With d 3 a strip 5 wide vanishes, while one 10 wide
// shrinks to 4 and comes back at 10.
void pathopening(ClipperLib::Paths &polys, float d, float e, ClipperLib::JoinType join, double arcTolerance)
{
  // Zero stands for "same as d", so a caller cannot ask for shrinking alone through this function.
  if (e == 0.0f) {
    e = d;
  }
  ClipperLib::Paths tmp;
  offsetClosed(polys, -d, join, arcTolerance, tmp);
  offsetClosed(tmp, e, join, arcTolerance, polys);
}

// Grows, then shrinks by the same d, in place: with d 3 a gap 5 wide closes for good, while one 10
// wide opens again.
void pathclosing(ClipperLib::Paths &polys, float d, ClipperLib::JoinType join, double arcTolerance)
{
  ClipperLib::Paths tmp;
  offsetClosed(polys, d, join, arcTolerance, tmp);
  offsetClosed(tmp, -d, join, arcTolerance, polys);
}

void pathunion(const ClipperLib::Paths &a, const ClipperLib::Paths &b, ClipperLib::Paths &result)
{
  // Positive filling depends on orientation: outlines have to wind positively and holes the other
  // way, or they do not count as solid and void.
  booleanOp(ClipperLib::ctUnion, a, b, result, ClipperLib::pftPositive);
}

void pathintersection(const ClipperLib::Paths &a, const ClipperLib::Paths &b, ClipperLib::Paths &result)
{
  booleanOp(ClipperLib::ctIntersection, a, b, result, ClipperLib::pftPositive);
}

// The tree result is what allows an open subject here.
void pathintersection(const ClipperLib::Paths &subject, bool subjectClosed, const ClipperLib::Paths &clip,
                      ClipperLib::PolyTree &result)
{
  ClipperLib::Clipper c;
  c.AddPaths(subject, ClipperLib::ptSubject, subjectClosed);
  c.AddPaths(clip, ClipperLib::ptClip, true);
  c.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftPositive, ClipperLib::pftPositive);
}

void pathdifference(const ClipperLib::Paths &a, const ClipperLib::Paths &b, ClipperLib::Paths &result,
                    ClipperLib::PolyFillType fill)
{
  booleanOp(ClipperLib::ctDifference, a, b, result, fill);
}

// Clipper takes open paths as subject only, so clipClosed has to be true whenever clip holds
// paths.
void pathdifference(const ClipperLib::Paths &subject, const ClipperLib::Paths &clip,
                    ClipperLib::PolyTree &result, bool subjectClosed, bool clipClosed)
{
  ClipperLib::Clipper c;
  c.AddPaths(subject, ClipperLib::ptSubject, subjectClosed);
  c.AddPaths(clip, ClipperLib::ptClip, clipClosed);
  c.Execute(ClipperLib::ctDifference, result, ClipperLib::pftPositive, ClipperLib::pftPositive);
}

// Cuts the contours by each region separately and keeps the result with fewer pieces; a tie keeps
// region1, and an empty region2 is not tried. Both regions are read after result is cleared, so
// neither may be the same object as result.
void pathclipping(const ClipperLib::Paths &contours, const ClipperLib::Paths &region1,
                  const ClipperLib::Paths &region2, ClipperLib::Paths &result)
{
  ClipperLib::Paths lines = contours;
  for (ClipperLib::Path &l : lines) {
    if (!l.empty()) {
      // The lines are clipped as open paths, so the edge back to the first vertex has to be
      // spelled out or it would be missing from the result.
      l.push_back(l.front());
    }
  }
  result.clear();
  clipLinesByRegion(lines, region1, result);
  if (!region2.empty()) {
    ClipperLib::Paths second;
    clipLinesByRegion(lines, region2, second);
    if (second.size() < result.size()) {
      result.swap(second);
    }
  }
}

// Works in place. The trip through v2i loses Z, so identifiers set by set_paths_ids come back as
// 0; paths with fewer than two points are left as they are.
void simplify(ClipperLib::Paths &polys, float tolerance)
{
  std::vector<v2i> cnt, out;
  for (ClipperLib::Path &p : polys) {
    if (p.size() < 2) {
      continue;
    }
    // from_clipper appends, so without this the previous path's points would leak into the next
    // one.
    cnt.clear();
    out.clear();
    from_clipper(p, cnt);
    LibOrn::Geometry::Contour::simplify(cnt, out, tolerance);
    p.clear();
    for (const v2i &v : out) {
      p.push_back(ClipperLib::IntPoint(v.x, v.y, 0));
    }
  }
}

// distances[i][j] belongs to vertex j of polys[i]; surplus entries are ignored. polys is not read
// after the outlines are built, so result may be the same object.
void pathoffset_variable(const ClipperLib::Paths &polys, const std::vector<std::vector<double>> &distances,
                         ClipperLib::Paths &result)
{
  orn_assert(distances.size() >= polys.size());
  ClipperLib::Paths outlines(polys.size());
  for (size_t i = 0; i < polys.size(); ++i) {
    orn_assert(distances[i].size() >= polys[i].size());
    variableOffsetPolygon(polys[i], distances[i], outlines[i]);
  }
  ClipperLib::Clipper c;
  c.AddPaths(outlines, ClipperLib::ptSubject, true);
  result.clear();
  // The raw outlines may cross themselves and each other. The Positive union merges them and drops
  // the backward loops left at inner corners.
  c.Execute(ClipperLib::ctUnion, result, ClipperLib::pftPositive, ClipperLib::pftPositive);
  // Just above the square root of 2, so neighbouring vertices one grid step apart, even
  // diagonally, are merged.
  ClipperLib::CleanPolygons(result, 1.415);
}

} // namespace PathTools
