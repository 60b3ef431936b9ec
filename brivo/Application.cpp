#include "brivo/Application.h"

#include "brivo/BrivoScriptHost.h"
#include "brivo/PluginBinding.h"
#include "brivo/PluginLoader.h"
#include "brivo/ProcessorPlugins.h"
#include "brivo/RemoteFile.h"
#include "brivo/Update.h"
#include "brivo/View.h"
#include "brivo/ViewUI.h"

#include "librenderer/RendererPlugins.h"

#include "BrivoInterface/PluginKinds.h"

#include "libcore/Metrics.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_cone.h"
#include "libcsgtree/CSGTree_handle.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_sphere.h"
#include "libcsgtree_lua/CSGTree_script.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/CppHelpers/Strings.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"
#include "LibOrn/System/Application.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"
#include "LibOrn/System/Time.h"
#include "LibOrn/UIHelpers/SimpleUI.h"
#include "vorl/vorl.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <tclap/CmdLine.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;
using LibOrn::CppHelpers::Console::white;
using LibOrn::CppHelpers::Console::yellow;
namespace SimpleUI = LibOrn::UIHelpers::SimpleUI;

const char *const Application::s_Version = "2.5.3";
const char *const Application::s_FilamentServiceName = "FilamentSlicer";
Application *Application::s_Application = nullptr;

namespace {

// Start-up stops without an error of its own (help, version, bad command
// line, service mode without its script): create returns false with this
// exit status.
struct t_StartupExit
{
  int status;
};

// Builds the application's services, on a thread of their own when the
// application allows it, so that they come up while the graphics context
// does.  finish() waits for them and passes on what their construction
// threw; a builder left unfinished (start-up failed meanwhile) still waits,
// so the thread never outlives what it fills.  Service mode brings the
// context up later, on first use: there is nothing to overlap, and the
// main thread's heap grows in far fewer steps than a new thread's.
class ServicesBuilder
{
public:
  explicit ServicesBuilder(Application &app) : m_App(app)
  {
    if (app.servicesBuildAside() && !app.serviceMode()) {
      m_Thread = std::thread([this]() {
        try {
          m_App.createServices();
        } catch (...) {
          m_Error = std::current_exception();
        }
      });
    }
  }
  ServicesBuilder(const ServicesBuilder &) = delete;
  ServicesBuilder &operator=(const ServicesBuilder &) = delete;
  ~ServicesBuilder()
  {
    if (m_Thread.joinable()) {
      m_Thread.join();
    }
  }

  void finish()
  {
    if (!m_Thread.joinable()) {
      m_App.createServices();
      return;
    }
    m_Thread.join();
    if (m_Error) {
      std::rethrow_exception(m_Error);
    }
  }

private:
  Application &m_App;
  std::thread m_Thread;
  std::exception_ptr m_Error;
};

// A number of seconds, 0 or more, as a user writes one: decimal digits
// with an optional fraction and exponent, blanks around it ("3", "3.5",
// " 3 ", "1e3").  False for anything else (an empty text, a negative
// number, "nan", "inf", hexadecimal, "3abc", a number no double holds):
// such a limit is refused, never taken as no limit or as a part of it.
bool readSeconds(const std::string &value, double &seconds)
{
  const size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return false;
  }
  const std::string number = value.substr(first, value.find_last_not_of(" \t") + 1 - first);
  if (number.find_first_not_of("0123456789.eE+-") != std::string::npos) {
    return false;
  }
  char *end = nullptr;
  errno = 0;
  const double v = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || errno == ERANGE || !std::isfinite(v) || v < 0.0) {
    return false;
  }
  seconds = v;
  return true;
}

// The time limits of the per-user file: a run must not lose them, whatever
// the form of the file.
const std::vector<std::string> c_LimitKeys = {"service_time_limit_s", "service_job_time_limit_s",
                                              "script_time_limit_s"};

// What each limit takes, for the refusal of a value that is not one.
const char *secondsTake(const std::string &key)
{
  if (key == "service_job_time_limit_s") {
    return "the seconds a service job may run are 0 (no limit) or more";
  }
  if (key == "service_time_limit_s") {
    return "the seconds a service-mode run may take are 0 (no limit) or more";
  }
  return "the seconds a script run may take are 0 (no limit) or more";
}

// The window's words on the per-user file, "%s" for their values; the same
// words, in English, go to standard error.
const char *const c_UnusedValue = "%s %s in '%s': %s; the value is not used, and kept as written";
const char *const c_UnreadableLine =
    "%s in '%s' cannot be read: %s; the line is not used, and kept as written";
