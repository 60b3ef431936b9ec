// The "MeshExportService" end to end: the program Brivo runs model scripts in
// service mode (its own process, HOME and working folder in a temporary
// folder, the test's virtual X server) and the STL files it writes are
// checked by admesh.  The bundled example exports by every method.

#include "MeshChecks.h"

#include "LibOrn/System/StlHelpers.h"
#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace {

const double c_Pi = 3.14159265358979323846;

struct t_Run
{
  // Stays -1 when the program does not start, and is -1 again when a signal ends it.
  int status = -1;
  std::string out, err;
};

// Brivo -s <script> with HOME and the working folder in `folder`.
t_Run runBrivo(const LibOrnTest::TempFolder &folder, const std::string &script)
{
  t_Run r;
  // The output goes to files instead of pipes, so the parent can simply wait and read both
  // afterwards without the child blocking on a full pipe.
  const std::string outPath = folder / "stdout.txt", errPath = folder / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Relative names in the scripts, such as 'mc.stl', resolve against this folder, which is where
  // the tests look for them.
  posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    // The inherited HOME is left out so that the one added below is the only entry of that name.
    if (std::strncmp(*e, "HOME=", 5) != 0) {
      env.push_back(*e);
    }
  }
  // Drops the last character of the path, which relies on it ending in a separator.
  env.push_back("HOME=" + folder.path().substr(0, folder.path().size() - 1));
  std::vector<char *> envp;
  for (std::string &e : env) {
    // These pointers reach into the strings of env, so they are gathered in a second loop once env
    // has stopped growing; a later push_back could move the strings and leave them dangling.
    envp.push_back(&e[0]);
  }
  envp.push_back(nullptr);
  std::string program = BRIVO_PROGRAM, flag = "-s", file = script;
  char *argv[] = {&program[0], &flag[0], &file[0], nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // Recorded as a failure here because the tests of failing scripts expect a status other than
    // 0, and the -1 returned would satisfy them.
    ADD_FAILURE() << "cannot start " << program;
    return r;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = MeshChecks::fileBytes(outPath);
  r.err = MeshChecks::fileBytes(errPath);
  return r;
}

bool exists(const std::string &path)
{
  struct stat s;
  // Any error of stat counts as absent, including a path that leads through a regular file, as in
  // "model.lua/out.stl".
  return stat(path.c_str(), &s) == 0;
}

// The binary STL frame of the file: its header and 84 + 50 T bytes.
void expectBinaryStl(const std::string &path)
{
  const std::string bytes = MeshChecks::fileBytes(path);
  // The facet count is read from bytes 80 to 83, so a shorter file has to stop here. The assertion
  // leaves this helper only; the calling test carries on.
  ASSERT_GE(bytes.size(), 84u) << path;
  uint32_t n = 0;
  // Copied as it lies in memory, which gives the right count on a little-endian host, the byte
  // order of binary STL.
  std::memcpy(&n, bytes.data() + 80, 4);
  EXPECT_GT(n, 0u) << path;
  // A facet takes twelve 4-byte floats and a 2-byte attribute, 50 bytes in all, so 12 facets make
  // 84 + 600 = 684 bytes. The 64-bit product cannot wrap for any 32-bit count.
  EXPECT_EQ(bytes.size(), 84u + 50u * uint64_t(n)) << path;
  EXPECT_EQ(bytes.compare(0, 14, "LibOrn_STL_1.0"), 0) << path;
}

// The script exporting `shape` (Lua) by the four methods at the defaults.
std::string exportScript(const std::string &shape)
{
  // The first run precedes any choice of method and so uses the default one; each later method is
  // set just before its run. The shape comes first, as the runs export what it emitted.
  return shape + "\nset_service('MeshExportService')\n"
                 "run_service('mc.stl')\n"
                 "set_setting_value('meshing_method', 'Dual contouring')\nrun_service('dc.stl')\n"
                 "set_setting_value('meshing_method', 'Mesh ribbons')\nrun_service('ribbons.stl')\n"
                 "set_setting_value('meshing_method', 'Mesh slices')\n"
                 "set_setting_value('union_tops_bottoms', true)\nrun_service('slices.stl')\n";
}

struct t_ShapeCase
{
  const char *name;
  const char *lua;
  // Exact volume of the ideal shape in cubic model units, the reference for the relative
  // tolerances.
  double volume;
};

class MeshExportEndToEnd : public ::testing::TestWithParam<t_ShapeCase>
{
};

