// The node base and the structural and leaf kinds: identity, children,
// texts, boxes, copies and node-level queries.

#include "TreeFixtures.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_handle.h"
#include "libcsgtree/CSGTree_magnet.h"
#include "libcsgtree/CSGTree_merge.h"
#include "libcsgtree/CSGTree_op.h"
#include "libcsgtree/CSGTree_sphere.h"

#include "LibOrn/Errors/Fatal.h"

#include <cmath>
#include <limits>

using namespace TreeFixtures;

namespace {

// Both operands are stored as given, so a test can pass a null handle and get a tree that fails
// only when it is used.
t_CSGTreeHandle op(CSGTree_op::e_csg_op k, t_CSGTreeHandle a, t_CSGTreeHandle b)
{
  return t_CSGTreeHandle(new CSGTree_op(k, a, b));
}

// A leaf that counts the refresh questions it gets.
struct RefreshProbe : public CSGTree
{
  // The answer is fixed here but stays writable, so one probe can stand for a node that stops
  // needing a refresh.
  explicit RefreshProbe(bool answer) : m_Answer(answer) {}
  bool hasToRefresh() override
  {
    ++m_Asked;
    return m_Answer;
  }
  // Counting instead of refreshing lets a test tell a node that was merely asked from one that was
  // really refreshed.
  void doRefresh() override { ++m_Refreshed; }
  bool m_Answer;
  int m_Asked = 0;
  int m_Refreshed = 0;
};

} // namespace

TEST(CSGTreeBase, BareNodeIsTheEmptyPrimitive)
{
  t_CSGTreeHandle n = bare();
  EXPECT_EQ("<empty>", n->type());
  EXPECT_EQ("empty", n->toString());
  expectEmptyBox(n->bbox());
  EXPECT_TRUE(n->isPrimitive());
  EXPECT_EQ(0, n->getNumChildren());
  EXPECT_EQ("", n->hash());
  EXPECT_FALSE(n->hasErrors());
  EXPECT_FALSE(n->hasToRefresh());
  EXPECT_TRUE(n->getChild(0).isNull());
  // The addresses are compared, not the contents: getChild gives a reference to one static handle,
  // so any other null handle would fail here.
  EXPECT_EQ(&CSGTree::s_EmptyNode, &n->getChild(0));
}

TEST(CSGTreeBase, IdentifiersFollowConstructionAndClonesGetFreshOnes)
{
  // The counter is global to the process, so the checks are made relative to this starting value
  // and not to zero.
  const int live = CSGTree::s_NumInstances;
  t_CSGTreeHandle a = bare();
  t_CSGTreeHandle b = bare();
  EXPECT_EQ(a->uniqueID().Data1 + 1, b->uniqueID().Data1);
  // The transform is set to something other than the default, so that the check on the clone can
  // tell a copied transform from a fresh one.
  a->m_Transform = translation(1, 2, 3);
  t_CSGTreeHandle c(a->clone());
  // Identifiers come from a running counter: if a gets k, then b gets k + 1 and the clone k + 2.
  // Creating another node between these lines would break the sums.
  EXPECT_EQ(a->uniqueID().Data1 + 2, c->uniqueID().Data1);
  // The bare node's clone does not copy the transform.
  EXPECT_EQ(m4x4f(), c->m_Transform);
  EXPECT_EQ(live + 3, CSGTree::s_NumInstances);
  // This drops the last handle to the clone, which destroys the node and takes the instance count
  // from live + 3 to live + 2.
  c = nullptr;
  EXPECT_EQ(live + 2, CSGTree::s_NumInstances);
}

TEST(CSGTreeBase, GetChildOutsideTheChildrenIsTheSharedEmptyNode)
{
  // Each node is asked for the first index past its last child: 2 for two children, 1 for a single
  // child, 0 for the magnet, which has none.
  t_CSGTreeHandle u = op(CSGTree_op::e_Union, bare(), bare());
  t_CSGTreeHandle br(new CSGTree_brush(bare(), 3));
  t_CSGTreeHandle m(new CSGTree_merge({bare(), bare()}));
  t_CSGTreeHandle h(new CSGTree_handle("h", bare()));
  t_CSGTreeHandle mag(new CSGTree_magnet("m"));
  EXPECT_EQ(&CSGTree::s_EmptyNode, &u->getChild(2));
  EXPECT_EQ(&CSGTree::s_EmptyNode, &br->getChild(1));
  EXPECT_EQ(&CSGTree::s_EmptyNode, &m->getChild(2));
  EXPECT_EQ(&CSGTree::s_EmptyNode, &h->getChild(1));
  EXPECT_EQ(&CSGTree::s_EmptyNode, &mag->getChild(0));
  EXPECT_EQ(0, mag->getNumChildren());
  // The shared empty node is a null handle, so a caller that uses the result of getChild without
  // testing isNull gets a Fatal error.
  EXPECT_THROW(CSGTree::s_EmptyNode->type(), LibOrn::Errors::Fatal);
}

