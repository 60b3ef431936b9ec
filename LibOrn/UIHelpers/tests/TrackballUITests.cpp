// The trackball viewer without a window: events fed to its handlers, view
// and path files in a temporary folder, playback with a fixed time step.

#include "LibOrn/UIHelpers/TrackballUI.h"

#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <unistd.h>

namespace TrackballUI = LibOrn::UIHelpers::TrackballUI;
using LibOrn::Math::Matrix4x4;
using LibOrn::Math::Quaternion;
using LibOrn::Math::v3f;
using LibOrnTest::CaptureStream;

namespace {

// The tests pass raw scan codes. Codes 1 to 12 act as the function keys: in the tests below 8
// clears the path, 9 records a view, 10 starts or stops playback, 11 saves the path and 12 loads
// it.
const unsigned c_Ctrl = 23, c_Shift = 25;

struct t_ClientEvents
{
  int buttons = 0, motions = 0, codes = 0;
};
// The client callbacks receive no user data, so they count in a global that SetUp clears.
t_ClientEvents g_Client;
// Stands in for the keyboard state that the viewer asks for through isCharKeyHeld.
std::set<unsigned char> g_HeldKeys;

void countButton(unsigned, unsigned, unsigned, unsigned)
{
  ++g_Client.buttons;
}
void countMotion(unsigned, unsigned)
{
  ++g_Client.motions;
}
void countCode(unsigned)
{
  ++g_Client.codes;
}
bool heldInTest(unsigned char c)
{
  return g_HeldKeys.count(c) != 0;
}

// Opening at the end makes tellg the size. A missing file gives -1, which differs from the 0 of an
// empty one.
long fileSize(const std::string &path)
{
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? long(in.tellg()) : -1;
}

// Builds a path file in memory: a 32-bit count, 12 bytes for each eye, a second count, then 12
// bytes for each look-at point. countOverride falsifies the first count only. It is 64 bits wide
// so that -1 can mean the real count while any 32-bit value can still be passed.
std::string pathFile(const std::vector<v3f> &eyes, const std::vector<v3f> &ats, int64_t countOverride = -1)
{
  std::string s;
  auto put = [&s](const std::vector<v3f> &list, uint32_t count) {
    s.append(reinterpret_cast<const char *>(&count), 4);
    for (const v3f &p : list) {
      s.append(reinterpret_cast<const char *>(p.data()), 12);
    }
  };
  put(eyes, countOverride >= 0 ? uint32_t(countOverride) : uint32_t(eyes.size()));
  put(ats, uint32_t(ats.size()));
  return s;
}

} // namespace

// The viewer's state is the process's: each test starts from a fresh
// trackball, no path, no modifier keys, in a temporary current folder
// (the viewer's files are named relative to it).
class TrackballUITest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char cwd[4096];
    // The old folder has to be read before chdir, since TearDown returns to it.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    m_OldDir = cwd;
    ASSERT_EQ(chdir(m_Dir.path().c_str()), 0);
    // Playback is stopped first, because clearing the path is refused while it plays.
    TrackballUI::playPath(false, 0, -1);
    TrackballUI::clearPath();
    TrackballUI::unfreezeTrackball();
    // A test may end with a modifier key still down, and that would turn the next test's keys and
    // buttons into other commands.
    TrackballUI::handleScanCodeUnpressed(c_Ctrl);
    TrackballUI::handleScanCodeUnpressed(c_Shift);
    TrackballUI::trackball() = LibOrn::UIHelpers::Trackball();
    TrackballUI::trackball().init(100, 100);
    TrackballUI::setPathTensil(0.1f);
    TrackballUI::onMouseButtonPressed = countButton;
    TrackballUI::onMouseMotion = countMotion;
    TrackballUI::onScanCodePressed = countCode;
    TrackballUI::isCharKeyHeld = heldInTest;
    g_Client = t_ClientEvents();
    g_HeldKeys.clear();
  }
  // Runs before the fixture's members are destroyed, so the process has left the temporary folder
  // by the time m_Dir goes.
  void TearDown() override { ASSERT_EQ(chdir(m_OldDir.c_str()), 0); }

  // Records n views, turning the camera between them.
  void recordViews(int n)
  {
    for (int i = 0; i < n; ++i) {
      // Position and rotation both depend on i, so the views of one call all differ. A second call
      // starts again at i = 0 and repeats the first view.
      TrackballUI::trackball().translation() = v3f(0.1f * i, 0.0f, -3.0f - i);
      TrackballUI::rotation() = Quaternion<float>(v3f(0, 1, 0), 0.3f * i);
      TrackballUI::handleScanCodePressed(9);
    }
  }
  static void frame(float elapsed) { TrackballUI::handleAnimate(0.0, elapsed); }

  LibOrnTest::TempFolder m_Dir;
  std::string m_OldDir;
};

