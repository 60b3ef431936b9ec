// The fixed-function transforms in a compatibility context (its own hidden
// window; Mesa's llvmpipe offers one), against the matrices of Matrix4x4.

#include "LibOrn/GPUHelpers/Transform.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

using namespace LibOrn::GPUHelpers;
using LibOrn::Math::Matrix4x4;
using LibOrn::Math::v3f;

// The tests run the Transform calls on a live context and read GL's matrices back to compare them
// with Matrix4x4 results. One window and its context serve the whole suite, so matrices and the
// matrix mode carry over from test to test. Each check therefore first sets the matrix it reads.
class TransformCompatTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    ASSERT_TRUE(glfwInit());
    // Hints affect only windows created later, so they precede glfwCreateWindow.
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    s_Window = glfwCreateWindow(16, 16, "", nullptr, nullptr);
    ASSERT_NE(s_Window, nullptr);
    glfwMakeContextCurrent(s_Window);
  }
  static void TearDownTestSuite()
  {
    glfwDestroyWindow(s_Window);
    glfwTerminate();
  }
  // The GL matrix of `which` (GL order: column by column) as a row-by-row
  // Matrix4x4.
  static Matrix4x4<float> glMatrix(GLenum which)
  {
    float m[16];
    glGetFloatv(which, m);
    // GL's m[12], the x translation, lands at data()[3].
    return Matrix4x4<float>(m).transpose();
  }
  static void expectNear(const Matrix4x4<float> &a, const Matrix4x4<float> &b, const char *what)
  {
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(a.data()[i], b.data()[i], 1e-5f) << what << " element " << i;
    }
  }
  static GLFWwindow *s_Window;
};

GLFWwindow *TransformCompatTest::s_Window = nullptr;

TEST_F(TransformCompatTest, SetPutsTheTranslationInTheLastColumn)
{
  ASSERT_TRUE(Transform::hasMatrixStacks());
  Transform::set(2, Matrix4x4<float>::translation(v3f(1, 2, 3)));
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // Raw GL elements are checked here, so a transpose error in glMatrix cannot hide a misplaced
  // translation.
  EXPECT_EQ(m[12], 1.0f);
  EXPECT_EQ(m[13], 2.0f);
  EXPECT_EQ(m[14], 3.0f);
  // The texture matrix, then the modelview matrix selected again.
  const Matrix4x4<float> r = Matrix4x4<float>::rotation(v3f(1, 2, 3), 0.5f);
  Transform::set(4, r);
  expectNear(glMatrix(GL_TEXTURE_MATRIX), r, "texture");
  // 0 is no matrix mode, so a query that writes nothing fails the check.
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TransformCompatTest, ProjectionsEqualThoseOfMatrix4x4)
{
  Transform::perspective(1, 0.9f, 1.5f, 0.1f, 50.0f);
  expectNear(glMatrix(GL_PROJECTION_MATRIX), Matrix4x4<float>::perspective(0.9f, 1.5f, 0.1f, 50.0f),
             "perspective");
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  // Unlike the texture case, the projection matrix stays selected.
  EXPECT_EQ(mode, GL_PROJECTION);
  Transform::ortho2D(1, -2, 4, -1, 3, 0.5f, 9.0f);
  expectNear(glMatrix(GL_PROJECTION_MATRIX), Matrix4x4<float>::ortho(-2, 4, -1, 3, 0.5f, 9.0f), "ortho");
  Transform::ortho2D(2, -2, 4, -1, 3);
  // Without near and far arguments, the depth range is -1 to 1.
  expectNear(glMatrix(GL_MODELVIEW_MATRIX), Matrix4x4<float>::ortho(-2, 4, -1, 3, -1, 1), "ortho2D");
  // The modelview matrix still holds the ortho, so this passes only if lookat replaces it instead
  // of multiplying.
  Transform::lookat(2, v3f(1, 2, 3), v3f(0, 0, 0), v3f(0, 0, 1));
  expectNear(glMatrix(GL_MODELVIEW_MATRIX),
             Matrix4x4<float>::lookat(v3f(1, 2, 3), v3f(0, 0, 0), v3f(0, 0, 1)), "lookat");
  Transform::identity(2);
  expectNear(glMatrix(GL_MODELVIEW_MATRIX), Matrix4x4<float>(), "identity");
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
