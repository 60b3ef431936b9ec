// Bars of SimpleMesh: corners and normals of the recorded vertices, and
// drawing into a small render target read back.

#include "GLTestContext.h"

#include "AutoBindShader/sh_simplemesh.h"
#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/GPUHelpers/SimpleMesh.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using LibOrn::GPUHelpers::SimpleMesh;
using LibOrn::Math::Tuple;
typedef Tuple<float, 2> v2f;
typedef Tuple<float, 3> v3f;
typedef Tuple<unsigned char, 4> v4b;

namespace {

// The vertices recorded so far (before end() uploads and drops them).
struct t_Recorded
{
  // Parallel arrays: entry i of both belongs to vertex i, and each face takes six entries in a
  // row.
  std::vector<v3f> positions, normals;
};

// Copies the attributes out of the mesh's recording, so it must be called after the bars are added
// and before end().
t_Recorded recorded(SimpleMesh &m)
{
  t_Recorded r;
  const auto &storage = m.mesh().storage();
  const int n = storage.numVertices();
  r.positions.resize(size_t(n));
  r.normals.resize(size_t(n));
  // Format order: position, colour, normal, clip value.
  std::memcpy(r.positions.data(), storage.attribute(0).data(), size_t(n) * 12);
  // Attribute 2 is the normal's place in the type list of t_Mesh; a change of that order must be
  // followed here. A vector of three floats takes 12 bytes.
  std::memcpy(r.normals.data(), storage.attribute(2).data(), size_t(n) * 12);
  return r;
}

// The tolerance leaves room for expected values written with five decimals.
void expectNear(const v3f &a, const v3f &b, const char *what)
{
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// The corners a flat bar puts at p1: [side][top], read from faces 1 and 3.
struct t_EndCorners
{
  v3f leftBottom, rightBottom, leftTop, rightTop;
};

// In the corner names the first sign is the side (+ is left) and the second the height. Face 3
// starts at vertex 12, so its corners at p1 are vertices 13 and 14.
t_EndCorners endCorners(const t_Recorded &r)
{
  // Face 1 (b = -1): vertices 0-- 1-- 1+- ...; face 3 (b = +1): 0++ 1++ 1-+.
  return t_EndCorners{r.positions[2], r.positions[1], r.positions[13], r.positions[14]};
}

} // namespace

class SimpleMeshTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }
};

TEST_F(SimpleMeshTest, BarCornersAndNormals)
{
  SimpleMesh m;
  m.mesh().begin(GL_TRIANGLES);
  // Here u x v = +x points from p0 to p1, so the normals face inward. The half extents are 1 and 2
  // at p0, 3 and 4 at p1.
  m.addBar(v3f(0, 0, 0), v3f(10, 0, 0), std::make_pair(v3f(0, 1, 0), v3f(0, 0, 1)), v2f(2, 4), v2f(6, 8));
  const t_Recorded r = recorded(m);
  ASSERT_EQ(r.positions.size(), size_t(SimpleMesh::c_BarVertices));
  expectNear(r.positions[0], v3f(0, -1, -2), "first vertex");
  // The bottom side falls from z = -2 to -4 over a length of 10, a slope of 0.2, so its inward
  // normal is (0.2, 0, 1) / sqrt(1.04).
  expectNear(r.normals[0], v3f(0.19612f, 0, 0.98058f), "face 1");
  // The caps follow the 24 side vertices: 24 to 29 at p0, 30 to 35 at p1.
  expectNear(r.normals[24], v3f(1, 0, 0), "cap at p0");
  expectNear(r.normals[30], v3f(-1, 0, 0), "cap at p1");
  for (const v3f &p : r.positions) {
    const bool atP0 = p.x == 0.0f;
    EXPECT_TRUE(atP0 || p.x == 10.0f);
    EXPECT_EQ(std::fabs(p.y), atP0 ? 1.0f : 3.0f);
    EXPECT_EQ(std::fabs(p.z), atP0 ? 2.0f : 4.0f);
  }
  // All six vertices of a face carry its normal; the closed surface has a
  // zero vector area.
  v3f area(0.0f);
  for (size_t f = 0; f < 6; ++f) {
    for (size_t k = 1; k < 6; ++k) {
      EXPECT_EQ(r.normals[6 * f + k], r.normals[6 * f]);
    }
  }
  // Each cross product is twice a triangle's area along its normal. Over a closed surface they
  // cancel; a single triangle wound the wrong way would leave a remainder.
  for (size_t t = 0; t < 12; ++t) {
    area += LibOrn::Math::cross(r.positions[3 * t + 1] - r.positions[3 * t],
                                r.positions[3 * t + 2] - r.positions[3 * t]);
  }
  expectNear(area, v3f(0.0f), "vector area");
  m.mesh().end();
}

