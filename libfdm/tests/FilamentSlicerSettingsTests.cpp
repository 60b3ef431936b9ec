// The filament run's settings: declarations, defaults and visibility, the
// groups a scene uses, the slicing planner, and slicer contours converted
// to the pipeline's grid.

#include "FdmTestHelpers.h"

#include "libfdm/FilamentSlicer/FilamentSlicerCavity.h"
#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"
#include "libfdm/FilamentSlicer/FilamentSlicerSettings.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_merge.h"
#include "libslicer/CurvedSlicing.h"

#include <cmath>
#include <string>

using namespace FdmTest;

// Real filament settings whose two scene queries are answered by a flag, so scene-dependent
// visibility can be tested without building or loading a scene.
struct TestSlicerSettings : public FilamentSlicerSettings
{
  explicit TestSlicerSettings(const std::string &folder)
      : FilamentSlicerSettings("en", "brivo_settings.txt", "Brivo test 1.0", folder)
  {
  }
  bool m_Scene = true;
  // Both overrides read the same flag, so they stay consistent: a scene root comes with a
  // non-empty box, and no root comes with an empty one. A root with an empty box can't be set up
  // through this class.
  bool hasSceneRoot() const override { return m_Scene; }
  bool sceneBoxEmpty() const override { return !m_Scene; }
};

// Googletest builds a new fixture for each test, so values changed through s() don't carry over to
// the next test. Within one test they do, and several tests below build on that.
class SlicerSettings : public FdmFixture
{
protected:
  std::unique_ptr<TestSlicerSettings> m_S;
  TestSlicerSettings &s()
  {
    // The printer is selected once, when the object is made. Selecting it resets the run's values,
    // so doing it on every call would wipe what the test had just set.
    if (!m_S) {
      m_S.reset(new TestSlicerSettings(m_Base.path()));
      m_S->selectPrinter("TestPrinter");
    }
    return *m_S;
  }
  // A setting with no visibility callback counts as visible. An unknown key fails the test here,
  // so a misspelt key can't pass as a hidden setting even though false is returned.
  bool visible(const std::string &key)
  {
    const auto r = s().getSetting(key);
    EXPECT_FALSE(r.isNull()) << key;
    return r.isNull() ? false : (!r->visible || r->visible());
  }
  // Each brush node wraps an empty tree, because the callers look at brush numbers and not at
  // shapes. An empty list gives a bare tree instead of a merge of nothing.
  static t_CSGTreeHandle sceneOfBrushes(const std::vector<int> &brushes)
  {
    std::vector<t_CSGTreeHandle> items;
    for (int b : brushes) {
      items.push_back(t_CSGTreeHandle(new CSGTree_brush(t_CSGTreeHandle(new CSGTree()), b)));
    }
    return items.empty() ? t_CSGTreeHandle(new CSGTree()) : t_CSGTreeHandle(new CSGTree_merge(items));
  }
};

TEST_F(SlicerSettings, DefaultsAndMendedBounds)
{
  EXPECT_EQ(s().slicing_algorithm, FilamentSlicerSettings::e_AutoSelect);
  EXPECT_EQ(s().support_algorithm, 1);
  EXPECT_FLOAT_EQ(s().tile_size_mm, 30.0f);
  EXPECT_FLOAT_EQ(s().support_anchor_diameter, 7.2f);
  EXPECT_EQ(s().cavity_num_iterations, 5);
  EXPECT_FLOAT_EQ(s().z_layer_height_first_layer_mm, 0.3f);
  EXPECT_EQ(s().first_layer_saved, 0);
  // Not below its minimum: saving zero layers would save nothing.
  EXPECT_EQ(s().number_layers_saved, 1);
  // A brush number: 0..255.
  s().setValue<int>("cavity_brush", 300);
  EXPECT_EQ(s().cavity_brush, 255);
  s().setValue<int>("cavity_brush", -3);
  EXPECT_EQ(s().cavity_brush, 0);
  // The per-brush parameters share one storage.
  s().setValue<float>("distance_density_crust_mm_3", 4.0f);
  EXPECT_FLOAT_EQ(value<float>(s(), "distance_density_crust_mm_200"), 4.0f);
  // Loading a profile resets the run's values too.
  s().gen_supports = true;
  s().selectPrinter("TestPrinter");
  EXPECT_FALSE(s().gen_supports);
}

