#pragma once
// Millisecond clocks: the process clock, stopwatches, periodic triggers and
// deadlines.
//
// A time value is a signed 64-bit count of milliseconds since the process's
// time origin, taken at the first clock query (that query returns 0).  Every
// class here reads the time through milliseconds(), which asks the current
// Clock; tests install a scripted clock with ClockOverride.
//
// Everything here is plain unlocked state used from the main thread.

namespace LibOrn {
namespace System {
namespace Time {

typedef long long t_time;

// Source of time values.  The real one is SystemClock; tests use doubles.
class Clock
{
public:
  virtual ~Clock() {}
  virtual t_time milliseconds() = 0;
};

// Wall clock (gettimeofday) measured from this object's first query, which
// returns 0.  Differences are truncated toward zero to whole milliseconds.
class SystemClock : public Clock
{
public:
  t_time milliseconds() override;

private:
  bool m_HasOrigin = false;
  long long m_OriginSec = 0;
  long long m_OriginMicro = 0;
};

// A clock that moves only when told: for tests and replays.
class ManualClock : public Clock
{
public:
  explicit ManualClock(t_time now = 0) : m_Now(now) {}
  t_time milliseconds() override { return m_Now; }
  void set(t_time now) { m_Now = now; }
  void advance(t_time ms) { m_Now += ms; }

private:
  t_time m_Now;
};

// The clock milliseconds() asks: the process's SystemClock unless one has
// been installed.  setClock(nullptr) restores the process clock.
Clock &clock();
void setClock(Clock *clock);

// Installs `clock` for the lifetime of this object, then restores the clock
// that was current before.
class ClockOverride
{
public:
  explicit ClockOverride(Clock &clock);
  ~ClockOverride();
  ClockOverride(const ClockOverride &) = delete;
  ClockOverride &operator=(const ClockOverride &) = delete;

private:
  Clock *m_Previous;
};

// The current time value.
t_time milliseconds();

// Not available on this platform: calling one fails the assertion "false".
t_time microseconds();
t_time ticks();

// Stopwatch.  `name` is not copied and must outlive the timer; a null name
// makes a silent timer.  Start/stop pairs add up into the total.
// A named timer prints "%s: %2d hours %2d min %2ds %4d ms\n" with its total
// on standard error when destroyed.
class Timer
{
public:
  explicit Timer(const char *name = nullptr, bool start = true);
  ~Timer();
  Timer(const Timer &) = delete;
  Timer &operator=(const Timer &) = delete;

  // Start time = now; the accumulated total is kept.
  void start();
  // Adds now - start to the total and returns that interval; 0 and no change
  // when not running.
  t_time stop();
  // now - start time, running or not.
  t_time elapsed() const;
  // Prints the accumulated total (without a running interval) when named.
  void display() const;

  t_time total() const { return m_Total; }
  bool running() const { return m_Running; }

private:
  const char *m_Name;
  t_time m_Start;
  t_time m_Total;
  bool m_Running;
};

// Split timer: each measure() prints
// "%s:(%s) %2d hours %2d min %2ds %4d ms (+ %4d ms)\n" on standard error with
// the time since construction and since the previous split.
class Timings
{
public:
  explicit Timings(const char *name);
  // Returns the time since construction; makes now the previous split.
  t_time measure(const char *label);

private:
  const char *m_Name;
  t_time m_Start;
  t_time m_Previous;
};

// Periodic trigger: fires when strictly more than `period` ms passed since the
// last firing (or construction), then re-arms from now.
class Every
{
public:
  explicit Every(unsigned period);
  bool expired();
  // As expired(), and first stores now - last firing in `elapsed`.
  bool expired(long long &elapsed);
  long long delay() const { return m_Period; }

private:
  t_time m_Last;
  long long m_Period;
};

// Interval meter: elapsed() gives the time since the last reference and moves
// the reference to now only when that time is above 0.
class Elapsed
{
public:
  Elapsed();
  t_time elapsed();

private:
  t_time m_Last;
};

// Deadline: expired() is true once strictly more than `delay` ms passed since
// construction or restart(); it does not restart itself.
class Timeout
{
public:
  explicit Timeout(unsigned delay);
  void restart();
  bool expired() const;

private:
  t_time m_Start;
  long long m_Delay;
};

} // namespace Time
} // namespace System
} // namespace LibOrn
