#pragma once
// The elements the bridging search reasons about: points that must be
// supported, bridges (cradles and the search's own), their ends and the
// half-bridges that could extend them.  Each primitive knows where and at
// what cost a new bridge catches it, contributes segments to the sweep of
// one direction, snaps onto the bridge that catches it, and writes its
// final supports into the scaffold graph at the end of the search.
//
// The search's parameters, graph and identifier counters live in one
// SearchContext that every element points to; only one search uses a
// context at a time.  Units: mm, z = 0 is the bed.

#include "LibOrn/Math/Tuple.h"
#include "libsupports/ScaffoldGraph.h"
#include "libsupports/ScaffoldParameters.h"

#include <cmath>
#include <vector>

namespace ScaffoldSearch {

typedef LibOrn::Math::Tuple<float, 2> v2f;
typedef LibOrn::Math::Tuple<float, 3> v3f;

const float c_Eps = 1.1920929e-7f;

struct SearchContext
{
  const ScaffoldParameters *params = nullptr;
  ScaffoldGraph *graph = nullptr;
  int primitiveCounter = 0; // next primitive id
  int elementCounter = 0;   // next element id (the graph's key)
};

// The frame of direction k of n (angle k pi / n): across = x c - y s,
// along = x s + y c; bridges of the direction run along `along`.
struct Rotation
{
  double cosAngle = 1.0, sinAngle = 0.0;

  Rotation() {}
  Rotation(double c, double s) : cosAngle(c), sinAngle(s) {}
  static Rotation ofDirection(int k, int n);
  // (across, along) of a world point, and back.
  v2f toFrame(float x, float y) const;
  v2f toWorld(float across, float along) const;
};

class Primitive;

// The search direction (of n) of a cradle bar from a to b: the nearest
// direction to the bar's angle (measured from +y towards +x); `swapped`
// when the bar runs against it, so that its bridge goes from b to a;
// `aligned` when the bar lies within a tenth of a step of the direction.
void cradleDirection(const v3f &a, const v3f &b, int n, int &dir, bool &swapped, bool &aligned);

// One contribution to the sweep, with p0.x <= p1.x (x across, y along).
struct Segment
{
  v2f p0, p1;
  Primitive *primitive = nullptr;
  int group = 0; // a candidate may use one primitive of a group only
};

// Do the closed segments intersect in XY?  Parallel or degenerate segments
// never do; ends count.  The forms with `out` give p1 + a (p2 - p1) (z
// interpolated in the 3D form).
template <int N>
bool intersectSegmentXY(const LibOrn::Math::Tuple<float, N> &p1, const LibOrn::Math::Tuple<float, N> &p2,
                        const LibOrn::Math::Tuple<float, N> &q1, const LibOrn::Math::Tuple<float, N> &q2,
                        float *param = nullptr)
{
  const float D = (q2.y - q1.y) * (p2.x - p1.x) - (q2.x - q1.x) * (p2.y - p1.y);
  if (std::fabs(D) <= c_Eps) {
    return false;
  }
  const float na = (q2.y - q1.y) * (q1.x - p1.x) - (q2.x - q1.x) * (q1.y - p1.y);
  const float nb = (p1.y - q1.y) * (p2.x - p1.x) - (p1.x - q1.x) * (p2.y - p1.y);
  const float D2 = D * D;
  if (!(D * na >= 0.0f && D * na <= D2 && D * nb >= 0.0f && D * nb <= D2)) {
    return false;
  }
  if (param != nullptr) {
    *param = na / D;
  }
  return true;
}

template <int N>
bool intersectSegmentXY(const LibOrn::Math::Tuple<float, N> &p1, const LibOrn::Math::Tuple<float, N> &p2,
                        const LibOrn::Math::Tuple<float, N> &q1, const LibOrn::Math::Tuple<float, N> &q2,
                        LibOrn::Math::Tuple<float, N> &out)
{
  float a = 0.0f;
  if (!intersectSegmentXY<N>(p1, p2, q1, q2, &a)) {
    return false;
  }
  out = p1 + (p2 - p1) * a;
  return true;
}

class Primitive
{
public:
  explicit Primitive(SearchContext &ctx) : m_Context(&ctx), m_PrimitiveId(ctx.primitiveCounter++) {}
  virtual ~Primitive() {}
  virtual bool isObstructing() const { return false; }
  // Heights between which a new bridge catches the primitive at q, and the
  // cost of the connection.
  virtual float zmin(const v2f &) const { return 0.0f; }
  virtual float zmax(const v2f &q) const = 0;
  virtual float costXY(const v2f &q) const = 0;
  // Caught by the bridge `support` (an element id) at p.
  virtual void snap(const v3f &p, int support) = 0;
  // The ends of the bridge this primitive belongs to.
  virtual bool getSolidSegment(v3f &, v3f &) const { return false; }

