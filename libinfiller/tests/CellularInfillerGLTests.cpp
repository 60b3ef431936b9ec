// The GPU cellular infills under a test context: binding settings to the
// cell-field program, the base's grid and passes, the foam and the varying
// lines.

#include "InfillerTestHelpers.h"

#include "GLTestContext.h"

#include "libcore/tests/TestHelpers.h"
#include "libinfiller/CustomInfiller.h"
#include "libinfiller/PolyFoamInfiller.h"
#include "libinfiller/VaryingInfiller.h"

#include "LibOrn/Errors/Fatal.h"

#include <filesystem>
#include <vector>

using namespace InfillerTest;
using ClipperLib::Paths;
typedef LibOrn::Math::Tuple<float, 3> v3f;
typedef LibOrn::Math::Tuple<unsigned char, 4> v4b;

namespace {

class CellularGL : public ::testing::Test
{
protected:
  // 0.08 mm cells (a 0.4 mm nozzle) on a grid of 0.001 mm, 20 %.
  t_CellularParameters m_Cellular;

  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  t_InfillSetting &density() { return m_Cellular.density; }

  // A varying-variant program, bound, in which u_Density is live.
  void compile(CellularInfillerContext &ctx)
  {
    ctx.m_Shader.varyingVariant = true;
    ctx.m_Shader.init();
    ctx.m_Shader.begin();
  }
  static std::vector<float> floats(unsigned program, const char *name, int n)
  {
    std::vector<float> v(size_t(n), -1.0f);
    glGetUniformfv(program, glGetUniformLocation(program, name), v.data());
    return v;
  }
  static int intOf(unsigned program, const char *name)
  {
    int v = -1;
    glGetUniformiv(program, glGetUniformLocation(program, name), &v);
    return v;
  }
  static std::vector<v4b> pixelsOf(const CellularInfillerContext::t_TexturePtr &t)
  {
    std::vector<v4b> px(size_t(t->w() * t->h()));
    glBindTexture(GL_TEXTURE_2D, t->texture());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  // Runs the infiller (its record set) on a square of `side` mm, brush 0.
  template <class T> std::vector<Paths> fill(T &infiller, float side, float z, bool &ok)
  {
    infiller.setCoordSpaces(v3f(0.0f), v3f(100.0f), v3f(0.0f), v3f(100.0f), v3f(0.0f), v3f(100.0f));
    infiller.prepareInfill(0);
    std::vector<Paths> out;
    const ClipperLib::cInt s = ClipperLib::cInt(side * 1000.0f);
    ok = infiller.generateInfill(0, z, 0.2, 0, {rectangle(1000, 1000, 1000 + s, 1000 + s)}, out);
    infiller.terminateInfill(0);
    return out;
  }
};

TEST_F(CellularGL, ConstantBindsAsAUniformValue)
{
  density().value = 30.0f;
  CellularInfillerContext ctx;
  compile(ctx);
  EXPECT_EQ(ctx.bindParameter("u_Density", 0, density()), CellularInfillerContext::e_Constant);
  const unsigned h = ctx.m_Shader.program().handle();
  EXPECT_EQ(intOf(h, "u_Density_type"), 0);
  EXPECT_EQ(floats(h, "u_Density_min_max", 2), (std::vector<float>{30.0f, 30.0f}));
  EXPECT_EQ(floats(h, "u_Density_trl", 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(floats(h, "u_Density_scl", 3), (std::vector<float>{1.0f, 1.0f, 1.0f}));
  ctx.m_Shader.end();
}

TEST_F(CellularGL, PerLayerKeysBecomeATextureAlongTheHeight)
{
  density().record.key_values = {{0.0, 20.0}, {10.0, 60.0}};
  CellularInfillerContext ctx;
  compile(ctx);
  EXPECT_EQ(ctx.bindParameter("u_Density", 0, density()), CellularInfillerContext::e_PerLayer);
  const unsigned h = ctx.m_Shader.program().handle();
  EXPECT_EQ(floats(h, "u_Density_min_max", 2), (std::vector<float>{0.0f, 100.0f}));
  EXPECT_EQ(floats(h, "u_Density_scl", 3), (std::vector<float>{1.0f, 1.0f, 0.1f}));
  ctx.m_Shader.end();
  const std::vector<v4b> px = pixelsOf(ctx.preparePerLayerTexture(density()));
  ASSERT_EQ(px.size(), 1024u);
  EXPECT_EQ(int(px[0][0]), 51);
  EXPECT_EQ(int(px[1023][0]), 153);
  EXPECT_EQ(int(px[512][3]), 102);
}

// Keys all at one height have no height range (the scale would not be
// finite): the setting binds as the constant of its one value.
TEST_F(CellularGL, PerLayerKeysAtOneHeightBindAsAConstant)
{
  density().record.key_values = {{2.0, 40.0}, {2.0, 40.0}};
  CellularInfillerContext ctx;
  compile(ctx);
  EXPECT_EQ(ctx.bindParameter("u_Density", 0, density()), CellularInfillerContext::e_Constant);
  const unsigned h = ctx.m_Shader.program().handle();
  EXPECT_EQ(floats(h, "u_Density_min_max", 2), (std::vector<float>{40.0f, 40.0f}));
  EXPECT_EQ(floats(h, "u_Density_scl", 3), (std::vector<float>{1.0f, 1.0f, 1.0f}));
  ctx.m_Shader.end();
}

TEST_F(CellularGL, FieldSlicesTileTheMosaic)
{
  EnumerableSettings::t_setting_nfo &S = density().record;
  S.editRare().field.allocate(64, 64, 64);
  for (uint32_t i = 0; i < S.rare().field.size(); ++i) {
    S.editRare().field.raw()[i] = v4b((unsigned char)(0));
  }
  S.editRare().field.at(3, 5, 9) = v4b((unsigned char)(200));
  S.editRare().field_box_mm = LibOrn::Geometry::AAB<3, float>(v3f(0.0f), v3f(10.0f));
  CellularInfillerContext ctx;
  const std::vector<v4b> px = pixelsOf(ctx.prepareFieldTexture(density()));
  ASSERT_EQ(px.size(), 512u * 512u);
  // Slice 9: tile column 1, tile row 1.
  EXPECT_EQ(int(px[size_t(64 + 5) * 512 + 64 + 3][0]), 200);
  size_t lit = 0;
  for (const v4b &p : px) {
    lit += p[0] != 0 ? 1 : 0;
  }
  EXPECT_EQ(lit, 1u);
}

// A field of another size (a settings file can hold any) is refused with
// the setting's name, not by ending the program.
TEST_F(CellularGL, FieldOfAnotherSizeIsRefusedNamingTheSetting)
{
  density().record.name = "infill_percentage_0";
  density().record.editRare().field.allocate(2, 2, 2);
  density().record.editRare().field_box_mm = LibOrn::Geometry::AAB<3, float>(v3f(0.0f), v3f(10.0f));
  CellularInfillerContext ctx;
  try {
    ctx.prepareFieldTexture(density());
    ADD_FAILURE() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_NE(std::string(e.message()).find("'infill_percentage_0'"), std::string::npos) << e.message();
    EXPECT_NE(std::string(e.message()).find("2 x 2 x 2"), std::string::npos) << e.message();
  }
}

TEST_F(CellularGL, BelowFivePercentIsHandledWithoutGroups)
{
  density().value = 4.9f;
  VaryingInfiller v(m_Cellular);
  bool ok = false;
  EXPECT_TRUE(fill(v, 10.0f, 1.0f, ok).empty());
  EXPECT_TRUE(ok);
}

// A surface whose grid is at most one cell wide cannot be filled.
TEST_F(CellularGL, SurfaceOfOneCellIsRefused)
{
  VaryingInfiller v(m_Cellular);
  bool ok = true;
  EXPECT_TRUE(fill(v, 0.1f, 1.0f, ok).empty()); // 0.1 mm / 0.08 mm: 2 cells, then 1
  EXPECT_TRUE(ok);
  VaryingInfiller w(m_Cellular);
  EXPECT_TRUE(fill(w, 0.05f, 1.0f, ok).empty());
  EXPECT_FALSE(ok);
}

// Three families of lines, each a group.
TEST_F(CellularGL, VaryingDrawsThreeFamilies)
{
  density().value = 50.0f;
  VaryingInfiller v(m_Cellular);
  bool ok = false;
  const std::vector<Paths> groups = fill(v, 20.0f, 2.0f, ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(groups.size(), 3u);
  for (const Paths &g : groups) {
    EXPECT_GT(g.size(), 2u);
  }
}

// 20 %, shrink 1, 0.4 mm: a 5 mm base cell; the foam is the same on every
// run.
TEST_F(CellularGL, PolyfoamIsDeterministic)
{
  t_PolyFoamParameters foam;
  PolyFoamInfiller a(foam), b(foam);
  bool ok = false;
  testing::internal::CaptureStderr();
  const std::vector<Paths> first = fill(a, 20.0f, 3.0f, ok);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("BASE CELL SIZE IS 5\n"), std::string::npos) << log;
  EXPECT_TRUE(ok);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_GT(first[0].size(), 4u);
  testing::internal::CaptureStderr();
  const std::vector<Paths> second = fill(b, 20.0f, 3.0f, ok);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, second);
}

// A user shader of two passes: stripes across x on pass 0, across y on
// pass 1, as wide as its parameter "width".
const char *c_StripesShader =
    "// numPasses = 2\n"
    "uniform int u_Pass;\n"
    "uniform float ui_width = 2.0;\n"
    "vec4 cellular(vec3 world)\n"
    "{\n"
    "  float c = u_Pass == 0 ? world.x : world.y;\n"
    "  int id = int(floor(c / ui_width)) + 1000;\n"
    "  return vec4(float(id & 255) / 255.0, float((id >> 8) & 255) / 255.0, 0.0, 1.0);\n"
    "}\n";

class CustomShaderGL : public CellularGL
{
protected:
  SettingsTest::TempFolder m_Folder;
  std::string m_Dir = m_Folder.path() + "/stripes";
  // The parameter "width" declared, and set to 2.5 for the brush.
  t_CustomParameters m_Custom;

  void SetUp() override
  {
    CellularGL::SetUp();
    std::filesystem::create_directories(m_Dir);
    SettingsTest::writeFile(m_Dir + "/shader.glsl", c_StripesShader);
    m_Custom.hasDeclarations = m_Custom.hasValues = true;
    m_Custom.declarations["width"] = {EnumerableSettings::e_Float, "2.0"};
    m_Custom.values["width"].float_value = 2.5f;
  }
  // Positions across the stripes of each piece of a group: x for vertical
  // pieces, y for horizontal ones (mm).
  static std::vector<double> across(const Paths &g, bool vertical)
  {
    std::vector<double> v;
    for (const auto &piece : g) {
      for (const auto &q : piece) {
        EXPECT_EQ(vertical ? q.X : q.Y, vertical ? piece[0].X : piece[0].Y);
      }
      v.push_back(double(vertical ? piece[0].X : piece[0].Y) / 1000.0);
    }
    return v;
  }
};

// Each pass is one group; the stripes follow u_Pass and the brush's value
// of the parameter (2.5 mm, not the 2 mm default).
TEST_F(CustomShaderGL, PassesAndParametersReachTheShader)
{
  CustomInfiller custom(m_Dir, m_Custom);
  EXPECT_EQ(custom.numPasses(), 2);
  bool ok = false;
  const std::vector<Paths> groups = fill(custom, 20.0f, 1.0f, ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(groups.size(), 2u);
  const std::vector<double> xs = across(groups[0], true), ys = across(groups[1], false);
  ASSERT_FALSE(xs.empty());
  ASSERT_FALSE(ys.empty());
  for (double x : xs) {
    EXPECT_NEAR(std::remainder(x, 2.5), 0.0, 0.1) << x;
  }
  for (double y : ys) {
    EXPECT_NEAR(std::remainder(y, 2.5), 0.0, 0.1) << y;
  }
}

// Settings without the brush's value (or declaration) of a parameter are
// refused naming the infiller and the parameter, not by ending the program.
TEST_F(CustomShaderGL, MissingParameterValueIsRefusedByName)
{
  m_Custom.values.erase("width");
  CustomInfiller custom(m_Dir, m_Custom);
  try {
    custom.prepareInfill(0);
    ADD_FAILURE() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    const std::string m = e.message();
    EXPECT_NE(m.find("'stripes'"), std::string::npos) << m;
    EXPECT_NE(m.find("'width'"), std::string::npos) << m;
  }
}

TEST_F(CustomShaderGL, MissingShaderIsNamed)
{
  std::filesystem::remove(m_Dir + "/shader.glsl");
  try {
    CustomInfiller custom(m_Dir);
    ADD_FAILURE() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()), "Custom infiller, shader file 'shader.glsl' missing in " + m_Dir);
  }
}

} // namespace