TEST(CSGTreeBase, ContainsChildAndDescendant)
{
  t_CSGTreeHandle grandchild = bare();
  t_CSGTreeHandle child = op(CSGTree_op::e_Union, grandchild, bare());
  t_CSGTreeHandle root(new CSGTree_brush(child, 0));
  // A node counts as its own child and its own descendant, so a caller that wants strict
  // containment has to rule out the node itself first.
  EXPECT_TRUE(root->containsAsChild(root));
  EXPECT_TRUE(root->containsAsDescendant(root));
  EXPECT_TRUE(root->containsAsChild(child));
  // The child test looks one level down; the grandchild sits two levels down, under the union, and
  // is found by the descendant test alone.
  EXPECT_FALSE(root->containsAsChild(grandchild));
  EXPECT_TRUE(root->containsAsDescendant(grandchild));
  EXPECT_FALSE(root->containsAsDescendant(bare()));
  EXPECT_THROW(root->containsAsChild(t_CSGTreeHandle()), LibOrn::Errors::Fatal);
}

TEST(CSGTreeBase, SameUnderTransformsComparesAllEntries)
{
  t_CSGTreeHandle n = bare();
  // The node's own transform plays no part in the result here: the two matrices passed in decide
  // it.
  n->m_Transform = translation(5, 0, 0);
  m4x4f a = scale(2, 3, 4);
  EXPECT_TRUE(n->isSameUnderTransforms(a, a));
  EXPECT_FALSE(n->isSameUnderTransforms(a, scale(2, 3, 5)));
  // NaN is unequal to itself, so a matrix holding one differs even from itself. This pins a
  // comparison of the entries by value; comparing addresses or raw bytes would answer true.
  a.at(2, 1) = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(n->isSameUnderTransforms(a, a));
}

TEST(CSGTreeBase, RefreshAsksEveryChildAndRefreshesOnlyWhenAsked)
{
  // The raw pointers stay valid because the merge shares primitive children instead of cloning
  // them, and its handles keep the probes alive. With cloned children the counters read below
  // would not move.
  RefreshProbe *p0 = new RefreshProbe(true);
  RefreshProbe *p1 = new RefreshProbe(false);
  RefreshProbe *p2 = new RefreshProbe(false);
  t_CSGTreeHandle m(new CSGTree_merge({t_CSGTreeHandle(p0), t_CSGTreeHandle(p1), t_CSGTreeHandle(p2)}));
  // The first probe already answers true, yet the other two are asked as well: the walk must not
  // stop at the first yes, or a node that does work when asked would be skipped.
  EXPECT_TRUE(m->hasToRefresh());
  EXPECT_EQ(1, p0->m_Asked);
  EXPECT_EQ(1, p1->m_Asked);
  EXPECT_EQ(1, p2->m_Asked);
  m->refresh();
  // This probe answered false and is refreshed all the same, because one yes among the children
  // refreshes the whole merge.
  EXPECT_EQ(1, p1->m_Refreshed);
  p0->m_Answer = false;
  m->refresh();
  // Now all three answer false, so refresh stops after the questions and the count stays at 1.
  EXPECT_EQ(1, p1->m_Refreshed);
}

