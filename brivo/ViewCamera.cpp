// The camera of the 3D view and its input handling.

#include "brivo/ImGuiBindings.h"
#include "brivo/View.h"

#include "librenderer/SceneRenderer.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/UIHelpers/SimpleUI.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

using LibOrn::Math::v3f;
typedef LibOrn::Math::Quaternion<float> t_Quat;

namespace {

const float c_PiCamera = 3.14159265358979f;

t_Quat cameraRotation(float x, float y, float z, float degrees)
{
  // The axis is scaled to unit length, so callers may pass (1, 1, 1), but never a zero vector,
  // which would divide by zero.
  float len = std::sqrt(x * x + y * y + z * z);
  return t_Quat(v3f(x / len, y / len, z / len), degrees * c_PiCamera / 180.0f);
}

} // namespace

View::t_Matrix View::zeroMatrix()
{
  t_Matrix m;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      m.at(r, c) = 0.0f;
    }
  }
  return m;
}

View::t_Matrix View::getViewMatrix() const
{
  return m_Trackball.matrix();
}

View::t_Matrix View::getProjectionMatrix() const
{
  const float n = m_ZNear, f = m_ZFar;
  t_Matrix p = zeroMatrix();
  if (m_Orthographic) {
    // The scale 0.1 shows x and y from -10 to 10 scene units, whatever the window's shape. Depth
    // runs from -1 at distance n to 1 at distance f.
    p.at(0, 0) = p.at(1, 1) = 0.1f;
    p.at(2, 2) = -2.0f / (f - n);
    p.at(2, 3) = -(f + n) / (f - n);
    p.at(3, 3) = 1.0f;
    return p;
  }
  return perspective(n, f);
}

View::t_Matrix View::perspective(float n, float f) const
{
  // Stays 1 without a renderer or while its resolution has a zero side, which avoids a division by
  // zero.
  float aspect = 1.0f;
  if (m_Renderer) {
    auto res = m_Renderer->getScreenRes();
    if (res[0] > 0 && res[1] > 0) {
      aspect = float(res[0]) / float(res[1]);
    }
  }
  t_Matrix p = zeroMatrix();
  // 2.414 is 1 / tan 22.5°, half the field of view. At 1600 x 800 the aspect is 2, so x is scaled
  // by 1.207 and the picture isn't stretched.
  p.at(0, 0) = 2.4142134f / aspect;
  p.at(1, 1) = 2.4142134f;
  p.at(2, 2) = (f + n) / (n - f);
  p.at(2, 3) = 2.0f * f * n / (n - f);
  p.at(3, 2) = -1.0f;
  return p;
}

std::pair<float, float> View::getZNearFar() const
{
  return {m_ZNear, m_ZFar};
}
v3f View::getViewPos() const
{
  return m_Trackball.translation();
}
t_Quat View::getViewRotation() const
{
  return m_Trackball.rotation();
}
void View::setViewMatrixTranslation(const v3f &t)
{
  m_Trackball.translation() = t;
}
void View::setViewMatrixRotation(const t_Quat &q)
{
  m_Trackball.rotation() = q;
}
void View::setCenterOfRotation(const v3f &c)
{
  m_Trackball.setCenter(c);
}

void View::translateToSceneCenter()
{
  const t_Quat q0 = cameraRotation(1, 0, 0, -90.0f);
  v3f ext = m_TightBox.maxs - m_TightBox.mins;
  if (!(std::min({ext[0], ext[1], ext[2]}) > 0.0f)) {
    m_Trackball.set(v3f(0.0f, -30.0f, -300.0f), v3f(0.0f), q0);
    return;
  }
  // For a box from 0 to 10 on each axis, c is (5, 5, 5) and r is 10. The translation becomes (-5,
  // -5, -35), which puts the centre at (0, 0, -30).
  v3f c = (m_TightBox.mins + m_TightBox.maxs) * 0.5f;
  float r = std::max({ext[0], ext[1], ext[2]});
  // With the default m_ZFar of 2000 the limit is 1000. Either branch overwrites m_ShowROIs,
  // including a choice made with the '/' key.
  if (r > 0.5f * m_ZFar) {
    std::cerr
        << LibOrn::CppHelpers::Console::yellow
        << "[View] object is too big, showing box. If you cannot see the object please zoom-in to the box or "
           "reduce object size"
        << LibOrn::CppHelpers::Console::gray << std::endl;
    m_ShowROIs = true;
  } else {
    m_ShowROIs = false;
  }
  // The centre is a fixed point of translate(c) x rotation x translate(-c).
  m_Trackball.set(v3f(-c[0], -c[1], -c[2] - 3.0f * r), c, q0);
}

