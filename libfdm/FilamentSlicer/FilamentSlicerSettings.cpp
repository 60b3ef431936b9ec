/*
 * Declares the filament service's settings, resets them, picks the setting groups that matter for
 * a scene, and turns the values into a slicing planner and integer contours. The constructor
 * registers records that point at member variables, so the registry, clearSettings(),
 * makePlanner() and prepareSlice() all work on the same storage. Visibility conditions are lambdas
 * that read those members when called, so they follow the current values. Brush settings carry the
 * brush number in key and group name, and the scene filter reads that number back from the group
 * name.
 */
#include "libfdm/FilamentSlicer/FilamentSlicerSettings.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libfdm/FilamentSlicer/LayerThicknessSettingOptimizer.h"
#include "libslicer/CurvedSlicing.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/Contour.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>

namespace {

typedef BrivoInterface::EnumerableSettingsInterface FsI;
const FsI::e_Flags c_NoFlags = FsI::e_Flags(0);

// The whole number after the first underscore of a group name ("Brush_12"
// -> 12); false when there is none.
bool groupIndex(const std::string &group, long &index)
{
  // Only the first underscore counts, and one at the very end is refused because no number can
  // follow it.
  const size_t u = group.find('_');
  if (u == std::string::npos || u + 1 >= group.size()) {
    return false;
  }
  const char *start = group.c_str() + u + 1;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old error would otherwise make a
  // good number fail.
  errno = 0;
  index = std::strtol(start, &end, 10);
  // An unmoved end pointer means no digits were found, as in "Brush_x". Text after the digits is
  // accepted: "Brush_12b" gives 12.
  return end != start && errno == 0;
}

} // namespace

FilamentSlicerSettings::FilamentSlicerSettings(std::string language, std::string userSettingsFile,
                                               std::string version, const std::string &folder,
                                               bool valuesEndWithRun)
    : MetricsFDM(language, userSettingsFile, version, folder, valuesEndWithRun)
{
  // Runs in the constructor body because it removes and looks up records that it did not create
  // itself, so the base class has to be built first.
  declareServiceSettings();
}

FilamentSlicerSettings::~FilamentSlicerSettings() {}

