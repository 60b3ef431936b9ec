#pragma once
// The settings of a filament slicing run, on top of the printer settings:
// which slicer cuts the scene, the support generators and their parameters,
// the internal cavity, a different first layer, the subset of layers to
// save, the per-brush density-field tools and the layer-height optimiser
// button.  They live in the same registry as every filament setting (this
// object is that registry); the filament service derives from this class
// and the job reads the members below.
//
// Also here: the groups of settings a scene uses (the brushes it emits and
// the extruders they print with), the choice of the slicing planner, and
// the conversion of slicer contours to the grid of the tool-path pipeline.
//
// Main thread only.  Lengths mm, speeds mm/s, angles degrees.

#include "libfdm/MetricsFDM.h"

#include "libslicer/Slicer.h"
#include "libslicer/SlicingPlan.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Memory/DHAutoPtr.h"

#include <clipper/clipper.hpp>

#include <map>
#include <string>
#include <vector>

class CSGTree;

class FilamentSlicerSettings : public MetricsFDM
{
public:
  typedef LibOrn::Geometry::AAB<3, float> t_Box;

  // Choices of "slicing_algorithm".
  enum e_SlicingAlgorithm : int
  {
    e_AutoSelect = 0,
    e_Discrete = 1,
    e_Polygonal = 2
  };

  // As MetricsFDM (language, per-user settings file, version, first folder
  // searched for printers, values ending with the run); declares the run's
  // settings after the printer settings.  Values are set by clearSettings
  // (at the first printer load).
  FilamentSlicerSettings(std::string language, std::string userSettingsFile, std::string version,
                         const std::string &folder, bool valuesEndWithRun = false);
  ~FilamentSlicerSettings() override;

  // The printer settings' defaults, then the run's.
  void clearSettings() override;

  // The groups to show for `scene`: every group but those of brushes the
  // scene does not emit and of extruders none of its brushes (or, with
  // supports on, the supports) prints with; name -> rank.
  std::map<std::string, int> groupsFromScene(const DHAutoPtr<CSGTree> &scene) override;
  // The same names, lowest rank first.
  void getGroupsSortedByRankFromScene(const DHAutoPtr<CSGTree> &scene,
                                      std::vector<std::string> &groups) override;

  // The slicing planner of a run over the tight box of the scene (mm): with
  // curved slicing a curved plan (its field is made when the dexel slicer
  // starts, which appends slices where the field lifts a top beyond the
  // box; a slope of 0, which keeps the layers flat, and the polygonal
  // slicer's choice, which curved slicing does not use, are told once on
  // standard error; a negative or non-finite slope is Fatal);
  // a plain layer height gives a uniform plan at it rounded to 0.0001 mm,
  // per-height heights or a different first layer an explicit slice list
  // from the tight box's bottom up to its top.  Fatal when the layer height
  // is not positive at some height (the list would never end).
  LibOrn::Memory::Pointer::AutoPtr<SlicingPlanner> makePlanner(const t_Box &tight) const;

  // One slice of slicer contours (integer units of `scale` mm from
  // `sliceOrigin`, mm) converted into polygons per brush on the pipeline's
  // grid (xy_mm_per_int mm from `gridOrigin`, mm): each contour simplified
  // (Douglas-Peucker at max(xy_max_deviation_mm / scale, 1.41) units) and
  // rounded onto the grid, appended to its brush's entry of `out`, brushes
  // in increasing order.  Contours of brushes outside 0..255 are skipped.
  void prepareSlice(float scale, LibOrn::Math::Tuple<float, 2> sliceOrigin,
                    LibOrn::Math::Tuple<float, 2> gridOrigin, const std::vector<Slicer::s_contour> &contours,
                    std::map<int, ClipperLib::Paths> &out) const;

