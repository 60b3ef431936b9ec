#pragma once
// Polygon toolbox of the cavity engine, on Clipper paths in integer
// micrometres: point arithmetic, boolean wrappers (positive fill, a fresh
// Clipper per call), dilation and erosion by a convex brush through a
// convolution, lengths, circle polygons, path prolongation, positions along
// closed loops with the extension and merging of wall intervals on a loop,
// collinear point removal.  Points are equal when X and Y are; Z is copied
// only where said and is otherwise 0.  Every function is free of shared
// state: any thread may call any of them.

#include "libfdm/cavities/CavityPredicates.h"

#include <clipper/clipper.hpp>

#include <utility>
#include <vector>

// Solid islands inside a cavity with only void below them: `islands` are
// the holes of one void without children, `contours` the holes with
// children followed by the void's own outline (the lines under the islands
// are clipped to them).
struct LocalMinima
{
  ClipperLib::Paths contours;
  ClipperLib::Paths islands;
};

namespace CavityPolygons {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

inline bool samePoint(const IntPoint &a, const IntPoint &b)
{
  return a.X == b.X && a.Y == b.Y;
}

// X and Y only, 64-bit wrap-around arithmetic, Z = 0.
IntPoint addPoints(const IntPoint &a, const IntPoint &b);
IntPoint subPoints(const IntPoint &a, const IntPoint &b);
// a.X * b.Y - b.X * a.Y (64 bits, wrapping).
long long det(const IntPoint &a, const IntPoint &b);
// (1 - t) a + t b, rounded half away from zero.
IntPoint lerp(const IntPoint &a, const IntPoint &b, double t);
// Euclidean distance that does not overflow for coordinate differences below
// 2^31 (each difference is read as a 32-bit integer).
double cautiousDistance(const IntPoint &a, const IntPoint &b);

// Appends points to a path, skipping a point equal to the last one; when it
// goes, drops trailing points equal to the first while the path is longer
// than the minimum size.
class PointAppender
{
public:
  PointAppender(Path &target, unsigned minSize) : m_Target(target), m_MinSize(minSize) {}
  ~PointAppender();
  PointAppender(const PointAppender &) = delete;
  PointAppender &operator=(const PointAppender &) = delete;
  void operator()(const IntPoint &p);
  void removeLast();

private:
  Path &m_Target;
  unsigned m_MinSize;
};

// Bounding box: smallest X, largest Y, largest X, smallest Y.
struct CLRect
{
  long long left = 0, top = 0, right = 0, bottom = 0;
  bool contains(const IntPoint &p) const
  {
    return p.X >= left && p.X <= right && p.Y >= bottom && p.Y <= top;
  }
};

// A position on a closed loop: segment k runs from vertex k to vertex k + 1
// (cyclically); offset in micrometres from the segment's first vertex.
struct PointOnPath
{
  unsigned segment = 0;
  double offset = 0.0;
};

// An interval of a closed loop covered by one wall, followed in the loop's
// direction; the excesses are wall lengths beyond its ends that did not fit;
// excessBefore = -1 marks a wall all around the loop.  path: the end points
// of the wall lines that the interval stands for.
struct SegOnPath
{
  PointOnPath start, end;
  double excessBefore = 0.0, excessAfter = 0.0;
  Path path;
};

// Booleans, subject A and clip B, positive fill on both.
void differencePaths(const Paths &A, const Paths &B, Paths &out);
void unionPaths(const Paths &A, const Paths &B, Paths &out);
void intersectPaths(const Paths &A, const Paths &B, Paths &out);
void intersectPaths(const Paths &A, const Paths &B, ClipperLib::PolyTree &out);
// The open lines B clipped to the closed A.
void intersectClosedAndOpenPaths(const Paths &A, const Paths &B, ClipperLib::PolyTree &out);
void intersectAndDifferencePaths(const Paths &A, const Paths &B, Paths &inter, Paths &diff);

// Convolution of the closed `path` with the convex counter-clockwise
// `brush`; empty when either is empty.
void blowPath(const Path &brush, const Path &path, Path &out);
// Union of the blown paths (dilation by the brush).
void dilatePaths(const Path &brush, const Paths &paths, Paths &out);
void dilatePaths(const Path &brush, const Paths &paths, ClipperLib::PolyTree &out);
// Union of the paths blown reversed, then reversed back (erosion).
void erodePaths(const Path &brush, const Paths &paths, Paths &out);
void erodePaths(const Path &brush, const Paths &paths, ClipperLib::PolyTree &out);

// Prolongs an open path by d at both ends (fewer than two points: unchanged).
void extendOpenPath(Path &path, double d);
// Extends the sorted wall intervals of a loop by d + their excess and merges
// those whose gap is at most 2 (d + e) plus their facing excesses; a single
// interval that closes on itself gets excessBefore = -1.
void extendSegs(const Path &loop, std::vector<SegOnPath> &segs, const std::vector<double> &lengths, double d,
                double e);
double lengthBetween(const Path &loop, const PointOnPath &a, const PointOnPath &b,
                     const std::vector<double> &lengths);
void advance(const Path &loop, PointOnPath &p, const std::vector<double> &lengths, double x);
void rewind(const Path &loop, PointOnPath &p, const std::vector<double> &lengths, double x);
void computePathBounds(const Path &path, CLRect &rect);
// (i, j): the first path i whose bounds hold the point with vertex j equal to
// it; (-1, -1) when none has.
std::pair<int, int> findSuperPath(const IntPoint &point, const Paths &paths,
                                  const std::vector<CLRect> &rects);
// n points on a circle of radius r, the first at (r, 0), counter-clockwise.
void makeCirclePath(unsigned r, Path &path, int n);
bool comparePathInt(const Path &path, long long r);
void removeColinearPointsOnOpenPath(Path &path);
void removeColinearPointsOnClosedPath(Path &path);
// Every node that is a void (not a hole, non-empty outline) with at least
// one childless hole gives one record; the tree is walked parents first.
void extractCandidateLocalMinima(const ClipperLib::PolyTree &tree, std::vector<LocalMinima> &out);

double lengthOfOpenPath(const Path &path, size_t from, size_t to);
double lengthOfOpenPath(const Path &path);
double lengthOfClosedPath(const Path &path);
double lengthOfOpenPaths(const Paths &paths);
double lengthOfLongestOpenPaths(const Paths &paths);

} // namespace CavityPolygons