// Registers the service's own settings. Ranks order them within a group, and the conditions
// capture this, so the records must not be used after this object is gone.
void FilamentSlicerSettings::declareServiceSettings()
{
  // ---- Processing
  addSelectSetting(&slicing_algorithm, "slicing_algorithm", {"Auto select", "Discrete", "Polygonal"},
                   "Slicing algorithm", "Processing", "Choose a slicing algorithm", nullptr, nullptr, 1,
                   nullptr, e_NoUnit, c_NoFlags);
  // Hidden by its flag, and its condition holds only while the polygonal algorithm is chosen.
  addSelectSetting(
      &mesh_slicing_algorithm, "mesh_slicing_algorithm", {"Default"}, "Mesh slicing algorithm", "Processing",
      "Select the plugin to slice a mesh or choose 'default' to use the internal algorithm", nullptr, nullptr,
      2, [this] { return slicing_algorithm == m_PolygonalChoice; }, e_NoUnit, e_Hidden);
  addSetting<float>(&tile_size_mm, &m_TileSizeMin, &m_TileSizeMax, "tile_size_mm",
                    "Processing tile size (mm)", "Processing", "", 3, nullptr, e_NoUnit, e_Size);

  // ---- Supports
  const std::string S = "Supports";
  // The printer settings declare the support values the toolpath processor
  // reads, always visible; the service takes their records over, with the
  // same storage, into its group with its visibility conditions.
  for (const char *key :
       {"support_flow_multiplier", "support_retract", "support_overhang_overlap_fraction"}) {
    // Has to come before the same three keys are added again below, so that each key ends up with
    // one record, in this group.
    removeSetting(key);
  }
  // Settings that serve only the outer supports use the first condition; those shared with the
  // inner supports use the second and also show when only inner supports are on.
  auto sup = [this] { return gen_supports; };
  auto anySup = [this] { return gen_supports || gen_inner_supports; };
  addSetting<bool>(&gen_supports, "gen_supports", "Supports", S, "Generate a support structure", 100, nullptr,
                   e_NoUnit, c_NoFlags);
  addSelectSetting(&support_algorithm, "support_algorithm", {"Bridges", "Wings"}, "Support algorithm", S,
                   "Choose a support algorithm", nullptr, nullptr, 101, sup, e_NoUnit, c_NoFlags);
  addSetting<bool>(&gen_inner_supports, "gen_inner_supports", "Inner supports", S,
                   "Generate an internal support structure", 102, nullptr, e_NoUnit, c_NoFlags);
  addSelectSetting(
      &inner_support_algorithm, "inner_support_algorithm", {"Ribs"}, "Inner support algorithm", S,
      "Choose an inner support algorithm", nullptr, nullptr, 103, [this] { return gen_inner_supports; },
      e_NoUnit, c_NoFlags);
  addSetting<int>(&support_extruder, &m_ExtruderIndexMin, &m_ExtruderIndexMax, "support_extruder",
                  "Extruder used for printing supports", S, "", 104, anySup, e_NoUnit, c_NoFlags);
  addSetting<float>(&support_print_speed_mm_per_sec, &m_SupportSpeedMin, &m_SupportSpeedMax,
                    "support_print_speed_mm_per_sec", "Print speed for supports (mm/sec)", S, "", 105, anySup,
                    e_NoUnit, c_NoFlags);
  addSetting<float>(&support_flow_multiplier, &m_FlowMultiplierMin, &m_FlowMultiplierMax,
                    "support_flow_multiplier", "Flow multiplier for supports", S, "", 106, anySup, e_NoUnit,
                    c_NoFlags);
  addSetting<bool>(&support_retract, "support_retract", "Retract/Prime on supports", S,
                   "Allow prime/retract between supports", 107, anySup, e_NoUnit, c_NoFlags);
  addSetting<float>(&support_overhang_overlap_fraction, &m_Float0, &m_Float1,
                    "support_overhang_overlap_fraction", "Overlap fraction before overhang", S, "", 108, sup,
                    e_NoUnit, c_NoFlags);
  addSetting<float>(&support_max_bridge_len_mm, &m_BridgeLenMin, &m_BridgeLenMax, "support_max_bridge_len_mm",
                    "Max. unsupported bridge length (mm)", S, "", 109, anySup, e_NoUnit, c_NoFlags);
  addSetting<float>(&support_spacing_min_mm, &m_SpacingMin, &m_SpacingMax, "support_spacing_min_mm",
                    "Min. space between supported points (mm)", S, "", 110, anySup, e_NoUnit, e_Size);
  addSetting<float>(&support_anchor_diameter, &m_AnchorMin, &m_AnchorMax, "support_anchor_diameter",
                    "Ground anchor diameters (mm)", S, "", 111, sup, e_NoUnit, e_Size);
  addSetting<float>(&support_min_connector_height, &m_ConnectorMinMin, &m_ConnectorMinMax,
                    "support_min_connector_height", "Minimum height of a connector (support-part)", S, "",
                    112, sup, e_NoUnit, e_Size);
  addSetting<float>(&support_max_connector_height, &m_ConnectorMaxMin, &m_ConnectorMaxMax,
                    "support_max_connector_height", "Maximum height of a connector (support-part)", S, "",
                    113, sup, e_NoUnit, e_Size);
  addSetting<bool>(&support_infills, "support_infills", "Support infills", S, "Support infill paths", 114,
                   sup, e_NoUnit, c_NoFlags);
  // The numbers are positions in the choice list of support_algorithm: 0 is "Bridges", 1 is
  // "Wings". Reordering that list would swap these conditions and change the meaning of the
  // default in clearSettings().
  auto bridges = [this] { return gen_supports && support_algorithm == 0; };
  auto wings = [this] { return gen_supports && support_algorithm == 1; };
  addSetting<float>(&support_pillar_cross_length, &m_PillarMin, &m_PillarMax, "support_pillar_cross_length",
                    "Pillar size (mm)", S, "", 115, bridges, e_NoUnit, e_Size);
  addSetting<float>(&support_wing_min_width, &m_WingWidthMin, &m_WingWidthMax, "support_wing_min_width",
                    "Minimum width of a support wing", S, "", 116, wings, e_NoUnit, e_Size);
  addSetting<float>(&support_wing_angle, &m_WingAngleMin, &m_WingAngleMax, "support_wing_angle",
                    "Angle of wing supports (degrees)", S, "", 117, wings, e_NoUnit, c_NoFlags);
  addSetting<float>(&support_wing_rib_width, &m_RibWidthMin, &m_RibWidthMax, "support_wing_rib_width",
                    "Width of wing rib reinforcement", S, "", 118, wings, e_NoUnit, e_Size);
  // Uses the same limits as the wing angle, so changing those limits affects both settings.
  addSetting<float>(
      &inner_support_rib_angle, &m_WingAngleMin, &m_WingAngleMax, "inner_support_rib_angle",
      "Max angle of rib supports (degrees)", S, "", 119,
      [this] { return gen_inner_supports && inner_support_algorithm == 0; }, e_NoUnit, c_NoFlags);
  auto interdiction = addSetting("support_interdiction_field", "Paint where to interdict support", S, "", 120,
                                 nullptr, e_WholeNumber, c_NoFlags);
  // Every entry starts from a fill of 0 and a brush value of 1, so painted places stand out from
  // an untouched field.
  for (int i = 0; i < 5; ++i) {
    interdiction->editRare().field_fill_values[i] = 0.0f;
    interdiction->editRare().field_brush_values[i] = 1.0f;
  }
  addSetting(
      "button_overhangs", "Select the points to support", S, "", 121, false, [this] { onOverhangsButton(); },
      sup);
  addOverhangPointList("overhang_points", S);

  // ---- Cavity
  addSetting<bool>(&gen_cavity, "gen_cavity", "Cavity", "Cavity", "Generate a cavity", 100, nullptr, e_NoUnit,
                   c_NoFlags);
  auto cav = [this] { return gen_cavity; };
  // A brush number: the scene has brushes 0..255 and no other.
  addSetting<int>(&cavity_brush, &m_Int0, &m_BrushIndexMax, "cavity_brush",
                  "Brush onto which cavity is applied", "Cavity", "", 101, cav, e_NoUnit, c_NoFlags);
  addSelectSetting(&cavity_tearing_method, "cavity_tearing_method", {"Cross", "Skeletal"}, "Cavity shape",
                   "Cavity", "Choose a cavity shape", nullptr, nullptr, 102, cav, e_NoUnit, c_NoFlags);
  // The engine nests at most 20 levels; 0 asks for no cavity.
  addSetting<int>(&cavity_num_iterations, &m_Int0, &m_CavityLevelsMax, "cavity_num_iterations",
                  "Number of nested cavities", "Cavity", "", 103, cav, e_NoUnit, c_NoFlags);

  // ---- Slicing
  addSetting<bool>(&use_different_thickness_first_layer, "use_different_thickness_first_layer",
                   "Different thickness first layer", "Slicing", "", 101, nullptr, e_NoUnit, c_NoFlags);
  addSetting<float>(
      &z_layer_height_first_layer_mm, &m_LayerHeightMin, &m_LayerHeightMax, "z_layer_height_first_layer_mm",
      "First layer height (mm)", "Slicing", "", 102, [this] { return use_different_thickness_first_layer; },
      e_NoUnit, e_Size);
  addSetting<bool>(&save_layer_subset, "save_layer_subset", "Save layer subset", "Slicing", "", 103, nullptr,
                   e_NoUnit, c_NoFlags);
  // No maximum is given, so the declaration itself does not tie the start to the number of layers
  // in a job.
  addSetting<int>(
      &first_layer_saved, &m_Int0, nullptr, "first_layer_saved", "Starting layer", "Slicing", "", 104,
      [this] { return save_layer_subset; }, e_NoUnit, c_NoFlags);
  addSetting<int>(
      &number_layers_saved, &m_Int1, nullptr, "number_layers_saved", "Number of layers", "Slicing", "", 105,
      [this] { return save_layer_subset; }, e_NoUnit, c_NoFlags);

  // The tools' values are shared by every brush (a button's toggle is its
  // own record's).
  declareFamily(
      c_NumBrushes, [this](int b) { declareBrushTools(b); }, std::vector<t_MemberStorage>());

  // The layer height is not declared in this method, so the lookup may come back null and is
  // tested before the optimizer is attached.
  const auto layer = getSetting("z_layer_height_mm");
  if (!layer.isNull()) {
    layer->editRare().optimizer = AutoPtr<SettingOptimizer>(new LayerThicknessSettingOptimizer());
  }
  // Ranked directly after the layer height when that record exists, otherwise at 101.
  addSetting(
      "button_optimize_z_layer_height_mm", "Optimize layer heights", "Slicing", "",
      layer.isNull() ? 101 : layer->rank + 1, false, [this] { onOptimizeLayerHeightsButton(); },
      [this] {
        // The record is looked up again on each call. The button hides once the height already
        // varies, by key values or key ratios, and while the scene box is empty.
        const auto l = getSetting("z_layer_height_mm");
        return !l.isNull() && l->key_values.empty() && l->rare().key_ratios.empty() && !sceneBoxEmpty();
      });
}

