/*
 * Implements how points and bridges offer themselves to a sweep, react when a new bridge catches
 * them, and end up as edges in the graph. addSegments projects the unsupported parts into the
 * frame of one direction; snap then records an edge and marks the part as supported, which keeps
 * it out of later sweeps and spares it a pillar in build. A FullBridge holds each end twice, as a
 * point and as the anchor of a half-bridge, and leftSupported and rightSupported bring the two
 * back together. detectCollisions shortens half-bridges between sweeps, and build runs last.
 */
#include "libsupports/ScaffoldElements.h"

#include <algorithm>

namespace ScaffoldSearch {

namespace {

Segment *newSegment(const v2f &a, const v2f &b, Primitive *p, int group)
{
  Segment *s = new Segment;
  // The smaller across first; on a tie the first given (the anchor).
  if (b.x < a.x) {
    s->p0 = b;
    s->p1 = a;
  } else {
    s->p0 = a;
    s->p1 = b;
  }
  s->primitive = p;
  s->group = group;
  return s;
}

// A segment square to the bridges of the direction, so that a bridge passing within w of the point
// can meet it: c = (10, 5) with w = 2 gives (8, 5) to (12, 5).
Segment *catchSegment(const v2f &c, float w, Primitive *p, int group)
{
  return newSegment(v2f(c.x - w, c.y), v2f(c.x + w, c.y), p, group);
}

float distXY(const v3f &a, const v3f &b)
{
  return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

Rotation Rotation::ofDirection(int k, int n)
{
  // Half a turn is enough, because a bar has no front: with n = 4 the directions are 0, 45, 90 and
  // 135 degrees.
  const double phi = double(k) * M_PI / double(n);
  return Rotation(std::cos(phi), std::sin(phi));
}

v2f Rotation::toFrame(float x, float y) const
{
  const float c = float(cosAngle), s = float(sinAngle);
  return v2f(x * c - y * s, x * s + y * c);
}

// The inverse of toFrame. At 90 degrees, toFrame(1, 0) gives (0, 1), and toWorld(0, 1) gives (1,
// 0) again.
v2f Rotation::toWorld(float across, float along) const
{
  const float c = float(cosAngle), s = float(sinAngle);
  return v2f(across * c + along * s, -across * s + along * c);
}

void cradleDirection(const v3f &a, const v3f &b, int n, int &dir, bool &swapped, bool &aligned)
{
  const float theta = std::atan2(b.x - a.x, b.y - a.y);
  const int k = int(std::round(double(theta) * double(n) / M_PI));
  // With n = 4 a step is 45 degrees and the tolerance 4.5: a bar at 42 degrees is aligned with
  // direction 1, one at 40 degrees rounds to it but is not aligned.
  aligned = std::fabs(double(theta) - double(k) * M_PI / double(n)) <= 0.1 * M_PI / double(n);
  // The remainder keeps the sign of k, so a negative one is moved up by n: for n = 4 a bar towards
  // (-1, 1) has k = -1, which gives direction 3, swapped. n must not be zero.
  const int r = k % n;
  swapped = r < 0;
  dir = swapped ? r + n : r;
}

// ---- Required points ---------------------------------------------------------------------------

IsolatedPoint::IsolatedPoint(SearchContext &ctx, const v3f &pos, const v2f &dir)
    : Point(ctx, pos), Element(ctx), m_Dir(dir)
{
  ScaffoldGraph &g = *ctx.graph;
  g.m_ElementTypes.emplace(m_ElementId, ScaffoldGraph::e_SupportedPoint);
  // A record already stored under this id is kept, not replaced.
  if (g.m_SupportedPoints.count(m_ElementId) == 0) {
    ScaffoldGraph::SupportedPoint *rec = new ScaffoldGraph::SupportedPoint;
    rec->position = pos;
    rec->direction = dir;
    g.m_SupportedPoints[m_ElementId] = rec;
  }
}

float IsolatedPoint::zmin(const v2f &) const
{
  // The lowest allowed catch, limited to the bed for points near it.
  return std::max(0.0f, m_Pos.z - m_Context->params->m_MaxTipDrop);
}

float IsolatedPoint::zmax(const v2f &q) const
{
  // The drop is at least the horizontal offset, and never less than the minimum tip drop: for z =
  // 10 and a minimum of 1, an offset of 3 gives 7, and a bridge straight below gives 9.
  return m_Pos.z - std::max(distance(q), m_Context->params->m_MinTipDrop);
}

void IsolatedPoint::snap(const v3f &p, int support)
{
  m_Context->graph->addEdge(m_ElementId, support, m_Dir, m_Pos, p, 0);
  m_Supported = true;
}

void IsolatedPoint::addSegments(std::vector<Segment *> &out, const Rotation &r)
{
  if (m_Supported) {
    return;
  }
  out.push_back(
      catchSegment(r.toFrame(m_Pos.x, m_Pos.y), m_Context->params->m_CatchHalfWidth, this, m_PrimitiveId));
}

void IsolatedPoint::build()
{
  // Caught points already have their edge, and points at or below the minimum pillar height get
  // none. Otherwise the support id -1 stands for the bed.
  if (m_Supported || !(m_Pos.z > m_Context->params->m_MinPillarHeight)) {
    return;
  }
  m_Context->graph->addEdge(m_ElementId, -1, m_Dir, m_Pos, v3f(m_Pos.x, m_Pos.y, 0.0f), 0);
}

// ---- Bridge ends and half-bridges ----------------------------------------------------------------

void LeftPoint::snap(const v3f &p, int support)
{
  m_Context->graph->addEdge(m_Bridge->m_ElementId, support, v2f(0.0f, 0.0f), m_Pos, p, 0);
  m_Bridge->leftSupported();
}

void RightPoint::snap(const v3f &p, int support)
{
  m_Context->graph->addEdge(m_Bridge->m_ElementId, support, v2f(0.0f, 0.0f), m_Pos, p, 1);
  m_Bridge->rightSupported();
}

bool HalfBridge::getSolidSegment(v3f &a, v3f &b) const
{
  return m_Bridge->getSolidSegment(a, b);
}

void LeftHalfBridge::snap(const v3f &p, int support)
{
  // The end moves out to the catch, at its own height, before anything else: both the edge and the
  // span limit in leftSupported are taken from the new position.
  m_Pos = v3f(p.x, p.y, m_Pos.z);
  m_Context->graph->addEdge(m_Bridge->m_ElementId, support, v2f(0.0f, 0.0f), m_Pos, p, 0);
  m_Bridge->leftSupported();
}

void RightHalfBridge::snap(const v3f &p, int support)
{
  m_Pos = v3f(p.x, p.y, m_Pos.z);
  m_Context->graph->addEdge(m_Bridge->m_ElementId, support, v2f(0.0f, 0.0f), m_Pos, p, 1);
  m_Bridge->rightSupported();
}

// ---- Bridges --------------------------------------------------------------------------------------

FullBridge::FullBridge(SearchContext &ctx, const Rotation &r, const v3f &A, const v3f &B, bool aligned)
    : Primitive(ctx), Element(ctx), m_Left(ctx, this), m_Right(ctx, this), m_LeftHalf(ctx, this),
      m_RightHalf(ctx, this)
{
  m_Left.m_Pos = A;
  m_Right.m_Pos = B;
  // A half-bridge starts with no length; its foot moves away from the end only if the bar is
  // aligned and has room to grow.
  m_LeftHalf.m_Pos = m_LeftHalf.m_Foot = A;
  m_RightHalf.m_Pos = m_RightHalf.m_Foot = B;
  ScaffoldGraph &g = *ctx.graph;
  g.m_ElementTypes.emplace(m_ElementId, ScaffoldGraph::e_Bridge);
  if (g.m_Bridges.count(m_ElementId) == 0) {
    ScaffoldGraph::Bridge *rec = new ScaffoldGraph::Bridge;
    rec->isCradle = true;
    // Cradles and bridges of the search are numbered by separate counters, apart from the element
    // id used as the key.
    rec->id = g.m_NextBridgeId++;
    rec->initialA = rec->finalA = A;
    rec->initialB = rec->finalB = B;
    rec->groundA = rec->groundB = std::min(A.z, 0.0f);
    g.m_Bridges[m_ElementId] = rec;
  }
  if (!aligned) {
    m_LeftHalf.m_Empty = m_RightHalf.m_Empty = true;
    return;
  }
  const float c = float(r.cosAngle), s = float(r.sinAngle);
  const float pa = A.x * s + A.y * c, pb = B.x * s + B.y * c;
  const float L = ctx.params->m_MaxBridgeLength;
  // The left foot lies one longest span from the right end, so extending one side cannot exceed
  // the limit. With ends at 0 and 10 along and a limit of 15, the feet are at -5 and 15; with a
  // limit of 10 both sides are empty.
  if (pb - L > pa || pa - (pb - L) <= c_Eps) {
    m_LeftHalf.m_Empty = true;
  } else {
    const float hA = A.x * c - A.y * s;
    // Back to world coordinates, with the across value of the end unchanged, so that the extension
    // continues the bar in a straight line.
    m_LeftHalf.m_Foot = v3f(hA * c + (pb - L) * s, -hA * s + (pb - L) * c, A.z);
  }
  const float q = pa + L;
  if (pb > q || q - pb <= c_Eps) {
    m_RightHalf.m_Empty = true;
  } else {
    const float hB = B.x * c - B.y * s;
    m_RightHalf.m_Foot = v3f(hB * c + q * s, -hB * s + q * c, B.z);
  }
}

FullBridge::FullBridge(SearchContext &ctx, const v3f &A, const v3f &B, const v3f &leftFoot,
                       const v3f &rightFoot, bool leftEmpty, bool rightEmpty, bool leftExtended,
                       bool rightExtended)
    : Primitive(ctx), Element(ctx), m_Left(ctx, this), m_Right(ctx, this), m_LeftHalf(ctx, this),
      m_RightHalf(ctx, this)
{
  m_Left.m_Pos = m_LeftHalf.m_Pos = A;
  m_Right.m_Pos = m_RightHalf.m_Pos = B;
  m_LeftHalf.m_Foot = leftFoot;
  m_RightHalf.m_Foot = rightFoot;
  m_LeftHalf.m_Empty = leftEmpty;
  m_RightHalf.m_Empty = rightEmpty;
  // An extended side counts as supported from the start: it offers no segments, its foot is no
  // longer cut, and build() moves the end to that foot.
  m_LeftSupported = m_LeftExtended = leftExtended;
  m_RightSupported = m_RightExtended = rightExtended;
  ScaffoldGraph &g = *ctx.graph;
  g.m_ElementTypes.emplace(m_ElementId, ScaffoldGraph::e_Bridge);
  if (g.m_Bridges.count(m_ElementId) == 0) {
    ScaffoldGraph::Bridge *rec = new ScaffoldGraph::Bridge;
    rec->isCradle = false;
    rec->id = g.m_NextSearchBridgeId++;
    rec->initialA = rec->finalA = A;
    rec->initialB = rec->finalB = B;
    rec->groundA = rec->groundB = std::min(A.z, 0.0f);
    g.m_Bridges[m_ElementId] = rec;
  }
}

bool FullBridge::getSolidSegment(v3f &a, v3f &b) const
{
  a = m_Left.m_Pos;
  b = m_Right.m_Pos;
  return true;
}

void FullBridge::leftSupported()
{
  m_LeftSupported = true;
  // After a half-bridge was caught its anchor has moved; copying it makes the solid bar reach the
  // new end.
  m_Left.m_Pos = m_LeftHalf.m_Pos;
  // The free side may now reach the longest span measured from the fixed end: with the left end at
  // 0, the right at 10 and a limit of 25, the right foot goes to 25. The length check avoids a
  // division by zero.
  if (!m_RightSupported) {
    const v3f d = m_Right.m_Pos - m_LeftHalf.m_Pos;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len > 0.0f) {
      m_RightHalf.m_Foot = m_LeftHalf.m_Pos + d * (m_Context->params->m_MaxBridgeLength / len);
    }
  }
}

void FullBridge::rightSupported()
{
  m_RightSupported = true;
  m_Right.m_Pos = m_RightHalf.m_Pos;
  if (!m_LeftSupported) {
    const v3f d = m_Left.m_Pos - m_RightHalf.m_Pos;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len > 0.0f) {
      m_LeftHalf.m_Foot = m_RightHalf.m_Pos + d * (m_Context->params->m_MaxBridgeLength / len);
    }
  }
}

void FullBridge::addSegments(std::vector<Segment *> &out, const Rotation &r)
{
  const float w = m_Context->params->m_CatchHalfWidth;
  const v2f a = r.toFrame(m_LeftHalf.m_Pos.x, m_LeftHalf.m_Pos.y);
  const v2f b = r.toFrame(m_RightHalf.m_Pos.x, m_RightHalf.m_Pos.y);
  if (!m_LeftSupported) {
    // The end point and its half-bridge share one group, so a candidate can use only one of them.
    out.push_back(catchSegment(a, w, &m_Left, m_LeftHalf.m_PrimitiveId));
    if (!m_LeftHalf.m_Empty) {
      out.push_back(newSegment(a, r.toFrame(m_LeftHalf.m_Foot.x, m_LeftHalf.m_Foot.y), &m_LeftHalf,
                               m_LeftHalf.m_PrimitiveId));
    }
  }
  if (!m_RightSupported) {
    out.push_back(catchSegment(b, w, &m_Right, m_RightHalf.m_PrimitiveId));
    if (!m_RightHalf.m_Empty) {
      out.push_back(newSegment(b, r.toFrame(m_RightHalf.m_Foot.x, m_RightHalf.m_Foot.y), &m_RightHalf,
                               m_RightHalf.m_PrimitiveId));
    }
  }
  // Added even when both ends are supported, because the bar remains an obstacle.
  out.push_back(newSegment(a, b, this, m_PrimitiveId));
}

void FullBridge::clip(HalfBridge &h, const v3f &a, const v3f &b)
{
  // A bar that starts or ends at the anchor is skipped; otherwise a bridge would cut its own
  // half-bridges down to nothing.
  if (distXY(h.m_Pos, a) > c_Eps && distXY(h.m_Pos, b) > c_Eps) {
    v3f hit;
    // Tested against the current foot, so cuts only shorten: from 0 to 20, a bar crossing at 12
    // moves the foot to 12, and a later one at 15 no longer meets it.
    if (intersectSegmentXY<3>(h.m_Pos, h.m_Foot, a, b, hit)) {
      h.m_Foot = hit;
    }
  }
}

void FullBridge::detectCollisions(const v3f &a, const v3f &b)
{
  // Bars further apart in height than one thickness pass each other. One height per bar is enough,
  // as bridges are horizontal.
  if (std::fabs(m_Left.m_Pos.z - a.z) - m_Context->params->m_BridgeThickness > c_Eps) {
    return;
  }
  if (!m_LeftSupported) {
    clip(m_LeftHalf, a, b);
  }
  if (!m_RightSupported) {
    clip(m_RightHalf, a, b);
  }
}

void FullBridge::build()
{
  ScaffoldGraph &g = *m_Context->graph;
  const ScaffoldParameters &P = *m_Context->params;
  // Must come before the final ends are read, so that the record, the crossings and the pillars
  // use the extended bar.
  if (m_LeftExtended) {
    m_LeftHalf.m_Pos = m_LeftHalf.m_Foot;
  }
  if (m_RightExtended) {
    m_RightHalf.m_Pos = m_RightHalf.m_Foot;
  }
  const v3f A = m_LeftHalf.m_Pos, B = m_RightHalf.m_Pos;
  ScaffoldGraph::Bridge &rec = g.bridge(m_ElementId);
  rec.finalA = A;
  rec.finalB = B;
  rec.extendedA = m_LeftExtended;
  rec.extendedB = m_RightExtended;
  // Crossing bridges at one height are stacked level by level.
  float level = g.m_Parameters->m_BridgeThickness;
  for (const auto &kv : g.m_Bridges) {
    if (kv.first == m_ElementId) {
      continue;
    }
    const ScaffoldGraph::Bridge &o = *kv.second;
    if (o.finalA.z != A.z || !intersectSegmentXY<3>(o.finalA, o.finalB, A, B)) {
      continue;
    }
    // Bridges that meet at an end are joined there rather than crossing, so they need no separate
    // level.
    const bool sharesEnd =
        (o.finalA.x == A.x && o.finalA.y == A.y) || o.finalA == B || o.finalB == A || o.finalB == B;
    if (sharesEnd) {
      continue;
    }
    const auto lv = g.m_BridgeLevels.find(kv.first);
    // A bridge not yet built counts as level 0. With a thickness of 0.5 and a step of 0.2,
    // crossing a built bridge at 0.5 gives 0.7, while crossing an unbuilt one leaves 0.5; that one
    // then rises when its own turn comes.
    level = std::max(level, (lv == g.m_BridgeLevels.end() ? 0.0f : lv->second) + P.m_BridgeLevelStep);
  }
  g.m_BridgeLevels[m_ElementId] = level;
  if (!m_LeftSupported) {
    // The pillar stands on the bed, or at the bridge's own height if that is below the bed, in
    // which case it has no length and is left out.
    const float ground = std::min(A.z, 0.0f);
    if (A.z > ground + P.m_MinPillarHeight) {
      g.addEdge(m_ElementId, -1, v2f(0.0f, 0.0f), A, v3f(A.x, A.y, ground), 0);
    }
  }
  if (!m_RightSupported) {
    const float ground = std::min(B.z, 0.0f);
    if (B.z > ground + P.m_MinPillarHeight) {
      g.addEdge(m_ElementId, -1, v2f(0.0f, 0.0f), B, v3f(B.x, B.y, ground), 1);
    }
  }
}

} // namespace ScaffoldSearch