const char *const c_DamagedFile = "The per-user settings file '%s' is damaged: %s.";
const char *const c_SetAside = "It is kept as '%s', and the window starts from the defaults.";
const char *const c_SetAsideWithLimits =
    "It is kept as '%s', and the window starts from the defaults but for "
    "the time limits, which the new file keeps: %s.";
const char *const c_CarriedLine = "%s (line %s)";
const char *const c_NotSetAside =
    "It cannot be set aside (%s): the window starts from the defaults and saves "
    "nothing until the file is mended or moved.";
const char *const c_LeftInPlace =
    "It may hold time limits that cannot be read: the window starts from the "
    "defaults, leaves the file as it is and saves nothing until it is mended or "
    "moved.";

// `format` in the window's language (when `translated`), its "%s" filled
// with `values`.
std::string sayIn(bool translated, const char *format, const std::vector<std::string> &values)
{
  return LibOrn::CppHelpers::fillIn(translated ? tr(format) : std::string(format), values);
}

std::string faultText(const UserSettingsFile::t_Fault &fault, bool translated)
{
  const std::string text = sayIn(translated, UserSettingsFile::faultFormat(fault.kind), fault.values);
  return fault.line.empty() ? text : text + " ('" + fault.line + "')";
}

// A value as a refusal shows it ('' for the empty one), its control bytes
// escaped: a carriage return made the line write itself over.
std::string shownValue(const std::string &value)
{
  return value.empty() ? std::string("''") : LibOrn::CppHelpers::visibleText(value);
}

// Decimal integer of a stored per-user switch; absent, empty or not a
// number keeps the current value (and answers false).
bool readUserSwitch(const Environment &env, const char *key, bool &value)
{
  std::string v = env.getSettingValue(key);
  char *end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || end == v.c_str()) {
    return false;
  }
  value = n != 0;
  return true;
}

// Window callbacks: the only path from window events into the program.
// Each holds a reference to the view for the duration of the call.
bool g_InRender = false;

LibOrn::Memory::Pointer::AutoPtr<View> callbackView()
{
  if (Application::s_Application == nullptr) {
    return LibOrn::Memory::Pointer::AutoPtr<View>();
  }
  return Application::s_Application->m_View;
}

void cbRender()
{
  if (g_InRender) {
    return;
  }
  auto v = callbackView();
  if (v.isNull()) {
    return;
  }
  g_InRender = true;
  v->render();
  g_InRender = false;
}
// Forwards a window event to the view's operation of the same name.
template <class R, class... P, class... A> void forward(R (View::*operation)(P...), A... args)
{
  if (auto v = callbackView(); !v.isNull()) {
    ((*v).*operation)(args...);
  }
}

void cbKeyPressed(unsigned char k)
{
  forward(&View::keyPressed, k);
}
void cbKeyUnpressed(unsigned char k)
{
  forward(&View::keyUnpressed, k);
}
void cbMouseButton(unsigned x, unsigned y, unsigned b, unsigned f)
{
  forward(&View::mouseButton, x, y, b, f);
}
void cbMouseMotion(unsigned x, unsigned y)
{
  forward(&View::mouseMotion, x, y);
}
void cbMouseWheel(int d)
{
  forward(&View::mouseWheel, d);
}
void cbReshape(unsigned w, unsigned h)
{
  forward(&View::reshape, w, h);
}
void cbScanCodePressed(unsigned c)
{
  forward(&View::scanCodePressed, c);
}
void cbScanCodeUnpressed(unsigned c)
{
  forward(&View::scanCodeUnpressed, c);
}
void cbDragDrop(unsigned n, const char **paths)
{
  forward(&View::dragDrop, n, paths);
}

std::string lowerCase(std::string s)
{
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

} // namespace

Application::Application() : m_UpdateAvailable(std::make_shared<std::atomic<bool>>(false)) {}

Application::~Application()
{
  Application::dispose();
  m_PluginLoader.reset();
  if (s_Application == this) {
    s_Application = nullptr;
  }
  // Nothing may translate through a localization that is gone.
  if (StaticLocalization::s_Localization == &m_Localization) {
    StaticLocalization::s_Localization = nullptr;
  }
}

Application::AutoPtr<ScriptHost> Application::createScriptHost()
{
  return AutoPtr<ScriptHost>(new BrivoScriptHost(this));
}

void Application::parseCommandLine(TCLAP::CmdLine &) {}

void Application::createGraphicsContext(int &width, int &height)
{
  SimpleUI::init(unsigned(width), unsigned(height), "Brivo", nullptr, 0, false, false, false);
}

void Application::destroyGraphicsContext()
{
  if (SimpleUI::glfw_window != nullptr) {
    SimpleUI::shutdown();
    SimpleUI::glfw_window = nullptr; // the window module leaves the stale handle
  }
}

