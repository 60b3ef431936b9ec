/*
 * Drives the search through an opaque handle: bridge_start fills one Bridging with heap elements
 * made from the scaled inputs, bridge_step sweeps them in every direction and commits at most one
 * bridge, and bridge_done turns them into graph edges. The elements point to the context inside
 * Bridging, so that object must stay in place while they live. A committed bridge joins the
 * element list, which is how later steps can catch or extend it. Stepping may stop early:
 * bridge_done then builds what exists so far, while bridge_cancel drops it.
 */
#include "libsupports/BridgingSearch.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/System/Time.h"
#include "libsupports/ScaffoldElements.h"
#include "libsupports/ScaffoldSweep.h"

#include <chrono>
#include <iostream>
#include <string>

namespace Console = LibOrn::CppHelpers::Console;

namespace ScaffoldSearch {
namespace {

const char *const c_Rule = "=============================";

} // namespace

// Of the namespace, not of the file: the step handle of the header
// (BridgeStep) holds one.
class Bridging
{
public:
  Bridging(const ScaffoldParameters *params, ScaffoldGraph *graph, const t_BridgeCradles &fullCradles,
           const t_BridgeCradles &halfCradles, const t_BridgeRequired &required);
  ~Bridging();
  bool step();
  void done();

private:
  bool acceptable(const BridgeCandidate &c) const;
  void collide(const v3f &a, const v3f &b);

