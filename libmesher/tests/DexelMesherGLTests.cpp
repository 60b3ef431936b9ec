// The dexel meshers on the GPU: a cube, a sphere, a torus, a box hollowed
// by a sphere and a lattice of merged balls at the default voxel of
// 0.5 mm, meshed by marching cubes and by dual contouring, written as
// binary STL and checked by admesh (closed, oriented outwards, volume
// within 3 % and 2 % of the exact one) and by the tests' own checks (every
// edge in two facets, one fan of facets around every vertex, no facets
// that cross); the messages of a meshing; and an empty scene.

#include "GLScenes.h"
#include "GLTestContext.h"
#include "MeshChecks.h"

#include "libcsg/CSGTreeDexelDualContouring.h"
#include "libcsg/CSGTreeDexelMarchingCube.h"
#include "libcsg/PositionMesh.h"

#include "libcsgtree/CSGTreeVisitor.h"

#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

struct t_GLMeshCase
{
  const char *name;
  std::function<t_CSGTreeHandle()> scene;
  double volume;
  bool dual;
  double tolerance;
  // The box of the solid when it is smaller than the scene's box (a
  // difference keeps the box of what it cuts away); null otherwise.
  CSGTree::t_BBox (*solidBox)() = nullptr;
};

std::unique_ptr<CSGTreeDexelMesher> mesherFor(bool dual)
{
  if (dual) {
    return std::unique_ptr<CSGTreeDexelMesher>(new CSGTreeDexelDualContouring());
  }
  return std::unique_ptr<CSGTreeDexelMesher>(new CSGTreeDexelMarchingCube());
}

// Runs the mesher to its end on a copy of scene, as the export job does.
CSGTreeDexelMesher::t_MeshPtr meshScene(CSGTreeDexelMesher &m, t_CSGTreeHandle scene, float voxel,
                                        t_CSGTreeHandle &out)
{
  t_CSGTreeHandle copy(CSGTreeVisitor::clone(scene));
  m.m_Step = 1;
  while (!m.run(copy, voxel, out)) {
  }
  return m.makeMesh(out);
}

class DexelMesherGL : public ::testing::TestWithParam<t_GLMeshCase>
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }
};

