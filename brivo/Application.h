#pragma once
// The program's spine: start-up (create, init, setupView), the command line,
// the main loop with the window callbacks, the service registry and the
// shutdown that rewrites the per-user settings.
//
// Order: construction (no side effects) -> create (banner, init, setupView,
// registerPlugins, update thread) -> run (callbacks, empty scene, the
// command-line script, window loop; in service mode it returns once the
// script ran) -> destructor (dispose).  Everything runs on the main thread,
// which owns the OpenGL context, except the optional update check.

#include "brivo/ServiceDescriptions.h"

#include "libservices/ApplicationService.h"
#include "libservices/Environment.h"
#include "libservices/Localization.h"
#include "libservices/ServiceHost.h"

#include "libcsgtree_lua/ScriptHost.h"

#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Memory/DHAutoPtr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TCLAP {
class CmdLine;
}
namespace BrivoInterface {
class IPathPreviewerPlugin;
}
class CSGTree;
class DynamicLinker;
class RemoteFile;
class View;

class Application : public ServiceHost
{
public:
  template <class T> using AutoPtr = LibOrn::Memory::Pointer::AutoPtr<T>;
  template <class T> using DHAutoPtr = LibOrn::Memory::Pointer::DHAutoPtr<T>;

  static const char *const s_Version; // "2.5.3"
  // The registry name of the filament service, "FilamentSlicer": the one
  // the plug-ins bind to at start-up, load_settings loads files into, and
  // the interface selects while none is.
  static const char *const s_FilamentServiceName;

  Application();
  // Runs the base dispose, then releases the plug-in loader and the rest.
  ~Application() override;
  Application(const Application &) = delete;
  Application &operator=(const Application &) = delete;

  // ---- Start-up -------------------------------------------------------------
  virtual AutoPtr<ScriptHost> createScriptHost();
  virtual AutoPtr<View> createView() = 0;
  // Adds the program's arguments (script, io_os, service, control,
  // benchmark) to the parser.
  virtual void parseCommandLine(TCLAP::CmdLine &cmd);
  virtual void onCommandLineParsed() {}
  // A visible window "Brivo" with its OpenGL 4.3 context.
  virtual void createGraphicsContext(int &width, int &height);
  virtual void destroyGraphicsContext();
  // Service mode starts without a window; the first OpenGL call
  // (vorl::requireContext) creates it, hidden, and then the view at the
  // window's size.
  static void createDeferredGraphics();
  bool hasGraphicsContext() const;
  // With no service selected yet, the filament service (when there is one).
  void selectDefaultService();
  // Start-up as a whole.  False when it stopped: a Fatal (reported as
  // "[FATAL] " + message, exit status 1), a command line that asked to stop
  // (help or version: 0; a parse error: 1) or service mode without a usable
  // script (1).  exitStatus() then tells main what to return.
  virtual bool create(int argc, char **argv, std::string initial, int width, int height);
  virtual void setupView(std::string initial, int width, int height);
  virtual void createServices() = 0;
  // True when createServices touches no OpenGL and no state of the window:
  // start-up then builds the services on a thread of their own while the
  // graphics context comes up (each is slow: settings of every brush,
  // printer profiles read through Lua).
  virtual bool servicesBuildAside() const { return false; }
  // Binds the loaded plug-ins: Lua plug-ins to the script host, and the
  // filament plug-ins, after m_HostPreviewer, to the lists of the service
  // s_FilamentServiceName (ApplicationService::pluginLists).
  virtual void registerPlugins();
  // Starts loading the service descriptions (ServiceDescriptions.h): from
  // the installation (local), or from the web host of "web_host" (nothing
  // when it cannot be reached: one yellow line, state unchanged).
  virtual void requestServiceDescriptions(bool local);
  // One step of the pending load; true once it is complete (also when none
  // was requested).  Contents are applied all at once, in the last step.
  virtual bool loadServiceDescriptions();
  virtual void loadStaticPlugin() {}
  virtual bool isUpdateAvailable() { return m_UpdateAvailable->load(); }
  // Parses the command line, reads the per-user settings, opens the window
  // and creates the services.  In service mode the window, hidden, and the
  // view at its size come up on the first OpenGL call instead
  // (createDeferredGraphics).
  virtual void init(int argc, char **argv, int &width, int &height);
  // Shutdown: rewrites the per-user settings (only after a complete
  // start-up, so that a stopped start never resets them), releases view,
  // services, scene root and window.  Runs once; later calls do nothing.
  virtual void dispose();
  // Makes the view rebuild the scene on its next frame.
  virtual void remoteUpdate();
  // Turns a file into a scene tree (see the .cpp); empty when it cannot.
  virtual DHAutoPtr<CSGTree> loadFile(std::string path, bool *isMesh, int brush);
  // The scene node of the Lua script `path` that loadFile runs: a script
  // read from that file, with the script host.
  virtual DHAutoPtr<CSGTree> createScriptNode(const std::string &path);