bool Application::create(int argc, char **argv, std::string initial, int width, int height)
{
  std::setlocale(LC_ALL, "C");
  std::cerr << white << "( Brivo '" << Update::timestamp() << "')" << std::endl << gray;
  std::cerr << white
            << "Brivo is highly experimental software.   =====>>> USE AT YOUR OWN RISK <<<=====" << std::endl;
  std::cerr << red
            << "We strongly recommend that you visually check the produced G-code, and that you\n"
               "supervise the printing process to avoid any damage to the printing nozzle due  \n"
               "to improper z-levels or improper positioning of the printing mechanism."
            << std::endl;
  std::cerr << gray << std::endl;
  try {
    init(argc, argv, width, height);
    setupView(initial, width, height);
    registerPlugins();
  } catch (const t_StartupExit &e) {
    m_ExitStatus = e.status;
    return false;
  } catch (const LibOrn::Errors::Fatal &e) {
    std::cerr << red << "[FATAL] " << e.message() << std::endl << gray;
    m_ExitStatus = 1;
    return false;
  }
  m_Started = true;
  showSettingsWarnings();
  if (!m_WebHost.empty()) {
    std::shared_ptr<std::atomic<bool>> flag = m_UpdateAvailable;
    Update::t_Host host = Update::hostFromSetting(m_WebHost);
    std::thread([flag, host]() { flag->store(Update::checkForUpdate(host)); }).detach();
  }
  return true;
}

void Application::init(int argc, char **argv, int &width, int &height)
{
  // A limit the user set holds, or a service-mode run is refused, whatever
  // else a damaged file holds: the defaults would leave the run unbounded.
  // The window keeps them in the file it makes in place of a damaged one,
  // and so does every other reader of the file in this process.
  UserSettingsFile::keepEverywhere(c_LimitKeys);
  m_Environment = AutoPtr<Environment>(new Environment(this, false, m_SettingsFileName));
  bool ioOs = false;
  bool haveControl = false;
  std::string control;
  if (argc != 0 && argv != nullptr) {
    // TCLAP remembers an optional unlabeled argument process-wide; each
    // command line here starts afresh.
    TCLAP::OptionalUnlabeledTracker::alreadyOptional() = false;
    TCLAP::CmdLine cmd("", ' ', s_Version);
    cmd.setExceptionHandling(false);
    TCLAP::UnlabeledValueArg<std::string> script("lua", "Lua script to execute.", false, "", "filename");
    TCLAP::SwitchArg ioOsArg("", "io_os", "Allow io/os libraries in lua scripts.");
    TCLAP::SwitchArg serviceArg("s", "service", "Use service mode (no UI, service lua functions enabled).");
    TCLAP::ValueArg<std::string> controlArg("c", "control", "Control string passed to lua script.", false, "",
                                            "string");
    TCLAP::ValueArg<std::string> benchmarkArg("b", "benchmark", "Lua files to benchmark.", false, "",
                                              "string");
    // Read as text: the parser took '' for 0 and "3abc" for a parse error
    // of its own; every limit is read by one rule (readSeconds).
    TCLAP::ValueArg<std::string> jobTimeLimitArg(
        "", "job_time_limit", "Seconds a service job may run in service mode (0: no limit).", false, "",
        "seconds");
    cmd.add(script);
    cmd.add(ioOsArg);
    cmd.add(serviceArg);
    cmd.add(controlArg);
    cmd.add(benchmarkArg);
    cmd.add(jobTimeLimitArg);
    parseCommandLine(cmd);
    try {
      cmd.parse(argc, argv);
    } catch (TCLAP::ArgException &e) {
      try {
        cmd.getOutput()->failure(cmd, e);
      } catch (TCLAP::ExitException &x) {
        throw t_StartupExit{x.getExitStatus()};
      }
      throw t_StartupExit{1};
    } catch (TCLAP::ExitException &x) {
      throw t_StartupExit{x.getExitStatus()};
    }
    onCommandLineParsed();
    if (serviceArg.getValue()) {
      m_ServiceMode = true;
      // The script's settings end with its run: what it loads or sets is
      // not what the next run starts with.
      m_Environment->keepFileUnchanged(true);
      if (!script.isSet()) {
        std::cerr << red << "[FATAL] service mode requires a lua script" << gray << std::endl;
        throw t_StartupExit{1};
      }
      if (!LibOrn::System::File::exists(script.getValue().c_str())) {
        std::cerr << red << "[FATAL] script file '" << script.getValue() << "' does not exists" << gray
                  << std::endl;
        throw t_StartupExit{1};
      }
    }
    m_Environment->m_CurrentFile = script.isSet() ? script.getValue() : std::string();
    ioOs = ioOsArg.getValue();
    haveControl = controlArg.isSet();
    control = controlArg.getValue();
    // Only 0 means no limit: -1, '' or "abc" read as none would drop the
    // bound the user meant to give.
    if (jobTimeLimitArg.isSet() && !readSeconds(jobTimeLimitArg.getValue(), m_JobTimeLimitOption)) {
      std::cerr << red << "[FATAL] --job_time_limit " << shownValue(jobTimeLimitArg.getValue()) << ": "
                << secondsTake("service_job_time_limit_s") << gray << std::endl;
      throw t_StartupExit{1};
    }
  }
  m_ScriptHost = createScriptHost();
  if (ioOs) {
    m_ScriptHost->m_AllowIoOs = true;
  }
  if (haveControl) {
    m_ScriptHost->m_ControlString = control;
  }
  readUserSettings();
  m_Services.clear();
  m_ServiceFactories.clear();
  ServicesBuilder services(*this);
  if (m_ServiceMode) {
    // A script whose jobs need no GPU (a filament print of meshes) never
    // pays for a window, its OpenGL context and the software renderer's
    // compiler: they come up, with the view, on the first OpenGL call.
    s_DeferredGraphics = this;
    vorl::setDeferredContext(&Application::createDeferredGraphics);
  } else {
    createGraphicsContext(width, height);
    if (SimpleUI::glfw_window != nullptr) {
      glEnable(GL_CULL_FACE);
    }
  }
  services.finish();
  if (!m_ServiceMode) {
    requestServiceDescriptions(true);
    while (!loadServiceDescriptions()) {
    }
    if (m_SyncTooltips) {
      requestServiceDescriptions(false);
    }
  }
  std::string exe = LibOrn::System::Application::executablePath();
  for (const std::string &language : m_Localization.getSupportedLanguages()) {
    m_Localization.addTranslationsFromFile(language, exe + "../tooltips/" + language + "/interface.txt");
  }
}

