#pragma once
// Times the phases of a sphere-previewer frame: wall-clock time on the CPU
// (steady clock, whole microseconds) and GPU time through one
// GL_TIME_ELAPSED query, accumulated per phase name in milliseconds until
// clear().  GPU intervals must not overlap (one query).  Main thread, GL
// context current; stopGLTime waits for the GPU.

#include <chrono>
#include <map>
#include <string>

namespace nubo {

class ProfilingChronometers
{
public:
  typedef std::chrono::steady_clock t_Clock;

  // query: a GL query object (non-zero whenever GPU time is measured); not
  // owned.
  explicit ProfilingChronometers(unsigned query = 0) : m_Query(query) {}

  void clear() { m_Times.clear(); }
  void startCPUTime() { m_CPUStart = t_Clock::now(); }
  void stopCPUTime(const std::string &name);
  void startTotalTime() { m_TotalStart = t_Clock::now(); }
  void stopTotalTime();
  void startGLTime();
  void stopGLTime(const std::string &name);
  // Every record on the error stream, in name order.
  void report() const;

  // Adds milliseconds to a record (created at 0).
  void add(const std::string &name, double ms) { m_Times[name] += ms; }
  // Whole microseconds of an interval, in milliseconds.
  static double milliseconds(t_Clock::duration elapsed);

  std::map<std::string, double> m_Times;
  unsigned m_Query = 0;
  t_Clock::time_point m_CPUStart, m_CPUStop;
  t_Clock::time_point m_TotalStart, m_TotalStop;
};

} // namespace nubo
