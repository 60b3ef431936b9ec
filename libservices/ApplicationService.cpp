/*
 * Runs the part of a service and its jobs that does not depend on the output format. A service
 * picks the settings groups a scene needs, orders them by rank, and settles the output folder
 * through callbacks that ask the user. A job is driven by repeated calls of step, which puts the
 * job's time bound in force, checks it, and then hands over to the subclass's advance. A Fatal
 * raised on that path goes to manageFatalError, which a subclass may override to record the
 * failure instead of passing it on. limitRunTime must come before the steps it is to bound.
 */
#include "libservices/ApplicationService.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

// A plain int without a lock, changed by the constructor and destructor of a job, so jobs must not
// be built or destroyed on two threads at once.
int ApplicationServiceProcessor::s_InstanceCounter = 0;

std::map<std::string, LibOrn::Math::Tuple<float, 3>> ApplicationServiceProcessor::m_PreviewColors = {
    {"Cover", {0.189f, 0.927f, 0.991f}}, {"Shell", {0.239f, 0.48f, 0.858f}},
    {"Infill", {0.708f, 0.938f, 1.0f}},  {"Gapfill", {0.098f, 0.267f, 0.541f}},
    {"Travel", {1.0f, 0.933f, 0.345f}},  {"Retract", {0.937f, 0.325f, 0.314f}},
    {"Brim", {0.553f, 0.819f, 0.453f}},  {"Raft", {0.332f, 0.491f, 0.272f}},
    {"Spiral", {0.97f, 0.71f, 0.37f}},   {"Seam", {1.0f, 0.0f, 1.0f}},
    {"Bridge", {0.5f, 0.4f, 0.3f}},      {"Support", {0.934f, 1.0f, 0.996f}},
    {"Ironing", {1.0f, 0.7f, 0.3f}},     {"Perimeter", {0.354f, 0.737f, 0.77f}},
    {"Tower", {0.6f, 0.6f, 0.6f}},       {"Shield", {0.5f, 0.5f, 0.5f}}};

ApplicationService::ApplicationService(ServiceHost *host) : m_Application(host) {}

ApplicationService::~ApplicationService() {}

LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
ApplicationService::start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>, std::string)
{
  return LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>();
}

std::map<std::string, int>
ApplicationService::brushGroupsFromScene(const LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> &scene)
{
  std::vector<t_CSGTreeHandle> nodes;
  CSGTreeVisitor::getDescendants(scene, nodes);
  // The root is added by hand so that a scene made of a single brush node still counts its own
  // brush.
  if (!scene.isNull()) {
    nodes.push_back(scene);
  }
  // A set, since several nodes may share a brush and only membership is asked below.
  std::set<int> brushes;
  for (const t_CSGTreeHandle &n : nodes) {
    if (const CSGTree_brush *b = dynamic_cast<const CSGTree_brush *>(n.raw())) {
      brushes.insert(b->brush());
    }
  }
  std::map<std::string, int> result;
  for (const auto &g : groupRanks()) {
    const std::string &name = g.first;
    const size_t underscore = name.find('_');
    // Tests the character after the first '_': "Brush_12" has the digit '1' there and is filtered,
    // while "My_Brush_2" has 'B' there and is kept whatever the scene holds. The size test keeps a
    // name ending in '_' from being read past its last character.
    if (name.find("Brush") != std::string::npos && underscore != std::string::npos &&
        underscore + 1 < name.size() && std::isdigit(static_cast<unsigned char>(name[underscore + 1]))) {
      const long n = std::strtol(name.c_str() + underscore + 1, nullptr, 10);
      // strtol stops at the first non-digit and saturates on huge numbers. The cap at 2^30 then
      // keeps the conversion to int in range, so an oversized number cannot wrap round to the
      // brush of some node.
      if (brushes.count(int(std::min(n, 1L << 30))) == 0) {
        continue;
      }
    }
    result.insert(g);
  }
  return result;
}

