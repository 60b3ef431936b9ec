/*
 * Window events pass through the handlers here, which steer one shared trackball and hand each
 * event on to the client's callback. Views added or loaded collect in two parallel point lists,
 * from which preparePath builds an eye curve and a look-at curve. While a path plays,
 * handleAnimate moves a position along the eye curve and matrix() turns it into a camera;
 * otherwise matrix() is the trackball's. All state is file-wide and has no locks, so handlers and
 * calls belong on one thread, and installHandlers must run before any event can arrive.
 */
#include "LibOrn/UIHelpers/TrackballUI.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/System/FileReplace.h"
#include "LibOrn/System/StlHelpers.h"
#include "LibOrn/UIHelpers/SimpleUI.h"
#include "vorl/vorl.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <string>

// The records below are raw memory copies of floats and counts, with no byte swapping anywhere.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "view and path files are written in the host's byte order");

namespace LibOrn {
namespace UIHelpers {
namespace TrackballUI {

using Math::Matrix4x4;
using Math::Quaternion;
using Math::Tuple;
typedef Tuple<float, 3> v3f;

// The client's callbacks start as the window module's do-nothing handlers.
void (*onRender)() = SimpleUI::defaultOnRender;
void (*onKeyPressed)(unsigned char) = SimpleUI::defaultOnKeyPressed;
void (*onKeyUnpressed)(unsigned char) = SimpleUI::defaultOnKeyUnpressed;
void (*onScanCodePressed)(unsigned int) = SimpleUI::defaultOnScanCodePressed;
void (*onScanCodeUnpressed)(unsigned int) = SimpleUI::defaultOnScanCodeUnpressed;
void (*onMouseButtonPressed)(unsigned int, unsigned int, unsigned int,
                             unsigned int) = SimpleUI::defaultOnMouseButtonPressed;
void (*onMouseMotion)(unsigned int, unsigned int) = SimpleUI::defaultOnMouseMotion;
void (*onMouseWheel)(int) = SimpleUI::defaultOnMouseWheel;
void (*onAnimate)(double, float) = SimpleUI::defaultOnAnimate;
void (*onReshape)(unsigned int, unsigned int) = SimpleUI::defaultOnReshape;
bool (*isCharKeyHeld)(unsigned char) = defaultIsCharKeyHeld;

namespace {

Trackball s_Trackball;
// [0] holds eyes and [1] look-at points. Both lists have the same length, and entry k of each
// belongs to the same view.
std::vector<v3f> s_PathEyeAt[2];
// Derived from s_PathEyeAt by preparePath; without control points while there are fewer than three
// views.
t_PathCurve s_Path[2];
// Fraction of the distance between neighbouring views used for each Bezier handle. Read only by
// preparePath, so a new value shows at the next rebuild.
float s_PathTensil = 0.1f;
float s_PathArcLen = 0.0f;
bool s_PlayPath = false;
// Distance travelled along the eye curve, in scene units, not a curve parameter.
float s_PlayPathPos = 0.0f;
float s_PlayPathSpeed = 0.0f;
// Milliseconds per frame; a negative value means the real frame time is used.
int32_t s_PathFixedTimeStep = -1;
bool s_ShiftDown = false;
bool s_CtrlDown = false;
bool s_Freezed = false;
// The keys that started the current walking directions (0: none), so that
// their release stops the walk.
unsigned char s_WalkFBKey = 0;
unsigned char s_WalkLRKey = 0;

const unsigned c_CodeCtrl = 23;
const unsigned c_CodeShift = 25;
// Ten 4-byte floats: 3 for the centre, 4 for the rotation, 3 for the translation.
const size_t c_ViewFileBytes = 40;

void pathMessage(const char *text)
{
  std::cerr << "[TrackballUI::Path] " << text << std::endl;
}

// ---- Binary records (little-endian floats and counts) ----

void appendFloats(std::string &out, const float *v, int n)
{
  out.append(reinterpret_cast<const char *>(v), sizeof(float) * size_t(n));
}

// A 4-byte count, then 12 bytes a point: three points take 4 + 36 = 40 bytes.
void appendPoints(std::string &out, const std::vector<v3f> &points)
{
  const uint32_t count = uint32_t(points.size());
  out.append(reinterpret_cast<const char *>(&count), 4);
  for (const v3f &p : points) {
    appendFloats(out, p.data(), 3);
  }
}

// Reads n floats at `at`, advancing it; the caller checked the size.
void readFloats(const std::string &in, size_t &at, float *v, int n)
{
  std::memcpy(v, in.data() + at, sizeof(float) * size_t(n));
  at += sizeof(float) * size_t(n);
}

// ---- Path ----

void preparePath()
{
  // Clearing both curves makes pathPlayable refuse and matrix() fall back to the trackball.
  if (s_PathEyeAt[0].size() < 3) {
    s_Path[0].m_ControlPoints.clear();
    s_Path[1].m_ControlPoints.clear();
    return;
  }
  for (int c = 0; c < 2; ++c) {
    const std::vector<v3f> &p = s_PathEyeAt[c];
    t_PathCurve &curve = s_Path[c];
    curve.m_ControlPoints.clear();
    const size_t n = p.size();
    for (size_t k = 0; k < n; ++k) {
      // The direction at a view runs from its previous to its next neighbour; the first and last
      // views have one neighbour and use that single step.
      const v3f d = k == 0 ? p[1] - p[0] : k + 1 == n ? p[n - 1] - p[n - 2] : p[k + 1] - p[k - 1];
      // Both handles lie on one line through the view, so the curve passes it without a kink. With
      // views at x = 0, 10, 30 and a tensil of 0.1, the middle one has d = 30 and handles at 7 and
      // 13; the first has d = 10 and handles at -1 and 1.
      curve.addControlPoint(p[k] - d * s_PathTensil, p[k], p[k] + d * s_PathTensil);
    }
  }
  // Only the eye curve needs its arc length: the look-at curve is evaluated at the eye's
  // parameter.
  if (s_Path[0].dirty()) {
    s_Path[0].computeArcLength();
  }
  s_PathArcLen = s_Path[0].totalLength();
  std::cerr << "[TrackballUI::Path] path arc length = " << s_PathArcLen << std::endl;
}

bool pathPlayable()
{
  return s_PathEyeAt[0].size() >= 3 && s_Path[0].m_ControlPoints.size() >= 2;
}

void advancePlayback(float elapsed)
{
  // Playback does not stop itself at the end: the position rests there and s_PlayPath stays true
  // until playPath(false, ...). This also pulls the position back when a rebuild has made the path
  // shorter.
  if (s_PlayPathPos >= s_PathArcLen) {
    s_PlayPathPos = s_PathArcLen;
    return;
  }
  const float step = s_PathFixedTimeStep < 0 ? elapsed : float(s_PathFixedTimeStep);
  // Speed is in units a second and step in ms: speed 2 with a 16 ms frame adds 0.032 units. The
  // minimum keeps a long frame from overshooting the end.
  s_PlayPathPos = std::min(s_PathArcLen, s_PlayPathPos + s_PlayPathSpeed * step / 1000.0f);
}

// Key 1 gives "trackball.F01". The buffer has room for any unsigned value.
std::string viewFileName(unsigned int key)
{
  char name[32];
  std::snprintf(name, sizeof(name), "trackball.F%02u", key);
  return name;
}

// Stops a walk whose key was let go.
void stopReleasedWalks()
{
  // Polled before each walking step. Only the key pressed last on each axis is remembered, so that
  // key alone decides whether the walk goes on.
  if (s_WalkFBKey != 0 && !isCharKeyHeld(s_WalkFBKey)) {
    s_Trackball.stopFB();
    s_WalkFBKey = 0;
  }
  if (s_WalkLRKey != 0 && !isCharKeyHeld(s_WalkLRKey)) {
    s_Trackball.stopLR();
    s_WalkLRKey = 0;
  }
}

} // namespace

bool defaultIsCharKeyHeld(unsigned char c)
{
  if (SimpleUI::glfw_window == nullptr) {
    return false;
  }
  // The key that types c on the current layout; a character no key types
  // counts as released.
  static std::map<unsigned char, int> s_Keys;
  // The search over the keyboard runs once per character; a character without a key is remembered
  // too, as GLFW_KEY_UNKNOWN.
  auto found = s_Keys.find(c);
  if (found == s_Keys.end()) {
    int key = GLFW_KEY_UNKNOWN;
    for (int k = GLFW_KEY_SPACE; k <= GLFW_KEY_WORLD_2 && key == GLFW_KEY_UNKNOWN; ++k) {
      const char *name = glfwGetKeyName(k, 0);
      // GLFW names keys in UTF-8, so only names of a single byte can match.
      if (name != nullptr && name[0] == char(c) && name[1] == '\0') {
        key = k;
      }
    }
    found = s_Keys.insert(std::make_pair(c, key)).first;
  }
  // The test for GLFW_KEY_UNKNOWN must come first, since glfwGetKey accepts only real key codes.
  return found->second != GLFW_KEY_UNKNOWN && glfwGetKey(SimpleUI::glfw_window, found->second) == GLFW_PRESS;
}

// ---- Window ----

void installHandlers()
{
  // These take over the window module's own pointers. A client that sets one of those afterwards
  // cuts the trackball off from that event; it should set the pointers of this namespace instead.
  SimpleUI::onRender = handleRender;
  SimpleUI::onKeyPressed = handleKeyPressed;
  SimpleUI::onKeyUnpressed = handleKeyUnpressed;
  SimpleUI::onScanCodePressed = handleScanCodePressed;
  SimpleUI::onScanCodeUnpressed = handleScanCodeUnpressed;
  SimpleUI::onMouseButtonPressed = handleMouseButton;
  SimpleUI::onMouseMotion = handleMouseMotion;
  SimpleUI::onMouseWheel = handleMouseWheel;
  SimpleUI::onAnimate = handleAnimate;
  SimpleUI::onReshape = handleReshape;
}

void init(unsigned int width, unsigned int height, const char *title, char **argv, int argc, bool frameless,
          bool fullscreen)
{
  // Installed before the window opens, so that events raised while it opens already reach the
  // trackball.
  installHandlers();
  SimpleUI::init(width, height, title, argv, argc, frameless, false, fullscreen);
  // The window module reports sizes only when they change: the first one
  // is asked for.
  int w = int(width), h = int(height);
  // The window size, not the framebuffer size, is in the same units as the cursor positions that
  // drive the drags. Without a window the requested size stands.
  if (SimpleUI::glfw_window != nullptr) {
    glfwGetWindowSize(SimpleUI::glfw_window, &w, &h);
  }
  // Clamped because a negative int would turn into a huge unsigned size.
  s_Trackball.setWindowSize(unsigned(std::max(w, 0)), unsigned(std::max(h, 0)));
}

void loop()
{
  SimpleUI::loop();
}
void shutdown()
{
  SimpleUI::shutdown();
}
void exit()
{
  SimpleUI::exit();
}
unsigned int screenWidth()
{
  return SimpleUI::screenWidth();
}
unsigned int screenHeight()
{
  return SimpleUI::screenHeight();
}

// ---- Event handlers ----

void handleRender()
{
  onRender();
}

void handleKeyPressed(unsigned char key)
{
  // Only the direction is set here; handleAnimate does the walking. The key is noted so that
  // stopReleasedWalks can tell when to end it.
  switch (key) {
  case 'w':
    s_Trackball.goForward();
    s_WalkFBKey = key;
    break;
  case 's':
    s_Trackball.goBackward();
    s_WalkFBKey = key;
    break;
  case 'a':
    s_Trackball.goLeft();
    s_WalkLRKey = key;
    break;
  case 'd':
    s_Trackball.goRight();
    s_WalkLRKey = key;
    break;
  default:
    break;
  }
  // The client also gets the keys used for walking.
  onKeyPressed(key);
}

void handleKeyUnpressed(unsigned char key)
{
  // Where a release is reported, the walk ends at once instead of at the next poll.
  if (key == 'w' || key == 's') {
    s_Trackball.stopFB();
    s_WalkFBKey = 0;
  } else if (key == 'a' || key == 'd') {
    s_Trackball.stopLR();
    s_WalkLRKey = 0;
  }
  onKeyUnpressed(key);
}

void handleScanCodePressed(unsigned int code)
{
  if (code >= 1 && code <= 7) {
    const std::string file = viewFileName(code);
    // s_CtrlDown follows the Ctrl scan codes, so Ctrl has to go down before the function key for a
    // store.
    if (s_CtrlDown) {
      trackballSave(file.c_str());
    } else {
      trackballLoad(file.c_str());
    }
  } else if (code == 8) {
    if (s_PlayPath) {
      pathMessage("Cannot reset while playing.");
    } else {
      clearPath();
    }
  } else if (code == 9) {
    if (s_PlayPath) {
      pathMessage("Cannot add view while playing.");
    } else {
      addCurrentViewToPath();
    }
  } else if (code == 10) {
    if (s_PlayPath) {
      // When stopping, playPath ignores the speed and the time step.
      playPath(false, s_PlayPathSpeed, s_PathFixedTimeStep);
    } else if (pathPlayable()) {
      pathMessage("Playing path.");
      playPath(true, 2.0f, -1);
    } else {
      playPath(true, 2.0f, -1); // refuses with its message
    }
  } else if (code == 11) {
    savePath("trackball.path");
  } else if (code == 12) {
    loadPath("trackball.path", false, false);
  } else if (code == c_CodeCtrl) {
    s_CtrlDown = true;
  } else if (code == c_CodeShift) {
    s_ShiftDown = true;
  }
  // Called after the built-in action, so the client already sees the recalled view or the changed
  // path.
  onScanCodePressed(code);
}

void handleScanCodeUnpressed(unsigned int code)
{
  if (code == c_CodeCtrl) {
    s_CtrlDown = false;
  } else if (code == c_CodeShift) {
    s_ShiftDown = false;
  }
  onScanCodeUnpressed(code);
}

void handleMouseButton(unsigned int x, unsigned int y, unsigned int button, unsigned int flags)
{
  // The client comes first: if its callback calls freezeTrackball, the check below keeps this very
  // press from starting a drag.
  onMouseButtonPressed(x, y, button, flags);
  if (s_Freezed) {
    return;
  }
  // Must precede buttonPressed, which is where the forced zoom takes effect.
  if (s_ShiftDown) {
    s_Trackball.setForceZoom(true);
  }
  // Bit 1 of flags marks a press, bit 2 a release.
  if (flags & 1) {
    s_Trackball.buttonPressed(button, x, y);
  } else if (flags & 2) {
    s_Trackball.buttonReleased(button);
  }
}

void handleMouseMotion(unsigned int x, unsigned int y)
{
  onMouseMotion(x, y);
  if (!s_Freezed) {
    s_Trackball.update(x, y);
  }
}

void handleMouseWheel(int steps)
{
  // The wheel does not touch the trackball; its meaning is left to the client.
  onMouseWheel(steps);
}

void handleAnimate(double time, float elapsed)
{
  if (elapsed > 0) {
    // Runs before animate so that a key already let go adds no further step.
    stopReleasedWalks();
    s_Trackball.animate(elapsed);
    if (s_PlayPath) {
      advancePlayback(elapsed);
    }
  }
  // Called even when no time has passed, and after the camera has moved, so the client can read
  // this frame's matrix().
  onAnimate(time, elapsed);
}

void handleReshape(unsigned int width, unsigned int height)
{
  s_Trackball.setWindowSize(width, height);
  onReshape(width, height);
}

// ---- Trackball ----

Trackball &trackball()
{
  return s_Trackball;
}
Quaternion<float> &rotation()
{
  return s_Trackball.rotation();
}
v3f &translation()
{
  return s_Trackball.translation();
}
void setRadius(float r)
{
  s_Trackball.setRadius(r);
}
void setCenter(const v3f &c)
{
  s_Trackball.setCenter(c);
}
void stopMotion()
{
  s_Trackball.stopMotion();
}

void freezeTrackball()
{
  // Drags end before the mouse is cut off: releases are not forwarded while frozen, so a drag left
  // active would carry on after unfreezing. Walking and playback are not affected.
  s_Trackball.stopMotion();
  s_Freezed = true;
}

void unfreezeTrackball()
{
  s_Freezed = false;
}
bool frozen()
{
  return s_Freezed;
}

Matrix4x4<float> matrix()
{
  // Both curves are needed; a path that shrinks below three views during playback brings the
  // trackball's view back.
  if (!s_PlayPath || s_Path[0].m_ControlPoints.size() < 2 || s_Path[1].m_ControlPoints.size() < 2) {
    return s_Trackball.matrix();
  }
  // Turns distance into curve parameter, which gives the eye constant speed. The look-at point
  // shares that parameter, so both points stay between the same two views.
  const float t = s_Path[0].arc2param(s_PlayPathPos);
  const v3f eye = s_Path[0].pointAt(t);
  const v3f at = s_Path[1].pointAt(t);
  // Points from the target back to the eye, because the camera looks along its negative z axis.
  const v3f f = Math::normalize(eye - at);
  // Sideways is taken from the world y axis, so roll in the recorded views is not reproduced. For
  // eye (0, 0, 5) and target (0, 0, 4), f is (0, 0, 1), side (1, 0, 0) and up (0, 1, 0).
  const v3f side = Math::normalize(Math::cross(v3f(0, 1, 0), f));
  const v3f up = Math::cross(f, side);
  // The rows are the camera axes; the last column moves the eye to the origin, here (0, 0, -5) for
  // the example above.
  return Matrix4x4<float>(side.x, side.y, side.z, -Math::dot(side, eye), up.x, up.y, up.z,
                          -Math::dot(up, eye), f.x, f.y, f.z, -Math::dot(f, eye), 0, 0, 0, 1);
}

// Stores the trackball's own view even while a path is playing. The walkthrough mode is not
// stored, yet it decides what the translation means, so a view should be recalled in the mode it
// was saved in.
bool trackballSave(const char *file)
{
  std::string out;
  const Quaternion<float> &q = s_Trackball.rotation();
  const float rotation[4] = {q.x, q.y, q.z, q.w};
  appendFloats(out, s_Trackball.getCenter().data(), 3);
  appendFloats(out, rotation, 4);
  appendFloats(out, s_Trackball.translation().data(), 3);
  if (!System::File::replaceFileContent(file, out)) {
    std::cerr << "[TrackballUI] Cannot write the view file '" << file << "'." << std::endl;
    return false;
  }
  return true;
}

bool trackballLoad(const char *file)
{
  const std::string in = StlHelpers::loadFileIntoString(file, std::nothrow);
  if (in.size() != c_ViewFileBytes) {
    // Empty content is refused silently, so pressing the key of a view never stored prints
    // nothing.
    if (!in.empty()) {
      std::cerr << "[TrackballUI] '" << file << "' is no view file: " << in.size() << " bytes, not "
                << c_ViewFileBytes << "." << std::endl;
    }
    return false;
  }
  size_t at = 0;
  v3f center;
  float q[4];
  v3f translation;
  readFloats(in, at, center.data(), 3);
  readFloats(in, at, q, 4);
  readFloats(in, at, translation.data(), 3);
  // The centre goes first: setCenter adjusts the translation to keep the current matrix, and the
  // stored translation must overwrite that result.
  s_Trackball.setCenter(center);
  s_Trackball.rotation() = Quaternion<float>(q[0], q[1], q[2], q[3]);
  s_Trackball.translation() = translation;
  return true;
}

// ---- Camera path ----

void addCurrentViewToPath()
{
  const v3f eye = s_Trackball.eye();
  s_PathEyeAt[0].push_back(eye);
  // The look-at point lies one unit ahead, as forward() has unit length.
  s_PathEyeAt[1].push_back(eye + s_Trackball.forward());
  preparePath();
}

void clearPath()
{
  s_PathEyeAt[0].clear();
  s_PathEyeAt[1].clear();
  s_Path[0].m_ControlPoints.clear();
  s_Path[1].m_ControlPoints.clear();
}

bool savePath(const char *file)
{
  // Returns before touching the disk, so an earlier path file survives.
  if (s_PathEyeAt[0].empty()) {
    return true;
  }
  std::string out;
  appendPoints(out, s_PathEyeAt[0]);
  appendPoints(out, s_PathEyeAt[1]);
  if (!System::File::replaceFileContent(file, out)) {
    std::cerr << "[TrackballUI::Path] Cannot write '" << file << "'." << std::endl;
    return false;
  }
  return true;
}

bool loadPath(const char *file, bool reverse, bool startFromLastView)
{
  v3f lastEye, lastAt;
  if (startFromLastView) {
    orn_assert_func(!s_PathEyeAt[0].empty(), "! s_PathEyeAt[0].empty()", __FILE__, __LINE__);
    // Copied now because the lists are replaced further down.
    lastEye = s_PathEyeAt[0].back();
    lastAt = s_PathEyeAt[1].back();
  }
  const std::string in = StlHelpers::loadFileIntoString(file, std::nothrow);
  if (in.empty()) {
    return false;
  }
  // Both counts are checked against the file's size (in 64 bits) before
  // anything is allocated.
  std::vector<v3f> lists[2];
  size_t at = 0;
  for (int l = 0; l < 2; ++l) {
    uint32_t count = 0;
    // The subtraction cannot wrap, as `at` never passes the end of the data.
    if (in.size() - at < 4) {
      std::cerr << "[TrackballUI::Path] '" << file << "' ends before the count of its "
                << (l == 0 ? "eye" : "look-at") << " points." << std::endl;
      return false;
    }
    std::memcpy(&count, in.data() + at, 4);
    at += 4;
    // A count of 357913942 needs 4294967304 bytes, which would wrap to 8 in 32 bits and pass.
    if (uint64_t(count) * 12u > uint64_t(in.size() - at)) {
      std::cerr << "[TrackballUI::Path] '" << file << "' announces " << count << " "
                << (l == 0 ? "eye" : "look-at") << " points, its " << in.size() << " bytes cannot hold them."
                << std::endl;
      return false;
    }
    lists[l].resize(count);
    for (v3f &p : lists[l]) {
      readFloats(in, at, p.data(), 3);
    }
  }
  // Bytes left over after the second list are refused as well.
  if (at != in.size() || lists[0].size() != lists[1].size()) {
    std::cerr << "[TrackballUI::Path] '" << file << "' is no path file: " << lists[0].size() << " eye and "
              << lists[1].size() << " look-at points in " << in.size() << " bytes." << std::endl;
    return false;
  }
  // The old path is first touched here, after every check has passed. Both lists are reversed
  // alike, so each eye keeps its look-at point.
  for (int l = 0; l < 2; ++l) {
    if (reverse) {
      std::reverse(lists[l].begin(), lists[l].end());
    }
    s_PathEyeAt[l].swap(lists[l]);
  }
  // Inserted after any reversal, so the old last view leads into the loaded ones; the rest of the
  // old path is gone.
  if (startFromLastView) {
    s_PathEyeAt[0].insert(s_PathEyeAt[0].begin(), lastEye);
    s_PathEyeAt[1].insert(s_PathEyeAt[1].begin(), lastAt);
  }
  preparePath();
  return true;
}

void setPathTensil(float t)
{
  s_PathTensil = t;
}

bool playPath(bool play, float speed, int fixedTimeStep)
{
  if (!play) {
    s_PlayPath = false;
    return true;
  }
  // A refused start changes nothing.
  if (!pathPlayable()) {
    pathMessage("Cannot play a path of fewer than three views.");
    return false;
  }
  s_PlayPath = true;
  pathMessage("Start playing path.");
  // Starting again during playback goes back to the beginning.
  s_PlayPathPos = 0.0f;
  s_PathFixedTimeStep = fixedTimeStep;
  s_PlayPathSpeed = speed;
  return true;
}

bool playing()
{
  return s_PlayPath;
}
float playPosition()
{
  return s_PlayPathPos;
}
float pathLength()
{
  return s_PathArcLen;
}
bool reachedPathEnd()
{
  // Written as a negation so that a length of 0 counts as reached: 0 < 0 is false.
  return !(s_PlayPathPos < s_PathArcLen);
}
void changePathPlaySpeed(float speed)
{
  s_PlayPathSpeed = speed;
}
const std::vector<v3f> &pathViews(int which)
{
  return s_PathEyeAt[which == 0 ? 0 : 1];
}
const t_PathCurve &pathCurve(int which)
{
  return s_Path[which == 0 ? 0 : 1];
}

void trackballUI_debug()
{
  vorl::requireContext();
  static float s_Marker = 0.0f;
  if (s_PlayPath || s_Path[0].m_ControlPoints.size() < 2 || s_Path[1].m_ControlPoints.size() < 2 ||
      GLHelpers::isCoreProfile()) {
    return;
  }
  // These settings are not restored, so code that draws afterwards must set the state it relies
  // on.
  glLineWidth(3.0f);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  const float colors[2][3] = {{0, 0, 1}, {1, 1, 0}};
  for (int c = 0; c < 2; ++c) {
    glColor3fv(colors[c]);
    glBegin(GL_LINE_STRIP);
    for (int k = 0; k < 100; ++k) {
      // The parameter runs from 0 to 0.99 in equal steps.
      glVertex3fv(s_Path[c].pointAt(float(k) / 100.0f).data());
    }
    glEnd();
  }
  glPointSize(5.0f);
  glBegin(GL_POINTS);
  glColor3f(0, 0, 0);
  for (int k = 0; k < 1024; ++k) {
    // Dots at equal distances along the eye curve, unlike the lines above, which step the
    // parameter.
    glVertex3fv(s_Path[0].pointAt(s_Path[0].arc2param(float(k) * s_PathArcLen / 1024.0f)).data());
  }
  // The marker moves 0.1 units per call, whatever the frame time: on a path 5 units long it starts
  // over after about 50 calls.
  s_Marker += 0.1f;
  if (s_Marker > s_PathArcLen) {
    s_Marker = 0.0f;
  }
  const float t = s_Path[0].arc2param(s_Marker);
  glColor3f(1, 0, 0);
  glVertex3fv(s_Path[0].pointAt(t).data());
  glVertex3fv(s_Path[1].pointAt(t).data());
  glEnd();
}

} // namespace TrackballUI
} // namespace UIHelpers
} // namespace LibOrn
