// The slicer application's model slots and generated scene script.

#include "brivo/BrivoScriptHost.h"
#include "brivo/BrivoSlicerApplication.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree_lua/CSGTree_script.h"

#include "TestHome.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The slicer application with what loadFile needs, without a window.
class SlicerApp : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_App.m_Environment = Application::AutoPtr<Environment>(new Environment(&m_App, false));
    m_App.m_ScriptHost = m_App.createScriptHost();
    m_App.m_ScriptHost->setLibraryPath(BRIVO_LUA_LIBS_DIR);
  }

  TestHome m_Home;
  BrivoSlicerApplication m_App;
};

TEST(SceneScript, LuaQuoteReadsBackTheSameBytes)
{
  const std::string names[] = {"plain/path.stl", "it's \"odd\"\\.stl", "line\nbreak]].stl",
                               "')os.exit(1)--.stl", std::string("nul\0byte", 8)};
  for (const std::string &n : names) {
    lua_State *L = luaL_newstate();
    std::string chunk = "return " + BrivoSlicerApplication::luaQuote(n);
    ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0) << chunk;
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    size_t len = 0;
    const char *s = lua_tolstring(L, -1, &len);
    EXPECT_EQ(std::string(s, len), n);
    lua_close(L);
  }
}

TEST_F(SlicerApp, MeshesFillSlotsThroughTheSceneScript)
{
  std::string a = m_Home.write("m/a.stl", c_TriangleStl);
  std::string b = m_Home.write("m/b.STL", c_TriangleStl);
  bool isMesh = true;
  auto tree = m_App.loadFile(a, &isMesh, 0);
  EXPECT_FALSE(isMesh);
  EXPECT_EQ(m_App.m_LastModelPath, a);
  ASSERT_NE(dynamic_cast<CSGTree_script *>(tree.raw()), nullptr);
  EXPECT_FALSE(tree->hasErrors());
  m_App.setTransform(10, 20, 30, 2, 3);
  std::string text = m_App.sceneScriptText();
  EXPECT_EQ(text, "emit(Void)\nm0 = load('" + a + "')\nm0 = rotate(10,20,30) * scale(2) * m0\nemit(m0, 0)\n");
  EXPECT_EQ(TestHome::read(m_App.scriptFile()), text);

  // The extension test ignores case; the second mesh joins slot 1.
  tree = m_App.loadFile(b, &isMesh, 1);
  EXPECT_EQ(m_App.modelPaths()[1], b);
  EXPECT_NE(m_App.sceneScriptText().find("emit(m1, 1)"), std::string::npos);
  // The script's scene: brush 0 and brush 1, each over the loaded mesh.
  auto *script = dynamic_cast<CSGTree_script *>(tree.raw());
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->script()->emitted().size(), 2u);
}

// What another run (or anyone) left in the per-user folder under the names
// a scene script may take.
enum e_Planted
{
  e_Nothing,
  e_OtherRunsScript, // a regular file
  e_LinkOutside,     // a symbolic link to a file outside the folder
  e_DanglingLink,    // a symbolic link to nothing
};

struct t_PlantedCase
{
  const char *name;
  e_Planted first;  // at slicer_<second>.lua
  e_Planted second; // at slicer_<second>_<pid>.lua
  int taken;        // the name the run's scene script takes (0, 1, 2)
};

void PrintTo(const t_PlantedCase &c, std::ostream *os)
{
  *os << c.name;
}

