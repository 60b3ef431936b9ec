#pragma once
// The text form, deep copy and box of the inner node kinds of this library
// (boolean, brush, merge, handle), evaluated with explicit stacks so that a
// chain of inner nodes of any depth is handled in constant call-stack depth.
// Each kind's toString(), clone() and bbox() call these; leaves and foreign
// kinds met on the way are asked through their own virtual operation.
//
// The results, the order in which copies receive identifiers and the point
// at which an empty child raises "Invalid pointer !" are those of the
// recursive definitions given with each kind.

#include "libcsgtree/CSGTree.h"

namespace CSGTreeInnerOps {

std::string toString(const CSGTree &node);
CSGTree *clone(CSGTree &node);
CSGTree::t_BBox bbox(CSGTree &node);

} // namespace CSGTreeInnerOps