TEST_F(SimpleMeshTest, BarAxesScaleAndCollapsedEnds)
{
  SimpleMesh m;
  m.mesh().begin(GL_TRIANGLES);
  // Half of size 1 times the axis lengths 2 and 3 gives half extents 1 and 1.5 at p0; size 0 puts
  // all corners of the other end on p1.
  m.addBar(v3f(0, 0, 0), v3f(0, 0, 5), std::make_pair(v3f(2, 0, 0), v3f(0, 3, 0)), v2f(1, 1), v2f(0, 0));
  const t_Recorded r = recorded(m);
  expectNear(r.positions[0], v3f(-1, -1.5f, 0), "scaled by the axes");
  expectNear(r.positions[1], v3f(0, 0, 5), "collapsed end");
  // A face takes its normal from its first triangle. On a side that triangle has two corners at
  // p1, which coincide here, so the normal is zero for the whole face. Face 5 is the collapsed cap
  // itself.
  for (int f : {0, 1, 2, 3, 5}) {
    expectNear(r.normals[size_t(6 * f)], v3f(0.0f), "degenerate face");
  }
  expectNear(r.normals[24], v3f(0, 0, 1), "cap at p0 keeps its normal");
}

TEST_F(SimpleMeshTest, FlatBarMitres)
{
  struct t_Case
  {
    const char *name;
    v3f prev, p0, p1, next;
    v2f size;
    v3f left, right; // expected bottom corners at p1 (z from p1.z - size.y / 2)
  };
  // For the 90 degree turn the left normals (0, 1) and (-1, 0) meet in the offset (-1, 1), giving
  // (9, 1) on the left and (11, -1) on the right. At 45 degrees the shift along the bar is
  // tan(22.5) = 0.41421. Bottom corners lie half the height, 2, below p1. In an exact reversal the
  // two normals cancel and the width vanishes. The vertical bar has no horizontal direction, so
  // its side at p1 comes from the segment to next.
  const t_Case cases[] = {
      {"left turn 90", v3f(-10, 0, 0), v3f(0, 0, 0), v3f(10, 0, 0), v3f(10, 10, 0), v2f(2, 4), v3f(9, 1, -2),
       v3f(11, -1, -2)},
      {"left turn 45", v3f(-10, 0, 0), v3f(0, 0, 0), v3f(10, 0, 0), v3f(20, 10, 0), v2f(2, 4),
       v3f(9.58579f, 1, -2), v3f(10.41421f, -1, -2)},
      {"straight", v3f(-10, 0, 0), v3f(0, 0, 0), v3f(10, 0, 0), v3f(20, 0, 0), v2f(2, 4), v3f(10, 1, -2),
       v3f(10, -1, -2)},
      {"z of the neighbours ignored", v3f(-10, 0, 7), v3f(0, 0, 0), v3f(10, 0, 0), v3f(10, 10, -3), v2f(2, 4),
       v3f(9, 1, -2), v3f(11, -1, -2)},
      {"sloped bar, vertical sides", v3f(-10, 0, 0), v3f(0, 0, 0), v3f(10, 0, 5), v3f(20, 0, 5), v2f(2, 4),
       v3f(10, 1, 3), v3f(10, -1, 3)},
      {"next on p1: square end", v3f(-10, 0, 0), v3f(0, 0, 0), v3f(10, 0, 0), v3f(10, 0, 9), v2f(2, 4),
       v3f(10, 1, -2), v3f(10, -1, -2)},
      {"turn beyond 151 degrees: square end", v3f(-10, 0, 0), v3f(0, 0, 0), v3f(10, 0, 0), v3f(0, 1, 0),
       v2f(2, 4), v3f(10, 1, -2), v3f(10, -1, -2)},
      {"exact reversal: no width", v3f(-10, 0, 0), v3f(0, 0, 0), v3f(10, 0, 0), v3f(0, 0, 0), v2f(2, 4),
       v3f(10, 0, -2), v3f(10, 0, -2)},
      {"vertical bar takes the neighbours' side", v3f(-10, 0, 0), v3f(0, 0, 0), v3f(0, 0, 10), v3f(0, 10, 10),
       v2f(2, 4), v3f(-1, 0, 8), v3f(1, 0, 8)},
  };
  for (const t_Case &c : cases) {
    // A fresh mesh for each case, because endCorners counts from the first recorded vertex.
    SimpleMesh m;
    m.mesh().begin(GL_TRIANGLES);
    m.addFlatBar(c.prev, c.p0, c.p1, c.next, c.size);
    const t_Recorded r = recorded(m);
    ASSERT_EQ(r.positions.size(), size_t(SimpleMesh::c_FlatBarVertices)) << c.name;
    const t_EndCorners e = endCorners(r);
    expectNear(e.leftBottom, c.left, c.name);
    expectNear(e.rightBottom, c.right, c.name);
    // The height is vertical even on a sloped bar, so the top corners lie exactly size.y above the
    // bottom ones.
    expectNear(e.leftTop, c.left + v3f(0, 0, c.size.y), c.name);
    expectNear(e.rightTop, c.right + v3f(0, 0, c.size.y), c.name);
  }
}

