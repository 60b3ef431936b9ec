// The filament service without a window: its identity, the printers it
// remembers per user, and the message of slicer warnings.

#include "brivo/tests/TestHome.h"

#include "brivo/BrivoSlicerApplication.h"
#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"
#include "libfdm/tests/MachineCodePluginDouble.h"

#include <gtest/gtest.h>

namespace {

// An application with its per-user environment, not started.
struct FilamentServiceFixture : public ::testing::Test
{
  TestHome m_Home;
  BrivoSlicerApplication m_App;
  void SetUp() override
  {
    m_App.m_Environment = Application::AutoPtr<Environment>(new Environment(&m_App, false));
    m_App.m_FilamentMetricsName = BRIVO_BUILD_DIR;
  }
  std::string settingsFile() const { return m_Home.brivoFolder() + "brivo_settings.txt"; }
};

TEST_F(FilamentServiceFixture, IdentityAndDefaultPrinter)
{
  FilamentSlicer s(&m_App);
  EXPECT_EQ(s.getServiceName(), "FilamentSlicer");
  EXPECT_EQ(s.getShortName(), "Slice to GCode");
  EXPECT_EQ(s.getDescription(), "Produces instructions for 3D printing [.gcode]");
  EXPECT_EQ(s.getGroup(), "Printer slicers");
  EXPECT_EQ(s.getFileExtension(), "gcode");
  EXPECT_EQ(s.getNumberOfBrushes(), 256);
  EXPECT_EQ(s.getNumberOfExtruders(), 64);
  // Nothing stored: the default printer.
  EXPECT_EQ(s.currentPrinterName(), "Ultimaker2");
  // One registry: the service's own settings and the printer's together.
  EXPECT_FALSE(s.getSetting("gen_supports").isNull());
  EXPECT_FALSE(s.getSetting("nozzle_diameter_mm_0").isNull());
  EXPECT_EQ(static_cast<EnumerableSettings *>(static_cast<ApplicationService *>(&s)),
            static_cast<EnumerableSettings *>(static_cast<MetricsFDM *>(&s)));
}

// The size estimate reads the contour offset of a brush nothing asked for
// from the brush itself: looking its key up made the records of all 256
// brushes on every job (a third more memory for a small print).
TEST_F(FilamentServiceFixture, TheSizeEstimateFilesNoBrush)
{
  FilamentSlicer s(&m_App);
  const FilamentSlicer::t_Box box(LibOrn::Math::Tuple<float, 3>(0.0f), LibOrn::Math::Tuple<float, 3>(20.0f));
  EXPECT_FALSE(s.jobSize(box).refused());
  EXPECT_EQ(s.filedSettings().count("contour_offset_mm_200"), 0u);
  s.brushes[200].contour_offset_mm = 1e6f;
  EXPECT_TRUE(s.jobSize(box).refused());
  EXPECT_EQ(s.filedSettings().count("contour_offset_mm_200"), 0u);
}

TEST_F(FilamentServiceFixture, FileExtensionIsTheChosenMachineCodePlugins)
{
  FilamentSlicer s(&m_App);
  t_MachineCodeRecord record;
  MachineCodePluginDouble nc("nc", record), folder("DIR", record);
  s.m_MachineCodePlugins = {&nc, &folder};
  const std::pair<int, std::string> cases[] = {{0, "gcode"}, {1, "nc"}, {2, "DIR"}, {3, "gcode"}};
  for (const auto &c : cases) {
    s.output_machine_code = c.first;
    EXPECT_EQ(s.getFileExtension(), c.second) << "output_machine_code " << c.first;
    EXPECT_EQ(s.machineCodePlugin(), c.first == 1 ? &nc : c.first == 2 ? &folder : nullptr);
  }
}

TEST_F(FilamentServiceFixture, RemembersRecentPrintersProfileAndMaterial)
{
  m_Home.write(".brivo/brivo_settings.txt",
               "last_used_printers Ultimaker2,Gone\nselected_profile 2\nselected_material 1\n");
  {
    FilamentSlicer s(&m_App);
    EXPECT_EQ(s.currentPrinterName(), "Ultimaker2");
    EXPECT_EQ(s.m_LastUsedPrinters, (std::vector<std::string>{"Ultimaker2", "Gone"}));
    EXPECT_EQ(s.m_SelectedProfile, 2);
    EXPECT_EQ(s.m_SelectedMaterial, 1);
  }
  const std::string text = TestHome::read(settingsFile());
  EXPECT_TRUE(contains(text, "last_used_printers Ultimaker2,Gone\n")) << text;
}

TEST(FilamentSlicerWarnings, NumbersAreKeptAroundTheTranslation)
{
  // Without a translation the key (digit runs as "%s") comes back filled.
  const std::string m =
      FilamentSlicerProcessor::slicerWarningMessage("[0012] 3 contours, 0.5 mm\nopen chain\n");
  const std::string intro =
      "There were some warnings during slicing. This is typically due to problems in the input "
      "meshes. Please check all slices carefully.\n\n";
  EXPECT_EQ(m, intro + "[0012] 3 contours, 0.5 mm\nopen chain\n");
  // A last line without a line end is a line too; an empty text adds none.
  EXPECT_EQ(FilamentSlicerProcessor::slicerWarningMessage("only 1"), intro + "only 1\n");

  Localization loc;
  loc.addTranslation("en", "[%s] %s contours, %s.%s mm", "%s contours (slice %s): %s.%s mm, then %s");
  StaticLocalization::s_Localization = &loc;
  const std::string t = FilamentSlicerProcessor::slicerWarningMessage("[0012] 3 contours, 0.5 mm\n");
  StaticLocalization::s_Localization = nullptr;
  // Numbers return in order, as text (leading zeros kept); a placeholder
  // beyond the numbers stays.
  EXPECT_EQ(t, intro + "0012 contours (slice 3): 0.5 mm, then %s\n");
}

} // namespace
