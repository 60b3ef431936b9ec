#include "LibOrn/System/Parallel.h"
#include "LibOrn/System/WorkBound.h"

#include "TestSupport.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <chrono>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Parallel = LibOrn::System::Parallel;

TEST(ParallelForEach, RunsEveryIndexOnceWhateverTheThreadCount)
{
  for (int threads : {1, 2, 3, 8, 64}) {
    for (int count : {0, 1, 2, 7, 1000}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
      Parallel::forEach(count, threads, [&](int i) { runs[size_t(i)].fetch_add(1); });
      for (int i = 0; i < count; ++i) {
        EXPECT_EQ(runs[size_t(i)].load(), 1)
            << "index " << i << " of " << count << ", " << threads << " threads";
      }
    }
  }
}

TEST(ParallelForEach, OneThreadRunsInOrderOnTheCallersThread)
{
  std::vector<int> order;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  Parallel::forEach(5, 1, [&](int i) {
    order.push_back(i);
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(elsewhere);
}

TEST(ParallelForEach, UsesSeveralThreadsWhenAsked)
{
  // Every call waits until two calls are inside at once (or gives up after a
  // long while): a pool that ran them one at a time would never get there.
  std::atomic<int> inside{0}, peak{0};
  Parallel::forEach(2, 2, [&](int) {
    const int now = inside.fetch_add(1) + 1;
    int seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    // Ten seconds, not a number of turns: on a loaded machine the second
    // thread may take a while to be started at all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (peak.load() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    inside.fetch_sub(1);
  });
  EXPECT_EQ(peak.load(), 2);
}

TEST(ParallelForEach, RethrowsTheLowestFailingIndexAfterEveryLowerOneRan)
{
  for (int threads : {1, 2, 8}) {
    std::vector<std::atomic<int>> runs(200);
    try {
      Parallel::forEach(200, threads, [&](int i) {
        runs[size_t(i)].fetch_add(1);
        if (i == 37 || i == 120 || i == 121) {
          throw std::runtime_error(std::to_string(i));
        }
      });
      ADD_FAILURE() << "no exception with " << threads << " threads";
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()), "37") << threads << " threads";
    }
    for (int i = 0; i <= 37; ++i) {
      EXPECT_EQ(runs[size_t(i)].load(), 1) << "index " << i << ", " << threads << " threads";
    }
  }
}

// The time bound of the caller's work is in force in every index, on every
// thread of the loop, and stops the loop between its indices: a bound whose
// end has passed runs nothing more and throws its own error, a bound far
// ahead changes nothing.
TEST(ParallelForEach, StopsAtTheTimeBoundOfTheCallersWork)
{
  using LibOrn::System::WorkBound;
  const auto now = WorkBound::t_Clock::now();
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::atomic<int> runs{0};
    {
      const WorkBound ahead(now, 3600.0, [](double) { return std::string("not reached"); });
      Parallel::forEach(100, threads,
                        [&](int) { runs.fetch_add(WorkBound::current() == &ahead ? 1 : 1000); });
      EXPECT_EQ(runs.load(), 100);
    }
    const WorkBound passed(now - std::chrono::hours(1), 1.0, [](double ran) {
      return "stopped after " + std::to_string(int(ran / 3600.0 + 0.5)) + " h";
    });
    runs = 0;
    try {
      Parallel::forEach(100, threads, [&](int) { runs.fetch_add(1); });
      ADD_FAILURE() << "the loop ran past its bound";
    } catch (const LibOrn::Errors::BoundStop &e) { // a stop, not a failure of the work
      EXPECT_STREQ(e.message(), "stopped after 1 h");
    }
    EXPECT_EQ(runs.load(), 0);
  }
}

