// A generated class under each of its dialect switches: SimpleMesh's
// program compiles as desktop GLSL and GLSL ES 3.00 in the test context,
// and every dialect's text is valid for the reference compiler
// (glslangValidator), which also checks the legacy and ES 1.00 texts that a
// 4.3 core context cannot compile.

#include "GLTestContext.h"

#include "AutoBindShader/sh_simplemesh.h"
#include "LibOrn/GLHelpers/AutoBindShader.h"

#include "vorl/vorl.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct t_Dialect
{
  const char *name;
  bool useES;
  bool useLegacy;
  // The option of glslangValidator for a text without directive: "-d" reads
  // it as desktop GLSL 1.10 (without, it is GLSL ES 1.00); null for none.
  const char *glslangOption;
  // Whether the 4.3 core test context compiles it (ES 3.00 with
  // GL_ARB_ES3_compatibility).
  bool inContext;
};

std::string readAll(const std::string &path)
{
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs glslangValidator on text as a file named name (its extension gives
// the stage); the exit status, and its report in report.
int validate(const std::string &dir, const std::string &name, const std::string &text, const char *option,
             std::string &report)
{
  const std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  std::vector<std::string> args = {"glslangValidator"};
  if (option != nullptr) {
    args.push_back(option);
  }
  args.push_back(path);
  std::vector<char *> argv;
  for (std::string &a : args) {
    argv.push_back(&a[0]);
  }
  argv.push_back(nullptr);
  const std::string out = dir + "/report.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, "glslangValidator", &actions, nullptr, argv.data(), environ) == 0) {
    waitpid(pid, &status, 0);
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  report = readAll(out);
  return status;
}

class ShaderDialect : public ::testing::TestWithParam<t_Dialect>
{
protected:
  void SetUp() override
  {
    char dir[] = "/tmp/brivo_dialectXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_Dir = dir;
  }
  void TearDown() override
  {
    for (const char *f : {"/mesh.vert", "/mesh.frag", "/report.txt"}) {
      unlink((m_Dir + f).c_str());
    }
    rmdir(m_Dir.c_str());
  }
  std::string m_Dir;
};

TEST_P(ShaderDialect, SimpleMeshProgramIsValidInTheDialect)
{
  const t_Dialect &d = GetParam();
  AutoBindShader::Shader<AutoBindShader::sh_simplemesh_precompiled> mesh;
  mesh.m_UseES = d.useES;
  mesh.m_UseLegacy = d.useLegacy;
  std::string report;
  EXPECT_EQ(validate(m_Dir, "mesh.vert", mesh.vpCode(), d.glslangOption, report), 0) << report << "\n"
                                                                                     << mesh.vpCode();
  EXPECT_EQ(validate(m_Dir, "mesh.frag", mesh.fpCode(), d.glslangOption, report), 0) << report << "\n"
                                                                                     << mesh.fpCode();
  if (!d.inContext) {
    return;
  }
  ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
  if (d.useES && !vorlIsExtensionAvailable("GL_ARB_ES3_compatibility")) {
    GTEST_SKIP() << "the context compiles no GLSL ES 3.00";
  }
  EXPECT_NO_THROW(mesh.init());
  EXPECT_NE(mesh.pvMatrix.location(), -1);
  mesh.terminate();
}

INSTANTIATE_TEST_SUITE_P(Dialects, ShaderDialect,
                         ::testing::Values(t_Dialect{"Desktop430", false, false, nullptr, true},
                                           t_Dialect{"ES300", true, false, nullptr, true},
                                           t_Dialect{"Legacy", false, true, "-d", false},
                                           t_Dialect{"ES100", true, true, nullptr, false}),
                         [](const ::testing::TestParamInfo<t_Dialect> &info) { return info.param.name; });

} // namespace