void Application::readUserSettings()
{
  m_Localization.init(m_Environment->getSettingValue("selected_language"));
  StaticLocalization::s_Localization = &m_Localization;
  if (readUserSwitch(*m_Environment, "allow_io_os", m_AllowIoOsSetting)) {
    // A stored choice decides over the command-line switch.
    m_ScriptHost->m_AllowIoOs = m_AllowIoOsSetting;
  }
  readUserSwitch(*m_Environment, "use_plugins", m_UsePlugins);
  readUserSwitch(*m_Environment, "sync_tooltips", m_SyncTooltips);
  readUserSwitch(*m_Environment, "restricted_functionality", m_RestrictedFunctionality);
  m_WebHost = m_Environment->getSettingValue("web_host");
  const UserSettingsFile::t_Fault unread = m_Environment->settingsFileNotReadWhole();
  if (m_ServiceMode && !unread.empty()) {
    // Whatever it holds unseen, a limit among it would be lost.
    throw LibOrn::Errors::Fatal(
        "the per-user settings file '%s' cannot be read whole (it %s): a time limit it "
        "holds (%s, %s or %s) would be lost, so the run is refused",
        m_Environment->settingsFilePath().c_str(), unread.text().c_str(), c_LimitKeys[0].c_str(),
        c_LimitKeys[1].c_str(), c_LimitKeys[2].c_str());
  }
  m_StoredLimits.clear();
  readScriptTimeLimit();
  readJobTimeLimit();
}

bool Application::readStoredSeconds(const char *key, double &seconds)
{
  const std::string value = m_Environment->getSettingValue(key);
  // Written back as it is: a value this run cannot read is neither lost
  // nor rewritten.
  m_StoredLimits.emplace_back(key, value);
  const std::string file = m_Environment->settingsFilePath();
  const UserSettingsFile::t_Fault unreadable = m_Environment->unreadableSetting(key);
  if (!unreadable.empty() && m_ServiceMode) {
    throw LibOrn::Errors::Fatal("%s in '%s' cannot be read: %s", key, file.c_str(),
                                unreadable.text().c_str());
  }
  // A key written with no value is not a key left out: it is refused as
  // the empty option is.
  const bool absent = value.empty() && !m_Environment->hasSettingValue(key);
  if (unreadable.empty() && (absent || (!value.empty() && readSeconds(value, seconds)))) {
    return !absent;
  }
  if (m_ServiceMode) {
    throw LibOrn::Errors::Fatal("%s %s in '%s': %s", key, shownValue(value).c_str(), file.c_str(),
                                secondsTake(key));
  }
  // The window runs on without it, and says so once it is up.
  const t_UnusedLimit unused = {key, value, unreadable};
  std::cerr << yellow << "[settings] " << unusedLimitText(unused, false) << gray << std::endl;
  m_UnusedLimits.push_back(unused);
  return false;
}

