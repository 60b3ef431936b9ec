// The trackball: drags, limits, centre changes, mode switches and walking.

#include "LibOrn/UIHelpers/Trackball.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using LibOrn::Math::Matrix4x4;
using LibOrn::Math::Quaternion;
using LibOrn::Math::v3f;
using LibOrn::UIHelpers::Trackball;

namespace {

void expectNear(const v3f &a, const v3f &b, float tol = 1e-5f)
{
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The comparison is by component. A quaternion and its negative describe the same rotation but
// fail here, so expected values need the right sign too.
void expectNear(const Quaternion<float> &a, const Quaternion<float> &b, float tol = 1e-5f)
{
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
  EXPECT_NEAR(a.w, b.w, tol);
}

void expectNear(const Matrix4x4<float> &a, const Matrix4x4<float> &b, float tol = 1e-4f)
{
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(a.data()[i], b.data()[i], tol) << "element " << i;
  }
}

// The whole distance arrives in a single update, so a limit on one step applies to the complete
// drag. Window y grows downwards: a smaller y1 is a drag up.
void drag(Trackball &t, unsigned button, unsigned x0, unsigned y0, unsigned x1, unsigned y1)
{
  t.buttonPressed(button, x0, y0);
  t.update(x1, y1);
  t.buttonReleased(button);
}

// A trackball with an arbitrary view: turned, moved and centred.
Trackball turnedTrackball()
{
  Trackball t;
  // The radius has to be set before init, which places the scene at minus the radius on the z
  // axis.
  t.setRadius(2.0f);
  t.init(200, 100);
  t.set(v3f(0.3f, -0.2f, -4.0f), v3f(1, 2, 0.5f), Quaternion<float>(v3f(1, 1, 0), 0.7f));
  return t;
}

} // namespace

TEST(Trackball, NewAndInitialised)
{
  Trackball t;
  expectNear(t.matrix(), Matrix4x4<float>());
  t.setRadius(2.0f);
  t.init(640, 480);
  // The view moves the scene by -2, so the eye, its inverse, is at +2 and looks down the negative
  // z axis.
  expectNear(t.matrix(), Matrix4x4<float>::translation(v3f(0, 0, -2)));
  expectNear(t.eye(), v3f(0, 0, 2));
  expectNear(t.forward(), v3f(0, 0, -1));
  // All three parts of the view are changed here, so reset has to restore the rotation as well as
  // the distance given by the radius.
  t.set(v3f(1, 1, 1), v3f(0.0f), Quaternion<float>(v3f(0, 1, 0), 1.0f));
  t.reset();
  expectNear(t.translation(), v3f(0, 0, -2));
  expectNear(t.rotation(), Quaternion<float>());
}

TEST(Trackball, FullWidthDragTurnsThreeRadians)
{
  struct t_Case
  {
    const char *name;
    bool roll;
    Trackball::e_Direction up;
    Quaternion<float> expected;
  };
  // The drag covers 400 of 400 pixels, which gives 3 radians, and y stays at 150 so that no
  // vertical turn mixes in. Minus three about -Z is the same turn as plus three about +Z.
  const t_Case cases[] = {
      {"free rotation: about the view's vertical axis", true, Trackball::e_PosZ,
       Quaternion<float>(v3f(0, 1, 0), 3.0f)},
      {"turntable: minus three about the up axis", false, Trackball::e_PosZ,
       Quaternion<float>(v3f(0, 0, 1), -3.0f)},
      {"turntable about -Z", false, Trackball::e_NegZ, Quaternion<float>(v3f(0, 0, -1), -3.0f)},
  };
  for (const t_Case &c : cases) {
    Trackball t;
    t.init(400, 300);
    t.setAllowRoll(c.roll);
    t.m_Up = c.up;
    drag(t, 1, 0, 150, 400, 150);
    SCOPED_TRACE(c.name);
    expectNear(t.rotation(), c.expected);
  }
  // A vertical drag on the turntable turns about the screen's x axis.
  Trackball t;
  t.init(400, 300);
  t.setAllowRoll(false);
  // 150 of 300 pixels is half the height and gives 1.5 radians.
  drag(t, 1, 0, 0, 0, 150);
  expectNear(t.rotation(), Quaternion<float>(v3f(1, 0, 0), 1.5f));
}

