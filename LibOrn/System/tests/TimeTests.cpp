/*
 * Checks clocks, timers and periodic triggers against exact millisecond values. Apart from the
 * system clock's test, which really sleeps, and the death tests, time comes from a manual clock
 * that a test moves by hand, so the expected numbers do not depend on the machine's speed. The
 * timer fixture installs that clock and captures std::cerr, where the timers print; a test
 * advances the clock, then compares the returned values and the captured text.
 */
#include "LibOrn/System/Application.h"
#include "LibOrn/System/Time.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace Time = LibOrn::System::Time;
using LibOrn::System::Time::ManualClock;
using LibOrnTest::CaptureStream;

TEST(SystemClock, FirstQueryIsTheOriginAndTimeAdvances)
{
  Time::SystemClock clock;
  // This query must precede the sleep: it sets the origin the later reading counts from.
  EXPECT_EQ(clock.milliseconds(), 0);
  LibOrn::System::Process::sleep(30);
  Time::t_time later = clock.milliseconds();
  EXPECT_GE(later, 30);
  EXPECT_LT(later, 60000); // a generous bound: only the unit is checked here
}

TEST(ClockOverride, InstallsAndRestoresTheClock)
{
  // The address is compared, not a reading, to show that the same clock object is back after the
  // scope.
  Time::Clock *before = &Time::clock();
  {
    ManualClock manual(1234);
    Time::ClockOverride use(manual);
    EXPECT_EQ(Time::milliseconds(), 1234);
    manual.advance(6);
    EXPECT_EQ(Time::milliseconds(), 1240);
  }
  EXPECT_EQ(&Time::clock(), before);
  // A null clock selects the default one again.
  Time::setClock(nullptr);
  EXPECT_EQ(&Time::clock(), before);
}

// Member order matters: the override refers to m_Clock, so the clock is built before it and
// destroyed after it.
class TimerTest : public ::testing::Test
{
protected:
  ManualClock m_Clock{1000};
  Time::ClockOverride m_Use{m_Clock};
  CaptureStream m_Err{std::cerr};
};

TEST_F(TimerTest, PrintsTheTotalWithTheTimerFieldWidths)
{
  {
    // The timer prints in its destructor, hence the inner scope, closed before the text is read.
    Time::Timer timer("[synthesize] total", true);
    m_Clock.advance(3723004); // 1 h 2 min 3 s 4 ms
  }
  EXPECT_EQ(m_Err.text(), "[synthesize] total:  1 hours  2 min  3s    4 ms\n");
}

TEST_F(TimerTest, StartStopPairsAddUp)
{
  Time::Timer timer("t", false);
  EXPECT_FALSE(timer.running());
  EXPECT_EQ(timer.stop(), 0) << "stopping a stopped timer changes nothing";
  timer.start();
  m_Clock.advance(40);
  EXPECT_EQ(timer.stop(), 40);
  m_Clock.advance(1000); // not counted
  timer.start();
  m_Clock.advance(2);
  EXPECT_EQ(timer.elapsed(), 2);
  EXPECT_EQ(timer.stop(), 2);
  EXPECT_EQ(timer.total(), 42);
  m_Clock.advance(5);
  // 2 ms up to the stop and 5 after it, while the total stays at 40 + 2 = 42.
  EXPECT_EQ(timer.elapsed(), 7) << "elapsed counts from the last start, running or not";
  timer.display();
  EXPECT_EQ(m_Err.take(), "t:  0 hours  0 min  0s   42 ms\n");
}

TEST_F(TimerTest, DisplayLeavesOutTheRunningInterval)
{
  Time::Timer timer("run", true);
  m_Clock.advance(1500);
  timer.display();
  // The 1500 ms under way are not shown; after the stop the total is 1500 + 61001 = 62501 ms, or 1
  // min 2 s 501 ms.
  EXPECT_EQ(m_Err.take(), "run:  0 hours  0 min  0s    0 ms\n");
  m_Clock.advance(61001);
  timer.stop();
  timer.display();
  EXPECT_EQ(m_Err.take(), "run:  0 hours  1 min  2s  501 ms\n");
}