// Bounds nest: the one that ends first rules, and the enclosing one rules
// again once an inner one is gone; a bound of no length bounds nothing.
TEST(WorkBound, TheEarliestEndRulesWhileBoundsNest)
{
  using LibOrn::System::WorkBound;
  const auto now = WorkBound::t_Clock::now();
  const auto message = [](const char *text) { return [text](double) { return std::string(text); }; };
  EXPECT_EQ(WorkBound::current(), nullptr);
  WorkBound::check();
  const WorkBound outer(now - std::chrono::hours(1), 60.0, message("outer"));
  EXPECT_EQ(WorkBound::current(), &outer);
  {
    const WorkBound later(now, 3600.0, message("later"));
    const WorkBound none(now, 0.0, message("none"));
    EXPECT_EQ(WorkBound::current(), &outer);
  }
  {
    const WorkBound sooner(now - std::chrono::hours(2), 1.0, message("sooner"));
    EXPECT_EQ(WorkBound::current(), &sooner);
    EXPECT_THROW(WorkBound::check(), LibOrn::Errors::Fatal);
  }
  try {
    WorkBound::check();
    ADD_FAILURE() << "past the outer bound";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_STREQ(e.message(), "outer");
  }
  // Other threads have bounds of their own.
  std::thread([] { EXPECT_EQ(WorkBound::current(), nullptr); }).join();
}

// Work a bounded run waits for (a script waiting for a service job) runs
// under no bound of the run's; the run's bound then ends later by the time
// it waited.
TEST(WorkBound, ALiftedBoundHidesTheEnclosingOnesAndAPostponedOneEndsLater)
{
  using LibOrn::System::WorkBound;
  const auto now = WorkBound::t_Clock::now();
  WorkBound run(now - std::chrono::minutes(30), 600.0,
                [](double ran) { return "ran " + std::to_string(int(ran / 60.0 + 0.5)) + " min"; });
  EXPECT_THROW(WorkBound::check(), LibOrn::Errors::Fatal);
  {
    const WorkBound lifted(WorkBound::e_Lifted);
    EXPECT_EQ(WorkBound::current(), nullptr);
    WorkBound::check();
    const WorkBound job(now, 3600.0, [](double) { return std::string("job"); });
    EXPECT_EQ(WorkBound::current(), &job);
    run.postpone(std::chrono::minutes(25)); // the job ran 25 minutes
  }
  EXPECT_EQ(WorkBound::current(), &run);
  WorkBound::check(); // 5 of its 10 minutes counted
  run.postpone(-std::chrono::minutes(10));
  try {
    WorkBound::check();
    ADD_FAILURE() << "past the postponed bound";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_STREQ(e.message(), "ran 15 min"); // the time it waited does not count
  }
}

// A bound of 1e10 s (past the clock's 2^63 ns) wrapped round to an end
// already passed: the work stopped at once.  It ends in practice never, and
// postponing it changes nothing.
TEST(WorkBound, ABoundTooLongForTheClockNeverEnds)
{
  using LibOrn::System::WorkBound;
  const auto now = WorkBound::t_Clock::now();
  for (const double seconds : {9e9, 9.3e9, 1e10, 1e308}) {
    WorkBound bound(now, seconds, [](double) { return std::string("passed"); });
    EXPECT_EQ(WorkBound::current(), &bound) << seconds;
    EXPECT_FALSE(WorkBound::passed(&bound)) << seconds;
    bound.postpone(std::chrono::hours(1));
    WorkBound::check();
    // An enclosing bound that ends sooner still rules.
    const WorkBound sooner(now - std::chrono::hours(2), 1.0, [](double) { return std::string("sooner"); });
    EXPECT_THROW(WorkBound::check(), LibOrn::Errors::Fatal);
  }
}

TEST(ParallelForEach, NestedLoopsFinish)
{
  std::atomic<int> total{0};
  Parallel::forEach(8, 4, [&](int) { Parallel::forEach(50, 4, [&](int) { total.fetch_add(1); }); });
  EXPECT_EQ(total.load(), 400);
}

TEST(ParallelDefaultThreads, ReadsBrivoThreadsElseTheAffinity)
{
  int affinity = 0;
  {
    LibOrnTest::ScopedEnv none("BRIVO_THREADS", nullptr);
    affinity = Parallel::defaultThreads();
  }
  EXPECT_GE(affinity, 1);
  struct t_Case
  {
    const char *value;
    int expected; // 0: the affinity's count
  };
  const t_Case cases[] = {{"3", 3},  {"1", 1},    {"100000", 256}, {"0", 0},
                          {"-2", 0}, {"four", 0}, {"4x", 0},       {"", 0}};
  for (const t_Case &c : cases) {
    LibOrnTest::ScopedEnv env("BRIVO_THREADS", c.value);
    EXPECT_EQ(Parallel::defaultThreads(), c.expected == 0 ? affinity : c.expected) << "'" << c.value << "'";
  }
}
