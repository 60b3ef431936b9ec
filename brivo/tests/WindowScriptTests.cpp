// Scripts as the main window runs them (no service mode): the bundled
// examples open with their model, and a service function called there is
// reported as one, with the command that runs the script in service mode.

#include "brivo/BrivoScriptHost.h"

#include "libcsgtree_lua/CSGTree_script.h"

#include "TestHome.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <filesystem>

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
  }
  void TearDown() override { m_App.m_Root = LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>(); }

  TestHome m_Home;
  LibOrnTest::CaptureStream m_Err{std::cerr};
  TestApplication m_App;
};

TEST_F(WindowScripts, EveryExampleOpensWithItsModel)
{
  int examples = 0;
  for (const auto &entry : std::filesystem::directory_iterator(BRIVO_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".lua") {
      continue;
    }
    ++examples;
    const Script *script = open(entry.path().string());
    ASSERT_NE(script, nullptr) << entry.path();
    EXPECT_FALSE(script->hasErrors()) << entry.path() << ": " << script->error();
    EXPECT_FALSE(script->emitted().empty()) << entry.path();
    for (const auto &brush : script->emitted()) {
      EXPECT_FALSE(brush.second.empty()) << entry.path() << ", brush " << brush.first;
    }
  }
  EXPECT_GT(examples, 0);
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
