// The GPU modelling functions through scripts run by a headless host with
// the cellular module: textures and painted fields, implicits and their
// voxels, volumes, meshing, density fields and point distribution.

#include "GLTestContext.h"
#include "MeshChecks.h"
#include "ScriptTestHarness.h"

#include "libcellular/Distribute.h"
#include "libcellular/LibCellTex.h"
#include "libcellular/LuaCellular.h"

#include "libcsgtree_lua/LuaTex3d.h"

#include "libcsgtree/CSGTree_volume.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Image/ImageFormat.h"

#include <cmath>
#include <filesystem>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

class ModellingGL : public ScriptTest
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    ScriptTest::SetUp();
    m_Host->registerLuaModule(bindLuaModuleCellular);
  }

  // Runs the text; fails the test with the script's error.
  AutoPtr<Script> ok(const std::string &text)
  {
    // A run must emit something: brush 1 holds a small sphere.
    AutoPtr<Script> s = run(text + "\nemit(sphere(0.5), 1)\n");
    EXPECT_FALSE(s->hasErrors()) << s->error() << " (line " << s->errorLine() << ")";
    return s;
  }

  // The volume emitted first in brush 0.
  static CSGTree_volume *volume(Script &s)
  {
    auto it = s.emitted().find(0);
    if (it == s.emitted().end() || it->second.empty()) {
      return nullptr;
    }
    return dynamic_cast<CSGTree_volume *>(it->second.front().raw());
  }

  static int voxel(const CSGTree_volume &v, int x, int y, int z)
  {
    const CSGTree_volume::t_Grid &g = *v.m_Voxels;
    return g.raw()[size_t(x) + g.xsize() * (size_t(y) + g.ysize() * size_t(z))][0];
  }
};

struct t_ErrorCase
{
  const char *name;
  const char *snippet;
  const char *error;     // start of the message
  const char *then = ""; // later in it
};

class ModellingErrors : public ModellingGL, public ::testing::WithParamInterface<t_ErrorCase>
{
};

