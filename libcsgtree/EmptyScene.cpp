/*
 * Finds a reason why a scene yields no material by walking its nodes from the root with an
 * explicit stack. A non-finite transform ends the walk at once, while a flattening one is only
 * remembered, so it is reported only if the whole walk meets no NaN or infinity. The counts of
 * leaves and of empty leaves settle the remaining answers.
 */
#include "libcsgtree/EmptyScene.h"

#include "libcsgtree/CSGTree.h"

#include <cmath>
#include <set>
#include <vector>

namespace {

bool finite(const CSGTree::t_Matrix &m)
{
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (!std::isfinite(m.at(r, c))) {
        return false;
      }
    }
  }
  return true;
}

// The determinant of the linear part, in double: 0 for a transform that
// flattens space along some axis.
double linearDeterminant(const CSGTree::t_Matrix &m)
{
  // Widened to double before multiplying: three scales of 1e-20 give 1e-60 here, where float would
  // underflow to 0 and look flat.
  const auto a = [&m](int r, int c) { return double(m.at(r, c)); };
  return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
         a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
         a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
}

} // namespace

std::string emptySceneCause(const t_CSGTreeHandle &scene)
{
  if (scene.isNull()) {
    return "nothing was emitted";
  }
  bool degenerate = false;
  size_t leaves = 0, emptyLeaves = 0;
  std::set<_UniqueID> seen;
  std::vector<t_CSGTreeHandle> pending{scene};
  while (!pending.empty()) {
    const t_CSGTreeHandle node = pending.back();
    pending.pop_back();
    // A shared node may be pushed several times; only its first visit counts, so both leaf counts
    // are of distinct nodes.
    if (node.isNull() || !seen.insert(node->uniqueID()).second) {
      continue;
    }
    if (!finite(node->m_Transform)) {
      return "a transform holds NaN or an infinite number";
    }
    degenerate = degenerate || linearDeterminant(node->m_Transform) == 0.0;
    const int children = node->getNumChildren();
    // The root is not counted as a leaf, so a childless root leaves the count at 0 and ends as
    // "nothing was emitted".
    if (children == 0 && node.raw() != scene.raw()) {
      ++leaves;
      emptyLeaves += node->type() == "<empty>" ? 1 : 0;
    }
    for (int i = 0; i < children; ++i) {
      pending.push_back(node->getChild(unsigned(i)));
    }
  }
  if (degenerate) {
    return "a transform scales a shape to nothing, to zero or flat along some axis";
  }
  if (leaves == 0) {
    return "nothing was emitted";
  }
  if (emptyLeaves == leaves) {
    return "every emitted shape is empty: a size of zero or below gives an empty shape, as does Void";
  }
  return std::string();
}

std::string withEmptySceneCause(const std::string &message, const t_CSGTreeHandle &scene)
{
  const std::string cause = emptySceneCause(scene);
  return cause.empty() ? message : message + " (" + cause + ")";
}
