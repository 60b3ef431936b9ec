/*
 * Keeps the one GLFW window in a function-local static, so the first successful call does the work
 * and later calls return at once. A failed call leaves the pointer null, and the next call tries
 * again.
 */
#include "GLTestContext.h"

#include "vorl/vorl.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace LibOrn {
namespace GLHelpers {
namespace Testing {

bool ensureGLContext()
{
  static GLFWwindow *s_Window = nullptr;
  if (s_Window != nullptr) {
    return true;
  }
  if (!glfwInit()) {
    ADD_FAILURE() << "glfwInit failed";
    return false;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  s_Window = glfwCreateWindow(64, 64, "", nullptr, nullptr);
  if (s_Window == nullptr) {
    ADD_FAILURE() << "no OpenGL 4.3 core context";
    return false;
  }
  // An extension loader resolves entry points for the current context, hence this order.
  glfwMakeContextCurrent(s_Window);
  vorlInit();
  return true;
}

} // namespace Testing
} // namespace GLHelpers
} // namespace LibOrn