TEST(Trackball, MotionWithoutMovementKeepsTheRotation)
{
  Trackball t = turnedTrackball();
  const Quaternion<float> before = t.rotation();
  t.buttonPressed(1, 50, 60);
  t.update(50, 60);
  // The comparison is exact: a motion of zero length has no axis to turn about and must leave the
  // rotation bit for bit as it was.
  EXPECT_EQ(t.rotation(), before);
  EXPECT_EQ(Trackball::deltaRotation(0.0f, 0.0f), Quaternion<float>());
}

TEST(Trackball, TranslationAndZoomStepsAreLimited)
{
  struct t_Case
  {
    const char *name;
    unsigned button;
    unsigned x1, y1;
    v3f moved;
  };
  // At scale 2, the far drags would move the scene by roughly 20000 units and are cut to 100. The
  // zoom up covers 5 of 10 pixels, which makes 5 * 2 / 10 = 1 and stays under the limit. Dragging
  // down lowers y because window y points the other way.
  const t_Case cases[] = {
      {"translation, far right", 4, 100000, 5, v3f(100, 0, 0)},
      {"translation, far down", 4, 5, 100000, v3f(0, -100, 0)},
      {"zoom, far up", 2, 5, 0, v3f(0, 0, 5.0f * 2.0f * 1.0f / 10.0f)},
      {"zoom, far down", 2, 5, 100000, v3f(0, 0, -100)},
  };
  for (const t_Case &c : cases) {
    Trackball t;
    t.init(10, 10); // radius 1, translation (0, 0, -1): scale 2
    const v3f before = t.translation();
    drag(t, c.button, 5, 5, c.x1, c.y1);
    SCOPED_TRACE(c.name);
    expectNear(t.translation() - before, c.moved);
  }
  // Ball speed 0: the scale is the radius, whatever the distance.
  Trackball t;
  t.setRadius(3.0f);
  t.init(100, 100);
  t.translation() = v3f(0, 0, -50);
  t.setBallSpeed(0.0f);
  // The full width at scale 3 moves the scene by 3, although it stands 50 units away.
  drag(t, 4, 0, 0, 100, 0);
  EXPECT_NEAR(t.translation().x, 3.0f, 1e-5f);
}

TEST(Trackball, ForceZoomTurnsTheNextPressIntoAZoom)
{
  Trackball t;
  t.init(100, 100);
  t.setForceZoom(true);
  // Button 1 would normally rotate. The press uses the request up, which is why the second press
  // below rotates again.
  t.buttonPressed(1, 10, 10);
  EXPECT_EQ(t.activeDrags(), unsigned(Trackball::e_Zooming));
  t.update(10, 0);
  EXPECT_EQ(t.rotation(), Quaternion<float>());
  EXPECT_GT(t.translation().z, -1.0f); // dragging up brings the scene closer
  // The zoom was started with button 1, yet the release of button 4 ends it.
  t.buttonReleased(4);
  EXPECT_EQ(t.activeDrags(), 0u);
  t.setForceZoom(false); // changes nothing
  t.buttonPressed(1, 10, 10);
  EXPECT_EQ(t.activeDrags(), unsigned(Trackball::e_Rotating));
  t.stopMotion();
  EXPECT_EQ(t.activeDrags(), 0u);
}

