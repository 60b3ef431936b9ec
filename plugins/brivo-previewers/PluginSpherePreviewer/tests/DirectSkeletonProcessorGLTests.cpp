// The sphere previewer's program and processor on 64 x 64 targets: one edge
// against the CPU mirror of the hull intersection (coverage and depth), the
// legend word in target 2, the mask and the alpha, and the chronometers.

#include "plugins/brivo-previewers/PluginSpherePreviewer/DirectSkeletonProcessor.h"

#include "plugins/brivo-previewers/libpreviewer/BeadGeometry.h"
#include "plugins/brivo-previewers/libpreviewer/OrthographicProcessingFrustumIterator.h"

#include "GLTestContext.h"

#include "LibOrn/Memory/Array.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nubo;
typedef LibOrn::Math::Tuple<float, 4> V4;
typedef LibOrn::Memory::Array::Array2D<V4> t_Pixels;

namespace {

const unsigned c_Size = 64;

// m x (p, 1), divided by its fourth component.
t_V3 project(const LibOrn::Math::Matrix4x4<float> &m, const t_V3 &p)
{
  const V4 h = m.mul(V4(p[0], p[1], p[2], 1.0f));
  return t_V3(h[0] / h[3], h[1] / h[3], h[2] / h[3]);
}

class SkeletonProcessor : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    // One flattened edge along x with a tool-9 legend word (above 2^24).
    m_Word = legendWord(legendBit("Perimeter"), 9);
    SpheresPolicyPreviewer::Vertex a, b;
    a.vertex = t_V3(-1.0f, 0.2f, 0.0f);
    b.vertex = t_V3(1.2f, -0.3f, 0.05f);
    a.color = t_V3(1.0f, 0.0f, 0.0f);
    b.color = t_V3(0.0f, 0.0f, 1.0f);
    a.diameters = b.diameters = t_V2(0.6f, 0.3f);
    a.ids = b.ids = m_Word;
    m_Skeleton.m_Vertices = {a, b};
    m_Skeleton.m_NbVertices = 2;
    m_Skeleton.addElement({0, 1});
    m_Processor.reset(
        new DirectSkeletonProcessor(m_Skeleton, LibOrn::Math::Tuple<unsigned, 2>(c_Size, c_Size)));
    m_Processor->m_Mask = m_Word;
    // The box [-2, 2] x [-2, 2] x [-1, 1] seen from above.
    OrthographicProcessingFrustumIterator it;
    it.m_Center = t_V3(0.0f);
    it.m_Extent = it.m_Scale = t_V3(4.0f, 4.0f, 2.0f);
    it.m_Resolution = it.m_NbTiles = it.m_TileResolution = LibOrn::Math::Tuple<unsigned, 3>(1u, 1u, 1u);
    it.m_CurrentTile = LibOrn::Math::Tuple<unsigned, 3>(0u, 0u, 0u);
    m_Processor->setFrustum(it.getFrustrum(0));
  }
  t_Pixels render(unsigned first, unsigned full, unsigned partial, int target)
  {
    m_Processor->prepare();
    m_Processor->renderPaths(first, full, partial);
    t_Pixels pixels;
    m_Processor->gbuffer()->readBack(pixels, unsigned(target));
    return pixels;
  }
  static bool covered(const V4 &p) { return !(p == V4(-1.0f, 0.0f, 0.0f, 1.0f)); }
  void expectMirrorMatch();

  uint32_t m_Word = 0;
  t_Skeleton m_Skeleton;
  std::unique_ptr<DirectSkeletonProcessor> m_Processor;
};

// Compares target 1 of one rendering of the edge with the CPU mirror: the
// pixel rays against the piece, the depth value of the first hit (window
// depth for an orthographic frustum, the linear fraction between near and
// far for a perspective one).
void SkeletonProcessor::expectMirrorMatch()
{
  const t_Pixels normals = render(0, 1, 0, 1);
  const Frustum &f = m_Processor->frustum();
  const LibOrn::Math::Matrix4x4<float> vp = f.m_Projection * f.m_View;
  const LibOrn::Math::Matrix4x4<float> inv = vp.inverse();
  float n = 1.0f, fa = 1.0f;
  f.getZNearFar(n, fa);
  const bool ortho = !(f.m_Projection.at(3, 2) < 0.0f);
  t_V4 s0, s1, top, bottom;
  t_V2 h0, h1;
  beadSphere(m_Skeleton.m_Vertices[0].vertex, 0.6f, 0.3f, s0, h0);
  beadSphere(m_Skeleton.m_Vertices[1].vertex, 0.6f, 0.3f, s1, h1);
  clipPlanes(s0, s1, h0, h1, top, bottom);
  size_t inside = 0, differ = 0, depthChecked = 0;
  for (unsigned y = 0; y < c_Size; ++y) {
    for (unsigned x = 0; x < c_Size; ++x) {
      const float px = 2.0f * (float(x) + 0.5f) / c_Size - 1.0f,
                  py = 2.0f * (float(y) + 0.5f) / c_Size - 1.0f;
      const t_V3 o = project(inv, t_V3(px, py, -1.0f)), e = project(inv, t_V3(px, py, 1.0f));
      t_V3 d = e - o;
      d /= std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const LibOrn::Math::Tuple<float, 2> t = rayPieceInterval(o, d, s0, s1, top, bottom);
      const bool hit = t[0] <= t[1] && (t[0] > 0.0f || t[1] > 0.0f);
      const V4 &g = normals.at(x, y);
      inside += hit ? 1 : 0;
      if (hit != covered(g)) {
        ++differ;
        continue;
      }
      if (hit) {
        const t_V3 q = t[0] > 0.0f ? o + d * t[0] : o;
        const float expected =
            ortho ? project(vp, q)[2] * 0.5f + 0.5f : (-f.m_View.mulPoint(q)[2] - n) / (fa - n);
        EXPECT_NEAR(g[3], expected, 2e-3f) << x << "," << y;
        ++depthChecked;
      }
    }
  }
  EXPECT_GT(inside, 150u);
  // Pixels on the outline may fall either way.
  EXPECT_LT(differ * 10, inside) << differ << " of " << inside;
  EXPECT_GT(depthChecked, 100u);
}