TEST_P(ModellingErrors, NameTheFunctionAndTheFault)
{
  AutoPtr<Script> s = run(std::string("local unused = 0\n") + GetParam().snippet + "\n");
  ASSERT_TRUE(s->hasErrors()) << GetParam().snippet;
  EXPECT_EQ(s->error().substr(0, std::string(GetParam().error).size()), GetParam().error) << s->error();
  EXPECT_NE(s->error().find(GetParam().then), std::string::npos) << s->error();
  EXPECT_EQ(s->errorLine(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Lua, ModellingErrors,
    ::testing::Values(
        t_ErrorCase{"tex3d_bounds", "tex3d_r8f(2,2,2):set(2,0,0, v(0,0,0,0))",
                    "Texture3D: access out of bounds"},
        t_ErrorCase{"tex3d_type", "Tex3d(1,1,1,6)", "Texture3d: unkonwn type"},
        t_ErrorCase{"tex3d_negative", "tex3d_rgba8f(-1,2,2)", "[tex3d] could not create 3d texture"},
        t_ErrorCase{"tex3d_overflow", "tex3d_rgba32f(100000,100000,100000)",
                    "[tex3d] could not create 3d texture"},
        t_ErrorCase{"ui_field_flat", "ui_field('f', v(0,0,0,0), v(10,0,10,0), false)",
                    "[ui_field] empty field volume"},
        t_ErrorCase{"ui_field_name", "ui_field('', v(0,0,0,0), v(1,1,1,0), false)",
                    "[ui_field] empty field name"},
        t_ErrorCase{"ui_file_outside", "ui_file('../tweaks.xml')", "[ui_file] cannot use '../tweaks.xml'"},
        t_ErrorCase{"ui_file_absolute", "ui_file('/etc/tweaks.xml')",
                    "[ui_file] cannot use '/etc/tweaks.xml'"},
        t_ErrorCase{"implicit_empty", "implicit(v(0,0,0,0), v(1,0,1,0), '', 1, true)",
                    "[implicit] empty implicit domain (check bboxMin and bbMax values)"},
        t_ErrorCase{"implicit_swapped", "implicit(v(1,1,1,0), v(0,0,0,0), '', 1, false)",
                    "[implicit] empty implicit domain"},
        t_ErrorCase{"implicit_missing", "implicit_from_file(v(0,0,0,0), v(1,1,1,0), 'none.glsl', 1, true)",
                    "[implicit_solid_from_file] file 'none.glsl' not found"},
        t_ErrorCase{"uniform_nil", "set_uniform_scalar(nil, 'k', 1)", "[set_uniform] nil shape"},
        t_ErrorCase{"uniform_sphere", "set_uniform_scalar(sphere(1), 'k', 1)",
                    "[set_uniform] only applies to implicits"},
        t_ErrorCase{"uniform_volume",
                    "set_uniform_texture3d(implicit(v(0,0,0,0), v(1,1,1,0), '', 1, false), 'v', sphere(1))",
                    "[set_uniform] requires a voxel volume as input"},
        t_ErrorCase{"progressive_nil", "enable_progressive_rendering(nil, false)",
                    "[enable_progressive_rendering] nil implicit"},
        t_ErrorCase{"distance_field_nil", "to_voxel_distance_field(nil, 1, 0)",
                    "[to_voxel_distance_field] nil shape"},
        // Past the voxel read-back by the solid's volume, and by a grid too
        // large to hold: both before the voxel pass.
        t_ErrorCase{"voxel_too_many", "to_voxel_solid(sphere(12), 0.05)",
                    "[voxelize] exceeded max. number of voxels (the solid fills about"},
        t_ErrorCase{"voxel_grid_too_large", "to_voxel_solid(sphere(40), 0.03)",
                    "[voxelize] exceeded max. number of voxels (a grid of"},
        t_ErrorCase{"voxel_small", "to_voxel_solid(sphere(1), 0.0000005)",
                    "[to_voxel_solid] given voxel size is too small (< 1um)"},
        t_ErrorCase{"voxel_distance_implicit",
                    "to_voxel_solid(implicit(v(0,0,0,0), v(1,1,1,0), 'float distance(vec3 p){return 1.0;}', "
                    "1, false), 1)",
                    "[to_voxel_solid] shape is an implicit_distance_field!"},
        t_ErrorCase{"field_solid_implicit",
                    "to_voxel_distance_field(implicit(v(0,0,0,0), v(1,1,1,0), 'float solid(vec3 p){return "
                    "1.0;}', 1, true), 1, 0)",
                    "[to_voxel_distance_field] shape is an implicit_solid!"},
        t_ErrorCase{"voxel_rgb", "to_voxel_solid(tex3d_rgb8f(2,2,2), 1)",
                    "[to_voxel_solid] texture is not in r8f format"},
        t_ErrorCase{"voxel_box_flat", "to_voxel_solid(tex3d_r8f(2,2,2), v(0,0,0,0), v(1,1,0,0))",
                    "[to_voxel_solid] empty field volume"},
        t_ErrorCase{"voxel_box_one_texel", "to_voxel_solid(tex3d_r8f(2,1,2), v(0,0,0,0), v(1,1,1,0))",
                    "[to_voxel_solid] texture needs two or more texels along each axis"},
        // The compiler's log, then the same in the lines of the user's code,
        // as the scene's errors are: the compiler's lines counted the
        // program around it.
        t_ErrorCase{
            "compute_error",
            "to_voxel_solid(implicit(v(0,0,0,0), v(1,1,1,0), 'float solid(vec3 p){return q;}', 1, true), 1)",
            "[voxelize] compute shader failed:\n", "in the code of the implicit of line 2:\n(1)"},
        t_ErrorCase{
            "compute_error_third_line",
            "to_voxel_solid(implicit(v(0,0,0,0), v(1,1,1,0), 'float solid(vec3 p)\\n{\\n  return q;\\n}', 1, "
            "true), 1)",
            "[voxelize] compute shader failed:\n", "in the code of the implicit of line 2:\n(3)"},
        t_ErrorCase{
            "compute_error_distance",
            "to_voxel_distance_field(implicit(v(0,0,0,0), v(1,1,1,0), 'float distance(vec3 p)\\n{ return "
            "q; }', 1, false), 1, 0)",
            "[voxelize] compute shader failed:\n", "in the code of the implicit of line 2:\n(2)"},
        t_ErrorCase{"iso_nil", "set_distance_field_iso(nil, 0)", "[set_distance_field_iso] nil shape"},
        t_ErrorCase{"iso_sphere", "set_distance_field_iso(sphere(1), 0)",
                    "[set_distance_field_iso] requires a voxel distance field as input"},
        t_ErrorCase{"smooth_sphere", "smooth_voxels(sphere(1), 3, false)",
                    "[smooth_voxels] requires a voxel volume as input"},
        t_ErrorCase{"erode_nil", "erode(nil, 1)", "[erode] nil shape"},
        t_ErrorCase{"mesh_nil", "to_mesh(nil, 1)", "[to_mesh] nil shape"},
        t_ErrorCase{"mesh_dual_nil", "to_mesh_dual(nil, 1)", "[to_mesh] nil shape"},
        // A voxel size of 0 or NaN used to reach the GPU as "OpenGL error (1281)".
        t_ErrorCase{"mesh_zero_voxel", "to_mesh(sphere(1), 0)",
                    "[to_mesh] (second arg) the voxel size must be a positive number of mm, not 0"},
        t_ErrorCase{"mesh_nan_voxel", "to_mesh(sphere(1), 0/0)",
                    "[to_mesh] (second arg) the voxel size must be a positive number of mm, not nan"},
        t_ErrorCase{"mesh_dual_negative_voxel", "to_mesh_dual(sphere(1), -0.5)",
                    "[to_mesh] (second arg) the voxel size must be a positive number of mm, not -0.5"},
        t_ErrorCase{"density_nil", "distance_density_field(nil, 2, 20, 80)",
                    "[distance_density_field] nil shape"},
        t_ErrorCase{"density_zero_depth", "distance_density_field(sphere(5), 0, 20, 80)",
                    "[distance_density_field] depth must be positive"},
        t_ErrorCase{"cover_nil", "cover_density_field(nil, 1, 1, 20, 80)", "[cover_density_field] nil shape"},
        t_ErrorCase{"cover_zero", "cover_density_field(sphere(5), 0, 0, 20, 80)",
                    "[cover_density_field] cover depth plus ramp must be positive"},
        t_ErrorCase{"distribute_nil", "distribute(nil, 1)", "[distribute] nil shape"}),
    [](const ::testing::TestParamInfo<t_ErrorCase> &info) { return std::string(info.param.name); });

TEST_F(ModellingGL, TexturesBelongToLuaAndAreFreedWhenCollected)
{
  const int before = lua_Texture3d::s_NumInstances;
  ok("for i = 1, 50 do local t = tex3d_r8f(8, 8, 8); t:set(1, 1, 1, v(1, 0, 0, 0)) end\n"
     "local k = Tex3d(2, 3, 4, 3)\n"
     "if k:w() ~= 2 or k:h() ~= 3 or k:d() ~= 4 then error('size') end\n"
     "collectgarbage('collect')\n"
     "collectgarbage('collect')\n");
  // The script's state is gone after the run, and every texture with it.
  EXPECT_EQ(lua_Texture3d::s_NumInstances, before);
}

TEST_F(ModellingGL, PaintedFieldsStartEmptyAndClampOutsidePoints)
{
  AutoPtr<Script> s = ok("local t = ui_field('f', v(0,0,0,0), v(10,10,10,0), true)\n"
                         "assert(t:w() == 64 and t:h() == 64 and t:d() == 64)\n"
                         "assert(ui_field_value_at('f', v(-5, 20, 5, 0)) == 0)\n"
                         "assert(ui_field_value_at('f', v(5, 5, 5, 0)) == 0)\n"
                         "emit(to_voxel_solid(t, 1), 0)\n"
                         "ui_file('tweaks.xml')\n");
  TweakSet::t_TweakPtr field = s->tweaks().find("f");
  ASSERT_FALSE(field.isNull());
  EXPECT_EQ(field->m_SettingNfo->rare().field.xsize(), 64u);
  EXPECT_TRUE(field->m_SettingNfo->rare().field_no_shading);
  EXPECT_EQ(field->m_SettingNfo->rare().field_box_mm.maxs.y, 10.0f);
  EXPECT_EQ(s->tweaks().m_FileName, "tweaks.xml");
  // A painted cell reaches the next run's texture.
  field->m_SettingNfo->editRare().field.raw()[3 + 64 * (2 + 64 * 1)][0] = 200;
  s->execute();
  ASSERT_FALSE(s->hasErrors()) << s->error();
  CSGTree_volume *vol = volume(*s);
  ASSERT_NE(vol, nullptr);
  EXPECT_EQ(voxel(*vol, 3, 2, 1), 200);
  EXPECT_EQ(voxel(*vol, 0, 0, 0), 0);
}

TEST_F(ModellingGL, ScriptsOpenToIoMayNameATweakFileAnywhere)
{
  m_Host->m_AllowIoOs = true;
  AutoPtr<Script> s = ok("ui_file('/tmp/elsewhere/tweaks.xml')\n");
  EXPECT_EQ(s->tweaks().m_FileName, "/tmp/elsewhere/tweaks.xml");
}

TEST_F(ModellingGL, SolidImplicitsGiveGridsFittedToTheirDomain)
{
  const std::string code = "'uniform float k; float solid(vec3 p) { return length(p - vec3(5.0)) - k; }'";
  struct
  {
    float size;
    unsigned n;
    float scale;
  } cases[] = {{1.0f, 10, 1.0f}, {3.0f, 4, 10.0f / 12.0f}};
  for (const auto &c : cases) {
    AutoPtr<Script> s = ok("local i = implicit(v(0,0,0,0), v(10,10,10,0), " + code +
                           ", 1, true)\n"
                           "set_uniform_scalar(i, 'k', 3)\n"
                           "emit(to_voxel_solid(i, " +
                           std::to_string(c.size) + "), 0)\n");
    CSGTree_volume *vol = volume(*s);
    ASSERT_NE(vol, nullptr);
    EXPECT_EQ(vol->m_Voxels->xsize(), c.n);
    EXPECT_EQ(vol->m_Voxels->zsize(), c.n);
    EXPECT_NEAR(vol->m_Transform.at(0, 0), c.scale, 1e-5f);
    EXPECT_NEAR(vol->m_Transform.at(2, 3), 0.0f, 1e-5f);
    EXPECT_EQ(vol->m_Threshold, 0.5f);
    if (c.n == 10) {
      EXPECT_EQ(voxel(*vol, 5, 5, 5), 0); // the uniform k reached the shader
      EXPECT_EQ(voxel(*vol, 5, 5, 1), 255);
      EXPECT_EQ(voxel(*vol, 0, 0, 0), 255);
    }
  }
}

TEST_F(ModellingGL, ImplicitsSampleTheTexturesAndVolumesBoundAsUniforms)
{
  // The texture is committed when bound: its zeros make the left half solid;
  // the volume (all 255) keeps the right half empty.
  AutoPtr<Script> s =
      ok("local t = tex3d_r8f(2, 1, 1)\n"
         "t:set(1, 0, 0, v(1, 0, 0, 0))\n"
         "local full = Tex3d(2, 2, 2, 3)\n"
         "for z = 0, 1 do for y = 0, 1 do for x = 0, 1 do full:set(x, y, z, v(1, 0, 0, 0)) end end end\n"
         "local i = implicit(v(0,0,0,0), v(4,1,1,0), [[\n"
         "uniform sampler3D tex; uniform sampler3D vol; uniform bool on;\n"
         "float solid(vec3 p) { float a = texture(tex, vec3((p.x + 0.5) / 4.0, 0.5, 0.5)).r;\n"
         "  float b = texture(vol, vec3(0.5)).r; return on ? a + (1.0 - b) - 0.5 : -1.0; }\n"
         "]], 1, true)\n"
         "set_uniform_texture3d(i, 'tex', t)\n"
         "set_uniform_texture3d(i, 'vol', to_voxel_solid(full, 1))\n"
         "set_uniform_boolean(i, 'on', true)\n"
         "enable_progressive_rendering(i, false)\n"
         "enable_progressive_rendering(sphere(1), false)\n"
         "t = nil\n"
         "collectgarbage('collect')\n"
         "emit(to_voxel_solid(i, 1), 0)\n");
  CSGTree_volume *vol = volume(*s);
  ASSERT_NE(vol, nullptr);
  ASSERT_EQ(vol->m_Voxels->xsize(), 4u);
  EXPECT_EQ(voxel(*vol, 0, 0, 0), 0);
  EXPECT_EQ(voxel(*vol, 3, 0, 0), 255);
}

TEST_F(ModellingGL, DistanceImplicitsStoreTheEncodedDistance)
{
  AutoPtr<Script> s = ok("local i = implicit(v(-10,-10,-10,0), v(10,10,10,0), "
                         "'float distance(vec3 p) { return length(p) - 5.0; }', 1, false)\n"
                         "emit(to_voxel_distance_field(i, 1, 0), 0)\n");
  CSGTree_volume *vol = volume(*s);
  ASSERT_NE(vol, nullptr);
  ASSERT_EQ(vol->m_Voxels->xsize(), 20u);
  // Voxel (i, j, k) samples its lower corner, -10 + i mm.
  EXPECT_EQ(voxel(*vol, 15, 10, 10), 127); // on the surface
  EXPECT_EQ(voxel(*vol, 10, 10, 10), 47);  // the centre, 5 mm in
  EXPECT_EQ(voxel(*vol, 18, 10, 10), 175); // 3 mm out: (96 + 255) / 2
  EXPECT_EQ(voxel(*vol, 0, 0, 0), 255);    // 12.3 mm out, past 7.97
}

TEST_F(ModellingGL, ShapesVoxelizeToTheirVolume)
{
  AutoPtr<Script> s = ok("emit(to_voxel_solid(sphere(10), 0.5), 0)\n");
  CSGTree_volume *vol = volume(*s);
  ASSERT_NE(vol, nullptr);
  const CSGTree_volume::t_Grid &g = *vol->m_Voxels;
  double material = 0.0;
  for (size_t i = 0; i < size_t(g.xsize()) * g.ysize() * g.zsize(); ++i) {
    material += (255.0 - g.raw()[i][0]) / 255.0;
  }
  const double cell = double(vol->m_VoxelSize.x * vol->m_Transform.at(0, 0)) *
                      double(vol->m_VoxelSize.y * vol->m_Transform.at(1, 1)) *
                      double(vol->m_VoxelSize.z * vol->m_Transform.at(2, 2));
  EXPECT_NEAR(material * cell, 4188.8, 4188.8 * 0.03);
}

// The voxel read-back holds the voxels a solid fills, not its whole grid: a
// thin shell over a grid of more cells than that still voxelizes, while a
// solid whose volume alone needs more fails at once.
TEST_F(ModellingGL, AThinShellOverALargeGridVoxelizes)
{
  AutoPtr<Script> s = ok("emit(to_voxel_solid(difference{sphere(18), sphere(17.9)}, 0.1), 0)\n");
  CSGTree_volume *vol = volume(*s);
  ASSERT_NE(vol, nullptr);
  const CSGTree_volume::t_Grid &g = *vol->m_Voxels;
  EXPECT_GT(uint64_t(g.xsize()) * g.ysize() * g.zsize(), 43690666ull);
}

TEST_F(ModellingGL, VolumesSmoothMoveTheirIsoAndErode)
{
  AutoPtr<Script> s =
      ok("local t = tex3d_r8f(7, 7, 7)\n"
         "for z = 0, 6 do for y = 0, 6 do for x = 0, 6 do t:set(x, y, z, v(1, 0, 0, 0)) end end end\n"
         "t:set(3, 3, 3, v(0, 0, 0, 0))\n"
         "local vol = to_voxel_solid(t, 1)\n"
         "smooth_voxels(nil, 0, false)\n"
         "smooth_voxels(vol, 3, false)\n"
         "set_distance_field_iso(vol, 0)\n"
         "emit(vol, 0)\n"
         "assert(erode(sphere(5), 0) == nil)\n"
         "local imp = implicit(v(0,0,0,0), v(1,1,1,0), 'float distance(vec3 p){return 1.0;}', 1, false)\n"
         "assert(erode(imp, 1) == Void)\n"
         "assert(erode(vol, 1) == Void)\n"
         "assert(erode(sphere(5), 1) ~= nil)\n");
  CSGTree_volume *vol = volume(*s);
  ASSERT_NE(vol, nullptr);
  EXPECT_EQ(voxel(*vol, 3, 3, 3), 246);
  EXPECT_EQ(voxel(*vol, 2, 4, 2), 246);
  EXPECT_EQ(voxel(*vol, 1, 3, 3), 255);
  EXPECT_FLOAT_EQ(vol->m_Threshold, 128.0f / 255.0f);
}

TEST_F(ModellingGL, AnEmptyStackFolderGivesNil)
{
  std::filesystem::create_directory(m_Dir + "empty");
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = ok("assert(volume_stack(Path .. 'empty/', 1, 1, 1, 0.5) == nil)\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[volume_stack] cannot find any file"), std::string::npos) << err;
}

void writeSlice(const std::string &path, uint32_t w, uint32_t h, unsigned char value)
{
  LibOrn::Image::Image_generic<unsigned char, 3> img(w, h, value);
  LibOrn::Image::saveImage(path.c_str(), &img);
}

TEST_F(ModellingGL, ImageStacksBecomeVolumesReadOnceAndCheckTheirSizes)
{
  std::filesystem::create_directory(m_Dir + "stack");
  writeSlice(m_Dir + "stack/a.png", 10, 20, 0);
  writeSlice(m_Dir + "stack/b.png", 10, 20, 255);
  const std::string text = "local s = volume_stack('stack', 0.5, 0.5, 1, 0.5)\n"
                           "assert(s ~= nil)\n"
                           "emit(s, 0)\n";
  AutoPtr<Script> s = ok(text);
  CSGTree_volume *vol = volume(*s);
  ASSERT_NE(vol, nullptr);
  EXPECT_EQ(vol->m_Voxels->zsize(), 2u);
  EXPECT_EQ(vol->m_VoxelSize.x, 0.5f);
  EXPECT_EQ(voxel(*vol, 9, 19, 1), 255);
  // The second run takes the cached volume (same node).
  s->execute();
  ASSERT_FALSE(s->hasErrors()) << s->error();
  EXPECT_EQ(volume(*s), vol);
  writeSlice(m_Dir + "stack/c.png", 10, 21, 0);
  testing::internal::CaptureStderr();
  AutoPtr<Script> bad = ok("assert(volume_stack('stack/', 1, 1, 1, 0.5) == nil)\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[volume_stack] inconsistent image sizes"), std::string::npos) << err;
}

