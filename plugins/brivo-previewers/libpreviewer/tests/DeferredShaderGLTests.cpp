// Deferred shading of a synthetic 64 x 64 G-buffer: background pixels keep
// the framebuffer's colour, covered ones are lit; a shading code that does
// not compile is reported and the default one works again afterwards; the
// shared quad lives as long as an instance does.

#include "plugins/brivo-previewers/libpreviewer/DeferredShader.h"
#include "plugins/brivo-previewers/libpreviewer/OrthographicProcessingFrustumIterator.h"
#include "plugins/brivo-previewers/libpreviewer/ShadingParameters.h"

#include "GLTestContext.h"

#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/GPUHelpers/Screen.h"
#include "LibOrn/Memory/Array.h"

#include <gtest/gtest.h>

#include <vector>

using nubo::previewers::DeferredShader;
typedef LibOrn::Math::Tuple<float, 4> V4;
typedef LibOrn::GPUTex::RenderTarget2D<V4> t_Target;

namespace {

const unsigned c_Size = 64;

// Fills one colour target: `covered` on the right half, `background` on the left.
void fill(t_Target &t, int target, const V4 &covered, const V4 &background)
{
  // Rows of 64 pixels one after another; columns 32 to 63 are the covered half.
  std::vector<V4> pixels(c_Size * c_Size);
  for (unsigned y = 0; y < c_Size; ++y) {
    for (unsigned x = 0; x < c_Size; ++x) {
      pixels[y * c_Size + x] = x >= c_Size / 2 ? covered : background;
    }
  }
  glBindTexture(GL_TEXTURE_2D, t.texture(target));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(c_Size), GLsizei(c_Size), GL_RGBA, GL_FLOAT, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Gives each test its own G-buffer, screen target and frustum, so nothing drawn by one test
// reaches the next.
class DeferredShading : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A fatal failure here makes the test framework skip the test body, so no GL call runs without
    // a context.
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_GBuffer = LibOrn::Memory::Pointer::AutoPtr<t_Target>(new t_Target(c_Size, c_Size, 0, 3));
    // Both filled targets carry -1 in the first component on the left half, the half where the
    // tests expect the screen to stay as it was.
    fill(*m_GBuffer, 0, V4(0.8f, 0.5f, 0.2f, 1.0f), V4(-1.0f, 0.0f, 0.0f, 1.0f));
    fill(*m_GBuffer, 1, V4(1.0f, 1.0f, 1.0f, 0.5f), V4(-1.0f, 0.0f, 0.0f, 1.0f));
    m_Screen.reset(new t_Target(c_Size, c_Size, 0, 1));
    nubo::OrthographicProcessingFrustumIterator it;
    it.m_Center = LibOrn::Math::Tuple<float, 3>(0.0f);
    it.m_Extent = it.m_Scale = LibOrn::Math::Tuple<float, 3>(10.0f);
    // One tile along each axis, with tile 0 current, so a single frustum serves the whole box.
    it.m_Resolution = it.m_NbTiles = it.m_TileResolution = LibOrn::Math::Tuple<unsigned, 3>(1u, 1u, 1u);
    it.m_CurrentTile = LibOrn::Math::Tuple<unsigned, 3>(0u, 0u, 0u);
    m_Frustum = it.getFrustrum(0);
  }
  // Shades into the screen target cleared to a known colour; its pixels.
  LibOrn::Memory::Array::Array2D<V4> shade(DeferredShader &shader)
  {
    // Three identical grey lights, far above the box of extent 10, so the outcome does not depend
    // on which light is which.
    for (int i = 0; i < 3; ++i) {
      shader.setLight(i, LibOrn::Math::Tuple<float, 3>(0.0f, 0.0f, 100.0f),
                      LibOrn::Math::Tuple<float, 3>(0.5f), 5.0f);
    }
    m_Screen->bind();
    // The clear must come after the bind, to reach the screen target, and before the shading,
    // whose untouched pixels are recognised by this colour.
    LibOrn::GPUHelpers::clearScreen(3, 0.2f, 0.3f, 0.4f, 1.0f, 1.0f, 0);
    shader.shade(m_Frustum, m_GBuffer);
    m_Screen->unbind();
    LibOrn::Memory::Array::Array2D<V4> pixels;
    m_Screen->readBack(pixels);
    return pixels;
  }
  // Compares exactly, so even a slight change to a pixel counts as shaded. The colour has to match
  // the clear in shade().
  static bool isBackground(const V4 &p) { return p == V4(0.2f, 0.3f, 0.4f, 1.0f); }

  LibOrn::Memory::Pointer::AutoPtr<t_Target> m_GBuffer;
  std::unique_ptr<t_Target> m_Screen;
  Frustum m_Frustum;
};