  // ---- Running ----------------------------------------------------------------
  // The main loop.  Interactive: 0 when the window closes.  Service mode:
  // runs the command-line script, prints "[Application] scipt execution
  // finished" and returns 0 when the script and every service it ran
  // succeeded, 1 otherwise.
  int run();
  // Ends the process of a service-mode run after the application is gone:
  // its outputs are complete and the per-user files committed by then, so
  // what is left, the libraries' own teardown (the software renderer's
  // among them), only costs time.  Flushes the standard streams first.
  [[noreturn]] static void endServiceProcess(int status);
  // What run does before the window loop: callbacks, empty scene, the
  // command-line script.  False in service mode (nothing more to do).
  bool startRun();
  // Does nothing for an empty path; loads into `brush` and makes it the scene.
  void loadModelFromFile(const std::string &path, int brush);

  // ---- Services -------------------------------------------------------------
  // Registers a service; a name registered twice is a programming error
  // (assertion).
  void addServiceByName(const std::string &name, const AutoPtr<ApplicationService> &service);
  // Registers a service built on first use (getServiceByName): service
  // mode builds only the services its script asks for, each with the
  // settings of every brush.
  void addServiceFactory(const std::string &name, std::function<AutoPtr<ApplicationService>()> make);
  // The service registered under `name` (built now when it waits for its
  // first use), or null.
  AutoPtr<ApplicationService> getServiceByName(const std::string &name) const;
  bool hasServiceNamed(const std::string &name) const;
  // The settings of the service named by the current service name; null when
  // that name names no registered service.
  EnumerableSettings *currentServiceSettings() const;
  // Service mode: a script or a service job failed; run() then returns 1.
  void reportServiceModeFailure() { m_ServiceModeFailed = true; }
  bool serviceModeFailed() const { return m_ServiceModeFailed; }

  // ---- State ----------------------------------------------------------------
  bool serviceMode() const override { return m_ServiceMode; }
  // The selected service's setting `key` that can hold a field; otherwise
  // Fatal "[<who>] unknown setting '<key>'" or "... cannot be a field (?)"
  // (BrivoScriptHost.cpp, with the two below).
  LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> fieldSetting(const std::string &key,
                                                                                   const char *who) const;
  // Gives the setting `field` over the box, in place of its per-height keys.
  static void storeField(EnumerableSettings::t_setting_nfo &setting, const EnumerableSettings::t_Field &field,
                         const LibOrn::Geometry::AAB<3, float> &boxMM);
  // Into the selected service's field setting.
  void storeFieldSetting(const std::string &name, int sx, int sy, int sz, int channels,
                         const std::vector<uint8_t> &texels, const float boxMin[3],
                         const float boxMax[3]) override;
  int exitStatus() const { return m_ExitStatus; }
  const AutoPtr<ScriptHost> &scriptHost() const { return m_ScriptHost; }
  DynamicLinker *pluginLoader() const { return m_PluginLoader.get(); }

