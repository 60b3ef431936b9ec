/*
 * Writes colours and progress displays as ANSI escape sequences. Each display works from
 * file-level counters that its Init resets: the bar only appends dots, while the text line and the
 * spinner move the cursor back and overwrite what they drew. The updates without an argument
 * advance a counter and, for bar and text, pass it to the indexed version, which decides whether
 * anything is drawn. Text progress goes to standard output, the bar and the spinner to standard
 * error.
 */
#include "LibOrn/CppHelpers/Console.h"

#include "LibOrn/System/Time.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>

using LibOrn::System::Time::milliseconds;
using LibOrn::System::Time::t_time;

namespace LibOrn {
namespace CppHelpers {

namespace {

const char c_Esc = 27;

// Progress bar state (dots: one per 5 %, 21 for a full bar).
uint32_t s_ProgressBarValue = 0;
// Starts at 1 so that an update before any Init still has a valid divisor.
uint32_t s_ProgressBarMax = 1;
// Number of dots already printed, which is also the index of the next one.
uint32_t s_ProgressBarCursorLast = 0;

// Text progress state.
uint32_t s_ProgressTextValue = 0;
uint32_t s_ProgressTextMax = 1;
// Percentage at the last redraw, not at the last call, so that small steps add up until they pass
// the redraw threshold.
float s_ProgressTextPercentLast = 0.0f;
t_time s_ProgressTextTimeLast = 0;
t_time s_ProgressTextTimeStart = 0;

// Spinner state.
uint32_t s_Processing = 0;
t_time s_ProcessingTmLast = 0;

// Text display lines are short; 256 characters hold any of them.
void writeText(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void writeText(const char *fmt, ...)
{
  // vsnprintf cuts a longer line to 255 characters and still terminates it.
  char line[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(line, sizeof(line), fmt, args);
  va_end(args);
  std::cout << line;
}

} // namespace

namespace Console {

// Each use defines one manipulator. It returns the stream, so colours chain with other output, and
// it sends no reset: the colour holds until another sequence changes it.
#define LIBORN_CONSOLE_COLOR(name, code)                                                                     \
  std::ostream &name(std::ostream &s)                                                                        \
  {                                                                                                          \
    return s << c_Esc << code;                                                                               \
  }
LIBORN_CONSOLE_COLOR(normal, "[0m")
LIBORN_CONSOLE_COLOR(bold, "[1m")
LIBORN_CONSOLE_COLOR(black, "[30m")
LIBORN_CONSOLE_COLOR(red, "[31m")
LIBORN_CONSOLE_COLOR(green, "[32m")
LIBORN_CONSOLE_COLOR(yellow, "[33m")
LIBORN_CONSOLE_COLOR(blue, "[34m")
LIBORN_CONSOLE_COLOR(magenta, "[35m")
LIBORN_CONSOLE_COLOR(cyan, "[36m")
LIBORN_CONSOLE_COLOR(white, "[37m")
LIBORN_CONSOLE_COLOR(gray, "[37m")
#undef LIBORN_CONSOLE_COLOR

void clear()
{
  std::cerr << c_Esc << "[2J";
}

void pushCursor() {}

void popCursor(bool) {}

void cursorGotoPreviousLineStart() {}

// ---- Bar

void progressBarInit(unsigned max)
{
  s_ProgressBarValue = 0;
  s_ProgressBarMax = (max == 0) ? 1 : max; // a 0 step bar would divide by zero
  s_ProgressBarCursorLast = 0;
  std::cerr << "[";
}

void progressBarUpdate(unsigned i)
{
  // 64-bit product: i * 20 overflows 32 bits past about 214 million steps.
  uint32_t n = static_cast<uint32_t>((static_cast<uint64_t>(i) * 20) / s_ProgressBarMax);
  // Catches up when steps are skipped: with a max of 200, a first call with i = 50 gives n = 5 and
  // prints dots 0 to 5, six in all. An i at or below an earlier one prints nothing.
  while (s_ProgressBarCursorLast <= n) {
    std::cerr << ".";
    ++s_ProgressBarCursorLast;
  }
}

void progressBarUpdate()
{
  // This counter is separate from the indexed version, which never changes it; mixing both forms
  // in one bar does not keep them in step.
  ++s_ProgressBarValue;
  progressBarUpdate(s_ProgressBarValue);
}

void progressBarEnd()
{
  std::cerr << "]\n";
}

// ---- Text

void progressTextInit(unsigned max)
{
  s_ProgressTextValue = 0;
  s_ProgressTextMax = (max == 0) ? 1 : max; // a 0 step display would divide by zero
  s_ProgressTextPercentLast = 0.0f;
  s_ProgressTextTimeLast = milliseconds();
  s_ProgressTextTimeStart = s_ProgressTextTimeLast;
  // Saves the cursor position, to which each redraw and the End return.
  std::cout << c_Esc << "[s" << std::flush;
}

void progressTextUpdate(unsigned i)
{
  float p = static_cast<float>(static_cast<double>(i) * 100.0 / s_ProgressTextMax);
  float d = p - s_ProgressTextPercentLast;
  t_time now = milliseconds();
  // Passing this test also guarantees d > 0 for the division below.
  if (!(d > 0.1f && now - s_ProgressTextTimeLast > 100)) {
    return;
  }
  // Must be taken before the last redraw time is overwritten.
  t_time dt = now - s_ProgressTextTimeLast;
  s_ProgressTextTimeLast = now;
  s_ProgressTextPercentLast = p;
  // Time left at the speed since the last redraw, in milliseconds: going from 20 % to 25 % in 2000
  // ms leaves 75 * 2000 / 5 = 30000, shown as 00:00:30.
  long long r = static_cast<long long>((100.0f - p) * static_cast<float>(dt) / d);
  if (r < 0) {
    r = 0; // past 100 % (i > max) there is nothing left
  }
  // Returns to the saved position, erases to the end of the line and saves the position again for
  // the next redraw.
  std::cout << c_Esc << "[u" << c_Esc << "[K" << c_Esc << "[s";
  writeText("%.2f%%\t (%c[32m%02d:%02d:%02d%c[37m left) ", p, c_Esc, static_cast<int>(r / 3600000),
            static_cast<int>((r / 60000) % 60), static_cast<int>((r / 1000) % 60), c_Esc);
  std::cout << std::flush;
}

void progressTextUpdate()
{
  ++s_ProgressTextValue;
  progressTextUpdate(s_ProgressTextValue);
}

void progressTextEnd()
{
  uint32_t t = static_cast<uint32_t>(milliseconds() - s_ProgressTextTimeStart);
  std::cout << c_Esc << "[u" << c_Esc << "[K";
  // Hours are not wrapped, minutes and seconds are: 3725000 ms prints as 01:02:05.
  writeText("done in\t %c[36m%02d:%02d:%02d%c[37m.\n", c_Esc, static_cast<int>(t / 3600000),
            static_cast<int>((t / 60000) % 60), static_cast<int>((t / 1000) % 60), c_Esc);
  std::cout << std::flush;
}

// ---- Spinner

void processingInit()
{
  s_Processing = 0;
  s_ProcessingTmLast = milliseconds();
  // A placeholder for the first update to overwrite, since each update steps back one column
  // before it draws.
  std::cerr << ".";
}

void processingUpdate()
{
  static const char c_Steps[4] = {'/', '-', '\\', '|'};
  t_time now = milliseconds();
  if (now - s_ProcessingTmLast > 100) {
    s_ProcessingTmLast = now;
    ++s_Processing;
    // The counter is raised before it is used, so the first step draws index 1, the dash.
    std::cerr << c_Esc << "[1D" << c_Steps[s_Processing % 4];
  }
}

void processingEnd()
{
  // Leaves the cursor on the spinner's character, so that the next output replaces it.
  std::cerr << c_Esc << "[1D";
}

} // namespace Console

namespace WConsole {

// Same sequences as the narrow set, built from wide literals.
#define LIBORN_WCONSOLE_COLOR(name, code)                                                                    \
  std::wostream &name(std::wostream &s)                                                                      \
  {                                                                                                          \
    return s << wchar_t(c_Esc) << code;                                                                      \
  }
LIBORN_WCONSOLE_COLOR(normal, L"[0m")
LIBORN_WCONSOLE_COLOR(bold, L"[1m")
LIBORN_WCONSOLE_COLOR(black, L"[30m")
LIBORN_WCONSOLE_COLOR(red, L"[31m")
LIBORN_WCONSOLE_COLOR(green, L"[32m")
LIBORN_WCONSOLE_COLOR(yellow, L"[33m")
LIBORN_WCONSOLE_COLOR(blue, L"[34m")
LIBORN_WCONSOLE_COLOR(magenta, L"[35m")
LIBORN_WCONSOLE_COLOR(cyan, L"[36m")
LIBORN_WCONSOLE_COLOR(white, L"[37m")
LIBORN_WCONSOLE_COLOR(gray, L"[37m")
#undef LIBORN_WCONSOLE_COLOR

} // namespace WConsole

std::ostream &printByteSize::operator()(std::ostream &s) const
{
  // The limits are one below each unit, so 1024 prints as "1 KB" and 1048576 as "1 MB", while 1023
  // stays "1023 bytes".
  if (m_Bytes > 1048575u) {
    s << static_cast<double>(m_Bytes) / 1048576.0 << " MB";
  } else if (m_Bytes > 1023u) {
    s << static_cast<double>(m_Bytes) / 1024.0 << " KB";
  } else {
    s << m_Bytes << " bytes";
  }
  return s;
}

std::ostream &operator<<(std::ostream &s, const printByteSize &size)
{
  return size(s);
}

} // namespace CppHelpers
} // namespace LibOrn
