// The textual rewriting of a desktop GLSL 4.30 stage into the dialects the
// generated classes' switches select.

#include "LibOrn/GLHelpers/GLSLDialect.h"

#include <gtest/gtest.h>

using namespace AutoBindShader;

namespace {

struct t_DialectCase
{
  // Becomes the last part of the gtest name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char *name;
  e_ShaderStage stage;
  bool useES;
  bool useLegacy;
  const char *in;
  // The whole expected text, compared exactly: a lost newline or a moved line fails the case.
  const char *out;
};

class GLSLDialect : public ::testing::TestWithParam<t_DialectCase>
{
};

TEST_P(GLSLDialect, RewritesTheInterfaceOnly)
{
  const t_DialectCase &c = GetParam();
  // Purely textual, with no compiler or GL context involved, so the inputs need not be complete
  // shaders.
  EXPECT_EQ(inDialect(c.in, c.stage, c.useES, c.useLegacy), c.out);
}

// The rows pin where lines go as well as how they change. The precision statement follows leading
// extensions, comments and macro continuation lines but precedes the first declaration. A fragment
// output without a location becomes gl_FragColor, while location 1 gives gl_FragData[1]. In the
// legacy vertex case an array input, a block, a function parameter and a line inside braces all
// stay as written.
const t_DialectCase c_Cases[] = {
    {"DesktopTextIsKept", e_VertexStage, false, false, "#version 430 core\nin vec3 a;\nvoid main() {}\n",
     "#version 430 core\nin vec3 a;\nvoid main() {}\n"},
    {"ESDirectiveAndPrecisionAfterTheExtensions", e_VertexStage, true, false,
     "#version 430 core\n#extension GL_X : enable\n// why\nlayout(location = 0) in vec3 a;\nvoid main() {}\n",
     "#version 300 es\n#extension GL_X : enable\n// why\nprecision mediump float;\nlayout(location = 0) in "
     "vec3 "
     "a;\nvoid main() {}\n"},
    {"LegacyVertexAttributesAndVaryings", e_VertexStage, false, true,
     "#version 430 core\nlayout(location = 0) in vec4 p;\nflat out float v; // kept\nvoid main() {}\n",
     "attribute vec4 p;\nflat varying float v; // kept\nvoid main() {}\n"},
    {"LegacyFragmentOutputsNameTheBuiltInColours", e_FragmentStage, false, true,
     "#version 430 core\nin vec4 c;\nout vec4 o;\nlayout(location = 1) out vec4 o1;\n",
     "varying vec4 c;\n#define o gl_FragColor\n#define o1 gl_FragData[1]\n"},
    {"ES100IsTheLegacyFormWithPrecision", e_FragmentStage, true, true,
     "#version 430 core\nin vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n",
     "precision mediump float;\nvarying vec4 c;\n#define o gl_FragColor\nvoid main() { o = c; }\n"},
    {"ParametersBlocksAndFunctionBodiesAreKept", e_VertexStage, false, true,
     "void f(in vec3 x);\nout Block {\n  vec3 v;\n} b;\nin vec2 arr[2];\nvoid main()\n{\n  in vec3 y;\n}\n",
     "void f(in vec3 x);\nout Block {\n  vec3 v;\n} b;\nin vec2 arr[2];\nvoid main()\n{\n  in vec3 y;\n}\n"},
    {"MacroContinuationLinesAreDirectives", e_FragmentStage, true, false,
     "#version 430 core\n#define M(x) \\\n  x\nin vec3 a;\n",
     "#version 300 es\n#define M(x) \\\n  x\nprecision mediump float;\nin vec3 a;\n"},
    {"BlockCommentsAreNoCode", e_FragmentStage, true, false,
     "#version 430 core\n/* in vec3 a;\n*/\nin vec3 b;\n",
     "#version 300 es\n/* in vec3 a;\n*/\nprecision mediump float;\nin vec3 b;\n"},
    {"GeometryStageHasNoOtherDialect", e_GeometryStage, true, false, "#version 430 core\nvoid main() {}\n",
     ""},
    {"ComputeStageHasNoOtherDialect", e_ComputeStage, false, true, "#version 430 core\nvoid main() {}\n", ""},
};

// The generator replaces the default numeric suffix, so a failure reads
// Cases/GLSLDialect.RewritesTheInterfaceOnly/DesktopTextIsKept instead of ending in /0.
INSTANTIATE_TEST_SUITE_P(Cases, GLSLDialect, ::testing::ValuesIn(c_Cases),
                         [](const ::testing::TestParamInfo<t_DialectCase> &info) { return info.param.name; });

} // namespace
