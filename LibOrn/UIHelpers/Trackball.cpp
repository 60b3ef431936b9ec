/*
 * Turns mouse drags and walking input into a view matrix made of a rotation, a translation and a
 * centre. A press sets a drag flag and remembers the pointer, an update applies the motion since
 * then and remembers the new position, and a release clears the flag. The translation has two
 * meanings: an offset in view space while orbiting, the eye's world position in walkthrough. Code
 * that touches it must first know the mode.
 */
#include "LibOrn/UIHelpers/Trackball.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <cmath>

namespace LibOrn {
namespace UIHelpers {

using Math::Matrix4x4;
using Math::Quaternion;
using Math::Tuple;
typedef Tuple<float, 3> v3f;

namespace {

v3f dir2v3f(Trackball::e_Direction d)
{
  switch (d) {
  case Trackball::e_PosX:
    return v3f(1, 0, 0);
  case Trackball::e_NegX:
    return v3f(-1, 0, 0);
  case Trackball::e_PosY:
    return v3f(0, 1, 0);
  case Trackball::e_NegY:
    return v3f(0, -1, 0);
  case Trackball::e_PosZ:
    return v3f(0, 0, 1);
  case Trackball::e_NegZ:
    return v3f(0, 0, -1);
  }
  orn_assert(false);
  return v3f(0.0f);
}

// One motion step moves by at most this much, however far the mouse jumped
// (a window regaining focus reports one large jump).
float clampStep(float v)
{
  // The limit applies after scaling, so it is a distance in the scene and not a number of pixels.
  return std::max(-100.0f, std::min(100.0f, v));
}

// Window sizes as divisors: a drag before the owner gave a size must not
// divide by zero.
float sizeOrOne(uint32_t s)
{
  return float(std::max<uint32_t>(s, 1u));
}

} // namespace

Trackball::Trackball() : m_Rotation(v3f(0, 0, 1), 0.0f), m_Translation(0.0f), m_Center(0.0f) {}

// Stores the values as given, without the compensation setCenter makes; the translation must suit
// the current mode.
void Trackball::set(v3f translation, v3f center, Quaternion<float> rotation)
{
  m_Translation = translation;
  m_Center = center;
  m_Rotation = rotation;
}

v3f Trackball::up() const
{
  // An invalid direction gives a zero vector here instead of reaching the assertion in dir2v3f.
  if (int(m_Up) < 0 || int(m_Up) > 5) {
    return v3f(0.0f);
  }
  return dir2v3f(m_Up);
}

Matrix4x4<float> Trackball::matrix() const
{
  const Matrix4x4<float> r = m_Rotation.toMatrix();
  if (m_Walkthrough) {
    return r * Matrix4x4<float>::translation(-m_Translation);
  }
  // A point p goes to R(p - centre) + centre + translation, so the rotation turns about the
  // centre. In walkthrough it goes to R(p - translation), which puts the eye at the origin.
  return Matrix4x4<float>::translation(m_Translation + m_Center) * r *
         Matrix4x4<float>::translation(-m_Center);
}

v3f Trackball::eye() const
{
  // The eye is the world point that the view matrix sends to the origin.
  return matrix().inverse().mulPoint(v3f(0.0f));
}

v3f Trackball::forward() const
{
  return matrix().inverse().mulVector(v3f(0, 0, -1));
}

void Trackball::init(unsigned int w, unsigned int h)
{
  setWindowSize(w, h);
  m_Translation = v3f(0, 0, -m_Radius);
  m_Rotation = Quaternion<float>();
  m_Center = v3f(0.0f);
}

void Trackball::reset()
{
  m_Translation = v3f(0, 0, -m_Radius);
  m_Rotation = Quaternion<float>();
}

void Trackball::setCenter(const v3f &c)
{
  const Matrix4x4<float> before = matrix();
  m_Center = c;
  if (!m_Walkthrough) {
    const Matrix4x4<float> after = matrix();
    // Keeps the picture still when the centre moves: the rotation part does not depend on the
    // centre, so restoring the old last column restores the matrix. With a half turn about y,
    // moving the centre from 0 to (1, 0, 0) shifts that column by 2 in x, and the translation gets
    // -2.
    m_Translation += v3f(before.at(0, 3) - after.at(0, 3), before.at(1, 3) - after.at(1, 3),
                         before.at(2, 3) - after.at(2, 3));
  }
}

void Trackball::buttonPressed(unsigned int button, unsigned int x, unsigned int y)
{
  if (m_ForceZoom) {
    m_Drags |= e_Zooming;
    initZoom(x, y);
    return;
  }
  switch (button) {
  case 1:
    m_Drags |= e_Rotating;
    initRotation(x, y);
    break;
  case 2:
    m_Drags |= e_Zooming;
    initZoom(x, y);
    break;
  case 4:
    m_Drags |= e_Translating;
    initTranslation(x, y);
    break;
  default:
    break;
  }
}

void Trackball::buttonReleased(unsigned int button)
{
  // While zoom is forced, a press of any button zooms, so the release of any button ends it. This
  // is also where the force flag is cleared; setForceZoom(false) leaves it alone.
  if (m_ForceZoom) {
    m_Drags &= ~uint32_t(e_Zooming);
    m_ForceZoom = false;
    return;
  }
  switch (button) {
  case 1:
    m_Drags &= ~uint32_t(e_Rotating);
    break;
  case 2:
    m_Drags &= ~uint32_t(e_Zooming);
    break;
  case 4:
    m_Drags &= ~uint32_t(e_Translating);
    break;
  default:
    break;
  }
}

void Trackball::setForceZoom(bool force)
{
  if (force) {
    m_ForceZoom = true;
  }
}

void Trackball::update(unsigned int x, unsigned int y)
{
  if (m_Locked) {
    return;
  }
  // Each handler moves the remembered pointer on, so with several drags active the first in this
  // order takes the motion and the later ones see none.
  if ((m_Drags & e_Translating) && !m_Walkthrough) {
    updateTranslation(x, y);
  }
  if (m_Drags & e_Rotating) {
    updateRotation(x, y);
  }
  if (m_Drags & e_Zooming) {
    updateZoom(x, y);
  }
}

void Trackball::initRotation(unsigned int x, unsigned int y)
{
  m_LastX = int32_t(x);
  m_LastY = int32_t(y);
}

void Trackball::initTranslation(unsigned int x, unsigned int y)
{
  initRotation(x, y);
}

void Trackball::initZoom(unsigned int x, unsigned int y)
{
  initRotation(x, y);
}

float Trackball::motionScale() const
{
  if (m_BallSpeed != 0.0f) {
    // This equals speed * (distance + radius), so drags grow with the distance: speed 0.5,
    // distance 10 and radius 10 give 10.
    return m_BallSpeed * m_Radius * (Math::length(m_Translation) / m_Radius + 1.0f);
  }
  return m_Radius;
}

void Trackball::updateTranslation(unsigned int x, unsigned int y)
{
  if (m_Walkthrough) {
    return;
  }
  const float s = motionScale();
  const float dx = float(int32_t(x) - m_LastX);
  const float dy = float(int32_t(y) - m_LastY);
  m_Translation.x += clampStep(dx * s / sizeOrOne(m_Width));
  // Window rows grow downwards while the view's y grows upwards, hence the subtraction.
  m_Translation.y -= clampStep(dy * s / sizeOrOne(m_Height));
  initRotation(x, y);
}

void Trackball::updateZoom(unsigned int x, unsigned int y)
{
  const float s = motionScale();
  // Vertical motion over the width: the zoom speed follows the window's
  // horizontal size like the translation's x.
  const float z = clampStep(-float(int32_t(y) - m_LastY) * s / sizeOrOne(m_Width));
  initRotation(x, y);
  if (m_Walkthrough) {
    // In walkthrough the translation is the eye's position, so an upward drag moves the eye along
    // the up direction; when orbiting it brings the scene closer along the view's z.
    m_Translation += up() * z;
  } else {
    m_Translation.z += z;
  }
}

void Trackball::updateRotation(unsigned int x, unsigned int y)
{
  const float a = float(int32_t(x) - m_LastX) * 3.0f / sizeOrOne(m_Width);
  const float b = float(int32_t(y) - m_LastY) * 3.0f / sizeOrOne(m_Height);
  initRotation(x, y);
  if (m_AllowRoll && !m_Walkthrough) {
    m_Rotation = deltaRotation(a, b) * m_Rotation;
    return;
  }
  // The up direction is carried into view space, so turning about it from the left equals turning
  // about the world's up axis before the old rotation. The vertical part then tilts about the
  // view's x axis, which adds no roll.
  const v3f u = m_Rotation.transform(up());
  m_Rotation = Quaternion<float>(u, -a) * m_Rotation;
  if (b * b > 1e-10f) {
    m_Rotation = Quaternion<float>(v3f(1, 0, 0), b) * m_Rotation;
  }
}

Quaternion<float> Trackball::deltaRotation(float a, float b)
{
  const float sq = a * a + b * b;
  // Such a tiny drag has no usable axis. Otherwise the axis lies in the view plane, at right
  // angles to the drag: a = 0.03 and b = 0.04 give the axis (0.04, 0.03, 0) and the angle 0.05.
  if (sq <= 1e-10f) {
    return Quaternion<float>();
  }
  return Quaternion<float>(v3f(b, a, 0), std::sqrt(sq));
}

void Trackball::animate(float dt)
{
  m_LastFrameTime = dt;
  if (!m_Walkthrough) {
    return;
  }
  const float step = dt * m_WalkSpeed * m_Radius / 1000.0f;
  const v3f m = v3f(m_LeftRight, 0.0f, -m_ForwardBackward) * step;
  // The step is in view axes, with x to the right and -z ahead; the conjugate undoes the rotation
  // and turns it into world axes.
  m_Translation += m_Rotation.conjugate().transform(m);
}

void Trackball::setWalkthrough(bool on)
{
  if (on && !m_Walkthrough) {
    // Must run before the flag changes, because eye() goes through matrix(), which reads it.
    m_Translation = eye();
  } else if (!on && m_Walkthrough) {
    const Matrix4x4<float> r = m_Rotation.toMatrix();
    // Solves the orbit matrix for the translation that gives the same view. Without rotation, an
    // orbit translation of (0, 0, -5) becomes the eye (0, 0, 5), and this line turns that back
    // into (0, 0, -5).
    m_Translation = -r.mulVector(m_Translation) - m_Center + r.mulVector(m_Center);
  }
  m_Walkthrough = on;
}

} // namespace UIHelpers
} // namespace LibOrn
