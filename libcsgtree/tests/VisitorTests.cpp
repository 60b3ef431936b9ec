// Whole-tree walks: text form, deep copy, bounding box, descendants with
// transforms, primitives, brushes, membership.

#include "TreeFixtures.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_merge.h"
#include "libcsgtree/EmptyScene.h"
#include "libcsgtree/engine.h"
#include "libcsgtree_public/CSGTreeWalkHooks.h"

using namespace TreeFixtures;

namespace {

// A node kind from outside the library that the walks print and copy through
// the hooks (as the script node does): one child slot of its own.
class FileNode : public CSGTree, public CSGTreeWalkHooks
{
public:
  // Keeps the given handle, so the child is shared with the caller and not copied.
  FileNode(const std::string &file, t_CSGTreeHandle child) : m_File(file), m_Child(child) {}
  ~FileNode() override { m_Child = nullptr; }
  std::string type() const override { return "<script>"; }
  bool isPrimitive() const override { return false; }
  int getNumChildren() override { return 1; }
  // The return type is a reference, so an index other than 0 needs a real handle to refer to: the
  // shared empty node.
  t_CSGTreeHandle &getChild(unsigned i) override { return i == 0 ? m_Child : s_EmptyNode; }
  // Passes the slot itself, so a walk can replace the child in place.
  void applyOnChildren(std::function<void(t_CSGTreeHandle &)> f) override { f(m_Child); }
  // Appears inside the type in the text form: model.lua gives <script:model.lua>.
  std::string walkFilePath() const override { return m_File; }
  // A shallow copy that still points to the same child. The deep copy then puts a cloned child
  // into the slot.
  CSGTree *walkCopy() const override { return new FileNode(m_File, m_Child); }

  std::string m_File;
  t_CSGTreeHandle m_Child;
};

// Gathers part of each node's id so that two trees can be checked for common nodes. A shared node
// adds one entry, since the result is a set.
void collectIds(const t_CSGTreeHandle &tree, std::set<uint32_t> &ids)
{
  std::vector<t_CSGTreeHandle> all;
  CSGTreeVisitor::getDescendants(tree, all);
  // getDescendants leaves out the root, so it is added by hand.
  all.push_back(tree);
  for (const t_CSGTreeHandle &n : all) {
    ids.insert(n->uniqueID().Data1);
  }
}

TEST(TreeWalks, SingleLeaf)
{
  t_CSGTreeHandle s = csgtree_sphere(2);
  // The radius of 2 lives in the transform, which the text leaves out, so the unit radius 0.5 is
  // printed.
  EXPECT_EQ("sphere,0.5", CSGTreeVisitor::toString(s));
  expectBox(CSGTreeVisitor::bbox(s), v3f(-2, -2, -2), v3f(2, 2, 2));
  std::vector<t_CSGTreeHandle> d;
  CSGTreeVisitor::getDescendants(s, d);
  CSGTreeVisitor::t_Transforms dt;
  CSGTreeVisitor::getDescendantsTransforms(s, m4x4f(), dt);
  EXPECT_TRUE(d.empty());
  EXPECT_TRUE(dt.empty());
  // Unlike getDescendants, this includes the root when it is itself a primitive. The vector can be
  // reused because it was just found empty.
  CSGTreeVisitor::getPrimitives(s, d);
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(s.raw(), d[0].raw());
  t_CSGTreeHandle c(CSGTreeVisitor::clone(s));
  EXPECT_EQ(s->m_Transform, c->m_Transform);
  // A clone keeps the placement but gets an id of its own.
  EXPECT_NE(s->uniqueID(), c->uniqueID());
  EXPECT_TRUE(CSGTreeVisitor::brushes(s).empty());
}

// A row builds its tree on demand, when the loop reaches it.
struct t_TextCase
{
  const char *name;
  std::function<t_CSGTreeHandle()> make;
  const char *text;
};

// Union prints as ||, intersection as && and difference as && !, in parentheses. An empty slot
// prints nothing, while a bare node prints empty. Transforms and brush indices do not show, so
// equal text does not prove equal trees.
TEST(TreeWalks, TextForms)
{
  const t_TextCase cases[] = {
      {"brush over union and difference",
       [] {
         return csgtree_wrap_in_brush(
             csgtree_union(csgtree_sphere(1), csgtree_difference(csgtree_magnet("a"), csgtree_magnet("b"))),
             0);
       },
       "<brush>((sphere,0.5 || (<magnet:a> && ! <magnet:b>)))"},
      {"empty first operand", [] { return csgtree_intersection(t_CSGTreeHandle(), csgtree_magnet("b")); },
       "( && <magnet:b>)"},
      {"merge separates by commas",
       [] {
         return csgtree_array_merge({csgtree_sphere(1), csgtree_sphere(2), bare()});
       },
       "<merge>(sphere,0.5,sphere,0.5,empty)"},
      {"handle shows its name", [] { return csgtree_handle("part", csgtree_magnet("m")); },
       "<handle:part>(<magnet:m>)"},
      {"brush index is not shown", [] { return csgtree_wrap_in_brush(bare(), 17); }, "<brush>(empty)"},
      {"brush with an empty slot", [] { return csgtree_wrap_in_brush(t_CSGTreeHandle(), 1); }, "<brush>()"},
      {"foreign node through the hooks",
       [] { return t_CSGTreeHandle(new FileNode("model.lua", csgtree_wrap_in_brush(csgtree_sphere(1), 0))); },
       "<script:model.lua>(<brush>(sphere,0.5))"},
  };
  for (const t_TextCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, CSGTreeVisitor::toString(c.make()));
  }
}

