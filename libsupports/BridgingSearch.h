#pragma once
// The bridging search: turns the points that need support and the cradle
// bars placed under some of them into a scaffold of horizontal bridges and
// pillars in a ScaffoldGraph.  Greedy: each step sweeps every direction,
// adds the best new bridge and hangs what it catches on it, until no
// bridge is worth adding; at the end every free element gets a pillar to
// the bed.  Incremental: bridge_start, bridge_step until it returns true,
// bridge_done.  Progress lines and statistics go to standard error.
//
// Units: inputs x, y in grid units and z in mm (scaled by the parameters'
// m_Scale); the graph in mm.

#include "LibOrn/Math/Tuple.h"
#include "libsupports/ScaffoldGraph.h"
#include "libsupports/ScaffoldParameters.h"

#include <utility>
#include <vector>

struct BridgeStep;

typedef std::vector<std::pair<LibOrn::Math::Tuple<float, 3>, LibOrn::Math::Tuple<float, 2>>> t_BridgeRequired;
typedef std::vector<std::pair<LibOrn::Math::Tuple<float, 3>, LibOrn::Math::Tuple<float, 3>>> t_BridgeCradles;

// The parameters and the graph must outlive the search.
BridgeStep *bridge_start(const ScaffoldParameters *params, ScaffoldGraph *graph,
                         const t_BridgeRequired &required, const t_BridgeCradles &fullCradles,
                         const t_BridgeCradles &halfCradles);
// One iteration; true when no further bridge was found.
bool bridge_step(BridgeStep *step);
// Builds every element into the graph, prints the statistics, frees the
// search and sets *step to null.
void bridge_done(BridgeStep **step);
// Frees a search without building anything (a search left unfinished).
void bridge_cancel(BridgeStep **step);
// A whole search in one call.
void makeBridges(const ScaffoldParameters *params, ScaffoldGraph *graph, const t_BridgeRequired &required,
                 const t_BridgeCradles &fullCradles, const t_BridgeCradles &halfCradles);
