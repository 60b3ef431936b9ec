#pragma once
// Services for the tests (never registered by the program): one whose job
// writes a small text file through the three stages, with a setting of
// every kind scripts can set; one whose job raises Fatal from a step.  And
// the application that registers them beside the five services and runs
// start-up and service mode in-process.

#include "brivo/BrivoSlicerApplication.h"

#include "LibOrn/System/Time.h"
#include "LibOrn/System/tests/TestSupport.h"

#include <memory>
#include <string>
#include <vector>

class FileWritingService : public ApplicationService
{
public:
  explicit FileWritingService(Application *app);
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
  start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output) override;
  void saveApplicationSettings() override {}

  float m_LayerHeight = 0.2f, m_HeightMin = 0.05f, m_HeightMax = 1.0f;
  int m_Shells = 2, m_ShellsMin = 1, m_ShellsMax = 10;
  int m_Pattern = 0;
  int m_PatternChanges = 0;
  bool m_Brim = false;
  std::string m_Label = "none";
  EnumerableSettings::t_Ratios m_Mix;
};

class ThrowingService : public ApplicationService
{
public:
  explicit ThrowingService(Application *app);
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
  start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output) override;
  void saveApplicationSettings() override {}
};

// A service whose job takes `m_Steps` steps, each advancing the installed
// manual clock (when there is one) by `m_StepMs` (or else sleeping for
// s_SleepMs when that is positive): it writes its output under
// a temporary name, one line per step, and renames it when complete; a
// cancel removes the temporary file.
class SlowService : public ApplicationService
{
public:
  explicit SlowService(Application *app);
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
  start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output) override;
  void saveApplicationSettings() override {}

  int m_Steps = 12;
  int m_StepMs = 20;
  int m_StepsDone = 0; // over every job of the service
  int m_Cancels = 0;
  static LibOrn::System::Time::ManualClock *s_Clock;
  static int s_SleepMs;
  // Positive: the job puts its output in place as the writers do (in
  // folders made for it, through a registered temporary), then works this
  // long in its last step before it is done.
  static int s_LateMs;
};

// The slicer application with the test services.  Every instance of a test
// process shares one window and GL context, made by the first and kept to
// the end: the GPU layer keeps process-wide objects of the context it first
// ran in (the program itself has one context per process).
class TestApplication : public BrivoSlicerApplication
{
public:
  void createServices() override;
  void createGraphicsContext(int &width, int &height) override;
  void destroyGraphicsContext() override {}
  // create with the program name and `args` (null: no command line).
  bool createWith(const std::vector<std::string> *args);

  // The folder holding "brivo-printers/fff"; empty: the build folder's.
  std::string m_PrinterRoot;
};

// Printers in the per-user folder, as a user installs them: copies of the
// shipped Ultimaker2 named `names` in "<home>.brivo/brivo-printers/fff/"
// (home: a TestHome's path, ending with "/").  Returns a folder without
// printers for TestApplication::m_PrinterRoot, so that the search finds the
// per-user folder first.
std::string installUserPrinters(const std::string &home, const std::vector<std::string> &names);

// Start-up and service mode in-process: create with `args` (after the
// program name), then run; standard output and error are captured.
class InProcessRun
{
public:
  // printerRoot: as TestApplication::m_PrinterRoot.
  explicit InProcessRun(const std::vector<std::string> &args, const std::string &printerRoot = "");
  ~InProcessRun();
  int status() const { return m_Status; }
  bool created() const { return m_Created; }
  std::string out() const { return m_Out.text(); }
  std::string err() const { return m_Err.text(); }
  TestApplication &app() { return *m_App; }
  FileWritingService &fileService();

private:
  LibOrnTest::CaptureStream m_Out{std::cout};
  LibOrnTest::CaptureStream m_Err{std::cerr};
  std::unique_ptr<TestApplication> m_App;
  bool m_Created = false;
  int m_Status = -1;
};