TEST(TreeWalks, BoxesUniteLeavesThroughTheirAncestors)
{
  t_CSGTreeHandle a = cubeNode(v3f(0, 0, 0), v3f(1, 1, 1));
  t_CSGTreeHandle b = cubeNode(v3f(5, 5, 5), v3f(6, 6, 6));
  // The box ignores the operation: b cannot add to a - b, yet its corner at 6 still counts. The
  // intersection of these disjoint cubes is likewise not empty here.
  expectBox(CSGTreeVisitor::bbox(csgtree_difference(a, b)), v3f(0, 0, 0), v3f(6, 6, 6));
  expectBox(CSGTreeVisitor::bbox(csgtree_intersection(a, b)), v3f(0, 0, 0), v3f(6, 6, 6));

  t_CSGTreeHandle moved = csgtree_union(a, csgtree_handle("h", b));
  // Set on the union, so it must reach b through the handle as well: x from 0 to 6 becomes 10 to
  // 16.
  moved->m_Transform = translation(10, 0, 0);
  expectBox(CSGTreeVisitor::bbox(csgtree_wrap_in_brush(moved, 0)), v3f(10, 0, 0), v3f(16, 6, 6));

  expectEmptyBox(CSGTreeVisitor::bbox(csgtree_handle("h", bare())));
  expectEmptyBox(CSGTreeVisitor::bbox(t_CSGTreeHandle()));

  // A child squashed flat by its parent's matrix adds nothing.
  t_CSGTreeHandle squashed = csgtree_handle("flat", a);
  // A z scale of 0 makes the matrix singular. Had the flat square counted, the box would begin at
  // 0 and not at 5.
  squashed->m_Transform = scale(1, 1, 0);
  expectBox(CSGTreeVisitor::bbox(csgtree_union(squashed, b)), v3f(5, 5, 5), v3f(6, 6, 6));

  // Each leaf box is carried through the rotation on its own.
  t_CSGTreeHandle c = cubeNode(v3f(10, 10, 0), v3f(11, 11, 1));
  t_CSGTreeHandle rotated = csgtree_union(a, c);
  rotated->m_Transform = rotationZ(45);
  const AABox box = CSGTreeVisitor::bbox(rotated);
  // After the turn both cubes are centred on x = 0 and are sqrt(2) wide. Rotating the united box
  // from 0 to 11 instead would give 11 * sqrt(2), about 15.6.
  EXPECT_NEAR(1.41421f, box.maxs.x - box.mins.x, 1e-3f);
}

// One sphere hangs below two handles, so the tree has four nodes below the root by path but three
// distinct ones.
TEST(TreeWalks, SharedNodesAreReachedOncePerPath)
{
  t_CSGTreeHandle shared = csgtree_sphere(1);
  shared->m_Transform = translation(0, 0, 1);
  t_CSGTreeHandle left = csgtree_handle("L", shared);
  left->m_Transform = translation(1, 0, 0);
  t_CSGTreeHandle right = csgtree_handle("R", shared);
  right->m_Transform = translation(2, 0, 0);
  t_CSGTreeHandle root = csgtree_union(left, right);
  root->m_Transform = scale(2, 2, 2);

  std::vector<t_CSGTreeHandle> d;
  CSGTreeVisitor::getDescendants(root, d);
  ASSERT_EQ(4u, d.size()); // pre-order: L, shared, R, shared
  EXPECT_EQ(left.raw(), d[0].raw());
  EXPECT_EQ(shared.raw(), d[1].raw());
  EXPECT_EQ(right.raw(), d[2].raw());
  EXPECT_EQ(shared.raw(), d[3].raw());

  CSGTreeVisitor::t_Transforms dt;
  // The given matrix stands outside the root's own, and the products run from the outside in:
  // given, root, handle, sphere.
  CSGTreeVisitor::getDescendantsTransforms(root, translation(0, 5, 0), dt);
  ASSERT_EQ(4u, dt.size());
  expectMatrixNear(translation(0, 5, 0) * root->m_Transform * left->m_Transform, dt[0].second);
  expectMatrixNear(translation(0, 5, 0) * root->m_Transform * left->m_Transform * shared->m_Transform,
                   dt[1].second);
  // The same sphere as in dt[1], now placed through the right handle, so x shifts by 2 and not by
  // 1 before the root's scale.
  expectMatrixNear(translation(0, 5, 0) * root->m_Transform * right->m_Transform * shared->m_Transform,
                   dt[3].second);

  t_CSGTreeHandle copy(CSGTreeVisitor::clone(root));
  // Cloning follows paths as well, so the shared sphere becomes two separate nodes and the sharing
  // is lost.
  EXPECT_NE(copy->getChild(0)->getChild(0).raw(), copy->getChild(1)->getChild(0).raw());
  EXPECT_EQ(CSGTreeVisitor::toString(root), CSGTreeVisitor::toString(copy));

  std::vector<t_CSGTreeHandle> prims;
  CSGTreeVisitor::getPrimitives(root, prims);
  // Counted once per path, so the single sphere appears twice.
  EXPECT_EQ(2u, prims.size());
}

