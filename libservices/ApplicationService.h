#pragma once
// The service protocol: a service turns the scene into output (G-code, resin
// layer files, laser G-code, SVG slices, meshes).  Every service is also a
// settings registry.  Started on a scene it returns a job that advances in
// small steps called from the main loop (or from the script function
// run_service), so slicing, processing and saving never block the window.

#include "libcore/EnumerableSettings.h"
#include "libcsgtree/CSGTree.h"
#include "libservices/ServiceHost.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Memory/DHAutoPtr.h"
#include "LibOrn/System/WorkBound.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class ApplicationServiceProcessor;
namespace BrivoInterface {
class IInfillerPlugin;
class IMachineCodePlugin;
class IPathPreviewerPlugin;
class IPostProcessingPlugin;
} // namespace BrivoInterface

// Where a service keeps the plug-ins it takes, for the binding at start-up
// (Application::registerPlugins).  The lists only refer to the plug-ins,
// which the plug-in loader owns; every pointer is set by a service that
// answers true to pluginLists.
struct t_ServicePluginLists
{
  // The registry the plug-ins' settings and choices go into.
  EnumerableSettings *settings = nullptr;
  std::vector<BrivoInterface::IInfillerPlugin *> *infillers = nullptr;
  std::vector<BrivoInterface::IMachineCodePlugin *> *machineCode = nullptr;
  std::vector<BrivoInterface::IPostProcessingPlugin *> *postProcessing = nullptr;
  // (enabled, execution order), one per post-processing plug-in.
  std::vector<std::pair<bool, int>> *postProcessingStates = nullptr;
  // The previewers a finished job offers: the program's own first, then
  // the plug-ins'.
  std::vector<BrivoInterface::IPathPreviewerPlugin *> *pathPreviewers = nullptr;
};

// Something a job calls back (the interface sets one when it waits on a job).
class GenericCallback
{
public:
  virtual ~GenericCallback() {}
  virtual void call() {}
};

class ApplicationService : public virtual EnumerableSettings
{
public:
  // `host`: the program running the service (not owned; may be null).
  explicit ApplicationService(ServiceHost *host);
  ~ApplicationService() override;

  // A new job on `scene` writing `output`; the base gives none (null).
  virtual LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
  start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output);
  virtual std::string getServiceName() const { return m_ServiceName; }
  virtual std::string getShortName() const { return m_ShortName; }
  virtual std::string getDescription() const { return m_Description; }
  virtual std::string getGroup() const { return m_Group; }
  // Without the dot; "DIR" when the output is a folder.
  virtual std::string getFileExtension() const { return m_FileExtension; }
  // Writes the service's per-user choices (called when it is destroyed).
  virtual void saveApplicationSettings() = 0;
  // Draws under the scene in the 3D view (the camera through the host).
  virtual void renderBackground() {}
  virtual bool hasCustomGUI() { return false; }
  // Draws the service's own header of the settings panel; the base asks for
  // nothing and names the advanced section "Advanced".
  virtual void customGUI(bool &run, bool &showAdvanced, bool &hideAdvanced, std::string &advancedLabel);

  // ---- What the program asks of a service besides its jobs -----------------
  // Fills `lists` with where the service keeps its plug-ins and answers
  // true; the base takes none (false, `lists` unchanged).
  virtual bool pluginLists(t_ServicePluginLists &lists) { return false; }
  // Loads a settings file (Lua or XML, by its extension) into the service's
  // settings, as the script function load_settings asks; false when the
  // service reads no such files (the base).  A file it cannot apply raises
  // Fatal naming the file and the cause.
  virtual bool loadSettingsFile(const std::string &path) { return false; }
  // The patterns the save dialog offers for the output; the base offers
  // every file ("*.*").  Unused for a folder output ("DIR").
  virtual std::vector<std::string> outputFilters() const { return {"*.*"}; }
  // True when a job may start before its output is named and let the user
  // save from its own panel once it is done (the interface's "save after
  // slicing" choice); the base needs its output first (false).
  virtual bool savesWhenDone() const { return false; }
  // For a folder output ("DIR"): the earlier output that a run into the
  // folder `output` would replace (a stack of slices), when one is there,
  // so that the window asks first as the save dialog does for a file;
  // empty when nothing would be replaced.  The base replaces nothing.
  virtual std::string replacedOutput(const std::string &output) const { return std::string(); }
  // For a folder output ("DIR"): the folder proposed before the user chose
  // one.  The base proposes the folder of the model (ServiceHost::
  // outputFolder), which a service fills with outputs named after the model
  // (a stack of slices).  A service whose output folder may hold nothing but
  // its own files proposes a new folder there, named after the model.
  virtual std::string proposedOutputFolder() const;
  // A folder output chosen with `choose` (a folder dialog opened at the
  // folder it is given; empty when cancelled), first at `start`.  When the
  // run would replace an earlier output there (replacedOutput), `replace`
  // is asked with its path; refused, the folder is chosen again from the
  // one refused.  Empty when the user cancelled.
  std::string chooseOutputFolder(const std::string &start,
                                 const std::function<std::string(const std::string &)> &choose,
                                 const std::function<bool(const std::string &)> &replace) const;

  ServiceHost *m_Application; // the running program; not owned, may be null
  std::string m_ServiceName = "NoService";
  std::string m_ShortName = "No Name";
  std::string m_Description = "No Description";
  std::string m_Group = "No Group";
  std::string m_FileExtension;

