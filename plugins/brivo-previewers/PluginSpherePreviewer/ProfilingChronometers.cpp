/*
 * Sums start-to-stop intervals per phase name through add(), with CPU and total times taken from a
 * clock and GPU times from a query whose result stopGLTime() spins for.
 */
#include "plugins/brivo-previewers/PluginSpherePreviewer/ProfilingChronometers.h"

#include "LibOrn/Errors/Assert.h"

#include "vorl/vorl.h"

#include <iostream>

namespace nubo {

double ProfilingChronometers::milliseconds(t_Clock::duration elapsed)
{
  // Integer division drops the part below a microsecond: 1234567 ns become 1234 us and then 1.234
  // ms.
  const int64_t ns = int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  return double(ns / 1000) / 1000.0;
}

void ProfilingChronometers::stopCPUTime(const std::string &name)
{
  m_CPUStop = t_Clock::now();
  add(name, milliseconds(m_CPUStop - m_CPUStart));
}

void ProfilingChronometers::stopTotalTime()
{
  m_TotalStop = t_Clock::now();
  add("TotalTime", milliseconds(m_TotalStop - m_TotalStart));
}

void ProfilingChronometers::startGLTime()
{
  const unsigned m_Handle = m_Query;
  orn_assert(m_Handle != 0);
  glBeginQuery(GL_TIME_ELAPSED, m_Query);
}

void ProfilingChronometers::stopGLTime(const std::string &name)
{
  const unsigned m_Handle = m_Query;
  orn_assert(m_Handle != 0);
  glEndQuery(GL_TIME_ELAPSED);
  GLint available = 0;
  while (available == 0) {
    glGetQueryObjectiv(m_Query, GL_QUERY_RESULT_AVAILABLE, &available);
  }
  // Read as 64 bits because a 32-bit nanosecond count would wrap after about 4.3 seconds.
  GLuint64 ns = 0;
  glGetQueryObjectui64v(m_Query, GL_QUERY_RESULT, &ns);
  add(name, double(ns) / 1000000.0);
}

void ProfilingChronometers::report() const
{
  for (const auto &t : m_Times) {
    std::cerr << "    [" << t.first << "] took " << t.second << " msec.          " << std::endl;
  }
}

} // namespace nubo
