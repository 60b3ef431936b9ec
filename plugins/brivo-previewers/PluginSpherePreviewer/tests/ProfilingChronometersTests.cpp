// The chronometers' arithmetic and report (CPU side).

#include "plugins/brivo-previewers/PluginSpherePreviewer/ProfilingChronometers.h"

#include <gtest/gtest.h>

#include <sstream>

using nubo::ProfilingChronometers;

TEST(ProfilingChronometers, WholeMicrosecondsAccumulateUntilCleared)
{
  // 999 ns is less than one whole microsecond and is cut to 0, not rounded up.
  EXPECT_EQ(ProfilingChronometers::milliseconds(std::chrono::nanoseconds(999)), 0.0);
  EXPECT_EQ(ProfilingChronometers::milliseconds(std::chrono::nanoseconds(1500000)), 1.5);
  ProfilingChronometers c;
  c.startCPUTime();
  c.stopCPUTime("Populate_CPU");
  c.add("Populate_CPU", 2.0);
  EXPECT_GE(c.m_Times.at("Populate_CPU"), 2.0);
  c.startTotalTime();
  c.stopTotalTime();
  for (const char *name : {"TotalTime", "Prepare_GPU", "Prepare_CPU", "Populate_GPU"}) {
    c.add(name, 1.0);
  }
  std::stringstream err;
  std::streambuf *old = std::cerr.rdbuf(err.rdbuf());
  c.report();
  // Restored before the checks, so that nothing later writes to err's buffer, which is gone once
  // the test ends.
  std::cerr.rdbuf(old);
  const std::string text = err.str();
  const size_t a = text.find("[Populate_CPU]"), b = text.find("[Populate_GPU]"),
               d = text.find("[Prepare_CPU]"), e = text.find("[TotalTime] took ");
  // npos is the largest size_t, so the rising chain together with the check on e proves that all
  // four strings were found.
  EXPECT_TRUE(a < b && b < d && d < e && e != std::string::npos) << text;
  EXPECT_NE(text.find(" msec.          \n"), std::string::npos);
  c.clear();
  EXPECT_THROW(c.m_Times.at("TotalTime"), std::out_of_range);
}