TEST_F(TimerTest, UnnamedTimerIsSilentAndStoppedNamedTimerPrintsOnce)
{
  {
    Time::Timer silent(nullptr, false);
    Time::Timer silentRunning(nullptr, true);
    m_Clock.advance(10);
  }
  EXPECT_EQ(m_Err.take(), "");
  {
    Time::Timer named("named", true);
    m_Clock.advance(7);
    named.stop();
    m_Clock.advance(100); // after the stop: not counted
  }
  EXPECT_EQ(m_Err.take(), "named:  0 hours  0 min  0s    7 ms\n");
}

TEST_F(TimerTest, TimingsPrintSinceConstructionAndSincePreviousSplit)
{
  Time::Timings timings("load");
  m_Clock.advance(1200);
  EXPECT_EQ(timings.measure("read"), 1200);
  m_Clock.advance(3600000 + 300);
  // The returned value counts from construction, 1200 + 3600300; the printed parenthesis counts
  // from the previous split.
  EXPECT_EQ(timings.measure("parse"), 3601500);
  EXPECT_EQ(m_Err.text(), "load:(read)  0 hours  0 min  1s  200 ms (+ 1200 ms)\n"
                          "load:(parse)  1 hours  0 min  1s  500 ms (+ 3600300 ms)\n");
}

TEST_F(TimerTest, EveryFiresOnlyWhenStrictlyMoreThanThePeriodPassed)
{
  Time::Every every(100);
  EXPECT_EQ(every.delay(), 100);
  std::vector<int> firedAt;
  for (int t = 10; t <= 400; t += 10) {
    m_Clock.set(1000 + t);
    if (every.expired()) {
      firedAt.push_back(t);
    }
  }
  // Not at exactly 100 ms; re-armed from the poll that fired.
  EXPECT_EQ(firedAt, (std::vector<int>{110, 220, 330}));

  long long elapsed = -1;
  // The clock goes to 1405 and the last firing was at 1330, hence 75. The elapsed time is reported
  // whether or not the period has passed; 30 ms later it is 105, counted before the re-arming.
  m_Clock.advance(5);
  EXPECT_FALSE(every.expired(elapsed));
  EXPECT_EQ(elapsed, 75);
  m_Clock.advance(30);
  EXPECT_TRUE(every.expired(elapsed));
  EXPECT_EQ(elapsed, 105);
}

TEST_F(TimerTest, ElapsedMovesItsReferenceOnlyWhenTimePassed)
{
  Time::Elapsed meter;
  m_Clock.advance(16);
  EXPECT_EQ(meter.elapsed(), 16);
  EXPECT_EQ(meter.elapsed(), 0) << "same millisecond";
  m_Clock.advance(3);
  EXPECT_EQ(meter.elapsed(), 3);
}

TEST_F(TimerTest, TimeoutExpiresStrictlyAfterItsDelayAndRestarts)
{
  Time::Timeout timeout(50);
  m_Clock.advance(50);
  EXPECT_FALSE(timeout.expired());
  m_Clock.advance(1);
  EXPECT_TRUE(timeout.expired());
  EXPECT_TRUE(timeout.expired()) << "does not restart itself";
  timeout.restart();
  EXPECT_FALSE(timeout.expired());
  // The restart took place at 1051, so 1102 is the first millisecond past the delay.
  m_Clock.advance(51);
  EXPECT_TRUE(timeout.expired());
}

TEST(TimeDeathTests, MicrosecondsAndTicksAreNotAvailable)
{
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  // Each call ends its process, so it runs in a child whose exit code and error text are matched.
  EXPECT_EXIT(Time::microseconds(), ::testing::ExitedWithCode(255), "ASSERT FAILED\\*\\* false");
  EXPECT_EXIT(Time::ticks(), ::testing::ExitedWithCode(255), "ASSERT FAILED\\*\\* false");
}