TEST_P(MeshExportEndToEnd, EveryMethodWritesACheckedStl)
{
  const t_ShapeCase &c = GetParam();
  LibOrnTest::TempFolder folder;
  const t_Run run = runBrivo(folder, folder.write("model.lua", exportScript(c.lua)));
  ASSERT_EQ(run.status, 0) << run.err;
  const struct
  {
    const char *file;
    // A fraction of the exact volume: 0.03 lets the cube of 1000 come out between 970 and 1030.
    double tolerance;
  } closed[] = {{"mc.stl", 0.03}, {"dc.stl", 0.02}, {"slices.stl", 0.02}};
  for (const auto &m : closed) {
    expectBinaryStl(folder / m.file);
    const MeshChecks::t_Admesh a = MeshChecks::admesh(folder / m.file);
    // Without a successful run the counts below would say nothing about the mesh, so the test
    // stops here.
    ASSERT_TRUE(a.ran) << m.file;
    EXPECT_TRUE(a.closedAndOutward()) << m.file << "\n" << a.output;
    EXPECT_EQ(a.normalsFixed, 0) << m.file;
    EXPECT_NEAR(a.volume, c.volume, m.tolerance * c.volume) << m.file;
  }
  // Ribbons are open bands: their rims are edges of one facet only.
  expectBinaryStl(folder / "ribbons.stl");
  const MeshChecks::t_Admesh ribbons = MeshChecks::admesh(folder / "ribbons.stl");
  // A failed run of admesh leaves this count at -1, so the comparison also catches that.
  EXPECT_GT(ribbons.disconnectedFacets, 0) << ribbons.output;
  // Looked at after all four exports, so a leftover of any of them would be found.
  for (const auto &e : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos)
        << e.path(); // no intermediate file left
  }
}

// The torus volume is 2 pi^2 R r^2 with R = 10 and r^2 = 9, about 1777. Its 96-sided profile has
// roughly 0.07 percent less area than the circle, far inside the tolerances.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MeshExportEndToEnd,
    ::testing::Values(t_ShapeCase{"Cube", "emit(cube(10), 0)", 1000.0},
                      t_ShapeCase{"Sphere", "emit(translate(3, 1, 12) * sphere(10), 0)",
                                  4.0 / 3.0 * c_Pi * 1000.0},
                      t_ShapeCase{"Torus",
                                  "local p = {}\nfor i = 0, 95 do\n  local a = 360 * i / 96\n"
                                  "  p[#p + 1] = Vector(10 + 3 * cos(a), 3 * sin(a), 0)\nend\n"
                                  "emit(rotate_extrude(p, 192), 0)",
                                  2.0 * c_Pi *c_Pi * 10.0 * 9.0}),
    [](const ::testing::TestParamInfo<t_ShapeCase> &i) { return std::string(i.param.name); });

TEST(MeshExportExample, TheBundledExampleExportsByEveryMethod)
{
  LibOrnTest::TempFolder folder;
  const std::string example = std::string(BRIVO_SOURCE_DIR) + "/examples/mesh_export.lua";
  // The example is copied into the temporary folder under its own name and run from there, so the
  // source tree is not the working folder.
  const t_Run run = runBrivo(
      folder, folder.write("mesh_export.lua", LibOrn::StlHelpers::loadFileIntoString(example.c_str())));
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char *name : {"marching_cubes", "dual_contouring", "slices"}) {
    const std::string path = folder / (std::string("mesh_export_") + name + ".stl");
    expectBinaryStl(path);
    EXPECT_TRUE(MeshChecks::admesh(path).closedAndOutward()) << name;
  }
  // Ribbons get the frame check alone, since their open rims could not pass closedAndOutward().
  expectBinaryStl(folder / "mesh_export_ribbons.stl");
}

struct t_FailureCase
{
  const char *name;
  const char *script;
  const char *message; // in standard error
  const char *absent;  // file that must not exist, relative to the folder
};

class MeshExportFailures : public ::testing::TestWithParam<t_FailureCase>
{
};

TEST_P(MeshExportFailures, FailWithANonZeroStatusAndTheirMessage)
{
  const t_FailureCase &c = GetParam();
  LibOrnTest::TempFolder folder;
  const t_Run run = runBrivo(folder, folder.write("model.lua", c.script));
  EXPECT_NE(run.status, 0) << run.err;
  // The message ties the failure to the expected cause; a non-zero status alone would also come
  // from a crash, which runBrivo reports as -1.
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_FALSE(exists(folder / c.absent));
}

// Each script fails at a different stage: nothing emitted, an output path that cannot be made, an
// error raised before run_service is reached, and a meshing without result. The name is the test's
// suffix, so it must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeshExportFailures,
    ::testing::Values(
        t_FailureCase{"EmptyScene", "set_service('MeshExportService')\nrun_service('out.stl')\n",
                      "Nothing to export!", "out.stl"},
        // The script file stands where the output's folder would go.
        t_FailureCase{
            "UnwritablePath",
            "emit(cube(5), 0)\nset_service('MeshExportService')\nrun_service('model.lua/out.stl')\n",
            "cannot create the folder", "model.lua/out.stl"},
        t_FailureCase{"ScriptError",
                      "emit(cube(5), 0)\nset_service('MeshExportService')\nerror('broken model')\n"
                      "run_service('out.stl')\n",
                      "broken model", "out.stl"},
        // A part far thinner than a voxel leaves the default (dexel) meshing no surface.
        t_FailureCase{"NoSurface",
                      "emit(cube(0.001), 0)\nset_service('MeshExportService')\nrun_service('out.stl')\n",
                      "the meshing gave no surface: there is nothing to mesh", "out.stl"}),
    [](const ::testing::TestParamInfo<t_FailureCase> &i) { return std::string(i.param.name); });

} // namespace
