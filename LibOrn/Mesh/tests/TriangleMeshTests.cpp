/*
 * Checks meshes whose vertices are fixed-type records and meshes whose records are raw bytes laid
 * out by a format. Most tests start from a small tetrahedron with a distinct normal per vertex,
 * then copy, split or re-format it and compare records byte for byte. The format tests also follow
 * reference counts, since a mesh and its caller share one format object.
 */
#include "LibOrn/Mesh/TriangleMesh.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace LibOrn::Mesh;
using LibOrn::Errors::Fatal;
using LibOrn::Memory::Pointer::AutoPtr;
using MeshTest::v3f;

namespace {

// Must match formatPN in order and size: two vectors of three floats, 24 bytes without padding.
// The byte comparisons below rely on that.
struct t_PN
{
  v3f pos, nrm;
};
typedef TriangleMesh_generic<t_PN> PNMesh;

// Makes a new format on each call, so meshes built from separate calls do not share one.
AutoPtr<MVF> formatPN()
{
  return AutoPtr<MVF>(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>>());
}

// A tetrahedron of position+normal records, normal = (i, i, i).
PNMesh *tetrahedron()
{
  // Four vertices, four triangles, no surfaces. The caller owns the mesh.
  PNMesh *m = new PNMesh(4, 4, 0, formatPN());
  const v3f p[4] = {v3f(0, 0, 0), v3f(1, 0, 0), v3f(0, 1, 0), v3f(0, 0, 1)};
  for (unsigned i = 0; i < 4; ++i) {
    m->vertexAt(i).pos = p[i];
    m->vertexAt(i).nrm = v3f(float(i));
  }
  // Each vertex belongs to three of the four triangles, which gives the split test shared corners
  // to separate. The corners run counter-clockwise seen from outside.
  const unsigned t[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  for (unsigned i = 0; i < 4; ++i) {
    m->triangleAt(i) = TriangleMesh::t_Triangle(t[i][0], t[i][1], t[i][2]);
  }
  return m;
}

} // namespace

TEST(TriangleMesh, CloneKeepsRecordsAndTrianglesOnly)
{
  std::unique_ptr<PNMesh> m(tetrahedron());
  // Allocates again to gain two surfaces. The records are then refilled from a second tetrahedron,
  // so the test does not depend on what allocate leaves in them.
  m->allocate(4, 4, 2); // surfaces
  std::unique_ptr<PNMesh> src(tetrahedron());
  for (unsigned i = 0; i < 4; ++i) {
    m->vertexAt(i) = src->vertexAt(i);
    m->triangleAt(i) = src->triangleAt(i);
  }
  m->surfaceTextureName(1) = "wood";
  std::unique_ptr<TriangleMesh> c(m->clone());
  EXPECT_EQ(c->numSurfaces(), 0u);
  // The copy has no format attached although its source has one.
  EXPECT_TRUE(c->mvf().isNull());
  ASSERT_EQ(c->numVertices(), 4u);
  ASSERT_EQ(c->numTriangles(), 4u);
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(memcmp(c->vertexDataAt(i), m->vertexDataAt(i), sizeof(t_PN)), 0);
    EXPECT_EQ(c->triangleAt(i), m->triangleAt(i));
  }
  // The copy keeps the typed class, not just the base interface.
  EXPECT_NE(dynamic_cast<PNMesh *>(c.get()), nullptr);
}

TEST(TriangleMesh, SplitGivesEachTriangleItsOwnCorners)
{
  std::unique_ptr<PNMesh> m(tetrahedron());
  std::unique_ptr<TriangleMesh> s(m->splitTriangles());
  ASSERT_EQ(s->numVertices(), 12u);
  ASSERT_EQ(s->numTriangles(), 4u);
  for (unsigned t = 0; t < 4; ++t) {
    // Corners are numbered in triangle order: triangle 2 gets 6, 7 and 8.
    EXPECT_EQ(s->triangleAt(t), TriangleMesh::t_Triangle(3 * t, 3 * t + 1, 3 * t + 2));
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(
          memcmp(s->vertexDataAt(3 * t + unsigned(c)), m->vertexDataAt(m->triangleAt(t)[c]), sizeof(t_PN)),
          0);
    }
  }
}

