/*
 * Fake slicing jobs, the services that start them, and a slicer application run inside the test
 * process. A service's start hands its job to the caller; the job passes from slicing to
 * processing to saving through m_State, which its prepare methods set. Jobs keep a pointer to
 * their service and read settings from it or leave counts in it, so a test can look at them after
 * the job is gone. InProcessRun makes the application, calls create and then run, and keeps the
 * exit status.
 */
#include "TestServices.h"

#include "libservices/ServiceJob.h"

#include "LibOrn/System/TemporaryNames.h"
#include "LibOrn/System/TemporaryOutputs.h"
#include "LibOrn/UIHelpers/SimpleUI.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// The cast is exact because the setting is registered with a FileWritingService's own this as
// data; a pointer to a base class passed there would break it.
void countPatternChange(void *data)
{
  ++static_cast<FileWritingService *>(data)->m_PatternChanges;
}

// Slicing hands nothing on (true once done); processing hands on the
// scene's text.
class FileWritingJob : public ServiceJob<bool, std::string>
{
public:
  FileWritingJob(ApplicationService *s, const std::string &out,
                 const LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> &scene)
      : ServiceJob(s, out), m_Scene(scene)
  {
    setSubSteps({t_SubStep{"writing", nullptr}});
    runSubStep(0);
    // A virtual call in a constructor reaches this class's version, even while a ThrowingJob is
    // being built. It puts the job in the slicing state before the first step.
    prepareSlicer(scene);
  }
  void prepareSlicer(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>) override { m_State = e_Slicing; }
  std::optional<bool> stepSlicer() override { return true; }
  void prepareProcess(const bool &) override { m_State = e_Processing; }
  std::optional<std::string> stepProcess() override { return m_Scene->toString(); }
  void prepareSave(std::string &&text) override
  {
    m_Text = std::move(text);
    m_State = e_Saving;
  }
  bool stepSave() override
  {
    // The stream closes when the step returns, so the text is complete by then. The layer height
    // is read here and not at the start of the job, so it is the value in force when saving.
    std::ofstream f(m_OutputPath);
    auto *s = static_cast<FileWritingService *>(m_Service);
    f << "scene " << m_Text << "\nlayer_height_mm " << s->m_LayerHeight << "\n";
    return true;
  }
  void save() override {}

private:
  LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> m_Scene;
  std::string m_Text;
};

class ThrowingJob : public FileWritingJob
{
public:
  using FileWritingJob::FileWritingJob;
  std::optional<bool> stepSlicer() override { throw LibOrn::Errors::Fatal("the slicer broke"); }
  // Raised on to the caller of step, as by a job without a job base.
  void manageFatalError(const LibOrn::Errors::Fatal &e) override
  {
    // The qualified name bypasses whatever ServiceJob does with the error.
    ApplicationServiceProcessor::manageFatalError(e);
  }
};