// The engine nests at most 20 cavities: the setting used to have no upper
// bound, and 0 reached the engine as level -1.
TEST_F(SlicerSettings, NestedCavitiesAreBoundedAndZeroMeansNoCavity)
{
  struct t_Case
  {
    bool on;
    int asked, stored;
    bool cavity;
  };
  // The asked number is bounded whether or not cavities are on: 30 becomes 20 and -2 becomes 0.
  // The last row keeps its 3 levels in the setting, yet no cavity is made because the switch is
  // off.
  const t_Case cases[] = {{true, 30, 20, true},
                          {true, 3, 3, true},
                          {true, 0, 0, false},
                          {true, -2, 0, false},
                          {false, 3, 3, false}};
  for (const t_Case &c : cases) {
    s().gen_cavity = c.on;
    s().setValue<int>("cavity_num_iterations", c.asked);
    EXPECT_EQ(s().cavity_num_iterations, c.stored) << c.asked;
    testing::internal::CaptureStdout();
    // A null pointer is how makeCavity says "no cavity", both for a switched-off setting and for
    // zero levels. Its standard output is captured to keep it out of the test log.
    const LibOrn::Memory::Pointer::AutoPtr<Cavity> cavity = makeCavity(s());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(!cavity.isNull(), c.cavity) << c.on << " " << c.asked;
  }
}

// A cavity brush the scene did not emit used to give a solid part and no
// word of it; a brush asked for without a cavity is nobody's concern.
TEST_F(SlicerSettings, CavityBrushMissingFromTheSceneIsNamed)
{
  struct t_Case
  {
    bool on;
    int levels, brush;
    std::vector<int> scene;
    std::string problem;
  };
  // An empty string means no problem. The list of existing brushes is added when there are some,
  // so the empty scene's message ends after the brush number. The last two rows ask for an absent
  // brush 2 but stay silent, since zero levels or a cleared switch means no cavity is wanted.
  const t_Case cases[] = {
      {true, 3, 1, {0, 1}, ""},
      {true, 3, 2, {0, 1}, "Setting 'cavity_brush' is 2 but the scene has no brush 2 (its brushes: 0, 1)"},
      {true, 3, 0, {}, "Setting 'cavity_brush' is 0 but the scene has no brush 0"},
      {true, 0, 2, {0}, ""},
      {false, 3, 2, {0}, ""},
  };
  for (const t_Case &c : cases) {
    s().gen_cavity = c.on;
    s().cavity_num_iterations = c.levels;
    s().cavity_brush = c.brush;
    // The brushes arrive as a std::set, so they are in ascending order without duplicates, which
    // matches the "0, 1" of the expected message.
    const std::set<int> brushes = CSGTreeVisitor::brushes(sceneOfBrushes(c.scene));
    EXPECT_EQ(cavityBrushProblem(s(), brushes), c.problem) << c.on << " " << c.levels << " " << c.brush;
  }
}

// The steps build on each other: each check sees the settings left by those before it, so moving a
// block can change what it proves.
TEST_F(SlicerSettings, Visibility)
{
  s().slicing_algorithm = FilamentSlicerSettings::e_Discrete;
  EXPECT_FALSE(visible("mesh_slicing_algorithm"));
  s().slicing_algorithm = FilamentSlicerSettings::e_Polygonal;
  EXPECT_TRUE(visible("mesh_slicing_algorithm"));

  EXPECT_FALSE(visible("support_pillar_cross_length"));
  s().gen_supports = true;
  // Algorithm 0 shows the pillar settings and 1 the wing settings. Each choice is checked both
  // ways, so settings that were simply all visible would fail.
  s().support_algorithm = 0;
  EXPECT_TRUE(visible("support_pillar_cross_length"));
  EXPECT_FALSE(visible("support_wing_angle"));
  s().support_algorithm = 1;
  EXPECT_FALSE(visible("support_pillar_cross_length"));
  EXPECT_TRUE(visible("support_wing_angle"));
  EXPECT_TRUE(visible("support_wing_min_width"));
  EXPECT_TRUE(visible("support_wing_rib_width"));

  s().gen_supports = false;
  // With ordinary supports off, inner supports alone must keep the shared settings visible, such
  // as extruder, speed and spacing, while the anchor diameter goes away.
  s().gen_inner_supports = true;
  for (const char *k : {"support_extruder", "support_print_speed_mm_per_sec", "support_flow_multiplier",
                        "support_retract", "support_max_bridge_len_mm", "support_spacing_min_mm"}) {
    EXPECT_TRUE(visible(k)) << k;
  }
  EXPECT_FALSE(visible("support_anchor_diameter"));
  EXPECT_TRUE(visible("inner_support_rib_angle"));

  // The density buttons need a scene; their parameters their toggle.
  EXPECT_TRUE(visible("button_distance_density_field_5"));
  EXPECT_FALSE(visible("distance_density_crust_mm_5"));
  // The open state belongs to one brush's button, although the parameter values are shared by the
  // brushes. Opening brush 5 must therefore leave brush 6's parameters hidden.
  s().getSetting("button_distance_density_field_5")->editRare().parameters_open = true;
  EXPECT_TRUE(visible("distance_density_crust_mm_5"));
  EXPECT_FALSE(visible("distance_density_crust_mm_6"));
  // A computed density field replaces both buttons of its brush.
  s().getSetting("infill_percentage_5")->editRare().field.allocate(1, 1, 1);
  EXPECT_FALSE(visible("button_distance_density_field_5"));
  EXPECT_FALSE(visible("button_cover_density_field_5"));
  EXPECT_FALSE(visible("distance_density_crust_mm_5"));
  // Brush 6 is checked from here on because brush 5's buttons are already hidden by its field and
  // would tell nothing about the scene.
  s().m_Scene = false;
  EXPECT_FALSE(visible("button_cover_density_field_6"));
  EXPECT_FALSE(visible("button_optimize_z_layer_height_mm"));
  s().m_Scene = true;
  EXPECT_TRUE(visible("button_optimize_z_layer_height_mm"));
  // The scene is switched back on and the button seen visible first, so it is the list of heights
  // that hides it here.
  s().getSetting("z_layer_height_mm")->key_values = {{0.0, 0.2}, {10.0, 0.3}};
  EXPECT_FALSE(visible("button_optimize_z_layer_height_mm"));
}

