/*
 * Builds small matrices and nodes, and checks boxes, matrices and meshes for the CSG tree tests.
 * The builders return handles or matrices that a test combines into a tree, and the checks report
 * through GoogleTest expectations, so a failed one does not stop the test. The mesh check also
 * returns the signed volume, which the caller compares with its own expected value. The functions
 * are inline because several test sources include them, and they share no state.
 */
#pragma once
// Small builders and checks shared by the CSG tree tests.

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/SceneMesh.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace TreeFixtures {

typedef LibOrn::Math::Tuple<float, 3> v3f;
typedef CSGTree::t_Matrix m4x4f;
typedef CSGTree::t_BBox AABox;

inline m4x4f translation(float x, float y, float z)
{
  return m4x4f::translation(v3f(x, y, z));
}
inline m4x4f scale(float x, float y, float z)
{
  return m4x4f::scale(v3f(x, y, z));
}
// Takes degrees, while the matrix rotation works in radians.
inline m4x4f rotationZ(float degrees)
{
  return m4x4f::rotation(v3f(0, 0, 1), degrees * 3.14159265f / 180.0f);
}

// A node of the base class itself, which the walks print as empty.
inline t_CSGTreeHandle bare()
{
  return t_CSGTreeHandle(new CSGTree());
}

// A mesh node over the cube [lo, hi]^3 given by two corners.
inline t_CSGTreeHandle cubeNode(const v3f &lo, const v3f &hi)
{
  LibOrn::Mesh::TriangleMesh *m = newSceneMesh(8, 1);
  // Bits 0, 1 and 2 of k choose hi over lo in x, y and z: k = 5 gives (hi.x, lo.y, hi.z).
  for (unsigned k = 0; k < 8; ++k) {
    m->posAt(k) = v3f((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z);
  }
  // One triangle is enough, as the box tests rely on the eight points and not on a closed surface.
  m->triangleAt(0) = LibOrn::Math::Tuple<unsigned, 3>(0, 1, 2);
  return t_CSGTreeHandle(
      new CSGTree_mesh(LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh>(m), "cube", false, ""));
}

inline void expectBox(const AABox &b, const v3f &lo, const v3f &hi, float tol = 1e-4f)
{
  EXPECT_NEAR(lo.x, b.mins.x, tol);
  EXPECT_NEAR(lo.y, b.mins.y, tol);
  EXPECT_NEAR(lo.z, b.mins.z, tol);
  EXPECT_NEAR(hi.x, b.maxs.x, tol);
  EXPECT_NEAR(hi.y, b.maxs.y, tol);
  EXPECT_NEAR(hi.z, b.maxs.z, tol);
}

// The empty box is inverted, with mins at the largest float and maxs at its negative, so uniting
// it with a real box gives back the real one.
inline void expectEmptyBox(const AABox &b)
{
  EXPECT_EQ(3.4028235e38f, b.mins.x);
  EXPECT_EQ(3.4028235e38f, b.mins.y);
  EXPECT_EQ(3.4028235e38f, b.mins.z);
  EXPECT_EQ(-3.4028235e38f, b.maxs.x);
  EXPECT_EQ(-3.4028235e38f, b.maxs.y);
  EXPECT_EQ(-3.4028235e38f, b.maxs.z);
}

inline void expectMatrixNear(const m4x4f &expected, const m4x4f &actual, float tol = 1e-5f)
{
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(expected.data()[i], actual.data()[i], tol) << "element " << i;
  }
}

// Closed and consistently oriented: every directed edge used once and its
// reverse used once.  Returns the signed volume (positive when outward).
inline double checkClosedOutward(const LibOrn::Mesh::TriangleMesh &m)
{
  std::map<std::pair<unsigned, unsigned>, int> edges;
  for (unsigned t = 0; t < m.numTriangles(); ++t) {
    const LibOrn::Math::Tuple<unsigned, 3> &tri = m.triangleAt(t);
    for (int c = 0; c < 3; ++c) {
      EXPECT_LT(tri.data()[c], m.numVertices());
      // The modulo closes the loop, giving the edges 0-1, 1-2 and 2-0. Direction is part of the
      // key, so two neighbours wound alike collide on one entry.
      ++edges[std::make_pair(tri.data()[c], tri.data()[(c + 1) % 3])];
    }
  }
  for (const auto &e : edges) {
    EXPECT_EQ(1, e.second) << "directed edge " << e.first.first << "->" << e.first.second << " used twice";
    auto rev = edges.find(std::make_pair(e.first.second, e.first.first));
    EXPECT_TRUE(rev != edges.end()) << "edge " << e.first.first << "->" << e.first.second
                                    << " has no reverse";
  }
  double volume = 0.0;
  for (unsigned t = 0; t < m.numTriangles(); ++t) {
    const LibOrn::Math::Tuple<unsigned, 3> &tri = m.triangleAt(t);
    const v3f &a = m.posAt(tri.x), &b = m.posAt(tri.y), &c = m.posAt(tri.z);
    // A sixth of the determinant is the signed volume of the tetrahedron from the origin to this
    // triangle. Over a closed mesh the parts outside cancel, wherever the origin lies. Doubles
    // keep rounding small over many triangles.
    volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
               double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
               double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
              6.0;
  }
  return volume;
}

// Not normalised: the length is twice the area, and the direction follows the winding.
inline v3f triangleNormal(const LibOrn::Mesh::TriangleMesh &m, unsigned t)
{
  const LibOrn::Math::Tuple<unsigned, 3> &tri = m.triangleAt(t);
  return LibOrn::Math::cross(m.posAt(tri.y) - m.posAt(tri.x), m.posAt(tri.z) - m.posAt(tri.x));
}

} // namespace TreeFixtures
