#include "LibOrn/System/Deadline.h"

#include "LibOrn/System/File.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace LibOrn {
namespace System {
namespace Deadline {

namespace {

struct t_Held
{
  bool armed = false;
  uint64_t arming = 0;
  t_Clock::time_point since;
  t_Clock::time_point end;
  t_Message message;
  int suspended = 0; // nesting depth of suspend
  t_Clock::time_point suspendedAt;
  bool failed = false; // its work failed and said so
};

struct t_State
{
  std::mutex mutex;
  std::condition_variable changed;
  t_Held held[2];
  uint64_t armings = 0;
  bool completed = false;  // the run's script returned within its bound
  bool anyFailure = false; // something failed and said so: the exit status is 1
  t_Clock::duration grace{};
  bool watchdogStarted = false; // on the first bound armed: a process without one has none
};

// Never destroyed: the watchdog may outlive the static objects' destruction.
t_State &state()
{
  static t_State *s_State = new t_State;
  return *s_State;
}

std::atomic<bool> s_Watching{false};

// Bounds longer than this are no bound in practice (and their end could not
// be held by the clock).
const double c_LongestBoundSeconds = 1e9;

// The part of the grace in which the watchdog ends the process: the
// removal of what is under way must be over by the grace's end too.
t_Clock::duration endingTime(t_Clock::duration grace)
{
  return std::min<t_Clock::duration>(grace / 4, std::chrono::milliseconds(250));
}

// Called with the state locked, which it never gives back; over by
// `until`, the end of the ruling bound's grace, but for the exit itself.
[[noreturn]] void endProcess(t_State &s, const t_Held &ruling, t_Clock::time_point until)
{
  const bool silent = s.completed || ruling.failed;
  if (!silent && ruling.message) {
    const std::string text =
        ruling.message(std::chrono::duration<double>(t_Clock::now() - ruling.since).count());
    File::writeAll(STDERR_FILENO, text.data(), text.size());
  }
  File::removeTemporariesForGood(until);
  // What the program wrote before is not lost, unless the output stream is
  // busy at this very moment (its owner may never let go of it).
  if (ftrylockfile(stdout) == 0) {
    fflush_unlocked(stdout);
    funlockfile(stdout);
  }
  _exit(silent ? (s.anyFailure ? 1 : 0) : 1);
}

void watchdog()
{
  t_State &s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    const t_Held *ruling = nullptr;
    for (const t_Held &h : s.held) {
      if (h.armed && h.suspended == 0 && (ruling == nullptr || h.end < ruling->end)) {
        ruling = &h;
      }
    }
    if (ruling == nullptr) {
      s.changed.wait(lock);
      continue;
    }
    const t_Clock::time_point deadline = ruling->end + s.grace - endingTime(s.grace);
    if (t_Clock::now() < deadline) {
      s.changed.wait_until(lock, deadline);
      continue;
    }
    endProcess(s, *ruling, ruling->end + s.grace);
  }
}

// Applies `edit` to the state, and lets the watchdog see it; nothing
// without a watchdog.
template <class T_Edit> void change(T_Edit edit)
{
  if (!watching()) {
    return;
  }
  t_State &s = state();
  const std::lock_guard<std::mutex> lock(s.mutex);
  edit(s);
  s.changed.notify_all();
}

} // namespace

void watch(double graceSeconds)
{
  if (s_Watching.exchange(true)) {
    return;
  }
  {
    t_State &s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.grace = std::chrono::duration_cast<t_Clock::duration>(std::chrono::duration<double>(
        std::isfinite(graceSeconds) && graceSeconds > 0.0 ? graceSeconds : 0.0));
  }
}

bool watching()
{
  return s_Watching.load(std::memory_order_relaxed);
}

uint64_t arm(e_Bound bound, t_Clock::time_point since, double seconds, t_Message message)
{
  uint64_t arming = 0;
  change([&](t_State &s) {
    t_Held &h = s.held[bound];
    h = t_Held();
    if (bound == e_Run) {
      s.completed = false;
    }
    if (std::isfinite(seconds) && seconds > 0.0 && seconds <= c_LongestBoundSeconds) {
      h.armed = true;
      h.arming = arming = ++s.armings;
      h.since = since;
      h.end = since + std::chrono::duration_cast<t_Clock::duration>(std::chrono::duration<double>(seconds));
      h.message = std::move(message);
      if (!s.watchdogStarted) {
        s.watchdogStarted = true;
        std::thread(watchdog).detach();
      }
    }
  });
  return arming;
}

void disarm(e_Bound bound, uint64_t arming)
{
  change([&](t_State &s) {
    t_Held &h = s.held[bound];
    if (h.armed && (arming == 0 || h.arming == arming)) {
      h = t_Held();
    }
  });
}

void suspend(e_Bound bound)
{
  change([&](t_State &s) {
    t_Held &h = s.held[bound];
    if (h.armed && h.suspended++ == 0) {
      h.suspendedAt = t_Clock::now();
    }
  });
}

void resume(e_Bound bound)
{
  change([&](t_State &s) {
    t_Held &h = s.held[bound];
    if (h.armed && h.suspended > 0 && --h.suspended == 0) {
      h.end += t_Clock::now() - h.suspendedAt;
    }
  });
}

void failed(e_Bound bound)
{
  change([&](t_State &s) {
    s.held[bound].failed = true;
    s.anyFailure = true;
  });
}

bool completed()
{
  bool within = true;
  change([&within](t_State &s) {
    const t_Held &h = s.held[e_Run];
    if (h.armed) {
      // A suspended bound does not run: its end moves on with the clock.
      const t_Clock::time_point now = t_Clock::now();
      const t_Clock::time_point end = h.suspended > 0 ? h.end + (now - h.suspendedAt) : h.end;
      within = now <= end;
    }
    s.completed = within;
  });
  return within;
}

Armed::Armed(e_Bound bound, t_Clock::time_point since, double seconds, t_Message message)
    : m_Bound(bound), m_Arming(arm(bound, since, seconds, std::move(message)))
{
}

Armed::~Armed()
{
  if (m_Arming != 0) {
    disarm(m_Bound, m_Arming);
  }
}

} // namespace Deadline
} // namespace System
} // namespace LibOrn
