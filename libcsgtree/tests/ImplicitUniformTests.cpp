// Binding an implicit's uniforms to a compiled program: values by name,
// volumes uploaded once per cache and name on consecutive units, then the
// script's own 3D textures, and unit 0 active again afterwards.

#include "GLTestContext.h"

#include "libcsgtree/CSGTree_implicit.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLShader.h"

#include <gtest/gtest.h>

namespace {

// A texture reference by bare name, never deleted here.
class NamedTexture : public LibOrn::GPUTex::Tex3D_interface<LibOrn::GPUTex::GL_APIPolicy>
{
public:
  // Keeps the number and takes no charge of the texture, which the test deletes itself at the end.
  explicit NamedTexture(unsigned name) { m_Texture = name; }
};

typedef LibOrn::Math::Tuple<float, 3> v3f;

const char *const c_Vertex =
    "#version 430 core\nin vec4 mvf_vertex;\nvoid main() { gl_Position = mvf_vertex; }\n";
// All seven uniforms contribute to the output. A compiler may drop an unused uniform, and its
// location would then be -1 and its value unreadable.
const char *const c_Fragment = "#version 430 core\n"
                               "uniform bool on; uniform float r; uniform vec3 p; uniform mat4 m;\n"
                               "uniform sampler3D a; uniform sampler3D b; uniform sampler3D t;\n"
                               "out vec4 o;\n"
                               "void main() {\n"
                               "  vec4 s = texture(a, p) + texture(b, p) + texture(t, p);\n"
                               "  o = m * s * r + vec4(on ? 1.0 : 0.0);\n"
                               "}\n";

// Fills 3*2*2 = 12 voxels with consecutive values, so 100 gives 100 to 111. As the values and side
// lengths differ, a wrong axis order would show.
t_CSGTreeHandle volume(unsigned char first)
{
  CSGTree_volume::t_GridPtr g(new CSGTree_volume::t_Grid());
  g->allocate(3, 2, 2);
  for (uint32_t i = 0; i < g->size(); ++i) {
    g->raw()[i].x = (unsigned char)(first + i);
  }
  return t_CSGTreeHandle(new CSGTree_volume(v3f(1, 1, 1), 0.5f, g));
}

int uniformInt(GLuint program, const char *name)
{
  // Starts at -1, which is no valid unit or boolean, so a query that writes nothing is noticed.
  GLint v = -1;
  glGetUniformiv(program, glGetUniformLocation(program, name), &v);
  return v;
}

// The binding query answers for the active unit, so this makes the unit active and leaves it so.
// Callers that need unit 0 afterwards must select it again.
GLint boundOnUnit(int unit)
{
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  GLint name = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &name);
  return name;
}

