#include "libcsgtree/CSGTree.h"

int CSGTree::s_NumInstances = 0;
t_CSGTreeHandle CSGTree::s_EmptyNode;

CSGTree::CSGTree() : m_UniqueID(_UniqueID::next())
{
  ++s_NumInstances;
}

CSGTree::~CSGTree()
{
  --s_NumInstances;
}

CSGTree *CSGTree::clone()
{
  return new CSGTree();
}

void CSGTree::getChildren(std::vector<t_CSGTreeHandle> &) {}

std::string CSGTree::type() const
{
  return "<empty>";
}

std::string CSGTree::toString() const
{
  return "empty";
}

CSGTree::t_BBox CSGTree::bbox()
{
  return t_BBox();
}

// ---- Refresh ----------------------------------------------------------------
// Stated as recursion through the children's virtual operations.  A call on a
// node runs one walk over its subtree with an explicit list of pending child
// handles: each child is asked through its own virtual operation, and a child
// that keeps the base behaviour, asked by the walk, only hands its children
// to the walk instead of recursing.  Kinds that replace the operation (the
// script node) are asked exactly as the recursion would ask them, in the same
// pre-order, so chains of any depth refresh in constant stack depth.

namespace {

struct t_RefreshWalk
{
  std::vector<t_CSGTreeHandle> pending; // next child to ask at the back
  const CSGTree *asking = nullptr;      // the child being asked by this walk
};

t_RefreshWalk *g_HasToRefreshWalk = nullptr;
t_RefreshWalk *g_DoRefreshWalk = nullptr;

void pushChildHandlesReversed(CSGTree &node, std::vector<t_CSGTreeHandle> &pending)
{
  for (int i = node.getNumChildren() - 1; i >= 0; --i) {
    pending.push_back(node.getChild(unsigned(i)));
  }
}

// Runs the walk over node's children; ask(child) asks one child.
template <class Ask> void runRefreshWalk(CSGTree &node, t_RefreshWalk *&active, Ask ask)
{
  t_RefreshWalk walk;
  pushChildHandlesReversed(node, walk.pending);
  t_RefreshWalk *const outer = active;
  active = &walk;
  try {
    while (!walk.pending.empty()) {
      t_CSGTreeHandle child = walk.pending.back();
      walk.pending.pop_back();
      CSGTree *c = child.operator->();
      walk.asking = c;
      ask(c);
      walk.asking = nullptr;
    }
  } catch (...) {
    active = outer;
    throw;
  }
  active = outer;
}

// True when the active walk is asking this node: it then only hands its
// children to the walk.
bool deferToWalk(CSGTree &node, t_RefreshWalk *active)
{
  if (active == nullptr || active->asking != &node) {
    return false;
  }
  active->asking = nullptr;
  pushChildHandlesReversed(node, active->pending);
  return true;
}

} // namespace

bool CSGTree::hasToRefresh()
{
  if (deferToWalk(*this, g_HasToRefreshWalk)) {
    return false; // the walk asks the children and combines their answers
  }
  // Every child is asked: a script node's check records file times as it goes.
  bool any = false;
  runRefreshWalk(*this, g_HasToRefreshWalk, [&any](CSGTree *c) { any = c->hasToRefresh() || any; });
  return any;
}

void CSGTree::doRefresh()
{
  if (deferToWalk(*this, g_DoRefreshWalk)) {
    return;
  }
  runRefreshWalk(*this, g_DoRefreshWalk, [](CSGTree *c) { c->doRefresh(); });
}

void CSGTree::refresh()
{
  if (hasToRefresh()) {
    doRefresh();
  }
}

bool CSGTree::hasErrors() const
{
  return false;
}

bool CSGTree::isSameUnderTransforms(t_Matrix a, t_Matrix b) const
{
  for (int i = 0; i < 16; ++i) {
    if (!(a.data()[i] == b.data()[i])) {
      return false;
    }
  }
  return true;
}

bool CSGTree::isPrimitive() const
{
  return true;
}