TEST_P(DexelMesherGL, ExportsAClosedOutwardMeshWithTheRightVolume)
{
  const t_GLMeshCase &c = GetParam();
  std::unique_ptr<CSGTreeDexelMesher> m = mesherFor(c.dual);
  t_CSGTreeHandle out;
  testing::internal::CaptureStderr();
  CSGTreeDexelMesher::t_MeshPtr mesh = meshScene(*m, c.scene(), 0.5f, out);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(mesh.isNull()) << log;
  EXPECT_NE(log.find("using resolution "), std::string::npos);
  EXPECT_NE(log.find("grid memory : "), std::string::npos);
  EXPECT_NE(log.find("num active :"), std::string::npos);
  EXPECT_NE(log.find(" triangles\n"), std::string::npos);
  applyPlacement(*mesh, out->m_Transform);
  EXPECT_EQ(MeshChecks::crossingFacetPairs(*mesh), 0u);
  const MeshChecks::t_Topology topology = MeshChecks::topology(*mesh);
  EXPECT_EQ(topology.nonManifoldEdges, 0u);
  EXPECT_EQ(topology.nonManifoldVertices, 0u);

  const std::string path =
      std::string("/tmp/libmesher_gl_") + std::to_string(getpid()) + "_" + c.name + ".stl";
  LibOrn::Mesh::saveTriangleMesh(path.c_str(), mesh.raw());
  const std::string bytes = MeshChecks::fileBytes(path);
  ASSERT_EQ(bytes.size(), 84u + 50u * mesh->numTriangles());
  EXPECT_EQ(bytes.compare(0, 14, "LibOrn_STL_1.0"), 0);
  const MeshChecks::t_Admesh a = MeshChecks::admesh(path);
  std::remove(path.c_str());
  ASSERT_TRUE(a.ran) << "admesh did not run";
  EXPECT_TRUE(a.closedAndOutward()) << a.output;
  EXPECT_EQ(a.normalsFixed, 0) << a.output;
  EXPECT_NEAR(a.volume, c.volume, c.tolerance * c.volume) << a.output;

  // The mesh lies where the scene lies (dual contouring keeps a vertex for
  // every active cube, used or not: only the corners of triangles count).
  const CSGTree::t_BBox box = c.solidBox ? c.solidBox() : CSGTreeVisitor::bbox(c.scene());
  LibOrn::Geometry::AAB<3, float> meshBox;
  for (unsigned t = 0; t < mesh->numTriangles(); ++t) {
    for (int k = 0; k < 3; ++k) {
      meshBox.addPoint(mesh->posAt(mesh->triangleAt(t).data()[k]));
    }
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(meshBox.mins[k], box.mins[k], 0.5f) << k;
    EXPECT_NEAR(meshBox.maxs[k], box.maxs[k], 0.5f) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, DexelMesherGL,
    ::testing::Values(
        t_GLMeshCase{"CubeMarchingCubes", GLScenes::cube, GLScenes::cubeVolume(), false, 0.03},
        t_GLMeshCase{"SphereMarchingCubes", GLScenes::sphere, GLScenes::sphereVolume(), false, 0.03},
        t_GLMeshCase{"TorusMarchingCubes", GLScenes::torus, GLScenes::torusVolume(), false, 0.03},
        t_GLMeshCase{"CubeDualContouring", GLScenes::cube, GLScenes::cubeVolume(), true, 0.02},
        t_GLMeshCase{"SphereDualContouring", GLScenes::sphere, GLScenes::sphereVolume(), true, 0.02},
        t_GLMeshCase{"TorusDualContouring", GLScenes::torus, GLScenes::torusVolume(), true, 0.02},
        t_GLMeshCase{"DishedBoxMarchingCubes", GLScenes::dishedBox, GLScenes::dishedBoxVolume(), false, 0.03,
                     GLScenes::dishedBoxBounds},
        t_GLMeshCase{"DishedBoxDualContouring", GLScenes::dishedBox, GLScenes::dishedBoxVolume(), true, 0.02,
                     GLScenes::dishedBoxBounds},
        t_GLMeshCase{"MergedBallsMarchingCubes", GLScenes::mergedSphereLattice,
                     GLScenes::mergedSphereLatticeVolume(), false, 0.03},
        t_GLMeshCase{"MergedBallsDualContouring", GLScenes::mergedSphereLattice,
                     GLScenes::mergedSphereLatticeVolume(), true, 0.02}),
    [](const ::testing::TestParamInfo<t_GLMeshCase> &i) { return std::string(i.param.name); });

TEST_F(DexelMesherGL, AnEmptySolidFinishesWithANodeThatIsNotAMesh)
{
  // The box of the scene is not empty, its solid is.
  t_CSGTreeHandle scene = csgtree_intersection(GLScenes::placed(csgtree_box(2.0f, true), 0, 0, 0),
                                               GLScenes::placed(csgtree_box(2.0f, true), 5, 0, 0));
  CSGTreeDexelMarchingCube m;
  t_CSGTreeHandle out;
  testing::internal::CaptureStderr();
  m.m_Step = 1;
  bool done = false;
  for (int k = 0; k < 10 && !done; ++k) {
    done = m.run(scene, 0.5f, out);
  }
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done);
  EXPECT_THROW(m.makeMesh(out), LibOrn::Errors::Fatal);
}

TEST_F(DexelMesherGL, TheSceneIsNotChangedButCopiesAreRenumbered)
{
  t_CSGTreeHandle scene = csgtree_wrap_in_brush(GLScenes::cube(), 4);
  CSGTreeDexelDualContouring m;
  t_CSGTreeHandle out;
  testing::internal::CaptureStderr();
  meshScene(m, scene, 1.0f, out);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(dynamic_cast<CSGTree_brush *>(scene.raw())->brush(), 4);
}

} // namespace
