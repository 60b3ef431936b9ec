// The filament service end to end: the Brivo program in service mode (its
// own HOME, the default printer) runs scripts that emit a scene and call
// run_service; failures that stop a job before slicing, warnings that let it
// go on.

#include "brivo/tests/BrivoProgram.h"

#include <gtest/gtest.h>

namespace {

class FilamentProgram : public ::testing::Test
{
protected:
  // Runs a script made of `text`.
  t_BrivoRun run(const std::string &text) { return runBrivo({"-s", m_Home.write("model.lua", text)}, m_Home); }
  std::string output() const { return m_Home.path() + "part.gcode"; }
  std::string slice() const { return "set_service('FilamentSlicer')\nrun_service('" + output() + "')\n"; }
  TestHome m_Home;
};

} // namespace

TEST_F(FilamentProgram, EmptySceneHasNothingToSlice)
{
  const t_BrivoRun r = run(slice());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "[run_service] service 'FilamentSlicer' failed: Nothing to slice!")) << r.err;
  EXPECT_FALSE(contains(r.err, "slicing for printer"));
  EXPECT_TRUE(TestHome::read(output()).empty());
}

TEST_F(FilamentProgram, SceneWithoutMaterialHasNothingToSlice)
{
  const t_BrivoRun r = run("emit(difference{cube(4, 4, 4), cube(6, 6, 6)}, 0)\n" + slice());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "[run_service] service 'FilamentSlicer' failed: Nothing to slice!")) << r.err;
}

TEST_F(FilamentProgram, PartLargerThanTheBedIsOnlyAWarning)
{
  const t_BrivoRun r = run("emit(cube(300, 10, 4), 0)\n" + slice());
  EXPECT_TRUE(contains(r.err, "Geometry exceeds bed size!")) << r.err;
  EXPECT_TRUE(contains(r.err, "slicing for printer '")) << r.err;
}