// Adds the two density buttons and their parameters for one brush. For brush 3 the group is
// "Brush_3" and the keys end in "_3"; groupsFromScene() relies on that form of the group name.
void FilamentSlicerSettings::declareBrushTools(int b)
{
  const std::string n = std::to_string(b);
  const std::string group = "Brush_" + n;
  // A button shows while a scene is loaded and the brush's density is a
  // visible plain value (computing a field replaces the buttons).
  auto buttonVisible = [this, n] {
    // The number is captured as text by value because the lambda is called after this method has
    // returned. A density record without a condition of its own counts as visible.
    if (!hasSceneRoot()) {
      return false;
    }
    const auto d = getSetting("infill_percentage_" + n);
    return !d.isNull() && (!d->visible || d->visible()) && !d->hasField();
  };
  const char *const c_Buttons[2] = {"button_distance_density_field_", "button_cover_density_field_"};
  const char *const c_Labels[2] = {"Compute density as surface distance",
                                   "Compute density for supporting covers"};
  // Pass 0 builds the surface distance button at rank 1000 with parameters 1001 to 1004, pass 1
  // the cover button at 1005 with 1006 and 1007, so each button stands directly above its own
  // parameters.
  for (int cover = 0; cover < 2; ++cover) {
    auto button = addSetting<bool>(nullptr, c_Buttons[cover] + n, c_Labels[cover], group, "",
                                   cover ? 1005 : 1000, buttonVisible, e_NoUnit, c_NoFlags);
    // The record exists only after addSetting() returns, so it is created with a null pointer and
    // then aimed at its own open flag. Each brush thus opens and closes its parameters separately.
    button->rawptr = &button->editRare().parameters_open;
    button->editRare().on_click = [this, b, cover] { onDensityFieldButton(b, cover != 0); };
    // Added as a bool so that the toggle has storage, then turned into a button that owns
    // parameters.
    button->type = e_Button;
    button->flags = e_HasParameters;
    // The parameters show with the button's toggle; the record outlives the
    // lambda's use (the registry holds it), so a raw pointer is safe.
    t_setting_nfo *rec = button.raw();
    // Open alone is not enough: when the button itself is hidden, for example because the density
    // has become a field, its parameters hide with it.
    auto params = [rec] { return rec->rare().parameters_open && (!rec->visible || rec->visible()); };
    if (cover == 0) {
      addSetting<float>(&distance_density_crust_mm, &m_DensityMin, &m_CrustMax,
                        "distance_density_crust_mm_" + n, "Crust thickness (mm)", group, "", 1001, params,
                        e_NoUnit, e_Size);
      addSetting<float>(&distance_density_max_density, &m_DensityMin, &m_DensityMax,
                        "distance_density_max_density_" + n, "Maximum crust density (%)", group, "", 1002,
                        params, e_NoUnit, c_NoFlags);
      addSetting<bool>(&distance_xy_only, "distance_xy_only_" + n, "Restrict distance to XY", group, "", 1003,
                       params, e_NoUnit, c_NoFlags);
      addSetting<bool>(&distance_outside, "distance_outside_" + n, "Unnormalized distance", group, "", 1004,
                       params, e_NoUnit, c_NoFlags);
    } else {
      addSetting<float>(&cover_density_crust_mm, &m_DensityMin, &m_CrustMax, "cover_density_crust_mm_" + n,
                        "Crust thickness (mm)", group, "", 1006, params, e_NoUnit, e_Size);
      addSetting<float>(&cover_density_max_density, &m_DensityMin, &m_DensityMax,
                        "cover_density_max_density_" + n, "Maximum crust density (%)", group, "", 1007,
                        params, e_NoUnit, c_NoFlags);
    }
  }
}