TEST_F(SkeletonProcessor, OneEdgeMatchesTheHullIntersectionInCoverageAndDepth)
{
  expectMirrorMatch();
  Frustum perspective;
  perspective.setPerspective(LibOrn::Math::Matrix4x4<float>::perspective(0.6f, 1.0f, 2.0f, 20.0f));
  perspective.setView(
      LibOrn::Math::Matrix4x4<float>::lookat(t_V3(0.5f, -3.0f, 4.0f), t_V3(0.0f), t_V3(0.0f, 0.0f, 1.0f)));
  m_Processor->setFrustum(perspective);
  expectMirrorMatch();
}

TEST_F(SkeletonProcessor, TargetTwoCarriesTheLegendWordExactlyAndBackgroundStaysCleared)
{
  const t_Pixels ids = render(0, 0, 1, 2);
  const V4 centre = ids.at(c_Size / 2, c_Size / 2);
  uint32_t word = 0;
  ASSERT_TRUE(legendWordOfPixel(centre[0], centre[1], word));
  EXPECT_EQ(word, m_Word);
  for (unsigned c : {0u, c_Size - 1}) {
    EXPECT_EQ(ids.at(c, c), V4(-1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(ids.at(c, c_Size - 1 - c), V4(-1.0f, 0.0f, 0.0f, 1.0f));
  }
  // The colour runs from the first vertex's to the second's.
  const t_Pixels colours = render(0, 0, 1, 0);
  const V4 left = colours.at(c_Size / 4 + 2, c_Size / 2 + 3),
           right = colours.at(3 * c_Size / 4 - 2, c_Size / 2 - 3);
  EXPECT_GT(left[0], left[2]);
  EXPECT_GT(right[2], right[0]);
  EXPECT_EQ(colours.at(c_Size / 2, c_Size / 2)[3], 1.0f);
}

TEST_F(SkeletonProcessor, AMaskWithoutTheWordOrAZeroAlphaDrawsNothing)
{
  auto anything = [](const t_Pixels &p) {
    for (size_t i = 0; i < p.size(); ++i) {
      if (covered(p[i])) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(anything(render(0, 1, 0, 0)));
  m_Processor->m_Mask = 0;
  EXPECT_FALSE(anything(render(0, 1, 0, 0)));
  m_Processor->m_Mask = m_Word & 0xFFFFu;
  m_Processor->m_Alpha = 0.0f;
  EXPECT_FALSE(anything(render(0, 1, 0, 0)));
  // The partial range is drawn opaque whatever the alpha.
  EXPECT_TRUE(anything(render(0, 0, 1, 0)));
  EXPECT_FALSE(anything(render(1, 0, 0, 0)));
}

TEST_F(SkeletonProcessor, AttachedChronometersTimeThePreparationAndTheDraw)
{
  GLuint query = 0;
  glGenQueries(1, &query);
  m_Processor->setChronometers(std::unique_ptr<ProfilingChronometers>(new ProfilingChronometers(query)));
  render(0, 1, 0, 0);
  const auto &times = m_Processor->chronometers()->m_Times;
  for (const char *name : {"Prepare_CPU", "Prepare_GPU", "Populate_CPU", "Populate_GPU"}) {
    ASSERT_EQ(times.count(name), 1u) << name;
    EXPECT_GE(times.at(name), 0.0);
  }
  m_Processor->setChronometers(nullptr);
  glDeleteQueries(1, &query);
}

TEST_F(SkeletonProcessor, AHugeFlattenedBeadIsDrawnWithItsBisectionBounded)
{
  // A squashed radius of some 20 mm: single precision never narrows the
  // bracket to 1e-6, the vertex stage stops after 64 steps.
  for (SpheresPolicyPreviewer::Vertex &v : m_Skeleton.m_Vertices) {
    v.diameters = t_V2(40.0f, 20.0f);
  }
  m_Processor.reset(
      new DirectSkeletonProcessor(m_Skeleton, LibOrn::Math::Tuple<unsigned, 2>(c_Size, c_Size)));
  m_Processor->m_Mask = m_Word;
  OrthographicProcessingFrustumIterator it;
  it.m_Center = t_V3(0.0f);
  it.m_Extent = it.m_Scale = t_V3(80.0f, 80.0f, 80.0f);
  it.m_Resolution = it.m_NbTiles = it.m_TileResolution = LibOrn::Math::Tuple<unsigned, 3>(1u, 1u, 1u);
  it.m_CurrentTile = LibOrn::Math::Tuple<unsigned, 3>(0u, 0u, 0u);
  m_Processor->setFrustum(it.getFrustrum(0));
  const t_Pixels colours = render(0, 1, 0, 0);
  EXPECT_TRUE(covered(colours.at(c_Size / 2, c_Size / 2)));
}

} // namespace