  // ---- Hooks of the application (the service overrides them) ----------------------
  // Whether a scene is loaded (the density buttons show only then).
  virtual bool hasSceneRoot() const { return false; }
  // Whether the view's scene box is empty.
  virtual bool sceneBoxEmpty() const { return true; }
  // Button actions: density field of `brush` from the surface distance
  // (cover false) or for supporting covers (cover true); the support-point
  // editor; the layer-height optimiser.
  virtual void onDensityFieldButton(int brush, bool cover) {}
  virtual void onOverhangsButton() {}
  virtual void onOptimizeLayerHeightsButton() {}

  // Whether the settings let the polygon slicer cut a scene it can cut (no
  // curved slicing, and "slicing_algorithm" not the discrete slicer).
  bool polygonalSlicingAllowed() const { return !curved_slicing && slicing_algorithm != e_Discrete; }

  // ---- Values (each the storage of the setting of the same key) ------------------
  // The run's support values the toolpath processor reads live in
  // MetricsFDM (support_flow_multiplier, support_retract,
  // support_overhang_overlap_fraction); their records are declared here.
  int slicing_algorithm;
  int m_PolygonalChoice = e_Polygonal;
  int mesh_slicing_algorithm;
  int m_DefaultMeshSlicingChoice = 0;
  float tile_size_mm;
  bool gen_supports;
  bool gen_inner_supports;
  int support_algorithm;       // 0 "Bridges", 1 "Wings"
  int inner_support_algorithm; // 0 "Ribs"
  bool support_infills;
  float support_max_bridge_len_mm;
  float support_spacing_min_mm;
  float support_print_speed_mm_per_sec;
  float support_pillar_cross_length;
  float support_anchor_diameter;
  float support_min_connector_height;
  float support_max_connector_height;
  float support_wing_min_width;
  float support_wing_angle;
  float inner_support_rib_angle;
  float support_wing_rib_width;
  int support_extruder;
  bool gen_cavity;
  int cavity_num_iterations;
  int cavity_brush;          // 0..255
  int cavity_tearing_method; // 0 "Cross", 1 "Skeletal"
  bool use_different_thickness_first_layer;
  float z_layer_height_first_layer_mm;
  // One storage shared by the per-brush keys of all 256 brushes.
  float distance_density_crust_mm;
  float distance_density_max_density;
  bool distance_xy_only;
  bool distance_outside;
  float cover_density_crust_mm;
  float cover_density_max_density;
  bool save_layer_subset;
  int first_layer_saved;
  int number_layers_saved;

protected:
  // Bounds, as pointed at by the records.
  float m_TileSizeMin = 5.0f, m_TileSizeMax = 1000.0f;
  float m_BridgeLenMin = 0.2f, m_BridgeLenMax = 100.0f;
  float m_SpacingMin = 0.0f, m_SpacingMax = 10.0f;
  float m_SupportSpeedMin = 5.0f, m_SupportSpeedMax = 100.0f;
  float m_PillarMin = 0.5f, m_PillarMax = 20.0f;
  float m_AnchorMin = 1.2f, m_AnchorMax = 80.0f;
  float m_ConnectorMinMin = 0.0f, m_ConnectorMinMax = 100.0f;
  float m_ConnectorMaxMin = 1.0f, m_ConnectorMaxMax = 100.0f;
  float m_WingWidthMin = 2.0f, m_WingWidthMax = 100.0f;
  float m_WingAngleMin = 0.0f, m_WingAngleMax = 60.0f;
  float m_RibWidthMin = 0.001f, m_RibWidthMax = 100.0f;
  float m_SupportFlowMin = 0.0f, m_SupportFlowMax = 2.0f;
  int m_SupportExtruderMin = 0, m_SupportExtruderMax = c_NumExtruders - 1;
  int m_BrushIndexMax = c_NumBrushes - 1;
  int m_CavityLevelsMax = 20;
  float m_DensityMin = 0.0f, m_CrustMax = 1000.0f, m_DensityMax = 100.0f;

private:
  void declareServiceSettings();
  void declareBrushTools(int brush);
};
