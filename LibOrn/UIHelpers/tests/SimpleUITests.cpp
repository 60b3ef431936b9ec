// The window module: hidden service-mode window, main loop and input
// translation.  One window per process, opened once for the whole program.

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLBasicPipeline.h"
#include "LibOrn/System/Time.h"
#include "LibOrn/UIHelpers/SimpleUI.h"

#include "vorl/vorl.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace SimpleUI = LibOrn::UIHelpers::SimpleUI;
using LibOrn::System::Time::ManualClock;

namespace {

// What the callbacks saw since the last reset. 99 is a button and flags value no translated event
// has, so a callback that never ran stands out; closeAt = -1 never equals a render count, so the
// loop is not asked to close.
struct t_Events
{
  std::vector<unsigned> pressed, released, chars;
  std::vector<int> wheel;
  unsigned x = 0, y = 0, button = 99, flags = 99;
  int renders = 0, animates = 0, closeAt = -1;
  double lastTime = 0;
  float lastElapsed = 0;
};
// Global because the window module takes plain function pointers, which cannot carry a test
// object.
t_Events g_Events;
// Points at a clock local to a test, which must set it back to null before that clock goes away.
ManualClock *g_Clock = nullptr; // advanced by each rendered frame when set

void recordPressed(unsigned c)
{
  g_Events.pressed.push_back(c);
}
void recordReleased(unsigned c)
{
  g_Events.released.push_back(c);
}
void recordChar(unsigned char c)
{
  g_Events.chars.push_back(c);
}
void recordWheel(int s)
{
  g_Events.wheel.push_back(s);
}
void recordMotion(unsigned x, unsigned y)
{
  g_Events.x = x;
  g_Events.y = y;
}
void recordButton(unsigned x, unsigned y, unsigned b, unsigned f)
{
  recordMotion(x, y);
  g_Events.button = b;
  g_Events.flags = f;
}
void recordRender()
{
  ++g_Events.renders;
  if (g_Clock != nullptr) {
    // Stands for a frame that takes 10 ms, so elapsed times are exact.
    g_Clock->advance(10);
  }
  // Asks for the close from inside a frame, which lets the loop test check that this frame still
  // counts.
  if (g_Events.renders == g_Events.closeAt) {
    SimpleUI::glfwClose(SimpleUI::glfw_window);
  }
}
void recordAnimate(double t, float e)
{
  ++g_Events.animates;
  g_Events.lastTime = t;
  g_Events.lastElapsed = e;
}

// The window and its callbacks are shared by the whole suite; only g_Events starts fresh for each
// test. Other changes, such as the close flag, last until a test undoes them.
class SimpleUITest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // Asks for 800 by 600 with the hidden flag set; the first test checks that the size is
    // ignored.
    SimpleUI::init(800, 600, "ignored", nullptr, 0, false, true, false);
    SimpleUI::onScanCodePressed = recordPressed;
    SimpleUI::onScanCodeUnpressed = recordReleased;
    SimpleUI::onKeyPressed = recordChar;
    SimpleUI::onMouseWheel = recordWheel;
    SimpleUI::onMouseMotion = recordMotion;
    SimpleUI::onMouseButtonPressed = recordButton;
    SimpleUI::onRender = recordRender;
    SimpleUI::onAnimate = recordAnimate;
  }
  static void TearDownTestSuite() { SimpleUI::shutdown(); }
  void SetUp() override { g_Events = t_Events(); }
};

TEST_F(SimpleUITest, HiddenWindowIs256By256WithLoaderAndPipelineStarted)
{
  int w = 0, h = 0;
  glfwGetWindowSize(SimpleUI::glfw_window, &w, &h);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 256);
  EXPECT_EQ(glfwGetWindowAttrib(SimpleUI::glfw_window, GLFW_VISIBLE), 0);
  EXPECT_NE(LibOrn::GLHelpers::GLBasicPipeline::s_Instance, nullptr);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(vorlIsAvailable("GL_ARB_texture_float"), 1);
  // The reported screen width stays 0 in hidden mode, though the window itself is 256 wide.
  EXPECT_EQ(SimpleUI::screenWidth(), 0u);
}

