// The plug-in loader with real shared libraries (tests/plugins): where it
// looks, which it opens, the version check, the official identifiers, the
// failures of single plug-ins, the order of the teardown, and plug-ins that
// crash or block start-up.

#include "brivo/PluginLoader.h"
#include "brivo/PluginStartGuard.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class PluginLoader : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Log = m_Home.path() + "plugins.log";
    setenv("BRIVO_TEST_PLUGIN_LOG", m_Log.c_str(), 1);
  }
  void TearDown() override { unsetenv("BRIVO_TEST_PLUGIN_LOG"); }

  // Copies test plug-in `name` into `folder` as `as` (default: name.so).
  void install(const std::string &folder, const std::string &name, const std::string &as = "")
  {
    fs::create_directories(folder);
    fs::copy_file(std::string(BRIVO_TEST_PLUGINS_DIR) + "/" + name + ".so",
                  folder + "/" + (as.empty() ? name + ".so" : as), fs::copy_options::overwrite_existing);
  }
  std::string userFolder() const { return m_Home.brivoFolder() + "brivo-plugins"; }
  std::string programFolder() const { return m_Home.path() + "program/brivo-plugins"; }
  std::unique_ptr<DynamicLinker> linker()
  {
    auto env = std::unique_ptr<BrivoInterface::IPluginEnvironment>(new IApplicationEnvironment());
    return std::unique_ptr<DynamicLinker>(
        new DynamicLinker(m_Home.brivoFolder().substr(0, m_Home.brivoFolder().size() - 1), std::move(env),
                          m_Home.path() + "program"));
  }
  std::vector<std::string> events() const
  {
    std::vector<std::string> lines;
    std::istringstream in(TestHome::read(m_Log));
    for (std::string l; std::getline(in, l);) {
      lines.push_back(l);
    }
    return lines;
  }
  std::vector<std::string> names(const DynamicLinker &l) const
  {
    std::vector<std::string> n;
    for (const auto &p : l.plugins()) {
      n.push_back(p.first);
    }
    return n;
  }

  TestHome m_Home;
  std::string m_Log;
  LibOrnTest::CaptureStream m_Err{std::cerr};
  LibOrnTest::CaptureStream m_Out{std::cout};
};

TEST_F(PluginLoader, NoFolderNoPluginsNoMessage)
{
  auto l = linker();
  EXPECT_FALSE(l->loadPlugins(true));
  EXPECT_TRUE(l->plugins().empty());
  EXPECT_EQ(m_Err.text(), "");
  EXPECT_EQ(l->pluginFolders(), (std::vector<std::string>{programFolder(), userFolder()}));
}

TEST_F(PluginLoader, GoodPluginsRegisterAndTheBadOnesAreRefused)
{
  install(userFolder(), "GoodAlpha");
  install(userFolder(), "GoodBeta");
  install(userFolder(), "BadVersion");
  install(userFolder(), "NoCreate");
  install(userFolder(), "GoodAlpha", "upper.SO");
  install(userFolder(), "GoodAlpha", "versioned.so.1");
  m_Home.write(".brivo/brivo-plugins/readme.txt", "not a plug-in");
  {
    auto l = linker();
    EXPECT_TRUE(l->loadPlugins(true));
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Alpha", "Beta"}));
    const std::string bad = userFolder() + "/BadVersion.so";
    const std::string err = m_Err.text();
    EXPECT_TRUE(
        contains(err, "[DynamicLinker::loadPlugins] plugin '" + bad +
                          "' does not match the brivo-interface library used by Brivo, will be ignored."));
    EXPECT_TRUE(contains(err, "[DynamicLinker::loadPlugins] Version expected: 0.11"));
    EXPECT_TRUE(contains(err, "[DynamicLinker::loadPlugins] Version used un plugin: 0.10"));
    EXPECT_TRUE(contains(err, "[DynamicLinker::loadPlugins] plugin '" + userFolder() +
                                  "/NoCreate.so' has no 'createPlugin' symbol exported, will be ignored!"));
    // Only ".so" files are candidates (their paths are listed).
    EXPECT_FALSE(contains(m_Out.text(), "upper.SO"));
    EXPECT_FALSE(contains(m_Out.text(), "versioned.so.1"));
    EXPECT_TRUE(contains(m_Out.text(), bad + "\n"));
    // The refused plug-in was destroyed and its library closed at once.
    const auto e = events();
    auto created = std::find(e.begin(), e.end(), "create Bad");
    ASSERT_NE(created, e.end());
    ASSERT_LE(created + 3, e.end());
    EXPECT_EQ(*(created + 1), "destroy Bad");
    EXPECT_EQ(*(created + 2), "close Bad");
    EXPECT_EQ(std::count(e.begin(), e.end(), "initialize Bad"), 0);
    std::remove(m_Log.c_str());
  }
  // Teardown: every plug-in disposed of first, then each destroyed and its
  // library closed, in name order.
  EXPECT_EQ(events(), (std::vector<std::string>{"dispose Alpha", "dispose Beta", "destroy Alpha",
                                                "close Alpha", "destroy Beta", "close Beta"}));
}

