// The stepping protocol of service jobs and the registry of services.

#include "brivo/Application.h"
#include "brivo/BrivoSlicerApplication.h"
#include "brivo/PendingService.h"
#include "brivo/View.h"
#include "libservices/ServiceJob.h"
#include "libservices/ServiceRegistry.h"

#include <gtest/gtest.h>

#include <vector>

using LibOrn::Memory::Pointer::DHAutoPtr;

namespace {

// The smallest concrete service: it overrides saveApplicationSettings() with an empty body and
// leaves the rest to ApplicationService, so the tests can check the base defaults through it. It
// also serves as the owner passed to ScriptedJob.
class NamedService : public ApplicationService
{
public:
  explicit NamedService(Application *app) : ApplicationService(app) {}
  void saveApplicationSettings() override {}
};

// A job whose stages finish after a set number of steps each; it records
// the calls it receives.
class ScriptedJob : public ServiceJob<int, int>
{
public:
  ScriptedJob(ApplicationService *s, int slicingSteps) : ServiceJob(s, "out"), m_Slicing(slicingSteps) {}
  // Each prepare hook moves m_State on to its own stage; the step hooks leave the state alone. The
  // tree is ignored, which is why the tests can pass a null pointer.
  void prepareSlicer(DHAutoPtr<CSGTree>) override { m_State = e_Slicing; }
  std::optional<int> stepSlicer() override
  {
    // Logged before the failure check, so an attempt that throws is recorded too.
    m_Log.push_back("slice");
    if (m_FailIn == "slice") {
      throw LibOrn::Errors::Fatal("slicing failed");
    }
    // The count drops before the test, so a job built with 2 returns nullopt on its first call (2
    // to 1) and 7 on its second (1 to 0). A count of 1 or less finishes on the first call.
    if (--m_Slicing > 0) {
      return std::nullopt;
    }
    return 7;
  }
  void prepareProcess(const int &c) override
  {
    m_Log.push_back("prepareProcess " + std::to_string(c));
    m_State = e_Processing;
  }
  std::optional<int> stepProcess() override
  {
    m_Log.push_back("process");
    return 1;
  }
  void prepareSave(int &&) override
  {
    m_Log.push_back("prepareSave");
    m_State = e_Saving;
  }
  bool stepSave() override
  {
    m_Log.push_back("save");
    return true;
  }
  void manageFatalError(const LibOrn::Errors::Fatal &e) override
  {
    // With m_Rethrow set, the base handler is expected to throw the error on out of step(), so the
    // lines below are not reached. Otherwise the job keeps the message and leaves the slicing
    // state.
    if (m_Rethrow) {
      ApplicationServiceProcessor::manageFatalError(e);
    }
    fail(e.message(), e_Quiet);
    m_State = e_Idle;
  }
  void save() override {}
  void setState(int s) { m_State = s; }