TEST_F(SimpleUITest, LoopDrawsUntilTheCloseFlagIncludingTheRequestingFrame)
{
  ManualClock clock(1000);
  LibOrn::System::Time::ClockOverride use(clock);
  g_Clock = &clock;
  g_Events.closeAt = 3;
  // A close flag left set would end the loop early.
  glfwSetWindowShouldClose(SimpleUI::glfw_window, GLFW_FALSE);
  SimpleUI::loop();
  g_Clock = nullptr;
  EXPECT_EQ(g_Events.renders, 3);
  // Every frame after the first animates by the 10 ms the previous one took.
  EXPECT_GE(g_Events.animates, 2);
  EXPECT_EQ(g_Events.lastElapsed, 10.0f);
  // Leaves the shared window open for the tests that follow.
  glfwSetWindowShouldClose(SimpleUI::glfw_window, GLFW_FALSE);
}

TEST_F(SimpleUITest, AnimateRunsOnlyWhenTheClockAdvanced)
{
  ManualClock clock(5000);
  LibOrn::System::Time::ClockOverride use(clock);
  // Sets the time base. It may or may not animate, depending on the previous clock, so the count
  // is compared with `before` and not with a fixed number.
  SimpleUI::glfwRender();
  SimpleUI::glfwRender(); // same millisecond: no animation
  EXPECT_EQ(g_Events.renders, 2);
  int before = g_Events.animates;
  clock.advance(16);
  SimpleUI::glfwRender();
  EXPECT_EQ(g_Events.animates, before + 1);
  EXPECT_EQ(g_Events.lastTime, 5016.0); // the clock's own reading
  // 5016 - 5000, the time since the last render.
  EXPECT_EQ(g_Events.lastElapsed, 16.0f);
}

struct t_KeyCase
{
  int key;
  unsigned code; // 0: no event
};

TEST_F(SimpleUITest, SpecialKeysBecomeScanCodes)
{
  // Left and right variants of a modifier share one code, and both Enter keys give 13. Keys that
  // type characters, such as A, give no scan code here.
  const t_KeyCase cases[] = {
      {GLFW_KEY_F1, 1},
      {GLFW_KEY_F12, 12},
      {GLFW_KEY_ENTER, 13},
      {GLFW_KEY_KP_ENTER, 13},
      {GLFW_KEY_UP, 14},
      {GLFW_KEY_RIGHT, 15},
      {GLFW_KEY_LEFT, 16},
      {GLFW_KEY_DOWN, 17},
      {GLFW_KEY_PAGE_UP, 18},
      {GLFW_KEY_PAGE_DOWN, 19},
      {GLFW_KEY_HOME, 20},
      {GLFW_KEY_END, 21},
      {GLFW_KEY_INSERT, 22},
      {GLFW_KEY_LEFT_CONTROL, 23},
      {GLFW_KEY_RIGHT_CONTROL, 23},
      {GLFW_KEY_LEFT_ALT, 24},
      {GLFW_KEY_RIGHT_ALT, 24},
      {GLFW_KEY_LEFT_SHIFT, 25},
      {GLFW_KEY_RIGHT_SHIFT, 25},
      {GLFW_KEY_BACKSPACE, 28},
      {GLFW_KEY_DELETE, 127},
      {GLFW_KEY_ESCAPE, 0},
      {GLFW_KEY_TAB, 0},
      {GLFW_KEY_F13, 0},
      {GLFW_KEY_KP_5, 0},
      {GLFW_KEY_LEFT_SUPER, 0},
      {GLFW_KEY_RIGHT_SUPER, 0},
      {GLFW_KEY_MENU, 0},
      {GLFW_KEY_A, 0},
      {GLFW_KEY_UNKNOWN, 0},
  };
  for (const t_KeyCase &c : cases) {
    // Reset for each case, since the lists are compared whole.
    g_Events = t_Events();
    SimpleUI::glfwKeyboardSpecial(nullptr, c.key, 0, GLFW_PRESS, 0);
    // A repeat counts as another press, hence two entries in pressed but one in released.
    SimpleUI::glfwKeyboardSpecial(nullptr, c.key, 0, GLFW_REPEAT, 0);
    SimpleUI::glfwKeyboardSpecial(nullptr, c.key, 0, GLFW_RELEASE, 0);
    if (c.code == 0) {
      EXPECT_TRUE(g_Events.pressed.empty() && g_Events.released.empty()) << c.key;
    } else {
      EXPECT_EQ(g_Events.pressed, (std::vector<unsigned>{c.code, c.code})) << c.key;
      EXPECT_EQ(g_Events.released, (std::vector<unsigned>{c.code})) << c.key;
    }
  }
}

