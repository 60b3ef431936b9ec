/*
 * Runs whole-tree operations by pairing a functor with CSGTreeIterativeVisitor, which walks the
 * nodes without recursion. The tuple a functor returns for a node becomes the extra arguments for
 * that node's children, so a matrix, a list position or a parent copy travels down the tree this
 * way. Results leave either through a reference to the caller's variable or in a member of the
 * functor. A member has to be read from visitor.m_Functor, because the functor passed to the
 * visitor is a temporary. The operations seed the root's arguments and turn what the functor
 * gathered into the result.
 */
#include "libcsgtree/CSGTreeVisitor.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_handle.h"
#include "libcsgtree/CSGTree_merge.h"
#include "libcsgtree/CSGTree_op.h"
#include "libcsgtree_public/CSGTreeWalkHooks.h"

typedef CSGTree::t_Matrix t_Matrix;
typedef CSGTree::t_BBox t_BBox;

// ---- Functors ----------------------------------------------------------------

std::tuple<> FunctorDoRefresh::operator()(const t_CSGTreeHandle &, int)
{
  return std::tuple<>();
}

std::tuple<> FunctorDescendants::operator()(const t_CSGTreeHandle &node, int)
{
  m_Out.push_back(node);
  return std::tuple<>();
}

std::tuple<> FunctorContainsAsDescendant::operator()(const t_CSGTreeHandle &node, int)
{
  // Identifiers are compared, not addresses, so a deep copy of the sought node does not match. A
  // hit does not end the walk; the flag is never lowered again, so later nodes cannot undo it.
  if (node->uniqueID() == m_Sought->uniqueID()) {
    m_Found = true;
  }
  return std::tuple<>();
}

std::tuple<> FunctorPrimitives::operator()(const t_CSGTreeHandle &node, int)
{
  if (node->isPrimitive()) {
    m_Out.push_back(node);
  }
  return std::tuple<>();
}

std::tuple<> FunctorBrushes::operator()(const t_CSGTreeHandle &node, int)
{
  // The walk goes on below a brush, so nested brushes add their indices too. Indices met as 3, 1,
  // 3 end up as {1, 3}.
  const CSGTree_brush *brush = dynamic_cast<const CSGTree_brush *>(node.raw());
  if (brush != nullptr) {
    m_Brushes.insert(brush->brush());
  }
  return std::tuple<>();
}

std::tuple<t_Matrix> FunctorDescendantsTransform::operator()(const t_CSGTreeHandle &node, int,
                                                             const t_Matrix &m)
{
  // With p' = M p the rightmost matrix acts first, so the node's own transform goes on the right.
  // If m scales by 2 and the node moves x by 3, the node's origin lands at x = 6.
  const t_Matrix accumulated = m * node->m_Transform;
  m_Out.push_back(std::make_pair(node, accumulated));
  return std::make_tuple(accumulated);
}

// Text goes in before pos, which is the parent's ")" or, for the root, the end of the list, so
// siblings taken in slot order line up from left to right. For an op whose opString() is "+", over
// leaves a and b, the joined pieces grow from ")" to "()", "(a)" and finally "(a+b)".
std::tuple<FunctorToString::t_Pos, std::string>
FunctorToString::operator()(const t_CSGTreeHandle &node, int index, t_Pos pos, const std::string &separator)
{
  if (index != 0) {
    m_Strings.insert(pos, separator);
  }
  CSGTree *n = node.raw();
  if (n->getNumChildren() == 0) {
    m_Strings.insert(pos, n->toString());
    return std::make_tuple(pos, std::string());
  }
  const t_Pos close = m_Strings.insert(pos, ")");
  std::string childSeparator;
  const std::string type = n->type();
  const CSGTreeWalkHooks *hooks = dynamic_cast<const CSGTreeWalkHooks *>(n);
  const CSGTree_handle *handle = dynamic_cast<const CSGTree_handle *>(n);
  const CSGTree_op *op = dynamic_cast<const CSGTree_op *>(n);
  // The first matching branch wins, so hooks take precedence over the type name. Type "<x>" with
  // path "p" opens as "<x:p>(", because the text is cut at its last '>' before the path is added.
  if (hooks != nullptr) {
    m_Strings.insert(close, type.substr(0, type.rfind('>')) + ":" + hooks->walkFilePath() + ">(");
  } else if (handle != nullptr && type == "<handle>") {
    m_Strings.insert(close, "<handle:" + handle->name() + ">(");
  } else if (type == "<brush>") {
    m_Strings.insert(close, "<brush>(");
  } else if (type == "<merge>") {
    m_Strings.insert(close, "<merge>(");
    childSeparator = ",";
  } else if (op != nullptr) {
    m_Strings.insert(close, "(");
    childSeparator = op->opString();
  } else {
    m_Strings.insert(close, type + "(");
  }
  return std::make_tuple(close, childSeparator);
}