// Children are asked in the order the recursive definition gives: depth
// first, children in order, kinds that replace the question asked themselves.
TEST(CSGTreeBase, RefreshQuestionsFollowThePreOrder)
{
  struct OrderProbe : public CSGTree
  {
    OrderProbe(std::vector<int> &log, int id, bool answer) : m_Log(log), m_Id(id), m_Answer(answer) {}
    bool hasToRefresh() override
    {
      m_Log.push_back(m_Id);
      return m_Answer;
    }
    // The negated id marks a refresh in the same log as the questions, so ids have to start at 1:
    // zero would look the same in both roles.
    void doRefresh() override { m_Log.push_back(-m_Id); }
    // The log is held by reference and has to outlive the probes that write to it.
    std::vector<int> &m_Log;
    int m_Id;
    bool m_Answer;
  };
  std::vector<int> log;
  auto probe = [&log](int id, bool answer) { return t_CSGTreeHandle(new OrderProbe(log, id, answer)); };
  // The yes sits in the middle of the tree, under a handle, so the log shows both that the
  // question passes through the handle and that probes 3 and 4 are still asked after it.
  t_CSGTreeHandle tree = op(
      CSGTree_op::e_Union,
      op(CSGTree_op::e_Difference, probe(1, false), t_CSGTreeHandle(new CSGTree_handle("h", probe(2, true)))),
      t_CSGTreeHandle(new CSGTree_merge({probe(3, false), probe(4, false)})));
  EXPECT_TRUE(tree->hasToRefresh());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), log);
  log.clear();
  // Calling doRefresh directly skips the questions, so the log holds negative ids alone, in the
  // same order as the questions before.
  tree->doRefresh();
  EXPECT_EQ((std::vector<int>{-1, -2, -3, -4}), log);
  log.clear();
  // The walk covers just the subtree it starts from: the merge sees probes 3 and 4, both false,
  // and the yes of probe 2 does not reach it.
  EXPECT_FALSE(tree->getChild(1)->hasToRefresh());
  EXPECT_EQ((std::vector<int>{3, 4}), log);

  t_CSGTreeHandle broken = op(CSGTree_op::e_Union, probe(5, false), t_CSGTreeHandle());
  EXPECT_THROW(broken->hasToRefresh(), LibOrn::Errors::Fatal);
  // The failed walk leaves nothing behind: the next question walks normally.
  log.clear();
  EXPECT_TRUE(tree->hasToRefresh());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), log);
}

// R(A(A1, A2), B(B1)): the children of each node are appended together when
// it is reached, so the order is A, B, A1, A2, B1.
TEST(CSGTreeBase, NodeQueriesFollowTheirOrder)
{
  t_CSGTreeHandle a1 = bare(), a2 = bare(), b1 = bare();
  // The three transforms on the path to a1 are translation, scale, translation. Scale and
  // translation do not commute, so a product taken in the wrong order would give another matrix.
  a1->m_Transform = translation(0, 0, 3);
  t_CSGTreeHandle a = op(CSGTree_op::e_Union, a1, a2);
  a->m_Transform = scale(2, 2, 2);
  t_CSGTreeHandle b(new CSGTree_handle("B", b1));
  t_CSGTreeHandle r = op(CSGTree_op::e_Difference, a, b);
  r->m_Transform = translation(1, 0, 0);

  std::vector<t_CSGTreeHandle> d;
  // The starting node is not part of its own descendants, hence five entries and not six.
  r->getDescendants(d);
  ASSERT_EQ(5u, d.size());
  EXPECT_EQ(a.raw(), d[0].raw());
  EXPECT_EQ(b.raw(), d[1].raw());
  EXPECT_EQ(a1.raw(), d[2].raw());
  EXPECT_EQ(a2.raw(), d[3].raw());
  EXPECT_EQ(b1.raw(), d[4].raw());

  std::vector<std::pair<t_CSGTreeHandle, m4x4f>> dt;
  // The identity is the starting matrix, so an entry holds the product of the transforms from r
  // down to that node, with the node's own transform last.
  r->getDescendantsTransforms(m4x4f(), dt);
  ASSERT_EQ(5u, dt.size());
  EXPECT_EQ(a1.raw(), dt[2].first.raw());
  expectMatrixNear(r->m_Transform * a->m_Transform * a1->m_Transform, dt[2].second);

  std::vector<std::pair<t_CSGTreeHandle, m4x4f>> none;
  a1->getDescendantsTransforms(m4x4f(), none);
  EXPECT_TRUE(none.empty());

  std::vector<t_CSGTreeHandle> prims;
  // The operator nodes and the handle are left out because they are not primitives; the leaves
  // keep their order from the descendant list.
  r->getPrimitives(prims);
  ASSERT_EQ(3u, prims.size());
  EXPECT_EQ(a1.raw(), prims[0].raw());
  EXPECT_EQ(a2.raw(), prims[1].raw());
  EXPECT_EQ(b1.raw(), prims[2].raw());
}

// ---- Boolean, brush and merge ------------------------------------------------

