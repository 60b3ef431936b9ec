#pragma once
// Ordering constraint of one path of a list (made by the cavity generator
// for its wall paths, honoured by the tree walk of path ordering).

#include <vector>

struct PathDependency
{
  // Number of paths of the same list that must be placed before this one.
  int pending = 0;
  // Indices into the same list of the paths that wait for this one.
  std::vector<unsigned int> dependents;
};