// Makes the copy of one node with empty child slots and hangs it into the parent copy. The
// returned pointer is what the children receive as parentCopy, so a parent has to be copied before
// its children.
std::tuple<CSGTree *> FunctorClone::operator()(const t_CSGTreeHandle &node, int index, CSGTree *parentCopy)
{
  CSGTree *n = node.raw();
  CSGTree *copy = nullptr;
  if (const CSGTree_handle *handle = dynamic_cast<const CSGTree_handle *>(n)) {
    copy = new CSGTree_handle(handle->name(), t_CSGTreeHandle());
  } else if (const CSGTree_brush *brush = dynamic_cast<const CSGTree_brush *>(n)) {
    copy = new CSGTree_brush(t_CSGTreeHandle(), brush->brush());
  } else if (dynamic_cast<const CSGTree_merge *>(n) != nullptr) {
    // The slot count is kept, empty slots included, because children are linked by their slot
    // index.
    copy = new CSGTree_merge(std::vector<t_CSGTreeHandle>(size_t(n->getNumChildren())));
  } else if (const CSGTree_op *op = dynamic_cast<const CSGTree_op *>(n)) {
    copy = new CSGTree_op(op->op(), t_CSGTreeHandle(), t_CSGTreeHandle());
  } else if (const CSGTreeWalkHooks *hooks = dynamic_cast<const CSGTreeWalkHooks *>(n)) {
    copy = hooks->walkCopy();
  } else {
    copy = n->clone();
  }
  // The constructors used above take no transform, so it is set here for all kinds alike.
  copy->m_Transform = n->m_Transform;
  // The walk starts at the root, so the first copy made is the root of the new tree. It stays a
  // raw pointer that no handle owns yet.
  if (m_CloneRoot == nullptr) {
    m_CloneRoot = copy;
  }
  if (parentCopy != nullptr) {
    t_CSGTreeHandle &slot = parentCopy->getChild(unsigned(index));
    // A copy with fewer slots than its source would hand out the shared
    // empty node here; writing into it would corrupt every later lookup.
    orn_assert(&slot != &CSGTree::s_EmptyNode);
    // The parent's slot now owns the copy, so releasing the root copy releases everything linked
    // so far.
    slot = t_CSGTreeHandle(copy);
  }
  return std::make_tuple(copy);
}

// Inserting before the parent's entry puts a whole subtree directly in front of its own root,
// whichever sibling is visited first. The positions handed to children must survive later
// insertions, which std::list iterators do.
std::tuple<FunctorBBox::t_Pos> FunctorBBox::operator()(const t_CSGTreeHandle &node, int, t_Pos pos)
{
  CSGTree *n = node.raw();
  t_Entry entry;
  const int numSlots = n->getNumChildren();
  // The fold in bbox() applies a node's matrix to its children's boxes, never to a leaf's own box.
  // A leaf's bbox() therefore has to include the leaf's transform, as CSGTree_implicit::bbox()
  // does.
  entry.box = numSlots > 0 ? t_BBox() : n->bbox();
  entry.matrix = n->m_Transform;
  entry.count = 0;
  // Empty slots have no entry in the list. Counting one would make the fold take an entry that
  // belongs to another subtree.
  for (int i = 0; i < numSlots; ++i) {
    if (!n->getChild(unsigned(i)).isNull()) {
      ++entry.count;
    }
  }
  return std::make_tuple(m_BBoxes.insert(pos, entry));
}

// ---- Operations ----------------------------------------------------------------

std::string CSGTreeVisitor::toString(const t_CSGTreeHandle &tree)
{
  typedef CSGTreeIterativeVisitor<FunctorToString, FunctorToString::t_Pos, std::string> t_Visitor;
  t_Visitor visitor(t_Visitor::e_BreadthFirst, FunctorToString());
  // The end position must belong to the list inside the visitor, not to the temporary functor it
  // was built from. Index 0 keeps the root from writing a separator.
  visitor.visit(tree, 0, visitor.m_Functor.m_Strings.end(), std::string());
  size_t length = 0;
  for (const std::string &piece : visitor.m_Functor.m_Strings) {
    length += piece.size();
  }
  std::string text;
  text.reserve(length);
  for (const std::string &piece : visitor.m_Functor.m_Strings) {
    text += piece;
  }
  return text;
}

void CSGTreeVisitor::doRefresh(const t_CSGTreeHandle &tree)
{
  CSGTreeIterativeVisitor<FunctorDoRefresh> visitor(CSGTreeIterativeVisitor<FunctorDoRefresh>::e_DepthFirst,
                                                    FunctorDoRefresh());
  visitor.visit(tree, 0);
}