std::string Application::unusedLimitText(const t_UnusedLimit &unused, bool translated) const
{
  const std::string file = m_Environment->settingsFilePath();
  if (!unused.unreadable.empty()) {
    return sayIn(translated, c_UnreadableLine, {unused.key, file, faultText(unused.unreadable, translated)});
  }
  return sayIn(translated, c_UnusedValue,
               {unused.key, shownValue(unused.value), file, sayIn(translated, secondsTake(unused.key), {})});
}

// Every script run is bounded in time, in the window and in service mode:
// "script_time_limit_s" (seconds, in the per-user file; 0 for no limit)
// replaces the generous default; absent, the default holds.
// Both count the script's own work, not the service jobs it waits for.
// In service mode the older "service_time_limit_s", when positive, decides,
// and bounds the whole run: the jobs the script starts count too, and the
// one running at the bound is stopped with the run.  A value that is not a
// number of seconds fails a service-mode run at start.
void Application::readScriptTimeLimit()
{
  double seconds = 0.0;
  m_ServiceTimeLimit = readStoredSeconds("service_time_limit_s", seconds) && seconds > 0.0 ? seconds : 0.0;
  m_ScriptTimeLimitSet = readStoredSeconds("script_time_limit_s", seconds);
  m_ScriptTimeLimit = m_ScriptTimeLimitSet ? seconds : ScriptHost::c_DefaultMaxRunSeconds;
  const bool wholeRun = m_ServiceMode && m_ServiceTimeLimit > 0.0;
  m_ScriptHost->m_MaxRunSeconds = wholeRun ? m_ServiceTimeLimit : m_ScriptTimeLimit;
  m_ScriptHost->m_MaxRunSecondsCoversWaits = wholeRun;
  m_ScriptHost->m_MaxRunSecondsName =
      wholeRun ? "service_time_limit_s" : (m_ScriptTimeLimitSet ? "script_time_limit_s" : "");
}

// A service job runs as long as its work needs unless the user bounds it:
// the option --job_time_limit for one run, else "service_job_time_limit_s"
// (seconds, in the per-user file).  Kept apart from the script's limit: the
// script's clock does not run while run_service works.
void Application::readJobTimeLimit()
{
  double seconds = 0.0;
  m_JobTimeLimitStored =
      readStoredSeconds("service_job_time_limit_s", seconds) && seconds > 0.0 ? seconds : 0.0;
  const bool option = m_JobTimeLimitOption > 0.0;
  m_JobTimeLimit = option ? m_JobTimeLimitOption : m_JobTimeLimitStored;
  m_JobTimeLimitName = option ? "--job_time_limit" : "service_job_time_limit_s";
}

std::string Application::settingsDamageText() const
{
  const UserSettingsFile::t_Damage damage = m_Environment->settingsFileDamage();
  if (damage.outcome == UserSettingsFile::e_Sound) {
    return std::string();
  }
  std::string text =
      sayIn(true, c_DamagedFile, {m_Environment->settingsFilePath(), faultText(damage.fault, true)}) + " ";
  if (damage.outcome == UserSettingsFile::e_SetAside && damage.carried.empty()) {
    text += sayIn(true, c_SetAside, {damage.copy});
  } else if (damage.outcome == UserSettingsFile::e_SetAside) {
    std::string carried;
    for (const auto &line : damage.carried) {
      carried += (carried.empty() ? "" : ", ") +
                 sayIn(true, c_CarriedLine, {line.first, std::to_string(line.second)});
    }
    text += sayIn(true, c_SetAsideWithLimits, {damage.copy, carried});
  } else if (damage.outcome == UserSettingsFile::e_CannotSetAside) {
    text += sayIn(true, c_NotSetAside, {damage.reason});
  } else {
    text += sayIn(true, c_LeftInPlace, {});
  }
  return text;
}

void Application::showSettingsWarnings()
{
  ViewUI *view = m_View.isNull() ? nullptr : dynamic_cast<ViewUI *>(m_View.raw());
  const std::vector<t_UnusedLimit> unusedLimits = m_UnusedLimits;
  m_UnusedLimits.clear();
  if (view == nullptr ||
      (m_Environment->settingsFileDamage().outcome == UserSettingsFile::e_Sound && unusedLimits.empty())) {
    return;
  }
  view->showTranslatedMessage("Per-user settings", [this, unusedLimits]() {
    std::string text = settingsDamageText();
    for (const t_UnusedLimit &unused : unusedLimits) {
      text += (text.empty() ? "" : "\n\n") + unusedLimitText(unused, true);
    }
    return text;
  });
}