TEST_F(PluginLoader, WithoutUsePluginsOnlyOfficialPluginsOfTheInstallationAreOpened)
{
  install(userFolder(), "GoodAlpha");
  install(programFolder(), "Official");
  install(programFolder(), "GoodBeta");
  install(programFolder(), "GoodAlpha", "Impostor.so");
  auto l = linker();
  l->setOfficialPlugins({{DynamicLinker::s_OfficialPluginGUIDs[0], "Official.so"},
                         {DynamicLinker::s_OfficialPluginGUIDs[1], "Impostor.so"}});
  EXPECT_TRUE(l->loadPlugins(false));
  EXPECT_EQ(names(*l), (std::vector<std::string>{"Official"}));
  const auto e = events();
  // Nothing else was even opened: no code of theirs ran...
  EXPECT_EQ(std::count(e.begin(), e.end(), "create Beta"), 0);
  // ...except the one under an official name, refused for its identifier.
  EXPECT_EQ(std::count(e.begin(), e.end(), "create Alpha"), 1);
  EXPECT_EQ(std::count(e.begin(), e.end(), "close Alpha"), 1);
  EXPECT_EQ(std::count(e.begin(), e.end(), "initialize Alpha"), 0);
}

TEST_F(PluginLoader, WithoutUsePluginsThePreviewerLibrariesAreNeverOpened)
{
  // The previewers have no identifier: under their own file names in the
  // installation folder, nothing of them runs unless use_plugins is on.
  for (const DynamicLinker::t_OfficialPlugin &o : DynamicLinker::defaultOfficialPlugins()) {
    EXPECT_EQ(o.library.find("Previewer"), std::string::npos) << o.library;
  }
  install(programFolder(), "GoodAlpha", "PluginSpherePreviewer.so");
  install(programFolder(), "GoodBeta", "PluginTubePreviewer.so");
  {
    auto l = linker();
    EXPECT_TRUE(l->loadPlugins(false));
    EXPECT_TRUE(l->plugins().empty());
  }
  EXPECT_TRUE(events().empty());
  {
    auto l = linker();
    EXPECT_TRUE(l->loadPlugins(true));
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Alpha", "Beta"}));
  }
}