TEST_F(DeferredShading, BackgroundPixelsStayAndCoveredPixelsAreLit)
{
  DeferredShader shader;
  shader.initialize(LibOrn::Math::Tuple<unsigned, 2>(c_Size, c_Size));
  const auto pixels = shade(shader);
  size_t lit = 0;
  // The outermost ring of pixels is left out of the check.
  for (unsigned y = 1; y + 1 < c_Size; ++y) {
    for (unsigned x = 1; x + 1 < c_Size; ++x) {
      const V4 &p = pixels.at(x, y);
      if (x < c_Size / 2) {
        EXPECT_TRUE(isBackground(p)) << x << "," << y;
      } else {
        lit += isBackground(p) ? 0 : 1;
      }
    }
  }
  // The loop visits 31 covered columns of 62 pixels, 1922 in all, and more than 30 * 62 * 9 / 10 =
  // 1674 must differ from the clear colour. This leaves room for some covered pixels that stay
  // unchanged.
  EXPECT_GT(lit, (c_Size / 2 - 2) * (c_Size - 2) * 9 / 10);
  // The group count rounds up: 65 pixels in groups of 8 need 9, while 64 need exactly 8.
  EXPECT_EQ(nubo::previewers::numberOfGroup2D(LibOrn::Math::Tuple<unsigned, 2>(65u, 64u), 8, 8),
            (LibOrn::Math::Tuple<unsigned, 3>(9u, 8u, 1u)));
  // 3 is the first index past the three lights.
  EXPECT_THROW(shader.setLight(3, {}, {}, 1.0f), std::out_of_range);
}

TEST_F(DeferredShading, TheDefaultShadingCodeWorksAgainAfterAFailingOne)
{
  DeferredShader shader;
  shader.initialize(LibOrn::Math::Tuple<unsigned, 2>(c_Size, c_Size));
  EXPECT_ANY_THROW(shader.setShadingCode("vec3 shade_light(vec3 clr) { return undefined_name; }\n"));
  // The rejected text stays stored, so the getter reports the code last set and not the code last
  // compiled.
  EXPECT_EQ(shader.shadingCode(), "vec3 shade_light(vec3 clr) { return undefined_name; }\n");
  shader.setDefaultShadingCode();
  EXPECT_EQ(shader.shadingCode(), DeferredShader::defaultShadingCode());
  const auto pixels = shade(shader);
  // Column 48 lies in the middle of the covered half and column 16 in the middle of the
  // background, both well away from the border at 32.
  EXPECT_FALSE(isBackground(pixels.at(3 * c_Size / 4, c_Size / 2)));
  EXPECT_TRUE(isBackground(pixels.at(c_Size / 4, c_Size / 2)));
  // A shading code of one's own: every covered pixel pure green.
  shader.setShadingCode(
      "vec3 shade_light(vec3 clr, vec3 pos, vec3 view, vec3 nrm, vec3 lpos, vec3 lclr, float e)\n"
      "{ return vec3(0.0, 1.0 / 3.0, 0.0); }\n");
  const auto green = shade(shader);
  const V4 p = green.at(3 * c_Size / 4, c_Size / 2);
  // Checks that red vanishes and that some green arrives; the exact sum over the lights is left
  // open.
  EXPECT_NEAR(p[0], 0.0f, 1e-3f);
  EXPECT_GT(p[1], 0.0f);
}

TEST_F(DeferredShading, OneSharedQuadWhileAnInstanceLives)
{
  // Counts relative to the start, so instances that are alive elsewhere do not upset the test.
  const int before = DeferredShader::numInstances();
  {
    DeferredShader a;
    DeferredShader b;
    EXPECT_EQ(DeferredShader::numInstances(), before + 2);
  }
  // Both shaders were destroyed at the end of the inner scope, which must bring the count back.
  EXPECT_EQ(DeferredShader::numInstances(), before);
}

TEST(ShadingParameters, TheBlockHoldsPositionsThenColoursWithTheirExponents)
{
  ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
  nubo::previewers::ShadingParameters lights;
  // Marks the bytes the upload must leave alone.
  std::vector<float> block(24, -9.0f);
  glNamedBufferSubData(lights.buffer(), 0, 96, block.data());
  // Uploads before any setLight call, to show that the members start at zero and not at leftover
  // values.
  lights.prepareUBOs();
  glGetNamedBufferSubData(lights.buffer(), 0, 96, block.data());
  EXPECT_EQ(block[0], 0.0f) << "zeros before any light is set";
  EXPECT_EQ(block[3], -9.0f);
  // Values differ per light and per field, so a swapped index or offset shows up. Light 2 puts 12
  // at float 9, 0.2 at float 20 and its exponent 7 at float 23, the last of the block.
  for (int i = 0; i < 3; ++i) {
    lights.setLight(i, LibOrn::Math::Tuple<float, 3>(float(i), 10.0f + i, 20.0f + i),
                    LibOrn::Math::Tuple<float, 3>(0.1f * i, 0.2f, 0.3f), 5.0f + i);
  }
  lights.prepareUBOs();
  glGetNamedBufferSubData(lights.buffer(), 0, 96, block.data());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(block[4 * i + 1], 10.0f + i);
    EXPECT_EQ(block[4 * i + 3], -9.0f) << "the fourth float of a position is not written";
    EXPECT_FLOAT_EQ(block[12 + 4 * i], 0.1f * i);
    EXPECT_EQ(block[12 + 4 * i + 3], 5.0f + i);
  }
}

} // namespace