// Puts every value assigned here back to its default. The base class goes first, so the values
// below have the last word. A setting added to this service needs its default here too.
void FilamentSlicerSettings::clearSettings()
{
  MetricsFDM::clearSettings();
  slicing_algorithm = e_AutoSelect;
  mesh_slicing_algorithm = m_DefaultMeshSlicingChoice;
  tile_size_mm = 30.0f;
  gen_supports = false;
  // Position 1 in the choice list, "Wings".
  support_algorithm = 1;
  gen_inner_supports = false;
  inner_support_algorithm = 0;
  support_extruder = 0;
  support_print_speed_mm_per_sec = 20.0f;
  support_max_bridge_len_mm = 5.0f;
  support_spacing_min_mm = 2.0f;
  support_anchor_diameter = 7.2f;
  support_min_connector_height = 2.0f;
  support_max_connector_height = 8.0f;
  support_infills = false;
  support_pillar_cross_length = 2.5f;
  support_wing_min_width = 4.0f;
  support_wing_angle = 25.0f;
  support_wing_rib_width = 3.0f;
  inner_support_rib_angle = 45.0f;
  gen_cavity = false;
  cavity_brush = 0;
  cavity_tearing_method = 0;
  cavity_num_iterations = 5;
  use_different_thickness_first_layer = false;
  z_layer_height_first_layer_mm = 0.3f;
  save_layer_subset = false;
  first_layer_saved = 0;
  // Its minimum: a default of 0 would save no layer at all.
  number_layers_saved = 1;
  distance_density_crust_mm = 10.0f;
  distance_density_max_density = 90.0f;
  distance_xy_only = false;
  distance_outside = false;
  cover_density_crust_mm = 1.0f;
  cover_density_max_density = 90.0f;
  // The points live in the record and not in a member, so they are cleared through the registry.
  // The null test lets the reset work when that record does not exist.
  const auto points = getSetting("overhang_points");
  if (!points.isNull()) {
    points->editRare().overhang_points.clear();
    points->editRare().overhang_points_edited = false;
  }
}

