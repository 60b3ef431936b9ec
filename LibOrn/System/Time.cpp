/*
 * Keeps one pointer to the clock in force; the stopwatches, triggers and deadlines below subtract
 * an earlier reading of it from a new one. setClock and ClockOverride redirect that pointer, and
 * milliseconds() follows it at each call. Two clocks need not share an origin, so an object that
 * lives across a change of clock subtracts unrelated values.
 */
#include "LibOrn/System/Time.h"

#include "LibOrn/Errors/Assert.h"

#include <cstdio>
#include <iostream>
#include <sys/time.h>

namespace LibOrn {
namespace System {
namespace Time {

namespace {

// Function-local so that clocks read during static initialisation of other
// units are already set up.
SystemClock &processClock()
{
  static SystemClock s_ProcessClock;
  return s_ProcessClock;
}

// Returns a reference to the pointer itself, so that setClock and ClockOverride can assign through
// it. It is never null, as setClock turns null into the process clock, and milliseconds() relies
// on that.
Clock *&currentClock()
{
  static Clock *s_Clock = &processClock();
  return s_Clock;
}

struct t_DurationParts
{
  int hours, minutes, seconds, millis;
};

// For example 3723004 ms gives 1 hour, 62 % 60 = 2 min, 3723 % 60 = 3 s and 4 ms. Hours are not
// wrapped into days.
t_DurationParts splitDuration(t_time t)
{
  t_DurationParts p;
  p.hours = static_cast<int>(t / 3600000);
  p.minutes = static_cast<int>((t / 60000) % 60);
  p.seconds = static_cast<int>((t / 1000) % 60);
  p.millis = static_cast<int>(t % 1000);
  return p;
}

void printTimerLine(const char *name, t_time total)
{
  t_DurationParts p = splitDuration(total);
  char line[4096];
  snprintf(line, sizeof(line), "%s: %2d hours %2d min %2ds %4d ms\n", name, p.hours, p.minutes, p.seconds,
           p.millis);
  std::cerr << line;
}

} // namespace

t_time SystemClock::milliseconds()
{
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  if (!m_HasOrigin) {
    m_OriginSec = tv.tv_sec;
    m_OriginMicro = tv.tv_usec;
    m_HasOrigin = true;
  }
  // The microsecond part may be negative and then borrows from the seconds: from 10 s 900000 to 12
  // s 100000 gives 2000 - 800 = 1200 ms.
  return (static_cast<long long>(tv.tv_sec) - m_OriginSec) * 1000 +
         (static_cast<long long>(tv.tv_usec) - m_OriginMicro) / 1000;
}

Clock &clock()
{
  return *currentClock();
}

void setClock(Clock *c)
{
  currentClock() = (c != nullptr) ? c : &processClock();
}

// Overrides nest, and must end in the reverse order of their making, or an ended one's clock is
// put back.
ClockOverride::ClockOverride(Clock &c) : m_Previous(currentClock())
{
  currentClock() = &c;
}

ClockOverride::~ClockOverride()
{
  currentClock() = m_Previous;
}

t_time milliseconds()
{
  return currentClock()->milliseconds();
}

t_time microseconds()
{
  orn_assert(false);
  return 0;
}

t_time ticks()
{
  orn_assert(false);
  return 0;
}

// ---- Timer

Timer::Timer(const char *name, bool startNow) : m_Name(name), m_Start(0), m_Total(0), m_Running(false)
{
  if (startNow) {
    start();
  }
}

Timer::~Timer()
{
  // display() prints the stored total, so a running interval has to be added first.
  stop();
  display();
}

void Timer::start()
{
  m_Start = milliseconds();
  m_Running = true;
}

t_time Timer::stop()
{
  if (!m_Running) {
    return 0;
  }
  t_time interval = milliseconds() - m_Start;
  m_Total += interval;
  m_Running = false;
  return interval;
}

t_time Timer::elapsed() const
{
  return milliseconds() - m_Start;
}

void Timer::display() const
{
  if (m_Name != nullptr) {
    printTimerLine(m_Name, m_Total);
  }
}

// ---- Timings

Timings::Timings(const char *name) : m_Name(name)
{
  m_Start = milliseconds();
  m_Previous = m_Start;
}

t_time Timings::measure(const char *label)
{
  t_time now = milliseconds();
  t_time sinceBase = now - m_Start;
  t_time sinceLast = now - m_Previous;
  t_DurationParts p = splitDuration(sinceBase);
  char line[4096];
  snprintf(line, sizeof(line), "%s:(%s) %2d hours %2d min %2ds %4d ms (+ %4d ms)\n",
           m_Name ? m_Name : "(null)", label ? label : "(null)", p.hours, p.minutes, p.seconds, p.millis,
           static_cast<int>(sinceLast));
  std::cerr << line;
  m_Previous = now;
  return sinceBase;
}

// ---- Every

Every::Every(unsigned period) : m_Last(milliseconds()), m_Period(period) {}

bool Every::expired()
{
  long long ignored;
  return expired(ignored);
}

bool Every::expired(long long &elapsed)
{
  t_time now = milliseconds();
  elapsed = now - m_Last;
  if (elapsed > m_Period) {
    // Re-arms from now, not from the missed due time: with a period of 100, a first poll at 250
    // fires once, and the next firing needs a time above 350.
    m_Last = now;
    return true;
  }
  return false;
}

// ---- Elapsed

Elapsed::Elapsed() : m_Last(milliseconds()) {}

t_time Elapsed::elapsed()
{
  t_time now = milliseconds();
  t_time d = now - m_Last;
  // Keeping the reference at 0 lets polls within one millisecond add up instead of being lost.
  if (d > 0) {
    m_Last = now;
  }
  return d;
}

// ---- Timeout

Timeout::Timeout(unsigned delay) : m_Start(milliseconds()), m_Delay(delay) {}

void Timeout::restart()
{
  m_Start = milliseconds();
}

bool Timeout::expired() const
{
  return milliseconds() - m_Start > m_Delay;
}

} // namespace Time
} // namespace System
} // namespace LibOrn
