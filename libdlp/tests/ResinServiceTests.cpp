// The "DLPSlicer" service's own settings: the per-brush drainage holes, the
// polygonal quality's visibility, the reset, the extension by export
// format, the brush groups a scene shows and the pick buttons.

#include "libdlp/ImageSlicer/ImageSlicer.h"

#include "brivo/BrivoSlicerApplication.h"
#include "brivo/tests/TestHome.h"

#include "libcsgtree/engine.h"

#include <gtest/gtest.h>

namespace {

typedef BrivoInterface::EnumerableSettingsInterface I;

class ResinService : public ::testing::Test
{
protected:
  TestHome m_Home;
  ImageSlicer m_Service{nullptr};
};

TEST_F(ResinService, NamesAndTwoHundredFiftySixBrushesWithDrainageHoles)
{
  EXPECT_EQ(m_Service.getServiceName(), "DLPSlicer");
  EXPECT_EQ(m_Service.getShortName(), "Slice for DLP");
  EXPECT_EQ(m_Service.getDescription(), "Produces instructions for DLP Printers");
  EXPECT_EQ(m_Service.getGroup(), "Printer slicers");
  EXPECT_EQ(m_Service.getNumberOfBrushes(), 256);
  for (int b : {0, 7, 255}) {
    const std::string n = std::to_string(b), g = "Brush_" + n;
    auto frame = m_Service.getSetting("drainage_hole_" + n);
    auto button = m_Service.getSetting("button_drainage_" + n);
    auto radius = m_Service.getSetting("drainage_hole_radius_" + n);
    ASSERT_FALSE(frame.isNull() || button.isNull() || radius.isNull()) << b;
    EXPECT_EQ(frame->type, I::e_Frame);
    EXPECT_EQ(frame->rank, 1001);
    EXPECT_FALSE(frame->rare().frame_set);
    EXPECT_EQ(button->type, I::e_Bool);
    EXPECT_EQ(button->rank, 1002);
    EXPECT_EQ(button->rawptr, &button->rare().parameters_open);
    EXPECT_EQ(button->tooltip, "Select a surface point where to add a resin drainage hole");
    EXPECT_EQ(radius->type, I::e_Float);
    EXPECT_EQ(radius->units, I::e_Millimeters);
    EXPECT_EQ(radius->rawptr, &frame->rare().frame_radius);
    for (auto s : {frame, button, radius}) {
      EXPECT_EQ(s->group, g);
      EXPECT_EQ(m_Service.groups().at(g).count(s->name), 1u);
    }
  }
  EXPECT_EQ(m_Service.groupTitles().at("Brush_7"), "Brush 7");
}

TEST_F(ResinService, HoleRadiusStaysWithinOneAndFiveMillimetres)
{
  EXPECT_FLOAT_EQ(m_Service.drainageHole(3)->rare().frame_radius, 1.0f);
  m_Service.setValue<float>("drainage_hole_radius_3", 0.2f);
  EXPECT_FLOAT_EQ(m_Service.drainageHole(3)->rare().frame_radius, 1.0f);
  m_Service.setValue<float>("drainage_hole_radius_3", 9.0f);
  EXPECT_FLOAT_EQ(m_Service.drainageHole(3)->rare().frame_radius, 5.0f);
  m_Service.setValue<float>("drainage_hole_radius_3", 2.5f);
  EXPECT_FLOAT_EQ(m_Service.drainageHole(3)->rare().frame_radius, 2.5f);
}

TEST_F(ResinService, QualityIsListedOnlyForThePolygonalSlicer)
{
  auto quality = m_Service.getSetting("polygonal_slicer_quality");
  ASSERT_TRUE(bool(quality->visible));
  for (int algorithm : {0, 1, 2}) {
    m_Service.m_SlicingAlgorithm = algorithm;
    EXPECT_EQ(quality->visible(), algorithm == 2) << algorithm;
  }
  EXPECT_EQ(m_Service.getSetting("slicing_algorithm")->selections,
            (std::vector<std::string>{"Auto select", "Discrete", "Polygonal"}));
  EXPECT_EQ(m_Service.getSetting("preview_max_xy_resolution")->flags, I::e_Hidden);
}

TEST_F(ResinService, ClearingUnpicksHolesButKeepsPointsAndPreviewResolution)
{
  auto frame = m_Service.drainageHole(9);
  frame->editRare().frame_set = true;
  frame->editRare().frame_point = LibOrn::Math::Tuple<float, 3>(1, 2, 3);
  m_Service.m_PreviewMaxXYResolution = 300;
  m_Service.m_SlicingAlgorithm = 2;
  m_Service.z_layer_height_mm = 0.1f;
  m_Service.clearSettings();
  EXPECT_FALSE(frame->rare().frame_set);
  EXPECT_EQ(frame->rare().frame_point, (LibOrn::Math::Tuple<float, 3>(1, 2, 3)));
  EXPECT_EQ(m_Service.m_PreviewMaxXYResolution, 300);
  EXPECT_EQ(m_Service.m_SlicingAlgorithm, 0);
  EXPECT_FLOAT_EQ(m_Service.z_layer_height_mm, 0.05f);
  EXPECT_FLOAT_EQ(m_Service.bed_size_x_mm, 68.04f);
  EXPECT_FLOAT_EQ(m_Service.bed_size_y_mm, 120.96f);
  // The layer height may go down to a micrometre.
  m_Service.setValue<float>("z_layer_height_mm", 0.0005f);
  EXPECT_FLOAT_EQ(m_Service.z_layer_height_mm, 0.001f);
}

class ResinHoleFiles : public ResinService, public ::testing::WithParamInterface<const char *>
{
};

// A settings file keeps a hole's radius under "drainage_hole_radius_<b>",
// which loads into the hole's frame_radius; the picked frame itself stays
// with the record: loading keeps a picked hole picked where it was, and
// a service that never picked one does not gain one.  Whatever a file
// says of a frame, it says with the record's own names.
TEST_P(ResinHoleFiles, RadiusTravelsAndPickedHolesStay)
{
  typedef LibOrn::Math::Tuple<float, 3> v3;
  const std::string file = m_Home.path() + "resin" + GetParam();
  auto hole = m_Service.drainageHole(3);
  hole->editRare().frame_set = true;
  hole->editRare().frame_point = v3(1, 2, 3);
  hole->editRare().frame_normal = v3(0, 0, -1);
  m_Service.setValue<float>("drainage_hole_radius_3", 2.5f);
  ASSERT_TRUE(m_Service.saveSettings(file, ""));
  const std::string text = TestHome::read(file);
  EXPECT_NE(text.find("drainage_hole_radius_3"), std::string::npos);
  for (size_t at = text.find("frame_"); at != std::string::npos; at = text.find("frame_", at + 1)) {
    const std::string word = text.substr(at, text.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", at) - at);
    EXPECT_TRUE(word == "frame_point" || word == "frame_normal" || word == "frame_set" ||
                word == "frame_radius")
        << word;
  }

  ImageSlicer fresh{nullptr};
  ASSERT_TRUE(fresh.loadSettings(file));
  EXPECT_FLOAT_EQ(fresh.drainageHole(3)->rare().frame_radius, 2.5f);
  EXPECT_FLOAT_EQ(fresh.drainageHole(4)->rare().frame_radius, 1.0f);
  EXPECT_FALSE(fresh.drainageHole(3)->rare().frame_set);

  fresh.setValue<float>("drainage_hole_radius_3", 4.0f);
  ASSERT_TRUE(fresh.saveSettings(file, ""));
  ASSERT_TRUE(m_Service.loadSettings(file));
  EXPECT_TRUE(hole->rare().frame_set);
  EXPECT_EQ(hole->rare().frame_point, v3(1, 2, 3));
  EXPECT_EQ(hole->rare().frame_normal, v3(0, 0, -1));
  EXPECT_FLOAT_EQ(hole->rare().frame_radius, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, ResinHoleFiles, ::testing::Values(".lua", ".xml"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param + 1);
                         });

TEST_F(ResinService, ExtensionFollowsTheExportFormatByName)
{
  // The short list (no restricted functionality): "wow", "b9j", "png".
  ASSERT_EQ(m_Service.export_format_choices, (std::vector<std::string>{"wow", "b9j", "png"}));
  const char *expected[] = {"wow", "b9j", "DIR"};
  for (int i = 0; i < 3; ++i) {
    m_Service.export_format = i;
    EXPECT_EQ(m_Service.getFileExtension(), expected[i]);
  }
  // A position from the longer list names nothing here.
  m_Service.export_format = 6;
  EXPECT_EQ(m_Service.getFileExtension(), "");
  // The save dialog offers the files of the offered formats only (png
  // writes a folder).
  EXPECT_EQ(m_Service.outputFilters(), (std::vector<std::string>{"*.wow", "*.b9j"}));
}

TEST_F(ResinService, GroupsOfTheBrushesTheSceneUses)
{
  t_CSGTreeHandle scene = csgtree_union(csgtree_wrap_in_brush(csgtree_box(1.0f, false), 0),
                                        csgtree_wrap_in_brush(csgtree_sphere(1.0f), 3));
  std::map<std::string, int> groups = m_Service.groupsFromScene(scene);
  EXPECT_EQ(groups.count("Brush_0"), 1u);
  EXPECT_EQ(groups.count("Brush_3"), 1u);
  EXPECT_EQ(groups.count("Brush_1"), 0u);
  EXPECT_EQ(groups.count("Brush_255"), 0u);
  for (const char *g : {"Printer", "Slicing", "Processing", "Supports"}) {
    EXPECT_EQ(groups.count(g), 1u) << g;
  }
  std::vector<std::string> sorted;
  m_Service.getGroupsSortedByRankFromScene(scene, sorted);
  EXPECT_EQ(sorted,
            (std::vector<std::string>{"Slicing", "Brush_0", "Brush_3", "Supports", "Printer", "Processing"}));
}

// A host with a view that records the editors it is asked to open.
class PickingHost : public BrivoSlicerApplication
{
public:
  bool hasView() const override { return true; }
  bool openSettingEditor(e_SettingEditor kind,
                         const EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> &s) override
  {
    m_Asked.push_back((kind == e_PickFrameEditor ? "pick " : "other ") + s->name.str());
    return true;
  }
  std::vector<std::string> m_Asked;
};

// The button of brush 3 asks the host's view to pick the frame of brush 3;
// without a host the button only says that it cannot.
TEST_F(ResinService, PickButtonOpensTheEditorOnItsOwnBrushFrame)
{
  PickingHost host;
  ImageSlicer service(&host);
  service.getSetting("button_drainage_3")->rare().on_click();
  service.getSetting("button_drainage_12")->rare().on_click();
  EXPECT_EQ(host.m_Asked, (std::vector<std::string>{"pick drainage_hole_3", "pick drainage_hole_12"}));
  testing::internal::CaptureStderr();
  m_Service.getSetting("button_drainage_3")->rare().on_click();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no pick-frame editor"), std::string::npos);
}

} // namespace