class PlantedNames : public SlicerApp
{
protected:
  // The name the scene script takes at `attempt` (as the application forms
  // it); ask before the first write.
  std::string nameAt(int attempt) const
  {
    const std::string first = m_App.scriptFile();
    const std::string stem = first.substr(0, first.size() - 4);
    if (attempt == 0) {
      return first;
    }
    const std::string pid = std::to_string(long(getpid()));
    return stem + "_" + pid + (attempt > 1 ? "_" + std::to_string(attempt) : std::string()) + ".lua";
  }
  void plant(e_Planted what, const std::string &at)
  {
    namespace fs = std::filesystem;
    if (what == e_OtherRunsScript) {
      std::ofstream(at) << "emit(sphere(1), 0)\n";
    } else if (what == e_LinkOutside) {
      fs::create_symlink(m_Outside, at);
    } else if (what == e_DanglingLink) {
      fs::create_symlink(m_Home.path() + "nothing-here", at);
    }
  }
  // Every entry of the per-user folder: a file's bytes or a link's target.
  std::map<std::string, std::string> entries() const
  {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> found;
    for (const fs::directory_entry &e : fs::directory_iterator(m_Home.brivoFolder())) {
      found[e.path().string()] =
          e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : TestHome::read(e.path().string());
    }
    return found;
  }
  std::string m_Outside = m_Home.write("outside.txt", "the user's own file\n");
};

class ScriptNames : public PlantedNames, public ::testing::WithParamInterface<t_PlantedCase>
{
};

// Every run of one second wrote slicer_<second>.lua.tmp (opened with
// O_TRUNC, following a link) and renamed it over slicer_<second>.lua: a link
// planted at the temporary name had the file it pointed to overwritten, and
// a window's scene script of the same second was replaced, then deleted.
// The scene script now takes the first name nothing bears, through a fresh
// temporary of its own, replaces only its own file and removes only that.
TEST_P(ScriptNames, TheSceneScriptTakesAFreeNameAndTouchesNothingElse)
{
  const t_PlantedCase &c = GetParam();
  mkdir(m_Home.brivoFolder().c_str(), 0700);
  const std::string names[] = {nameAt(0), nameAt(1), nameAt(2)};
  plant(c.first, names[0]);
  plant(c.second, names[1]);
  // The temporary name every run used before.
  plant(e_LinkOutside, names[0] + ".tmp");
  const std::map<std::string, std::string> planted = entries();

  auto tree = m_App.loadFile(m_Home.write("a.stl", c_TriangleStl), nullptr, 0);
  ASSERT_FALSE(tree.isNull());
  EXPECT_FALSE(tree->hasErrors());
  EXPECT_EQ(m_App.scriptFile(), names[c.taken]);
  EXPECT_EQ(TestHome::read(m_App.scriptFile()), m_App.sceneScriptText());
  // A rewrite goes to the same file.
  m_App.setTransform(0, 0, 90, 2, 0);
  EXPECT_EQ(m_App.scriptFile(), names[c.taken]);
  EXPECT_EQ(TestHome::read(m_App.scriptFile()), m_App.sceneScriptText());
  std::map<std::string, std::string> now = entries();
  now.erase(m_App.scriptFile());
  EXPECT_EQ(now, planted);
  EXPECT_EQ(TestHome::read(m_Outside), "the user's own file\n");

  m_App.dispose();
  EXPECT_EQ(entries(), planted);
  EXPECT_EQ(TestHome::read(m_Outside), "the user's own file\n");
}

INSTANTIATE_TEST_SUITE_P(
    Planted, ScriptNames,
    ::testing::Values(t_PlantedCase{"NothingThere", e_Nothing, e_Nothing, 0},
                      t_PlantedCase{"AnotherRunsScript", e_OtherRunsScript, e_Nothing, 1},
                      t_PlantedCase{"ALinkOutside", e_LinkOutside, e_Nothing, 1},
                      t_PlantedCase{"ADanglingLink", e_DanglingLink, e_Nothing, 1},
                      t_PlantedCase{"BothNamesTaken", e_OtherRunsScript, e_LinkOutside, 2}),
    [](const ::testing::TestParamInfo<t_PlantedCase> &info) { return std::string(info.param.name); });

class InPlaceOfTheScript : public PlantedNames, public ::testing::WithParamInterface<e_Planted>
{
};