void Application::writeUserSettings()
{
  Environment &env = *m_Environment;
  env.saveSettingValue("selected_language", m_Localization.getLanguage());
  env.saveSettingValue("allow_io_os", m_AllowIoOsSetting ? "1" : "0");
  env.saveSettingValue("use_plugins", m_UsePlugins ? "1" : "0");
  env.saveSettingValue("sync_tooltips", m_SyncTooltips ? "1" : "0");
  if (m_RestrictedFunctionality) {
    env.saveSettingValue("restricted_functionality", "1");
  }
  if (!m_WebHost.empty()) {
    env.saveSettingValue("web_host", m_WebHost);
  }
  for (const std::pair<std::string, std::string> &limit : m_StoredLimits) {
    if (!limit.second.empty()) {
      env.saveSettingValue(limit.first, limit.second);
    }
  }
}

Application *Application::s_DeferredGraphics = nullptr;

void Application::createDeferredGraphics()
{
  Application *app = s_DeferredGraphics;
  if (app == nullptr) {
    return;
  }
  int width = app->m_DeferredWidth;
  int height = app->m_DeferredHeight;
  // Without a display this throws; the window stays pending and every GPU
  // job fails with the reason.
  app->createGraphicsContext(width, height);
  s_DeferredGraphics = nullptr;
  if (SimpleUI::glfw_window == nullptr) {
    return;
  }
  glEnable(GL_CULL_FACE);
  // Nobody sees the service-mode window: a view the size asked would only
  // allocate its dexel lists and frame buffers (over a hundred MB at the
  // interactive size) for nothing.  Previews and screenshots render
  // off-screen at their own size.
  int w = 0, h = 0;
  glfwGetFramebufferSize(SimpleUI::glfw_window, &w, &h);
  if (w > 0 && h > 0) {
    width = w;
    height = h;
  }
  // The view applies its theme's brush colours as it comes up: the
  // script's own (set_brush_color) stay.
  auto *host = dynamic_cast<BrivoScriptHost *>(app->m_ScriptHost.raw());
  const auto colors = host != nullptr ? host->m_BrushColors : decltype(host->m_BrushColors)();
  app->m_View = app->createView();
  if (host != nullptr) {
    host->m_BrushColors = colors;
  }
  if (!app->m_View.isNull()) {
    app->m_View->init(app->m_DeferredViewInitial);
    app->m_View->createViewport(width, height);
    app->m_View->translateToSceneCenter();
    // The tree the run gave the view (the scene a service-mode run leaves
    // is never shown).
    if (!app->m_DeferredViewRoot.isNull()) {
      app->m_View->setCSGTree(app->m_DeferredViewRoot);
    }
  }
}

void Application::selectDefaultService()
{
  if (m_CurrentService.empty() && !getServiceByName(s_FilamentServiceName).isNull()) {
    m_CurrentService = s_FilamentServiceName;
  }
}

bool Application::hasGraphicsContext() const
{
  return SimpleUI::glfw_window != nullptr;
}

void Application::setupView(std::string initial, int width, int height)
{
  if (s_DeferredGraphics == this) {
    m_DeferredViewInitial = initial;
    m_DeferredWidth = width;
    m_DeferredHeight = height;
    // What the view would have chosen: run_service without set_service
    // runs the filament service.
    selectDefaultService();
  } else {
    m_View = createView();
  }
  std::unique_ptr<IApplicationEnvironment> env(new IApplicationEnvironment());
  env->m_Localization = &m_Localization;
  env->m_ScriptHost = m_ScriptHost.isNull() ? nullptr : &*m_ScriptHost;
  env->IImGuiEnvironment::m_ImGuiContext = ImGui::GetCurrentContext();
  std::string folder;
  try {
    folder = Environment::getAppDataPath();
  } catch (const LibOrn::Errors::Fatal &) {
    // no home folder: plug-ins are looked for elsewhere only
  }
  m_PluginLoader.reset(new DynamicLinker(folder, std::move(env)));
  m_PluginLoader->setRecordStarts(!m_ServiceMode);
  m_PluginLoader->loadPlugins(m_UsePlugins);
  // The default renderer asks for the primitive factories of rasterizable
  // plug-ins made for its processor class.
  RendererPlugins::setRasterizableQuery([](const DynamicLinker &linker, std::type_index processor) {
    std::vector<t_RasterizablePrimitiveCreators> factories;
    for (const auto &p : linker.plugins()) {
      auto *r = dynamic_cast<IRasterizablePlugin *>(p.second);
      if (r != nullptr && r->processorType() == processor) {
        factories.push_back(r->rasterizableFactory());
      }
    }
    return factories;
  });
  loadStaticPlugin();
  if (!m_View.isNull()) {
    m_View->init(initial);
    m_View->createViewport(width, height);
    m_View->translateToSceneCenter();
  }
}