TEST_F(ModellingGL, BothMeshersHoldTheSphereVolume)
{
  for (const char *mesher : {"to_mesh", "to_mesh_dual"}) {
    AutoPtr<Script> s = ok(std::string("dump(") + mesher +
                           "(sphere(5), 0.5), 'm.stl')\n"
                           "local void_mesh = " +
                           mesher + "(Void, 1)\n");
    const MeshChecks::t_Admesh a = MeshChecks::admesh(m_Dir + "m.stl");
    ASSERT_TRUE(a.ran) << a.output;
    EXPECT_NEAR(a.volume, 523.6, 523.6 * 0.05) << mesher;
  }
}

TEST_F(ModellingGL, DensityFieldsAre64CubedFields)
{
  AutoPtr<Script> s = ok("local f = distance_density_field(sphere(10), 2, 20, 80)\n"
                         "local t = f:tex3d()\n"
                         "assert(t:w() == 64 and t:h() == 64 and t:d() == 64)\n"
                         "local a, b = f:min_corner(), f:max_corner()\n"
                         "assert(a.x < -9 and b.x > 9 and a.w == 0)\n"
                         "local c = cover_density_field(sphere(10), 1, 1, 20, 80)\n"
                         "assert(c:tex3d():w() == 64)\n"
                         "emit(to_voxel_solid(t, a, b), 0)\n");
  CSGTree_volume *vol = volume(*s);
  ASSERT_NE(vol, nullptr);
  EXPECT_EQ(voxel(*vol, 32, 32, 32), 52);
  EXPECT_EQ(voxel(*vol, 0, 0, 0), 204);
}