void View::setCameraPosition(unsigned preset)
{
  // A reference into the trackball, so assignments act at once. Apart from preset 0, the presets
  // change the rotation and leave the translation alone.
  t_Quat &r = m_Trackball.rotation();
  switch (preset) {
  case 0:
    translateToSceneCenter();
    break;
  case 1:
    r = cameraRotation(1, 0, 0, -90.0f);
    break;
  case 2:
    // A factor on the left acts after the current rotation, so it tilts about the screen's
    // horizontal axis. Presets 4, 6 and 9 multiply on the right and so turn the scene about its
    // own Z axis. A step of 11.25 degrees makes 32 steps a full turn.
    r = cameraRotation(1, 0, 0, -11.25f) * r;
    break;
  case 3:
    // This turn permutes the axes: world Y points right, Z up and X towards the viewer.
    r = cameraRotation(1, 1, 1, -120.0f);
    break;
  case 4:
    r = r * cameraRotation(0, 0, 1, 11.25f);
    break;
  case 6:
    r = r * cameraRotation(0, 0, 1, -11.25f);
    break;
  case 7:
    r = t_Quat();
    break;
  case 8:
    r = cameraRotation(1, 0, 0, 11.25f) * r;
    break;
  case 9:
    r = r * cameraRotation(0, 0, 1, 180.0f);
    break;
  default:
    break;
  }
}

std::pair<float, float> View::boxZRange(const t_Box &box, const t_Matrix &m)
{
  const float big = std::numeric_limits<float>::max();
  for (int i = 0; i < 3; ++i) {
    // An extent of zero in one direction is enough to count as empty.
    if (!(box.mins[i] < box.maxs[i])) {
      return {big, -big};
    }
  }
  float minZ = big, maxZ = -big;
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose the corner: i = 5 takes the maximum in x and z and the minimum in y.
    v3f p((i & 1) ? box.maxs[0] : box.mins[0], (i & 2) ? box.maxs[1] : box.mins[1],
          (i & 4) ? box.maxs[2] : box.mins[2]);
    float z = m.at(2, 0) * p[0] + m.at(2, 1) * p[1] + m.at(2, 2) * p[2] + m.at(2, 3);
    minZ = std::min(minZ, z);
    maxZ = std::max(maxZ, z);
  }
  // The camera looks along -Z, so distances are negated and the ends swap: z from -50 to -20 gives
  // (20, 50).
  return {-maxZ, -minZ};
}

bool View::sceneIsAllBeyondNearPlane() const
{
  const t_Matrix p = getProjectionMatrix();
  // Recovers the near distance from the perspective matrix: p(2,2) - 1 is 2f / (n - f), and
  // dividing 2fn / (n - f) by it leaves n.
  const float nearDistance = p.at(2, 3) / (p.at(2, 2) - 1.0f);
  t_Box box = m_ModelBox;
  const float width = m_Renderer ? float(std::max(1, m_Renderer->getScreenRes()[0])) : 1.0f;
  for (int i = 0; i < 3; ++i) {
    // Widens each side by the extent divided by the width in pixels, as a margin: 100 mm at 1000
    // pixels grows by 0.1 mm.
    float grow = (box.maxs[i] - box.mins[i]) / width;
    box.mins[i] -= grow;
    box.maxs[i] += grow;
  }
  auto range = boxZRange(box, getViewMatrix());
  // An empty box reports the largest float as its nearest distance and therefore counts as beyond
  // the plane.
  return range.first > nearDistance;
}

// ---- Input -----------------------------------------------------------------------

bool View::keyPressed(unsigned char key)
{
  // The interface sees the key first; one it uses has no effect on the view.
  if (imgui_KeyPressed(key)) {
    return true;
  }
  switch (key) {
  case '.':
    m_Opaque = !m_Opaque;
    return true;
  case '/':
    m_ShowROIs = !m_ShowROIs;
    return true;
  case 'S':
    // Just a request: the picture is taken by render(), once a frame has been drawn.
    m_ScreenshotWithUIRequested = true;
    return true;
  case 's':
    m_ScreenshotRequested = true;
    return true;
  case 'r':
    m_ToggleRollRequested = true;
    return true;
  case 'q':
    // Through the normal shutdown (the per-user settings are saved and
    // nothing is left half-written), not an immediate exit.
    if (LibOrn::UIHelpers::SimpleUI::glfw_window != nullptr) {
      glfwSetWindowShouldClose(LibOrn::UIHelpers::SimpleUI::glfw_window, GLFW_TRUE);
    }
    return true;
  default:
    if (key >= '0' && key <= '9') {
      setCameraPosition(unsigned(key - '0'));
      return true;
    }
    return false;
  }
}

