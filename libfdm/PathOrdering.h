#pragma once
// Nearest-next ordering of tool paths: printing priorities of path and node
// types, the grouping key of paths, the cheapest way into a path, and the
// greedy order of a list of paths.  The toolpath processor's tree walk and
// the material-mixing pass build on it.
//
// Orders are computation orders: the processor prints every layer
// backwards, so what comes first here is printed last.  Costs are those of
// CurrentPos::timeTo.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/CurrentPos.h"
#include "libfdm/Path.h"
#include "libfdm/ToolPathTree.h"

#include <set>
#include <utility>
#include <vector>

class MetricsFDM;

// What the ordering reads of the settings: the printing priorities of the
// path kinds and whether closed paths keep their direction.  The defaults
// are the settings' own.
struct t_PathOrderParameters
{
  // path_priority_use_default: shell 4, perimeter 3, bridge -1, anything
  // else 0; otherwise the four priorities below (any int).
  bool useDefaultPriorities = true;
  int shellPriority = 4;
  int perimeterPriority = 3;
  int bridgePriority = 1;
  int infillPriority = 2;
  // preserve_contour_orientations: closed paths are never reversed.
  bool preserveContourOrientations = true;
};

// The record of the settings' "path_priority_*" and
// "preserve_contour_orientations".
t_PathOrderParameters pathOrderParameters(const MetricsFDM &settings);

// Printing priority of a type: the priority of the shell, perimeter or
// bridge kind (the first bit that applies, in that order), else of infill.
int typePriority(const t_PathOrderParameters &params, uint32_t type);

// The grouping key of a path: (its index, the priority of its type).
std::pair<int, int> pathPriority(const t_PathOrderParameters &params,
                                 const LibOrn::Memory::Pointer::AutoPtr<Path> &path);

// Orders paths by their key (lexicographically).
struct PathSorter
{
  t_PathOrderParameters m_Params;
  explicit PathSorter(const t_PathOrderParameters &params) : m_Params(params) {}
  bool operator()(const LibOrn::Memory::Pointer::AutoPtr<Path> &a,
                  const LibOrn::Memory::Pointer::AutoPtr<Path> &b) const;
};

// Sorts the paths stably by key and cuts them into groups of equal keys.
void prioritySortAndSplit(const t_PathOrderParameters &params,
                          std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &paths,
                          std::vector<std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>>> &groups);

// The vertex at which a path is entered most cheaply from `from`, whether
// against its stored direction, and that cost.  A perimeter with a fixed
// seam (no e_FreeStart) is entered at its first vertex (and reversed only
// when allowReverse); other closed paths at any vertex; open paths at
// either end, whatever allowReverse says.  Ties keep the earlier candidate.
// An empty path ends the program ("!path->outline().empty()").
struct t_PathDestination
{
  int index = 0;
  bool reversed = false;
  double cost = 0.0;
};
t_PathDestination closestDestinationOnPath(bool allowReverse, int slice,
                                           const LibOrn::Memory::Pointer::AutoPtr<Path> &path,
                                           const CurrentPos &from);

// Rotates and reverses `path` so that it starts at the destination's vertex
// and runs forwards.
void applyDestination(const LibOrn::Memory::Pointer::AutoPtr<Path> &path, const t_PathDestination &d);

// Orders the paths in place, entering each at its destination; returns the
// state at the end of the last one (from when there is none).  The groups
// of one index (a contour's perimeter and its shells) stay together in
// priority order, the indices taken nearest first (the one whose first
// group is cheapest to enter); within a group, each time the cheapest
// remaining path.  Ties keep the earlier index.  An index whose last group
// is one closed path free to start anywhere (a shell) has that path
// started, once the next index is chosen, at the vertex where the hops
// into it and on to the next index are shortest together.
// With `later`, the second pass of improveOpenOrder over each open group is
// left to the caller: `later` receives the groups (place of the first path
// in `paths`, number of paths, the start of the group's travels).
struct t_OpenGroup
{
  size_t first = 0;
  size_t count = 0;
  LibOrn::Math::Tuple<int, 2> start;
};
CurrentPos sort(const t_PathOrderParameters &params, bool allowReverse, int slice,
                std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &paths, const CurrentPos &from,
                std::vector<t_OpenGroup> *later = nullptr);

// The child to walk next among `children`: of those whose priority is below
// `bound` and whose (priority, position) is not in `done`, the one owning
// the path cheapest to reach; else the first of them; -1 when none is left.
// Closed paths may be reversed unless params.preserveContourOrientations.
int selectNextChild(const t_PathOrderParameters &params,
                    const std::vector<LibOrn::Memory::Pointer::AutoPtr<ToolPathTree>> &children,
                    const std::set<LibOrn::Math::Tuple<int, 2>> &done, int bound, const CurrentPos &from);