protected:
  // For services with per-brush groups ("Brush_<n>"): every group of the
  // registry with its rank, but a group whose name contains "Brush" only
  // when the number after its first '_' is the brush of a node of `scene`
  // (the root included).  Such a group without a number there is kept.
  std::map<std::string, int> brushGroupsFromScene(const LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> &scene);
  // The names of groupsFromScene(scene) (through the virtual slot), lowest
  // rank first; `groups` is replaced.
  void sortedGroupsFromScene(const LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> &scene,
                             std::vector<std::string> &groups);
};

// The error of a job past its time limit of `seconds` (0 or less: none) set
// by `bound` (the setting or option): "the job was stopped after <ran> s:
// past the time limit of <seconds> s (<bound>)", for the WorkBound of the
// job's steps and of the start of a job.
LibOrn::System::WorkBound::t_Message jobTimeLimitMessage(double seconds, const std::string &bound);

class ApplicationServiceProcessor
{
public:
  enum e_State : int
  {
    e_Idle = 0, // nothing to step (finished, failed or not started)
    e_Slicing = 1,
    e_Processing = 2, // jobs may use 3 for a waiting state of their own
    e_Saving = 4
  };

  ApplicationServiceProcessor(ApplicationService *service, const std::string &output);
  virtual ~ApplicationServiceProcessor();
  ApplicationServiceProcessor(const ApplicationServiceProcessor &) = delete;
  ApplicationServiceProcessor &operator=(const ApplicationServiceProcessor &) = delete;

  // One bounded piece of work of the current stage (see the stage list of
  // e_State, and ServiceJob for the stages of a job); other states do
  // nothing.  A Fatal of a stage goes to manageFatalError; other exceptions
  // pass through.  Past the run-time limit, the step fails the job instead.
  void step();

  // Bounds the job's run time, counted from `since` (the caller takes it
  // before start(), whose constructor may already work long, and puts the
  // same bound around start: jobTimeLimitMessage): once `seconds` have
  // passed, the next step does no work and fails the job as a Fatal of a
  // stage would, naming `bound` (the setting or option the user set).  The
  // bound is in force during each step (LibOrn::System::WorkBound): long
  // work that checks it between its chunks, and every Parallel::forEach,
  // stops there and fails the job the same way.  0 or less: no limit, the
  // default; jobs run as long as their work needs.
  void limitRunTime(double seconds, const std::string &bound, std::chrono::steady_clock::time_point since);

  // The base throws the error on to the caller of step.
  virtual void manageFatalError(const LibOrn::Errors::Fatal &error);
  virtual void onUserCancel() {}
  virtual int numProcessingSteps() = 0;
  virtual int currentProcessingStep() = 0;
  virtual std::string currentProcessStepDescription() = 0;
  virtual double currentProcessStepProgress() = 0;
  virtual bool done() = 0;
  virtual void save() = 0;
  virtual bool error() { return false; }
  virtual std::string errorString() { return "unknown error"; }
  virtual bool gui() { return false; }
  virtual bool finalize() { return true; }

  int state() const { return m_State; }
  ApplicationService *service() const { return m_Service; }
  const std::string &outputPath() const { return m_OutputPath; }

  static int s_InstanceCounter; // live jobs
  // The colours (r, g, b in 0..1) of the kinds of deposit in the job
  // previews, by kind name: the sixteen kinds "Bridge", "Brim", "Cover",
  // "Gapfill", "Infill", "Ironing", "Perimeter", "Raft", "Retract", "Seam",
  // "Shell", "Shield", "Spiral", "Support", "Tower", "Travel".  A legend may
  // replace a colour (a colour dropped on it); main thread only.
  static std::map<std::string, LibOrn::Math::Tuple<float, 3>> m_PreviewColors;

protected:
  // The work of one step in the current state (ServiceJob runs the stages).
  virtual void advance() = 0;
  // True once the job's own time limit or a bound in force on this thread
  // (the whole run's) has passed: a failure then is the stop, not a reason
  // to try the work another way.
  bool pastItsTimeBound() const;

  int m_State = e_Idle;
  ApplicationService *m_Service; // not owned
  LibOrn::Memory::Pointer::AutoPtr<GenericCallback> m_Callback;
  std::string m_OutputPath;

private:
  double m_TimeLimitSeconds = 0.0;
  std::string m_TimeLimitName;
  std::chrono::steady_clock::time_point m_TimeLimitStart;
};
