#pragma once
// Coloured terminal output (ANSI escapes, never flushed by the colour
// manipulators) and three console progress displays.
//
// Colours by convention: red before errors, yellow before warnings, green for
// information, cyan for times, gray (same code as white) back to plain text.
//   std::cerr << Console::yellow << "warning" << Console::gray << std::endl;
//
// Progress displays keep process-wide state: one bar, one text line and one
// spinner at a time, each used as Init, Updates, End; a new Init restarts it.
// They read the time through LibOrn::System::Time::milliseconds().

#include <cstdint>
#include <ostream>

namespace LibOrn {
namespace CppHelpers {

namespace Console {

std::ostream &normal(std::ostream &s);  // ESC "[0m"
std::ostream &bold(std::ostream &s);    // ESC "[1m"
std::ostream &black(std::ostream &s);   // ESC "[30m"
std::ostream &red(std::ostream &s);     // ESC "[31m"
std::ostream &green(std::ostream &s);   // ESC "[32m"
std::ostream &yellow(std::ostream &s);  // ESC "[33m"
std::ostream &blue(std::ostream &s);    // ESC "[34m"
std::ostream &magenta(std::ostream &s); // ESC "[35m"
std::ostream &cyan(std::ostream &s);    // ESC "[36m"
std::ostream &white(std::ostream &s);   // ESC "[37m"
std::ostream &gray(std::ostream &s);    // ESC "[37m", the same as white

// Writes ESC "[2J" (clear the screen) to standard error.
void clear();
// No effect on this platform.
void pushCursor();
void popCursor(bool restore = true);
void cursorGotoPreviousLineStart();

// Dot bar on standard error: "[" then up to 21 dots (one per 5 %, the first
// at step 0) then "]\n".  A max of 0 is taken as 1.
void progressBarInit(unsigned max);
void progressBarUpdate(unsigned i);
void progressBarUpdate();
void progressBarEnd();

// One-line percentage and time-left display on standard output, flushed after
// each write.  Redraws only when the percentage grew by more than 0.1 point
// and more than 100 ms passed since the last redraw:
//   "25.00%\t (ESC[32m00:00:30ESC[37m left) "
// End writes "done in\t ESC[36mhh:mm:ssESC[37m.\n".  A max of 0 is taken as 1.
void progressTextInit(unsigned max);
void progressTextUpdate(unsigned i);
void progressTextUpdate();
void progressTextEnd();

// One-character spinner on standard error: "." then "-", "\", "|", "/" ...
// at most one step per 100 ms.
void processingInit();
void processingUpdate();
void processingEnd();

} // namespace Console

// The colour manipulators for wide-character streams.
namespace WConsole {

std::wostream &normal(std::wostream &s);
std::wostream &bold(std::wostream &s);
std::wostream &black(std::wostream &s);
std::wostream &red(std::wostream &s);
std::wostream &green(std::wostream &s);
std::wostream &yellow(std::wostream &s);
std::wostream &blue(std::wostream &s);
std::wostream &magenta(std::wostream &s);
std::wostream &cyan(std::wostream &s);
std::wostream &white(std::wostream &s);
std::wostream &gray(std::wostream &s);

} // namespace WConsole

// A byte count with a unit: above 1048575 as count / 1048576 and " MB",
// above 1023 as count / 1024 and " KB" (doubles in the stream's current
// number format), else the integer and " bytes".
//   std::cerr << printByteSize(1536);   // "1.5 KB"
class printByteSize
{
public:
  explicit printByteSize(uint32_t bytes) : m_Bytes(bytes) {}
  std::ostream &operator()(std::ostream &s) const;

private:
  uint32_t m_Bytes;
};

std::ostream &operator<<(std::ostream &s, const printByteSize &size);

} // namespace CppHelpers
} // namespace LibOrn
