#pragma once
// A ready-made 3D viewer over the window module (SimpleUI.h): one trackball
// between the window's events and the client's callbacks.
//
//   left drag turns, right drag slides, middle drag (or any drag with Shift)
//   zooms; W, A, S, D walk (walkthrough mode) while held;
//   F1..F7 recall a stored view, Ctrl+F1..F7 store it ("trackball.F01" ..
//   "trackball.F07" in the current folder);
//   F9 adds the current view to the camera path, F8 clears the path,
//   F10 plays it (2 units a second) or stops it, F11 saves it and F12 loads
//   it ("trackball.path").
//
// The path is smoothed into two Bezier curves, the eye and the look-at
// point, once it has three views; playing moves the eye at constant speed
// along its curve.  The client replaces the callback pointers below (same
// values as the window module's) and asks matrix() for the view each frame.
//
// View file (40 bytes, little-endian floats): centre x, y, z; rotation
// quaternion x, y, z, w; translation x, y, z.
// Path file (little-endian): u32 count, count eye points (3 floats each),
// u32 count, count look-at points; both counts equal.
//
// Everything runs on the thread of the window's event loop.

#include "LibOrn/Geometry/BezierCurve.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Quaternion.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/UIHelpers/Trackball.h"

#include <vector>

namespace LibOrn {
namespace UIHelpers {
namespace TrackballUI {

typedef Geometry::BezierCurve<Math::Tuple<float, 3>, 1024> t_PathCurve;

// ---- The client's callbacks (do-nothing defaults) ----
extern void (*onRender)();
extern void (*onKeyPressed)(unsigned char key);
extern void (*onKeyUnpressed)(unsigned char key);
extern void (*onScanCodePressed)(unsigned int code);
extern void (*onScanCodeUnpressed)(unsigned int code);
extern void (*onMouseButtonPressed)(unsigned int x, unsigned int y, unsigned int button, unsigned int flags);
extern void (*onMouseMotion)(unsigned int x, unsigned int y);
extern void (*onMouseWheel)(int steps);
extern void (*onAnimate)(double time, float elapsed);
extern void (*onReshape)(unsigned int width, unsigned int height);

// Whether the key that types `c` is still held.  Walking with W, A, S, D
// stops when it says no (the window module reports no character
// releases).  The default asks GLFW about the current window; tests
// replace it.
extern bool (*isCharKeyHeld)(unsigned char c);
bool defaultIsCharKeyHeld(unsigned char c);

// ---- Window ----
// Installs the viewer's handlers as the window module's callbacks and opens
// a visible window (never hidden).  Throws Fatal as SimpleUI::init.
void init(unsigned int width, unsigned int height, const char *title = nullptr, char **argv = nullptr,
          int argc = 0, bool frameless = false, bool fullscreen = false);
// Installs the handlers only (init does it too): for a window opened by
// other means, and for tests that feed events.
void installHandlers();
void loop();
void shutdown();
[[noreturn]] void exit();
unsigned int screenWidth();
unsigned int screenHeight();

// The handlers init installs, public so that tests can feed events.
void handleRender();
void handleKeyPressed(unsigned char key);
void handleKeyUnpressed(unsigned char key);
void handleScanCodePressed(unsigned int code);
void handleScanCodeUnpressed(unsigned int code);
void handleMouseButton(unsigned int x, unsigned int y, unsigned int button, unsigned int flags);
void handleMouseMotion(unsigned int x, unsigned int y);
void handleMouseWheel(int steps);
void handleAnimate(double time, float elapsed);
void handleReshape(unsigned int width, unsigned int height);

// ---- Trackball ----
Trackball &trackball();
Math::Quaternion<float> &rotation();
Math::Tuple<float, 3> &translation();
void setRadius(float r);
void setCenter(const Math::Tuple<float, 3> &c);
void stopMotion();
// Ends the drags and ignores the mouse (the client still gets its events).
void freezeTrackball();
void unfreezeTrackball();
bool frozen();
// The trackball's matrix, or the camera on the path while playing.
Math::Matrix4x4<float> matrix();
// Writes the view file; false (with a message on standard error) when it
// cannot be written.
bool trackballSave(const char *file);
// Restores the view of a view file; false, leaving the view as it was,
// when the file cannot be read or is not 40 bytes long.
bool trackballLoad(const char *file);

// ---- Camera path ----
// Appends the current eye and eye + forward() and rebuilds the curves.
void addCurrentViewToPath();
// Clears the views and both curves.
void clearPath();
// Writes the path file; an empty path writes nothing (true).  False, with
// a message, when it cannot be written.
bool savePath(const char *file);
// Replaces the path by the file's views (reversed when asked; after the
// last current view when startFromLastView, which needs a non-empty path:
// assertion).  A file that cannot be read, or whose counts disagree with
// its size or with each other, is refused with a message: false, path
// unchanged.
bool loadPath(const char *file, bool reverse, bool startFromLastView);
// Handle length of the next rebuild, relative to the neighbouring views.
void setPathTensil(float t);
// Starts (from the start of the path) or stops playing at `speed` units a
// second; fixedTimeStep >= 0 advances that many ms per frame instead of
// the real frame time.  A path of fewer than three views is refused with a
// message (false).
bool playPath(bool play, float speed, int fixedTimeStep);
bool playing();
float playPosition();
float pathLength();
// Whether the position is at the path's end (true for an empty path).
bool reachedPathEnd();
void changePathPlaySpeed(float speed);
// The recorded views: [0] eyes, [1] look-at points.
const std::vector<Math::Tuple<float, 3>> &pathViews(int which);
// The curves: [0] eye, [1] look-at; empty below three views.
const t_PathCurve &pathCurve(int which);
// Draws the path with the fixed-function pipeline (compatibility context
// only; nothing in a core-profile context, while playing, or below two
// control points).
void trackballUI_debug();

} // namespace TrackballUI
} // namespace UIHelpers
} // namespace LibOrn
