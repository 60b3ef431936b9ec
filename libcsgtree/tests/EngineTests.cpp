// Construction functions: primitives from sizes (bad sizes give the empty
// node), booleans and balanced n-ary trees, merges, brushes, handles.

#include "TreeFixtures.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_cone.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace TreeFixtures;

namespace {

// NaN compares false with every number, so a check of the form size < 0 does not catch it. The
// rows using it expect the empty node, as for a negative size.
const float c_NaN = std::numeric_limits<float>::quiet_NaN();
// Infinity is positive and equals itself, so neither a sign check nor a NaN check stops it; it
// needs a test for finiteness.
const float c_Inf = std::numeric_limits<float>::infinity();

// One row of the table below. The node is made by a callback, so it is built inside the running
// test and not while the table is being filled.
struct t_PrimitiveCase
{
  const char *name;
  std::function<t_CSGTreeHandle()> make;
  const char *type; // "<empty>" for the empty node
  v3f lo, hi;       // expected box (unused for the empty node)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// t_PrimitiveCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const t_PrimitiveCase &c, std::ostream *os)
{
  *os << c.name;
}

class Primitives : public ::testing::TestWithParam<t_PrimitiveCase>
{
};

// World positions of a cone's mesh under its transform.
std::vector<v3f> worldVertices(const t_CSGTreeHandle &node)
{
  // The node must be of a tessellated kind, as the cones passed by the callers are; the cast gives
  // null for other kinds.
  CSGTree_tessellated *t = dynamic_cast<CSGTree_tessellated *>(node.raw());
  std::vector<v3f> out;
  const CSGTree_tessellated::t_MeshPtr m = t->mesh();
  for (unsigned v = 0; v < m->numVertices(); ++v) {
    // The mesh stores positions before the node's transform. Turning over and centring show up in
    // the coordinates once the transform is applied.
    out.push_back(node->m_Transform.mulPoint(m->posAt(v)));
  }
  return out;
}

// Magnets serve as leaves because their text shows their name, so the expected strings spell out
// the shape of the tree and the order of its elements.
t_CSGTreeHandle named(const char *n)
{
  return csgtree_magnet(n);
}

TEST_P(Primitives, KindAndBox)
{
  const t_PrimitiveCase &c = GetParam();
  t_CSGTreeHandle n = c.make();
  // An assertion, because the lines after it dereference the node.
  ASSERT_FALSE(n.isNull());
  EXPECT_EQ(c.type, n->type());
  // Wrapped in a string so that the characters are compared and not the two pointers.
  if (std::string(c.type) == "<empty>") {
    expectEmptyBox(n->bbox());
  } else {
    expectBox(n->bbox(), c.lo, c.hi);
  }
}

// A centred shape extends half its size each way: 2 by 4 by 6 gives -1,-2,-3 to 1,2,3. A cone's
// box takes the larger radius, so radii 5 and 0 give 5 either way up. One zero radius still makes
// a cone, but two give the empty node, and so does a cylinder of radius 0. The last argument turns
// the row names into test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Primitives,
    ::testing::Values(
        t_PrimitiveCase{"box_negative", [] { return csgtree_box(-1, true); }, "<empty>", {}, {}},
        t_PrimitiveCase{"box_nan", [] { return csgtree_box(c_NaN, false); }, "<empty>", {}, {}},
        t_PrimitiveCase{"box_infinite", [] { return csgtree_box(c_Inf, false); }, "<empty>", {}, {}},
        t_PrimitiveCase{"box3_negative", [] { return csgtree_box(1, 2, -0.5f, true); }, "<empty>", {}, {}},
        t_PrimitiveCase{"box3_nan", [] { return csgtree_box(1, c_NaN, 1, true); }, "<empty>", {}, {}},
        t_PrimitiveCase{"box_3", [] { return csgtree_box(3, false); }, "<mesh>", v3f(0, 0, 0), v3f(3, 3, 3)},
        t_PrimitiveCase{"box_3_centred", [] { return csgtree_box(3, true); }, "<mesh>",
                        v3f(-1.5f, -1.5f, -1.5f), v3f(1.5f, 1.5f, 1.5f)},
        t_PrimitiveCase{"box3_2_4_6", [] { return csgtree_box(2, 4, 6, false); }, "<mesh>", v3f(0, 0, 0),
                        v3f(2, 4, 6)},
        t_PrimitiveCase{"box3_2_4_6_centred", [] { return csgtree_box(2, 4, 6, true); }, "<mesh>",
                        v3f(-1, -2, -3), v3f(1, 2, 3)},
        t_PrimitiveCase{"cone_pointed_up", [] { return csgtree_cone(5, 0, 10, false); }, "<cone>",
                        v3f(-5, -5, 0), v3f(5, 5, 10)},
        t_PrimitiveCase{"cone_pointed_down", [] { return csgtree_cone(0, 5, 10, false); }, "<cone>",
                        v3f(-5, -5, 0), v3f(5, 5, 10)},
        t_PrimitiveCase{"cone_centred", [] { return csgtree_cone(4, 2, 10, true); }, "<cone>",
                        v3f(-4, -4, -5), v3f(4, 4, 5)},
        t_PrimitiveCase{
            "cone_both_radii_zero", [] { return csgtree_cone(0, 0, 10, false); }, "<empty>", {}, {}},
        t_PrimitiveCase{
            "cone_negative_height", [] { return csgtree_cone(1, 1, -1, false); }, "<empty>", {}, {}},
        t_PrimitiveCase{
            "cone_nan_radius", [] { return csgtree_cone(c_NaN, 1, 1, false); }, "<empty>", {}, {}},
        t_PrimitiveCase{"cylinder", [] { return csgtree_cylinder(2, 3, false); }, "<cone>", v3f(-2, -2, 0),
                        v3f(2, 2, 3)},
        t_PrimitiveCase{
            "cylinder_radius_zero", [] { return csgtree_cylinder(0, 3, true); }, "<empty>", {}, {}},
        t_PrimitiveCase{"sphere", [] { return csgtree_sphere(2); }, "<sphere>", v3f(-2, -2, -2),
                        v3f(2, 2, 2)},
        t_PrimitiveCase{"sphere_negative", [] { return csgtree_sphere(-1); }, "<empty>", {}, {}},
        t_PrimitiveCase{"sphere_infinite", [] { return csgtree_sphere(c_Inf); }, "<empty>", {}, {}}),
    [](const ::testing::TestParamInfo<t_PrimitiveCase> &info) { return std::string(info.param.name); });

// Zero is an accepted size, unlike a negative one: the node keeps its usual kind and the zero goes
// into the scale of its transform.
TEST(Construction, ZeroSizesGiveZeroScaledNodes)
{
  t_CSGTreeHandle b = csgtree_box(0, 0, 0, true);
  EXPECT_EQ("<mesh>", b->type());
  EXPECT_EQ(scale(0, 0, 0), b->m_Transform);
  t_CSGTreeHandle s = csgtree_sphere(0);
  EXPECT_EQ("<sphere>", s->type());
  EXPECT_EQ(scale(0, 0, 0), s->m_Transform);
}

// Every node hashing "box" holds the unit cube: the one-size box is the
// unit cube scaled, not a cube of edge e.
TEST(Construction, BoxesShareTheUnitCubeUnderTheirHash)
{
  t_CSGTreeHandle one = csgtree_box(2.5f, true);
  t_CSGTreeHandle three = csgtree_box(1, 2, 3, true);
  // The text carries a single number, so the label of the 1 by 2 by 3 box does not tell its full
  // size; that is in the transform.
  EXPECT_EQ("<mesh: box,2.50>", one->toString());
  EXPECT_EQ("<mesh: box,1.00>", three->toString());
  EXPECT_EQ("box", one->hash());
  EXPECT_EQ("box", three->hash());
  for (const t_CSGTreeHandle &n : {one, three}) {
    CSGTree_mesh *m = dynamic_cast<CSGTree_mesh *>(n.raw());
    // This is the box of the mesh itself, without the node's transform, hence half a unit each way
    // for both sizes.
    expectBox(m->m_Mesh->bbox(), v3f(-0.5f, -0.5f, -0.5f), v3f(0.5f, 0.5f, 0.5f));
  }
}

// The ratio is the smaller radius over the larger, whichever end is wider: 0/5 for both pointed
// cones and 2/4 = 0.5 for the centred one. The transform alone tells which way up the cone stands.
TEST(Construction, ConesAreTurnedOverWhenTheTopIsWider)
{
  t_CSGTreeHandle up = csgtree_cone(5, 0, 10, false);
  EXPECT_FLOAT_EQ(0.0f, dynamic_cast<CSGTree_cone *>(up.raw())->ratio());
  t_CSGTreeHandle down = csgtree_cone(0, 5, 10, false);
  EXPECT_FLOAT_EQ(0.0f, dynamic_cast<CSGTree_cone *>(down.raw())->ratio());
  for (const v3f &p : worldVertices(down)) {
    // Distance from the z axis, which is the cone's axis.
    const float r = std::sqrt(p.x * p.x + p.y * p.y);
    if (std::fabs(p.z) < 1e-5f) {
      EXPECT_NEAR(0.0f, r, 1e-5f); // the point at z = 0
    }
    // Selects the vertices on the rim of the base, with a little room for rounding.
    if (r > 4.99f) {
      EXPECT_NEAR(10.0f, p.z, 1e-5f); // the base of radius 5 at z = 10
    }
  }
  t_CSGTreeHandle centred = csgtree_cone(4, 2, 10, true);
  EXPECT_FLOAT_EQ(0.5f, dynamic_cast<CSGTree_cone *>(centred.raw())->ratio());
  for (const v3f &p : worldVertices(centred)) {
    const float r = std::sqrt(p.x * p.x + p.y * p.y);
    // Radius 4 is allowed at the bottom, z = -5, and 2 elsewhere. This relies on the mesh having
    // vertices at its two ends only: a ring halfway up would have radius 3 and fail.
    EXPECT_LE(r, (std::fabs(p.z + 5) < 1e-4f ? 4.0f : 2.0f) + 1e-4f);
  }
}

// Five elements split into 0 to 2 and 3 to 4, then the left three into 0 to 1 and 2. The printed
// nesting pins this split.
TEST(Construction, BalancedTreesGiveTheLeftHalfTheExtraElement)
{
  const std::vector<t_CSGTreeHandle> t = {named("0"), named("1"), named("2"), named("3"), named("4")};
  EXPECT_EQ("<empty>", csgtree_array_union({})->type());
  EXPECT_EQ("<empty>", csgtree_array_intersection({})->type());
  // A list of one returns that very node, with no operation around it.
  EXPECT_EQ(t[0].raw(), csgtree_array_union({t[0]}).raw());
  EXPECT_EQ("( <magnet:0> || <magnet:1> )", csgtree_array_union({t[0], t[1]})->toString());
  EXPECT_EQ("( ( <magnet:0> && <magnet:1> ) && <magnet:2> )",
            csgtree_array_intersection({t[0], t[1], t[2]})->toString());
  t_CSGTreeHandle five = csgtree_array_union(t);
  EXPECT_EQ("( ( ( <magnet:0> || <magnet:1> ) || <magnet:2> ) || ( <magnet:3> || <magnet:4> ) )",
            five->toString());
  // The right part is built first: its node has the smaller identifier.
  EXPECT_LT(five->getChild(1)->uniqueID().Data1, five->getChild(0)->uniqueID().Data1);
  // Identifiers grow in order of creation, and a parent is made after both of its children.
  EXPECT_LT(five->getChild(0)->uniqueID().Data1, five->uniqueID().Data1);
  // Subtrees are shared, not copied.
  EXPECT_EQ(t[4].raw(), five->getChild(1)->getChild(1).raw());

  // Both bounds are inclusive: 1 to 2 takes two elements.
  EXPECT_EQ("( <magnet:1> || <magnet:2> )", csgtree_array_union(t, 1, 2)->toString());
  // The last valid index is 4. The next two lines cover a first bound beyond the last and a
  // negative one.
  EXPECT_THROW(csgtree_array_union(t, 2, 5), LibOrn::Errors::Fatal);
  EXPECT_THROW(csgtree_array_intersection(t, 3, 2), LibOrn::Errors::Fatal);
  EXPECT_THROW(csgtree_array_union(t, -1, 0), LibOrn::Errors::Fatal);
}

TEST(Construction, DifferenceOfAList)
{
  const std::vector<t_CSGTreeHandle> t = {named("0"), named("1"), named("2")};
  EXPECT_EQ(t[0].raw(), csgtree_array_difference({t[0]}).raw());
  // The first element minus the union of all the others, printed as an intersection with a
  // complement.
  EXPECT_EQ("( <magnet:0> && ! ( <magnet:1> || <magnet:2> ) )", csgtree_array_difference(t)->toString());
  EXPECT_EQ("( <magnet:0> && ! <magnet:1> )", csgtree_difference(t[0], t[1])->toString());
  try {
    // Unlike the union and the intersection, which give the empty node for an empty list, a
    // difference has nothing to subtract from and raises.
    csgtree_array_difference({});
    FAIL() << "an empty list must raise";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_STREQ("[csgtree_array_difference] empty list of shapes", e.message());
  }
}

TEST(Construction, MergeAcceptsOnlyPrimitivesAndMerges)
{
  t_CSGTreeHandle inner = csgtree_array_merge({csgtree_sphere(1), csgtree_box(1, false)});
  EXPECT_EQ("<merge>", inner->type());
  t_CSGTreeHandle outer = csgtree_array_merge({csgtree_sphere(2), inner, t_CSGTreeHandle(new CSGTree())});
  // The inner merge counts as one child and is not flattened into its two; the plain CSGTree node
  // is accepted and counted too.
  EXPECT_EQ(3, outer->getNumChildren());
  EXPECT_EQ("<empty>", csgtree_array_merge({})->type());
  // A brush or a handle around a single sphere is refused just like a union, so the check looks at
  // the kind of the element itself and not at what it holds.
  const t_CSGTreeHandle refused[] = {csgtree_union(csgtree_sphere(1), csgtree_sphere(2)), csgtree_magnet("m"),
                                     csgtree_wrap_in_brush(csgtree_sphere(1), 0),
                                     csgtree_handle("h", csgtree_sphere(1))};
  for (const t_CSGTreeHandle &r : refused) {
    try {
      csgtree_array_merge({csgtree_sphere(1), r});
      FAIL() << r->type() << " must be refused";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_STREQ("merge table can only contain primitives (no composed shapes)", e.message());
    }
  }
  // A null handle in the list raises as well, and is not skipped.
  EXPECT_THROW(csgtree_array_merge({t_CSGTreeHandle()}), LibOrn::Errors::Fatal);
}

TEST(Construction, BrushHandleAndMagnet)
{
  t_CSGTreeHandle s = csgtree_sphere(1);
  t_CSGTreeHandle b = csgtree_wrap_in_brush(s, 42);
  EXPECT_EQ(42, dynamic_cast<CSGTree_brush *>(b.raw())->brush());
  // The brush refers to the given node itself, not to a copy.
  EXPECT_EQ(s.raw(), b->getChild(0).raw());
  EXPECT_EQ("<handle:part>(sphere,0.5)", csgtree_handle("part", s)->toString());
  t_CSGTreeHandle m = csgtree_magnet("top");
  EXPECT_EQ("<magnet:top>", m->toString());
  EXPECT_EQ(m4x4f(), m->m_Transform);
}

} // namespace
