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

#include <fstream>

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

// Regression: every run removed slicer_<start second>.lua at its end, so a
// service run ending beside a window started in the same second deleted the
// window's scene script.
TEST_F(SlicerApp, TheEndOfARunRemovesOnlyTheSceneScriptItWrote)
{
  const std::string path = m_App.scriptFile();
  m_Home.write(path.substr(m_Home.path().size()), "emit(m0, 0)\n");
  m_App.dispose();
  EXPECT_EQ(TestHome::read(path), "emit(m0, 0)\n");

  m_App.loadFile(m_Home.write("a.stl", c_TriangleStl), nullptr, 0);
  ASSERT_NE(TestHome::read(path), "emit(m0, 0)\n");
  m_App.dispose();
  EXPECT_FALSE(std::ifstream(path).good());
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