  SearchContext m_Context;
  BridgeCandidate m_FirstCandidate, m_SecondCandidate;
  std::chrono::steady_clock::time_point m_StartTime;
  int m_Iteration = 1;
  bool m_PreferSecond = true;
  int m_Directions = 4;
  // Owned: freed one by one in done(), or by the destructor when the search is cancelled.
  std::vector<Element *> m_Elems;
  int m_NumRequired = 0, m_NumHalfCradles = 0, m_NewBridges = 0, m_Iterations = 0, m_NumFullCradles = 0;
};

Bridging::Bridging(const ScaffoldParameters *params, ScaffoldGraph *graph, const t_BridgeCradles &fullCradles,
                   const t_BridgeCradles &halfCradles, const t_BridgeRequired &required)
{
  // Set before the first element is made, because the element constructors already use the
  // parameters and register themselves in the graph.
  m_Context.params = params;
  m_Context.graph = graph;
  m_StartTime = std::chrono::steady_clock::now();
  m_NumRequired = int(required.size());
  m_NumHalfCradles = int(halfCradles.size());
  m_NumFullCradles = int(fullCradles.size());
  m_Directions = params->m_NumDirections;
  m_PreferSecond = params->m_PreferSecondCandidate;
  std::cerr << "Building geometry elements" << std::endl;
  const v3f s = params->m_Scale;
  // Element ids follow creation order: with 3 required points and 2 full cradles, the points get 0
  // to 2, the full cradles 3 and 4, and the first half cradle 5.
  for (const auto &r : required) {
    m_Elems.push_back(new IsolatedPoint(m_Context, r.first * s, r.second));
  }
  std::vector<FullBridge *> cradles;
  const int n = m_Directions;
  for (const t_BridgeCradles *list : {&fullCradles, &halfCradles}) {
    for (const auto &c : *list) {
      const v3f a = c.first * s, b = c.second * s;
      int dir = 0;
      bool swapped = false, aligned = false;
      cradleDirection(a, b, n, dir, swapped, aligned);
      FullBridge *fb =
          new FullBridge(m_Context, Rotation::ofDirection(dir, n), swapped ? b : a, swapped ? a : b, aligned);
      m_Elems.push_back(fb);
      cradles.push_back(fb);
    }
  }
  std::cerr << "Number of elements created: " << m_Elems.size() << std::endl;
  std::cerr << "Required   : " << m_NumRequired << std::endl;
  std::cerr << "HalfCradles: " << m_NumHalfCradles << std::endl;
  std::cerr << "FullCradles: " << m_NumFullCradles << std::endl;
  // Cutting waits until all cradles exist, so that each bar shortens the half-bridges of the
  // others whatever the input order. A bar also meets itself here; clip() ignores that because the
  // anchor lies on the bar's own end.
  for (FullBridge *fb : cradles) {
    v3f a, b;
    fb->getSolidSegment(a, b);
    collide(a, b);
  }
  m_Iteration = 1;
}

Bridging::~Bridging()
{
  for (Element *e : m_Elems) {
    delete e;
  }
}

void Bridging::collide(const v3f &a, const v3f &b)
{
  for (Element *e : m_Elems) {
    e->detectCollisions(a, b);
  }
}

// Two contributions alone are refused and three are enough; an extended side lifts that minimum.
// The height test is strict, so a bar no higher than its own thickness is refused too.
bool Bridging::acceptable(const BridgeCandidate &c) const
{
  return c.balance < 0.0 && (c.contributions.size() > 2 || c.leftExtended || c.rightExtended) &&
         c.z > m_Context.params->m_BridgeThickness + c_Eps && c.score != DBL_MAX;
}

bool Bridging::step()
{
  std::cerr << c_Rule << std::endl;
  const std::string name = "Time spent in iteration #" + std::to_string(m_Iteration);
  LibOrn::System::Time::Timer timer(name.c_str());
  // Counts the last step as well, the one that finds nothing: a full search that adds 3 bridges
  // reports 4 iterations.
  m_Iterations = m_Iteration++;
  m_FirstCandidate.clear();
  m_SecondCandidate.clear();
  const int n = m_Directions;
  // The two candidates were cleared once, before this loop, and every sweep gets the same pair, so
  // the directions compete with each other.
  for (int d = 0; d < n; ++d) {
    const Rotation rot = Rotation::ofDirection(d, n);
    Sweeping sweep(*m_Context.params, rot, d, &m_FirstCandidate, &m_SecondCandidate);
    std::vector<Segment *> segments;
    for (Element *e : m_Elems) {
      e->addSegments(segments, rot);
    }
    std::cerr << "Sweeping plane along dir: (" << float(rot.cosAngle) << "," << float(rot.sinAngle) << "), ("
              << segments.size() << " segments)." << std::endl;
    sweep.sweepPlane(segments);
    // Segments belong to one direction only. The contributions kept in a candidate refer to
    // primitives, which live inside the elements, so they survive this.
    for (Segment *s : segments) {
      delete s;
    }
  }
  BridgeCandidate *order[2] = {&m_FirstCandidate, &m_SecondCandidate};
  if (m_PreferSecond) {
    std::swap(order[0], order[1]);
  }
  const BridgeCandidate *chosen = nullptr;
  // The preferred candidate wins whenever it is acceptable, whatever the scores; the other one is
  // a fallback.
  for (const BridgeCandidate *c : order) {
    if (acceptable(*c)) {
      chosen = c;
      break;
    }
  }
  if (chosen == nullptr) {
    return true;
  }
  const BridgeCandidate R = *chosen;
  std::cerr << "===== Best bridge found =====" << std::endl;
  std::cerr << "Supporting " << R.contributions.size() << " elements." << std::endl;
  std::cerr << "Score: " << R.score << std::endl;
  const Rotation rot = Rotation::ofDirection(R.dir, n);
  auto world = [&](float u, float v, float z) {
    const v2f w = rot.toWorld(u, v);
    return v3f(w.x, w.y, z);
  };
  const v3f A = world(R.across, R.alongStart, R.z), B = world(R.across, R.alongEnd, R.z);
  // No half-bridge where there is no room to extend: with alongStart 10, a leftReach of 5 leaves a
  // half-bridge of length 5, while a leftReach of 10 leaves none.
  const bool leftEmpty =
      !R.leftExtended && (R.leftReach > R.alongStart || R.alongStart - R.leftReach <= c_Eps);
  const bool rightEmpty =
      !R.rightExtended && (R.alongEnd > R.rightReach || R.rightReach - R.alongEnd <= c_Eps);
  // Created before the snaps, since each of them records this bridge's element id as its support.
  FullBridge *fb =
      new FullBridge(m_Context, A, B, world(R.across, R.leftReach, R.z), world(R.across, R.rightReach, R.z),
                     leftEmpty, rightEmpty, R.leftExtended, R.rightExtended);
  for (const auto &c : R.contributions) {
    c.first->snap(world(R.across, c.second, R.z), fb->m_ElementId);
    v3f a, b;
    // Points report no bar. A half-bridge that was just caught does, and its bridge has grown to
    // the new end, so the longer bar must cut the remaining half-bridges again.
    if (c.first->getSolidSegment(a, b)) {
      collide(a, b);
    }
  }
  collide(A, B);
  // Added only after the cuts above, so the new bridge is not tested against its own bar.
  m_Elems.push_back(fb);
  std::cerr << "m_Elems.size == " << m_Elems.size() << std::endl;
  ++m_NewBridges;
  return false;
}

void Bridging::done()
{
  std::cerr << c_Rule << std::endl;
  for (Element *&e : m_Elems) {
    // Creation order matters: the level a bridge gets depends on the bridges built before it. Each
    // element can be freed at once, because build() touches only the element itself and the graph.
    e->build();
    delete e;
    e = nullptr;
  }
  m_Elems.clear();
  const double seconds = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - m_StartTime)
                                    .count()) /
                         1e9;
  std::cerr << "Time spent in total: " << Console::green << seconds << Console::gray << " s." << std::endl;
  std::cerr << Console::yellow << "Statistics" << Console::gray << std::endl;
  std::cerr << Console::green << "#elements   : " << (m_NumRequired + m_NumHalfCradles + m_NumFullCradles)
            << " (" << m_NumRequired << " + " << m_NumHalfCradles << " + " << m_NumFullCradles << ")"
            << std::endl;
  std::cerr << "#newbridges : " << m_NewBridges << std::endl;
  std::cerr << "#iterations : " << m_Iterations << std::endl << Console::gray;
}

} // namespace ScaffoldSearch

