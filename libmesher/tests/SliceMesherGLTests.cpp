// The slice meshers on the GPU: a cube, a sphere and a torus sliced at the
// export defaults (0.05 mm pixels, 0.2 mm slices) and rebuilt as a
// watertight mesh (admesh: closed, outwards, volume within 2 %) and as
// ribbons (open bands between each slice's heights).

#include "GLScenes.h"
#include "GLTestContext.h"
#include "MeshChecks.h"

#include "libmesher/MeshFromSliceMesher.h"
#include "libmesher/RibbonFromSliceMesher.h"

#include "libcsgtree/CSGTreeVisitor.h"

#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Slices scene (as brush 0, as a script emits it) and builds the mesh, as
// the export job drives a mesher.
void sliceAndMesh(FromSliceMesher &m, t_CSGTreeHandle shape, float pixel, float thickness)
{
  t_CSGTreeHandle scene = csgtree_wrap_in_brush(shape, 0);
  // The output is held back, and the error log is shown if the run fails. Fatal is caught below so
  // that both captures are ended before the check.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  std::string error;
  try {
    m.start(scene, pixel, 30.0f, thickness);
    m.m_Step = 1;
    while (!m.step()) {
    }
    const Slicer::t_SliceContours contours = m.m_Slicer->m_Contours;
    // makeMesh starts at step 2 and refuses step 1, which belongs to slicing. Slicing has to be
    // finished first, as its contours are the input.
    m.m_Step = 2;
    while (!m.makeMesh(contours)) {
    }
  } catch (const LibOrn::Errors::Fatal &f) {
    error = f.message();
  }
  testing::internal::GetCapturedStdout();
  const std::string log = testing::internal::GetCapturedStderr();
  // A failure here does not stop the calling test, so callers check m_Mesh for null before using
  // it.
  EXPECT_EQ(error, "") << log;
}

// The scene is a function so that the shape is built inside the test, after SetUp, and can be
// built again for its bounding box. The name goes into a test name and a file name, so keep it to
// letters and digits.
struct t_SliceCase
{
  const char *name;
  std::function<t_CSGTreeHandle()> scene;
  double volume;
};

class SliceMesherGL : public ::testing::TestWithParam<t_SliceCase>
{
protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so no mesher starts
  // without a GL context.
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }
};

TEST_P(SliceMesherGL, MeshSlicesIsClosedOutwardAndKeepsTheVolume)
{
  const t_SliceCase &c = GetParam();
  MeshFromSliceMesher m;
  sliceAndMesh(m, c.scene(), 0.05f, 0.2f);
  ASSERT_FALSE(m.m_Mesh.isNull());
  // The process id and case name keep test processes running side by side from writing the same
  // file.
  const std::string path =
      std::string("/tmp/libmesher_slices_") + std::to_string(getpid()) + "_" + c.name + ".stl";
  LibOrn::Mesh::saveTriangleMesh(path.c_str(), m.m_Mesh.raw());
  const MeshChecks::t_Admesh a = MeshChecks::admesh(path);
  // Removed before the ASSERT below, which would leave the file behind if it failed.
  std::remove(path.c_str());
  ASSERT_TRUE(a.ran);
  EXPECT_TRUE(a.closedAndOutward()) << a.output;
  EXPECT_NEAR(a.volume, c.volume, 0.02 * c.volume) << a.output;
  const CSGTree::t_BBox box = CSGTreeVisitor::bbox(c.scene());
  const MeshChecks::t_Stats s = MeshChecks::stats(*m.m_Mesh);
  EXPECT_TRUE(s.closedAndOriented()) << s.openEdges << " open " << s.overusedEdges << " overused";
  LibOrn::Geometry::AAB<3, float> meshBox;
  for (unsigned v = 0; v < m.m_Mesh->numVertices(); ++v) {
    meshBox.addPoint(m.m_Mesh->posAt(v));
  }
  // In x and y the mesh may be off by two pixels (2 * 0.05 mm), in z by about one slice thickness.
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(meshBox.mins[k], box.mins[k], 0.1f) << k;
    EXPECT_NEAR(meshBox.maxs[k], box.maxs[k], 0.1f) << k;
  }
  EXPECT_NEAR(meshBox.mins.z, box.mins.z, 0.2f);
  EXPECT_NEAR(meshBox.maxs.z, box.maxs.z, 0.21f);
  m.reset();
  EXPECT_TRUE(m.m_Slicer.isNull() && m.m_Planner.isNull() && m.m_Mesh.isNull());
  EXPECT_EQ(m.m_Step, 0);
}

TEST_P(SliceMesherGL, RibbonsAreOpenBandsBetweenTheSliceHeights)
{
  const t_SliceCase &c = GetParam();
  RibbonFromSliceMesher m;
  sliceAndMesh(m, c.scene(), 0.1f, 0.5f);
  ASSERT_FALSE(m.m_Mesh.isNull());
  const SlicingPlan *plan = m.m_Planner->getSlicingPlan();
  EXPECT_EQ(m.m_Mesh->numVertices() % 2, 0u);
  // Vertices come in pairs, bottom then top, and both heights must belong to the same slice. The
  // plan's heights are cast to float because the comparison is exact.
  for (unsigned v = 0; v + 1 < m.m_Mesh->numVertices(); v += 2) {
    const float z0 = m.m_Mesh->posAt(v).z, z1 = m.m_Mesh->posAt(v + 1).z;
    bool found = false;
    for (const t_slice_position &p : plan->m_Slices) {
      found = found || (z0 == float(p.bottom) && z1 == float(p.top));
    }
    ASSERT_TRUE(found) << v;
  }
  const MeshChecks::t_Stats s = MeshChecks::stats(*m.m_Mesh);
  // The rims of a band have a triangle on one side only, so open edges are expected here.
  EXPECT_GT(s.openEdges, 0u);
  EXPECT_EQ(s.overusedEdges, 0u);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SliceMesherGL,
                         ::testing::Values(t_SliceCase{"Cube", GLScenes::cube, GLScenes::cubeVolume()},
                                           t_SliceCase{"Sphere", GLScenes::sphere, GLScenes::sphereVolume()},
                                           t_SliceCase{"Torus", GLScenes::torus, GLScenes::torusVolume()}),
                         [](const ::testing::TestParamInfo<t_SliceCase> &i) {
                           return std::string(i.param.name);
                         });

// TEST_F works on this parameterised fixture because the body does not call GetParam().
TEST_F(SliceMesherGL, StartingAgainReplacesTheRunAndUnknownStepsFail)
{
  MeshFromSliceMesher m;
  sliceAndMesh(m, GLScenes::cube(), 0.2f, 1.0f);
  const CSGTreeDexelSlicer *first = m.m_Slicer.raw();
  testing::internal::CaptureStderr();
  m.start(csgtree_wrap_in_brush(GLScenes::sphere(), 0), 0.2f, 30.0f, 1.0f);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(m.m_Slicer.raw(), first);
  // Step 1 is a slicing step, so makeMesh has to throw; ADD_FAILURE is reached if it returns
  // instead.
  m.m_Step = 1;
  try {
    m.makeMesh(m.m_Slicer->m_Contours);
    ADD_FAILURE();
  } catch (const LibOrn::Errors::Fatal &f) {
    EXPECT_STREQ(f.message(), "Unknown step when making mesh");
  }
  m.reset();
}

} // namespace
