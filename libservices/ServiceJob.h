#pragma once
// The job base every service job derives from.  A job writes only its
// stages; the base keeps the rest of the protocol the application calls:
// whether the job is done or has failed and why, the handling of a Fatal
// raised by a stage, and the progress display over the job's sub-steps.
//
// ServiceJobBase holds what does not depend on the data of the stages;
// ServiceJob<Sliced, Processed> adds the stages with their typed
// hand-offs, so a reader (and a tool) can follow the data from the slicer
// to the writer:
//
//   stepSlicer() -> Sliced -> prepareProcess(const Sliced &)
//   stepProcess() -> Processed -> prepareSave(Processed &&)
//   stepSave() -> true once the output is complete: done.

#include "libservices/ApplicationService.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ServiceJobBase : public ApplicationServiceProcessor
{
public:
  // Where an engine that counts its own steps (a slicer, the tool-path
  // processor) stands while it runs.
  struct t_EnginePosition
  {
    int step = 0; // 0 .. its steps - 1
    std::string description;
    double progress = 0.0; // 0 .. 1 within the step
  };

  // One entry of the progress list.  A plain sub-step is one step shown
  // with `description`; an engine stands for `steps` consecutive steps and,
  // while it reports a position, is shown with its own step, text and
  // progress (else with its first step, no text and `progress`).
  struct t_SubStep
  {
    std::string description;
    std::function<double()> progress; // 0 .. 1 within the sub-step; empty: 0
    int steps = 1;
    std::function<std::optional<t_EnginePosition>()> engine; // empty for a plain sub-step
  };

  // How fail() reports: also in red on standard error, or only through
  // error() and errorString().
  enum e_Echo
  {
    e_Echoed,
    e_Quiet
  };

  ServiceJobBase(ApplicationService *service, const std::string &output);

  bool done() final { return m_Done; }
  bool error() final { return m_Error; }
  std::string errorString() final { return m_ErrorString; }
  // Records the error (fail): a job never ends the program.  Jobs that
  // must release something on failure override it and call this one.  A
  // stop at a bound (LibOrn::Errors::BoundStop) is not echoed: whoever runs
  // the job reports it, once, naming the service.
  void manageFatalError(const LibOrn::Errors::Fatal &error) override;
  // How a job that failed with `error` reports it (as manageFatalError).
  static e_Echo echoOf(const LibOrn::Errors::Fatal &error);

  // The whole list: the sum of the entries' steps (0 for an empty list).
  int numProcessingSteps() final;
  // The running entry's first step plus its engine's step; 0 while idle or
  // when no entry runs.
  int currentProcessingStep() final;
  // The running entry's text; empty while idle or when no entry runs.
  std::string currentProcessStepDescription() final;
  // The running entry's progress, 0 .. 1; 1 while idle or when no entry runs.
  double currentProcessStepProgress() final;

protected:
  // The job has failed with `message` (shown to the user as it is).  The
  // state is kept; the base steps a failed job no more.
  void fail(const std::string &message, e_Echo echo = e_Echoed);
  // The output is complete: done, and nothing left to step.
  void finish();

  // Replaces the progress list; no entry runs until runSubStep.
  void setSubSteps(std::vector<t_SubStep> subSteps);
  // Entry `index` of the list runs from now on (-1: none).
  void runSubStep(int index) { m_SubStep = index; }

  // An engine entry for a slicer or the tool-path processor held in
  // `engine` (a smart pointer) and stepped through `step`: both are read
  // each time the progress is asked, so the entry follows a restarted or
  // released engine.  `idle` is the progress shown while none runs.
  template <class EnginePtr, class Step>
  static t_SubStep engineSubSteps(int steps, const EnginePtr &engine, Step *const &step, double idle);

  bool m_Done = false;
  bool m_Error = false;
  std::string m_ErrorString;

private:
  template <class T> static T *rawEngine(const std::shared_ptr<T> &p) { return p.get(); }
  template <class P> static auto rawEngine(const P &p) -> decltype(p.raw()) { return p.raw(); }
  // The running entry and its first step; null when none runs.
  const t_SubStep *runningSubStep(int *first) const;

  std::vector<t_SubStep> m_SubSteps;
  int m_SubStep = -1;
};

template <class Sliced, class Processed> class ServiceJob : public ServiceJobBase
{
public:
  typedef Sliced t_Sliced;
  typedef Processed t_Processed;

  using ServiceJobBase::ServiceJobBase;

  // The scene, when the job is not prepared in its constructor.
  virtual void prepareSlicer(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene) {}
  // One slicer step; the slices once slicing is complete.
  virtual std::optional<Sliced> stepSlicer() = 0;
  // Takes the slices and moves the job to processing.
  virtual void prepareProcess(const Sliced &sliced) = 0;
  // One processing step; the result once processing is complete.
  virtual std::optional<Processed> stepProcess() = 0;
  // Takes the result and moves the job to saving (or a waiting state of
  // its own).
  virtual void prepareSave(Processed &&processed) = 0;
  // One saving step; true once the output is complete (the base then marks
  // the job done and idle).
  virtual bool stepSave() = 0;

protected:
  void advance() final
  {
    if (m_Error) {
      return; // a failed job has nothing left to do
    }
    switch (m_State) {
    case e_Slicing:
      if (std::optional<Sliced> sliced = stepSlicer()) {
        prepareProcess(*sliced);
      }
      break;
    case e_Processing:
      if (std::optional<Processed> processed = stepProcess()) {
        prepareSave(std::move(*processed));
      }
      break;
    case e_Saving:
      if (stepSave()) {
        finish();
      }
      break;
    default:
      break;
    }
  }
};

template <class EnginePtr, class Step>
ServiceJobBase::t_SubStep ServiceJobBase::engineSubSteps(int steps, const EnginePtr &engine,
                                                         Step *const &step, double idle)
{
  t_SubStep s;
  s.steps = steps;
  s.progress = [idle]() { return idle; };
  s.engine = [&engine, &step]() -> std::optional<t_EnginePosition> {
    auto *e = rawEngine(engine);
    if (e == nullptr || step == nullptr) {
      return std::nullopt;
    }
    t_EnginePosition p;
    p.step = e->currentProcessingStep(step);
    p.description = e->currentProcessStepDescription(step);
    p.progress = double(e->currentProcessStepProgress(step));
    return p;
  };
  return s;
}