int CSGTree::getNumChildren()
{
  return 0;
}

t_CSGTreeHandle &CSGTree::getChild(unsigned int)
{
  return s_EmptyNode;
}

void CSGTree::applyOnChildren(std::function<void(t_CSGTreeHandle &)>) {}

std::string CSGTree::hash()
{
  return "";
}

// ---- Queries ---------------------------------------------------------------
// Stated as recursive walks; written with explicit stacks so that chains of
// any depth fit on the call stack.  The stacks point at child slots inside
// this node's subtree, which stays alive for the whole call; a slot is only
// dereferenced when the recursive walk would reach it, so an empty child
// raises "Invalid pointer !" at the same point.

namespace {

void pushChildrenReversed(CSGTree &node, std::vector<t_CSGTreeHandle *> &stack)
{
  for (int i = node.getNumChildren() - 1; i >= 0; --i) {
    stack.push_back(&node.getChild(unsigned(i)));
  }
}

} // namespace

bool CSGTree::containsAsChild(t_CSGTreeHandle node)
{
  const _UniqueID sought = node->uniqueID();
  if (sought == m_UniqueID) {
    return true;
  }
  const int n = getNumChildren();
  for (int i = 0; i < n; ++i) {
    if (getChild(unsigned(i))->uniqueID() == sought) {
      return true;
    }
  }
  return false;
}

bool CSGTree::containsAsDescendant(t_CSGTreeHandle node)
{
  const _UniqueID sought = node->uniqueID();
  if (sought == m_UniqueID) {
    return true;
  }
  std::vector<t_CSGTreeHandle *> stack;
  pushChildrenReversed(*this, stack);
  while (!stack.empty()) {
    CSGTree *cur = stack.back()->operator->();
    stack.pop_back();
    if (cur->m_UniqueID == sought) {
      return true;
    }
    pushChildrenReversed(*cur, stack);
  }
  return false;
}

void CSGTree::getPrimitives(std::vector<t_CSGTreeHandle> &out)
{
  std::vector<t_CSGTreeHandle *> stack;
  pushChildrenReversed(*this, stack);
  while (!stack.empty()) {
    t_CSGTreeHandle &slot = *stack.back();
    stack.pop_back();
    if (slot->isPrimitive()) {
      out.push_back(slot);
    } else {
      pushChildrenReversed(*slot.operator->(), stack);
    }
  }
}

void CSGTree::getDescendants(std::vector<t_CSGTreeHandle> &out)
{
  // Each node appends all its children (empty ones as they are) when it is
  // reached; children are then reached in order, depth first.
  std::vector<t_CSGTreeHandle *> stack;
  CSGTree *cur = this;
  for (;;) {
    const int n = cur->getNumChildren();
    for (int i = 0; i < n; ++i) {
      out.push_back(cur->getChild(unsigned(i)));
    }
    pushChildrenReversed(*cur, stack);
    if (stack.empty()) {
      break;
    }
    cur = stack.back()->operator->();
    stack.pop_back();
  }
}

void CSGTree::getDescendantsTransforms(const t_Matrix &m,
                                       std::vector<std::pair<t_CSGTreeHandle, t_Matrix>> &out)
{
  // Entries: a child slot and the accumulated matrix of its parent.
  std::vector<std::pair<t_CSGTreeHandle *, t_Matrix>> stack;
  CSGTree *cur = this;
  t_Matrix parent = m;
  for (;;) {
    const t_Matrix p = parent * cur->m_Transform;
    const int n = cur->getNumChildren();
    for (int i = 0; i < n; ++i) {
      t_CSGTreeHandle &child = cur->getChild(unsigned(i));
      out.push_back(std::make_pair(child, p * child->m_Transform));
    }
    for (int i = n - 1; i >= 0; --i) {
      stack.push_back(std::make_pair(&cur->getChild(unsigned(i)), p));
    }
    if (stack.empty()) {
      break;
    }
    cur = stack.back().first->operator->();
    parent = stack.back().second;
    stack.pop_back();
  }
}