// ---- Groups of a scene ------------------------------------------------------------------

std::map<std::string, int> FilamentSlicerSettings::groupsFromScene(const DHAutoPtr<CSGTree> &scene)
{
  // A null scene uses no brush, so the numbered brush groups all drop out, and extruder groups
  // stay only for the supports. The sets absorb brushes and extruders that occur more than once.
  std::set<int> brushesUsed;
  if (!scene.isNull()) {
    std::vector<t_CSGTreeHandle> nodes;
    t_CSGTreeHandle root = scene;
    CSGTreeVisitor::getDescendants(root, nodes);
    // The root is added by hand so that a scene made of a single brush node is counted too.
    nodes.push_back(root);
    for (const auto &node : nodes) {
      // Nodes of other kinds give a null pointer here and are passed over.
      if (const CSGTree_brush *b = dynamic_cast<const CSGTree_brush *>(node.raw())) {
        brushesUsed.insert(b->brush());
      }
    }
  }
  std::set<int> extrudersUsed;
  for (int b : brushesUsed) {
    // Checked before the number is used as an index; a brush outside the range names no extruder.
    if (b >= 0 && b < c_NumBrushes) {
      extrudersUsed.insert(brushes[size_t(b)].extruder);
      extrudersUsed.insert(brushes[size_t(b)].infill_extruder);
    }
  }
  if (gen_supports) {
    extrudersUsed.insert(support_extruder);
  }
  std::map<std::string, int> result;
  for (const auto &g : groupRanks()) {
    long index = 0;
    // With brushes 0 and 2 in use, "Brush_1" is dropped and "Brush_2" stays. A group without
    // "Brush" in its name, or without a number after it, is not filtered here. The limits are
    // tested before the cast, since a long may not fit an int.
    if (g.first.find("Brush") != std::string::npos && groupIndex(g.first, index) &&
        (index > INT_MAX || index < INT_MIN || brushesUsed.count(int(index)) == 0)) {
      continue;
    }
    // The same test against the extruders collected above: a brush with extruder 0 and infill
    // extruder 1 keeps the groups numbered 0 and 1.
    if (g.first.find("Extruder") != std::string::npos && groupIndex(g.first, index) &&
        (index > INT_MAX || index < INT_MIN || extrudersUsed.count(int(index)) == 0)) {
      continue;
    }
    result.insert(g);
  }
  return result;
}