TEST_F(SlicerSettings, ButtonsAreCallbackButtonsWithParameters)
{
  const auto b = s().getSetting("button_cover_density_field_7");
  ASSERT_FALSE(b.isNull());
  EXPECT_EQ(b->type, EnumerableSettings::e_Button);
  EXPECT_EQ(b->flags, EnumerableSettings::e_HasParameters);
  // The button's value pointer leads to its own open flag, so the button's state and the
  // visibility of its parameters can't drift apart.
  EXPECT_EQ(b->rawptr, &b->rare().parameters_open);
  EXPECT_EQ(b->group, "Brush_7");
  EXPECT_EQ(s().getSetting("overhang_points")->type, EnumerableSettings::e_OverhangPoints);
  const auto field = s().getSetting("support_interdiction_field");
  EXPECT_EQ(field->type, EnumerableSettings::e_Field);
  EXPECT_FLOAT_EQ(field->rare().field_fill_values[0], 0.0f);
  EXPECT_FLOAT_EQ(field->rare().field_brush_values[4], 1.0f);
}

// One scene and what its group set must and must not hold. Groups in neither list are not checked.
struct t_GroupCase
{
  // Becomes part of the generated test name, so it must be unique and made of letters and digits.
  const char *name;
  std::vector<int> brushes;
  bool supports;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

class SceneGroups : public SlicerSettings, public testing::WithParamInterface<t_GroupCase>
{
};

TEST_P(SceneGroups, GroupsFromScene)
{
  // Brush 2 prints its infill with extruder 1; supports use extruder 3.
  s().brushes[2].infill_extruder = 1;
  s().gen_supports = GetParam().supports;
  // Set for every case, even with supports off: naming an extruder must not bring in its group
  // until supports are generated. Extruder_3 is thus absent from the first case and present in the
  // second.
  s().support_extruder = 3;
  const auto groups = s().groupsFromScene(sceneOfBrushes(GetParam().brushes));
  for (const std::string &g : GetParam().present) {
    EXPECT_EQ(groups.count(g), 1u) << g;
  }
  for (const std::string &g : GetParam().absent) {
    EXPECT_EQ(groups.count(g), 0u) << g;
  }
}

// The "Supports" group is expected even with supports off, as their switch affects the extruder
// and not the group. The empty scene keeps the run's own groups but has no brush or extruder.
// Brush 12 guards against matching a name by its leading or single digits.
INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneGroups,
    testing::Values(t_GroupCase{"TwoBrushes",
                                {0, 2},
                                false,
                                {"Brush_0", "Brush_2", "Extruder_0", "Extruder_1", "Slicing", "Printer",
                                 "Supports"},
                                {"Brush_1", "Brush_3", "Extruder_2", "Extruder_3"}},
                    t_GroupCase{"SupportsAddTheirExtruder",
                                {0, 2},
                                true,
                                {"Extruder_0", "Extruder_1", "Extruder_3"},
                                {"Extruder_2"}},
                    t_GroupCase{"EmptyScene", {}, false, {"Slicing", "Travel"}, {"Brush_0", "Extruder_0"}},
                    t_GroupCase{"WholeNumberCounts", {12}, false, {"Brush_12"}, {"Brush_1", "Brush_2"}}),
    [](const testing::TestParamInfo<t_GroupCase> &i) { return std::string(i.param.name); });

