#pragma once
// The time bound of the work under way on a thread, for long pieces of work
// that must stop between their chunks rather than at their end.
//
// A service job is stepped in pieces and its bound is tested between them,
// but one piece (a whole-run pass, a tile of slicing, a meshing pass) may
// run for minutes on a large scene.  The job installs its bound with a
// WorkBound for the length of each piece; the code of the piece calls
// WorkBound::check() between its chunks (a layer, a tile row, a brick, a
// polygon operation), and Parallel::forEach does so before each index and
// puts the bound in force on the threads that run them, so that loops
// spread over threads stop too.  Without a bound, check() costs one
// thread-local read.
//
//   const WorkBound bound(started, 20.0, [](double ran) { return "stopped after " + std::to_string(ran); });
//   for (int layer = 0; layer < n; ++layer) {
//     WorkBound::check(); // throws LibOrn::Errors::BoundStop once 20 s have passed since `started`
//     work(layer);
//   }

#include <chrono>
#include <functional>
#include <string>

namespace LibOrn {
namespace System {

class WorkBound
{
public:
  typedef std::chrono::steady_clock t_Clock;
  // The text of the error, given the seconds run since `since`.
  typedef std::function<std::string(double seconds)> t_Message;

  // Bounds the work of this thread, until destruction, to `seconds` counted
  // from `since`; a bound of 0 or less, or not finite, bounds nothing.  An
  // enclosing bound keeps applying when it ends sooner (the earlier end
  // wins); it is in force again once this object is destroyed.  Objects end
  // in the reverse order of their making (make them on the stack).
  WorkBound(t_Clock::time_point since, double seconds, t_Message message);
  // Puts `bound` (the bound another thread had in force, null: none) in
  // force on this thread too, until destruction, by the same rule: work
  // handed to a thread stops at the bound of the work it belongs to.  The
  // bound must outlive this object.
  explicit WorkBound(const WorkBound *bound);
  enum e_Lift
  {
    e_Lifted
  };
  // Puts no bound in force on this thread until destruction, hiding the
  // enclosing ones: the thread does work that is not theirs meanwhile (a
  // script waiting for a service job, which has a bound of its own).
  explicit WorkBound(e_Lift);
  ~WorkBound();
  WorkBound(const WorkBound &) = delete;
  WorkBound &operator=(const WorkBound &) = delete;

  // Moves the end of this bound `by` later (time the work spent waiting for
  // work that is not its own).  Only while no bound made after this one on
  // its thread lives (a lifted one aside), and no other thread checks it.  No effect on a bound
  // of no length.
  void postpone(t_Clock::duration by);

  // Throws LibOrn::Errors::BoundStop (a Fatal) with the message of the
  // bound in force on this thread once its end has passed; nothing
  // otherwise.
  static void check();
  // The bound in force on this thread (null when none), for work handed to
  // other threads: they put it in force there or check it through checkBound.
  static const WorkBound *current();
  // As check() for `bound` (null: nothing), from any thread.
  static void checkBound(const WorkBound *bound);
  // True once the end of `bound` has passed (false for null).
  static bool passed(const WorkBound *bound);

private:
  t_Clock::time_point m_Since;
  t_Clock::time_point m_End;
  t_Message m_Message;
  const WorkBound *m_Enclosing; // in force before this one
  const WorkBound *m_Ruling;    // of this one and the enclosing ones, the one that ends first
  bool m_Bounded = false;       // m_End is set
};

} // namespace System
} // namespace LibOrn
