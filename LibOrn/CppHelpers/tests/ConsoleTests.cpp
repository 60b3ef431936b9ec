/*
 * Checks the exact bytes that the console helpers write, escape sequences included, and which
 * standard stream receives them. The progress and spinner tests run on a manual clock that moves
 * only when a test advances it, so rates, remaining times and redraw limits come out as fixed
 * numbers. Within such a test the order of clock steps and updates matters, since a redraw is
 * measured from the one before.
 */
#include "LibOrn/CppHelpers/Console.h"

#include "LibOrn/System/Time.h"
#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Console = LibOrn::CppHelpers::Console;
namespace WConsole = LibOrn::CppHelpers::WConsole;
using LibOrn::CppHelpers::printByteSize;
using LibOrn::System::Time::ClockOverride;
using LibOrn::System::Time::ManualClock;
using LibOrnTest::BasicCaptureStream;
using LibOrnTest::CaptureStream;

namespace {

const std::string ESC = "\x1b";

// One colour with its narrow and wide manipulators, which must both write the same code after the
// escape character.
struct t_ColorCase
{
  const char *name;
  std::ostream &(*narrow)(std::ostream &);
  std::wostream &(*wide)(std::wostream &);
  const char *code;
};

const t_ColorCase c_Colors[] = {
    {"normal", Console::normal, WConsole::normal, "[0m"},
    {"bold", Console::bold, WConsole::bold, "[1m"},
    {"black", Console::black, WConsole::black, "[30m"},
    {"red", Console::red, WConsole::red, "[31m"},
    {"green", Console::green, WConsole::green, "[32m"},
    {"yellow", Console::yellow, WConsole::yellow, "[33m"},
    {"blue", Console::blue, WConsole::blue, "[34m"},
    {"magenta", Console::magenta, WConsole::magenta, "[35m"},
    {"cyan", Console::cyan, WConsole::cyan, "[36m"},
    {"white", Console::white, WConsole::white, "[37m"},
    {"gray is white", Console::gray, WConsole::gray, "[37m"},
};

// Widens char by char, which is right only for ASCII; the escape codes passed here are all ASCII.
std::wstring widen(const std::string &s)
{
  return std::wstring(s.begin(), s.end());
}

// Console displays read the injected clock and write to captured streams.
class ConsoleTest : public ::testing::Test
{
protected:
  // The clock is declared before the override that refers to it, so it is built first and
  // destroyed last.
  ManualClock m_Clock{5000};
  ClockOverride m_Use{m_Clock};
  // Both streams are captured, so a test can also show that the other one stayed empty.
  CaptureStream m_Out{std::cout};
  CaptureStream m_Err{std::cerr};
};

TEST(ConsoleColors, EachManipulatorWritesEscapeAndItsCode)
{
  for (const t_ColorCase &c : c_Colors) {
    std::ostringstream narrow;
    narrow << c.narrow << "x";
    EXPECT_EQ(narrow.str(), ESC + c.code + "x") << c.name;
    std::wostringstream wide;
    wide << c.wide << L"x";
    EXPECT_EQ(wide.str(), widen(ESC + c.code + "x")) << c.name;
  }
}

TEST(ConsoleColors, ClearWritesEraseScreenToStandardError)
{
  CaptureStream err(std::cerr);
  Console::clear();
  // These three calls must add nothing to the captured stream: the erase code alone is expected
  // below.
  Console::pushCursor();
  Console::popCursor(true);
  Console::cursorGotoPreviousLineStart();
  EXPECT_EQ(err.text(), ESC + "[2J");
}

TEST(PrintByteSize, ChoosesTheUnitByThreshold)
{
  struct t_Case
  {
    uint32_t bytes;
    const char *expected;
  };
  // The values sit on both sides of each threshold. 1048575 is one byte short of a megabyte, so it
  // stays in KB: 1023.999 rounds to 1024 in the output. The largest 32-bit value rounds to 4096 MB
  // in the same way.
  const t_Case cases[] = {
      {0, "0 bytes"},       {1023, "1023 bytes"}, {1024, "1 KB"},    {1536, "1.5 KB"},
      {1048575, "1024 KB"}, {1048576, "1 MB"},    {3145728, "3 MB"}, {4294967295u, "4096 MB"},
  };
  for (const t_Case &c : cases) {
    std::ostringstream viaOperator, viaCall;
    viaOperator << printByteSize(c.bytes);
    // The returned object can also be called with the stream, and must print the same text.
    printByteSize(c.bytes)(viaCall);
    EXPECT_EQ(viaOperator.str(), c.expected) << c.bytes;
    EXPECT_EQ(viaCall.str(), c.expected) << c.bytes;
  }
}

// The bar has positions 0 to 20, both ends included, hence 21 dots however many steps there are.
TEST_F(ConsoleTest, BarOfHundredStepsDrawsTwentyOneDots)
{
  Console::progressBarInit(100);
  for (unsigned i = 0; i <= 100; ++i) {
    Console::progressBarUpdate(i);
  }
  Console::progressBarEnd();
  EXPECT_EQ(m_Err.text(), "[" + std::string(21, '.') + "]\n");
  EXPECT_EQ(m_Out.text(), "");
}

TEST_F(ConsoleTest, BarIgnoresStepsBackAndCatchesUpOnJumps)
{
  Console::progressBarInit(10);
  Console::progressBarUpdate(5); // n = 10: dots 0..10
  EXPECT_EQ(m_Err.take(), "[" + std::string(11, '.'));
  // Position 4 lies behind the 11 dots already drawn, and a drawn dot is not taken back.
  Console::progressBarUpdate(2);
  EXPECT_EQ(m_Err.take(), "");
  Console::progressBarUpdate(); // value 1
  EXPECT_EQ(m_Err.take(), "");
  // The jump to position 20 draws the missing dots 11 to 20 at once.
  Console::progressBarUpdate(10);
  EXPECT_EQ(m_Err.take(), std::string(10, '.'));
}

TEST_F(ConsoleTest, BarOfZeroStepsDoesNotDivideByZero)
{
  Console::progressBarInit(0);
  Console::progressBarUpdate(0);
  Console::progressBarEnd();
  // The single dot is position 0, drawn although there are no steps to divide by.
  EXPECT_EQ(m_Err.text(), "[.]\n");
}

TEST_F(ConsoleTest, TextRedrawShowsPercentageAndTimeLeftFromTheLastRate)
{
  Console::progressTextInit(200);
  EXPECT_EQ(m_Out.take(), ESC + "[s");
  m_Clock.advance(500);
  // 20 points in 500 ms are 25 ms a point, so the 80 points left take 2000 ms.
  Console::progressTextUpdate(40); // 20 % in 500 ms
  EXPECT_EQ(m_Out.take(),
            ESC + "[u" + ESC + "[K" + ESC + "[s" + "20.00%\t (" + ESC + "[32m00:00:02" + ESC + "[37m left) ");
  m_Clock.advance(2000);
  // Only the progress since the last redraw counts. The average from the start, 25 points in 2500
  // ms, would give 7.5 seconds instead of 30.
  Console::progressTextUpdate(50); // 5 points in 2000 ms: 75 points left at 400 ms a point
  EXPECT_EQ(m_Out.take(),
            ESC + "[u" + ESC + "[K" + ESC + "[s" + "25.00%\t (" + ESC + "[32m00:00:30" + ESC + "[37m left) ");
}

TEST_F(ConsoleTest, TextRedrawNeedsMoreThanATenthOfAPointAndMoreThan100ms)
{
  Console::progressTextInit(10000);
  m_Out.take();
  m_Clock.advance(5000);
  Console::progressTextUpdate(10); // exactly 0.1 point: not enough
  EXPECT_EQ(m_Out.take(), "");
  // The update skipped above did not move the reference, so the whole 5000 ms still count here.
  Console::progressTextUpdate(100); // 1 point, 5000 ms
  EXPECT_NE(m_Out.take(), "");
  m_Clock.advance(100);
  Console::progressTextUpdate(5000); // exactly 100 ms: not enough
  EXPECT_EQ(m_Out.take(), "");
  m_Clock.advance(1);
  // 50 points are left at about 2 ms each, some 103 ms, which shows as zero whole seconds.
  Console::progressTextUpdate(5000); // 49 points in 101 ms since the last redraw
  EXPECT_EQ(m_Out.take(),
            ESC + "[u" + ESC + "[K" + ESC + "[s" + "50.00%\t (" + ESC + "[32m00:00:00" + ESC + "[37m left) ");
}

TEST_F(ConsoleTest, TextEndPrintsTheTotalTimeInCyan)
{
  Console::progressTextInit(3);
  m_Clock.advance(3723004);
  // One step of three took 3723004 ms, so the two left need twice that, 7446008 ms, or 02:04:06
  // with the milliseconds dropped.
  Console::progressTextUpdate();
  Console::progressTextUpdate();
  Console::progressTextUpdate(); // 100 %: nothing left
  std::string shown = m_Out.take();
  EXPECT_NE(shown.find("33.33%\t (" + ESC + "[32m02:04:06" + ESC + "[37m left) "), std::string::npos)
      << shown;
  // The total runs from the init call: 3723004 ms are 1 hour, 2 minutes and 3 seconds.
  Console::progressTextEnd();
  EXPECT_EQ(m_Out.take(), ESC + "[u" + ESC + "[K" + "done in\t " + ESC + "[36m01:02:03" + ESC + "[37m.\n");
  EXPECT_EQ(m_Err.text(), "");
}

TEST_F(ConsoleTest, TextOfZeroStepsDoesNotDivideByZero)
{
  Console::progressTextInit(0);
  m_Clock.advance(200);
  // One step of zero must show as a finished 100 %; the 200 ms let the redraw pass its time limit.
  Console::progressTextUpdate(1);
  Console::progressTextEnd();
  EXPECT_NE(m_Out.text().find("100.00%"), std::string::npos) << m_Out.text();
}

TEST_F(ConsoleTest, SpinnerStepsAtMostEvery100ms)
{
  Console::processingInit();
  EXPECT_EQ(m_Err.take(), ".");
  m_Clock.advance(100);
  Console::processingUpdate(); // exactly 100 ms: nothing
  EXPECT_EQ(m_Err.take(), "");
  std::string shown;
  // Five steps go once round the four signs and back to the first, which shows that the initial
  // dot is not part of the cycle.
  for (int step = 0; step < 5; ++step) {
    m_Clock.advance(101);
    Console::processingUpdate();
    Console::processingUpdate(); // same time: nothing more
    shown += m_Err.take();
  }
  // This sequence moves the cursor one column left, so each sign overwrites the one before.
  const std::string back = ESC + "[1D";
  EXPECT_EQ(shown, back + "-" + back + "\\" + back + "|" + back + "/" + back + "-");
  Console::processingEnd();
  EXPECT_EQ(m_Err.take(), back);
  EXPECT_EQ(m_Out.text(), "");
}

} // namespace
