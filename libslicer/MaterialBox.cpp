#include "libslicer/MaterialBox.h"

#include "libcsgtree/CSGTree_magnet.h"
#include "libcsgtree/CSGTree_op.h"

#include <unordered_map>
#include <vector>

namespace {

typedef LibOrn::Geometry::AAB<3, float> t_Box;

// A node whose box waits for the boxes of its children.
struct t_Frame
{
  CSGTree *node;
  int next;  // child slots looked at so far
  int taken; // children folded into acc so far
  t_Box acc; // in the node's own frame
};

// How the material of a node's children makes up its own.
enum e_Fold
{
  e_Union,
  e_FirstOnly,
  e_Common
};

e_Fold foldOf(const CSGTree *node)
{
  if (const CSGTree_op *op = dynamic_cast<const CSGTree_op *>(node)) {
    switch (op->op()) {
    case CSGTree_op::e_Difference:
      return e_FirstOnly;
    case CSGTree_op::e_Intersection:
      return e_Common;
    default:
      return e_Union;
    }
  }
  return e_Union;
}

void fold(t_Frame &f, int slot, const t_Box &child)
{
  switch (foldOf(f.node)) {
  case e_FirstOnly:
    if (slot == 0) {
      f.acc = child;
    }
    break;
  case e_Common:
    if (f.taken == 0) {
      f.acc = child;
    } else if (!f.acc.isEmpty()) {
      f.acc.intersectWith(child);
    }
    break;
  case e_Union:
    if (!child.isEmpty()) {
      f.acc.addBox(child);
    }
    break;
  }
  ++f.taken;
}

} // namespace

t_Box materialBox(const t_CSGTreeHandle &tree)
{
  if (tree.isNull()) {
    return t_Box();
  }
  // Boxes in the parent's frame, by node: a shared subtree is the same
  // solid under every parent.
  std::unordered_map<const CSGTree *, t_Box> done;
  std::vector<t_Frame> stack;
  stack.push_back({tree.raw(), 0, 0, t_Box()});
  for (;;) {
    t_Frame &f = stack.back();
    const int numSlots = f.node->getNumChildren();
    if (numSlots == 0) {
      // A leaf (a primitive, a magnet or the empty node).
      f.acc = dynamic_cast<const CSGTree_magnet *>(f.node) != nullptr ? t_Box() : f.node->bbox();
    } else if (f.next < numSlots) {
      const int slot = f.next++;
      CSGTree *child = f.node->getChild(unsigned(slot)).raw();
      if (child == nullptr) {
        continue;
      }
      const auto known = done.find(child);
      if (known != done.end()) {
        fold(f, slot, known->second);
      } else {
        --f.next; // folded when the child's box is known
        stack.push_back({child, 0, 0, t_Box()});
      }
      continue;
    } else {
      f.acc = f.node->m_Transform * f.acc;
    }
    const t_Box box = f.acc;
    const CSGTree *node = f.node;
    done[node] = box;
    stack.pop_back();
    if (stack.empty()) {
      return box;
    }
    t_Frame &parent = stack.back();
    fold(parent, parent.next++, box);
  }
}
