#pragma once
// The medial axis of a slice as a planar half-edge graph: each vertex is a
// maximal inscribed disk, each twin pair of half-edges a piece of bisector
// between two contour sites, each half-edge remembering the site on its
// right.  Vertices and half-edges live in linked lists, so that pointers to
// vertices and iterators to half-edges stay valid until that very element
// is removed; the later stages keep them in sets and maps across edits.
// Every vertex carries its creation rank, and every set the stages walk
// through is ordered by it: the walks, and so the beads, never depend on
// where the vertices happen to be allocated.

#include "plugins/PluginBeadInfiller/VWCGeometry.h"

#include <cstdint>
#include <list>
#include <set>
#include <unordered_set>
#include <vector>

struct MATvert;
struct MATedge;
typedef std::list<MATedge>::iterator EdgeIt;

// The next creation rank of a half-edge (process-wide, increasing).
uint64_t nextEdgeIndex();

enum MatStatus : int
{
  Normal = 0,
  Trimmed = 1,
  Collapsed = 2,
  Shaved = 3
};
const char *statusName(MatStatus s);

// A Voronoi generator: a point (p0, p1 = (0, 0)) or a segment p0 -> p1.
struct Site
{
  V2 p0, p1;
};

// A disk that trimming, shaving or clipping has to reach.
struct Target
{
  V2 center;
  double radius = 0.0;
  double targetRadius = 0.0;
  bool clipping = false;
  MATvert *clipSource = nullptr;
  MATvert *vertex = nullptr;
};

struct MATedge
{
  MATvert *target = nullptr;
  Site site;
  bool siteIsPoint = false;
  EdgeIt twin;
  int kind = 0; // 0 segment/segment, 1 point/segment, 2 point/point
  // Creation rank: tables of half-edges are keyed by it, so that the entry
  // of a removed half-edge never answers for one made later at its address.
  uint64_t index = nextEdgeIndex();

  MATvert *source() const;
  // This half-edge as an iterator into its source's list.
  EdgeIt self() const { return twin->twin; }
  // The half-edge continuing a walk around the face on the right.
  EdgeIt next(bool all) const;
  EdgeIt nextNormalOrTwin() const { return next(false); }
  EdgeIt nextNotTrimmed() const;
  EdgeIt nextNormalOrNextAny() const;
  // The inverse step, arriving at this half-edge's source.
  EdgeIt prev(bool all) const;
  V2 getGeneratorLocation() const;
  double getRadiusGradientAtStart() const;
};

struct MATvert
{
  MATvert();

  std::list<MATedge> edges; // outgoing, counter-clockwise
  Disk disk;
  std::vector<Target> targets;
  MatStatus status = Normal;
  bool trimEnd = false;
  // Increases with every vertex made (process-wide): within one graph it
  // follows the order the build and the edits created the vertices in.
  uint64_t index;
};

// Vertices in creation order.
struct VertexOrder
{
  bool operator()(const MATvert *a, const MATvert *b) const { return a->index < b->index; }
};
typedef std::set<MATvert *, VertexOrder> VertexSet;

// The next outgoing half-edge counter-clockwise around the source, and the
// previous one.
EdgeIt ccw(EdgeIt e);
EdgeIt cw(EdgeIt e);

// The parabola between a point site (the focus) and a segment site, seen
// from one half-edge.
struct PointSegmentBisector
{
  V2 focus, dir, normal;
  double dist = 0.0, t0 = 0.0, t1 = 0.0;
  bool focusOnLeft = false;
};

// The polyline axis of a collapsed part.
struct CollapsedAxis
{
  struct SubAxis
  {
    MATvert *disk = nullptr;
    std::vector<V2> points;
  };
  struct AxisPos
  {
    int axis = 0;
    int index = -1;
    bool operator<(const AxisPos &o) const { return axis < o.axis || (axis == o.axis && index < o.index); }
    bool operator==(const AxisPos &o) const { return axis == o.axis && index == o.index; }
  };
  std::vector<SubAxis> subAxes;
  int curAxis = 0, curIndex = -1;
  int reachedAxis = 0, reachedIndex = -1;

  void clear();
  void addSubAxis(MATvert *v);
  void addPoint(const V2 &p);
  void jump();
  bool incr(AxisPos &p) const;
  Sample operator()(const Sample &s);
  void reorder();
  void print() const;
  // Part of the boundary circles (BoundaryCircles.cpp).
  void computeBoundaryCircles(SmoothPath &path, std::vector<Sample>::const_iterator first,
                              std::vector<Sample>::const_iterator last) const;
};

class MATGraph
{
public:
  struct Component
  {
    VertexSet vertices;
    SmoothPaths axisPaths, startAxisPaths, collapsedPaths, beadPaths;
    double offset = 0.0;
  };

  std::list<MATvert> vertices;

  static int degree(const MATvert *v, bool all);
  static int degree(MATvert *v, EdgeIt &it, bool all);
  static int statusDegree(const MATvert *v, MatStatus s);
  static int statusDegree(MATvert *v, MatStatus s, EdgeIt &it);
  static bool is_endpoint_of_segment(const Site &a, const Site &b);

  void makePSBisector(const MATedge &e, PointSegmentBisector &out) const;
  void buildBezierQuadraticOfArc(const MATedge &e, QuadraticArc &arc) const;

  MATvert *insert(Component *comp, EdgeIt e, const Disk &d);
  void splitApexes();
  void removeDestroyed();
  void removeVertexSet(std::unordered_set<MATvert *> set);
  void debugCheck() const {}

  void computeConnectedComponents(std::list<Component> &out);
  bool componentHasCollapsedPart(const VertexSet &set) const;
  void linearApproxOfMedialAxis(std::vector<std::vector<Sample>> &out, bool collapsedOnly) const;
  void print() const;

private:
  // Frees v's twins from their targets' lists, then v itself.
  void unlinkVertex(std::list<MATvert>::iterator v);
};