// Checks every entry of `pts` against the shape: `dist(p)` its distance
// from the surface, `axis(p)` the surface normal there (nil near an edge);
// entries in order, unit normals, positive radii.  Counts the normals beyond
// 10 degrees in `off`.
const char *const c_CheckPoints =
    "local function check(pts, dist, axis, tol, maxDeg)\n"
    "  assert(#pts > 50, 'few points: ' .. #pts)\n"
    "  local off, worst = 0, 0\n"
    "  for i, e in ipairs(pts) do\n"
    "    local p, n = e[1], e[2]\n"
    "    assert(math.abs(dist(p)) < tol, string.format('off the surface by %g at (%g, %g, %g)', dist(p), "
    "p.x, p.y, p.z))\n"
    "    local len = math.sqrt(n.x * n.x + n.y * n.y + n.z * n.z)\n"
    "    assert(math.abs(len - 1) < 1e-4, 'normal length ' .. len)\n"
    "    local a = axis(p)\n"
    "    if a then\n"
    "      local c = math.abs(n.x * a.x + n.y * a.y + n.z * a.z)\n"
    "      worst = math.max(worst, math.deg(math.acos(math.min(c, 1))))\n"
    "      if c < math.cos(math.rad(10)) then off = off + 1 end\n"
    "      assert(c > math.cos(math.rad(maxDeg)), string.format('normal off by %g at %d (%g, %g, %g), "
    "normal (%g, %g, %g), radius %g', math.deg(math.acos(c)), i, p.x, p.y, p.z, n.x, n.y, n.z, e[3]))\n"
    "    end\n"
    "    assert(e[3] > 0)\n"
    "    if i > 1 then\n"
    "      local q = pts[i - 1][1]\n"
    "      assert(q.x < p.x or (q.x == p.x and (q.y < p.y or (q.y == p.y and q.z <= p.z))), 'order')\n"
    "    end\n"
    "  end\n"
    "  return off, worst\n"
    "end\n"
    "local function sphereDist(c, r)\n"
    "  return function(p) return math.sqrt((p.x-c.x)^2 + (p.y-c.y)^2 + (p.z-c.z)^2) - r end\n"
    "end\n"
    "local function radial(c)\n"
    "  return function(p)\n"
    "    local d = Vector(p.x - c.x, p.y - c.y, p.z - c.z, 0)\n"
    "    local l = math.sqrt(d.x * d.x + d.y * d.y + d.z * d.z)\n"
    "    return Vector(d.x / l, d.y / l, d.z / l, 0)\n"
    "  end\n"
    "end\n";

