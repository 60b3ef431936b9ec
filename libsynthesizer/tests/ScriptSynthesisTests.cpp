// The script function synthesize and the work behind it.

#include "SynthTestHelpers.h"

#include "libsynthesizer/LuaSynthesize.h"
#include "libsynthesizer/SynthesizeShape.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_volume.h"
#include "libcsgtree_lua/LuaShape.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"
#include "libcsgtree_lua/ScriptTreeTypes.h"
#include "libsynthesizer/SurfaceVoxelExtractor.h"

#include "GLTestContext.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using LibOrn::GLHelpers::Testing::ensureGLContext;

namespace {

// Records the fields the script stores.
class FieldRecorder : public ScriptHostApplication
{
public:
  bool serviceMode() const override { return true; }
  // Only infill_field is recorded at once. Another name goes to the base class first, whose error
  // for an unknown setting leaves this method before anything is recorded. So calls counts the
  // fields that got through, and the other members describe the last of them.
  void storeFieldSetting(const std::string &name, int sx, int sy, int sz, int channels,
                         const std::vector<uint8_t> &texels, const float boxMin[3],
                         const float boxMax[3]) override
  {
    if (name != "infill_field") {
      ScriptHostApplication::storeFieldSetting(name, sx, sy, sz, channels, texels, boxMin, boxMax);
    }
    ++calls;
    size[0] = sx;
    size[1] = sy;
    size[2] = sz;
    this->channels = channels;
    this->texels = texels;
    for (int k = 0; k < 3; ++k) {
      mn[k] = boxMin[k];
      mx[k] = boxMax[k];
    }
  }
  int calls = 0;
  int size[3] = {0, 0, 0};
  int channels = 0;
  std::vector<uint8_t> texels;
  float mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
};

class SynthesizeScript : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Host = ScriptHostPtr(new ScriptHost(&m_App));
    m_Host->setLibraryPath(BRIVO_LUA_LIBS_DIR);
    m_Host->registerLuaModule(bindLuaModuleSynthesis);
    m_Exemplar = m_Dir.path + "stripes.png";
    synthtest::writeStripes(m_Exemplar, 32, 32, 4);
  }
  // Writes text to model.lua, over that of an earlier run, and executes it. A script error does
  // not end the test here: the script is returned either way, and the caller asks hasErrors and
  // error.
  LibOrn::Memory::Pointer::AutoPtr<Script> run(const std::string &text)
  {
    const std::string path = m_Dir.path + "model.lua";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Script reads it.
    std::ofstream(path) << text;
    LibOrn::Memory::Pointer::AutoPtr<Script> s(new Script(path, m_Host));
    s->execute();
    return s;
  }
  // Declared before m_Host, which is given its address: members are destroyed in reverse order, so
  // the application is still there when the fixture lets go of the host.
  FieldRecorder m_App;
  ScriptHostPtr m_Host;
  synthtest::TempDir m_Dir;
  std::string m_Exemplar;
};

TEST_F(SynthesizeScript, ArgumentsAreCheckedBeforeAnyWork)
{
  auto s = run("synthesize(sphere(10), 'no/such/exemplar.png', 1, '')\n");
  ASSERT_TRUE(s->hasErrors());
  EXPECT_NE(s->error().find("[synthesize] file 'no/such/exemplar.png' does not exist"), std::string::npos)
      << s->error();
  // The exemplar exists this time, so a missing file cannot be what stops the call.
  s = run("synthesize(union{sphere(10), cube(4)}, '" + m_Exemplar + "', 1, '')\n");
  ASSERT_TRUE(s->hasErrors());
  EXPECT_NE(s->error().find("[synthesize] input shape via CSG operations not yet supported!"),
            std::string::npos)
      << s->error();
  s = run("synthesize(nil, '" + m_Exemplar + "', 1, '')\n");
  EXPECT_TRUE(s->hasErrors());
  // A mesh node without triangles.
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> empty(
      new LibOrn::Mesh::TriangleMesh_generic<SurfaceVoxelExtractor::t_VertexData>());
  t_CSGTreeHandle node(new CSGTree_mesh(empty, "empty", false, ""));
  const lua_Shape shape(s.raw(), node);
  try {
    // Called from C++ instead of through run, so the Fatal arrives here as an exception and its
    // whole message can be compared.
    synthesizeForScript(*s, &shape, m_Exemplar, 1.0f, "", 3, 3);
    FAIL() << "a mesh without triangles was accepted";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()), "[synthesize] the shape's mesh has no triangles");
  }
}