void Application::registerPlugins()
{
  if (m_PluginLoader == nullptr) {
    return;
  }
  if (!m_ScriptHost.isNull()) {
    m_FirstPluginModule = m_ScriptHost->m_Modules.size();
    bindLuaPlugins(m_PluginLoader->plugins(), *m_ScriptHost);
  }
  AutoPtr<ApplicationService> service = getServiceByName(s_FilamentServiceName);
  t_ServicePluginLists lists;
  if (!service.isNull() && service->pluginLists(lists)) {
    if (m_HostPreviewer != nullptr && lists.pathPreviewers != nullptr) {
      lists.pathPreviewers->push_back(m_HostPreviewer.get());
    }
    bindFdmPlugins(m_PluginLoader->plugins(), lists);
  }
}

void Application::remoteUpdate()
{
  m_LastOutsideChange = LibOrn::System::Time::milliseconds();
}

void Application::endServiceProcess(int status)
{
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

int Application::run()
{
  if (!startRun()) {
    return m_ServiceModeFailed ? 1 : 0;
  }
  SimpleUI::loop();
  return 0;
}

bool Application::startRun()
{
  s_Application = this;
  SimpleUI::onRender = cbRender;
  SimpleUI::onKeyPressed = cbKeyPressed;
  SimpleUI::onKeyUnpressed = cbKeyUnpressed;
  SimpleUI::onMouseButtonPressed = cbMouseButton;
  SimpleUI::onMouseMotion = cbMouseMotion;
  SimpleUI::onMouseWheel = cbMouseWheel;
  SimpleUI::onReshape = cbReshape;
  SimpleUI::onScanCodePressed = cbScanCodePressed;
  SimpleUI::onScanCodeUnpressed = cbScanCodeUnpressed;
  SimpleUI::onDragDrop = cbDragDrop;

  m_Root = DHAutoPtr<CSGTree>(new CSGTree());
  if (!m_View.isNull()) {
    m_View->setCSGTree(m_Root);
  } else {
    m_DeferredViewRoot = m_Root;
  }
  const std::string file = m_Environment->m_CurrentFile;
  if (!file.empty()) {
    try {
      loadModelFromFile(file, 0);
    } catch (const LibOrn::Errors::Fatal &e) {
      std::cerr << red << "[Application] cannot load '" << file << "': " << e.message() << gray << std::endl;
      m_ServiceModeFailed = true;
    }
    if (m_ServiceMode) {
      if (!m_Root.isNull() && m_Root->hasErrors()) {
        m_ServiceModeFailed = true;
      }
      std::cout << "[Application] scipt execution finished" << std::endl;
      return false;
    }
  }
  return true;
}

void Application::dispose()
{
  if (m_Disposed) {
    return;
  }
  m_Disposed = true;
  // Nothing of the teardown may bring up a context that was never needed.
  if (s_DeferredGraphics == this) {
    s_DeferredGraphics = nullptr;
    vorl::setDeferredContext(nullptr);
  }
  m_DeferredViewRoot = DHAutoPtr<CSGTree>();
  // Internal invariants first, so that a failed check leaves the per-user
  // file as it was.
  if (!m_View.isNull() && m_View.refCount() > 1) {
    std::cerr << red << "[FATAL] OpenGL resources not properly disposed of by caller" << gray << std::endl;
    std::exit(1);
  }
  for (const auto &s : m_Services) {
    if (s.second.refCount() > 1) {
      std::cerr << red << "[FATAL] Service resources not properly disposed of by caller" << gray << std::endl;
      std::exit(1);
    }
  }
  const bool rewrite = m_Started && !m_Environment.isNull();
  if (rewrite) {
    m_Environment->deleteSettingsFile();
  }
  CSGTree_cone::s_Cache.clear();
  CSGTree_sphere::s_Cache.clear();
  if (rewrite) {
    writeUserSettings();
  }
  m_View = AutoPtr<View>();
  m_Services.clear();
  m_ServiceFactories.clear();
  orn_assert(m_Root.isNull() || m_Root.refCount() <= 1);
  m_Root = DHAutoPtr<CSGTree>();
  m_Environment = AutoPtr<Environment>(); // commits the rewritten per-user file
  // Plug-ins go after everything that may hold their objects (a renderer of
  // the view, the services' settings, the Lua modules of the script host)
  // and while the OpenGL context still exists, which their dispose may need.
  if (!m_ScriptHost.isNull() && m_ScriptHost->m_Modules.size() > m_FirstPluginModule) {
    m_ScriptHost->m_Modules.resize(m_FirstPluginModule);
  }
  m_PluginLoader.reset();
  destroyGraphicsContext();
}

void Application::addServiceByName(const std::string &name, const AutoPtr<ApplicationService> &service)
{
  orn_assert(!hasServiceNamed(name));
  m_Services[name] = service;
  endValuesWithRunInServiceMode(service);
}

void Application::endValuesWithRunInServiceMode(const AutoPtr<ApplicationService> &service) const
{
  // In the window the user's edits are kept for the next run; in service
  // mode the script's values end with its run.
  if (Metrics *metrics = dynamic_cast<Metrics *>(service.raw())) {
    metrics->endValuesWithRun(m_ServiceMode);
  }
}

void Application::addServiceFactory(const std::string &name,
                                    std::function<AutoPtr<ApplicationService>()> make)
{
  orn_assert(!hasServiceNamed(name));
  m_ServiceFactories[name] = std::move(make);
}

bool Application::hasServiceNamed(const std::string &name) const
{
  return m_Services.count(name) != 0 || m_ServiceFactories.count(name) != 0;
}

Application::AutoPtr<ApplicationService> Application::getServiceByName(const std::string &name) const
{
  auto it = m_Services.find(name);
  if (it != m_Services.end()) {
    return it->second;
  }
  auto factory = m_ServiceFactories.find(name);
  if (factory == m_ServiceFactories.end()) {
    return AutoPtr<ApplicationService>();
  }
  // A constructor that throws leaves the factory in place: the next use
  // tries again.
  AutoPtr<ApplicationService> service = factory->second();
  m_ServiceFactories.erase(factory);
  m_Services[name] = service;
  endValuesWithRunInServiceMode(service);
  return service;
}

EnumerableSettings *Application::currentServiceSettings() const
{
  AutoPtr<ApplicationService> service = getServiceByName(m_CurrentService);
  return service.isNull() ? nullptr : &*service;
}

Application::DHAutoPtr<CSGTree> Application::createScriptNode(const std::string &path)
{
  return DHAutoPtr<CSGTree>(new CSGTree_script(path, m_ScriptHost));
}

Application::DHAutoPtr<CSGTree> Application::loadFile(std::string path, bool *isMesh, int)
{
  if (isMesh != nullptr) {
    *isMesh = false;
  }
  std::string ext = lowerCase(LibOrn::StlHelpers::extractExtension(path));
  DHAutoPtr<CSGTree> tree;
  if (LibOrn::Mesh::TriangleMeshFormatManager::getUniqueInstance()->hasPlugin(ext.c_str())) {
    AutoPtr<LibOrn::Mesh::TriangleMesh> mesh(LibOrn::Mesh::loadTriangleMesh(path.c_str()));
    DHAutoPtr<CSGTree> node(new CSGTree_mesh(mesh, "file," + path, false, ""));
    tree = DHAutoPtr<CSGTree>(new CSGTree_handle(path, node));
    if (isMesh != nullptr) {
      *isMesh = true;
    }
  } else if (ext == "lua") {
    std::cerr << "[Application::load] loading LUA file " << path << std::endl;
    tree = createScriptNode(path);
    if (!m_View.isNull()) {
      m_View->m_SceneChanged = true;
    }
    tree->doRefresh();
    std::cerr << "[Application::load] file " << path << " loaded" << std::endl;
  } else {
    tree = m_Environment->onFileLoad(path);
    if (!tree.isNull()) {
      std::cerr << "[Application::load] file " << path << " loaded" << std::endl;
      tree->refresh();
    } else {
      std::cerr << "[Application::load] unknown file extension '" << ext << "', cannot load file"
                << std::endl;
      if (m_ServiceMode) {
        m_ServiceModeFailed = true;
      }
    }
  }
  if (!m_View.isNull()) {
    m_View->resetTransforms();
  }
  m_Environment->m_CurrentFile = path;
  return tree;
}

void Application::loadModelFromFile(const std::string &path, int brush)
{
  if (path.empty()) {
    return;
  }
  if (auto *host = dynamic_cast<BrivoScriptHost *>(&*m_ScriptHost)) {
    host->setDefaultColors();
  }
  // The load reads everything anew, with the theme's colours: it is the
  // rebuild that a theme applied before it asked for (the start-up theme
  // would otherwise run the script a second time on the first frame).
  m_LastChangeSeen = m_LastOutsideChange;
  if (!m_View.isNull()) {
    m_View->preSceneChanged();
  }
  bool isMesh = false;
  DHAutoPtr<CSGTree> tree = loadFile(path, &isMesh, brush);
  if (tree.isNull()) {
    return;
  }
  if (isMesh) {
    tree = DHAutoPtr<CSGTree>(new CSGTree_brush(tree, brush));
  }
  m_Root = tree;
  // In service mode the script has run its jobs by now and nothing is
  // shown: evaluating the scene for the view would only cost time (much of
  // it, for a scene of many shapes).
  if (!m_View.isNull() && !m_ServiceMode) {
    m_View->setCSGTree(m_Root);
    m_View->translateToSceneCenter();
  }
}
