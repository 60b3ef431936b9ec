/*
 * Keeps a job's outcome and turns its list of sub-steps into the step number, text and progress
 * shown to the user. The four progress queries read the list afresh at each call, and three of
 * them find the running entry through runningSubStep(), so the state and the sub-step index
 * together decide what they answer.
 */
#include "libservices/ServiceJob.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"

#include <iostream>

ServiceJobBase::ServiceJobBase(ApplicationService *service, const std::string &output)
    : ApplicationServiceProcessor(service, output)
{
}

void ServiceJobBase::manageFatalError(const LibOrn::Errors::Fatal &error)
{
  fail(error.message(), echoOf(error));
}

// The cast also matches types derived from BoundStop, so those stay quiet as well.
ServiceJobBase::e_Echo ServiceJobBase::echoOf(const LibOrn::Errors::Fatal &error)
{
  return dynamic_cast<const LibOrn::Errors::BoundStop *>(&error) != nullptr ? e_Quiet : e_Echoed;
}

void ServiceJobBase::fail(const std::string &message, e_Echo echo)
{
  m_Error = true;
  m_ErrorString = message;
  if (echo == e_Echoed) {
    std::cerr << LibOrn::CppHelpers::Console::red << message << LibOrn::CppHelpers::Console::gray
              << std::endl;
  }
}

void ServiceJobBase::finish()
{
  m_Done = true;
  // Idle makes runningSubStep() give null, so the progress reads 1 from here on.
  m_State = e_Idle;
}

void ServiceJobBase::setSubSteps(std::vector<t_SubStep> subSteps)
{
  m_SubSteps = std::move(subSteps);
  // The old index could point at an unrelated entry of the new list.
  m_SubStep = -1;
}

const ServiceJobBase::t_SubStep *ServiceJobBase::runningSubStep(int *first) const
{
  // runSubStep() stores its index unchecked, so the range is tested here. `first` is left
  // untouched on null.
  if (m_State == e_Idle || m_SubStep < 0 || m_SubStep >= int(m_SubSteps.size())) {
    return nullptr;
  }
  *first = 0;
  // With entries of 1, 4 and 1 steps, entry 2 starts at step 5.
  for (int i = 0; i < m_SubStep; ++i) {
    *first += m_SubSteps[size_t(i)].steps;
  }
  return &m_SubSteps[size_t(m_SubStep)];
}

int ServiceJobBase::numProcessingSteps()
{
  int n = 0;
  for (const t_SubStep &s : m_SubSteps) {
    n += s.steps;
  }
  return n;
}

int ServiceJobBase::currentProcessingStep()
{
  int first = 0;
  const t_SubStep *s = runningSubStep(&first);
  if (s == nullptr) {
    return 0;
  }
  std::optional<t_EnginePosition> p = s->engine ? s->engine() : std::nullopt;
  return first + (p ? p->step : 0);
}

std::string ServiceJobBase::currentProcessStepDescription()
{
  int first = 0;
  const t_SubStep *s = runningSubStep(&first);
  if (s == nullptr) {
    return std::string();
  }
  if (s->engine) {
    std::optional<t_EnginePosition> p = s->engine();
    return p ? p->description : std::string();
  }
  return s->description;
}

double ServiceJobBase::currentProcessStepProgress()
{
  int first = 0;
  const t_SubStep *s = runningSubStep(&first);
  if (s == nullptr) {
    return 1.0;
  }
  if (s->engine) {
    if (std::optional<t_EnginePosition> p = s->engine()) {
      return p->progress;
    }
  }
  return s->progress ? s->progress() : 0.0;
}