  SearchContext *m_Context;
  int m_PrimitiveId;
};

class Element
{
public:
  explicit Element(SearchContext &ctx) : m_ElementId(ctx.elementCounter++) {}
  virtual ~Element() {}
  // The element's segments in the frame of `r` (heap records the caller frees).
  virtual void addSegments(std::vector<Segment *> &out, const Rotation &r) = 0;
  // Its final supports, into the graph.
  virtual void build() = 0;
  // Cut back against the solid segment a-b of a bridge.
  virtual void detectCollisions(const v3f &, const v3f &) {}

  int m_ElementId;
};

class Point : public Primitive
{
public:
  Point(SearchContext &ctx, const v3f &pos) : Primitive(ctx), m_Pos(pos) {}
  // A 45-degree strut from the point: a drop of at least the offset.
  float zmax(const v2f &q) const override { return m_Pos.z - distance(q); }
  float costXY(const v2f &q) const override
  {
    const float d = distance(q);
    return std::sqrt(2.0f * d * d);
  }
  float distance(const v2f &q) const { return std::hypot(q.x - m_Pos.x, q.y - m_Pos.y); }

  v3f m_Pos;
};

// A point that needs support.
class IsolatedPoint : public Point, public Element
{
public:
  // Registered in the graph as a supported point.
  IsolatedPoint(SearchContext &ctx, const v3f &pos, const v2f &dir);
  float zmin(const v2f &q) const override;
  float zmax(const v2f &q) const override;
  void snap(const v3f &p, int support) override;
  void addSegments(std::vector<Segment *> &out, const Rotation &r) override;
  void build() override;

  bool m_Supported = false;
  v2f m_Dir;
};

class FullBridge;

class LeftPoint : public Point
{
public:
  LeftPoint(SearchContext &ctx, FullBridge *b) : Point(ctx, v3f()), m_Bridge(b) {}
  void snap(const v3f &p, int support) override;
  FullBridge *m_Bridge;
};

class RightPoint : public Point
{
public:
  RightPoint(SearchContext &ctx, FullBridge *b) : Point(ctx, v3f()), m_Bridge(b) {}
  void snap(const v3f &p, int support) override;
  FullBridge *m_Bridge;
};

// The possible extension of a bridge beyond one end: from the anchor m_Pos
// (the end) to m_Foot.
class HalfBridge : public Primitive
{
public:
  HalfBridge(SearchContext &ctx, FullBridge *b) : Primitive(ctx), m_Bridge(b) {}
  float zmax(const v2f &) const override { return m_Pos.z; }
  float costXY(const v2f &q) const override { return std::sqrt(std::hypot(q.x - m_Pos.x, q.y - m_Pos.y)); }
  bool getSolidSegment(v3f &a, v3f &b) const override;

  v3f m_Pos, m_Foot;
  bool m_Empty = false;
  FullBridge *m_Bridge;
};

class LeftHalfBridge : public HalfBridge
{
public:
  using HalfBridge::HalfBridge;
  void snap(const v3f &p, int support) override;
};

class RightHalfBridge : public HalfBridge
{
public:
  using HalfBridge::HalfBridge;
  void snap(const v3f &p, int support) override;
};

// A horizontal bridge from A (left) to B (right), an obstacle to new
// bridges, with its two ends and half-bridges.
class FullBridge : public Primitive, public Element
{
public:
  // A cradle bar along the direction of `r`; not `aligned` with one of the
  // search's directions, it gets no half-bridges.
  FullBridge(SearchContext &ctx, const Rotation &r, const v3f &A, const v3f &B, bool aligned);
  // A bridge of the search, with the feet of its half-bridges; an extended
  // side stands from the start.
  FullBridge(SearchContext &ctx, const v3f &A, const v3f &B, const v3f &leftFoot, const v3f &rightFoot,
             bool leftEmpty, bool rightEmpty, bool leftExtended, bool rightExtended);

  bool isObstructing() const override { return true; }
  float zmax(const v2f &) const override { return m_Left.m_Pos.z; }
  float costXY(const v2f &) const override { return 0.0f; }
  void snap(const v3f &, int) override {}
  bool getSolidSegment(v3f &a, v3f &b) const override;
  void addSegments(std::vector<Segment *> &out, const Rotation &r) override;
  void build() override;
  void detectCollisions(const v3f &a, const v3f &b) override;

  // One end stands: the other side may reach at most the longest span.
  void leftSupported();
  void rightSupported();

  LeftPoint m_Left;
  RightPoint m_Right;
  LeftHalfBridge m_LeftHalf;
  RightHalfBridge m_RightHalf;
  bool m_LeftSupported = false, m_RightSupported = false;
  bool m_LeftExtended = false, m_RightExtended = false;

private:
  void clip(HalfBridge &h, const v3f &a, const v3f &b);
};

} // namespace ScaffoldSearch