struct BridgeStep
{
  LibOrn::Memory::Pointer::AutoPtr<ScaffoldSearch::Bridging> search;
  const ScaffoldParameters *params = nullptr;
  ScaffoldGraph *graph = nullptr;
};

BridgeStep *bridge_start(const ScaffoldParameters *params, ScaffoldGraph *graph,
                         const t_BridgeRequired &required, const t_BridgeCradles &fullCradles,
                         const t_BridgeCradles &halfCradles)
{
  BridgeStep *step = new BridgeStep;
  step->params = params;
  step->graph = graph;
  // The argument order differs from that of bridge_start, and both cradle lists have the same
  // type, so exchanging them would still compile.
  step->search = LibOrn::Memory::Pointer::AutoPtr<ScaffoldSearch::Bridging>(
      new ScaffoldSearch::Bridging(params, graph, fullCradles, halfCradles, required));
  return step;
}

bool bridge_step(BridgeStep *step)
{
  return step->search->step();
}

// *step must not be null here, as the search is used before it is freed.
void bridge_done(BridgeStep **step)
{
  (*step)->search->done();
  delete *step;
  *step = nullptr;
}

void bridge_cancel(BridgeStep **step)
{
  // Deleting null does nothing, so a handle already cleared by bridge_done may be passed.
  delete *step;
  *step = nullptr;
}

void makeBridges(const ScaffoldParameters *params, ScaffoldGraph *graph, const t_BridgeRequired &required,
                 const t_BridgeCradles &fullCradles, const t_BridgeCradles &halfCradles)
{
  BridgeStep *step = bridge_start(params, graph, required, fullCradles, halfCradles);
  // The step does all the work in the condition; at least one runs, even with empty inputs.
  while (!bridge_step(step)) {
  }
  bridge_done(&step);
}