// What takes the place of the run's scene script while it runs is not
// replaced by the next rewrite, nor removed at the end; a file removed is
// made anew.
TEST_P(InPlaceOfTheScript, ARewriteReplacesOnlyTheRunsOwnFile)
{
  const e_Planted what = GetParam();
  m_App.loadFile(m_Home.write("a.stl", c_TriangleStl), nullptr, 0);
  const std::string path = m_App.scriptFile();
  std::filesystem::remove(path);
  plant(what, path);
  const std::map<std::string, std::string> before = entries();
  LibOrnTest::CaptureStream err(std::cerr);
  m_App.setTransform(0, 0, 90, 2, 0);
  if (what == e_Nothing) {
    EXPECT_EQ(TestHome::read(path), m_App.sceneScriptText());
    m_App.dispose();
    EXPECT_FALSE(std::filesystem::exists(path));
    return;
  }
  EXPECT_TRUE(contains(err.text(), "Cannnot write script!")) << err.text();
  EXPECT_TRUE(contains(err.text(),
                       "[Application] scene script '" + path + "': it is no longer the file this run wrote"))
      << err.text();
  EXPECT_EQ(entries(), before);
  // Nor is it loaded as the scene.
  EXPECT_TRUE(m_App.loadFile(m_Home.write("b.stl", c_TriangleStl), nullptr, 1).isNull());
  m_App.dispose();
  EXPECT_EQ(entries(), before);
  EXPECT_EQ(TestHome::read(m_Outside), "the user's own file\n");
}

INSTANTIATE_TEST_SUITE_P(Planted, InPlaceOfTheScript,
                         ::testing::Values(e_Nothing, e_OtherRunsScript, e_LinkOutside, e_DanglingLink));

// Two runs of one second in one process (one pid) keep their own files.
TEST_F(SlicerApp, TwoRunsOfOneSecondKeepTheirOwnScripts)
{
  BrivoSlicerApplication other;
  other.m_Environment = Application::AutoPtr<Environment>(new Environment(&other, false));
  other.m_ScriptHost = other.createScriptHost();
  other.m_ScriptHost->setLibraryPath(BRIVO_LUA_LIBS_DIR);
  const std::string a = m_Home.write("a.stl", c_TriangleStl);
  const std::string b = m_Home.write("b.stl", c_TriangleStl);
  m_App.loadFile(a, nullptr, 0);
  other.loadFile(b, nullptr, 0);
  EXPECT_NE(m_App.scriptFile(), other.scriptFile());
  EXPECT_TRUE(contains(TestHome::read(m_App.scriptFile()), a));
  EXPECT_TRUE(contains(TestHome::read(other.scriptFile()), b));
  other.dispose();
  EXPECT_TRUE(contains(TestHome::read(m_App.scriptFile()), a));
}

// In service mode the scene of a mesh lives in memory: nothing is written
// into the per-user folder, and the scene is the same.
TEST_F(SlicerApp, InServiceModeTheSceneScriptStaysInMemory)
{
  m_App.m_ServiceMode = true;
  mkdir(m_Home.brivoFolder().c_str(), 0700);
  const std::string a = m_Home.write("m/a.stl", c_TriangleStl);
  auto tree = m_App.loadFile(a, nullptr, 0);
  auto *script = dynamic_cast<CSGTree_script *>(tree.raw());
  ASSERT_NE(script, nullptr);
  EXPECT_FALSE(tree->hasErrors());
  EXPECT_EQ(script->script()->emitted().size(), 1u);
  EXPECT_TRUE(script->script()->inMemory());
  EXPECT_EQ(script->script()->path(), m_Home.brivoFolder());
  m_App.setTransform(0, 0, 90, 2, 0);
  EXPECT_TRUE(std::filesystem::is_empty(m_Home.brivoFolder()));
  m_App.dispose();
  EXPECT_TRUE(std::filesystem::is_empty(m_Home.brivoFolder()));
}

TEST_F(SlicerApp, QuotesInPathsCannotBreakTheScript)
{
  std::string odd = m_Home.write("it's ')os.exit(3)--.stl", c_TriangleStl);
  auto tree = m_App.loadFile(odd, nullptr, 0);
  ASSERT_FALSE(tree.isNull());
  EXPECT_FALSE(tree->hasErrors());
}