// The tree mixes a brush, a difference, a merge with a bare node, and a handle, so that copying is
// tried on several kinds of node at once.
TEST(TreeWalks, DeepCopyMakesNewNodesOnly)
{
  t_CSGTreeHandle tree = csgtree_wrap_in_brush(
      csgtree_difference(csgtree_array_merge({csgtree_sphere(1), csgtree_box(2, true), bare()}),
                         csgtree_handle("h", csgtree_cone(1, 0.5f, 2, false))),
      3);
  // Set below the root, to show that inner transforms are copied too.
  tree->getChild(0)->m_Transform = translation(1, 2, 3);
  t_CSGTreeHandle copy(CSGTreeVisitor::clone(tree));
  EXPECT_EQ(CSGTreeVisitor::toString(tree), CSGTreeVisitor::toString(copy));
  EXPECT_EQ(tree->getChild(0)->m_Transform, copy->getChild(0)->m_Transform);
  // The brush index is missing from the text form, so it needs a check of its own.
  EXPECT_EQ(std::set<int>{3}, CSGTreeVisitor::brushes(copy));
  // The merge node is reached through the brush and the difference, and must keep its three slots,
  // the bare one included.
  EXPECT_EQ(3, copy->getChild(0)->getChild(0)->getNumChildren());
  std::set<uint32_t> ids, copyIds;
  collectIds(tree, ids);
  collectIds(copy, copyIds);
  for (uint32_t id : copyIds) {
    EXPECT_EQ(0u, ids.count(id));
  }
  std::vector<t_CSGTreeHandle> copied;
  CSGTreeVisitor::getDescendants(copy, copied);
  for (const t_CSGTreeHandle &n : copied) {
    // Membership goes by node, not by content: the copies print like their sources and still do
    // not belong to the source tree.
    EXPECT_FALSE(CSGTreeVisitor::containsAsDescendant(tree, n));
    EXPECT_TRUE(CSGTreeVisitor::containsAsDescendant(copy, n));
  }
  // The root counts as contained in itself here, although getDescendants does not list it.
  EXPECT_TRUE(CSGTreeVisitor::containsAsDescendant(tree, tree));

  // A foreign node is copied through its hook and its slot filled with a copy.
  t_CSGTreeHandle sphere = csgtree_sphere(1);
  t_CSGTreeHandle file(new FileNode("m.lua", sphere));
  t_CSGTreeHandle fileCopy(CSGTreeVisitor::clone(file));
  EXPECT_EQ("<script:m.lua>(sphere,0.5)", CSGTreeVisitor::toString(fileCopy));
  // walkCopy handed over the original child, so a different node here shows that the slot was
  // refilled.
  EXPECT_NE(sphere.raw(), fileCopy->getChild(0).raw());
  EXPECT_EQ(2u, sphere.refCount()); // only the source node and this test hold it
}

TEST(TreeWalks, BrushSetIsAscendingAndUnique)
{
  t_CSGTreeHandle tree = csgtree_array_union(
      {csgtree_wrap_in_brush(bare(), 2), csgtree_wrap_in_brush(bare(), 0), csgtree_wrap_in_brush(bare(), 2)});
  // The index 2 occurs twice and is kept once. The outer parentheses stop the macro from splitting
  // its arguments at the comma inside the braces.
  EXPECT_EQ((std::set<int>{0, 2}), CSGTreeVisitor::brushes(tree));
  EXPECT_TRUE(CSGTreeVisitor::brushes(t_CSGTreeHandle()).empty());
}

