#include "LibOrn/System/WorkBound.h"

#include "LibOrn/Errors/Fatal.h"

#include <cmath>

namespace LibOrn {
namespace System {

namespace {

// The innermost bound object of this thread.
thread_local const WorkBound *s_Innermost = nullptr;

// `at` moved `by` later, the clock's last time point when that lies beyond
// its range: a bound of 1e10 s (past 2^63 nanoseconds) ends in practice
// never, where the sum wrapped round to an end already passed.
WorkBound::t_Clock::time_point later(WorkBound::t_Clock::time_point at, WorkBound::t_Clock::duration by)
{
  const WorkBound::t_Clock::time_point last = WorkBound::t_Clock::time_point::max();
  return by.count() > 0 && at > last - by ? last : at + by;
}

WorkBound::t_Clock::time_point later(WorkBound::t_Clock::time_point at, double seconds)
{
  // Within the clock's 2^63 ns (292 years) and clear of its rounding.
  if (!(seconds < 9.0e9)) {
    return WorkBound::t_Clock::time_point::max();
  }
  return later(
      at, std::chrono::duration_cast<WorkBound::t_Clock::duration>(std::chrono::duration<double>(seconds)));
}

} // namespace

WorkBound::WorkBound(t_Clock::time_point since, double seconds, t_Message message)
    : m_Since(since), m_Message(std::move(message)), m_Enclosing(s_Innermost),
      m_Ruling(s_Innermost == nullptr ? nullptr : s_Innermost->m_Ruling)
{
  if (std::isfinite(seconds) && seconds > 0.0) {
    m_End = later(since, seconds);
    m_Bounded = true;
    if (m_Ruling == nullptr || m_End < m_Ruling->m_End) {
      m_Ruling = this;
    }
  }
  s_Innermost = this;
}

WorkBound::WorkBound(e_Lift) : m_Enclosing(s_Innermost), m_Ruling(nullptr)
{
  s_Innermost = this;
}

void WorkBound::postpone(t_Clock::duration by)
{
  if (!m_Bounded) {
    return;
  }
  m_Since = later(m_Since, by); // the seconds of the message count the work's own time
  m_End = later(m_End, by);
  const WorkBound *outer = m_Enclosing == nullptr ? nullptr : m_Enclosing->m_Ruling;
  m_Ruling = outer == nullptr || m_End < outer->m_End ? this : outer;
}

WorkBound::WorkBound(const WorkBound *bound)
    : m_Enclosing(s_Innermost), m_Ruling(s_Innermost == nullptr ? nullptr : s_Innermost->m_Ruling)
{
  if (bound != nullptr && bound->m_Bounded && (m_Ruling == nullptr || bound->m_End < m_Ruling->m_End)) {
    m_Ruling = bound;
  }
  s_Innermost = this;
}

WorkBound::~WorkBound()
{
  s_Innermost = m_Enclosing;
}

const WorkBound *WorkBound::current()
{
  return s_Innermost == nullptr ? nullptr : s_Innermost->m_Ruling;
}

bool WorkBound::passed(const WorkBound *bound)
{
  // A lifted bound, or one of no length, never passes (it has no end).
  return bound != nullptr && bound->m_Bounded && t_Clock::now() >= bound->m_End;
}

void WorkBound::checkBound(const WorkBound *bound)
{
  if (!passed(bound)) {
    return;
  }
  const double ran = std::chrono::duration<double>(t_Clock::now() - bound->m_Since).count();
  throw LibOrn::Errors::BoundStop("%s", bound->m_Message(ran).c_str());
}

void WorkBound::check()
{
  checkBound(current());
}

} // namespace System
} // namespace LibOrn