// Meshes are sampled at a quarter of the full resolution: 1/16 of the
// fragments, still about 0.1 mm apart on a 20 mm shape.
class MeshSampling : public ModellingGL
{
protected:
  void SetUp() override
  {
    ModellingGL::SetUp();
    LibCellTex::s_DefaultResolution = 256;
  }
  void TearDown() override
  {
    LibCellTex::s_DefaultResolution = m_Resolution;
    ModellingGL::TearDown();
  }
  const int m_Resolution = LibCellTex::s_DefaultResolution;
};

TEST_F(MeshSampling, PointsSpreadOverASphereWithRadialUnitNormals)
{
  // A sphere is sampled from its own triangles, not through dexels.
  testing::internal::CaptureStderr();
  AutoPtr<Script> s =
      ok(std::string(c_CheckPoints) +
         "local pts = distribute(sphere(10), 1)\n"
         "local off = check(pts, sphereDist(Vector(0,0,0,0), 10), radial(Vector(0,0,0,0)), 0.6, 12)\n"
         "assert(off * 200 < #pts, off .. ' normals beyond 10 degrees')\n"
         "");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("allocated node memory = "), std::string::npos);
  EXPECT_NE(err.find("m_NumCentroids = "), std::string::npos);
  EXPECT_EQ(err.find("[distribute] gather::dxb"), std::string::npos) << err;
}