TEST(Trackball, SetCenterKeepsTheViewAndMovesThePivot)
{
  Trackball t = turnedTrackball();
  const Matrix4x4<float> before = t.matrix();
  const v3f pivot(-3, 4, 1);
  t.setCenter(pivot);
  expectNear(t.matrix(), before);
  // A rotation leaves its centre where it is in view space, so this position has to survive the
  // drag.
  const v3f seen = t.matrix().mulPoint(pivot);
  drag(t, 1, 10, 20, 130, 70);
  expectNear(t.matrix().mulPoint(pivot), seen, 1e-4f); // turned about the pivot
  // Without this check a drag that did nothing would pass the line before.
  EXPECT_GT(LibOrn::Math::length(t.matrix().mulPoint(v3f(0.0f)) - before.mulPoint(v3f(0.0f))), 0.1f);
}

TEST(Trackball, WalkthroughSwitchesKeepTheView)
{
  Trackball t = turnedTrackball();
  const Matrix4x4<float> orbit = t.matrix();
  const v3f eye = t.eye();
  t.setWalkthrough(true);
  EXPECT_TRUE(t.walkthrough());
  expectNear(t.matrix(), orbit);
  // In walkthrough mode the translation holds the eye position, so switching modes converts it
  // while the matrix stays the same.
  expectNear(t.translation(), eye, 1e-4f);
  // A translation drag does nothing, not even moving the last position:
  // the rotation drag after it starts from the press.
  t.buttonPressed(4, 10, 10);
  t.update(90, 90);
  expectNear(t.matrix(), orbit);
  t.buttonReleased(4);
  t.setWalkthrough(true); // no change of mode
  expectNear(t.matrix(), orbit);
  t.setWalkthrough(false);
  expectNear(t.matrix(), orbit);
}

TEST(Trackball, WalkingAndRisingInWalkthrough)
{
  Trackball t = turnedTrackball();
  // With the radius reduced from 2 to 1, an elapsed time of 1000 moves the eye by one unit.
  t.setRadius(1.0f);
  t.setWalkthrough(true);
  const v3f eye = t.eye(), forward = t.forward();
  t.goForward();
  t.animate(1000.0f);
  EXPECT_EQ(t.lastFrameTime(), 1000.0f);
  expectNear(t.eye(), eye + forward, 1e-4f);
  t.stopFB();
  t.goRight();
  t.animate(500.0f);
  t.stopLR();
  // This frame comes after stopLR and must add nothing: the sideways distance stays at 0.5, from
  // the one frame before it.
  t.animate(500.0f);
  const v3f side = t.eye() - eye - forward;
  EXPECT_NEAR(LibOrn::Math::length(side), 0.5f, 1e-4f);
  EXPECT_NEAR(LibOrn::Math::dot(side, forward), 0.0f, 1e-4f);
  // The zoom drag raises the eye along the up axis.
  const v3f before = t.eye();
  drag(t, 2, 50, 50, 50, 30);
  const v3f rise = t.eye() - before;
  EXPECT_GT(rise.z, 0.0f);
  EXPECT_NEAR(rise.x, 0.0f, 1e-5f);
  EXPECT_NEAR(rise.y, 0.0f, 1e-5f);
  // Orbit mode does not walk.
  Trackball o;
  o.init(10, 10);
  o.goForward();
  o.animate(1000.0f);
  expectNear(o.translation(), v3f(0, 0, -1));
}

TEST(Trackball, UpAxesAndLock)
{
  Trackball t;
  const v3f axes[] = {v3f(1, 0, 0), v3f(-1, 0, 0), v3f(0, 1, 0), v3f(0, -1, 0), v3f(0, 0, 1), v3f(0, 0, -1)};
  // The enumerators run from 0 to 5 in the order of the table, and a value outside that range
  // gives the zero vector.
  for (int d = 0; d < 6; ++d) {
    t.m_Up = Trackball::e_Direction(d);
    expectNear(t.up(), axes[d]);
  }
  t.m_Up = Trackball::e_Direction(9);
  expectNear(t.up(), v3f(0.0f));
  Trackball l;
  l.init(100, 100);
  l.setLocked(true);
  // A locked trackball ignores the press, so the motion after it has no drag to carry on.
  l.buttonPressed(1, 0, 0);
  l.update(60, 60);
  EXPECT_EQ(l.rotation(), Quaternion<float>());
}