TEST(CSGTreeStructure, TypesAndTexts)
{
  struct t_Case
  {
    CSGTree_op::e_csg_op kind;
    const char *type;
    const char *text;
  };
  const t_Case cases[] = {{CSGTree_op::e_Union, "<union>", "( empty || empty )"},
                          {CSGTree_op::e_Difference, "<difference>", "( empty && ! empty )"},
                          {CSGTree_op::e_Intersection, "<intersection>", "( empty && empty )"}};
  for (const t_Case &c : cases) {
    t_CSGTreeHandle n = op(c.kind, bare(), bare());
    EXPECT_EQ(c.type, n->type());
    EXPECT_EQ(c.text, n->toString());
    EXPECT_FALSE(n->isPrimitive());
    EXPECT_EQ(2, n->getNumChildren());
  }
  // The merge writes a comma after its child even when no other child follows.
  EXPECT_EQ("<merge>(empty,)", t_CSGTreeHandle(new CSGTree_merge({bare()}))->toString());
  // The brush number is not part of the text, so two brushes that differ only in their number read
  // the same.
  EXPECT_EQ("<brush>(empty)", t_CSGTreeHandle(new CSGTree_brush(bare(), 7))->toString());
  EXPECT_EQ("<handle:N>(empty)", t_CSGTreeHandle(new CSGTree_handle("N", bare()))->toString());
  EXPECT_EQ("<magnet:N>", t_CSGTreeHandle(new CSGTree_magnet("N"))->toString());
  t_CSGTreeHandle nested = op(CSGTree_op::e_Union, bare(), t_CSGTreeHandle(new CSGTree_brush(bare(), 1)));
  EXPECT_EQ("( empty || <brush>(empty) )", nested->toString());
}

TEST(CSGTreeStructure, EmptyChildSlotsRaiseInvalidPointer)
{
  // Building a boolean with a null operand succeeds; the error comes later, when text, box or
  // clone needs the missing child.
  t_CSGTreeHandle u = op(CSGTree_op::e_Union, bare(), t_CSGTreeHandle());
  EXPECT_THROW(u->toString(), LibOrn::Errors::Fatal);
  EXPECT_THROW(u->bbox(), LibOrn::Errors::Fatal);
  EXPECT_THROW(u->clone(), LibOrn::Errors::Fatal);
  t_CSGTreeHandle h(new CSGTree_handle("h", t_CSGTreeHandle()));
  EXPECT_THROW(h->bbox(), LibOrn::Errors::Fatal);
  std::vector<t_CSGTreeHandle> v;
  // The two single-child kinds differ on a null child: the brush leaves it out of the list, while
  // the handle adds a null entry that callers have to test.
  t_CSGTreeHandle(new CSGTree_brush(t_CSGTreeHandle(), 0))->getChildren(v);
  EXPECT_TRUE(v.empty());
  h->getChildren(v);
  ASSERT_EQ(1u, v.size());
  EXPECT_TRUE(v[0].isNull());
}

TEST(CSGTreeStructure, BooleanBoxSkipsPointsButKeepsFlatBoxes)
{
  t_CSGTreeHandle sphere(new CSGTree_sphere());
  // Scaled by 2, the sphere reaches from -1 to 1, so the unscaled one has a radius of 0.5.
  sphere->m_Transform = scale(2, 2, 2);
  t_CSGTreeHandle magnet(new CSGTree_magnet("m"));
  magnet->m_Transform = translation(5, 0, 2);
  expectBox(magnet->bbox(), v3f(5, 0, 2), v3f(5, 0, 2));
  // The magnet's box is the single point (5, 0, 2). Were it counted, the maximum would grow to (5,
  // 1, 2).
  expectBox(op(CSGTree_op::e_Union, sphere, magnet)->bbox(), v3f(-1, -1, -1), v3f(1, 1, 1));

  // A child box flat in z (a boolean squashed by its transform) still
  // counts in a boolean.
  t_CSGTreeHandle flat = op(CSGTree_op::e_Union, cubeNode(v3f(0, 0, 0), v3f(3, 1, 1)), bare());
  flat->m_Transform = scale(1, 1, 0);
  expectBox(op(CSGTree_op::e_Union, flat, bare())->bbox(), v3f(0, 0, 0), v3f(3, 1, 0));

  t_CSGTreeHandle a = cubeNode(v3f(0, 0, 0), v3f(1, 1, 1));
  t_CSGTreeHandle b = cubeNode(v3f(5, 5, 5), v3f(6, 6, 6));
  // The operator does not matter for the box, which encloses both operands. It is an outer bound:
  // a minus b lies within a, and the intersection of these two separate cubes is empty, yet both
  // boxes run from 0 to 6.
  expectBox(op(CSGTree_op::e_Difference, a, b)->bbox(), v3f(0, 0, 0), v3f(6, 6, 6));
  expectBox(op(CSGTree_op::e_Intersection, a, b)->bbox(), v3f(0, 0, 0), v3f(6, 6, 6));
}