void ApplicationService::sortedGroupsFromScene(const LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> &scene,
                                               std::vector<std::string> &groups)
{
  groups.clear();
  // The map hands the names over in alphabetical order, so the sort by rank below is what gives
  // the order the caller sees.
  for (const auto &g : groupsFromScene(scene)) {
    groups.push_back(g.first);
  }
  std::sort(groups.begin(), groups.end(), sort_by_group_rank(this));
}

std::string ApplicationService::proposedOutputFolder() const
{
  return m_Application != nullptr ? m_Application->outputFolder() : std::string();
}

std::string
ApplicationService::chooseOutputFolder(const std::string &start,
                                       const std::function<std::string(const std::string &)> &choose,
                                       const std::function<bool(const std::string &)> &replace) const
{
  std::string folder = choose(start);
  // An empty folder is a cancel and is tested first, so replacedOutput is not asked about it. The
  // loop also ends when nothing would be replaced, or when the user accepts the replacement; a
  // refusal opens the chooser again at the refused folder.
  for (std::string earlier; !folder.empty() && !(earlier = replacedOutput(folder)).empty();) {
    if (replace(earlier)) {
      break;
    }
    folder = choose(folder);
  }
  return folder;
}

void ApplicationService::customGUI(bool &run, bool &showAdvanced, bool &hideAdvanced,
                                   std::string &advancedLabel)
{
  // Every output is assigned, so values left from the caller's previous frame do not carry over.
  run = false;
  showAdvanced = false;
  hideAdvanced = false;
  advancedLabel = "Advanced";
}

ApplicationServiceProcessor::ApplicationServiceProcessor(ApplicationService *service,
                                                         const std::string &output)
    : m_Service(service), m_OutputPath(output)
{
  ++s_InstanceCounter;
}

ApplicationServiceProcessor::~ApplicationServiceProcessor()
{
  --s_InstanceCounter;
}

// The returned function holds copies of both arguments, so it may outlive the call. With 90 s and
// a run of 90.4 s the text starts "the job was stopped after 90.4 s: past the time limit of 90 s
// (". The name of the bound is appended outside the fixed buffer, so a long one is not cut.
LibOrn::System::WorkBound::t_Message jobTimeLimitMessage(double seconds, const std::string &bound)
{
  // Formatted on whichever thread meets the bound: a buffer of its own.
  return [seconds, bound](double ran) {
    char text[128];
    std::snprintf(text, sizeof(text), "the job was stopped after %.3g s: past the time limit of %g s (", ran,
                  seconds);
    return text + bound + ")";
  };
}

void ApplicationServiceProcessor::step()
{
  try {
    // In force for the whole step: work that checks it between its chunks
    // stops there, not at the end of the step.
    const LibOrn::System::WorkBound bound(m_TimeLimitStart, m_TimeLimitSeconds,
                                          jobTimeLimitMessage(m_TimeLimitSeconds, m_TimeLimitName));
    // Catches a limit that ran out between two steps, before advance starts any work.
    LibOrn::System::WorkBound::check();
    advance();
  } catch (const LibOrn::Errors::Fatal &e) {
    manageFatalError(e);
  }
}

void ApplicationServiceProcessor::limitRunTime(double seconds, const std::string &bound,
                                               std::chrono::steady_clock::time_point since)
{
  // NaN, infinity, zero and negative values all become 0, which pastItsTimeBound reads as no
  // limit.
  m_TimeLimitSeconds = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
  m_TimeLimitName = bound;
  m_TimeLimitStart = since;
}

bool ApplicationServiceProcessor::pastItsTimeBound() const
{
  // Compares the clock directly, because the bound built in step exists only while a step runs.
  // The bound of the current thread is asked afterwards and covers a job without a limit of its
  // own.
  if (m_TimeLimitSeconds > 0.0 &&
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_TimeLimitStart).count() >=
          m_TimeLimitSeconds) {
    return true;
  }
  return LibOrn::System::WorkBound::passed(LibOrn::System::WorkBound::current());
}

void ApplicationServiceProcessor::manageFatalError(const LibOrn::Errors::Fatal &error)
{
  // Thrown from inside step's handler, so it leaves step. An override that returns normally lets
  // step return normally too, and must then record the failure itself.
  throw error;
}