void View::scanCodePressed(unsigned code)
{
  if (imgui_ScanCodePressed(code)) {
    return;
  }
  switch (code) {
  case 20:
    if (m_Renderer) {
      m_Renderer->setViewAll(true);
    }
    break;
  case 23:
    // The points are cleared on the change from up to down, so repeated press events while the key
    // is held don't wipe points collected meanwhile.
    if (!m_CtrlDown) {
      m_MeasurePoints.clear();
    }
    m_CtrlDown = true;
    break;
  case 24:
    m_AltDown = true;
    break;
  case 25:
    m_ShiftDown = true;
    break;
  default:
    break;
  }
}

void View::scanCodeUnpressed(unsigned code)
{
  if (imgui_ScanCodeUnpressed(code)) {
    return;
  }
  switch (code) {
  case 20:
    if (m_Renderer) {
      m_Renderer->setViewAll(false);
    }
    break;
  case 23:
    m_CtrlDown = false;
    break;
  case 24:
    m_AltDown = false;
    break;
  case 25:
    m_ShiftDown = false;
    break;
  default:
    break;
  }
}

void View::mouseWheel(int d)
{
  if (imgui_MouseWheel(d)) {
    return;
  }
  // Only the sign of d counts: a value of 3 moves the camera by the same 25 units as 1.
  const float step = d > 0 ? -25.0f : (d < 0 ? 25.0f : 0.0f);
  m_Trackball.translation() = m_Trackball.translation() + m_Trackball.up() * step;
}

void View::mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags)
{
  if (imgui_MouseButtonPressed(x, y, button, flags)) {
    return;
  }
  if (flags & 1) {
    m_MouseDown = true;
    m_Trackball.buttonPressed(button, x, y);
  }
  if (flags & 2) {
    m_MouseDown = false;
    m_Trackball.buttonReleased(button);
  }
  // Picking needs a plain press of button 1: flags with any further bit set don't qualify.
  if (m_PickCallback.isNull() || flags != 1 || button != 1 || !m_Renderer) {
    return;
  }
  // Converts window to viewport pixels. Left of the viewport the unsigned value wraps, and int()
  // turns it negative again for pick(): x = 5 with offset 10 gives -5.
  const unsigned px = x - unsigned(m_ViewportOffsetX), py = y - unsigned(m_ViewportOffsetY);
  v3f point, normal;
  auto node = m_Renderer->pick(getProjectionMatrix(), getViewMatrix(), int(px), int(py), point, normal);
  if (node.isNull()) {
    raisePickCallback(px, py, node, v3f(-1.0f), v3f(-1.0f));
  } else {
    raisePickCallback(px, py, node, point, normal);
  }
}

void View::mouseMotion(unsigned x, unsigned y)
{
  if (!m_Opaque) {
    showCursor(true);
  }
  if (imgui_MouseMotion(x, y)) {
    // The circle stands in for the cursor over the model, so the cursor must return when the
    // interface takes the mouse. m_CursorShown limits this to actual changes.
    if (!m_CursorShown) {
      showCursor(true);
      m_CursorShown = true;
    }
    return;
  }
  if (!m_TrackballFrozen) {
    m_Trackball.update(x, y);
  }
  if (!m_Renderer) {
    return;
  }
  v3f point, normal;
  auto node = m_Renderer->pick(getProjectionMatrix(), getViewMatrix(), int(x) - m_ViewportOffsetX,
                               int(y) - m_ViewportOffsetY, point, normal);
  // A see-through scene gets no circle and keeps the cursor, even over the model.
  if (!node.isNull() && m_HoverCircleEnabled && m_Opaque) {
    m_HoverHit = true;
    m_HoverPoint = point;
    m_HoverNormal = normal;
    if (m_CursorShown) {
      showCursor(false);
      m_CursorShown = false;
    }
  } else {
    m_HoverHit = false;
    if (!m_CursorShown) {
      showCursor(true);
      m_CursorShown = true;
    }
  }
}

void View::mouseLeaves()
{
  // Otherwise a cursor hidden over the model would stay hidden after leaving the view.
  if (!m_CursorShown) {
    showCursor(true);
    m_CursorShown = true;
  }
}