TEST_F(SimpleMeshTest, FlatBarsOfAPolylineShareTheirCorners)
{
  const v3f p[] = {v3f(0, 0, 0), v3f(10, 0, 0), v3f(15, 8, 0), v3f(5, 12, 0), v3f(0, 30, 0)};
  SimpleMesh a, b;
  a.mesh().begin(GL_TRIANGLES);
  b.mesh().begin(GL_TRIANGLES);
  // Bar a runs from p[1] to p[2] and bar b from p[2] to p[3]. Both compute the mitre at p[2] from
  // the same three points, so the joint has neither gap nor overlap.
  a.addFlatBar(p[0], p[1], p[2], p[3], v2f(1, 2));
  b.addFlatBar(p[1], p[2], p[3], p[4], v2f(1, 2), v2f(1, 2));
  const t_Recorded ra = recorded(a), rb = recorded(b);
  // a's corners at p1 of its bar are b's corners at its p0: 1-- at 1, 0-- at 0.
  expectNear(ra.positions[1], rb.positions[0], "shared corner");
  // Vertex 2 is a's corner 1+- and vertex 5 is b's corner 0+-.
  expectNear(ra.positions[2], rb.positions[5], "shared corner");
  // Straight flat bars equal addBar's sides with axes (left normal, z).
  SimpleMesh flat, bar;
  flat.mesh().begin(GL_TRIANGLES);
  bar.mesh().begin(GL_TRIANGLES);
  // The neighbours lie on the bar's own line, so both ends are square as in addBar.
  flat.addFlatBar(v3f(-5, -5, 1), v3f(0, 0, 1), v3f(3, 3, 1), v3f(6, 6, 1), v2f(1, 2));
  const float s = 0.70710678f;
  bar.addBar(v3f(0, 0, 1), v3f(3, 3, 1), std::make_pair(v3f(-s, s, 0), v3f(0, 0, 1)), v2f(1, 2), v2f(1, 2));
  const t_Recorded rf = recorded(flat), rbar = recorded(bar);
  // Only the sides are compared; the bar's 12 cap vertices come after these 24.
  for (size_t i = 0; i < 24; ++i) {
    expectNear(rf.positions[i], rbar.positions[i], "flat bar as bar");
    expectNear(rf.normals[i], rbar.normals[i], "flat bar as bar");
  }
}