  // ---- What services see (ServiceHost) ----------------------------------------
  bool openSettingEditor(
      e_SettingEditor kind,
      const LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> &setting) override;
  void showViewMessage(const std::string &title, const std::string &text, bool reported) override;
  Environment *environment() const override { return m_Environment.raw(); }
  DHAutoPtr<CSGTree> sceneRoot() const override { return m_Root; }
  // In service mode the view comes up with the window, on first use.
  bool hasView() const override { return !m_View.isNull() || s_DeferredGraphics == this; }
  t_ViewCamera viewCamera() const override;
  bool sceneBoxEmpty() const override;
  std::shared_ptr<t_RGBImage> previewImage(unsigned width, unsigned height) override;
  void showCursor(bool show) override;
  float viewButtonSize() const override;
  const float *mixingRatioColors() const override;
  std::string version() const override { return s_Version; }
  std::string settingsFileName() const override { return m_SettingsFileName; }
  std::string filamentMetricsName() const override { return m_FilamentMetricsName; }
  std::string lastModelPath() const override { return m_LastModelPath; }
  bool allowIoOs() const override;
  bool restrictedFunctionality() const override { return m_RestrictedFunctionality; }
  LibOrn::Math::Tuple<float, 3> brushColor(int brush) const override;
  std::string openFileDialog(const std::string &title, const std::string &path,
                             const std::vector<std::string> &patterns) override;
  using ServiceHost::saveFileDialog;
  std::string saveFileDialog(const std::string &title, const std::string &path,
                             const std::vector<std::string> &patterns, const t_NameCheck &check) override;
  std::string selectFolderDialog(const std::string &title, const std::string &start) override;
  bool replaceStackDialog(const std::string &path) override;
  // The one application the window callbacks reach (set by run()).
  static Application *s_Application;

  AutoPtr<Environment> m_Environment;
  std::unique_ptr<DynamicLinker> m_PluginLoader;
  // The program's own previewer of a filament job, bound before the
  // previewer plug-ins; null when the application has none.  Outlives the
  // services, which keep a pointer to it.
  std::unique_ptr<BrivoInterface::IPathPreviewerPlugin> m_HostPreviewer;
  AutoPtr<ScriptHost> m_ScriptHost;
  bool m_UsePlugins = false;
  bool m_ServiceMode = false;
  bool m_RestrictedFunctionality = false;
  bool m_SyncTooltips = true;
  // The user's stored allow_io_os choice: the io_os switch opens io/os for
  // this run only and is never written back.
  bool m_AllowIoOsSetting = false;
  std::string m_CurrentService;
  std::string m_LastModelPath;
  std::string m_FilamentMetricsName; // handed to the filament settings; never set here
  // Per-user key "web_host": the host asked for the update time stamp and
  // the remote service descriptions ("name" or "name:port").  No default:
  // empty means nothing is ever requested.
  std::string m_WebHost;
  // Extra trusted certificates (PEM) for the web host; empty: the system's.
  std::string m_WebHostTrustFile;
  // Root of the local service descriptions ("<root>/tooltips/..."); empty:
  // the installation, "<exe folder>/..".
  std::string m_DescriptionsRoot;
  // Seconds a service-mode script may run; 0 for none given
  // ("service_time_limit_s", decides over m_ScriptTimeLimit when given).
  double m_ServiceTimeLimit = 0.0;
  // Seconds any script run may run, 0 for no limit ("script_time_limit_s";
  // ScriptHost::c_DefaultMaxRunSeconds when the user gave none).
  double m_ScriptTimeLimit = ScriptHost::c_DefaultMaxRunSeconds;
  bool m_ScriptTimeLimitSet = false; // the user's file gave one
  // Seconds one service job (a run_service call) may run in service mode,
  // apart from the script's own limit: the command-line option
  // --job_time_limit for this run, else the per-user key
  // "service_job_time_limit_s"; 0 for no limit, the default.  The name is
  // the one the job's error gives.
  double m_JobTimeLimit = 0.0;
  std::string m_JobTimeLimitName;
  // Written once by the update-check thread, which may outlive the
  // application: hence shared.
  std::shared_ptr<std::atomic<bool>> m_UpdateAvailable;
  AutoPtr<View> m_View;
  // The services built so far, and those waiting for their first use.
  mutable std::map<std::string, AutoPtr<ApplicationService>> m_Services;
  mutable std::map<std::string, std::function<AutoPtr<ApplicationService>()>> m_ServiceFactories;
  Localization m_Localization;
  std::string m_SettingsFileName = "brivo_settings.txt";
  DHAutoPtr<CSGTree> m_Root;
  int64_t m_LastOutsideChange = 0; // ms
  int64_t m_LastChangeSeen = 0;    // ms, the view's copy

