// The layers, and the G-code written from them, are the same whatever the
// number of threads the toolpath processor runs its slices on.

#include "ToolpathTestHelpers.h"

#include "libfdm/FDMInfillerFactory.h"
#include "libfdm/GCode/GCode.h"
#include "libfdm/GCode/GCodeParametersFDM.h"
#include "libfdm/cavities/CavityWrapper.h"

#include <cmath>
#include <sstream>

using namespace ToolpathTest;
using PolygonFixtures::square;

namespace {

// A round hole of radius r about (x, y), clockwise (48 vertices).
ClipperLib::Path hole(int x, int y, int r)
{
  ClipperLib::Path p;
  for (int k = 47; k >= 0; --k) {
    const double a = 2.0 * M_PI * k / 48.0;
    p.push_back(ClipperLib::IntPoint(x + ClipperLib::cInt(std::lround(r * std::cos(a))),
                                     y + ClipperLib::cInt(std::lround(r * std::sin(a))), 0));
  }
  return p;
}

// Slice i of the model: a 20 mm plate, 4 mm thick, with four holes of
// 2.5 mm radius, under a 10 x 20 mm block 3.2 mm high with one hole: covers
// over the plate's top beside the block, under its roof and on the bed, and
// sparse infill between them.
ClipperLib::Paths modelSlice(int i)
{
  ClipperLib::Paths p;
  if (i < 20) {
    p.push_back(square(10000, 10000, 20000));
    for (int hx : {15000, 25000}) {
      for (int hy : {15000, 25000}) {
        p.push_back(hole(hx, hy, 2500));
      }
    }
  } else {
    p.push_back(ClipperLib::Path{{10000, 10000, 0}, {20000, 10000, 0}, {20000, 30000, 0}, {10000, 30000, 0}});
    p.push_back(hole(15000, 15000, 2500));
  }
  return p;
}

// The first line where a and b differ, for the failure message.
std::string firstDifference(const std::string &a, const std::string &b)
{
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ga = bool(std::getline(ia, la)), gb = bool(std::getline(ib, lb));
    if (!ga && !gb) {
      return "none";
    }
    if (ga != gb || la != lb) {
      return "line " + std::to_string(n) + ": '" + la + "' / '" + lb + "'";
    }
  }
}

} // namespace

TEST_F(ToolpathFixture, TheGCodeIsTheSameWhateverTheNumberOfThreads)
{
  // More slices than one batch of eight threads takes (32), so that batches
  // meet in every stage.
  const int n = 36;
  auto plan = uniformPlan(n);
  testing::internal::CaptureStderr();
  m->selectPrinter("TestPrinter");
  testing::internal::GetCapturedStderr();
  m->brushes[0].cover_thickness_mm = 0.6f;
  m->m_BrushInfillParameters[0].infill_percentage = 20.0f;
  // A density that changes with height: the infillers keep the spacing of
  // the slice they were prepared for.
  m->getSetting("infill_percentage_0")->key_values = {{0.0, 15.0}, {7.2, 45.0}};
  m->travel_avoid_top_covers = true;
  // The cavity collects its regions while the slices run side by side.
  for (bool hollow : {false, true}) {
    std::string reference;
    for (int threads : {1, 2, 8}) {
      auto slices = slicesOf(n, modelSlice);
      LibOrn::Memory::Pointer::AutoPtr<Cavity> cavity;
      if (hollow) {
        testing::internal::CaptureStdout();
        cavity = LibOrn::Memory::Pointer::AutoPtr<Cavity>(
            new CavityWrapper(0, 0.2, 1.0, 0.0, 2, true, CavityMaker::Cross));
        testing::internal::GetCapturedStdout();
      }
      ToolpathProcessor tp(m.get(), nullptr, nullptr, cavity);
      tp.m_Threads = threads;
      tp.m_InfillerFactory = fdmInfillerFactory(*m);
      runPipeline(tp, slices, plan.get());
      ASSERT_FALSE(tp.m_Error) << tp.m_ErrorMessage;
      ASSERT_EQ(tp.m_Layers.size(), size_t(n));
      if (threads == 1) {
        // The model asks for what it should: covers, sparse infill and holes.
        size_t covers = 0, infill = 0, perimeters = 0;
        for (const auto &l : tp.m_Layers) {
          covers += pathsWith(*l, e_Cover).size();
          infill += pathsWith(*l, e_Infill).size();
          perimeters += pathsWith(*l, e_Perimeter).size();
        }
        EXPECT_GT(covers, 0u);
        EXPECT_GT(infill, covers);
        EXPECT_GE(perimeters, size_t(20 * 5 + 16 * 2));
      }
      if (hollow) {
        // Open cavity walls, and the cavity's own lines in every layer's brush.
        size_t walls = 0;
        for (const auto &l : tp.m_Layers) {
          for (const t_PathPtr &p : pathsWith(*l, e_Infill)) {
            walls += p->isCyclic() ? 0u : 1u;
          }
        }
        EXPECT_GT(walls, 0u);
      }
      const std::string out = m_Home.path() + "/threads_" + std::to_string(threads) + ".gcode";
      GCode writer(tp.m_Layers, gcodeParameters(*m, tp.m_Layers),
                   std::make_shared<GCodeProfileSettingsFDM>(*m), GCode::t_Vec2(0.0f, 0.0f),
                   GCode::t_Vec2(0.0f, 0.0f), {0}, 0, -1, false, nullptr, nullptr);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const bool started = writer.startWriting(out.c_str());
      bool more = started;
      while (more) {
        more = writer.stepWriting();
      }
      testing::internal::GetCapturedStdout();
      const std::string err = testing::internal::GetCapturedStderr();
      ASSERT_TRUE(started) << writer.startError() << "\n" << err;
      const std::string gcode = FdmTest::readFile(out);
      ASSERT_GT(gcode.size(), 1000u) << threads << " threads";
      if (threads == 1) {
        reference = gcode;
      } else {
        EXPECT_TRUE(gcode == reference)
            << (hollow ? "with a cavity, " : "") << threads << " threads, first difference at "
            << firstDifference(reference, gcode);
      }
    }
  }
}
