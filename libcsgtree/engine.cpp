/*
 * Builds scene nodes and hands each out in a handle. Primitives keep a fixed small geometry and
 * carry size and position in m_Transform, so the order of the matrix products decides the
 * placement. Sizes are tested before a primitive is allocated, and unusable ones end in a bare
 * CSGTree. The list functions share balanced(), which folds a range of handles into binary nodes
 * through csgtree_op; a range of one returns the given handle itself.
 */
#include "libcsgtree/engine.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_cone.h"
#include "libcsgtree/CSGTree_handle.h"
#include "libcsgtree/CSGTree_magnet.h"
#include "libcsgtree/CSGTree_merge.h"
#include "libcsgtree/CSGTree_sphere.h"
#include "libcsgtree/shapes.h"

#include "LibOrn/Errors/Fatal.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

using CSGTreeTypes::t_Point;
typedef CSGTree::t_Matrix t_Matrix;

namespace {

// Not NaN, not infinite, not negative.
bool usableSize(float v)
{
  // Comparisons with NaN are false, so the first test rejects NaN as well as both infinities. Zero
  // passes, and flattens the shape through its scale.
  return std::fabs(v) <= FLT_MAX && v >= 0.0f;
}

t_CSGTreeHandle emptyNode()
{
  return t_CSGTreeHandle(new CSGTree());
}

// The size appears only in the name; the mesh is always the cube of edge 1, and the real
// dimensions must come in through the placement.
t_CSGTreeHandle unitBox(float nameSize, const t_Matrix &placement)
{
  // Large enough for any usable size: FLT_MAX prints 39 digits before the point, 46 characters
  // with "box," and ".00".
  char name[64];
  std::snprintf(name, sizeof(name), "box,%.2f", double(nameSize));
  CSGTree_mesh *node = new CSGTree_mesh(CSGTree_tessellated::t_MeshPtr(shape_box(1.0f)), name, false, "box");
  node->m_Transform = placement;
  return t_CSGTreeHandle(node);
}

// Folds trees[i..j] by halving, so the depth grows with the logarithm of the count. `who` only
// names the public caller in the error text.
t_CSGTreeHandle balanced(const char *who, CSGTree_op::e_csg_op kind,
                         const std::vector<t_CSGTreeHandle> &trees, int i, int j)
{
  // With i >= 0 and i <= j established first, j cannot be negative when it is cast to size_t.
  if (i < 0 || i > j || size_t(j) >= trees.size()) {
    throw LibOrn::Errors::Fatal("[%s] range %d to %d outside the %d shapes given", who, i, j,
                                int(trees.size()));
  }
  if (i == j) {
    return trees[size_t(i)];
  }
  if (j == i + 1) {
    return csgtree_op(kind, trees[size_t(i)], trees[size_t(j)]);
  }
  // The right part is built first: its nodes get the smaller identifiers.
  const int m = (i + j) / 2;
  // For 0 to 4, m is 2: the right part is t3 op t4 and the left is (t0 op t1) op t2. Two separate
  // statements fix the building order, which C++ would leave open for nested call arguments; the
  // operands still go in as left, right.
  t_CSGTreeHandle right = balanced(who, kind, trees, m + 1, j);
  t_CSGTreeHandle left = balanced(who, kind, trees, i, m);
  return csgtree_op(kind, left, right);
}

} // namespace

t_CSGTreeHandle csgtree_box(float e, bool centred)
{
  if (!usableSize(e)) {
    return emptyNode();
  }
  // The unit cube scaled, so that every node hashing to "box" holds the same
  // untransformed geometry.
  const t_Matrix s = t_Matrix::scale(t_Point(e, e, e));
  // The rightmost matrix acts first: for e = 10 the cube is scaled to -5..5, then moved by 5 to
  // span 0..10. Swapping the factors would scale the shift too.
  return unitBox(e, centred ? s : t_Matrix::translation(t_Point(e / 2, e / 2, e / 2)) * s);
}

t_CSGTreeHandle csgtree_box(float x, float y, float z, bool centred)
{
  if (!usableSize(x) || !usableSize(y) || !usableSize(z)) {
    return emptyNode();
  }
  const t_Matrix s = t_Matrix::scale(t_Point(x, y, z));
  // The name is "box,1.00" whatever the three sizes are; they live in the transform alone.
  return unitBox(1.0f, centred ? s : t_Matrix::translation(t_Point(x / 2, y / 2, z / 2)) * s);
}

t_CSGTreeHandle csgtree_cone(float r0, float r1, float h, bool centred)
{
  // Both radii at 0 must be caught here, as small / big below would be 0 / 0.
  if (!usableSize(r0) || !usableSize(r1) || !usableSize(h) || (r0 == 0.0f && r1 == 0.0f)) {
    return emptyNode();
  }
  const bool upsideDown = r1 > r0;
  const float big = upsideDown ? r1 : r0;
  const float small = upsideDown ? r0 : r1;
  // The node is always built with its wide end down, so the ratio stays within 0 to 1. For r0 = 2
  // and r1 = 5, big is 5 and the ratio 0.4, and the flip below puts the wide end on top.
  CSGTree_cone *cone = new CSGTree_cone(small / big);
  // The factor 2 * big turns the base radius of 0.5 in the node's own coordinates into big; z runs
  // from 0 to 1 there and becomes 0 to h.
  t_Matrix m = t_Matrix::scale(t_Point(2 * big, 2 * big, h));
  if (centred) {
    // Multiplied on the left, so the shift is applied after scaling and is in final units: 0..h
    // becomes -h/2..h/2.
    m = t_Matrix::translation(t_Point(0, 0, -h / 2)) * m;
  }
  // Multiplied on the right, so the mirroring acts on the 0..1 height before scaling and centring,
  // and works unchanged for either placement.
  if (upsideDown) {
    // z -> 1 - z: the wide end on top, same extent.
    m = m * (t_Matrix::translation(t_Point(0, 0, 1)) * t_Matrix::scale(t_Point(1, 1, -1)));
  }
  cone->m_Transform = m;
  return t_CSGTreeHandle(cone);
}