  // The loading machine of the service descriptions, one state per poll.
  enum e_RemoteTooltipsState : int32_t
  {
    e_Queuing = 0,
    e_PreRequest = 1,
    e_PreRequestWait = 2,
    e_Request = 3,
    e_RequestWait = 4,
    e_PreFetch = 5,
    e_PreFetchWait = 6,
    e_Fetch = 7,
    e_FetchWait = 8,
    e_PostBatch = 9,
    e_Setting = 10,
    e_Done = 11
  };
  std::shared_ptr<RemoteFile> m_RemoteFile;
  e_RemoteTooltipsState m_RemoteFileState = e_Done;
  bool m_DescriptionsAreLocal = false; // m_RemoteFile reads the installation
  ServiceDescriptions::BuiltInTexts m_BuiltInTexts;

protected:
  // Reads the per-user keys (language, allow_io_os, use_plugins,
  // sync_tooltips, restricted_functionality, web_host).
  void readUserSettings();
  void readScriptTimeLimit();
  void readJobTimeLimit();
  // The seconds the per-user file stores under `key`; false when it stores
  // none.  A value that is not a number of seconds, 0 or more, throws Fatal
  // "<key> <value> in '<file>': <what the key takes>" in service mode, and
  // so does a line of the key that cannot be read; the window warns and
  // goes on without it.
  bool readStoredSeconds(const char *key, double &seconds);
  void writeUserSettings();
  // Queues (queue) or applies the description files of every service.
  void walkServiceDescriptions(bool queue);
  // In service mode a service's values end with the script's run (Metrics::
  // endValuesWithRun); in the window they are kept for the next run.
  void endValuesWithRunInServiceMode(const AutoPtr<ApplicationService> &service) const;

  bool m_ServiceModeFailed = false;
  double m_JobTimeLimitOption = 0.0; // --job_time_limit; 0 when not given
  double m_JobTimeLimitStored = 0.0; // "service_job_time_limit_s"
  // The limit keys and their values as the per-user file held them, written
  // back as they were.
  std::vector<std::pair<std::string, std::string>> m_StoredLimits;
  // A limit of the per-user file the window cannot use: its value, or why
  // its line cannot be read.
  struct t_UnusedLimit
  {
    std::string key, value;
    UserSettingsFile::t_Fault unreadable;
  };
  // What the window says of it, in its language (`translated`) or in English.
  std::string unusedLimitText(const t_UnusedLimit &unused, bool translated) const;
  // The damage the per-user file was found with and what became of it, in
  // the window's language; empty for a sound file.
  std::string settingsDamageText() const;
  // Shown in the window once it is up (they are on standard error too).
  std::vector<t_UnusedLimit> m_UnusedLimits;
  // The damage and the unused limits in the window's "Per-user settings"
  // message window.
  void showSettingsWarnings();
  int m_ExitStatus = 0;
  bool m_Started = false; // create completed
  // Index of the first Lua module a plug-in registered (the modules after it
  // are dropped before the plug-ins are unloaded).
  size_t m_FirstPluginModule = size_t(-1);
  bool m_Disposed = false;
  // The application whose window waits for the first OpenGL call, and the
  // view it then builds.
  static Application *s_DeferredGraphics;
  std::string m_DeferredViewInitial;
  DHAutoPtr<CSGTree> m_DeferredViewRoot;
  int m_DeferredWidth = 0;
  int m_DeferredHeight = 0;
};
