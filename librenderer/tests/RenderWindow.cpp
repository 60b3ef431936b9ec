/*
 * Opens one OpenGL window for the whole test program and gives the tests what they need around it:
 * a known starting state, a copy of the pixels drawn, cameras and ready-made CSG scenes.
 * ensureWindow has to succeed first, because the size queries, clearing, reading and the camera's
 * aspect all depend on the shared window and its current context. A test then clears, draws, reads
 * the back buffer into a t_Picture and checks pixels in that copy.
 */
#include "RenderWindow.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Image/ImageFormat.h"

#include "vorl/vorl.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace RenderTest {

namespace {

// Null until ensureWindow succeeds. A failed attempt leaves it null, so the next test tries again.
GLFWwindow *g_Window = nullptr;
const int c_WindowWidth = 512;
const int c_WindowHeight = 384;

} // namespace

bool ensureWindow()
{
  if (g_Window != nullptr) {
    return true;
  }
  if (!glfwInit()) {
    ADD_FAILURE() << "glfwInit failed";
    return false;
  }
  // Visible, unlike the other GL tests' context: the screenshots are of a
  // real window's framebuffer.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  g_Window = glfwCreateWindow(c_WindowWidth, c_WindowHeight, "Brivo renderer tests", nullptr, nullptr);
  if (g_Window == nullptr) {
    ADD_FAILURE() << "no OpenGL 4.3 core context";
    return false;
  }
  // The context must be current before any GL call, so this comes ahead of vorlInit.
  glfwMakeContextCurrent(g_Window);
  vorlInit();
  return true;
}

// Framebuffer pixels, the unit of glViewport and glReadPixels; on a scaled display they can differ
// from the size the window was created with.
int windowWidth()
{
  int w = 0, h = 0;
  glfwGetFramebufferSize(g_Window, &w, &h);
  return w;
}

int windowHeight()
{
  int w = 0, h = 0;
  glfwGetFramebufferSize(g_Window, &w, &h);
  return h;
}

void clearWindow(float r, float g, float b)
{
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, windowWidth(), windowHeight());
  // glClear obeys the depth mask: if a test had left depth writes off, the old depths would
  // survive the clear.
  glDepthMask(GL_TRUE);
  glClearColor(r, g, b, 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
}

LibOrn::Math::Tuple<int, 3> t_Picture::at(int x, int y) const
{
  // Four bytes per pixel, rows without padding: in a picture 512 wide, pixel (3, 2) starts at byte
  // 4 * (3 + 2 * 512) = 4108. Alpha is left out, and x and y must lie inside the picture.
  const size_t o = 4 * (size_t(x) + size_t(y) * size_t(width));
  return LibOrn::Math::Tuple<int, 3>(rgba[o], rgba[o + 1], rgba[o + 2]);
}

// A pixel counts once however many channels differ, and tol 0 counts the slightest difference. The
// rectangle is not clipped, so it must lie inside the picture; an empty one gives 0.
int t_Picture::countDiffering(int x0, int y0, int x1, int y1, LibOrn::Math::Tuple<int, 3> colour,
                              int tol) const
{
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const LibOrn::Math::Tuple<int, 3> c = at(x, y);
      if (std::abs(c.x - colour.x) > tol || std::abs(c.y - colour.y) > tol ||
          std::abs(c.z - colour.z) > tol) {
        ++n;
      }
    }
  }
  return n;
}

t_Picture readBack()
{
  t_Picture p;
  p.width = windowWidth();
  p.height = windowHeight();
  p.rgba.resize(size_t(p.width) * size_t(p.height) * 4);
  glFinish();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // The drawing is still in the back buffer because nothing has swapped it yet. After a swap its
  // contents are undefined, so read back before calling screenshot.
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, p.width, p.height, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
  return p;
}