TEST_F(SimpleUITest, CharactersWheelAndCursorAreTranslated)
{
  SimpleUI::glfwKeyboardText(nullptr, 0xE9);
  SimpleUI::glfwKeyboardText(nullptr, 0x20AC);
  // Only the low byte of a code point survives: 0x20AC becomes 0xAC = 172, while 0xE9 = 233 fits
  // unchanged.
  EXPECT_EQ(g_Events.chars, (std::vector<unsigned>{233, 172}));
  SimpleUI::setMouseWheelScale(2.0f);
  EXPECT_EQ(SimpleUI::mouseWheelScale(), 2.0f);
  SimpleUI::glfwMouseWheel(nullptr, 0, 1.0);
  SimpleUI::glfwMouseWheel(nullptr, 0, -1.0);
  SimpleUI::glfwMouseWheel(nullptr, 0, 0.01);
  SimpleUI::glfwMouseWheel(nullptr, 3.0, 0);
  // At scale 2 one wheel unit gives 40 steps. 0.01 units would be 0.4 and ends as 0, and
  // horizontal scrolling is reported as 0 steps; both still reach the callback.
  EXPECT_EQ(g_Events.wheel, (std::vector<int>{40, -40, 0, 0}));
  SimpleUI::glfwMouseMove(nullptr, 10.7, 3.2);
  EXPECT_EQ(g_Events.x, 10u);
  EXPECT_EQ(g_Events.y, 3u);
  SimpleUI::glfwMouseMove(nullptr, -0.5, 0);
  // Positions are rounded down, not towards zero: -0.5 becomes -1, which wraps to the largest
  // unsigned value.
  EXPECT_EQ(g_Events.x, 0xFFFFFFFFu);
}

TEST_F(SimpleUITest, MouseButtonsAndActions)
{
  // The third number packs button * 10 + flags: 42 is the right button (4) released (2). Extra
  // buttons arrive as button 0. Neighbouring cases expect different numbers, so a missing event
  // shows even without a reset.
  const int buttons[][3] = {
      {GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 1 * 10 + 1},   {GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 4 * 10 + 2},
      {GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS, 2 * 10 + 1}, {GLFW_MOUSE_BUTTON_4, GLFW_PRESS, 0 * 10 + 1},
      {GLFW_MOUSE_BUTTON_5, GLFW_RELEASE, 0 * 10 + 2},
  };
  for (const auto &b : buttons) {
    SimpleUI::glfwMouseButton(SimpleUI::glfw_window, b[0], b[1], 0);
    EXPECT_EQ(g_Events.button * 10 + g_Events.flags, unsigned(b[2])) << b[0];
  }
}

// glfwInit used to fail silently, leaving no window and no context.
TEST(SimpleUIInit, WithoutDisplayInitThrowsFatal)
{
  // This style runs the test again in a fresh process, so GLFW is not already initialised there by
  // the suite above, and the removed variables affect only that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        try {
          // Must throw: exit code 3 is reached only through the handler, while a normal return
          // leads to exit code 0 and fails the test.
          SimpleUI::init(100, 100, nullptr, nullptr, 0, false, true, false);
        } catch (const LibOrn::Errors::Fatal &e) {
          fprintf(stderr, "caught: %s\n", e.message());
          std::exit(3);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "caught: SimpleUI::init - cannot initialise GLFW");
}

} // namespace