TEST_F(MeshSampling, MeshShapesAreSampledFromTheirTriangles)
{
  // A polyhedron is a mesh node: its points lie on its faces with the
  // faces' normals, and no dexel view is taken.
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = ok(
      std::string(c_CheckPoints) +
      // A tetrahedron: its faces x = 0, y = 0, z = 0 and x + y + z = 10.
      "local t = polyhedron({Vector(0,0,0,0), Vector(10,0,0,0), Vector(0,10,0,0), Vector(0,0,10,0)},\n"
      "  {Vector(0,2,1,0), Vector(0,1,3,0), Vector(0,3,2,0), Vector(1,2,3,0)})\n"
      // Its copy moved by (3, -2, 1) is placed by its node's transform.
      "for _, o in ipairs({Vector(0,0,0,0), Vector(3,-2,1,0)}) do\n"
      "  local function tetDist(p)\n"
      "    local x, y, z = p.x - o.x, p.y - o.y, p.z - o.z\n"
      "    return math.min(math.abs(x), math.abs(y), math.abs(z), math.abs(x + y + z - 10) / math.sqrt(3))\n"
      "  end\n"
      "  local function tetAxis(p)\n"
      "    local x, y, z = p.x - o.x, p.y - o.y, p.z - o.z\n"
      "    local d = {math.abs(x), math.abs(y), math.abs(z), math.abs(x + y + z - 10) / math.sqrt(3)}\n"
      "    local n = {Vector(1,0,0,0), Vector(0,1,0,0), Vector(0,0,1,0), Vector(1/math.sqrt(3), "
      "1/math.sqrt(3), 1/math.sqrt(3), 0)}\n"
      "    local best, second = 1, nil\n"
      "    for k = 2, 4 do if d[k] < d[best] then best = k end end\n"
      "    for k = 1, 4 do if k ~= best and (second == nil or d[k] < d[second]) then second = k end end\n"
      "    if d[second] < 1 then return nil end\n"
      "    return n[best]\n"
      "  end\n"
      // Sites away from the edges get their face's normal.  The 16.16
      // fixed-point moments of a cell this small (0.15 mm in a 10 mm box)
      // cost a few degrees, and on some runs (not all: the relaxation's
      // sites vary a little) one cell of the ~1,500 comes out about 12
      // degrees off: as for the sphere, at most one site in 200 may lie
      // beyond 10 degrees.
      "  local pts = distribute(translate(o.x, o.y, o.z) * t, 1)\n"
      "  local off = check(pts, tetDist, tetAxis, 0.25, 15)\n"
      "  assert(off * 200 < #pts, off .. ' normals beyond 10 degrees')\n"
      "end\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("[distribute] gather::dxb"), std::string::npos) << err;
}

TEST_F(ModellingGL, CombinedShapesAreSampledThroughDexels)
{
  // A union (like any node but a mesh, sphere or cone) goes through the
  // dexel views; so does Void, which gives no point.
  testing::internal::CaptureStderr();
  AutoPtr<Script> s =
      ok(std::string(c_CheckPoints) + "local u = union{sphere(6), translate(20, 0, 0) * sphere(6)}\n"
                                      "local function dist(p)\n"
                                      "  return math.min(math.abs(sphereDist(Vector(0,0,0,0), 6)(p)),\n"
                                      "                  math.abs(sphereDist(Vector(20,0,0,0), 6)(p)))\n"
                                      "end\n"
                                      "local function axis(p)\n"
                                      "  return radial(p.x < 10 and Vector(0,0,0,0) or Vector(20,0,0,0))(p)\n"
                                      "end\n"
                                      "local pts = distribute(u, 1)\n"
                                      "local off = check(pts, dist, axis, 0.6, 15)\n"
                                      "assert(off * 200 < #pts, off .. ' normals beyond 10 degrees')\n"
                                      "assert(#distribute(Void, 1) == 0)\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[distribute] gather::dxb"), std::string::npos) << err;
}