TEST_F(SlicerSettings, GroupsSortedByRank)
{
  std::vector<std::string> groups;
  s().getGroupsSortedByRankFromScene(sceneOfBrushes({0}), groups);
  // A missing group gives the list's size as its position. As the positions below must strictly
  // rise and the last must be under that size, the chain also proves that all five groups are
  // present.
  auto at = [&](const std::string &g) { return std::find(groups.begin(), groups.end(), g) - groups.begin(); };
  EXPECT_LT(at("Slicing"), at("Travel"));
  EXPECT_LT(at("Travel"), at("Brush_0"));
  EXPECT_LT(at("Brush_0"), at("Extruder_0"));
  EXPECT_LT(at("Extruder_0"), at("Printer"));
  EXPECT_LT(at("Printer"), long(groups.size()));
}

TEST_F(SlicerSettings, UniformPlanAtTheRoundedLayerHeight)
{
  s().z_layer_height_mm = 0.15004f;
  const FilamentSlicerSettings::t_Box tight(LibOrn::Math::Tuple<float, 3>(0, 0, 0),
                                            LibOrn::Math::Tuple<float, 3>(10, 10, 3));
  const auto planner = s().makePlanner(tight);
  const SlicingPlan *plan = planner->getSlicingPlan();
  ASSERT_EQ(plan->numSlices(), 20);
  // The count alone would not show the rounding, since 3 mm in layers of 0.15004 mm also needs 20.
  // The tight tolerance does: the unrounded height is off by 0.00004, and even 0.15 held as a
  // float is off by about 6e-9.
  EXPECT_NEAR(plan->m_Slices[0].top - plan->m_Slices[0].bottom, 0.15, 1e-9);
}

TEST_F(SlicerSettings, DifferentFirstLayerGivesAnExplicitList)
{
  s().use_different_thickness_first_layer = true;
  s().z_layer_height_first_layer_mm = 0.3f;
  s().z_layer_height_mm = 0.2f;
  const FilamentSlicerSettings::t_Box tight(LibOrn::Math::Tuple<float, 3>(0, 0, 0),
                                            LibOrn::Math::Tuple<float, 3>(1, 1, 1));
  testing::internal::CaptureStderr();
  const auto planner = s().makePlanner(tight);
  testing::internal::GetCapturedStderr();
  const auto &sl = planner->getSlicingPlan()->m_Slices;
  // One 0.3 mm layer, then 0.2 mm layers until the top of the box is covered. Four layers reach
  // 0.9 mm, short of 1 mm, so a fifth full layer ends at 1.1 instead of being thinned to fit.
  const double expected[5][2] = {{0, 0.3}, {0.3, 0.5}, {0.5, 0.7}, {0.7, 0.9}, {0.9, 1.1}};
  ASSERT_EQ(sl.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(sl[size_t(i)].bottom, expected[i][0], 1e-6) << i;
    EXPECT_NEAR(sl[size_t(i)].top, expected[i][1], 1e-6) << i;
  }
}

// Regression: the curved plan once reached 20 mm below and above the part,
// which printed supports and shields from 20 mm below it.
TEST_F(SlicerSettings, CurvedSlicingPlansCurvedOverThePartAlone)
{
  s().curved_slicing = true;
  s().z_layer_height_mm = 0.2f;
  // The box starts at z 1 and not at 0, so a plan that began at the bed or reached past the part
  // would show in both the count (1 mm / 0.2 mm = 5) and the end heights.
  const FilamentSlicerSettings::t_Box tight(LibOrn::Math::Tuple<float, 3>(0, 0, 1),
                                            LibOrn::Math::Tuple<float, 3>(1, 1, 2));
  const auto planner = s().makePlanner(tight);
  const SlicingPlan *plan = planner->getSlicingPlan();
  EXPECT_NE(dynamic_cast<const CurvedSlicingPlan *>(plan), nullptr);
  ASSERT_EQ(plan->numSlices(), 5);
  EXPECT_NEAR(plan->m_Slices.front().bottom, 1.0, 1e-6);
  EXPECT_NEAR(plan->m_Slices.back().top, 2.0, 1e-6);
}