// Replaces the contents of the given list. The map delivers the groups by name, so they are sorted
// again by rank.
void FilamentSlicerSettings::getGroupsSortedByRankFromScene(const DHAutoPtr<CSGTree> &scene,
                                                            std::vector<std::string> &groups)
{
  const std::map<std::string, int> selected = groupsFromScene(scene);
  groups.clear();
  for (const auto &g : selected) {
    groups.push_back(g.first);
  }
  std::sort(groups.begin(), groups.end(), sort_by_group_rank(this));
}

// ---- Planner ----------------------------------------------------------------------------------

LibOrn::Memory::Pointer::AutoPtr<SlicingPlanner> FilamentSlicerSettings::makePlanner(const t_Box &tight) const
{
  typedef LibOrn::Memory::Pointer::AutoPtr<SlicingPlanner> t_Planner;
  // Rounding to four decimals removes the float's noise: 0.2f read as a double is about
  // 0.200000003 and becomes 0.2, so the error does not add up over many layers.
  const double t = std::round(double(z_layer_height_mm) * 10000.0) / 10000.0;
  const auto layer = getSetting("z_layer_height_mm");
  // Either kind of key makes the height depend on z, which a single thickness cannot express.
  const bool perHeight = !layer->key_values.empty() || !layer->rare().key_ratios.empty();
  if (curved_slicing) {
    // NaN compares false with everything, so the test for a negative slope alone would let it
    // through.
    if (!std::isfinite(curved_slicing_slope) || curved_slicing_slope < 0.0f) {
      throw LibOrn::Errors::Fatal("[FilamentSlicer] 'curved_slicing_slope' is %g: it must be 0 or more",
                                  double(curved_slicing_slope));
    }
    // Said once per job, here where the curved run is set up.
    if (curved_slicing_slope == 0.0f) {
      std::cerr << "[FilamentSlicer] 'curved_slicing_slope' is 0: the layers follow no slope and stay flat"
                << std::endl;
    }
    if (slicing_algorithm == e_Polygonal) {
      std::cerr << "[FilamentSlicer] curved slicing cuts with the discrete slicer: 'slicing_algorithm' "
                   "Polygonal is not used"
                << std::endl;
    }
    if (use_different_thickness_first_layer || perHeight) {
      std::cerr << "[FilamentSlicer] curved slicing prints every layer " << t
                << " mm thick ('z_layer_height_mm'): the first layer height and per-height layer heights are "
                   "not used"
                << std::endl;
    }
    // Over the part's own height: the field only lifts material, so
    // nothing goes below it, and where it lifts a part's top beyond the box
    // (that part sunk below another's top) the dexel slicer appends the
    // slices that reach it, once the field is known.
    return t_Planner(new CurvedSlicingPlanner(tight, t));
  }
  // A constant height needs no list of slices, so the loop below is only for a special first layer
  // or a height that varies.
  if (!perHeight && !use_different_thickness_first_layer) {
    return t_Planner(new UniformSlicingPlanner(tight, t));
  }
  std::vector<t_slice_position> slices;
  double z = tight.mins.data()[2];
  const double top = tight.maxs.data()[2];
  // For a box from 0 to 1 mm, a first layer of 0.3 and then 0.2, the bottoms are 0, 0.3, 0.5, 0.7
  // and 0.9. The last slice ends near 1.1, above the box, so the top is covered. A box without
  // height gives an empty list.
  while (top > z) {
    // The height is read at the bottom of the slice and holds for all of it. The special first
    // height applies only while the list is empty.
    const double d = (slices.empty() && use_different_thickness_first_layer)
                         ? double(z_layer_height_first_layer_mm)
                         : EnumerableSettings::valueAtHeight(z, layer);
    // Written as a negated comparison so that NaN fails it too. A zero height would never move z
    // upwards.
    if (!(d > 0.0) || !std::isfinite(d)) {
      throw LibOrn::Errors::Fatal("[FilamentSlicer] the layer height at %.3f mm is %g: it must be positive",
                                  z, d);
    }
    // Tested before adding, so the list never exceeds the limit. It also ends the loop when a
    // height is so small that adding it leaves z unchanged.
    if ((long long)slices.size() >= UniformSlicingPlanner::c_MaxSlices) {
      throw LibOrn::Errors::Fatal("[FilamentSlicer] more than %lld layers: the layer height is too small",
                                  UniformSlicingPlanner::c_MaxSlices);
    }
    t_slice_position s;
    s.bottom = z;
    s.top = z + d;
    slices.push_back(s);
    // The next slice starts at exactly this top, which leaves neither gap nor overlap.
    z = s.top;
  }
  return t_Planner(new AdaptiveSlicingPlanner(tight, slices));
}

