// Scripts as the main window runs them (no service mode): the bundled
// examples open with their model, and a service function called there is
// reported as one, with the command that runs the script in service mode.

#include "brivo/BrivoScriptHost.h"

#include "libcellular/LibCellTex.h"

#include "libcsgtree_lua/CSGTree_script.h"

#include "TestHome.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class WindowScripts : public ::testing::Test
{
protected:
  // Opens `file` as File > Open does and answers the script that ran (null
  // when the scene is not a script).
  const Script *open(const std::string &file)
  {
    m_App.m_ScriptHost->setLibraryPath(BRIVO_LUA_LIBS_DIR);
    m_App.loadModelFromFile(file, 0);
    auto *node = dynamic_cast<CSGTree_script *>(m_App.m_Root.raw());
    return node == nullptr ? nullptr : node->script().raw();
  }
  void SetUp() override
  {
    char name[] = "Brivo";
    char *argv[] = {name, nullptr};
    ASSERT_TRUE(m_App.create(1, argv, "", 640, 480));
    // The examples' point distributions at a quarter of the generator's
    // side: a sixteenth of the fragments on software GL, the same script.
    LibCellTex::s_DefaultResolution = 256;
  }
  void TearDown() override
  {
    m_App.m_Root = LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>();
    LibCellTex::s_DefaultResolution = m_Resolution;
  }

  const int m_Resolution = LibCellTex::s_DefaultResolution;

  TestHome m_Home;
  LibOrnTest::CaptureStream m_Err{std::cerr};
  TestApplication m_App;
};

// The bundled examples' scripts, by file name (sorted).
std::vector<std::string> exampleScripts()
{
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(BRIVO_EXAMPLES_DIR)) {
    if (entry.path().extension() == ".lua") {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One case an example, so that each reports on its own and the long ones
// can run beside the others.
class WindowExamples : public WindowScripts, public ::testing::WithParamInterface<std::string>
{
};

// The examples run from a copy in the test home: some write files beside
// themselves (dump), which must not land in the source tree.
TEST_P(WindowExamples, OpensWithItsModel)
{
  const std::string folder = m_Home.path() + "examples";
  std::filesystem::copy(BRIVO_EXAMPLES_DIR, folder, std::filesystem::copy_options::recursive);
  const std::string path = folder + "/" + GetParam();
  const Script *script = open(path);
  ASSERT_NE(script, nullptr) << path;
  EXPECT_FALSE(script->hasErrors()) << path << ": " << script->error();
  EXPECT_FALSE(script->emitted().empty()) << path;
  for (const auto &brush : script->emitted()) {
    EXPECT_FALSE(brush.second.empty()) << path << ", brush " << brush.first;
  }
}

INSTANTIATE_TEST_SUITE_P(Bundled, WindowExamples, ::testing::ValuesIn(exampleScripts()),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                           return i.param.substr(0, i.param.size() - 4);
                         });

TEST(WindowExampleFolder, HoldsScripts)
{
  EXPECT_FALSE(exampleScripts().empty()) << BRIVO_EXAMPLES_DIR;
}

TEST_F(WindowScripts, ACalledServiceFunctionSaysItBelongsToServiceMode)
{
  for (const std::string &name : serviceFunctionNames()) {
    const std::string file = m_Home.write("model.lua", "emit(sphere(1), 0)\n" + name + "('x')\n");
    const Script *script = open(file);
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->hasErrors()) << name;
    EXPECT_TRUE(contains(script->error(),
                         ":2: " + name + " is a service-mode function: run the script with Brivo -s " + file))
        << script->error();
  }
  // Any other missing function keeps Lua's own words.
  const Script *script = open(m_Home.write("model.lua", "emit(sphere(1), 0)\nrun_services('x')\n"));
  ASSERT_NE(script, nullptr);
  EXPECT_TRUE(contains(script->error(), "attempt to call global 'run_services' (a nil value)"))
      << script->error();
}

} // namespace