TEST(CSGTreeStructure, BrushBoxOfFlatChildIsEmpty)
{
  // A boolean child whose own box is flat: the union gives a flat box, the
  // brush transforms it into the empty box.
  t_CSGTreeHandle flat = op(CSGTree_op::e_Union, cubeNode(v3f(0, 0, 0), v3f(1, 1, 1)), bare());
  flat->m_Transform = scale(1, 1, 0);
  expectBox(flat->bbox(), v3f(0, 0, 0), v3f(1, 1, 0));
  expectEmptyBox(t_CSGTreeHandle(new CSGTree_brush(flat, 0))->bbox());
}

// Each operand's corners are rotated on their own in a boolean, while the
// merge rotates the union box.
TEST(CSGTreeStructure, RotatedBooleanIsTighterThanRotatedMerge)
{
  // The cubes lie along the diagonal x = y, which a 45 degree turn maps onto the y axis. Both then
  // span -0.7071 to 0.7071 in x, giving the boolean a width of 1.41421. The merge turns the joint
  // 11 by 11 box instead, whose width becomes 11 times 1.41421, or 15.5563.
  t_CSGTreeHandle a = cubeNode(v3f(0, 0, 0), v3f(1, 1, 1));
  t_CSGTreeHandle b = cubeNode(v3f(10, 10, 0), v3f(11, 11, 1));
  t_CSGTreeHandle u = op(CSGTree_op::e_Union, a, b);
  u->m_Transform = rotationZ(45);
  t_CSGTreeHandle m(new CSGTree_merge({a, b}));
  m->m_Transform = rotationZ(45);
  const AABox bu = u->bbox(), bm = m->bbox();
  EXPECT_NEAR(1.41421f, bu.maxs.x - bu.mins.x, 1e-3f);
  EXPECT_NEAR(15.5563f, bm.maxs.x - bm.mins.x, 1e-3f);
}

TEST(CSGTreeStructure, BooleanCloneCopiesSecondOperandFirst)
{
  t_CSGTreeHandle u = op(CSGTree_op::e_Intersection, bare(), bare());
  u->m_Transform = translation(1, 2, 3);
  t_CSGTreeHandle c(u->clone());
  // Identifiers reveal the order of construction: the second operand's copy gets k, the first's k
  // + 1 and the new boolean k + 2. Code that relies on identifiers depends on this order.
  const uint32_t first = c->getChild(0)->uniqueID().Data1;
  const uint32_t second = c->getChild(1)->uniqueID().Data1;
  EXPECT_EQ(second + 1, first);
  EXPECT_EQ(first + 1, c->uniqueID().Data1);
  EXPECT_EQ("<intersection>", c->type());
  EXPECT_EQ(u->m_Transform, c->m_Transform);
  EXPECT_NE(u->getChild(0).raw(), c->getChild(0).raw());
}

TEST(CSGTreeStructure, MergeSharesPrimitivesAndCopiesNestedMerges)
{
  t_CSGTreeHandle p = bare();
  t_CSGTreeHandle inner(new CSGTree_merge({bare()}));
  t_CSGTreeHandle m(new CSGTree_merge({p, inner}));
  EXPECT_EQ(p.raw(), m->getChild(0).raw());
  // A nested merge is cloned on the way in, together with its own children, so later changes to
  // inner do not reach m.
  EXPECT_NE(inner.raw(), m->getChild(1).raw());
  EXPECT_EQ("<merge>", m->getChild(1)->type());
  EXPECT_NE(inner->getChild(0).raw(), m->getChild(1)->getChild(0).raw());

  // The vector starts with three entries to show that getChildren replaces what it finds: two
  // remain, not five.
  std::vector<t_CSGTreeHandle> v(3, bare());
  m->getChildren(v);
  ASSERT_EQ(2u, v.size());
  EXPECT_EQ(p.raw(), v[0].raw());

  // A merge needs at least one child, and the constructor itself refuses an empty list.
  EXPECT_THROW(CSGTree_merge(std::vector<t_CSGTreeHandle>()), LibOrn::Errors::Fatal);
}