TEST(TriangleMesh, ReorderAndTruncate)
{
  std::unique_ptr<TriangleMesh_generic<t_VertexData>> m(
      MeshTest::positionMesh({v3f(0.0f), v3f(1.0f), v3f(2.0f)}, {{0u, 1u, 2u}}));
  TriangleMesh::t_IndexArray none;
  // An empty order means no change, not a mesh cut down to nothing.
  m->reorderVerticesAndTruncate(none);
  EXPECT_EQ(m->numVertices(), 3u);
  TriangleMesh::t_IndexArray order;
  order.allocate(2);
  // Entry i names the old vertex that moves to place i. With {2, 0}, old vertex 2 comes first, old
  // vertex 0 second, and old vertex 1 is dropped.
  order[0] = 2;
  order[1] = 0;
  m->reorderVerticesAndTruncate(order);
  ASSERT_EQ(m->numVertices(), 2u);
  EXPECT_EQ(m->posAt(0), v3f(2.0f));
  EXPECT_EQ(m->posAt(1), v3f(0.0f));
  m->truncateVertices(1);
  EXPECT_EQ(m->numVertices(), 1u);
}

TEST(TriangleMesh, SetMvfChecksTheRecordSize)
{
  PNMesh m;
  // 12 + 12 + 8 = 32 bytes, against the 24 of t_PN.
  AutoPtr<MVF> def(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>, MVF_TEXCOORD0<float, 2>>());
  try {
    m.setMvf(def);
    FAIL() << "no error";
  } catch (Fatal &e) {
    EXPECT_STREQ(e.message(),
                 "TriangleMesh_generic::setMvf - size of MVF (32) must match size of vertex data (24)");
  }
  // The format is attached before the size check throws, so a caller that catches the error still
  // finds it on the mesh.
  EXPECT_EQ(m.mvf().raw(), def.raw()); // stays attached
  EXPECT_THROW(m.setMvf(AutoPtr<MVF>(new MVF())), Fatal);

  // The last reference goes with an empty setMvf.
  AutoPtr<MVF> f = formatPN();
  m.setMvf(f);
  // One reference is held here and one by the mesh.
  EXPECT_EQ(f.refCount(), 2u);
  // An empty pointer skips the size check and detaches the format.
  m.setMvf(AutoPtr<MVF>());
  EXPECT_EQ(f.refCount(), 1u);
  EXPECT_TRUE(m.mvf().isNull());

  // The constructor checks as well.
  EXPECT_THROW(PNMesh(1, 1, 0, def), Fatal);
}

TEST(TriangleMesh, RawBytesMeshFollowsItsFormat)
{
  // Colour first, then position: the position may lie anywhere.
  AutoPtr<MVF> f(MVF::make<MVF_COLOR0<float, 4>, MVF_POSITION<float, 3>>());
  TriangleMesh_raw m(f);
  m.allocate(2, 1, 0);
  // Four colour floats and three position floats: 7 x 4 = 28 bytes.
  EXPECT_EQ(m.sizeOfVertexData(), 28u);
  float *rec = static_cast<float *>(m.vertexDataAt(1));
  // The position starts after the 16 bytes of colour, at float 4.
  rec[4] = 7;
  rec[5] = 8;
  rec[6] = 9;
  EXPECT_EQ(m.posAt(1), v3f(7, 8, 9));
  std::unique_ptr<TriangleMesh> inst(m.newInstance());
  // The new instance shares the same format object instead of copying it.
  EXPECT_EQ(inst->mvf().raw(), f.raw());

  // Only the position lookup can fail: a format without one throws.
  TriangleMesh_raw n(AutoPtr<MVF>(MVF::make<MVF_COLOR0<float, 4>>()));
  n.allocate(1, 1, 0);
  EXPECT_THROW(n.posAt(0), Fatal);
}
