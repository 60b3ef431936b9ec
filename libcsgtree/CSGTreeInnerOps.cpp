/*
 * Computes the text, deep copy and box of nested boolean, brush, merge and handle nodes by looping
 * over a stack held in a vector. kindOf sorts the nodes: one of these four kinds gets its own
 * stack entries, while another kind answers through its own virtual operation. The text is written
 * front to back as pieces are popped, whereas clone and bbox finish a node after its children and
 * hand the result to the parent frame below it. A push or pop can invalidate references to frames,
 * so both loops fetch the top frame again on each turn.
 */
#include "libcsgtree/CSGTreeInnerOps.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_handle.h"
#include "libcsgtree/CSGTree_merge.h"
#include "libcsgtree/CSGTree_op.h"

#include "LibOrn/Errors/Assert.h"

namespace {

enum e_Kind
{
  e_Other,
  e_Op,
  e_Brush,
  e_Merge,
  e_Handle
};

// The casts also match classes derived from these four, which are then expanded here without a
// call to their own overrides.
e_Kind kindOf(const CSGTree *node)
{
  if (dynamic_cast<const CSGTree_op *>(node) != nullptr) {
    return e_Op;
  }
  if (dynamic_cast<const CSGTree_brush *>(node) != nullptr) {
    return e_Brush;
  }
  if (dynamic_cast<const CSGTree_merge *>(node) != nullptr) {
    return e_Merge;
  }
  if (dynamic_cast<const CSGTree_handle *>(node) != nullptr) {
    return e_Handle;
  }
  return e_Other;
}

// A piece of text still to write: a literal, or a child slot to expand.
struct t_Piece
{
  // Null marks a literal. Otherwise this points at the slot inside the tree, so the tree's child
  // lists must stay unchanged during the walk.
  t_CSGTreeHandle *slot;
  std::string text;
};

void pushExpansion(CSGTree &node, e_Kind kind, std::vector<t_Piece> &stack)
{
  // Pieces are pushed last first: the last pushed is written first.
  switch (kind) {
  case e_Op: {
    CSGTree_op &op = static_cast<CSGTree_op &>(node);
    stack.push_back({nullptr, " )"});
    stack.push_back({&op.getChild(1), std::string()});
    stack.push_back({nullptr, op.opString()});
    stack.push_back({&op.getChild(0), std::string()});
    stack.push_back({nullptr, "( "});
    break;
  }
  case e_Brush:
    stack.push_back({nullptr, ")"});
    stack.push_back({&node.getChild(0), std::string()});
    stack.push_back({nullptr, "<brush>("});
    break;
  case e_Handle:
    stack.push_back({nullptr, ")"});
    stack.push_back({&node.getChild(0), std::string()});
    stack.push_back({nullptr, "<handle:" + static_cast<CSGTree_handle &>(node).name() + ">("});
    break;
  case e_Merge: {
    stack.push_back({nullptr, ")"});
    // A comma follows each item, the last one included: two bare empty nodes give
    // "<merge>(empty,empty,)".
    for (int i = node.getNumChildren() - 1; i >= 0; --i) {
      stack.push_back({nullptr, ","});
      stack.push_back({&node.getChild(unsigned(i)), std::string()});
    }
    stack.push_back({nullptr, "<merge>("});
    break;
  }
  case e_Other:
    orn_assert(false);
  }
}

// A node whose copy waits for the copies of its children.  Booleans copy
// their second operand first; the other kinds copy in child order.
struct t_CloneFrame
{
  CSGTree *source;
  e_Kind kind;
  unsigned count;                     // child slots
  unsigned next;                      // children copied so far
  t_CSGTreeHandle pair[2];            // copies of op, brush and handle children
  std::vector<t_CSGTreeHandle> items; // copies of merge items