TEST(CSGTreeStructure, BrushAndHandleClonesAreDeep)
{
  t_CSGTreeHandle leaf = bare();
  t_CSGTreeHandle br(new CSGTree_brush(leaf, 9));
  br->m_Transform = translation(0, 1, 0);
  t_CSGTreeHandle c(br->clone());
  EXPECT_EQ(9, dynamic_cast<CSGTree_brush *>(c.raw())->brush());
  // Cloning a brush or a handle also clones the child, so the copy can be changed without touching
  // the original leaf.
  EXPECT_NE(leaf.raw(), c->getChild(0).raw());
  EXPECT_EQ(br->m_Transform, c->m_Transform);
  t_CSGTreeHandle h(new CSGTree_handle("n", leaf));
  t_CSGTreeHandle hc(h->clone());
  EXPECT_EQ("<handle:n>(empty)", hc->toString());
  EXPECT_NE(leaf.raw(), hc->getChild(0).raw());
}

// ---- Mesh, handle and magnet -------------------------------------------------

TEST(CSGTreeLeaves, MeshNodeTextKeyAndSharedMesh)
{
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> mesh(newSceneMesh(3, 1));
  mesh->posAt(0) = v3f(0, 0, 0);
  mesh->posAt(1) = v3f(1, 0, 0);
  mesh->posAt(2) = v3f(0, 1, 0);
  mesh->triangleAt(0) = LibOrn::Math::Tuple<unsigned, 3>(0, 1, 2);
  // The display text and the key are separate arguments: toString shows the former and hash
  // returns the latter.
  t_CSGTreeHandle n(new CSGTree_mesh(mesh, "box,1.00", false, "box"));
  EXPECT_EQ("<mesh: box,1.00>", n->toString());
  EXPECT_EQ("<mesh>", n->type());
  EXPECT_EQ("box", n->hash());
  // Planar in z = 0: the empty box whatever the transform.
  expectEmptyBox(n->bbox());
  n->m_Transform = rotationZ(30);
  expectEmptyBox(n->bbox());

  // One reference belongs to the local pointer and one to the node. The clone adds a third, as it
  // shares the mesh instead of copying it, so editing the vertices changes both nodes.
  EXPECT_EQ(2u, mesh.refCount());
  t_CSGTreeHandle c(n->clone());
  EXPECT_EQ(3u, mesh.refCount());
  EXPECT_EQ("box", c->hash());
  EXPECT_TRUE(c->isSameUnderTransforms(c->m_Transform, n->m_Transform));
  c = nullptr;
  EXPECT_EQ(2u, mesh.refCount());

  // A mesh node may be built without a mesh: its text still works, but the box needs the vertices
  // and raises the error.
  t_CSGTreeHandle noMesh(
      new CSGTree_mesh(LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh>(), "x", false, ""));
  EXPECT_THROW(noMesh->bbox(), LibOrn::Errors::Fatal);
  EXPECT_EQ("<mesh: x>", noMesh->toString());
}

TEST(CSGTreeLeaves, HandleAndMagnetBoxes)
{
  expectEmptyBox(t_CSGTreeHandle(new CSGTree_handle("n", bare()))->bbox());
  t_CSGTreeHandle cube = cubeNode(v3f(-1, -1, -1), v3f(1, 1, 1));
  t_CSGTreeHandle h(new CSGTree_handle("n", cube));
  h->m_Transform = translation(10, 0, 0);
  expectBox(h->bbox(), v3f(9, -1, -1), v3f(11, 1, 1));
  EXPECT_FALSE(h->isPrimitive());

  t_CSGTreeHandle magnet(new CSGTree_magnet("m"));
  magnet->m_Transform = translation(5, 0, 2);
  // Having no children does not make a node a primitive: the magnet is a leaf and still answers
  // false.
  EXPECT_FALSE(magnet->isPrimitive());
  // Here the magnet is the first operand, where the earlier union had it second; its point box is
  // skipped on either side.
  expectBox(op(CSGTree_op::e_Union, magnet, cube)->bbox(), v3f(-1, -1, -1), v3f(1, 1, 1));
  t_CSGTreeHandle mc(magnet->clone());
  EXPECT_EQ("<magnet:m>", mc->toString());
  // Unlike the bare node's clone, the magnet's clone keeps the transform.
  EXPECT_EQ(magnet->m_Transform, mc->m_Transform);
}