TEST_F(SlicerApp, ASlotBeyondTheEighthIsRefused)
{
  std::string a = m_Home.write("a.stl", c_TriangleStl);
  LibOrnTest::CaptureStream err(std::cerr);
  auto tree = m_App.loadFile(a, nullptr, 8);
  EXPECT_TRUE(tree.isNull());
  EXPECT_NE(err.text().find("only 8 models can be loaded at once"), std::string::npos);
  EXPECT_EQ(m_App.modelPaths().size(), 8u);
}

TEST_F(SlicerApp, ALuaFileEmptiesTheSlots)
{
  std::string a = m_Home.write("a.stl", c_TriangleStl);
  std::string lua = m_Home.write("s.lua", "emit(sphere(2), 0)\n");
  m_App.loadFile(a, nullptr, 0);
  EXPECT_TRUE(m_App.sceneScriptInUse());
  auto tree = m_App.loadFile(lua, nullptr, 0);
  EXPECT_FALSE(m_App.sceneScriptInUse());
  EXPECT_EQ(m_App.modelPaths()[0], "");
  EXPECT_EQ(m_App.m_LastModelPath, "");
  EXPECT_EQ(m_App.environment()->m_CurrentFile, lua);
  // setTransform does nothing while a plain Lua file is the scene.
  std::string before = m_App.sceneScriptText();
  m_App.setTransform(1, 2, 3, 4, 0);
  EXPECT_EQ(m_App.sceneScriptText(), before);
}

TEST_F(SlicerApp, EffectNamesFallBackToEnglish)
{
  std::string effect =
      m_Home.write("e.lua", "name_en = 'Twist'\ndescription_en = 'Turns it'\nname_fr = 'Torsion'\n");
  std::string name, description;
  LibOrnTest::CaptureStream err(std::cerr);
  BrivoSlicerApplication::localizedNameAndDescriptionFromScript(effect, "fr", name, description);
  EXPECT_EQ(name, "Torsion");
  EXPECT_EQ(description, "Turns it");
  EXPECT_NE(err.text().find("[Localization] No (fr) description for effect"), std::string::npos);
  std::string endless = m_Home.write("loop.lua", "while true do end\n");
  BrivoSlicerApplication::localizedNameAndDescriptionFromScript(endless, "es", name, description);
  EXPECT_EQ(name, "No name");
  EXPECT_EQ(description, "No description");
}

} // namespace

namespace {

TEST_F(SlicerApp, AMeshFileLoadedAsItIsIsAHandleOverAMeshNode)
{
  std::string p = m_Home.write("part.stl", c_TriangleStl);
  bool isMesh = false;
  auto tree = m_App.Application::loadFile(p, &isMesh, 0);
  ASSERT_TRUE(isMesh);
  EXPECT_EQ(tree->toString(), "<handle:" + p + ">(<mesh: file," + p + ">)");
  EXPECT_EQ(tree->type(), "<handle>");
  EXPECT_FALSE(tree->isPrimitive());
  EXPECT_EQ(tree->getNumChildren(), 1);
  EXPECT_EQ(&tree->getChild(1), &CSGTree::s_EmptyNode);
  EXPECT_EQ(tree->hash(), "");
  auto *mesh = dynamic_cast<CSGTree_mesh *>(tree->getChild(0).raw());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->hash(), "");
  // Cloning the handle clones its child; cloning the mesh node shares the mesh.
  t_CSGTreeHandle copy(tree->clone());
  EXPECT_NE(copy->getChild(0).raw(), tree->getChild(0).raw());
  t_CSGTreeHandle meshCopy(mesh->clone());
  EXPECT_EQ(dynamic_cast<CSGTree_mesh *>(meshCopy.raw())->m_Mesh.raw(), mesh->m_Mesh.raw());
  // Boxes follow the node's own transform.
  tree->m_Transform = LibOrn::Math::Matrix4x4<float>::translation(LibOrn::Math::v3f(1, 2, 3));
  auto box = tree->bbox();
  EXPECT_EQ(box.mins, LibOrn::Math::v3f(1, 2, 3));
  EXPECT_EQ(box.maxs, LibOrn::Math::v3f(11, 7, 5));
  EXPECT_EQ(m_App.environment()->m_CurrentFile, p);
}

} // namespace
