#pragma once
// The plane sweep that finds, for one bridge direction, the best new
// bridge: a horizontal segment of that direction, at some height, that
// catches at least three waiting primitives without passing just above an
// existing bridge, and costs less than a pillar for each of them.  Lines of
// constant `across` are the possible bridge lines; the sweep visits the
// positions where the segments crossing the line, or their order along it,
// change, and evaluates every window of primitives on the line at every
// useful height.  The best two candidates go to records the search owns.
//
// Units: mm in the rotated frame of the direction (x across, y along).

#include "libsupports/ScaffoldElements.h"

#include <cfloat>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace ScaffoldSearch {

struct BridgeCandidate
{
  int dir = -1; // direction index; -1: empty
  float across = 0.0f;
  float z = 0.0f;
  float alongStart = 0.0f, alongEnd = 0.0f;
  float leftReach = 0.0f, rightReach = 0.0f; // alongEnd - L, alongStart + L
  double score = DBL_MAX;
  double balance = DBL_MAX;
  bool leftExtended = false, rightExtended = false;
  std::vector<std::pair<Primitive *, float>> contributions; // what the bridge catches, and where

  void clear() { *this = BridgeCandidate(); }
};

// Orders segments along the sweep line at x.
struct CompareSweepLine
{
  explicit CompareSweepLine(float x) : m_X(x) {}
  static float slope(const Segment *s) { return (s->p1.y - s->p0.y) / (s->p1.x - s->p0.x); }
  float yAt(const Segment *s) const { return s->p0.y + slope(s) * (m_X - s->p0.x); }
  bool operator()(const Segment *a, const Segment *b) const;

  float m_X;
};

// One active segment on one sweep line.
struct ContribPoint
{
  float along = 0.0f, zmin = 0.0f, zmax = 0.0f, cost = 0.0f;
  Primitive *primitive = nullptr;
  int group = 0;
  bool used = false;
  bool obstructing = false;

  static bool compare(const ContribPoint *a, const ContribPoint *b)
  {
    return a->along < b->along || (a->along == b->along && a->zmax < b->zmax);
  }
};

class Sweeping
{
public:
  Sweeping(const ScaffoldParameters &params, const Rotation &r, int dirIndex, BridgeCandidate *first,
           BridgeCandidate *second)
      : m_Params(&params), m_Rotation(r), m_DirIndex(dirIndex), m_First(first), m_Second(second)
  {
  }
  virtual ~Sweeping() {}

  // Sweeps the segments of the direction (they stay the caller's).
  void sweepPlane(const std::vector<Segment *> &segments);
  // The candidate bridges on the line at x, over the active segments in
  // their order along it.
  virtual void sweepLine(const std::vector<Segment *> &active, float x);

protected:
  struct Event
  {
    std::vector<Segment *> starting, ending;
    std::set<float> points;
  };
  void offer(const BridgeCandidate &c);

  const ScaffoldParameters *m_Params;
  Rotation m_Rotation;
  int m_DirIndex;
  BridgeCandidate *m_First, *m_Second;
};

} // namespace ScaffoldSearch
