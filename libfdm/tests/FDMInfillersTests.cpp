// The filament adaptors of the infill patterns: what each writes into the
// surface's node, the density test they share, the records they read from
// the filament settings, and the factory's choice of adaptor.

#include "InfillTestHelpers.h"

#include "libfdm/FDMInfillerFactory.h"
#include "libfdm/FDMInfillers.h"
#include "libfdm/InfillerParametersFDM.h"
#include "libfdm/Path.h"
#include "libinfiller/InfillerParameters.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Image/Image.h"
#include "LibOrn/Image/ImageFormat.h"

#include <filesystem>

using namespace InfillTest;
using ClipperLib::IntPoint;
using ClipperLib::Paths;
using LibOrn::Memory::Pointer::AutoPtr;
typedef LibOrn::Math::Tuple<float, 3> v3f;

namespace {

// Shared setup for the tests that run an adaptor or the folder choice: a temporary folder for
// pattern files, a shortcut to a brush's density, and the calls that make an infiller ready for
// surfaces.
class Adaptors : public SettingsFixture
{
protected:
  SettingsTest::TempFolder m_Folder;

  void setDensity(float d, int brush = 0)
  {
    settings().m_BrushInfillParameters[size_t(brush)].infill_percentage = d;
  }
  // Configured as the processor does, over a 30 mm box.
  void prepare(Infiller &infiller, int brush = 0)
  {
    // The settings go in first: prepareInfill() is handed nothing but a brush number, so the
    // values of that brush have to be reachable through them.
    infiller.setMetrics(&settings());
    infiller.setCoordSpaces(v3f(0.0f), v3f(30.0f), v3f(0.0f), v3f(30.0f), v3f(0.0f), v3f(30.0f));
    // Whatever preparing prints is captured and dropped, which keeps the test log readable. The
    // capture has to be closed again before another one can start.
    testing::internal::CaptureStderr();
    infiller.prepareInfill(brush);
    testing::internal::GetCapturedStderr();
  }
  // <folder>/<name>/cells.png: two colours side by side on 10 x 10 pixels.
  std::string writeCells(const std::string &name)
  {
    const std::string folder = m_Folder.path() + "/" + name;
    std::filesystem::create_directories(folder);
    LibOrn::Image::ImageRGB img{10u, 10u};
    for (uint32_t y = 0; y < 10; ++y) {
      for (uint32_t x = 0; x < 10; ++x) {
        // Columns 0 to 4 become (255, 0, 0) and columns 5 to 9 black, so the one border between
        // cells runs down the middle of the image.
        img.pixel(x, y) = LibOrn::Image::ImageRGB::t_Pixel(x < 5 ? 255 : 0, 0, 0);
      }
    }
    LibOrn::Image::saveImage((folder + "/cells.png").c_str(), &img);
    return folder;
  }
};

TEST_F(Adaptors, ProgressiveWritesJoinedPathsIntoTheNode)
{
  setDensity(20.0f);
  // A backtrack limit far longer than the 20 mm square is wide, so that it does not keep paths
  // from being joined.
  settings().brushes[0].max_backtrack_len_mm = 1000.0f;
  ProgressiveInfiller_fdm infiller;
  prepare(infiller);
  // The slice is prepared after the brush and before its surfaces, with the same slice number,
  // thickness and brush that the surface calls below pass.
  infiller.prepareInfillForSlice(0, LibOrn::Geometry::AAB<2, int>(), 1.0f, 0.2, 0);
  LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node(new ToolPathTree());
  // The calls go through the base class reference, the interface the filament adaptors have in
  // common.
  FDMInfiller &fdm = infiller;
  EXPECT_TRUE(fdm.infillSurfaceForFDM(0, 1.0f, 0.2, 0, node, {rectangle(0, 0, 20000, 20000)}));
  ASSERT_FALSE(node->paths.empty());
  for (const auto &p : node->paths) {
    EXPECT_EQ(p->getPathType(), uint32_t(e_Infill));
    // One flow value per outline vertex: code walking the two lists side by side relies on equal
    // lengths.
    EXPECT_EQ(p->m_Flow.size(), p->outline().size());
  }
  // Nothing inside a sliver: true, and no path.
  LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> empty(new ToolPathTree());
  // The result tells whether the adaptor dealt with the surface, not whether it drew something. A
  // square one unit wide has no room for a line and still counts as done.
  EXPECT_TRUE(fdm.infillSurfaceForFDM(0, 1.0f, 0.2, 0, empty, {rectangle(1000, 1000, 1001, 1001)}));
  EXPECT_TRUE(empty->paths.empty());
  // Dense: left to the generator.
  setDensity(100.0f);
  // The infiller was prepared at 20 % and is not prepared again, yet the new 100 % has to count:
  // the density test looks at the settings as they are at the call.
  EXPECT_FALSE(fdm.infillSurfaceForFDM(0, 1.0f, 0.2, 0, empty, {rectangle(0, 0, 20000, 20000)}));
  // A refusal must leave the node untouched, or the generator that takes over would add its paths
  // to leftovers.
  EXPECT_TRUE(empty->paths.empty());
}

// The cubic cells: one child infill node per group, each with the whole
// surface and the node's brush, extruder and level.
TEST_F(Adaptors, HierarchicalAddsAChildNodePerGroup)
{
  setDensity(20.0f);
  HierarchicalInfiller_fdm infiller;
  prepare(infiller);
  AutoPtr<ToolPathTree> node(new ToolPathTree());
  node->brush = 0;
  // Extruder and level get different values, so that a child with the two swapped would fail
  // below.
  node->extruder = 1;
  node->level = 2;
  const Paths surface = {rectangle(0, 0, 30000, 30000)};
  EXPECT_TRUE(infiller.infillSurfaceForFDM(0, 3.2f, 0.2, 0, node, surface));
  // One density for the whole part makes a single group, hence one child. The lines belong to that
  // child, and the parent's own path list stays empty.
  ASSERT_EQ(node->children.size(), 1u);
  const ToolPathTree &child = *node->children[0];
  EXPECT_EQ(child.type, e_Infill);
  EXPECT_EQ(child.extruder, 1);
  EXPECT_EQ(child.level, 2);
  EXPECT_EQ(child.surface, surface);
  EXPECT_FALSE(child.paths.empty());
  EXPECT_TRUE(node->paths.empty());
}

// The cell image: the prepared pattern, clipped to the surface.
TEST_F(Adaptors, ImageLabelsClipToTheSurface)
{
  // At 0.5 mm per pixel the 10 pixel image covers 5 mm, with the colour border 2.5 mm in. It is
  // set before prepare() because the pattern is built there.
  settings().m_BrushInfillParameters[0].labeling_mm_per_pixel = 0.5f;
  settings().brushes[0].max_backtrack_len_mm = 1000.0f;
  FromImageLabelInfiller_fdm infiller(writeCells("halves"));
  prepare(infiller);
  AutoPtr<ToolPathTree> node(new ToolPathTree());
  EXPECT_TRUE(infiller.infillSurfaceForFDM(0, 0.0f, 0.2, 0, node, {rectangle(1000, 1000, 9000, 9000)}));
  ASSERT_FALSE(node->paths.empty());
  for (const auto &p : node->paths) {
    for (const auto &v : p->outline()) {
      // The limits are inclusive: clipping may leave vertices exactly on the surface's edge.
      EXPECT_GE(v[0], 1000);
      EXPECT_LE(v[0], 9000);
      EXPECT_GE(v[1], 1000);
      EXPECT_LE(v[1], 9000);
    }
  }
}

// ---- The records read from the filament settings ------------------------------------------------

// Keys end in the brush number: brush 12 reads its own values, not brush
// 1's or brush 0's.
TEST_F(Adaptors, RecordsReadTheBrushOfTheCall)
{
  // The values written here differ from one another where they could be mistaken, so a record that
  // picks up a neighbouring setting shows a wrong number.
  MetricsAM::t_BrushInfillParameters &p = settings().m_BrushInfillParameters[12];
  p.infill_percentage = 37.0f;
  p.phasor_infill_theta = 90.0f;
  p.phasor_infill_phi = 10.0f;
  p.phasor_infill_iso = 5.0f;
  p.phasor_seed = 7;
  p.kgon_min_angle = 50.0f;
  p.labeling_mm_per_pixel = 0.3f;
  // Both extruder settings point at extruder 1, the one given the 0.6 mm nozzle: the cell size
  // goes by the brush's extruder, the bead width by its infill extruder.
  settings().brushes[12].extruder = 1;
  settings().brushes[12].infill_extruder = 1;
  settings().brushes[12].max_backtrack_len_mm = 3.0f;
  settings().nozzle_diameter_mm[1] = 0.6f;
  settings().celullar_infill_sampling_quality_multiplier = 2;
  // The cell size is worked out first and handed in: 0.6 / (5 x 2) = 0.06 mm. Being computed, it
  // is compared with a tolerance further down, while values that are merely copied must match
  // exactly.
  const t_PhasorParameters phasor = phasorParameters(settings(), 12, cellularCellSizeFDM(settings(), 12));
  EXPECT_EQ(phasor.cellular.density.value, 37.0f);
  EXPECT_EQ(phasor.cellular.density.record.name, "infill_percentage_12");
  EXPECT_EQ(phasor.theta.value, 90.0f);
  EXPECT_EQ(phasor.phi.value, 10.0f);
  EXPECT_EQ(phasor.iso.value, 5.0f);
  EXPECT_EQ(phasor.seed, 7);
  EXPECT_FLOAT_EQ(phasor.cellular.cellSizeMm, 0.06f) << "the nozzle of the brush's extruder / (5 x 2)";
  EXPECT_EQ(polyFoamParameters(settings(), 12, 0.1f).minAngle, 50.0f);
  EXPECT_EQ(imageLabelParameters(settings(), 12).mmPerPixel, 0.3f);
  EXPECT_EQ(progressiveParameters(settings(), 12).beadWidthMm, 0.6f) << "the infill extruder's nozzle";
  EXPECT_EQ(infillPathParameters(settings(), 12).tool, 1);
  EXPECT_EQ(infillPathParameters(settings(), 12).maxBacktrackMm, 3.0f);
  const t_QuivaroParameters quivaro = quivaroParameters(settings(), 12);
  EXPECT_EQ(quivaro.nozzleMm, 0.6f);
  // The 90 is the one stored in phasor_infill_theta above: this direction and the phasor's theta
  // come from the same setting.
  EXPECT_EQ(quivaro.direction.value, 90.0f);
  EXPECT_EQ(quivaro.restriction.record.type, EnumerableSettings::e_Field);
}

// A record is a copy: settings changed after it was read do not reach it,
// and its per-height keys and limits travel with it.
TEST_F(Adaptors, RecordsAreCopiesOfTheSettings)
{
  auto density = settings().getSetting("infill_percentage_3");
  // Pairs of height and percentage: 20 % at the bottom rising to 60 % at height 10.
  density->key_values = {{0.0, 20.0}, {10.0, 60.0}};
  const t_HierarchicalParameters p = hierarchicalParameters(settings(), 3);
  // Both changes come after the record was read. If it still looked into the settings, its keys
  // would be gone and the density would read 80.
  density->key_values.clear();
  settings().m_BrushInfillParameters[3].infill_percentage = 80.0f;
  // The record holds pointers to its own value and maximum. Copying them as they are would leave
  // the copy pointing into p, so a copy has to aim them at its own members, as the two pointer
  // checks demand.
  const t_HierarchicalParameters copy = p;
  EXPECT_TRUE(copy.density.perHeight());
  // Halfway between the keys: 20 + (60 - 20) x 5 / 10 = 40.
  EXPECT_DOUBLE_EQ(copy.density.atHeight(5.0), 40.0);
  EXPECT_EQ(copy.density.record.rawptr, &copy.density.value) << "the copy reads its own value";
  EXPECT_EQ(copy.density.record.rawptr_max, &copy.density.max);
  EXPECT_EQ(copy.density.max, 100.0f);
}

// One density setup and the expected answer. With perHeight empty the plain value applies at any
// height z; with field set, the density counts as varying in space, whatever the value.
struct t_DensityCase
{
  const char *name;
  float value;
  std::vector<std::pair<double, double>> perHeight;
  bool field;
  float z;
  bool dense;
};

// SettingsFixture is already a gtest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second testing::Test base.
class DensityTest : public SettingsFixture, public testing::WithParamInterface<t_DensityCase>
{
};

TEST_P(DensityTest, IsDensityInfillDense)
{
  const t_DensityCase &c = GetParam();
  auto s = settings().getSetting("infill_percentage_12");
  settings().m_BrushInfillParameters[12].infill_percentage = c.value;
  s->key_values = c.perHeight;
  if (c.field) {
    // One cell is enough, and it is given no value: the answer depends on a field being there, not
    // on what it holds.
    s->editRare().field.allocate(1, 1, 1);
  }
  ProgressiveInfiller_fdm infiller;
  // No prepareInfill() here: the density test needs only the settings.
  infiller.setMetrics(&settings());
  EXPECT_EQ(infiller.isDensityInfillDense(c.z, 12), c.dense);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DensityTest,
    testing::Values(
        t_DensityCase{"NinetyFiveIsSparse", 95.0f, {}, false, 0.0f, false},
        t_DensityCase{"AboveNinetyFiveIsDense", 95.01f, {}, false, 0.0f, true},
        t_DensityCase{"FieldIsNeverDense", 100.0f, {}, true, 0.0f, false},
        t_DensityCase{"PerHeightReadAtTheBottom", 20.0f, {{0.0, 90.0}, {1.0, 100.0}}, false, 0.4f, false},
        t_DensityCase{"PerHeightDenseHigher", 20.0f, {{0.0, 90.0}, {1.0, 100.0}}, false, 0.9f, true}),
    [](const testing::TestParamInfo<t_DensityCase> &i) { return std::string(i.param.name); });

// A type number with or without a field density, and the class expected for it. The kind has to be
// spelt as in the checks of the test, which compare it as text.
struct t_FactoryCase
{
  const char *name;
  int type;
  bool field;
  const char *kind; // "progressive", "cubic", "varying", "polyfoam", "phasor", "quivaro"
};

class FactoryTest : public SettingsFixture, public testing::WithParamInterface<t_FactoryCase>
{
};

// Every type gets a filament infiller; the automatic and cubic types of a
// field density get the cubic cells.
TEST_P(FactoryTest, GivesTheInfillerOfTheType)
{
  // The factory may print a notice about a type it does not have, as it does for type 40 in a
  // later test; here that is only noise.
  testing::internal::CaptureStderr();
  LibOrn::Memory::Pointer::AutoPtr<Infiller> i =
      fdmInfillerFactory(settings())(GetParam().type, GetParam().field, nullptr);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(i.isNull());
  EXPECT_NE(dynamic_cast<FDMInfiller *>(i.raw()), nullptr);
  // Each check compares both ways: for "cubic" the hierarchical cast must succeed and the other
  // five must give null, so a wrong class fails twice, once for itself and once for the missing
  // one.
  const std::string kind = GetParam().kind;
  EXPECT_EQ(dynamic_cast<ProgressiveInfiller_fdm *>(i.raw()) != nullptr, kind == "progressive");
  EXPECT_EQ(dynamic_cast<HierarchicalInfiller_fdm *>(i.raw()) != nullptr, kind == "cubic");
  EXPECT_EQ(dynamic_cast<VaryingInfiller_fdm *>(i.raw()) != nullptr, kind == "varying");
  EXPECT_EQ(dynamic_cast<PolyFoamInfiller_fdm *>(i.raw()) != nullptr, kind == "polyfoam");
  EXPECT_EQ(dynamic_cast<PhasorPlateInfiller_fdm *>(i.raw()) != nullptr, kind == "phasor");
  EXPECT_EQ(dynamic_cast<QuivaroInfiller_fdm *>(i.raw()) != nullptr, kind == "quivaro");
}

// A field changes the choice for types 0 and 1 only: 0 moves from progressive to cubic, 1 from
// progressive to varying. Types 2, 3 and 4 give the same class either way, and an unknown number
// falls back to progressive.
INSTANTIATE_TEST_SUITE_P(Cases, FactoryTest,
                         testing::Values(t_FactoryCase{"Automatic", 0, false, "progressive"},
                                         t_FactoryCase{"AutomaticField", 0, true, "cubic"},
                                         t_FactoryCase{"Progressive", 1, false, "progressive"},
                                         t_FactoryCase{"ProgressiveField", 1, true, "varying"},
                                         t_FactoryCase{"Polyfoam", 3, false, "polyfoam"},
                                         t_FactoryCase{"PolyfoamField", 3, true, "polyfoam"},
                                         t_FactoryCase{"Cubic", 2, false, "cubic"},
                                         t_FactoryCase{"CubicField", 2, true, "cubic"},
                                         t_FactoryCase{"Phasor", 4, false, "phasor"},
                                         t_FactoryCase{"PhasorField", 4, true, "phasor"},
                                         t_FactoryCase{"Quivaro", 5, false, "quivaro"},
                                         t_FactoryCase{"PastEveryType", 999, false, "progressive"}),
                         [](const testing::TestParamInfo<t_FactoryCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(SettingsFixture, FactoryNamesTheTypesThisBuildLacksOnce)
{
  testing::internal::CaptureStderr();
  // Both rounds use the same factory object, so the second round asks it again for type 40, which
  // it has already reported.
  const t_InfillerFactory factory = fdmInfillerFactory(settings());
  for (int n = 0; n < 2; ++n) {
    for (int type : {0, 1, 2, 3, 4, 5, 40}) {
      factory(type, false, nullptr);
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const size_t at = err.find("'#40' infill is not available in this build");
  EXPECT_NE(at, std::string::npos) << err;
  // Searching on from one past the first hit finds only a repeat. Had there been no hit, npos + 1
  // wraps to 0 and the search covers the whole text.
  EXPECT_EQ(err.find("'#40' infill", at + 1), std::string::npos) << err;
  EXPECT_EQ(err.find("'Phasor' infill"), std::string::npos) << err;
  EXPECT_EQ(err.find("'Quivaro' infill"), std::string::npos) << err;
  EXPECT_EQ(err.find("'Cubic' infill"), std::string::npos) << err;
  EXPECT_EQ(err.find("'Polyfoam' infill"), std::string::npos) << err;
  EXPECT_EQ(err.find("'Progressive' infill"), std::string::npos) << err;
}

// The factory's choice for a custom folder: the shader when there is one,
// else the cell image; a folder that lost both is named in the error.
TEST_F(Adaptors, FactoryPicksTheFolderInfiller)
{
  const std::string cells = writeCells("cells_only");
  const std::string shader = m_Folder.path() + "/with_shader";
  std::filesystem::create_directories(shader);
  SettingsTest::writeFile(shader + "/shader.glsl", "vec4 cellular(vec3 w) { return vec4(1.0); }\n");
  const std::string gone = m_Folder.path() + "/gone";
  auto &list = settings().m_InfillerNamesAndLocations;
  // A custom type number is the first custom number plus the position in the list. It is taken
  // before the entries are added, so made(0) to made(2) stand for the three below.
  const int first = settings().m_FirstCustomInfiller + int(list.size());
  list.push_back({"cells_only", cells});
  list.push_back({"with_shader", shader});
  list.push_back({"gone", gone});
  auto made = [&](int k) { return createFDMInfiller(settings(), first + k, false, nullptr); };
  EXPECT_NE(dynamic_cast<FromImageLabelInfiller_fdm *>(made(0).raw()), nullptr);
  // Held in a variable because two checks use it; in the line above, the temporary lives just long
  // enough for its one check.
  auto custom = made(1);
  ASSERT_NE(dynamic_cast<CustomInfiller_fdm *>(custom.raw()), nullptr);
  EXPECT_EQ(dynamic_cast<CustomInfiller_fdm *>(custom.raw())->name(), "with_shader");
  // The exception is caught by hand so that its text can be compared; getting past made(2) is
  // itself a failure.
  try {
    made(2);
    ADD_FAILURE() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()), "Custom infiller image file 'cells.png' not found in " + gone);
  }
  // Takes off just the three entries added here and keeps those that were there before.
  list.resize(list.size() - 3);
}

// A shader the factory cannot use fails with its own reason; the cell
// image beside it is no way round that (the pass limit used to come out as
// "cells.png not found").
struct t_ShaderFolderCase
{
  const char *name;
  const char *shader;                                // text of shader.glsl
  bool cells;                                        // a cells.png beside it
  int passes;                                        // of the infiller made; -1: an error is expected
  // Cases over the pass limit leave this out and get the default text; for those that expect an
  // infiller it is not looked at.
  const char *refusal = "numPasses is more than 64"; // after the file's name, when refused
};

class FactoryShaderFolder : public Adaptors, public testing::WithParamInterface<t_ShaderFolderCase>
{
};

TEST_P(FactoryShaderFolder, GivesTheShadersInfillerOrItsError)
{
  const t_ShaderFolderCase &c = GetParam();
  // Both branches give the same path, but only writeCells() creates the folder, so the next call
  // makes it for the other branch and does nothing when it exists.
  const std::string folder = c.cells ? writeCells(c.name) : m_Folder.path() + "/" + c.name;
  std::filesystem::create_directories(folder);
  // The case's text is a GLSL comment line; the newline after it keeps the function from becoming
  // part of that comment.
  SettingsTest::writeFile(folder + "/shader.glsl",
                          std::string(c.shader) + "\nvec4 cellular(vec3 w) { return vec4(1.0); }\n");
  auto &list = settings().m_InfillerNamesAndLocations;
  const int type = settings().m_FirstCustomInfiller + int(list.size());
  list.push_back({c.name, folder});
  try {
    AutoPtr<Infiller> made = createFDMInfiller(settings(), type, false, nullptr);
    const CustomInfiller_fdm *custom = dynamic_cast<CustomInfiller_fdm *>(made.raw());
    ASSERT_NE(custom, nullptr);
    // Also catches a shader that should have been refused: its expected count is -1, which a
    // usable pass count does not equal.
    EXPECT_EQ(custom->numPasses(), c.passes);
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(c.passes, -1) << e.message();
    // The whole message is compared, so a fall back to the cell image, or an error about
    // cells.png, does not pass for the shader's own reason.
    EXPECT_EQ(std::string(e.message()), "[CustomInfiller] '" + folder + "/shader.glsl': " + c.refusal);
  }
  list.pop_back();
}

// Both ends of the range: 64 passes are accepted, 65 and 0 refused. Each is tried with and without
// a cells.png, which must make no difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, FactoryShaderFolder,
    testing::Values(t_ShaderFolderCase{"AtThePassLimit", "// numPasses = 64", false, 64},
                    t_ShaderFolderCase{"AtThePassLimitBesideCells", "// numPasses = 64", true, 64},
                    t_ShaderFolderCase{"OverThePassLimit", "// numPasses = 65", false, -1},
                    t_ShaderFolderCase{"OverThePassLimitBesideCells", "// numPasses = 65", true, -1},
                    // No pass drew no infill in any layer, without a word.
                    t_ShaderFolderCase{"NoPass", "// numPasses = 0", false, -1,
                                       "numPasses is 0, a shader draws at least one pass"},
                    t_ShaderFolderCase{"NoPassBesideCells", "// numPasses = 0", true, -1,
                                       "numPasses is 0, a shader draws at least one pass"}),
    [](const testing::TestParamInfo<t_ShaderFolderCase> &i) { return std::string(i.param.name); });

} // namespace
