#pragma once
// Why a scene holds nothing to slice or export.  A job that finds no
// material says "Nothing to slice!"; the scene usually tells why: a shape
// placed by a transform of NaN, one scaled to nothing, or shapes that are
// all empty (a size of zero or below gives the empty node).

#include "libcsgtree/CSGTreeTypes.h"

#include <string>

// The first cause found in `scene`, walked without recursion, each shared
// node once: "a transform holds NaN or an infinite number", "a transform
// scales a shape to nothing, to zero or flat along some axis", "every
// emitted shape is empty: a size of zero or below gives an empty shape, as
// does Void", "nothing was emitted"; the empty text when the scene shows none
// (its shapes may cut each other away).  A null scene is "nothing was
// emitted".
std::string emptySceneCause(const t_CSGTreeHandle &scene);

// `message` followed by " (<cause>)" when emptySceneCause finds one.
std::string withEmptySceneCause(const std::string &message, const t_CSGTreeHandle &scene);