  int m_Slicing;
  bool m_Rethrow = false;
  // Only "slice" has an effect, as stepSlicer() alone looks at this.
  std::string m_FailIn;
  std::vector<std::string> m_Log;
};

TEST(ServiceProtocol, StagesFollowEachOther)
{
  NamedService s(nullptr);
  // The counter is static and shared by the whole process, so this holds only while no other job
  // is alive. The inner block destroys the job before the count is checked again.
  EXPECT_EQ(ApplicationServiceProcessor::s_InstanceCounter, 0);
  {
    ScriptedJob job(&s, 2);
    EXPECT_EQ(ApplicationServiceProcessor::s_InstanceCounter, 1);
    job.prepareSlicer(DHAutoPtr<CSGTree>());
    job.step();
    EXPECT_EQ(job.state(), 1); // no contours yet: stepped again next time
    // One slicing step is already used. These three are the second slice, which yields 7 and
    // brings on prepareProcess, then process with prepareSave, then save: six log entries from
    // four steps.
    for (int i = 0; i < 3; ++i) {
      job.step();
    }
    EXPECT_TRUE(job.done());
    EXPECT_EQ(job.m_Log, (std::vector<std::string>{"slice", "slice", "prepareProcess 7", "process",
                                                   "prepareSave", "save"}));
    job.step(); // state 0: nothing
    job.setState(3);
    job.step(); // a job's own waiting state: nothing
    EXPECT_EQ(job.m_Log.size(), 6u);
  }
  EXPECT_EQ(ApplicationServiceProcessor::s_InstanceCounter, 0);
}

TEST(ServiceProtocol, FatalGoesToTheJobOrOnToTheCaller)
{
  NamedService s(nullptr);
  ScriptedJob kept(&s, 1);
  kept.prepareSlicer(DHAutoPtr<CSGTree>());
  kept.m_FailIn = "slice";
  kept.step();
  EXPECT_TRUE(kept.error());
  EXPECT_EQ(kept.errorString(), "slicing failed");

  ScriptedJob thrown(&s, 1);
  thrown.prepareSlicer(DHAutoPtr<CSGTree>());
  thrown.m_FailIn = "slice";
  thrown.m_Rethrow = true;
  EXPECT_THROW(thrown.step(), LibOrn::Errors::Fatal);
}

TEST(ServiceProtocol, BaseServiceDefaults)
{
  NamedService s(nullptr);
  EXPECT_TRUE(s.start(DHAutoPtr<CSGTree>(), "x").isNull());
  EXPECT_EQ(s.getServiceName(), "NoService");
  EXPECT_EQ(s.getShortName(), "No Name");
  // All three start as true, so a flag that customGUI() left untouched would fail the check.
  bool run = true, show = true, hide = true;
  std::string label;
  s.customGUI(run, show, hide, label);
  EXPECT_FALSE(run || show || hide);
  EXPECT_EQ(label, "Advanced");
}

TEST(ServiceRegistry, FiveServicesByNameAndAnEmptySceneFails)
{
  BrivoSlicerApplication app;
  app.m_FilamentMetricsName = BRIVO_BUILD_DIR; // where the build puts the printers
  app.createServices();
  std::vector<std::string> names;
  for (const auto &s : app.m_Services) {
    names.push_back(s.first);
  }
  // Alphabetical, unlike the registration order, which starts with FilamentSlicer.
  EXPECT_EQ(names, (std::vector<std::string>{"DLPSlicer", "FilamentSlicer", "LaserCutSlicer",
                                             "MeshExportService", "SVGSlicer"}));
  // The lookup key and the name a service reports are separate strings and need not match.
  EXPECT_EQ(app.getServiceByName("LaserCutSlicer")->getServiceName(), "LzcutSlicer");
  EXPECT_EQ(app.getServiceByName("FilamentSlicer")->getShortName(), "Slice to GCode");
  EXPECT_EQ(app.getServiceByName("SVGSlicer")->getFileExtension(), "DIR");
  EXPECT_TRUE(app.getServiceByName("Nope").isNull());
  // Two lookups must give the same object, not a new service each time.
  EXPECT_EQ(app.getServiceByName("DLPSlicer").raw(), app.getServiceByName("DLPSlicer").raw());

  // An empty tree still yields a job, which carries the error itself; failing does not count as
  // done. Declared after app, the job is destroyed before it.
  auto job = app.getServiceByName("FilamentSlicer")->start(DHAutoPtr<CSGTree>(new CSGTree()), "a");
  ASSERT_FALSE(job.isNull());
  EXPECT_TRUE(job->error());
  EXPECT_FALSE(job->done());
  EXPECT_EQ(job->errorString(), "Nothing to slice! (nothing was emitted)");
}

// The program's services come from the registry their libraries fill:
// found and built by name, with nothing here naming a service class.
TEST(ServiceRegistry, TheLibrariesRegisterTheFiveServicesInTheirOrder)
{
  struct t_Case
  {
    const char *name;
    const char *title;
  };
  const t_Case cases[] = {{"FilamentSlicer", "Slice to GCode"},
                          {"DLPSlicer", "Slice for DLP"},
                          {"SVGSlicer", "Slice to SVG"},
                          {"LaserCutSlicer", "Contouring for laser cutting"},
                          {"MeshExportService", "Export to mesh"}};
  const std::vector<ServiceRegistry::t_Entry> &entries = ServiceRegistry::global().entries();
  // Must be an ASSERT: the loop runs over entries but also indexes cases, so a sixth entry would
  // read past the array.
  ASSERT_EQ(entries.size(), 5u);
  BrivoSlicerApplication app;
  app.m_FilamentMetricsName = BRIVO_BUILD_DIR; // where the build puts the printers
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, cases[i].name);
    // Orders count from 1: FilamentSlicer at index 0 has order 1.
    EXPECT_EQ(entries[i].order, int(i) + 1);
    // Built straight from the registry, without createServices() having run on this app.
    ServiceRegistry::t_ServicePtr service = ServiceRegistry::global().make(cases[i].name, &app);
    ASSERT_FALSE(service.isNull()) << cases[i].name;
    EXPECT_EQ(service->getShortName(), cases[i].title);
    EXPECT_EQ(service->m_Application, &app);
  }
}

TEST(ServiceRegistry, CurrentServiceSettings)
{
  BrivoSlicerApplication app;
  app.m_FilamentMetricsName = BRIVO_BUILD_DIR; // where the build puts the printers
  app.createServices();
  // Having services is not enough: until m_CurrentService names one, there are no settings to
  // return.
  EXPECT_EQ(app.currentServiceSettings(), nullptr);
  app.m_CurrentService = "DLPSlicer";
  // The settings are the service object itself seen through its EnumerableSettings base, so the
  // cast makes both sides the same pointer type.
  EXPECT_EQ(app.currentServiceSettings(),
            static_cast<EnumerableSettings *>(app.getServiceByName("DLPSlicer").raw()));
}

TEST(ServiceRegistryDeath, DuplicateNameEndsTheProcess)
{
  BrivoSlicerApplication app;
  app.m_FilamentMetricsName = BRIVO_BUILD_DIR; // where the build puts the printers
  app.createServices();
  // createServices() has already taken this name, so the second add must abort. EXPECT_DEATH runs
  // the statement in a child process and matches the text against its stderr, so the test itself
  // carries on.
  EXPECT_DEATH(
      app.addServiceByName("DLPSlicer", Application::AutoPtr<ApplicationService>(new NamedService(&app))),
      "ASSERT FAILED");
}

} // namespace