class SimpleMeshDrawTest : public SimpleMeshTest
{
protected:
  void SetUp() override
  {
    // The context must exist before the target is created.
    SimpleMeshTest::SetUp();
    m_Target.reset(new LibOrn::GPUTex::RenderTarget2D<v4b>(4, 4));
    m_Target->bind();
    glViewport(0, 0, 4, 4);
    // Without a depth test the face recorded last wins, and that is the cap whose normal faces the
    // viewer.
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override
  {
    m_Target->unbind();
    glEnable(GL_DEPTH_TEST);
  }
  // A bar along z across the whole viewport (identity matrix); its last
  // face, the cap at z = +0.5, faces the viewer (normal +z): u x v = -z
  // points from p1 back to p0, so the normals point outward.
  void recordCover(SimpleMesh &m, float clipValue)
  {
    m.mesh().begin(GL_TRIANGLES);
    // Colour and clip value must be set before addBar, which gives its vertices the current ones.
    m.mesh().color0_4(0.5f, 0.25f, 1.0f, 1.0f);
    m.mesh().texcoord0_1(clipValue);
    m.addBar(v3f(0, 0, -0.5f), v3f(0, 0, 0.5f), std::make_pair(v3f(1, 0, 0), v3f(0, -1, 0)), v2f(4, 4),
             v2f(4, 4));
    m.mesh().end();
  }
  v4b draw(SimpleMesh &m, bool lighting, float clip, float alpha)
  {
    m_Target->bind();
    glClear(GL_COLOR_BUFFER_BIT);
    m.begin();
    // With the identity, positions already are clip coordinates and the normals stay as recorded.
    m.setViewProj(LibOrn::Math::Matrix4x4<float>::identity());
    m.setAlpha(alpha);
    m.setLightingEnabled(lighting);
    m.setClip(clip);
    m.mesh().render();
    m.end();
    m_Target->unbind();
    LibOrn::Memory::Array::Array2D<v4b> pixels;
    m_Target->readBack(pixels);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return pixels.at(2, 1);
  }
  std::unique_ptr<LibOrn::GPUTex::RenderTarget2D<v4b>> m_Target;
};

// The shading of the program against its formula on the CPU: lit colour
// rgb * (0.3 + 0.9 max(0, n.z)) clamped, unlit colour as recorded, alpha
// times the factor, clip discards.
TEST_F(SimpleMeshDrawTest, UnlitReadsBackItsColourLitIsShadedAndClipRemovesIt)
{
  SimpleMesh m;
  recordCover(m, 0.0f);
  struct t_Case
  {
    const char *name;
    bool lighting;
    float clip, alpha;
    float r, g, b, a;
  };
  // The cap has n.z = 1, so the factor is 1.2: red 0.5 becomes 0.6, green 0.25 becomes 0.3, and
  // blue 1.0 is clamped.
  const float diff = 0.3f + 0.9f;
  const t_Case cases[] = {
      {"unlit", false, 1e9f, 1.0f, 0.5f, 0.25f, 1.0f, 1.0f},
      {"lit", true, 1e9f, 1.0f, std::min(1.0f, 0.5f * diff), 0.25f * diff, 1.0f, 1.0f},
      {"alpha factor", false, 1e9f, 0.5f, 0.5f, 0.25f, 1.0f, 0.5f},
      {"clip at the value keeps it", false, 0.0f, 1.0f, 0.5f, 0.25f, 1.0f, 1.0f},
      {"clip below removes it", false, -0.01f, 1.0f, 0, 0, 0, 0},
  };
  for (const t_Case &c : cases) {
    // draw sets every uniform anew, as the program keeps the values of the case before.
    const v4b p = draw(m, c.lighting, c.clip, c.alpha);
    EXPECT_NEAR(p.x, c.r * 255, 1.0) << c.name;
    EXPECT_NEAR(p.y, c.g * 255, 1.0) << c.name;
    EXPECT_NEAR(p.z, c.b * 255, 1.0) << c.name;
    EXPECT_NEAR(p.w, c.a * 255, 1.0) << c.name;
  }
}

TEST_F(SimpleMeshDrawTest, SharedProgramIsRecreatedWithItsDefaults)
{
  EXPECT_EQ(SimpleMesh::numInstances(), 0);
  {
    SimpleMesh a, b;
    EXPECT_EQ(SimpleMesh::numInstances(), 2);
    recordCover(a, 0.0f);
    a.begin();
    // These values stay in the shared program until the last instance goes; a new program must not
    // show them.
    a.setLightingEnabled(false);
    a.setClip(-5.0f);
    a.end();
  }
  EXPECT_EQ(SimpleMesh::context(), nullptr);
  SimpleMesh again;
  ASSERT_NE(SimpleMesh::context(), nullptr);
  const GLuint program = SimpleMesh::context()->program().handle();
  // Starts from 0, which neither default equals, so a failed query cannot pass.
  GLfloat lighting = 0, clip = 0;
  glGetUniformfv(program, glGetUniformLocation(program, "lighting"), &lighting);
  glGetUniformfv(program, glGetUniformLocation(program, "clip"), &clip);
  EXPECT_EQ(lighting, 1.0f);
  EXPECT_EQ(clip, 1e9f);
  // Drawn with the defaults (and alpha 1) the bar shows, lit.
  recordCover(again, 5.0f);
  again.begin();
  // Uniforms outlast end(), so the matrix and alpha set in this pair still apply to the draw in
  // the next one.
  again.setAlpha(1.0f);
  again.setViewProj(LibOrn::Math::Matrix4x4<float>::identity());
  again.end();
  m_Target->bind();
  again.begin();
  again.mesh().render();
  again.end();
  m_Target->unbind();
  LibOrn::Memory::Array::Array2D<v4b> pixels;
  m_Target->readBack(pixels);
  // Lit red is 0.5 * 1.2 * 255 = 153. Unlit it would be about 128, and with the earlier clip of -5
  // the bar would be discarded.
  EXPECT_NEAR(pixels.at(1, 1).x, 153, 1);
}