struct t_StopCase
{
  const char *shape;
  // Asked before the build and before each of the 32 steps, and before
  // each of the three dexel views.
  int queries;
};

TEST_F(MeshSampling, DistributionAsksTheStopBetweenItsChunksAndEndsAtTheFirstYes)
{
  for (const t_StopCase &c :
       {t_StopCase{"sphere(10)", 33}, t_StopCase{"union{sphere(6), translate(10, 0, 0) * sphere(6)}", 36}}) {
    SCOPED_TRACE(c.shape);
    AutoPtr<Script> s = ok(std::string("emit(") + c.shape + ", 0)");
    const t_CSGTreeHandle node = s->emitted().at(0).front();
    std::vector<t_DistributedPoint> points;
    int asked = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(distributePoints(
        node, 1.0f, [&] { return ++asked < 0; }, points));
    EXPECT_EQ(asked, c.queries);
    EXPECT_GT(points.size(), 100u);
    // A yes at the first query, at the second (the first step of a mesh,
    // the second view of dexels) and at the last ends the work there,
    // without points.
    for (int yes : {1, 2, c.queries}) {
      asked = 0;
      EXPECT_FALSE(distributePoints(
          node, 1.0f, [&] { return ++asked >= yes; }, points));
      EXPECT_EQ(asked, yes);
      EXPECT_TRUE(points.empty());
    }
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(MeshSampling, DistributeStopsTheRunAtItsTimeBound)
{
  // Lua runs no hook inside distribute: its own check ends it once the run
  // is past its bound, and the run fails on the call's line with the bound's
  // message; the next line never runs.
  m_Host->m_MaxRunSeconds = 1e-6;
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("local s = sphere(10)\n"
                          "local pts = distribute(s, 1)\n"
                          "print('after ' .. #pts)\n"
                          "emit(s, 0)\n");
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s->hasErrors());
  EXPECT_NE(s->error().find("[script] run stopped at its time limit of "), std::string::npos) << s->error();
  EXPECT_NE(s->error().find(", line 2)"), std::string::npos) << s->error();
  EXPECT_EQ(output(*s).find("after"), std::string::npos) << output(*s);
}

} // namespace