// A curved run's settings that it follows otherwise than asked: said once
// (not once a layer), naming the setting; a slope it cannot follow at all is
// refused.
TEST_F(SlicerSettings, CurvedSlicingSaysOnceWhatItDoesInstead)
{
  struct t_Said
  {
    const char *name;
    float slope;
    int algorithm;
    bool firstLayerHeight; // use_different_thickness_first_layer
    const char *said;      // nullptr: nothing
  };
  const t_Said cases[] = {
      {"slope 0 keeps the layers flat", 0.0f, FilamentSlicerSettings::e_AutoSelect, false,
       "'curved_slicing_slope' is 0: the layers follow no slope and stay flat"},
      {"polygonal slicer is not used", 0.5f, FilamentSlicerSettings::e_Polygonal, false,
       "'slicing_algorithm' Polygonal is not used"},
      {"first layer height is not used", 0.5f, FilamentSlicerSettings::e_AutoSelect, true,
       "curved slicing prints every layer 0.2 mm thick ('z_layer_height_mm'): the first layer height and "
       "per-height layer heights are not used"},
      {"a slope and the automatic choice", 0.5f, FilamentSlicerSettings::e_AutoSelect, false, nullptr},
  };
  const FilamentSlicerSettings::t_Box tight(LibOrn::Math::Tuple<float, 3>(0, 0, 0),
                                            LibOrn::Math::Tuple<float, 3>(1, 1, 4));
  s().curved_slicing = true;
  s().z_layer_height_mm = 0.2f;
  for (const t_Said &c : cases) {
    SCOPED_TRACE(c.name);
    // All three settings are assigned for every row because the rows share one settings object;
    // otherwise a row would inherit its predecessor's values.
    s().curved_slicing_slope = c.slope;
    s().slicing_algorithm = c.algorithm;
    s().use_different_thickness_first_layer = c.firstLayerHeight;
    testing::internal::CaptureStderr();
    const auto planner = s().makePlanner(tight);
    const std::string log = testing::internal::GetCapturedStderr();
    // 4 mm in 0.2 mm layers makes 20 slices in every row, whatever is reported.
    EXPECT_EQ(planner->getSlicingPlan()->numSlices(), 20);
    // The silent row looks for fragments of the messages instead of an empty log, so unrelated
    // output is allowed.
    if (c.said == nullptr) {
      EXPECT_EQ(log.find("curved_slicing_slope"), std::string::npos) << log;
      EXPECT_EQ(log.find("slicing_algorithm"), std::string::npos) << log;
      EXPECT_EQ(log.find("first layer height"), std::string::npos) << log;
      continue;
    }
    const size_t at = log.find(c.said);
    ASSERT_NE(at, std::string::npos) << log;
    // The search resumes one character past the first hit, so any later copy of the same text is
    // found.
    EXPECT_EQ(log.find(c.said, at + 1), std::string::npos) << "said twice: " << log;
  }
  // NaN needs its own try because every ordering comparison with it is false, so a plain "less
  // than zero" test would let it through.
  for (float slope : {-1.0f, std::nanf("")}) {
    s().curved_slicing_slope = slope;
    try {
      s().makePlanner(tight);
      ADD_FAILURE() << "slope " << slope << " accepted";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_NE(std::string(e.message()).find("'curved_slicing_slope'"), std::string::npos) << e.message();
    }
  }
}

TEST_F(SlicerSettings, NonPositiveLayerHeightIsRefused)
{
  // The height is positive at z 0 and reaches zero at z 0.5, inside the 1 mm box, so looking at
  // the first layer's height alone would not catch it.
  s().getSetting("z_layer_height_mm")->key_values = {{0.0, 0.2}, {0.5, 0.0}, {10.0, 0.0}};
  const FilamentSlicerSettings::t_Box tight(LibOrn::Math::Tuple<float, 3>(0, 0, 0),
                                            LibOrn::Math::Tuple<float, 3>(1, 1, 1));
  EXPECT_THROW(s().makePlanner(tight), LibOrn::Errors::Fatal);
}

