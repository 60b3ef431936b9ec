#pragma once
// The resin (DLP/SLA) printing service "DLPSlicer": the resin settings
// (MetricsDLP) plus the settings only its job needs (slicing algorithm,
// polygonal slicer quality, preview resolution, and per brush a drainage
// hole: a picked frame, the button that starts the picking and the hole's
// radius).  start() creates the resin job (ImageSlicerProcessor) on a scene.
//
// Main thread only (settings panel, job creation).

#include "libdlp/MetricsDLP.h"

#include "libservices/ApplicationService.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class ImageSlicer : public MetricsDLP, public ApplicationService
{
public:
  // Reads the per-user settings file name and the restricted-functionality
  // flag from `app` (null: defaults, for tests without an application), the
  // interface language from the program's localization (StaticLocalization),
  // and declares every setting.  Throws
  // LibOrn::Errors::Fatal when no home folder can be found.
  explicit ImageSlicer(ServiceHost *app);
  ~ImageSlicer() override;

  // ---- Settings -------------------------------------------------------------
  // MetricsDLP's reset, then the resin bed and layer defaults (0.05 mm
  // pixel, 68.04 x 120.96 x 150 mm bed, 0.05 mm layers within 0.001 .. 1),
  // "Auto select" with quality 0.3, and every drainage hole un-picked (the
  // picked point and radius stay).  The preview resolution is kept.
  void clearSettings() override;
  int getNumberOfBrushes() const override { return c_NumBrushes; }
  // The groups to show for `scene`: a "Brush_<n>" group only when brush n
  // is used by the scene, every other group always (rank as registered).
  std::map<std::string, int> groupsFromScene(const DHAutoPtr<CSGTree> &scene) override;
  void getGroupsSortedByRankFromScene(const DHAutoPtr<CSGTree> &scene,
                                      std::vector<std::string> &groups) override;

  // ---- Service --------------------------------------------------------------
  // A new resin job on `scene` writing `output` (empty: the user saves from
  // the job's panel).  Expected failures give a job whose error() is true;
  // only a custom infiller folder without a usable shader or image throws.
  AutoPtr<ApplicationServiceProcessor> start(DHAutoPtr<CSGTree> scene, std::string output) override;
  // The extension of the chosen export format: "cbddlp", "ctb", "phz",
  // "wow", "b9j", or "DIR" for "png" (a folder).  An export_format that names
  // no entry of its list answers "".
  std::string getFileExtension() const override;
  void saveApplicationSettings() override {}
  bool hasCustomGUI() override { return false; }
  void customGUI(bool &, bool &, bool &, std::string &) override {}
  // "*.<extension>" of every export format the settings offer: a file of
  // another format could not have been written by this service.
  std::vector<std::string> outputFilters() const override;
  bool savesWhenDone() const override { return true; }
  // A PNG folder's earlier layers (dlpReplacedFolder).
  std::string replacedOutput(const std::string &output) const override;
  // A PNG folder holds the writer's layers alone, so it is never the
  // model's own folder: "<model's folder>/<model's name>_slices_PNG", named
  // as a stack of SVG slices is ("bracket.stl_slices_PNG" beside
  // bracket.stl; "resin_slices_PNG" when nothing names the scene).
  std::string proposedOutputFolder() const override;

  // ---- Drainage holes ---------------------------------------------------------
  // The frame record "drainage_hole_<brush>" (brush 0..255; assertion
  // otherwise): frame_point, frame_normal (mm, world), frame_set and
  // frame_radius (the radius, mm) describe the hole.  Settings files keep
  // only the radius, as "drainage_hole_radius_<brush>"; the picked frame
  // stays with the record.
  AutoPtr<t_setting_nfo> drainageHole(int brush) const;
  // What a pick button does: asks the host to open its pick-frame editor
  // on the brush's frame record; without a host or its view only a notice
  // is printed.
  void pickDrainageHole(const AutoPtr<t_setting_nfo> &frame);

  // Limits of the hole radius (mm), of the polygonal quality and of the
  // preview resolution (pixels); the registry points at them.
  static float s_HoleRadiusMin, s_HoleRadiusMax, s_QualityMax;
  static int s_PreviewResolutionMin;

  int m_SlicingAlgorithm = 0; // "slicing_algorithm": 0 "Auto select", 1 "Discrete", 2 "Polygonal"
  int m_DiscreteChoice = 1;   // position of "Discrete" in that list
  int m_PolygonalChoice = 2;  // position of "Polygonal" in that list
  // "polygonal_slicer_quality", 0.1 .. 1: kept so that settings files and
  // scripts that set it still load, but the layers no longer depend on it:
  // both slicers' layers are drawn at the printer's pixel, since a coarser
  // one cost every part its size.
  float m_PolygonalSlicerQuality = 0.3f;
  float m_PolygonalSlicerQualityMin = 0.1f; // its lower limit
  int m_PreviewMaxXYResolution = 1024;      // "preview_max_xy_resolution", pixels, >= 1
  // Where the support synthesis reads its exemplars ("2p-init.slab.vox",
  // "2p-synth.slab.vox"); empty: the assets beside the program
  // ("<exe folder>/../assets").  Not a setting: tests point it elsewhere.
  std::string m_SupportExemplarFolder;

private:
  void declareServiceSettings();
  void declareDrainageHole(int brush);
};