TEST(TreeWalks, ResultsAreAppended)
{
  t_CSGTreeHandle tree = csgtree_union(csgtree_sphere(1), csgtree_sphere(2));
  std::vector<t_CSGTreeHandle> out(1, bare());
  CSGTreeVisitor::getDescendants(tree, out);
  CSGTreeVisitor::getPrimitives(tree, out);
  // One entry was there before, then come two descendants and two primitives, the same spheres
  // again: 1 + 2 + 2 = 5.
  EXPECT_EQ(5u, out.size());
}

// ---- Why a scene holds nothing ------------------------------------------------------------

struct t_EmptySceneCase
{
  const char *name;
  // The test calls this twice, once for each function it checks, so it must build a fresh tree on
  // each call.
  std::function<t_CSGTreeHandle()> scene;
  const char *cause; // "": none found
};

// Lets GoogleTest name the row in a failure message.
void PrintTo(const t_EmptySceneCase &c, std::ostream *os)
{
  *os << c.name;
}

// Multiplies from the left, so m acts after the size or place the node already has. It changes the
// node it is given and returns the same handle, so pass a node that nothing else uses.
t_CSGTreeHandle placed(const CSGTree::t_Matrix &m, t_CSGTreeHandle node)
{
  node->m_Transform = m * node->m_Transform;
  return node;
}

class EmptySceneCauses : public ::testing::TestWithParam<t_EmptySceneCase>
{
};

// "Nothing to slice!" once said no more: the scene tells why.
TEST_P(EmptySceneCauses, AreFoundInTheTree)
{
  // Looks at the cause alone; the check below covers how it is joined to a message.
  EXPECT_EQ(emptySceneCause(GetParam().scene()), GetParam().cause);
  const std::string shown = withEmptySceneCause("Nothing to slice!", GetParam().scene());
  // Without a cause the message comes back unchanged; otherwise the cause follows in parentheses.
  EXPECT_EQ(shown, GetParam().cause[0] == '\0' ? std::string("Nothing to slice!")
                                               : std::string("Nothing to slice! (") + GetParam().cause + ")");
}

// The rows separate shapes that are empty from shapes flattened by their placement: a box height
// of -1 reports an empty shape, a height of 0 a flattening transform. The NaN row puts the bad
// matrix below a union, so the walk has to look deeper than the brush. The mirror has determinant
// -1, which is not zero, so no cause is reported, even though the larger box removes the whole
// part. Row names end up in test names and may not contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Scenes, EmptySceneCauses,
    ::testing::Values(
        t_EmptySceneCase{"NoScene", [] { return t_CSGTreeHandle(); }, "nothing was emitted"},
        t_EmptySceneCase{"BareRoot", [] { return t_CSGTreeHandle(new CSGTree()); }, "nothing was emitted"},
        t_EmptySceneCase{
            "NegativeSize", [] { return csgtree_wrap_in_brush(csgtree_box(1, 1, -1, true), 0); },
            "every emitted shape is empty: a size of zero or below gives an empty shape, as does "
            "Void"},
        t_EmptySceneCase{"NaNPlacementBelowAUnion",
                         [] {
                           const CSGTree::t_Matrix nan =
                               CSGTree::t_Matrix::translation(LibOrn::Math::v3f(std::nanf(""), 0.0f, 0.0f));
                           return csgtree_wrap_in_brush(
                               csgtree_union(placed(nan, csgtree_sphere(1)), placed(nan, csgtree_sphere(2))),
                               0);
                         },
                         "a transform holds NaN or an infinite number"},
        t_EmptySceneCase{
            "ScaledToZero",
            [] {
              return csgtree_wrap_in_brush(
                  placed(CSGTree::t_Matrix::scale(LibOrn::Math::v3f(0.0f)), csgtree_box(1, true)), 3);
            },
            "a transform scales a shape to nothing, to zero or flat along some axis"},
        t_EmptySceneCase{"FlatAlongOneAxis",
                         [] { return csgtree_wrap_in_brush(csgtree_box(10, 10, 0, true), 0); },
                         "a transform scales a shape to nothing, to zero or flat along some axis"},
        // A mirror is no fault; a part cut away whole says nothing here.
        t_EmptySceneCase{"MirroredAndCutAway",
                         [] {
                           return csgtree_wrap_in_brush(
                               csgtree_difference(
                                   placed(CSGTree::t_Matrix::scale(LibOrn::Math::v3f(-1, 1, 1)),
                                          csgtree_box(1, true)),
                                   csgtree_box(2, true)),
                               0);
                         },
                         ""}),
    [](const ::testing::TestParamInfo<t_EmptySceneCase> &i) { return std::string(i.param.name); });

} // namespace
