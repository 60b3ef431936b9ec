#pragma once
// The deadline of a bounded run, which no call escapes.
//
// The time bound of a run is checked between the chunks of its work
// (WorkBound.h, the Lua hooks): a call without checks of its own (a C loop,
// a GPU draw, freeing a large structure, a finalizer) runs past it for as
// long as it takes.  Where the process may end itself (the program in
// service mode, which runs one script), a watchdog thread holds the end of
// every bound in force.  Before one has passed by the grace, the watchdog
// writes that bound's message to standard error, removes the temporaries of
// the outputs under way (TemporaryOutputs.h), and ends the process with exit
// status 1, whatever its threads are doing: the message and the removal
// take the last quarter of the grace (a quarter of a second at most), and
// what cannot be removed by the grace's end stays, named.  The checks in the calls stay:
// they end a run cleanly, well before the deadline has to.
//
// Two bounds are held, the run's (a script run) and the job's (a service job
// the run waits for); the earlier deadline rules.  Once the run's outcome
// is known (its script returned within its bound, or the run failed and
// said why), a deadline that passes still ends the process, for the rest of
// it (freeing, closing) may not outlast the bound either, but silently and
// with the outcome's status: 0 when the run completed and nothing failed.
//
// Without watch() nothing is held, and every call here costs one atomic
// load.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace LibOrn {
namespace System {
namespace Deadline {

typedef std::chrono::steady_clock t_Clock;
// The text the watchdog writes as it is (colours and line end included),
// given the seconds since the bound's start.  Called on the watchdog's
// thread while the bound's work goes on: it may read only what it owns
// (captured copies) or atomics.
typedef std::function<std::string(double seconds)> t_Message;

enum e_Bound : int
{
  e_Run = 0, // a script run
  e_Job = 1  // a service job the run waits for
};

// Turns the deadlines on, once per process (later calls change nothing):
// from then on a bound armed here ends the process `graceSeconds` after its
// end.  The watchdog's thread starts with the first bound armed.
void watch(double graceSeconds);
bool watching();

// Arms `bound` to end `seconds` after `since`, replacing what it held; 0
// or less, not finite, or too far for the clock (over 1e9 s) disarms it.
// Arming the run starts a new run: its outcome is unknown again.  Returns
// the number of this arming (0 when nothing was armed).
uint64_t arm(e_Bound bound, t_Clock::time_point since, double seconds, t_Message message);
// Disarms `bound` when `arming` is what it holds (0: whatever it holds).
void disarm(e_Bound bound, uint64_t arming = 0);
// While suspended (nested: each suspend needs its resume), the bound's
// clock does not run: its work waits for work that is not its own.  resume
// moves its end later by the time suspended.
void suspend(e_Bound bound);
void resume(e_Bound bound);

// The work under `bound` failed and said so: the process ends with status
// 1, and that bound's deadline writes nothing more.
void failed(e_Bound bound);
// The run's script returned: the run is complete when that was within its
// bound, which is compared here, with the clock the watchdog holds it by.
// Past the bound the run is not complete (its deadline will write the
// bound's message and end it with status 1) and the answer is false: the
// caller fails the run as one stopped at its bound.  True without watch().
bool completed();

// A bound armed for the life of the object (on the stack).
class Armed
{
public:
  Armed(e_Bound bound, t_Clock::time_point since, double seconds, t_Message message);
  ~Armed();
  Armed(const Armed &) = delete;
  Armed &operator=(const Armed &) = delete;

private:
  e_Bound m_Bound;
  uint64_t m_Arming; // which arming of the bound this is, 0: none
};

} // namespace Deadline
} // namespace System
} // namespace LibOrn