void CSGTreeVisitor::getDescendants(const t_CSGTreeHandle &tree, std::vector<t_CSGTreeHandle> &out)
{
  if (tree.isNull()) {
    return;
  }
  typedef CSGTreeIterativeVisitor<FunctorDescendants> t_Visitor;
  t_Visitor visitor(t_Visitor::e_DepthFirst, FunctorDescendants(out));
  // Walking from each child in turn leaves the root out and keeps the slot order.
  const int n = tree->getNumChildren();
  for (int i = 0; i < n; ++i) {
    const t_CSGTreeHandle &child = tree->getChild(unsigned(i));
    if (!child.isNull()) {
      visitor.visit(child, i);
    }
  }
}

bool CSGTreeVisitor::containsAsDescendant(const t_CSGTreeHandle &tree, const t_CSGTreeHandle &node)
{
  bool found = false;
  typedef CSGTreeIterativeVisitor<FunctorContainsAsDescendant> t_Visitor;
  // found is held by reference, so the functor kept in the visitor still writes to this local
  // variable. The sought node must not be null, as its identifier is read at each visit.
  t_Visitor visitor(t_Visitor::e_BreadthFirst, FunctorContainsAsDescendant(found, node));
  visitor.visit(tree, 0);
  return found;
}

void CSGTreeVisitor::getPrimitives(const t_CSGTreeHandle &tree, std::vector<t_CSGTreeHandle> &out)
{
  if (tree.isNull()) {
    return;
  }
  typedef CSGTreeIterativeVisitor<FunctorPrimitives> t_Visitor;
  t_Visitor visitor(t_Visitor::e_DepthFirst, FunctorPrimitives(out));
  // The walk starts at the root itself, so a tree that is a single primitive yields that
  // primitive.
  visitor.visit(tree, 0);
}

std::set<int> CSGTreeVisitor::brushes(const t_CSGTreeHandle &tree)
{
  if (tree.isNull()) {
    return std::set<int>();
  }
  typedef CSGTreeIterativeVisitor<FunctorBrushes> t_Visitor;
  t_Visitor visitor(t_Visitor::e_DepthFirst, FunctorBrushes());
  visitor.visit(tree, 0);
  return visitor.m_Functor.m_Brushes;
}

CSGTree *CSGTreeVisitor::clone(const t_CSGTreeHandle &tree)
{
  typedef CSGTreeIterativeVisitor<FunctorClone, CSGTree *> t_Visitor;
  t_Visitor visitor(t_Visitor::e_DepthFirst, FunctorClone());
  try {
    visitor.visit(tree, 0, nullptr);
  } catch (...) {
    // A node's clone() failed half-way: release the partial copy.
    t_CSGTreeHandle partial(visitor.m_Functor.m_CloneRoot);
    // The handle above frees the partial tree when this block is left, so the caller gets the
    // exception and nothing to release.
    throw;
  }
  return visitor.m_Functor.m_CloneRoot;
}

void CSGTreeVisitor::getDescendantsTransforms(const t_CSGTreeHandle &tree, const t_Matrix &m,
                                              t_Transforms &out)
{
  if (tree.isNull()) {
    return;
  }
  typedef CSGTreeIterativeVisitor<FunctorDescendantsTransform, t_Matrix> t_Visitor;
  t_Visitor visitor(t_Visitor::e_DepthFirst, FunctorDescendantsTransform(out));
  // The root is not listed, but its transform still acts on everything below it, so it goes into
  // the start matrix.
  const t_Matrix start = m * tree->m_Transform;
  const int n = tree->getNumChildren();
  for (int i = 0; i < n; ++i) {
    const t_CSGTreeHandle &child = tree->getChild(unsigned(i));
    if (!child.isNull()) {
      visitor.visit(child, i, t_Matrix(start));
    }
  }
}

t_BBox CSGTreeVisitor::bbox(const t_CSGTreeHandle &tree)
{
  if (tree.isNull()) {
    return t_BBox();
  }
  typedef CSGTreeIterativeVisitor<FunctorBBox, FunctorBBox::t_Pos> t_Visitor;
  t_Visitor visitor(t_Visitor::e_DepthFirst, FunctorBBox());
  std::list<FunctorBBox::t_Entry> &m_BBoxes = visitor.m_Functor.m_BBoxes;
  visitor.visit(tree, 0, m_BBoxes.end());
  // Post-order: each node's filled children sit right before it, each
  // already folded into one entry.
  for (auto it = m_BBoxes.begin(); it != m_BBoxes.end(); ++it) {
    // Take the list a1, a2, A, B, root, where A and root both have count 2. A absorbs a2 and a1,
    // then root absorbs B and A, and one entry remains. A child is complete by the time its parent
    // is reached, and erasing it leaves the iterator to the parent valid.
    for (int k = 0; k < it->count; ++k) {
      auto child = std::prev(it);
      it->box.addBox(it->matrix * child->box);
      m_BBoxes.erase(child);
    }
  }
  orn_assert(m_BBoxes.size() == 1);
  return m_BBoxes.front().box;
}