TEST_F(TrackballUITest, CtrlF1StoresTheViewAndF1RestoresIt)
{
  TrackballUI::trackball().set(v3f(1, 2, -5), v3f(0.5f, -1, 2), Quaternion<float>(v3f(1, 2, 3), 0.8f));
  const Matrix4x4<float> stored = TrackballUI::matrix();
  const Quaternion<float> rotation = TrackballUI::rotation();
  TrackballUI::handleScanCodePressed(c_Ctrl);
  TrackballUI::handleScanCodePressed(1);
  // With Ctrl still down, the second F1 would store the view again instead of restoring it.
  TrackballUI::handleScanCodeUnpressed(c_Ctrl);
  // Ten floats of 4 bytes: three for the translation, three for the centre and four for the
  // rotation.
  EXPECT_EQ(fileSize("trackball.F01"), 40);
  // A new trackball makes sure that the values checked below can only come from the file.
  TrackballUI::trackball() = LibOrn::UIHelpers::Trackball();
  TrackballUI::handleScanCodePressed(1);
  EXPECT_EQ(TrackballUI::rotation(), rotation);
  EXPECT_EQ(TrackballUI::translation(), v3f(1, 2, -5));
  EXPECT_EQ(TrackballUI::trackball().getCenter(), v3f(0.5f, -1, 2));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(TrackballUI::matrix().data()[i], stored.data()[i]);
  }
  // Ctrl and two presses of F1. Releasing a key is not counted.
  EXPECT_EQ(g_Client.codes, 3); // every key reaches the client, last
  // A file of another size is no view file.
  m_Dir.write("trackball.F02", std::string(39, '\0'));
  CaptureStream err(std::cerr);
  EXPECT_FALSE(TrackballUI::trackballLoad("trackball.F02"));
  EXPECT_NE(err.text().find("no view file"), std::string::npos);
  EXPECT_FALSE(TrackballUI::trackballLoad("trackball.F07")); // missing: nothing happens
  EXPECT_EQ(TrackballUI::translation(), v3f(1, 2, -5));
}

TEST_F(TrackballUITest, CurvesFromTheThirdView)
{
  CaptureStream err(std::cerr);
  // With two views there are no curves, the length is 0 and nothing is printed. The third view
  // builds both curves and reports the length.
  recordViews(2);
  EXPECT_TRUE(TrackballUI::pathCurve(0).m_ControlPoints.empty());
  EXPECT_EQ(TrackballUI::pathLength(), 0.0f);
  EXPECT_EQ(err.text(), "");
  recordViews(1);
  EXPECT_EQ(TrackballUI::pathCurve(0).m_ControlPoints.size(), 3u);
  EXPECT_EQ(TrackballUI::pathCurve(1).m_ControlPoints.size(), 3u);
  EXPECT_GT(TrackballUI::pathLength(), 0.0f);
  EXPECT_NE(err.text().find("[TrackballUI::Path] path arc length = "), std::string::npos);
  // The look-at points lie one unit ahead of the eyes.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(LibOrn::Math::length(TrackballUI::pathViews(1)[i] - TrackballUI::pathViews(0)[i]), 1.0f,
                1e-5f);
  }
}

TEST_F(TrackballUITest, SavedPathsHaveTheirSizeAndLoadReversedOrAfterTheLastView)
{
  recordViews(4);
  // A copy, because the loads below replace the viewer's list.
  const std::vector<v3f> eyes = TrackballUI::pathViews(0);
  TrackballUI::handleScanCodePressed(11);
  // Two counts of 4 bytes, and for each view 12 bytes of eye and 12 of look-at point: 104 bytes
  // for four views.
  EXPECT_EQ(fileSize("trackball.path"), 8 + 24 * 4);
  ASSERT_TRUE(TrackballUI::loadPath("trackball.path", true, false));
  ASSERT_EQ(TrackballUI::pathViews(0).size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(TrackballUI::pathViews(0)[i], eyes[3 - i]);
  }
  const v3f last = TrackballUI::pathViews(0).back();
  ASSERT_TRUE(TrackballUI::loadPath("trackball.path", false, true));
  // Loading after the last view keeps only that view and puts the four from the file behind it.
  // The path was reversed before, so its last eye is eyes[0], and the first two entries are equal.
  ASSERT_EQ(TrackballUI::pathViews(0).size(), 5u);
  EXPECT_EQ(TrackballUI::pathViews(0)[0], last);
  EXPECT_EQ(TrackballUI::pathViews(0)[1], eyes[0]);
  TrackballUI::handleScanCodePressed(8);
  EXPECT_TRUE(TrackballUI::pathViews(0).empty());
  TrackballUI::handleScanCodePressed(12); // F12 loads the file again
  EXPECT_EQ(TrackballUI::pathViews(0), eyes);
  TrackballUI::clearPath();
  // The earlier file has to go, or its size would hide whether savePath wrote one.
  std::remove("trackball.path");
  EXPECT_TRUE(TrackballUI::savePath("trackball.path")); // an empty path writes nothing
  EXPECT_EQ(fileSize("trackball.path"), -1);
}

