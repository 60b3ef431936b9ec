#pragma once
// The box a slicing plan is made over: where a scene can hold material.
//
// A node's own box (CSGTree::bbox) bounds everything below it, cutters
// included, so a cutter that sticks out of its part would add empty slices
// above or below it.  The material of a difference lies within its first
// operand and that of an intersection within every operand; a magnet holds
// none.  Unions, brushes, handles, merges and any other node with children
// hold what their children hold.

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Math/AAB.h"

// The box (mm, world frame: the node's transforms applied) that holds all
// material of `tree`: no larger than CSGTreeVisitor::bbox(tree), exact for
// unions of primitives, an outer bound otherwise.  The empty box for a null
// tree, a tree without material, or an intersection of operands that are
// apart.  Shared subtrees are measured once; deep trees do not recurse.
LibOrn::Geometry::AAB<3, float> materialBox(const t_CSGTreeHandle &tree);
