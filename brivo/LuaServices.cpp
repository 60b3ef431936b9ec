// Script functions of service mode: clear_brush, load_settings, set_service
// and run_service.

#include "brivo/Application.h"
#include "brivo/BrivoScriptHost.h"

#include "libcore/LuaBudget.h"
#include "libcore/Metrics.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptConsole.h"
#include "libservices/JobSize.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/CppHelpers/Strings.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Deadline.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/OutputPath.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <luabind/luabind.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;

namespace {

void lua_clear_brush(lua_State *L, int brush)
{
  // The scene's brushes are 0..255: a brush outside cannot join the scene.
  if (brush < 0 || brush > 255) {
    throw LibOrn::Errors::Fatal("[clear_brush] brush id is currently limited to the range 0-255");
  }
  ActiveScripts::running(L).m_Emitted[brush].clear();
}

void lua_load_settings(lua_State *L, const std::string &path)
{
  // A FIFO held the run for ever (the XML reader) or loaded as nothing.
  checkInputFile("load_settings", path, "[load_settings] file '" + path + "' not found");
  Application &app = scriptApplication(L);
  auto service = app.getServiceByName(Application::s_FilamentServiceName);
  if (service.isNull() || !service->loadSettingsFile(path)) {
    throw LibOrn::Errors::Fatal(
        "[load_settings] cannot load '%s': the filament printing settings are not available "
        "yet in this build",
        path.c_str());
  }
  std::cout << "[load_settings] printer settings loaded from'" << path << "'" << std::endl;
}

void lua_set_service(lua_State *L, const std::string &name)
{
  Application &app = scriptApplication(L);
  if (!app.hasServiceNamed(name)) {
    throw LibOrn::Errors::Fatal("[set_service] service '%s' does not exist",
                                LibOrn::CppHelpers::shownText(name).c_str());
  }
  app.m_CurrentService = name;
  std::cout << "[set_service] service changed to '" << name << "'" << std::endl;
}

// The line that reports a failed job, with its colours and its line end.
std::string jobFailureText(const std::string &name, const std::string &why)
{
  std::ostringstream text;
  text << red << "[run_service] service '" << name << "' failed: " << why << gray << "\n";
  return text.str();
}

// A job that fails reports it here with the service's name; in service mode
// the failure makes the program's exit status non-zero.
void jobFailed(Application &app, const std::string &name, const std::string &why)
{
  std::cerr << jobFailureText(name, why) << std::flush;
  app.reportServiceModeFailure();
  LibOrn::System::Deadline::failed(LibOrn::System::Deadline::e_Job);
}

// Where the output named `path` goes: relative names are relative to the
// script's folder.  A script may not write outside its folder (it could
// replace any file of the user) unless the user opened the io/os libraries
// to it, which give it the whole file system anyway; the per-user folder
// stays closed to it either way (its settings and printer copies are the
// program's).
std::string outputPathOf(const Application &app, const Script &script, const std::string &path)
{
  const std::string folder = std::filesystem::path(script.path()).parent_path().string();
  const LibOrn::System::File::t_OutputName out =
      LibOrn::System::File::resolveOutputName(folder, path, !app.allowIoOs(), Metrics::closedToOutputs());
  if (!out.refusal.empty()) {
    throw LibOrn::Errors::Fatal("[run_service] cannot write '%s': %s%s",
                                LibOrn::CppHelpers::shownText(path).c_str(), out.refusal.c_str(),
                                app.allowIoOs() || !out.outside
                                    ? ""
                                    : " (the io/os libraries, --io_os or allow_io_os 1 in the per-user "
                                      "settings, allow writing anywhere)");
  }
  return out.path;
}

// Why `service` may not write to `output` (resolved from `path`), empty when
// it may.  Renaming its result into place would replace the running script,
// under whatever name reaches it; and a file service given a folder's name
// made that folder (for the name's last part) before refusing it, so that
// every later run met the folder.
std::string whyNotAnOutput(const ApplicationService &service, const Script &script, const std::string &output)
{
  if (service.getFileExtension() != "DIR" && LibOrn::System::File::endsInFolderName(output)) {
    return "it names a folder, and the service writes a file";
  }
  std::error_code ec;
  if (std::filesystem::equivalent(output, script.file(), ec)) {
    return "it is the running script";
  }
  return std::string();
}

// Leaves of the scene's tree, walked without recursion (a script's chain of
// unions may be a million deep).
double countShapes(const t_CSGTreeHandle &root)
{
  double count = 0.0;
  std::vector<t_CSGTreeHandle> pending;
  if (!root.isNull()) {
    pending.push_back(root);
  }
  while (!pending.empty()) {
    const t_CSGTreeHandle node = pending.back();
    pending.pop_back();
    const int n = node->getNumChildren();
    count += n == 0 ? 1.0 : 0.0;
    for (int i = 0; i < n; ++i) {
      if (!node->getChild(unsigned(i)).isNull()) {
        pending.push_back(node->getChild(unsigned(i)));
      }
    }
  }
  return count;
}

void lua_run_service(lua_State *L, const std::string &path)
{
  Application &app = scriptApplication(L);
  const std::string name = app.m_CurrentService;
  if (name.empty()) {
    throw LibOrn::Errors::Fatal("[run_service] no service selected");
  }
  auto service = app.getServiceByName(name);
  if (service.isNull()) {
    throw LibOrn::Errors::Fatal("[run_service] service '%s' does not exist", name.c_str());
  }
  Script &script = ActiveScripts::running(L);
  // A run already past a bound (a long call just before, on the same line)
  // starts no job: its error comes at the next instruction.
  if (script.stopped()) {
    LuaBudget::stopEveryInstruction(L);
    return;
  }
  const std::string output = outputPathOf(app, script, path);
  const std::string refusal = whyNotAnOutput(*service, script, output);
  if (!refusal.empty()) {
    throw LibOrn::Errors::Fatal("[run_service] cannot write '%s': %s", path.c_str(), refusal.c_str());
  }
  // The job runs as long as its work needs: only the script's own work
  // counts toward the run's time bound, unless the bound is the whole
  // run's, which then stops the job too, and the run with it: that stop
  // is reported once, by the run, naming the service.
  const Script::PausedRunClock paused(script);
  Script::StopPrefix stopPrefix(script, "[run_service] service '" + name + "' failed: ");
  const auto failed = [&](const std::string &why) {
    // The run's own stop, as the job met it (whatever the job put before
    // it): the run reports it.
    if (script.stopped() && why.find(script.timeLimitError()) != std::string::npos) {
      stopPrefix.keep();
    } else {
      jobFailed(app, name, why);
    }
  };
  // What the job puts in place counts once the call has ended within the
  // run's bound: a job that published its output and then met the bound
  // leaves neither it nor the folders made for it.
  LibOrn::System::File::HeldPublications held;
  t_CSGTreeHandle scene = script.duplicateRoot();
  bool succeeded = false;
  // The job's clock starts before start(): a job's constructor may measure
  // and plan for long.
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  // Past its limit by the grace, whatever call the job is in, the job ends
  // the run with the failure it would report.
  const LibOrn::System::Deadline::Armed deadline(
      LibOrn::System::Deadline::e_Job, started, app.m_JobTimeLimit,
      [name, message = jobTimeLimitMessage(app.m_JobTimeLimit, app.m_JobTimeLimitName)](double ran) {
        return jobFailureText(name, message(ran));
      });
  try {
    JobSize(name).shapes(countShapes(scene)).throwIfRefused();
    LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> job;
    {
      const LibOrn::System::WorkBound bound(started, app.m_JobTimeLimit,
                                            jobTimeLimitMessage(app.m_JobTimeLimit, app.m_JobTimeLimitName));
      job = service->start(scene, output);
    }
    if (job.isNull()) {
      failed("the service started no job");
    } else {
      job->limitRunTime(app.m_JobTimeLimit, app.m_JobTimeLimitName, started);
      while (!job->error() && !job->done()) {
        job->step();
        if (job->state() == ApplicationServiceProcessor::e_Idle && !job->error() && !job->done()) {
          failed("the job stopped before its output was written");
          break;
        }
      }
      if (job->error()) {
        failed(job->errorString());
      } else if (job->done()) {
        succeeded = true;
      }
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    failed(e.message());
  } catch (const std::exception &e) {
    failed(e.what());
  }
  // A bound of the whole run that stopped the job, or that passed while it
  // ended, stops the script too.  Its error cannot be raised from here (a
  // longjmp past the C++ frames of the binding): the hook raises it at the
  // next instruction, with the run's own message and line.
  const bool stopped = script.stopped();
  if (succeeded && !stopped) {
    held.keep();
    std::cout << "[run_service] ouput from service '" << name << "' in file '" << path << "'" << std::endl;
  } else {
    // Only a written file is announced: after a failure the line would
    // read as success.
    held.revoke();
  }
  if (stopped) {
    stopPrefix.keep();
    LuaBudget::stopEveryInstruction(L);
  }
}

} // namespace

const std::vector<std::string> &serviceFunctionNames()
{
  static const std::vector<std::string> names = {"clear_brush", "load_settings", "set_service",
                                                 "run_service"};
  return names;
}

void bindLuaModuleService(lua_State *L)
{
  using namespace luabind;
  module(L)[def("clear_brush", &lua_clear_brush), def("load_settings", &lua_load_settings),
            def("set_service", &lua_set_service), def("run_service", &lua_run_service)];
}