// Path files come from outside: counts that their size cannot hold, or
// that disagree, are refused before anything is allocated.
TEST_F(TrackballUITest, ForgedPathFilesAreRefused)
{
  const std::vector<v3f> three = {v3f(0, 0, 0), v3f(1, 0, 0), v3f(2, 1, 0)};
  struct t_Case
  {
    const char *name;
    std::string bytes;
    const char *cause;
  };
  // Three views make 8 + 24 * 3 = 80 bytes, and 75 remain, so the second list is cut inside its
  // last point.
  std::string truncated = pathFile(three, three);
  truncated.resize(truncated.size() - 5);
  // The huge count needs more than 32 bits once multiplied by 12 bytes per point. The last case
  // keeps 4 + 36 = 40 bytes, which is the first count and its three eyes with nothing after them.
  const t_Case cases[] = {
      {"huge count", pathFile(three, three, 0xFFFFFFF0), "cannot hold them"},
      {"truncated", truncated, "cannot hold them"},
      {"counts differ", pathFile(three, {v3f(0, 0, 0)}), "is no path file"},
      {"trailing bytes", pathFile(three, three) + "x", "is no path file"},
      {"no second count", pathFile(three, {}).substr(0, 40), "ends before the count"},
  };
  // A path is recorded first so that each refused load can be shown to leave it untouched.
  recordViews(3);
  const std::vector<v3f> before = TrackballUI::pathViews(0);
  for (const t_Case &c : cases) {
    const std::string file = m_Dir.write(c.name, c.bytes);
    CaptureStream err(std::cerr);
    EXPECT_FALSE(TrackballUI::loadPath(file.c_str(), false, false)) << c.name;
    EXPECT_NE(err.text().find(c.cause), std::string::npos) << c.name << ": " << err.text();
    EXPECT_NE(err.text().find(file), std::string::npos) << c.name;
    EXPECT_EQ(TrackballUI::pathViews(0), before) << c.name;
  }
}

TEST_F(TrackballUITest, FixedStepPlaybackAdvancesBySpeedTimesStep)
{
  recordViews(3);
  CaptureStream err(std::cerr);
  ASSERT_TRUE(TrackballUI::playPath(true, 2.0f, 40));
  EXPECT_NE(err.text().find("[TrackballUI::Path] Start playing path.\n"), std::string::npos);
  // With a fixed step of 40 ms the elapsed time is ignored: frames of 5 ms and 500 ms both advance
  // by 2 * 0.04 = 0.08.
  frame(5.0f);
  EXPECT_NEAR(TrackballUI::playPosition(), 0.08f, 1e-6f);
  frame(500.0f);
  EXPECT_NEAR(TrackballUI::playPosition(), 0.16f, 1e-6f);
  // The bound keeps the test from hanging if playback never reaches the end.
  for (int i = 0; i < 10000 && !TrackballUI::reachedPathEnd(); ++i) {
    frame(16.0f);
  }
  // The comparison is exact because the position stops at the path length and does not overshoot
  // by part of a step.
  EXPECT_EQ(TrackballUI::playPosition(), TrackballUI::pathLength());
  EXPECT_TRUE(TrackballUI::playing()); // shows the last view until stopped
  // The camera stands on the last eye and looks at the last look-at point.
  const Matrix4x4<float> m = TrackballUI::matrix();
  // In view space the camera is the origin and looks down the negative z axis, so the eye has to
  // map to zero and the look-at point to x = y = 0 with negative z.
  const v3f eye = m.mulPoint(TrackballUI::pathViews(0).back());
  const v3f at = m.mulPoint(TrackballUI::pathViews(1).back());
  EXPECT_NEAR(LibOrn::Math::length(eye), 0.0f, 1e-3f);
  EXPECT_NEAR(at.x, 0.0f, 1e-3f);
  EXPECT_NEAR(at.y, 0.0f, 1e-3f);
  EXPECT_LT(at.z, 0.0f);
  TrackballUI::handleScanCodePressed(10); // F10 stops
  EXPECT_FALSE(TrackballUI::playing());
}

