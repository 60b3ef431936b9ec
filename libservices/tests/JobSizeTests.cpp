// A job's size told before its work: each rule against its bound, the
// error naming the setting and its value, the first rule broken reported.

#include "libservices/JobSize.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

struct t_SizeCase
{
  const char *name;
  std::function<void(JobSize &)> check;
  const char *why; // empty: within the bounds
};

class JobSizeRules : public ::testing::TestWithParam<t_SizeCase>
{
};

TEST_P(JobSizeRules, RefusesPastTheBoundNamingTheSettingAndItsValue)
{
  JobSize size("Service");
  GetParam().check(size);
  EXPECT_EQ(size.why(), GetParam().why);
  EXPECT_EQ(size.refused(), std::string(GetParam().why) != "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobSizeRules,
    ::testing::Values(
        // A tall print at a fine layer, a wide bed at a fine pixel, a big
        // export at a fine voxel, a large bed with a fine nozzle: all pass.
        t_SizeCase{"RealPrints",
                   [](JobSize &s) {
                     s.layers("z_layer_height_mm", 0.01, 1000.0)
                         .pixelsPerLayer("xy_mm_per_pixel", 0.01, 400.0, 400.0)
                         .voxels("voxel_size_mm", 0.1, 200.0, 200.0, 200.0)
                         .beadCellsPerLayer("nozzle_diameter_mm_0", 0.1, 1000.0, 1000.0)
                         .withinBed("bed_size_x_mm", 220.0, "x", 230.0);
                   },
                   ""},
        t_SizeCase{"LayerHeight", [](JobSize &s) { s.layers("z_layer_height_mm", 1e-7, 10.0); },
                   "[Service] z_layer_height_mm 1e-07 would give 1.0e8 layers over the part's 10 mm (at most "
                   "1000000)"},
        t_SizeCase{
            "Pixel", [](JobSize &s) { s.pixelsPerLayer("pixel_size_mm", 0.001, 100.0, 50.0); },
            "[Service] pixel_size_mm 0.001 would give 5.0e9 pixels per layer over the part's 100 x 50 mm (at "
            "most 2147483648)"},
        t_SizeCase{
            "Voxel", [](JobSize &s) { s.voxels("voxel_size_mm", 0.01, 30.0, 30.0, 30.0); },
            "[Service] voxel_size_mm 0.01 would give 2.7e10 voxels over the part's 30 x 30 x 30 mm (at most "
            "17179869184)"},
        t_SizeCase{"Nozzle",
                   [](JobSize &s) { s.beadCellsPerLayer("nozzle_diameter_mm_1", 0.001, 20.0, 20.0); },
                   "[Service] nozzle_diameter_mm_1 0.001 would give 4.0e8 bead-wide cells per layer over the "
                   "part's 20 "
                   "x 20 mm (at most 100000000)"},
        // A nozzle has no bound of its own: a large-format printer's 12 mm
        // one passes (once capped at 10 mm), as does one as wide as the bed;
        // wider than the bed, or of no width, it refuses.
        t_SizeCase{"LargeFormatNozzles",
                   [](JobSize &s) {
                     s.narrowerThanBed("nozzle_diameter_mm_0", 12.0, "bed_size_x_mm", 1000.0, 10000.0)
                         .narrowerThanBed("nozzle_diameter_mm_1", 200.0, "bed_size_x_mm", 200.0, 10000.0)
                         .narrowerThanBed("nozzle_diameter_mm_2", 5000.0, "bed_size_x_mm", 0.0, 10000.0);
                   },
                   ""},
        t_SizeCase{"NozzleWiderThanTheBed",
                   [](JobSize &s) {
                     s.narrowerThanBed("nozzle_diameter_mm_2", 500.0, "bed_size_y_mm", 223.0, 10000.0);
                   },
                   "[Service] nozzle_diameter_mm_2 500 mm is wider than the bed (bed_size_y_mm 223)"},
        t_SizeCase{"NozzleWiderThanAnyBed",
                   [](JobSize &s) {
                     s.narrowerThanBed("nozzle_diameter_mm_0", 1e30, "bed_size_x_mm", 0.0, 10000.0);
                   },
                   "[Service] nozzle_diameter_mm_0 1e+30 mm is wider than any bed (at most 10000 mm)"},
        t_SizeCase{"NozzleNotANumber",
                   [](JobSize &s) {
                     s.narrowerThanBed("nozzle_diameter_mm_0", std::nan(""), "bed_size_x_mm", 200.0, 10000.0);
                   },
                   "[Service] nozzle_diameter_mm_0 nan is no width"},
        t_SizeCase{"NozzleInfinite",
                   [](JobSize &s) {
                     s.narrowerThanBed("nozzle_diameter_mm_0", INFINITY, "bed_size_x_mm", 0.0, 10000.0);
                   },
                   "[Service] nozzle_diameter_mm_0 inf is no width"},
        t_SizeCase{"ResinLayerFarThinnerThanThePixel",
                   [](JobSize &s) {
                     s.layerAgainstPixel("z_layer_height_mm", 0.01, "xy_mm_per_pixel", 0.05)
                         .layerAgainstPixel("z_layer_height_mm", 0.001, "xy_mm_per_pixel", 0.04725);
                   },
                   "[Service] z_layer_height_mm 0.001 is 47 times thinner than xy_mm_per_pixel 0.04725 (at "
                   "most 20)"},
        t_SizeCase{"FarPastTheBed", [](JobSize &s) { s.withinBed("bed_size_y_mm", 200.0, "y", 100000.0); },
                   "[Service] the part measures 100000 mm along y, more than 10 times bed_size_y_mm 200"},
        // A bed of no size bounds nothing; a step that is no positive number
        // gives no estimate, which refuses.
        t_SizeCase{"NoBed", [](JobSize &s) { s.withinBed("bed_size_z_mm", 0.0, "z", 1e9); }, ""},
        t_SizeCase{
            "NotANumber", [](JobSize &s) { s.layers("slice_thickness_mm", std::nan(""), 10.0); },
            "[Service] slice_thickness_mm nan would give nan layers over the part's 10 mm (at most 1000000)"},
        t_SizeCase{"InfinitePart",
                   [](JobSize &s) { s.pixelsPerLayer("xy_mm_per_pixel", 0.1, INFINITY, 1.0); },
                   "[Service] xy_mm_per_pixel 0.1 would give inf pixels per layer over the part's inf x 1 mm "
                   "(at most "
                   "2147483648)"},
        // Shapes are counted whole: the bound passes, a million reads as such.
        t_SizeCase{"ShapesAtTheBound", [](JobSize &s) { s.shapes(10000); }, ""},
        t_SizeCase{
            "MillionShapes", [](JobSize &s) { s.shapes(1e6); },
            "[Service] the scene holds 1000000 shapes, more than the 10000 one job evaluates: join them "
            "(into one mesh, say) or emit fewer"},
        // A raft or a contour offset of a real print passes; one off by
        // orders of magnitude wrote a raft 30 m tall or hung in the offset.
        t_SizeCase{"RaftAtTheBound", [](JobSize &s) { s.raftLayers("raft_layers", 100); }, ""},
        t_SizeCase{"RaftOf100000Layers", [](JobSize &s) { s.raftLayers("raft_layers", 100000); },
                   "[Service] raft_layers 100000 would give a raft of 1.0e5 layers (at most 100)"},
        t_SizeCase{
            "OffsetsAtTheBound",
            [](JobSize &s) {
              s.contourOffset("contour_offset_mm_0", 100.0).contourOffset("contour_offset_mm_1", -100.0);
            },
            ""},
        t_SizeCase{"OffsetOf1km", [](JobSize &s) { s.contourOffset("contour_offset_mm_0", 1e6); },
                   "[Service] contour_offset_mm_0 1e+06 would move the brush's contours by 1.0e6 mm (at most "
                   "100 mm, out or in)"},
        t_SizeCase{"NegativeOffset", [](JobSize &s) { s.contourOffset("contour_offset_mm_3", -1e30); },
                   "[Service] contour_offset_mm_3 -1e+30 would move the brush's contours by -1.0e30 mm (at "
                   "most 100 mm, out or in)"},
        t_SizeCase{"OffsetNotANumber",
                   [](JobSize &s) { s.contourOffset("contour_offset_mm_0", std::nan("")); },
                   "[Service] contour_offset_mm_0 nan would move the brush's contours by nan mm (at most 100 "
                   "mm, out or in)"},
        // The first rule broken is the one reported.
        t_SizeCase{"FirstRuleBroken",
                   [](JobSize &s) {
                     s.layers("z_layer_height_mm", 0.2, 10.0)
                         .withinBed("bed_size_x_mm", 220.0, "x", 1e5)
                         .layers("z_layer_height_mm", 1e-9, 10.0);
                   },
                   "[Service] the part measures 100000 mm along x, more than 10 times bed_size_x_mm 220"}),
    [](const ::testing::TestParamInfo<t_SizeCase> &i) { return std::string(i.param.name); });

TEST(JobSize, EstimatesReadWithOneDecimalAndTheirPowerOfTen)
{
  EXPECT_EQ(JobSize::scientific(1e8), "1.0e8");
  EXPECT_EQ(JobSize::scientific(4.26e12), "4.3e12");
  EXPECT_EQ(JobSize::scientific(9.96e5), "1.0e6");
  EXPECT_EQ(JobSize::scientific(0.0042), "4.2e-3");
  EXPECT_EQ(JobSize::scientific(0.0), "0.0e0");
  EXPECT_EQ(JobSize::scientific(INFINITY), "inf");
}

TEST(JobSize, ARefusalThrowsItsReason)
{
  JobSize fine("Service");
  EXPECT_NO_THROW(fine.layers("z_layer_height_mm", 0.2, 10.0).throwIfRefused());
  JobSize refused("Service");
  refused.layers("z_layer_height_mm", 1e-7, 10.0);
  try {
    refused.throwIfRefused();
    FAIL() << "no refusal";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()), refused.why());
  }
}

} // namespace
