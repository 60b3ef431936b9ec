#pragma once
// The SVG slice-stack service "Slice to SVG", registered as "SVGSlicer": it
// slices the whole scene into layers of one thickness and writes one SVG
// drawing per layer into a folder (see SVGSlicerFiles.h).  Its settings:
// pixel size, slice thickness, processing tile size, the slicing algorithm
// and one stroke width per brush.

#include "libservices/ApplicationService.h"

#include <map>
#include <string>
#include <vector>

class SVGSlicer : public ApplicationService
{
public:
  // Choices of `slicing_algorithm`.
  enum e_Algorithm : int
  {
    e_AutoSelect = 0, // the polygon slicer when the scene holds only meshes, else the dexel slicer
    e_Discrete = 1,   // the dexel slicer, for every scene
    e_Polygonal = 2   // the polygon slicer; a scene it cannot cut fails the job
  };
  static const int c_NumBrushes = 256;

  // Declares the 260 settings ("Settings", "Processing", "Brush_0" ..
  // "Brush_255").
  explicit SVGSlicer(ServiceHost *application);
  ~SVGSlicer() override;

  // A new job on `scene` writing into the folder `output` (see
  // SVGSlicerProcessor).  Never null; a scene the job cannot slice gives a
  // job already failed with its message.
  AutoPtr<ApplicationServiceProcessor> start(DHAutoPtr<CSGTree> scene, std::string output) override;
  // The name of the current scene's stacks: its model's or its script's
  // (ServiceHost::outputName), else "model".
  std::string stackName() const;
  // The stack of that name in the folder `output`, when something bears
  // its name there.
  std::string replacedOutput(const std::string &output) const override;
  // The service keeps no per-user file.
  void saveApplicationSettings() override {}
  // "Processing", "Settings" and the groups of the brushes the scene uses.
  std::map<std::string, int> groupsFromScene(const DHAutoPtr<CSGTree> &scene) override;
  void getGroupsSortedByRankFromScene(const DHAutoPtr<CSGTree> &scene,
                                      std::vector<std::string> &groups) override;

  float pixel_size_mm = 0.05f;     // xy step of the slicers, mm, 0.001 .. 10
  float tile_size_mm = 30.0f;      // dexel slicer tile, mm, 5 .. 1000
  float slice_thickness_mm = 0.2f; // layer thickness, mm, 0.001 .. 10
  // Outline width of each brush (mm in the drawing, written in px), 0 .. 10;
  // 0 fills the brush's polygons instead.
  float stroke_width_px[c_NumBrushes];
  int slicing_algorithm = e_AutoSelect;

protected:
  float m_PixelMin = 0.001f, m_PixelMax = 10.0f;
  float m_TileMin = 5.0f, m_TileMax = 1000.0f;
  float m_ThicknessMin = 0.001f, m_ThicknessMax = 10.0f;
  float m_StrokeMin = 0.0f, m_StrokeMax = 10.0f;
};