void screenshot(const t_Picture &picture, const std::string &name)
{
  const char *dir = std::getenv("BRIVO_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == 0) {
    return;
  }
  LibOrn::Image::Image_generic<unsigned char, 4> image(uint32_t(picture.width), uint32_t(picture.height));
  unsigned char *out = static_cast<unsigned char *>(image.raw());
  const size_t row = size_t(picture.width) * 4;
  for (int y = 0; y < picture.height; ++y) { // PNG rows run from the top
    // Turns the picture over: with 384 rows, output row 0 is taken from row 383.
    std::memcpy(out + size_t(y) * row, picture.rgba.data() + size_t(picture.height - 1 - y) * row, row);
  }
  LibOrn::Image::saveImage((std::string(dir) + "/" + name + ".png").c_str(), &image);
  glfwSwapBuffers(g_Window); // shows the frame in the real window too
}

t_Matrix perspective(float fovyDegrees, float zNear, float zFar)
{
  return t_Matrix::perspective(fovyDegrees * 3.14159265f / 180.0f,
                               float(windowWidth()) / float(windowHeight()), zNear, zFar);
}

t_Matrix lookAt(const t_Vec3 &eye, const t_Vec3 &target)
{
  return t_Matrix::lookat(eye, target, t_Vec3(0.0f, 1.0f, 0.0f));
}

t_CSGTreeHandle boxLeaf(const t_Vec3 &mins, const t_Vec3 &maxs)
{
  t_CSGTreeHandle box = csgtree_box(maxs.x - mins.x, maxs.y - mins.y, maxs.z - mins.z, false);
  // Multiplying on the left applies the move after the box's own transform, bringing the corner at
  // the origin to mins.
  box->m_Transform = t_Matrix::translation(mins) * box->m_Transform;
  return box;
}

t_CSGTreeHandle boxInBrush(const t_Vec3 &mins, const t_Vec3 &maxs, int brush)
{
  return t_CSGTreeHandle(new CSGTree_brush(boxLeaf(mins, maxs), brush));
}

t_CSGTreeHandle cubeInBrush(float side, const t_Vec3 &centre, int brush)
{
  const t_Vec3 half(0.5f * side, 0.5f * side, 0.5f * side);
  return boxInBrush(t_Vec3(centre.x - half.x, centre.y - half.y, centre.z - half.z),
                    t_Vec3(centre.x + half.x, centre.y + half.y, centre.z + half.z), brush);
}

t_CSGTreeHandle perforatedPlate()
{
  std::vector<t_CSGTreeHandle> holes;
  // Centres run from -36 to -36 + 8 * 9 = 36, leaving 1.5 mm between the outer holes and the
  // plate's edge. The cylinders are 12 high against the plate's 8, so they stick out 2 mm on both
  // sides and no end face coincides with the plate's.
  for (int j = 0; j < 10; ++j) {
    for (int i = 0; i < 10; ++i) {
      t_CSGTreeHandle c = csgtree_cylinder(2.5f, 12.0f, true);
      c->m_Transform =
          t_Matrix::translation(t_Vec3(-36.0f + 8.0f * i, -36.0f + 8.0f * j, 0.0f)) * c->m_Transform;
      holes.push_back(c);
    }
  }
  t_CSGTreeHandle plate =
      csgtree_difference(csgtree_box(80.0f, 80.0f, 8.0f, true), csgtree_array_union(holes));
  return t_CSGTreeHandle(new CSGTree_brush(plate, 0));
}

void showScene(SceneRenderer &renderer, t_CSGTreeHandle scene)
{
  renderer.setCSGTree(scene);
  renderer.onSceneChanged();
  // ASSERT only leaves this function: after a failure the brush colours are not set, but the
  // calling test goes on.
  ASSERT_FALSE(renderer.hasErrors(true));
  renderer.setBrushColor(0, 0.9f, 0.2f, 0.1f);
  renderer.setBrushColor(1, 0.1f, 0.3f, 0.9f);
}

} // namespace RenderTest
