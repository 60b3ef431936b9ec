// The job base on a tiny job: typed hand-offs between the stages, the
// Fatal of a stage recorded as the job's error, a job failed from its
// constructor, done after the save, and the progress over its sub-steps.

#include "libservices/ServiceJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

class NoService : public ApplicationService
{
public:
  NoService() : ApplicationService(nullptr) {}
  void saveApplicationSettings() override {}
};

// An engine counting its own steps, as a slicer does.
struct FakeEngine
{
  struct Step
  {
    int at = 0;
  };
  int currentProcessingStep(Step *s) { return s->at; }
  std::string currentProcessStepDescription(Step *s) { return "engine " + std::to_string(s->at); }
  float currentProcessStepProgress(Step *s) { return 0.25f * float(s->at); }
};

// Slicing takes `m_SliceSteps` steps through a three-step engine and hands
// on a number; processing hands on a string that can only be moved; saving
// takes `m_SaveSteps` steps.  A stage named in `m_ThrowIn` raises Fatal.
class TinyJob : public ServiceJob<int, std::unique_ptr<std::string>>
{
public:
  enum e_SubStep
  {
    e_EngineSubStep = 0,
    e_ContouringSubStep = 1,
    e_SavingSubStep = 2
  };

  explicit TinyJob(const std::string &failure = "") : ServiceJob(&s_Service, "out")
  {
    m_ErrorString = "No error";
    m_State = e_Slicing;
    m_Engine = std::make_shared<FakeEngine>();
    m_Step = &m_EngineStep;
    setSubSteps({engineSubSteps(3, m_Engine, m_Step, 0.5),
                 t_SubStep{"contouring", [this]() { return m_Processed / 4.0; }},
                 t_SubStep{"saving", nullptr}});
    runSubStep(e_EngineSubStep);
    if (!failure.empty()) {
      fail(failure, e_Quiet);
    }
  }

  std::optional<int> stepSlicer() override
  {
    log("slice");
    if (++m_EngineStep.at < m_SliceSteps) {
      return std::nullopt;
    }
    m_Engine.reset();
    return 42;
  }
  void prepareProcess(const int &sliced) override
  {
    log("prepareProcess " + std::to_string(sliced));
    m_State = e_Processing;
    runSubStep(e_ContouringSubStep);
  }
  std::optional<std::unique_ptr<std::string>> stepProcess() override
  {
    log("process");
    while (m_EndlessProcess) {
      // One chunk of work, then the bound, as long steps do.
      LibOrn::System::WorkBound::check();
      ++m_Chunks;
    }
    if (++m_Processed < 2) {
      return std::nullopt;
    }
    return std::make_unique<std::string>("paths");
  }
  void prepareSave(std::unique_ptr<std::string> &&processed) override
  {
    log("prepareSave " + *processed);
    m_State = e_Saving;
    runSubStep(e_SavingSubStep);
  }
  bool stepSave() override
  {
    log("save");
    return ++m_Saved == m_SaveSteps;
  }
  void save() override {}

  void log(const std::string &call)
  {
    m_Log.push_back(call);
    if (call.compare(0, m_ThrowIn.size(), m_ThrowIn) == 0 && !m_ThrowIn.empty()) {
      throw LibOrn::Errors::Fatal("[TinyJob] %s failed", m_ThrowIn.c_str());
    }
  }
  void stepAll()
  {
    for (int i = 0; i < 20; ++i) {
      step();
    }
  }

  static NoService s_Service;
  int m_SliceSteps = 3, m_SaveSteps = 2, m_Processed = 0, m_Saved = 0;
  bool m_EndlessProcess = false; // a processing step that never ends by itself
  long m_Chunks = 0;
  std::string m_ThrowIn;
  std::vector<std::string> m_Log;
  std::shared_ptr<FakeEngine> m_Engine;
  FakeEngine::Step m_EngineStep;
  FakeEngine::Step *m_Step = nullptr;
};

NoService TinyJob::s_Service;

TEST(ServiceJob, StagesHandTheirTypedResultsOnAndTheJobIsDoneAfterTheSave)
{
  TinyJob job;
  while (job.state() != ApplicationServiceProcessor::e_Saving) {
    job.step();
  }
  job.step();
  EXPECT_FALSE(job.done()); // one save step of two
  EXPECT_EQ(job.state(), ApplicationServiceProcessor::e_Saving);
  job.step();
  EXPECT_TRUE(job.done());
  EXPECT_FALSE(job.error());
  EXPECT_EQ(job.state(), ApplicationServiceProcessor::e_Idle);
  job.stepAll(); // idle: nothing more
  EXPECT_EQ(job.m_Log, (std::vector<std::string>{"slice", "slice", "slice", "prepareProcess 42", "process",
                                                 "process", "prepareSave paths", "save", "save"}));
}

struct t_FailureCase
{
  const char *stage;
  size_t calls; // stage calls made, the failing one included
  int state;    // the state the failure leaves
};