TEST_F(PluginLoader, FailuresOfSinglePlugins)
{
  install(userFolder(), "FailInit");
  install(userFolder(), "NoDestroy");
  install(userFolder(), "GoodAlpha");
  install(userFolder(), "AlphaAgain");
  m_Home.write(".brivo/brivo-plugins/broken.so", "not a shared library");
  {
    auto l = linker();
    l->loadPlugins(true);
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Alpha", "Keeper"}));
    const std::string err = m_Err.text();
    EXPECT_TRUE(contains(err, "[DynamicLinker::loadModules] plugin '" + userFolder() +
                                  "/FailInit.so' failed to initialize properly"));
    EXPECT_TRUE(contains(err, "[DynamicLinker::loadPlugins] could not load plugin '" + userFolder() +
                                  "/broken.so' Error: "));
    EXPECT_TRUE(contains(
        err, "[DynamicLinker::loadPlugins] plugin '" + userFolder() +
                 "/NoDestroy.so' has no 'destroyPlugin' external function, plugin will not be destroyed!"));
    const auto e = events();
    EXPECT_EQ(std::count(e.begin(), e.end(), "destroy Failing"), 1);
    EXPECT_EQ(std::count(e.begin(), e.end(), "close Failing"), 1);
    // Two plug-ins named Alpha: the later one stays, the earlier one is
    // disposed of, destroyed and closed.
    EXPECT_EQ(std::count(e.begin(), e.end(), "initialize Alpha"), 2);
    EXPECT_EQ(std::count(e.begin(), e.end(), "destroy Alpha"), 1);
    m_Err.take();
  }
  EXPECT_TRUE(contains(m_Err.text(),
                       "[DynamicLinker::~DynamicLinker] plugin 'Keeper' has no 'destroyPlugin' external "
                       "function, plugin will not be destroyed!"));
  const auto e = events();
  EXPECT_EQ(std::count(e.begin(), e.end(), "dispose Keeper"), 1);
  EXPECT_EQ(std::count(e.begin(), e.end(), "destroy Keeper"), 0);
}

// A plug-in that crashes while starting takes Brivo with it; the next start
// names it and the step it was in, disables it, and says how to enable it
// again, which works.
struct t_CrashCase
{
  const char *name;
  const char *library;
  const char *step;
};

class PluginCrash : public PluginLoader, public ::testing::WithParamInterface<t_CrashCase>
{
};

