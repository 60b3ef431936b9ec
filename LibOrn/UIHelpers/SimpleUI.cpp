/*
 * Runs one GLFW window with an OpenGL context and passes its events to replaceable function
 * pointers. The GLFW callbacks convert buttons, keys, wheel steps and coordinates to the handlers'
 * own values before calling them. init() has to come first, as it makes the window, the context
 * and the basic pipeline that the rest relies on; loop() then handles events and draws a frame per
 * round until the window is to close, and shutdown() releases what init() made. The window, the
 * handlers and the frame clock are shared by the whole process.
 */
#include "LibOrn/UIHelpers/SimpleUI.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLBasicPipeline.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/System/Time.h"

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace LibOrn {
namespace UIHelpers {
namespace SimpleUI {

GLFWwindow *glfw_window = nullptr;

void defaultOnRender() {}
void defaultOnAnimate(double, float) {}
void defaultOnKeyPressed(unsigned char) {}
void defaultOnKeyUnpressed(unsigned char) {}
void defaultOnScanCodePressed(unsigned int) {}
void defaultOnScanCodeUnpressed(unsigned int) {}
void defaultOnMouseButtonPressed(unsigned int, unsigned int, unsigned int, unsigned int) {}
void defaultOnMouseMotion(unsigned int, unsigned int) {}
void defaultOnMouseWheel(int) {}
void defaultOnReshape(unsigned int, unsigned int) {}
void defaultOnDragDrop(unsigned int, const char **) {}

// Handlers are called without a null test, so each starts at an empty function; to switch one off,
// assign its default again, not null.
void (*onRender)() = defaultOnRender;
void (*onAnimate)(double, float) = defaultOnAnimate;
void (*onKeyPressed)(unsigned char) = defaultOnKeyPressed;
void (*onKeyUnpressed)(unsigned char) = defaultOnKeyUnpressed;
void (*onScanCodePressed)(unsigned int) = defaultOnScanCodePressed;
void (*onScanCodeUnpressed)(unsigned int) = defaultOnScanCodeUnpressed;
void (*onMouseButtonPressed)(unsigned int, unsigned int, unsigned int,
                             unsigned int) = defaultOnMouseButtonPressed;
void (*onMouseMotion)(unsigned int, unsigned int) = defaultOnMouseMotion;
void (*onMouseWheel)(int) = defaultOnMouseWheel;
void (*onReshape)(unsigned int, unsigned int) = defaultOnReshape;
void (*onDragDrop)(unsigned int, const char **) = defaultOnDragDrop;

namespace {

bool s_AlwaysRefresh = true;
float s_MouseWheelScale = 0.01f;
bool s_HasPreviousFrame = false;
double s_PreviousFrameTime = 0.0;

// Scan codes of GLFW keys 257 (Enter) to 346 (right Alt); 0 = no event.
const unsigned char c_ScanCodes[90] = {
    13, 0,  28, 22, 127, 15, 16, 17, 14, 18, 19, 20, 21,              // 257..269
    0,  0,  0,  0,  0,   0,  0,  0,  0,  0,                           // 270..279
    0,  0,  0,  0,  0,   0,  0,  0,  0,  0,                           // 280..289
    1,  2,  3,  4,  5,   6,  7,  8,  9,  10, 11, 12,                  // 290..301 (F1..F12)
    0,  0,  0,  0,  0,   0,  0,  0,  0,  0,  0,  0,  0,               // 302..314 (F13..F25)
    0,  0,  0,  0,  0,                                                // 315..319
    0,  0,  0,  0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 13, 0, // 320..336 (keypad, Enter 335)
    0,  0,  0,                                                        // 337..339
    25, 23, 24, 0,  25,  23, 24,                                      // 340..346
};

// Signed pixel coordinate to the unsigned parameter: floor, then two's
// complement for positions left of or above the window.
unsigned int toCoordinate(double v)
{
  // Without floor, -0.5 would be truncated to 0, a position inside the window; with it, the result
  // is -1, which a 32-bit unsigned holds as 4294967295. The step through int matters, as
  // converting a negative double straight to unsigned is undefined.
  return static_cast<unsigned int>(static_cast<int>(std::floor(v)));
}

} // namespace

// The bounds match the 90 entries of the table: key 290 (F1) reads index 33 and gives 1. Left and
// right Shift, Ctrl and Alt share their codes, as do both Enter keys, so a handler cannot tell
// them apart.
unsigned int glfw_to_LibOrn_scancode(unsigned int key)
{
  if (key < 257 || key > 346) {
    return 0;
  }
  return c_ScanCodes[key - 257];
}

void glfwMouseButton(GLFWwindow *w, int button, int action, int)
{
  double x = 0, y = 0;
  if (w != nullptr) {
    glfwGetCursorPos(w, &x, &y);
  }
  // Left, middle and right are 1, 2 and 4; another button still reaches the handler, as 0.
  unsigned int b = button == GLFW_MOUSE_BUTTON_LEFT     ? 1
                   : button == GLFW_MOUSE_BUTTON_RIGHT  ? 4
                   : button == GLFW_MOUSE_BUTTON_MIDDLE ? 2
                                                        : 0;
  unsigned int flags = action == GLFW_PRESS ? 1 : action == GLFW_RELEASE ? 2 : 0;
  onMouseButtonPressed(toCoordinate(x), toCoordinate(y), b, flags);
}

void glfwMouseWheel(GLFWwindow *, double, double dy)
{
  // The cast drops the fraction: a step of 1.0 gives 40, and one of 0.02 gives 0, with which the
  // handler is still called.
  onMouseWheel(static_cast<int>(dy * 40.0));
}

void glfwMouseMove(GLFWwindow *, double x, double y)
{
  onMouseMotion(toCoordinate(x), toCoordinate(y));
}

void glfwKeyboardText(GLFWwindow *, unsigned int codepoint)
{
  // Only the low 8 bits are kept: U+00E9 arrives as 233, but U+20AC as 172.
  onKeyPressed(static_cast<unsigned char>(codepoint & 255));
}

void glfwKeyboardSpecial(GLFWwindow *, int key, int, int action, int)
{
  // GLFW reports a key it does not know as -1. Printable keys lie below 257, so they also get 0
  // and stop here; their characters come through glfwKeyboardText().
  unsigned int code = key < 0 ? 0 : glfw_to_LibOrn_scancode(unsigned(key));
  if (code == 0) {
    return;
  }
  if (action == GLFW_RELEASE) {
    onScanCodeUnpressed(code);
  } else if (action == GLFW_PRESS || action == GLFW_REPEAT) {
    // A held key repeats, so this handler can be called many times before the one release.
    onScanCodePressed(code);
  }
}

void glfwReshape(GLFWwindow *, int width, int height)
{
  onReshape(unsigned(width), unsigned(height));
}

void glfwDragDrop(GLFWwindow *, int count, const char **paths)
{
  onDragDrop(unsigned(count), paths);
}

void glfwClose(GLFWwindow *w)
{
  // Only sets the flag: loop() still draws the current round's frame before it tests it, and the
  // window lives until shutdown().
  glfwSetWindowShouldClose(w, GLFW_TRUE);
}

void glfwRefresh(GLFWwindow *)
{
  // Draws from within GLFW's event handling, through the same frame clock as loop(), so the next
  // frame counts only the time since this one.
  glfwRender();
}

void glfwError(int, const char *description)
{
  fprintf(stderr, "GLFW error: %s\n", description);
}

void glfwRender()
{
  if (!s_HasPreviousFrame) {
    // The reference is taken just before the reading below, so the first frame normally has an
    // elapsed time of 0 and skips onAnimate.
    s_PreviousFrameTime = double(System::Time::milliseconds());
    s_HasPreviousFrame = true;
  }
  double now = double(System::Time::milliseconds());
  // Subtracted as doubles first, since a float holds whole milliseconds exactly only up to
  // 16777216.
  float elapsed = float(now - s_PreviousFrameTime);
  // The reference moves only when time has passed: with frames at 1000, 1000 and 1016 ms, the last
  // one animates by 16.
  if (elapsed > 0) {
    onAnimate(now, elapsed);
    s_PreviousFrameTime = now;
  }
  onRender();
  if (glfw_window != nullptr) {
    glfwSwapBuffers(glfw_window);
  }
}

void init(unsigned int width, unsigned int height, const char *title, char **, int, bool frameless,
          bool hidden, bool fullscreen)
{
  if (!glfwInit()) {
    const char *reason = nullptr;
    glfwGetError(&reason);
    throw Errors::Fatal("SimpleUI::init - cannot initialise GLFW (%s)",
                        reason != nullptr ? reason : "no reason given");
  }
  glfwSetErrorCallback(glfwError);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  const char *name = title != nullptr ? title : "LibOrn::SimpleUI (GLFW)";
  // Hidden takes precedence: the frameless and fullscreen flags, the title and the size are then
  // not used for this first attempt.
  if (hidden) {
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfw_window = glfwCreateWindow(256, 256, "", nullptr, nullptr);
  } else if (fullscreen) {
    GLFWmonitor *monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode *mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    // Without a monitor or a video mode no window is made here, and the retry below opens an
    // ordinary one of the given size. Asking for the current mode's depths and rate lets GLFW keep
    // that mode.
    if (mode != nullptr) {
      glfwWindowHint(GLFW_RED_BITS, mode->redBits);
      glfwWindowHint(GLFW_GREEN_BITS, mode->greenBits);
      glfwWindowHint(GLFW_BLUE_BITS, mode->blueBits);
      glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
      glfw_window = glfwCreateWindow(mode->width, mode->height, name, monitor, nullptr);
    }
  } else {
    if (frameless) {
      glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    }
    glfw_window = glfwCreateWindow(int(width), int(height), name, nullptr, nullptr);
  }
  if (glfw_window == nullptr) {
    // Retry with whatever context the driver gives; the other hints (an
    // invisible window) stay in force.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // A version below 3.2 is accepted only with any profile, and one below 3.0 only without
    // forward compatibility, so both hints have to be reset along with the version.
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_FALSE);
    glfw_window = glfwCreateWindow(int(width), int(height), name, nullptr, nullptr);
    if (glfw_window == nullptr) {
      const char *reason = nullptr;
      glfwGetError(&reason);
      // Copied before glfwTerminate(), which may free the text GLFW returned.
      std::string why = reason != nullptr ? reason : "no reason given";
      glfwTerminate();
      throw Errors::Fatal("SimpleUI::init - cannot create a window with an OpenGL context (%s)", why.c_str());
    }
  }
  glfwSetWindowPos(glfw_window, 0, 1);
  // The OpenGL set-up at the end of this function needs a current context, so this comes before
  // it.
  glfwMakeContextCurrent(glfw_window);
  glfwSetMouseButtonCallback(glfw_window, glfwMouseButton);
  glfwSetScrollCallback(glfw_window, glfwMouseWheel);
  glfwSetCursorPosCallback(glfw_window, glfwMouseMove);
  glfwSetCharCallback(glfw_window, glfwKeyboardText);
  glfwSetKeyCallback(glfw_window, glfwKeyboardSpecial);
  glfwSetWindowSizeCallback(glfw_window, glfwReshape);
  glfwSetDropCallback(glfw_window, glfwDragDrop);
  glfwSetWindowCloseCallback(glfw_window, glfwClose);
  glfwSetWindowRefreshCallback(glfw_window, glfwRefresh);
  vorlInit();
  GLHelpers::GLBasicPipeline::s_Instance = new GLHelpers::GLBasicPipeline();
  glEnable(GL_DEPTH_TEST);
}

void loop()
{
  while (!glfwWindowShouldClose(glfw_window)) {
    // Tested every round, so a handler may switch it while running. When waiting, no event means
    // no frame, and the next onAnimate gets the whole wait as its elapsed time.
    if (s_AlwaysRefresh) {
      glfwPollEvents();
    } else {
      glfwWaitEvents();
    }
    glfwRender();
  }
}

void shutdown()
{
  // The pipeline goes first, while the window's context still exists.
  delete GLHelpers::GLBasicPipeline::s_Instance;
  GLHelpers::GLBasicPipeline::s_Instance = nullptr;
  glfwDestroyWindow(glfw_window);
  glfwTerminate();
}

void exit()
{
  shutdown();
  // The qualification is needed: a plain exit here would name this function. Destructors of local
  // objects in the callers do not run.
  std::exit(0);
}

void showCursor(bool show)
{
  // Hidden only while over the window; the cursor still moves freely and can leave it.
  glfwSetInputMode(glfw_window, GLFW_CURSOR, show ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_HIDDEN);
}

void glSwapBuffers()
{
  // glfwRender() already swaps after onRender, so a handler needs this only to show an
  // intermediate image.
  glfwSwapBuffers(glfw_window);
}

void glShowWindow(bool hide)
{
  // True hides the window and false shows it.
  if (hide) {
    glfwHideWindow(glfw_window);
  } else {
    glfwShowWindow(glfw_window);
  }
}

void setAlwaysRefresh(bool always)
{
  s_AlwaysRefresh = always;
}
void setMouseWheelScale(float scale)
{
  s_MouseWheelScale = scale;
}
float mouseWheelScale()
{
  return s_MouseWheelScale;
}
unsigned int screenWidth()
{
  return 0;
}
unsigned int screenHeight()
{
  return 0;
}

} // namespace SimpleUI
} // namespace UIHelpers
} // namespace LibOrn