  // Maps copy order to slot index. For a boolean, step 0 gives slot 1 and step 1 gives slot 0,
  // which decides the order in which the copies receive their identifiers.
  unsigned childAt(unsigned k) const { return kind == e_Op ? 1 - k : k; }
  t_CSGTreeHandle &slot(unsigned i) { return kind == e_Merge ? items[i] : pair[i]; }
};

t_CloneFrame makeCloneFrame(CSGTree *source, e_Kind kind)
{
  t_CloneFrame f;
  f.source = source;
  f.kind = kind;
  f.count = unsigned(source->getNumChildren());
  f.next = 0;
  if (kind == e_Merge) {
    // Sized up front so that slot(i) can be assigned directly.
    f.items.resize(f.count);
  }
  return f;
}

// Runs once the child copies are in place, so a parent's identifier is newer than those of its
// copied children. The result is a raw pointer that the caller must take over.
CSGTree *finishClone(t_CloneFrame &f)
{
  CSGTree *copy = nullptr;
  switch (f.kind) {
  case e_Op:
    copy = new CSGTree_op(static_cast<CSGTree_op *>(f.source)->op(), f.pair[0], f.pair[1]);
    break;
  case e_Brush:
    copy = new CSGTree_brush(f.pair[0], static_cast<CSGTree_brush *>(f.source)->brush());
    break;
  case e_Handle:
    copy = new CSGTree_handle(static_cast<CSGTree_handle *>(f.source)->name(), f.pair[0]);
    break;
  case e_Merge:
    copy = new CSGTree_merge(f.items);
    break;
  case e_Other:
    orn_assert(false);
  }
  copy->m_Transform = f.source->m_Transform;
  return copy;
}

// A node whose box waits for the boxes of its children.
struct t_BoxFrame
{
  CSGTree *node;
  e_Kind kind;
  int next;
  CSGTree::t_BBox acc;
};

// Upper corner lexicographically above the lower one: flat boxes take part,
// points and empty boxes do not.
bool takesPartInBoolean(const CSGTree::t_BBox &b)
{
  if (b.maxs.x != b.mins.x) {
    return b.maxs.x > b.mins.x;
  }
  if (b.maxs.y != b.mins.y) {
    return b.maxs.y > b.mins.y;
  }
  return b.maxs.z > b.mins.z;
}

// A boolean maps the child's corners into its parent's frame one by one, which can give a tighter
// box than transforming the union of the child boxes. The other kinds gather in their own frame
// and leave the transform to finishBox.
void foldChildBox(t_BoxFrame &f, const CSGTree::t_BBox &child)
{
  switch (f.kind) {
  case e_Op:
    if (takesPartInBoolean(child)) {
      for (int c = 0; c < 8; ++c) {
        // The bits of c pick the corner: c = 5 takes maxs.x, mins.y and maxs.z.
        const CSGTreeTypes::t_Point corner((c & 1) ? child.maxs.x : child.mins.x,
                                           (c & 2) ? child.maxs.y : child.mins.y,
                                           (c & 4) ? child.maxs.z : child.mins.z);
        f.acc.addPoint(f.node->m_Transform.mulPoint(corner));
      }
    }
    break;
  case e_Brush:
  case e_Handle:
    f.acc = child;
    break;
  case e_Merge:
    f.acc.addBox(child);
    break;
  case e_Other:
    orn_assert(false);
  }
}

CSGTree::t_BBox finishBox(const t_BoxFrame &f)
{
  // The corners already went through the transform in foldChildBox; applying it here would count
  // it twice.
  if (f.kind == e_Op) {
    return f.acc;
  }
  return f.node->m_Transform * f.acc;
}

} // namespace

namespace CSGTreeInnerOps {

std::string toString(const CSGTree &root)
{
  CSGTree &node = const_cast<CSGTree &>(root);
  std::string out;
  std::vector<t_Piece> stack;
  pushExpansion(node, kindOf(&node), stack);
  while (!stack.empty()) {
    t_Piece piece = std::move(stack.back());
    stack.pop_back();
    if (piece.slot == nullptr) {
      out += piece.text;
      continue;
    }
    // An empty slot raises its error here, when its turn comes, and the text gathered so far is
    // lost.
    CSGTree *child = piece.slot->operator->();
    const e_Kind kind = kindOf(child);
    if (kind == e_Other) {
      out += child->toString();
    } else {
      pushExpansion(*child, kind, stack);
    }
  }
  return out;
}

CSGTree *clone(CSGTree &root)
{
  std::vector<t_CloneFrame> stack;
  stack.push_back(makeCloneFrame(&root, kindOf(&root)));
  for (;;) {
    t_CloneFrame &f = stack.back();
    if (f.next < f.count) {
      // next moves on before the child is copied, so when a pushed child frame finishes, next - 1
      // still names its step.
      const unsigned i = f.childAt(f.next++);
      CSGTree *child = f.source->getChild(i).operator->();
      const e_Kind kind = kindOf(child);
      if (kind == e_Other) {
        f.slot(i) = t_CSGTreeHandle(child->clone());
      } else {
        stack.push_back(makeCloneFrame(child, kind));
      }
      continue;
    }
    CSGTree *copy = finishClone(f);
    if (stack.size() == 1) {
      return copy;
    }
    stack.pop_back();
    t_CloneFrame &parent = stack.back();
    // For a boolean whose second operand has just been finished, next is 1, so childAt(0) selects
    // slot 1.
    parent.slot(parent.childAt(parent.next - 1)) = t_CSGTreeHandle(copy);
  }
}

CSGTree::t_BBox bbox(CSGTree &root)
{
  std::vector<t_BoxFrame> stack;
  stack.push_back({&root, kindOf(&root), 0, CSGTree::t_BBox()});
  for (;;) {
    t_BoxFrame &f = stack.back();
    if (f.next < f.node->getNumChildren()) {
      CSGTree *child = f.node->getChild(unsigned(f.next++)).operator->();
      const e_Kind kind = kindOf(child);
      if (kind == e_Other) {
        foldChildBox(f, child->bbox());
      } else {
        stack.push_back({child, kind, 0, CSGTree::t_BBox()});
      }
      continue;
    }
    // Held by value because the pop destroys the frame that f refers to.
    const CSGTree::t_BBox box = finishBox(f);
    stack.pop_back();
    if (stack.empty()) {
      return box;
    }
    foldChildBox(stack.back(), box);
  }
}

} // namespace CSGTreeInnerOps