TEST_F(TrackballUITest, RecordingAndClearingAreRefusedWhilePlaying)
{
  recordViews(3);
  // The same key that stops playback starts it when nothing is playing.
  TrackballUI::handleScanCodePressed(10);
  ASSERT_TRUE(TrackballUI::playing());
  const std::vector<v3f> before = TrackballUI::pathViews(0);
  CaptureStream err(std::cerr);
  TrackballUI::handleScanCodePressed(8);
  TrackballUI::handleScanCodePressed(9);
  EXPECT_EQ(err.text(), "[TrackballUI::Path] Cannot reset while playing.\n"
                        "[TrackballUI::Path] Cannot add view while playing.\n");
  EXPECT_EQ(TrackballUI::pathViews(0), before);
  EXPECT_EQ(TrackballUI::pathCurve(0).m_ControlPoints.size(), 3u);
}

// Two views make no curves: playing them would evaluate empty curves.
TEST_F(TrackballUITest, PlayingFewerThanThreeViewsIsRefused)
{
  recordViews(2);
  CaptureStream err(std::cerr);
  // The direct call and the F10 key go through the same refusal, hence the same message twice
  // below.
  EXPECT_FALSE(TrackballUI::playPath(true, 1.0f, -1));
  TrackballUI::handleScanCodePressed(10);
  EXPECT_FALSE(TrackballUI::playing());
  EXPECT_EQ(err.text(), "[TrackballUI::Path] Cannot play a path of fewer than three views.\n"
                        "[TrackballUI::Path] Cannot play a path of fewer than three views.\n");
  // Without playback the viewer's matrix is that of the trackball.
  const Matrix4x4<float> m = TrackballUI::matrix(); // the trackball's
  EXPECT_EQ(m, TrackballUI::trackball().matrix());
}

TEST_F(TrackballUITest, MouseReachesTheClientEvenWhenFrozenAndShiftZooms)
{
  TrackballUI::freezeTrackball();
  // The last argument is 1 for a press and 2 for a release. While frozen, the trackball sees none
  // of these events, but the client still counts two buttons and one motion.
  TrackballUI::handleMouseButton(10, 10, 1, 1);
  TrackballUI::handleMouseMotion(60, 10);
  TrackballUI::handleMouseButton(60, 10, 1, 2);
  EXPECT_EQ(g_Client.buttons, 2);
  EXPECT_EQ(g_Client.motions, 1);
  EXPECT_EQ(TrackballUI::rotation(), Quaternion<float>());
  TrackballUI::unfreezeTrackball();
  TrackballUI::handleScanCodePressed(c_Shift);
  // Button 4 alone would translate. Shift makes it a zoom, and its release ends that zoom as
  // usual.
  TrackballUI::handleMouseButton(10, 50, 4, 1);
  EXPECT_EQ(TrackballUI::trackball().activeDrags(), unsigned(LibOrn::UIHelpers::Trackball::e_Zooming));
  TrackballUI::handleMouseMotion(10, 40);
  EXPECT_GT(TrackballUI::translation().z, -1.0f);
  TrackballUI::handleMouseButton(10, 40, 4, 2);
  EXPECT_EQ(TrackballUI::trackball().activeDrags(), 0u);
}

TEST_F(TrackballUITest, WalkingStopsWhenItsKeyIsLetGo)
{
  TrackballUI::trackball().setWalkthrough(true);
  const v3f start = TrackballUI::trackball().eye();
  // The key must be held before the frame runs, since walking goes on only while isCharKeyHeld
  // confirms it.
  g_HeldKeys.insert('w');
  TrackballUI::handleKeyPressed('w');
  frame(1000.0f);
  const v3f walked = TrackballUI::trackball().eye();
  EXPECT_NEAR(LibOrn::Math::length(walked - start), 1.0f, 1e-4f);
  // No release event is sent here: the next frame finds the key up by asking, and the eye stays
  // exactly where it was.
  g_HeldKeys.clear();
  frame(1000.0f);
  EXPECT_EQ(TrackballUI::trackball().eye(), walked);
  // Pressed and let go between two frames, the key must not cause a step.
  TrackballUI::handleKeyPressed('d');
  TrackballUI::handleKeyUnpressed('d');
  frame(1000.0f);
  EXPECT_EQ(TrackballUI::trackball().eye(), walked);
}