t_CSGTreeHandle csgtree_cylinder(float r, float h, bool centred)
{
  return csgtree_cone(r, r, h, centred);
}

t_CSGTreeHandle csgtree_sphere(float r)
{
  if (!usableSize(r)) {
    return emptyNode();
  }
  CSGTree_sphere *sphere = new CSGTree_sphere();
  // The node's own sphere has radius 0.5, hence the diameter as scale factor.
  sphere->m_Transform = t_Matrix::scale(t_Point(2 * r, 2 * r, 2 * r));
  return t_CSGTreeHandle(sphere);
}

t_CSGTreeHandle csgtree_wrap_in_brush(t_CSGTreeHandle tree, int brush)
{
  return t_CSGTreeHandle(new CSGTree_brush(tree, brush));
}

t_CSGTreeHandle csgtree_op(CSGTree_op::e_csg_op kind, t_CSGTreeHandle a, t_CSGTreeHandle b)
{
  return t_CSGTreeHandle(new CSGTree_op(kind, a, b));
}

t_CSGTreeHandle csgtree_union(t_CSGTreeHandle a, t_CSGTreeHandle b)
{
  return csgtree_op(CSGTree_op::e_Union, a, b);
}

t_CSGTreeHandle csgtree_difference(t_CSGTreeHandle a, t_CSGTreeHandle b)
{
  return csgtree_op(CSGTree_op::e_Difference, a, b);
}

t_CSGTreeHandle csgtree_intersection(t_CSGTreeHandle a, t_CSGTreeHandle b)
{
  return csgtree_op(CSGTree_op::e_Intersection, a, b);
}

t_CSGTreeHandle csgtree_handle(const std::string &name, t_CSGTreeHandle tree)
{
  return t_CSGTreeHandle(new CSGTree_handle(name, tree));
}

t_CSGTreeHandle csgtree_magnet(const std::string &name)
{
  return t_CSGTreeHandle(new CSGTree_magnet(name));
}

t_CSGTreeHandle csgtree_array_union(const std::vector<t_CSGTreeHandle> &trees)
{
  if (trees.empty()) {
    return emptyNode();
  }
  return balanced("csgtree_array_union", CSGTree_op::e_Union, trees, 0, int(trees.size()) - 1);
}

t_CSGTreeHandle csgtree_array_intersection(const std::vector<t_CSGTreeHandle> &trees)
{
  if (trees.empty()) {
    return emptyNode();
  }
  return balanced("csgtree_array_intersection", CSGTree_op::e_Intersection, trees, 0, int(trees.size()) - 1);
}

t_CSGTreeHandle csgtree_array_union(const std::vector<t_CSGTreeHandle> &trees, int i, int j)
{
  // Unlike the form without a range, an empty list throws here: no j can lie inside it.
  return balanced("csgtree_array_union", CSGTree_op::e_Union, trees, i, j);
}

t_CSGTreeHandle csgtree_array_intersection(const std::vector<t_CSGTreeHandle> &trees, int i, int j)
{
  return balanced("csgtree_array_intersection", CSGTree_op::e_Intersection, trees, i, j);
}

t_CSGTreeHandle csgtree_array_difference(const std::vector<t_CSGTreeHandle> &trees)
{
  if (trees.empty()) {
    throw LibOrn::Errors::Fatal("[csgtree_array_difference] empty list of shapes");
  }
  std::vector<t_CSGTreeHandle> rest(trees.begin() + 1, trees.end());
  if (rest.empty()) {
    return trees[0];
  }
  // Taking away one union leaves the same solid as taking the shapes away in turn, (A - B) - C = A
  // - (B + C), but keeps the tree shallow instead of one level deeper per shape.
  t_CSGTreeHandle removed =
      balanced("csgtree_array_difference", CSGTree_op::e_Union, rest, 0, int(rest.size()) - 1);
  return csgtree_difference(trees[0], removed);
}

t_CSGTreeHandle csgtree_array_merge(const std::vector<t_CSGTreeHandle> &trees)
{
  if (trees.empty()) {
    return emptyNode();
  }
  for (const t_CSGTreeHandle &t : trees) {
    // Merges are let through beside primitives, so merges can be nested. The whole list is checked
    // before the new node is made.
    if (!t->isPrimitive() && dynamic_cast<CSGTree_merge *>(t.raw()) == nullptr) {
      throw LibOrn::Errors::Fatal("merge table can only contain primitives (no composed shapes)");
    }
  }
  return t_CSGTreeHandle(new CSGTree_merge(trees));
}