TEST_F(SynthesizeScript, ASphereGivesAVolumeOnItsMeshBoxAndFillsTheFieldSetting)
{
  ASSERT_TRUE(ensureGLContext());
  // The script does nothing; it supplies the Script object that lua_Shape and synthesizeForScript
  // need.
  auto script = run("-- empty\n");
  t_CSGTreeHandle sphere = synthtest::sphereNode(20.0f, 5.0f, -3.0f, 12.0f);
  const lua_Shape shape(script.raw(), sphere);
  const CSGTree::t_BBox meshBox = synthesisMesh(*sphere.raw())->computeBBox();

  // Level 4 sizes the volume, 2^4 = 16 cells a side, and level 3 the stored field, 2^3 = 8 cells a
  // side.
  const t_SynthesisResult r = synthesizeForScript(*script, &shape, m_Exemplar, 1.5f, "infill_field", 4, 3);
  auto *volume = dynamic_cast<CSGTree_volume *>(r.volume.raw());
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->m_Voxels->xsize(), 16u);
  EXPECT_EQ(volume->m_Threshold, 0.5f);
  const CSGTree::t_BBox world = CSGTreeVisitor::bbox(r.volume);
  // The grid is a cube around the centre of the mesh box, with the box's longest extent as its
  // side. For this sphere, 20 mm wide around (5, -3, 12), x runs from about -5 to 15.
  const float side = std::max(meshBox.extent().x, std::max(meshBox.extent().y, meshBox.extent().z));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(world.mins[k], meshBox.center()[k] - side / 2, 1e-3) << k;
    EXPECT_NEAR(world.maxs[k], meshBox.center()[k] + side / 2, 1e-3) << k;
    EXPECT_NEAR(r.box.mins[k], world.mins[k], 1e-4);
  }
  // Solid voxels on the shell, empty elsewhere.
  std::set<int> values;
  for (uint32_t i = 0; i < volume->m_Voxels->size(); ++i) {
    values.insert(volume->m_Voxels->raw()[i][0]);
  }
  // Comparing whole sets asks for both values and rules out anything between them.
  EXPECT_EQ(values, std::set<int>({0, 255}));

  ASSERT_EQ(m_App.calls, 1);
  EXPECT_EQ(m_App.size[0], 8);
  EXPECT_EQ(m_App.size[2], 8);
  EXPECT_EQ(m_App.channels, 3);
  ASSERT_EQ(m_App.texels.size(), 8u * 8u * 8u * 3u);
  std::set<int> colours(m_App.texels.begin(), m_App.texels.end());
  EXPECT_TRUE(colours.count(0) && colours.count(255)) << "both stripes reach the field";
  for (int k = 0; k < 3; ++k) {
    // Compared exactly, unlike the boxes above: the field must be stored with the very box the
    // result carries.
    EXPECT_EQ(m_App.mn[k], r.box.mins[k]);
    EXPECT_EQ(m_App.mx[k], r.box.maxs[k]);
  }

  // No setting name: nothing stored; a name the host does not know: its error.
  synthesizeForScript(*script, &shape, m_Exemplar, 0.0f, "", 3, 3);
  EXPECT_EQ(m_App.calls, 1);
  try {
    // FieldRecorder hands this name to its base class, whose error has to come out of
    // synthesizeForScript unchanged.
    synthesizeForScript(*script, &shape, m_Exemplar, 0.0f, "no_such_setting", 3, 3);
    FAIL() << "an unknown setting was accepted";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()), "[lua_set_setting_value_field] unknown setting 'no_such_setting'");
  }
}

} // namespace
