/*
 * Turns linked supported points, bridges and edges into line segments, in two ways: buildGeometry
 * gives the complete printable shape, while the getCurrent queries replay the scaffold as it stood
 * after d search bridges. Both rest on landsOnBridgeBelow, which decides whether an edge stands on
 * a bridge placed so far, and on drawnEnds and getVerticalPart for the cut points. addEdge sets
 * the links between elements that these queries follow. The graph owns its elements and edges
 * through raw pointers and deletes them in the destructor.
 */
#include "libsupports/ScaffoldGraph.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cmath>

namespace {

typedef ScaffoldGraph::v3f v3f;

const float c_GraphEps = 1.1920929e-7f;
// Bridge ids below this count as placed when the whole graph is drawn.
const int c_AllBridges = 1 << 30;

float length3(const v3f &v)
{
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float distXY(const v3f &a, const v3f &b)
{
  return std::hypot(a.x - b.x, a.y - b.y);
}

// The pillar part of an edge lowered by its diagonal: t, or max(b, t - dxy)
// when the edge has one.
float belowDiagonal(const ScaffoldGraph::Edge &e, float minSegment)
{
  // The diagonal falls at 45 degrees, so it loses as much height as it covers sideways. With t =
  // 10, b = 2 and dxy = 3 the pillar starts at 7; with dxy = 9 it would start at 1 and is held at
  // b = 2.
  const float t = e.topPoint.z, b = e.bottomPoint.z;
  const float dxy = distXY(e.topPoint, e.bottomPoint);
  return dxy > minSegment ? std::max(b, t - dxy) : t;
}

} // namespace

// An edge under a bridge end has no tip, nor has a point with no height between it and its
// support.
bool ScaffoldGraph::Edge::hasTip() const
{
  return topType == e_SupportedPoint && topPoint.z - bottomPoint.z > c_GraphEps;
}

// Ground at exactly 0 is the bed, where buildGeometry writes an anchor; ground above 0 is the part
// itself and gets a foot.
bool ScaffoldGraph::Edge::hasFoot() const
{
  return bottomType == e_Ground && bottomPoint.z > 0.0f;
}

// Cuts the tip and the foot off the edge and leaves the pillar between them. With t = 10, b = 2
// and a tip height of 3 the pillar runs from 7 down to 5. With t = 4 both cuts move to the middle,
// 3, and the pillar has no length, so callers must test the length before they use it.
int ScaffoldGraph::Edge::getVerticalPart(const ScaffoldParameters &params, v3f &upper, v3f &lower) const
{
  const float t = topPoint.z, b = bottomPoint.z, tip = params.m_TipHeight;
  const bool tipped = hasTip(), footed = hasFoot();
  const float w = belowDiagonal(*this, params.m_MinSegmentLength);
  float zu, zl = b;
  if (tipped) {
    // A tipped edge ignores the diagonal, because the tip itself leads from the top point over to
    // the pillar's x and y.
    zu = footed ? std::max(t - tip, (t + b) / 2.0f) : std::max(b, t - tip);
  } else {
    zu = w;
  }
  if (footed) {
    // Taking the minimum with w keeps the foot from rising above the end of the diagonal.
    zl = tipped ? std::min((t + b) / 2.0f, b + tip) : std::min(w, b + tip);
  }
  upper = v3f(bottomPoint.x, bottomPoint.y, zu) + params.m_Offset;
  lower = v3f(bottomPoint.x, bottomPoint.y, zl) + params.m_Offset;
  return int(bottomType);
}

ScaffoldGraph::ScaffoldGraph(LibOrn::Memory::Pointer::AutoPtr<ScaffoldParameters> params)
    : m_Parameters(params)
{
}

ScaffoldGraph::~ScaffoldGraph()
{
  // Elements and edges point at one another but own nothing, so the order of these loops is free.
  for (auto &kv : m_SupportedPoints) {
    delete kv.second;
  }
  for (auto &kv : m_Bridges) {
    delete kv.second;
  }
  for (Edge *e : m_Edges) {
    delete e;
  }
}

ScaffoldGraph::ElementType ScaffoldGraph::elementType(int id) const
{
  const auto it = m_ElementTypes.find(id);
  if (it == m_ElementTypes.end()) {
    throw LibOrn::Errors::Fatal("[ScaffoldGraph] unknown element id %d", id);
  }
  return it->second;
}

ScaffoldGraph::SupportedPoint &ScaffoldGraph::supportedPoint(int id) const
{
  const auto it = m_SupportedPoints.find(id);
  if (it == m_SupportedPoints.end()) {
    throw LibOrn::Errors::Fatal("[ScaffoldGraph] unknown element id %d (no supported point)", id);
  }
  return *it->second;
}

ScaffoldGraph::Bridge &ScaffoldGraph::bridge(int id) const
{
  const auto it = m_Bridges.find(id);
  if (it == m_Bridges.end()) {
    throw LibOrn::Errors::Fatal("[ScaffoldGraph] unknown element id %d (no bridge)", id);
  }
  return *it->second;
}

float ScaffoldGraph::bridgeLevel(int id) const
{
  const auto it = m_BridgeLevels.find(id);
  if (it == m_BridgeLevels.end()) {
    throw LibOrn::Errors::Fatal("[ScaffoldGraph] unknown element id %d (no bridge level)", id);
  }
  return it->second;
}

ScaffoldGraph::Edge *ScaffoldGraph::addEdge(int top, int bottom, const v2f &direction, const v3f &topPoint,
                                            const v3f &bottomPoint, int side)
{
  Edge e;
  e.topElement = top;
  e.bottomElement = bottom;
  e.topType = elementType(top);
  // The ground has no entry among the element types, so -1 must be caught before the look-up.
  e.bottomType = bottom == -1 ? e_Ground : elementType(bottom);
  e.direction = direction;
  e.topPoint = topPoint;
  e.bottomPoint = bottomPoint;
  // Every look-up first, so that a bad id leaves the graph as it was.
  SupportedPoint *point = e.topType == e_SupportedPoint ? &supportedPoint(top) : nullptr;
  Bridge *upper = e.topType == e_Bridge ? &bridge(top) : nullptr;
  Bridge *lower = e.bottomType == e_Bridge ? &bridge(bottom) : nullptr;
  Edge *edge = new Edge(e);
  m_Edges.push_back(edge);
  // A point remembers one supporting edge. A second edge for the same point replaces the link,
  // while the earlier edge stays in m_Edges and is still drawn by buildGeometry.
  if (point != nullptr) {
    point->supportingEdge = edge;
  }
  if (upper != nullptr) {
    upper->endEdges[size_t(side == 0 ? 0 : 1)] = edge;
  }
  if (lower != nullptr) {
    lower->landingEdges.push_back(edge);
  }
  return edge;
}

// A null edge and an edge to the ground both give false, so callers may pass an unset end edge.
// The limit is compared with the bridge's own id, not with the element id that the edge stores.
bool ScaffoldGraph::landsOnBridgeBelow(const Edge *e, int below) const
{
  return e != nullptr && e->bottomType == e_Bridge && bridge(e->bottomElement).id < below;
}

// An extended end is pulled back from its final position; any other end moves to its final
// position once its edge lands on a counted bridge, and stays at the initial one until then.
void ScaffoldGraph::drawnEnds(const Bridge &b, int below, v3f &A, v3f &B) const
{
  const v3f d = b.finalB - b.finalA;
  const float len = length3(d);
  // Coinciding ends give a zero direction, which avoids a division by zero and leaves the
  // pull-back without effect.
  const v3f u = len > 0.0f ? d / len : v3f(0.0f, 0.0f, 0.0f);
  const float pull = m_Parameters->m_EndPullBack;
  if (b.extendedA) {
    // When both ends are extended each may move by half the length at most, so they can meet but
    // not cross. With a length of 4 and a pull-back of 3, both stop at the middle; a single
    // extended end would move the full 3.
    A = b.finalA + u * std::min(pull, b.extendedB ? len / 2.0f : len);
  } else {
    A = landsOnBridgeBelow(b.endEdges[0], below) ? b.finalA : b.initialA;
  }
  if (b.extendedB) {
    B = b.finalB - u * std::min(pull, b.extendedA ? len / 2.0f : len);
  } else {
    B = landsOnBridgeBelow(b.endEdges[1], below) ? b.finalB : b.initialB;
  }
}

void ScaffoldGraph::buildGeometry(std::vector<t_Segment> &bridges, std::vector<t_Segment> &pillars,
                                  std::vector<t_Tip> &tips, std::vector<t_Segment> &diagonals,
                                  std::vector<v3f> &anchors) const
{
  const ScaffoldParameters &P = *m_Parameters;
  const v3f off = P.m_Offset;
  for (const auto &kv : m_Bridges) {
    v3f A, B;
    drawnEnds(*kv.second, c_AllBridges, A, B);
    A += off;
    B += off;
    const float dx = B.x - A.x, dy = B.y - A.y;
    const float lxy = std::sqrt(dx * dx + dy * dy);
    // The lengthening follows the bridge in x and y and keeps each end's height. A bridge with no
    // horizontal length has no direction to follow and is left as it is.
    if (lxy > 1e-9f) {
      const float ex = dx / lxy * P.m_BridgeExtension, ey = dy / lxy * P.m_BridgeExtension;
      A = v3f(A.x - ex, A.y - ey, A.z);
      B = v3f(B.x + ex, B.y + ey, B.z);
    }
    bridges.push_back(t_Segment(A, B));
  }
  const float tip = P.m_TipHeight, minLen = P.m_MinSegmentLength;
  for (const Edge *e : m_Edges) {
    const float t = e->topPoint.z, b = e->bottomPoint.z;
    const float dxy = distXY(e->topPoint, e->bottomPoint);
    const bool tipped = e->hasTip(), footed = e->hasFoot();
    const float bx = e->bottomPoint.x, by = e->bottomPoint.y;
    // Tipped edges are left out here since their tip already bridges the sideways offset.
    if (!tipped && dxy > minLen) {
      diagonals.push_back(t_Segment(e->topPoint + off, v3f(bx, by, t - dxy) + off));
    }
    v3f upper, lower;
    // The offset is already in upper and lower, unlike in the other points of this loop, and must
    // not be added again.
    e->getVerticalPart(P, upper, lower);
    if (upper.z - lower.z > minLen) {
      pillars.push_back(t_Segment(upper, lower));
    }
    if (tipped) {
      // This must stay the same cut as the upper one in getVerticalPart, or a gap or overlap
      // appears between tip and pillar. The foot below mirrors the lower cut in the same way.
      const float c = footed ? (t + b) / 2.0f : b;
      const float z = std::max(c, t - tip);
      // A tip height of 0 puts the cut on the point itself, and no empty tip is written.
      if (z != t) {
        tips.push_back(t_Tip(std::make_pair(e->topPoint + off, v3f(bx, by, z) + off), e->direction));
      }
    }
    if (footed) {
      const float z =
          tipped ? std::min(b + tip, (t + b) / 2.0f) : std::min(belowDiagonal(*e, minLen), b + tip);
      if (z != b) {
        tips.push_back(t_Tip(std::make_pair(v3f(bx, by, z) + off, v3f(bx, by, b) + off), e->direction));
      }
    }
    if (e->bottomType == e_Ground && b == 0.0f) {
      anchors.push_back(e->bottomPoint + off);
    }
  }
}

// For d = 3 the search bridges 0, 1 and 2 are shown. A cradle has no place in that count, so it
// appears once one of its ends rests on a bridge numbered below d.
bool ScaffoldGraph::isDisplayable(const Bridge *b, int d) const
{
  if (d < 0) {
    return true;
  }
  if (!b->isCradle) {
    return b->id < d;
  }
  return landsOnBridgeBelow(b->endEdges[0], d) || landsOnBridgeBelow(b->endEdges[1], d);
}

bool ScaffoldGraph::isDisplayable(const Edge *e, int d) const
{
  return landsOnBridgeBelow(e, d);
}

void ScaffoldGraph::getCurrentBridges(std::vector<t_Segment> &segments, int d) const
{
  for (const auto &kv : m_Bridges) {
    if (!isDisplayable(kv.second, d)) {
      continue;
    }
    v3f A, B;
    drawnEnds(*kv.second, d, A, B);
    // Levels are stored by element id, the map key, not by the bridge's id. A shown bridge must
    // have a level, or the look-up throws.
    const float drop = bridgeLevel(kv.first) / 2.0f;
    A.z -= drop;
    B.z -= drop;
    segments.push_back(t_Segment(A + m_Parameters->m_Offset, B + m_Parameters->m_Offset));
  }
}

// Draws what stands under the ends of the search bridges placed before step d. An end whose edge
// lands on a bridge placed by then gets the real edge; otherwise it gets a plain drop to its
// ground height, even if a later bridge will catch it.
void ScaffoldGraph::getCurrentPillars(std::vector<t_Segment> &groundDrops, std::vector<t_Segment> &edgeParts,
                                      int d) const
{
  if (d < 0) {
    return;
  }
  const ScaffoldParameters &P = *m_Parameters;
  const v3f off = P.m_Offset;
  for (const auto &kv : m_Bridges) {
    const Bridge &b = *kv.second;
    if (b.isCradle || b.id >= d) {
      continue;
    }
    for (int side = 0; side < 2; ++side) {
      // Extended ends are skipped, as they reach past the points that the bridge was built from.
      if (side == 0 ? b.extendedA : b.extendedB) {
        continue;
      }
      const Edge *e = b.endEdges[size_t(side)];
      if (landsOnBridgeBelow(e, d)) {
        const float dxy = distXY(e->topPoint, e->bottomPoint);
        if (dxy > P.m_MinSegmentLength) {
          edgeParts.push_back(t_Segment(e->topPoint + off,
                                        v3f(e->bottomPoint.x, e->bottomPoint.y, e->topPoint.z - dxy) + off));
        }
        v3f upper, lower;
        e->getVerticalPart(P, upper, lower);
        if (upper.z - lower.z > P.m_MinSegmentLength) {
          edgeParts.push_back(t_Segment(upper, lower));
        }
      } else {
        const v3f top = side == 0 ? b.initialA : b.initialB;
        const float ground = side == 0 ? b.groundA : b.groundB;
        groundDrops.push_back(t_Segment(top + off, v3f(top.x, top.y, ground) + off));
      }
    }
  }
}

// After d bridges the ids 0 to d - 1 are in place, so the bridge with id d is the next one, and
// its candidates are those shown.
void ScaffoldGraph::getCurrentCandidates(std::vector<t_Segment> &bridges, std::vector<t_Segment> &legs,
                                         int d) const
{
  const v3f off = m_Parameters->m_Offset;
  for (const auto &kv : m_Bridges) {
    if (kv.second->isCradle || kv.second->id != d) {
      continue;
    }
    const auto c = m_Candidates.find(kv.first);
    if (c == m_Candidates.end()) {
      continue;
    }
    // Entries 0 and 1 are the ends of a candidate; 2 and 3 are the lower ends of the legs under
    // them.
    for (const std::array<v3f, 4> &q : c->second) {
      bridges.push_back(t_Segment(q[0] + off, q[1] + off));
      legs.push_back(t_Segment(q[0] + off, q[2] + off));
      legs.push_back(t_Segment(q[1] + off, q[3] + off));
    }
  }
}

// Splits the points by whether their supporting edge stands on a bridge shown at step d. Points
// held by the ground count as still required.
void ScaffoldGraph::getCurrentRequired(std::vector<v3f> &required, std::vector<v3f> &supported,
                                       std::vector<t_Segment> &links, int d) const
{
  const v3f off = m_Parameters->m_Offset;
  for (const auto &kv : m_SupportedPoints) {
    const SupportedPoint &p = *kv.second;
    const Edge *e = p.supportingEdge;
    const bool shown =
        e != nullptr && e->bottomType == e_Bridge && (d < 0 || isDisplayable(&bridge(e->bottomElement), d));
    if (shown) {
      supported.push_back(p.position + off);
      links.push_back(t_Segment(e->topPoint + off, e->bottomPoint + off));
    } else {
      required.push_back(p.position + off);
    }
  }
  if (d < 0) {
    return;
  }
  // A placed bridge brings new work: its ends that are neither extended nor resting on a placed
  // bridge need support too.
  for (const auto &kv : m_Bridges) {
    const Bridge &b = *kv.second;
    if (b.isCradle || b.id >= d) {
      continue;
    }
    if (!b.extendedA && !landsOnBridgeBelow(b.endEdges[0], d)) {
      required.push_back(b.initialA + off);
    }
    if (!b.extendedB && !landsOnBridgeBelow(b.endEdges[1], d)) {
      required.push_back(b.initialB + off);
    }
  }
}
