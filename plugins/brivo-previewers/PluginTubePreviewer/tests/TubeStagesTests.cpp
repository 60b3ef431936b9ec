// The tube program's task, mesh and fragment stages, and the three compute
// passes, as assembled for the driver, checked by glslangValidator (which
// knows GL_NV_mesh_shader and the subgroup extensions).

#include "AutoBindShader/fixedPointSearch.h"
#include "AutoBindShader/meshShaderPreviewer.h"
#include "AutoBindShader/previewer_tracks.h"
#include "AutoBindShader/reducePixelInfo.h"
#include "AutoBindShader/reprojectZ.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct t_Result
{
  // Stays -1 when the validator could not be started or did not exit normally.
  int status = -1;
  std::string output;
};

// Runs glslangValidator on `source` saved as a file of the stage's
// extension (argument vector, no shell).
t_Result validate(const std::string &source, const std::string &extension)
{
  // mkdtemp writes the final name into this array, so it cannot be a string constant.
  char dir[] = "/tmp/brivo_stagesXXXXXX";
  t_Result r;
  if (mkdtemp(dir) == nullptr) {
    return r;
  }
  const std::string file = std::string(dir) + "/stage." + extension;
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // child opens it.
  std::ofstream(file) << source;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    return r;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    // Both output streams share the pipe, so messages are caught whichever one the validator uses.
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    const char *argv[] = {"glslangValidator", file.c_str(), nullptr};
    execv(BRIVO_GLSLANG_VALIDATOR, const_cast<char *const *>(argv));
    // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  // While the parent holds a write end, read never reports the end of the output.
  close(pipeFds[1]);
  char buffer[4096];
  // The pipe is drained before waitpid, since a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) {
    r.output.append(buffer, size_t(n));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::remove(file.c_str());
  rmdir(dir);
  return r;
}

class TubeStages : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Skipping in SetUp keeps the test bodies from running without a validator.
    if (std::string(BRIVO_GLSLANG_VALIDATOR).empty()) {
      GTEST_SKIP() << "glslangValidator is not installed (Debian package glslang-tools)";
    }
    // The tube stages are built on the shared track code, so it is set before a test asks for
    // their source.
    m_Program.m_TrackCode = AutoBindShader::previewer_tracks_precompiled().csCode();
  }
  AutoBindShader::meshShaderPreviewer_precompiled m_Program;
};

TEST_F(TubeStages, TaskMeshAndFragmentStagesAreValid)
{
  const struct
  {
    std::string source;
    const char *extension;
  } stages[] = {{m_Program.tsCode(), "task"}, {m_Program.msCode(), "mesh"}, {m_Program.fpCode(), "frag"}};
  for (const auto &s : stages) {
    ASSERT_FALSE(s.source.empty()) << s.extension;
    const t_Result r = validate(s.source, s.extension);
    EXPECT_EQ(r.status, 0) << s.extension << ":\n" << r.output;
  }
}

// The counter-check: it shows that a bad stage gives a non-zero status and that the message
// reaches the output, which the other tests rely on.
TEST_F(TubeStages, AFaultyStageIsReported)
{
  const t_Result r = validate(m_Program.msCode() + "\nvoid broken() { undefined_call(); }\n", "mesh");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("undefined_call"), std::string::npos) << r.output;
}

TEST_F(TubeStages, TheDepthWarpingPassesAreValid)
{
  // These sources stand alone; the fixture serves here for its skip.
  for (const std::string &cs : {AutoBindShader::reprojectZ_precompiled().csCode(),
                                AutoBindShader::fixedPointSearch_precompiled().csCode(),
                                AutoBindShader::reducePixelInfo_precompiled().csCode()}) {
    const t_Result r = validate(cs, "comp");
    EXPECT_EQ(r.status, 0) << r.output;
  }
}

} // namespace
