#pragma once
// The window module: the one GLFW window of the process with its OpenGL 4.3
// core context, the input translation into the library's codes, and the main
// loop.  No objects: free functions and public, replaceable callback
// pointers that start as do-nothing handlers.
//
// Codes: characters as their low 8 bits; special keys as scan codes (F1..F12
// 1..12, Enter 13, Up 14, Right 15, Left 16, Down 17, Page Up 18, Page Down
// 19, Home 20, End 21, Insert 22, Control 23, Alt 24, Shift 25, Backspace
// 28, Delete 127); mouse buttons 1 left, 2 middle, 4 right (others 0) with
// flags 1 pressed, 2 released; the wheel as 40 per notch.

struct GLFWwindow;

namespace LibOrn {
namespace UIHelpers {
namespace SimpleUI {

extern GLFWwindow *glfw_window;

extern void (*onRender)();
extern void (*onAnimate)(double time, float elapsed);
extern void (*onKeyPressed)(unsigned char key);
extern void (*onKeyUnpressed)(unsigned char key);
extern void (*onScanCodePressed)(unsigned int code);
extern void (*onScanCodeUnpressed)(unsigned int code);
extern void (*onMouseButtonPressed)(unsigned int x, unsigned int y, unsigned int button, unsigned int flags);
extern void (*onMouseMotion)(unsigned int x, unsigned int y);
extern void (*onMouseWheel)(int steps);
extern void (*onReshape)(unsigned int width, unsigned int height);
extern void (*onDragDrop)(unsigned int count, const char **paths);

void defaultOnRender();
void defaultOnAnimate(double time, float elapsed);
void defaultOnKeyPressed(unsigned char key);
void defaultOnKeyUnpressed(unsigned char key);
void defaultOnScanCodePressed(unsigned int code);
void defaultOnScanCodeUnpressed(unsigned int code);
void defaultOnMouseButtonPressed(unsigned int x, unsigned int y, unsigned int button, unsigned int flags);
void defaultOnMouseMotion(unsigned int x, unsigned int y);
void defaultOnMouseWheel(int steps);
void defaultOnReshape(unsigned int width, unsigned int height);
void defaultOnDragDrop(unsigned int count, const char **paths);

// Opens GLFW, the window (hidden: an invisible 256 x 256 window whatever the
// size asked; fullscreen: the primary monitor's current mode) and its
// context, installs the callbacks, starts the extension loader and the basic
// pipeline, enables the depth test.  A null title gives
// "LibOrn::SimpleUI (GLFW)".  Throws LibOrn::Errors::Fatal when GLFW cannot
// start or no window can be created.
void init(unsigned int width, unsigned int height, const char *title = nullptr, char **argv = nullptr,
          int argc = 0, bool frameless = false, bool hidden = false, bool fullscreen = false);
// Draws frames until the window's close flag is set.
void loop();
// Deletes the basic pipeline, destroys the window, terminates GLFW.
void shutdown();
// shutdown, then ends the process with status 0.
[[noreturn]] void exit();

void showCursor(bool show);
void glSwapBuffers();
// Hides the window when 'hide' is true, shows it otherwise.
void glShowWindow(bool hide);
void setAlwaysRefresh(bool always);
void setMouseWheelScale(float scale);
float mouseWheelScale();
unsigned int screenWidth();
unsigned int screenHeight();
// Scan code of a GLFW key code, 0 for none.
unsigned int glfw_to_LibOrn_scancode(unsigned int key);

// The GLFW callbacks init installs, public so that tests can feed events.
void glfwMouseButton(GLFWwindow *w, int button, int action, int mods);
void glfwMouseWheel(GLFWwindow *w, double dx, double dy);
void glfwMouseMove(GLFWwindow *w, double x, double y);
void glfwKeyboardText(GLFWwindow *w, unsigned int codepoint);
void glfwKeyboardSpecial(GLFWwindow *w, int key, int scancode, int action, int mods);
void glfwReshape(GLFWwindow *w, int width, int height);
void glfwDragDrop(GLFWwindow *w, int count, const char **paths);
void glfwClose(GLFWwindow *w);
void glfwRefresh(GLFWwindow *w);
void glfwError(int code, const char *description);
// One frame: onAnimate when the clock advanced, onRender, swap.
void glfwRender();

} // namespace SimpleUI
} // namespace UIHelpers
} // namespace LibOrn