TEST_P(PluginCrash, IsReportedAndDisabledAtTheNextStart)
{
  const t_CrashCase &c = GetParam();
  install(userFolder(), c.library);
  install(userFolder(), "GoodAlpha");
  const std::string path = userFolder() + "/" + c.library + ".so";
  const std::string list = m_Home.brivoFolder() + "disabled_plugins.txt";
  EXPECT_EXIT(linker()->loadPlugins(true), ::testing::KilledBySignal(SIGSEGV), "");
  {
    auto l = linker();
    l->loadPlugins(true);
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Alpha"}));
    EXPECT_TRUE(contains(m_Err.text(), "[DynamicLinker] plugin '" + path +
                                           "' did not finish starting last time: Brivo ended while it ran " +
                                           c.step +
                                           " (a crash, or Brivo was stopped); it is disabled. To enable it "
                                           "again, delete its line from '" +
                                           list + "'"))
        << m_Err.text();
    EXPECT_TRUE(contains(TestHome::read(list), "\n" + path + "\n"));
  }
  m_Err.take();
  {
    auto l = linker();
    l->loadPlugins(true);
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Alpha"}));
    EXPECT_TRUE(contains(m_Err.text(), "[DynamicLinker] plugin '" + path +
                                           "' is disabled and was not loaded; to enable it again, delete its "
                                           "line from '" +
                                           list + "'"))
        << m_Err.text();
    EXPECT_FALSE(contains(m_Err.text(), "did not finish starting"));
  }
  // The user deletes the line: the plug-in is opened again (and crashes
  // again).
  std::string rest;
  std::istringstream in(TestHome::read(list));
  for (std::string line; std::getline(in, line);) {
    if (line != path) {
      rest += line + "\n";
    }
  }
  m_Home.write(".brivo/disabled_plugins.txt", rest);
  EXPECT_EXIT(linker()->loadPlugins(true), ::testing::KilledBySignal(SIGSEGV), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginCrash,
    ::testing::Values(t_CrashCase{"InInitialize", "CrashInit", "initialize"},
                      t_CrashCase{"WhenOpened", "CrashOpen", "the initialisers of its library"}),
    [](const testing::TestParamInfo<t_CrashCase> &i) { return std::string(i.param.name); });

// A start that records nothing (service mode) writes no file in the
// per-user folder: a plug-in that crashes leaves no marker behind, and the
// marker of an earlier crash is only read, its plug-in not loaded in that
// start; the next start that records disables it.
TEST_F(PluginLoader, AStartThatDoesNotRecordLeavesThePerUserFolderAlone)
{
  install(userFolder(), "CrashInit");
  install(userFolder(), "GoodAlpha");
  const std::string crashing = userFolder() + "/CrashInit.so";
  const std::string folder = m_Home.brivoFolder();
  const auto snapshot = [&folder]() {
    std::vector<std::string> entries;
    for (const auto &e : fs::directory_iterator(folder)) {
      entries.push_back(e.path().filename().string() + ": " +
                        (e.is_regular_file() ? TestHome::read(e.path().string()) : std::string("folder")));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  const auto quiet = [this]() {
    auto l = linker();
    l->setRecordStarts(false);
    return l;
  };
  const std::vector<std::string> before = snapshot();
  EXPECT_EXIT(quiet()->loadPlugins(true), ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(snapshot(), before);
  // What a recording start that crashed leaves.
  EXPECT_EXIT(linker()->loadPlugins(true), ::testing::KilledBySignal(SIGSEGV), "");
  const std::vector<std::string> crashed = snapshot();
  ASSERT_EQ(crashed.size(), before.size() + 1);
  {
    auto l = quiet();
    l->loadPlugins(true);
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Alpha"}));
    EXPECT_TRUE(
        contains(m_Err.text(), "[DynamicLinker] plugin '" + crashing +
                                   "' did not finish starting last time: Brivo ended while it ran "
                                   "initialize (a crash, or Brivo was stopped); service mode does not "
                                   "load it, and the next start with the window disables it"))
        << m_Err.text();
  }
  EXPECT_EQ(snapshot(), crashed);
  m_Err.take();
  {
    auto l = linker();
    l->loadPlugins(true);
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Alpha"}));
    EXPECT_TRUE(contains(m_Err.text(), "' did not finish starting last time")) << m_Err.text();
  }
  EXPECT_TRUE(contains(TestHome::read(folder + "disabled_plugins.txt"), "\n" + crashing + "\n"));
}

// A Brivo starting beside one that is loading a plug-in (same home) leaves
// that one's record alone: the plug-in is not taken for a crashed one.
TEST_F(PluginLoader, AnotherStartInProgressIsNoCrash)
{
  install(userFolder(), "GoodAlpha");
  const std::string folder = m_Home.brivoFolder().substr(0, m_Home.brivoFolder().size() - 1);
  PluginStartGuard other(folder, std::chrono::milliseconds(60000));
  other.enter(userFolder() + "/GoodAlpha.so", "initialize");
  auto l = linker();
  l->loadPlugins(true);
  EXPECT_EQ(names(*l), (std::vector<std::string>{"Alpha"}));
  EXPECT_FALSE(contains(m_Err.text(), "did not finish starting")) << m_Err.text();
  EXPECT_FALSE(fs::exists(m_Home.brivoFolder() + "disabled_plugins.txt"));
  other.finished();
}

// A plug-in that takes longer than the bound is reported while start-up
// waits for it, then again with its length; it loads and stays enabled.
TEST_F(PluginLoader, SlowPluginIsReportedAndStillLoads)
{
  install(userFolder(), "SlowInit");
  const std::string path = userFolder() + "/SlowInit.so";
  for (int start = 0; start < 2; ++start) {
    auto l = linker();
    l->setStartBound(std::chrono::milliseconds(100));
    l->loadPlugins(true);
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Slow"}));
  }
  const std::string err = m_Err.text();
  EXPECT_TRUE(contains(err, "[DynamicLinker] plugin '" + path + "' has blocked start-up for "));
  EXPECT_TRUE(contains(err, " s in initialize; Brivo waits for it (if it never returns, stop Brivo: the "
                            "plug-in is then disabled at the next start)"))
      << err;
  EXPECT_TRUE(contains(err, "[DynamicLinker] plugin '" + path + "' blocked start-up for 0.")) << err;
  EXPECT_FALSE(contains(err, "did not finish starting")) << err;
  EXPECT_FALSE(fs::exists(m_Home.brivoFolder() + "disabled_plugins.txt"));
  // Each start left no record behind.
  for (const auto &e : fs::directory_iterator(m_Home.brivoFolder())) {
    EXPECT_NE(e.path().filename().string().rfind("plugin_start.", 0), 0u) << e.path();
  }
}

} // namespace