TEST(ImplicitUniforms, ValuesAndTexturesReachTheProgram)
{
  ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
  LibOrn::GLHelpers::GLShader shader;
  shader.init(c_Vertex, c_Fragment);

  // A script-side texture given by name.
  GLuint own = 0;
  glGenTextures(1, &own);
  glBindTexture(GL_TEXTURE_3D, own);
  const unsigned char texel = 9;
  glTexImage3D(GL_TEXTURE_3D, 0, GL_R8, 1, 1, 1, 0, GL_RED, GL_UNSIGNED_BYTE, &texel);

  // The code is empty because the program is compiled separately above; here the node just
  // supplies values.
  CSGTree_implicit impl("", v3f(-1, -1, -1), v3f(1, 1, 1));
  impl.m_BoolUniforms["on"] = true;
  impl.m_FloatUniforms["r"] = 0.5f;
  impl.m_Vec3Uniforms["p"] = v3f(1, 2, 3);
  impl.m_Mat4Uniforms["m"] = CSGTree::t_Matrix::translation(v3f(4, 5, 6));
  // b is entered before a, yet a gets the first unit: units follow the order of the names.
  impl.m_VolumeTextures["b"] = CSGTree_implicit::t_VolumeHandle(volume(100));
  impl.m_VolumeTextures["a"] = CSGTree_implicit::t_VolumeHandle(volume(0));
  impl.m_Textures3d["t"] = CSGTree_implicit::t_Texture3dRef(new NamedTexture(own));

  CSGTree_implicit::t_TextureCache cache;
  // Uniform values are set on the program in use, so it must be begun before setUniforms.
  shader.begin();
  // Starting from unit 1, volumes a and b take 1 and 2, and the texture t follows on 3.
  impl.setUniforms(shader, 1, cache);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE0);
  const GLuint prog = shader.handle();
  EXPECT_EQ(uniformInt(prog, "on"), 1);
  EXPECT_EQ(uniformInt(prog, "a"), 1);
  EXPECT_EQ(uniformInt(prog, "b"), 2);
  EXPECT_EQ(uniformInt(prog, "t"), 3);
  GLfloat r = 0, p[3] = {0, 0, 0}, m[16];
  glGetUniformfv(prog, glGetUniformLocation(prog, "r"), &r);
  glGetUniformfv(prog, glGetUniformLocation(prog, "p"), p);
  glGetUniformfv(prog, glGetUniformLocation(prog, "m"), m);
  EXPECT_EQ(r, 0.5f);
  EXPECT_EQ(p[2], 3.0f);
  // GL stores column by column: the translation is the fourth column.
  EXPECT_EQ(m[12], 4.0f);
  EXPECT_EQ(m[14], 6.0f);
  // The last entry of the first column; it would hold 4 if the matrix had been passed transposed.
  EXPECT_EQ(m[3], 0.0f);

  // The cache holds the two uploaded volumes; t, which already is a texture, gets no entry.
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_EQ(boundOnUnit(1), GLint(cache["a"]->texture()));
  EXPECT_EQ(boundOnUnit(2), GLint(cache["b"]->texture()));
  EXPECT_EQ(boundOnUnit(3), GLint(own));
  // The volume's grid, x fastest, filtered linearly.
  glActiveTexture(GL_TEXTURE2);
  unsigned char bytes[12] = {0};
  // Rows are 3 bytes long. With the default alignment of 4 they would be padded and the last one
  // would run past the 12 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_BYTE, bytes);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(bytes[i], 100 + i);
  }
  GLint filter = 0;
  glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR);
  glActiveTexture(GL_TEXTURE0);

  // A second binding with the same cache uploads nothing new, even when the
  // volume under a name changed.
  const GLuint first = cache["a"]->texture();
  // The cache is looked up by name, so the old texture stays in use under a until its entry is
  // removed.
  impl.m_VolumeTextures["a"] = CSGTree_implicit::t_VolumeHandle(volume(50));
  impl.setUniforms(shader, 0, cache);
  EXPECT_EQ(cache["a"]->texture(), first);
  // The units are counted afresh from the number passed in, now 0.
  EXPECT_EQ(uniformInt(prog, "a"), 0);
  EXPECT_EQ(boundOnUnit(0), GLint(first));
  shader.end();
  glActiveTexture(GL_TEXTURE0);

  cache.clear();
  glDeleteTextures(1, &own);
  shader.terminate();
  // GL keeps an error until it is read, so this one check covers the calls before it.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ImplicitUniforms, AVolumeEntryWithoutAVolumeIsRefused)
{
  ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
  LibOrn::GLHelpers::GLShader shader;
  shader.init(c_Vertex, c_Fragment);
  CSGTree_implicit impl("", v3f(-1, -1, -1), v3f(1, 1, 1));
  impl.m_VolumeTextures["a"] = CSGTree_implicit::t_VolumeHandle();
  CSGTree_implicit::t_TextureCache cache;
  shader.begin();
  EXPECT_THROW(impl.setUniforms(shader, 0, cache), LibOrn::Errors::Fatal);
  shader.end();
  // The refusal comes before an entry is made, so a failed call leaves no half-filled cache.
  EXPECT_TRUE(cache.empty());
  // Set explicitly, so that the next test starts from unit 0 however far the call got before it
  // raised.
  glActiveTexture(GL_TEXTURE0);
  shader.terminate();
}

} // namespace
