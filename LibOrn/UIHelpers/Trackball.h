#pragma once
// Mouse drags turned into a camera (view) transform.
//
// Orbit mode: the scene turns about a centre of rotation (left drag), slides
// across the screen (right drag) and moves towards or away from the viewer
// (middle drag).  Walkthrough mode: a first-person eye turns on the spot,
// walks with goForward/goLeft/... and animate, and rises or sinks with the
// zoom drag.  The owner forwards presses, releases and motion in window
// pixels (buttons as the window module numbers them: 1 left, 2 middle,
// 4 right), the window size and the frame time, and reads matrix().
//
// Angles in radians; distances in scene units; times in milliseconds.
// Matrices act on column vectors (p' = M p).  Knows nothing of windows.

#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Quaternion.h"
#include "LibOrn/Math/Tuple.h"

#include <cstdint>

namespace LibOrn {
namespace UIHelpers {

class Trackball
{
public:
  // World axis directions.
  // Any int may be stored (owners assign the field directly); values
  // outside 0..5 name no axis.
  enum e_Direction : int
  {
    e_PosX = 0,
    e_NegX = 1,
    e_PosY = 2,
    e_NegY = 3,
    e_PosZ = 4,
    e_NegZ = 5
  };

  // Bits of the active drags.
  enum e_Drag
  {
    e_Translating = 1,
    e_Rotating = 2,
    e_Zooming = 4
  };

  Trackball();

  // Sets the three at once, without compensation.
  void set(Math::Tuple<float, 3> translation, Math::Tuple<float, 3> center, Math::Quaternion<float> rotation);

  // Scene size (> 0): scales translation and zoom speed, the initial
  // distance and the walking speed.
  void setRadius(float r) { m_Radius = r; }
  void setWalkSpeed(float s) { m_WalkSpeed = s; }
  // 0 makes the motion scale the radius, independent of the distance.
  void setBallSpeed(float s) { m_BallSpeed = s; }
  // false: turntable rotation about the up axis.
  void setAllowRoll(bool allow) { m_AllowRoll = allow; }
  // In pixels; call whenever the window changes size, before any drag.
  void setWindowSize(unsigned int w, unsigned int h)
  {
    m_Width = w;
    m_Height = h;
  }

  const Math::Tuple<float, 3> &getCenter() const { return m_Center; }
  Math::Quaternion<float> &rotation() { return m_Rotation; }
  const Math::Quaternion<float> &rotation() const { return m_Rotation; }
  // Orbit mode: offset of the scene in view space; walkthrough mode: the
  // eye position in world space.
  Math::Tuple<float, 3> &translation() { return m_Translation; }
  const Math::Tuple<float, 3> &translation() const { return m_Translation; }

  // Moves the centre of rotation to c (world space) keeping matrix().
  void setCenter(const Math::Tuple<float, 3> &c);

  // The unit vector of the up axis; (0, 0, 0) for a value outside 0..5.
  Math::Tuple<float, 3> up() const;
  // The world up axis; the application's view uses e_NegZ.
  e_Direction m_Up = e_PosZ;

  // The view matrix.
  Math::Matrix4x4<float> matrix() const;
  // The eye position in world space.
  Math::Tuple<float, 3> eye() const;
  // The unit viewing direction in world space.
  Math::Tuple<float, 3> forward() const;

  // Window size (w, h), the scene at distance radius in front of the eye,
  // no rotation, centre at the origin.
  void init(unsigned int w, unsigned int h);
  // No rotation, the scene at distance radius; centre and size stay.
  void reset();

  // ---- Mouse ----
  void buttonPressed(unsigned int button, unsigned int x, unsigned int y);
  void buttonReleased(unsigned int button);
  // true: the next press of any button starts a zoom drag (cleared at the
  // next release); false changes nothing.
  void setForceZoom(bool force);
  // Applies the motion to the active drags (translation, rotation, zoom).
  void update(unsigned int x, unsigned int y);
  void initRotation(unsigned int x, unsigned int y);
  void initTranslation(unsigned int x, unsigned int y);
  void initZoom(unsigned int x, unsigned int y);
  void updateRotation(unsigned int x, unsigned int y);
  // Does nothing in walkthrough mode.
  void updateTranslation(unsigned int x, unsigned int y);
  void updateZoom(unsigned int x, unsigned int y);
  // Ends all drags.
  void stopMotion() { m_Drags = 0; }
  unsigned int activeDrags() const { return m_Drags; }
  // While locked, motion is ignored.
  void setLocked(bool locked) { m_Locked = locked; }

  // ---- Walking and time ----
  void goForward() { m_ForwardBackward = 1.0f; }
  void goBackward() { m_ForwardBackward = -1.0f; }
  void stopFB() { m_ForwardBackward = 0.0f; }
  void goLeft() { m_LeftRight = -1.0f; }
  void goRight() { m_LeftRight = 1.0f; }
  void stopLR() { m_LeftRight = 0.0f; }
  // dt: frame time in ms.  Walkthrough mode: walks dt * walk speed * radius
  // / 1000 units in the walking directions.
  void animate(float dt);
  float lastFrameTime() const { return m_LastFrameTime; }

  // Switches mode keeping matrix().
  void setWalkthrough(bool on);
  bool walkthrough() const { return m_Walkthrough; }

  // The rotation of a drag by (a, b) radians: about the view's vertical axis
  // for a, its horizontal axis for b; identity when a^2 + b^2 <= 1e-10.
  static Math::Quaternion<float> deltaRotation(float a, float b);

private:
  float motionScale() const;

  int32_t m_LastX = 0;
  int32_t m_LastY = 0;
  uint32_t m_Width = 0;
  uint32_t m_Height = 0;
  Math::Quaternion<float> m_Rotation;
  Math::Tuple<float, 3> m_Translation;
  Math::Tuple<float, 3> m_Center;
  float m_LastFrameTime = 0.0f;
  uint32_t m_Drags = 0;
  float m_Radius = 1.0f;
  bool m_Walkthrough = false;
  bool m_AllowRoll = true;
  float m_ForwardBackward = 0.0f;
  float m_LeftRight = 0.0f;
  float m_WalkSpeed = 1.0f;
  float m_BallSpeed = 1.0f;
  bool m_Locked = false;
  bool m_ForceZoom = false;
};

} // namespace UIHelpers
} // namespace LibOrn