TEST(CurvedFieldOnGrid, MovesThePlansFieldToThePipelinesGridAndHeight)
{
  // A 4 x 4 plan of 0.5 mm pixels from (1, 2) mm whose raw values span a
  // 48 mm box; the pipeline's grid starts at (0, 0) in a 96 mm box, so each
  // value halves and cell (i, j) reads the plan's pixel under its centre.
  CurvedSlicingPlan plan;
  plan.m_Origin = LibOrn::Math::Tuple<float, 2>(1.0f, 2.0f);
  plan.m_PixelSizeMM = 0.5;
  plan.m_Heights.allocate(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Each pixel's value encodes its position, with different weights for x and y, so a shifted
      // or transposed read gives a wrong number.
      plan.m_Heights.at(x, y) = 1000 * x + 10 * y;
    }
  }
  const FilamentSlicerSettings::t_Box processing(LibOrn::Math::Tuple<float, 3>(0, 0, -50),
                                                 LibOrn::Math::Tuple<float, 3>(9, 9, 46));
  std::vector<uint32_t> values;
  const t_CurvedHeightField f = FilamentSlicerProcessor::curvedFieldOnGrid(plan, 48.0, processing, values);
  // The grid stops where the plan ends, not at the 9 mm box: (1 + 4 * 0.5) / 0.5 = 6 columns and
  // (2 + 4 * 0.5) / 0.5 = 8 rows.
  ASSERT_EQ(f.width, 6);  // up to the plan's last pixel, x 2.5 .. 3 mm
  ASSERT_EQ(f.height, 8); // y 3.5 .. 4 mm
  EXPECT_EQ(f.cellSizeMM, 0.5);
  // The field borrows the caller's vector, which must stay alive and unresized for as long as the
  // field is read.
  ASSERT_EQ(f.values, values.data());
  const struct
  {
    // Cell (3, 4) has its centre at (1.75, 2.25) mm, which is plan pixel (1, 0): 1000 halves to
    // 500. Cells before the plan's origin take the nearest edge pixel, so (4, 0) reads pixel (2,
    // 0) and gives 1000.
    int i, j;
    uint32_t value;
  } cases[] = {{0, 0, 0}, {2, 4, 0}, {3, 4, 500}, {5, 7, 1500 + 15}, {5, 5, 1500 + 5}, {4, 0, 1000}};
  for (const auto &c : cases) {
    EXPECT_EQ(f.values[size_t(c.j * f.width + c.i)], c.value) << c.i << ", " << c.j;
  }
  // A plan without heights yields null values, which callers can test for. It comes last because
  // the call gets the same vector that f points into.
  CurvedSlicingPlan unprepared;
  EXPECT_EQ(FilamentSlicerProcessor::curvedFieldOnGrid(unprepared, 48.0, processing, values).values, nullptr);
}

TEST_F(SlicerSettings, ContoursOnThePipelineGrid)
{
  // Slicer units of 0.1 mm from (2, 3) mm; the grid (0.001 mm) from (1, 1):
  // unit point (10, 0) is (3, 3) mm, grid (2000, 2000).  Collinear points go.
  s().xy_mm_per_int = 0.001f;
  // 0.005 mm is five grid units, tiny beside the 2000-unit sides, so simplifying can drop the
  // midpoint but no corner.
  s().xy_max_deviation_mm = 0.005f;
  std::vector<Slicer::s_contour> contours(3);
  contours[0].brush = 4;
  // Six points become four: (10, 0) lies on a straight side and the last point repeats the first.
  // Corner (20, 20) is at (4, 5) mm, so it lands on (3000, 4000).
  contours[0].points = {{0, 0}, {10, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}};
  contours[1].brush = 1;
  // This contour does not repeat its first point at the end, and still has to give one path.
  contours[1].points = {{0, 0}, {5, 0}, {5, 5}};
  contours[2].brush = 400; // not a brush: skipped
  contours[2].points = {{0, 0}, {5, 0}, {5, 5}};
  std::map<int, ClipperLib::Paths> out;
  s().prepareSlice(0.1f, LibOrn::Math::Tuple<float, 2>(2.0f, 3.0f), LibOrn::Math::Tuple<float, 2>(1.0f, 1.0f),
                   contours, out);
  // The size is checked before the lookups below, because indexing a std::map adds a missing key.
  // Two entries also show that brush 400 was dropped and not moved to another number.
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[4].size(), 1u);
  EXPECT_EQ(out[4][0].size(), 4u);
  for (const auto &p : out[4][0]) {
    EXPECT_TRUE(p.X == 1000 || p.X == 3000) << p.X;
    EXPECT_TRUE(p.Y == 2000 || p.Y == 4000) << p.Y;
  }
  EXPECT_EQ(out[1].size(), 1u);
}
