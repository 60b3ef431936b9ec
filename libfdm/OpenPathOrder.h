#pragma once
// The order of open paths that may run either way (infill lines, gap
// fills) improved past nearest next.  Nearest next leaves stragglers that
// cost long travels at the end of a group; reversing a stretch of the
// order (each path in it then runs the other way, 2-opt) or moving a chain
// of up to three paths next to a near path end (or-opt) fixes them where
// that shortens the travels.  Moves are taken from the few nearest path
// ends of each hop's ends, and only around paths whose hops changed since
// they were last looked at.  Costs are straight distances.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Path.h"

#include <vector>

// True when every path is open, has two vertices or more, and is of a kind
// whose travel cost is its distance alone (not a perimeter, shell or brim,
// which the ordering ranks by their turns over short hops).
bool freelyReversible(const std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &paths);

// Reorders and reverses the paths (Path::reverse) so that the travels from
// `start` through them are no longer, and usually shorter; the last path
// stays last and runs as it did, so the nozzle leaves the group where it
// did before.  Leaves them as they are unless freelyReversible and at
// least three.  Deterministic; the work is bounded (a budget of distance
// evaluations per call).
void improveOpenOrder(std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &paths,
                      const LibOrn::Math::Tuple<int, 2> &start);
// improveOpenOrder is these two passes, one after the other.  The first, a
// quick one over few near path ends, settles which path ends the group;
// the second, thorough one keeps that path last and orders the others.
// What follows the group depends only on the first, so a caller may put
// the second off (and run several side by side).
void improveOpenOrderFirstPass(std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &paths,
                               const LibOrn::Math::Tuple<int, 2> &start);
void improveOpenOrderSecondPass(std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &paths,
                                const LibOrn::Math::Tuple<int, 2> &start);

// The sum of the straight hops from `start` to the first path and from the
// end of each path to the start of the next, grid units.
double travelLength(const std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &paths,
                    const LibOrn::Math::Tuple<int, 2> &start);