// One count runs through all three stages. With 12 steps slicing ends at count 4, processing at 8
// and saving at 12. The thirds are whole numbers, so 10 steps end the stages at 3, 6 and 10, and
// saving takes the remainder. Each stage ticks at least once, even when m_Steps is below 3.
class SlowJob : public ServiceJob<bool, bool>
{
public:
  SlowJob(SlowService *s, const std::string &out) : ServiceJob(s, out), m_Slow(s)
  {
    m_State = e_Slicing;
    // All three sub-steps share this fraction of the whole job, so it does not start again at
    // zero: the second one begins at about a third.
    const std::function<double()> fraction = [this]() { return double(m_Count) / double(m_Slow->m_Steps); };
    setSubSteps(
        {t_SubStep{"working", fraction}, t_SubStep{"working", fraction}, t_SubStep{"working", fraction}});
    runSubStep(0);
  }
  ~SlowJob() override
  {
    // A job dropped halfway leaves no temporary file. After a cancel the file is already gone and
    // this second remove simply fails.
    if (!m_Done) {
      std::remove((m_OutputPath + ".tmp").c_str());
    }
  }
  std::optional<bool> stepSlicer() override
  {
    tick();
    if (m_Count >= m_Slow->m_Steps / 3) {
      return true;
    }
    return std::nullopt;
  }
  void prepareProcess(const bool &) override
  {
    m_State = e_Processing;
    runSubStep(1);
  }
  std::optional<bool> stepProcess() override
  {
    tick();
    return m_Count >= 2 * (m_Slow->m_Steps / 3) ? std::optional<bool>(true) : std::nullopt;
  }
  void prepareSave(bool &&) override
  {
    m_State = e_Saving;
    runSubStep(2);
  }
  bool stepSave() override
  {
    tick();
    if (m_Count < m_Slow->m_Steps) {
      return false;
    }
    m_File.close();
    if (SlowService::s_LateMs > 0) {
      publishLate();
    } else {
      // Until this rename the output name does not show the job's unfinished lines.
      std::rename((m_OutputPath + ".tmp").c_str(), m_OutputPath.c_str());
    }
    return true;
  }
  void onUserCancel() override
  {
    // Counted in the service, since the job itself does not outlast the run.
    ++m_Slow->m_Cancels;
    m_File.close();
    std::remove((m_OutputPath + ".tmp").c_str());
  }
  void save() override {}

private:
  // Publishes a fixed text through a second temporary file; the step lines in the ".tmp" file are
  // thrown away. The output is in place before the sleep, so for s_LateMs a test sees a finished
  // file from a job that is not yet done.
  void publishLate()
  {
    namespace File = LibOrn::System::File;
    File::OutputFolders folders;
    folders.makeAbove(m_OutputPath);
    std::string name = File::temporaryPrefix(m_OutputPath, "tmp") + "XXXXXX";
    const int fd = File::makeTemporaryFile(name);
    // The 9 is the length of "complete" and its newline; a shorter write counts as a failure.
    const bool written = fd >= 0 && write(fd, "complete\n", 9) == 9;
    if (fd >= 0) {
      close(fd);
    }
    std::remove((m_OutputPath + ".tmp").c_str());
    if (!written || File::renameTemporary(name, m_OutputPath) != 0) {
      File::removeTemporary(name);
      return;
    }
    // Reached only once the rename has succeeded.
    folders.landed();
    std::this_thread::sleep_for(std::chrono::milliseconds(SlowService::s_LateMs));
  }
  void tick()
  {
    // Opened by the first step, so a job that is never stepped creates no file.
    if (!m_File.is_open()) {
      m_File.open(m_OutputPath + ".tmp");
    }
    m_File << "step " << m_Count << "\n";
    // Flushed so that the line can be read from outside while the job is still running.
    m_File.flush();
    ++m_Count;
    ++m_Slow->m_StepsDone;
    // A manual clock wins over s_SleepMs, so no real time is spent sleeping when both are set;
    // with neither, steps run at full speed.
    if (SlowService::s_Clock != nullptr) {
      SlowService::s_Clock->advance(m_Slow->m_StepMs);
    } else if (SlowService::s_SleepMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(SlowService::s_SleepMs));
    }
  }
  SlowService *m_Slow;
  std::ofstream m_File;
  int m_Count = 0;
};

} // namespace

// These three are shared by every SlowService in the process and keep their values between tests,
// so a test that sets one has to put it back.
LibOrn::System::Time::ManualClock *SlowService::s_Clock = nullptr;
int SlowService::s_SleepMs = 0;
int SlowService::s_LateMs = 0;

SlowService::SlowService(Application *app) : ApplicationService(app)
{
  m_ServiceName = "SlowService";
  m_ShortName = "Slow job";
  m_FileExtension = "txt";
}

LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
SlowService::start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>, std::string output)
{
  return LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>(new SlowJob(this, output));
}

FileWritingService::FileWritingService(Application *app) : ApplicationService(app)
{
  m_ServiceName = "TestService";
  // The header gives m_Mix no initial value, unlike the other settings.
  m_Mix.fill(0.0f);
  const std::vector<std::string> patterns = {"a", "b", "c"};
  addSetting<float>(&m_LayerHeight, &m_HeightMin, &m_HeightMax, "layer_height_mm", "Layer height", "Layers",
                    "", 0, nullptr, e_Millimeters, e_CanBePerLayer);
  addSetting<int>(&m_Shells, &m_ShellsMin, &m_ShellsMax, "shells", "Shells", "Walls", "", 0, nullptr,
                  e_NoUnit, e_Flags(0));
  addSelectSetting(&m_Pattern, "pattern", patterns, "Pattern", "Walls", "", countPatternChange, this, 0,
                   nullptr, e_NoUnit, e_Flags(0));
  addSetting<bool>(&m_Brim, "brim", "Brim", "Adhesion", "", 0, nullptr, e_NoUnit, e_Flags(0));
  addSetting<EnumerableSettings::t_Ratios>(&m_Mix, "mix", "Mix", "Mixing", "", 0, nullptr, e_NoUnit,
                                           e_CanBePerLayer);
  // No member stands behind this setting: it is declared with a name and e_CanBeField but no
  // variable.
  addSetting("density_field", "Density", "Infill", "", 0, nullptr, e_NoUnit, e_CanBeField);
  // The text setting is described by hand, with rawptr aimed at m_Label, and is filled in before
  // it is registered.
  auto label = AutoPtr<t_setting_nfo>(new t_setting_nfo());
  label->type = e_String;
  label->rawptr = &m_Label;
  label->name = "label";
  label->group = "Other";
  EnumerableSettings::addSetting(label);
}

LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
FileWritingService::start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output)
{
  return LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>(
      new FileWritingJob(this, output, scene));
}

ThrowingService::ThrowingService(Application *app) : ApplicationService(app)
{
  m_ServiceName = "ThrowingService";
}

LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
ThrowingService::start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output)
{
  return LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>(new ThrowingJob(this, output, scene));
}

void TestApplication::createServices()
{
  // The printers are in the build folder, not beside the test programs.
  m_FilamentMetricsName = m_PrinterRoot.empty() ? std::string(BRIVO_BUILD_DIR) : m_PrinterRoot;
  BrivoSlicerApplication::createServices();
  addServiceByName("TestService", AutoPtr<ApplicationService>(new FileWritingService(this)));
  addServiceByName("ThrowingService", AutoPtr<ApplicationService>(new ThrowingService(this)));
  addServiceByName("SlowService", AutoPtr<ApplicationService>(new SlowService(this)));
}

void TestApplication::createGraphicsContext(int &width, int &height)
{
  // The window outlives each application because destroyGraphicsContext does nothing. Later
  // instances find it here and leave width and height as they were passed.
  if (LibOrn::UIHelpers::SimpleUI::glfw_window == nullptr) {
    BrivoSlicerApplication::createGraphicsContext(width, height);
  }
}

bool TestApplication::createWith(const std::vector<std::string> *args)
{
  if (args == nullptr) {
    return create(0, nullptr, "", 1374, 1024);
  }
  std::vector<std::string> all = {"Brivo"};
  all.insert(all.end(), args->begin(), args->end());
  // argv points into the strings of all, so all must not change from here on. Arguments {"-s",
  // "m.lua"} give a count of 3 and four pointers, the last one null.
  std::vector<char *> argv;
  for (std::string &a : all) {
    argv.push_back(&a[0]);
  }
  argv.push_back(nullptr);
  return create(int(all.size()), argv.data(), "", 1374, 1024);
}

// A name whose files are already there makes the copy throw, as existing files are not
// overwritten, so each name may be given once per home.
std::string installUserPrinters(const std::string &home, const std::vector<std::string> &names)
{
  const std::filesystem::path root = home + ".brivo/brivo-printers/fff";
  for (const std::string &name : names) {
    std::filesystem::create_directories(root / name);
    std::filesystem::copy(std::string(BRIVO_BUILD_DIR) + "/brivo-printers/fff/Ultimaker2", root / name,
                          std::filesystem::copy_options::recursive);
  }
  const std::string none = home + "no-printers";
  std::filesystem::create_directories(none);
  return none;
}

InProcessRun::InProcessRun(const std::vector<std::string> &args, const std::string &printerRoot)
    : m_App(new TestApplication())
{
  m_App->m_PrinterRoot = printerRoot;
  m_Created = m_App->createWith(&args);
  // run is called only after a successful create; otherwise the status is the one create left
  // behind.
  if (!m_Created) {
    m_Status = m_App->exitStatus();
    return;
  }
  m_App->m_ScriptHost->setLibraryPath(BRIVO_LUA_LIBS_DIR);
  m_Status = m_App->run();
}

InProcessRun::~InProcessRun()
{
  // The application goes while both captures still stand, so its closing output does not reach the
  // real streams.
  m_App.reset();
}

// Needs a run whose start-up got as far as createServices, because the cast result is used without
// a check.
FileWritingService &InProcessRun::fileService()
{
  return *dynamic_cast<FileWritingService *>(m_App->getServiceByName("TestService").raw());
}