// ---- Contours to the pipeline's grid --------------------------------------------------------------

void FilamentSlicerSettings::prepareSlice(float scale, LibOrn::Math::Tuple<float, 2> sliceOrigin,
                                          LibOrn::Math::Tuple<float, 2> gridOrigin,
                                          const std::vector<Slicer::s_contour> &contours,
                                          std::map<int, ClipperLib::Paths> &out) const
{
  // Contours with a brush number outside the range are left out. A brush gets an entry in the
  // output only if it has a contour in this slice.
  std::set<int> present;
  for (const auto &c : contours) {
    if (c.brush >= 0 && c.brush < c_NumBrushes) {
      present.insert(c.brush);
    }
  }
  // The allowed deviation is in millimetres and is divided by the scale to match contour units,
  // with 1.41 as the floor: 0.05 mm at a scale of 0.1 gives 0.5 and is raised to 1.41, at 0.01 it
  // gives 5.
  const float tolerance = std::max(xy_max_deviation_mm / scale, 1.41f);
  // A point is scaled to millimetres, moved from the slice's origin to the grid's and divided by
  // the grid step. With scale 0.05, a step of 0.001 and origins 2 mm apart, coordinate 10 becomes
  // 10 * 50 + 2000 = 2500.
  const double toGrid = double(scale) / double(xy_mm_per_int);
  // Both origins are widened to double before the subtraction, so a small difference between large
  // values is not rounded to float again.
  const double dx = (double(sliceOrigin[0]) - double(gridOrigin[0])) / double(xy_mm_per_int);
  const double dy = (double(sliceOrigin[1]) - double(gridOrigin[1])) / double(xy_mm_per_int);
  std::vector<LibOrn::Math::Tuple<int, 2>> ring, kept;
  for (int brush : present) {
    // Paths are appended, so a map that already holds some for this brush keeps them.
    ClipperLib::Paths &paths = out[brush];
    for (const auto &c : contours) {
      if (c.brush != brush) {
        continue;
      }
      // The simplification takes a ring without its closing point.
      ring.assign(c.points.begin(), c.points.end());
      // The size test keeps a ring of one point, whose first and last are the same, from being
      // emptied.
      if (ring.size() > 1 && ring.front() == ring.back()) {
        ring.pop_back();
      }
      LibOrn::Geometry::Contour::simplifyDP(ring, kept, tolerance);
      ClipperLib::Path p;
      p.reserve(kept.size());
      for (const auto &v : kept) {
        // Rounded to the nearest grid step, for negative coordinates too, where a plain cast would
        // pull every value towards zero. The third coordinate is set to 0.
        p.push_back(ClipperLib::IntPoint(ClipperLib::cInt(std::lround(v[0] * toGrid + dx)),
                                         ClipperLib::cInt(std::lround(v[1] * toGrid + dy)), 0));
      }
      // Each contour adds one path, in the order of the input, however few points the
      // simplification keeps.
      paths.push_back(p);
    }
  }
}