TEST(ServiceJob, AFatalOfAnyStageIsTheJobsErrorAndEndsTheStepping)
{
  const t_FailureCase cases[] = {
      {"slice", 1, ApplicationServiceProcessor::e_Slicing},
      {"prepareProcess", 4, ApplicationServiceProcessor::e_Slicing},
      {"process", 5, ApplicationServiceProcessor::e_Processing},
      {"prepareSave", 7, ApplicationServiceProcessor::e_Processing},
      {"save", 8, ApplicationServiceProcessor::e_Saving},
  };
  for (const t_FailureCase &c : cases) {
    SCOPED_TRACE(c.stage);
    TinyJob job;
    job.m_ThrowIn = c.stage;
    testing::internal::CaptureStderr();
    job.stepAll();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(job.error());
    EXPECT_FALSE(job.done());
    const std::string message = std::string("[TinyJob] ") + c.stage + " failed";
    EXPECT_EQ(job.errorString(), message);
    EXPECT_EQ(err, "\x1b[31m" + message + "\x1b[37m\n"); // once, in red
    EXPECT_EQ(job.m_Log.size(), c.calls);
    EXPECT_EQ(job.state(), c.state);
  }
}

TEST(ServiceJob, AJobFailedInItsConstructorStepsToNothing)
{
  testing::internal::CaptureStderr();
  TinyJob job("Nothing to slice!");
  job.stepAll();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // a quiet failure
  EXPECT_TRUE(job.error());
  EXPECT_FALSE(job.done());
  EXPECT_EQ(job.errorString(), "Nothing to slice!");
  EXPECT_TRUE(job.m_Log.empty());
  EXPECT_EQ(job.state(), ApplicationServiceProcessor::e_Slicing);
}

// A user's bound on the run time stops the job before its next step (the
// clock counted from a start an hour ago, so that no step could beat it);
// no bound, or one far ahead, lets it run to the end.
TEST(ServiceJob, AJobPastItsTimeLimitIsStoppedBeforeItsNextStepNamingTheBound)
{
  const auto now = std::chrono::steady_clock::now();
  TinyJob past;
  past.step(); // one slicer step before the limit is set
  past.limitRunTime(2.5, "service_job_time_limit_s", now - std::chrono::hours(1));
  testing::internal::CaptureStderr();
  past.stepAll();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(past.error());
  EXPECT_FALSE(past.done());
  EXPECT_EQ(past.m_Log, std::vector<std::string>{"slice"});
  EXPECT_NE(past.errorString().find("past the time limit of 2.5 s (service_job_time_limit_s)"),
            std::string::npos)
      << past.errorString();

  for (double seconds : {0.0, -1.0, 3600.0}) {
    SCOPED_TRACE(seconds);
    TinyJob job;
    job.limitRunTime(seconds, "--job_time_limit", seconds > 0.0 ? now : now - std::chrono::hours(2));
    job.stepAll();
    EXPECT_TRUE(job.done());
    EXPECT_FALSE(job.error());
  }
}

// A job ran 89 s under a bound of 20 s: the bound was tested between steps
// only.  It is in force during each step now, and a step that checks it
// between its chunks stops at the first chunk past it, failing the job.
TEST(ServiceJob, AStepThatChecksBetweenItsChunksStopsAtTheTimeLimit)
{
  TinyJob job;
  job.m_EndlessProcess = true;
  job.limitRunTime(0.05, "--job_time_limit", std::chrono::steady_clock::now());
  testing::internal::CaptureStderr();
  job.stepAll(); // returns only because the endless step stops
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(job.error());
  EXPECT_GT(job.m_Chunks, 0);
  EXPECT_EQ(job.m_Log.back(), "process");
  EXPECT_EQ(job.errorString().rfind("the job was stopped after ", 0), 0u) << job.errorString();
  EXPECT_NE(job.errorString().find(" s: past the time limit of 0.05 s (--job_time_limit)"), std::string::npos)
      << job.errorString();
  // The bound ends with the step.
  EXPECT_EQ(LibOrn::System::WorkBound::current(), nullptr);
}

TEST(ServiceJob, ProgressFollowsTheSubStepsAndTheEngineInsideThem)
{
  struct t_Seen
  {
    int step;
    std::string description;
    double progress;
    bool operator==(const t_Seen &o) const
    {
      return step == o.step && description == o.description && progress == o.progress;
    }
  };
  TinyJob job;
  ApplicationServiceProcessor &shown = job; // as the view sees it
  std::vector<t_Seen> seen;
  for (int i = 0; i < 10 && !job.done(); ++i) {
    EXPECT_EQ(shown.numProcessingSteps(), 5); // three engine steps, contouring, saving
    seen.push_back({shown.currentProcessingStep(), shown.currentProcessStepDescription(),
                    shown.currentProcessStepProgress()});
    job.step();
  }
  const std::vector<t_Seen> expected = {
      {0, "engine 0", 0.0},   {1, "engine 1", 0.25},   {2, "engine 2", 0.5}, // the engine's own position
      {3, "contouring", 0.0}, {3, "contouring", 0.25},                       // the sub-step's progress
      {4, "saving", 0.0},     {4, "saving", 0.0},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i] == expected[i])
        << i << ": " << seen[i].step << " '" << seen[i].description << "' " << seen[i].progress;
  }
  // Idle: no step runs, and what ran counts as complete.
  EXPECT_EQ(shown.currentProcessingStep(), 0);
  EXPECT_EQ(shown.currentProcessStepDescription(), "");
  EXPECT_EQ(shown.currentProcessStepProgress(), 1.0);

  // An engine that is gone (or not started) shows its first step, no text
  // and the entry's own progress.
  TinyJob waiting;
  waiting.m_Step = nullptr;
  EXPECT_EQ(waiting.currentProcessingStep(), 0);
  EXPECT_EQ(waiting.currentProcessStepDescription(), "");
  EXPECT_EQ(waiting.currentProcessStepProgress(), 0.5);
}

} // namespace
