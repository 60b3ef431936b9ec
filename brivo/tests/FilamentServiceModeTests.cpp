// The filament service run by scripts in service mode: failures that stop a
// job before slicing, and warnings that let it go on.

#include "TestHome.h"
#include "TestServices.h"

#include <gtest/gtest.h>

namespace {

class FilamentServiceMode : public ::testing::Test
{
protected:
  std::string script(const std::string &text) { return m_Home.write("model.lua", text); }
  std::string output() const { return m_Home.path() + "part.gcode"; }
  TestHome m_Home;
};

} // namespace

TEST_F(FilamentServiceMode, EmptySceneHasNothingToSlice)
{
  InProcessRun run({"-s", script("set_service('FilamentSlicer')\nrun_service('" + output() + "')\n")});
  EXPECT_EQ(run.status(), 1);
  EXPECT_TRUE(contains(run.err(), "[run_service] service 'FilamentSlicer' failed: Nothing to slice!")) << run.err();
  EXPECT_FALSE(contains(run.err(), "slicing for printer"));
}

TEST_F(FilamentServiceMode, PartLargerThanTheBedIsOnlyAWarning)
{
  InProcessRun run(
    {"-s", script("emit(cube(300, 10, 4), 0)\nset_service('FilamentSlicer')\nrun_service('" + output() + "')\n")});
  EXPECT_TRUE(contains(run.err(), "Geometry exceeds bed size!")) << run.err();
  EXPECT_TRUE(contains(run.err(), "slicing for printer '")) << run.err();
}
