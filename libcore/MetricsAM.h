#pragma once
// The machine settings shared by filament and resin printing: storage of
// the common print values (bed, grid step, layer height), the infill
// parameters of all 256 brushes, their limits, and the catalogue of infill
// patterns.  Infiller indices come in three consecutive ranges: built-in
// infillers (named by the derived class), custom infillers found as folders
// under "brivo-infillers" (a shader or a cell image per folder), then
// plug-in infillers.  Declares no setting itself: derived classes declare
// the settings and point them at these members.

#include "libcore/Metrics.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class MetricsAM : public virtual Metrics
{
public:
  // The kind of an infiller index.
  enum e_InfillerType
  {
    e_BuiltIn = 0,
    e_Shader = 1,       // folder with "shader.glsl"
    e_Cells = 2,        // folder with "cells.png"
    e_OtherInfiller = 3 // past the custom range: a plug-in infiller
  };

  // Per-brush infill values; each field is the storage of the setting whose
  // key is the field name, "_" and the brush number ("infill_type_12").
  struct t_BrushInfillParameters
  {
    int infill_type = 0;                 // infiller index (a choice)
    int infill_type_fallback = 0;        // built-in infiller index (a choice)
    float infill_percentage = 20.0f;     // 0..100
    float labeling_mm_per_pixel = 0.01f; // 0.001..1
    float labeling_x_offset_mm = 0.0f;
    float labeling_y_offset_mm = 0.0f;
    float infill_angle = 0.0f;          // 0..360 degrees
    float kgon_min_angle = 45.0f;       // 30..60 degrees
    float kgon_norm_alpha = 0.5f;       // 0.1..0.9
    float kgon_x_shrink = 1.0f;         // 0.1..1
    float pfoam_min_percentage = 20.0f; // 5..100
    // Set by the filament and resin settings (or a settings file); these
    // are only starting values so that nothing reads uninitialised memory.
    float phasor_infill_iso = 50.0f;  // 0..100
    float phasor_infill_phi = 0.0f;   // 0..360
    float phasor_infill_theta = 0.0f; // 0..360
    int phasor_seed = 1;              // 1..1000
    std::string quivaro_image_field;  // image file of directions of the Quivaro infiller
  };

  // The value of one shader infiller parameter for one brush; only the
  // field of the parameter's declared type is meaningful.
  struct uniform_infill_value
  {
    bool bool_value = false;
    int int_value = 0;
    float float_value = 0.0f;
  };

  static const int c_NumBrushes = 256;

  // Creates the 256 brush records and shader value maps, then clearSettings().
  // Does not scan the infiller folder (derived constructors call
  // listInfillers() once their texts and search path are set).
  MetricsAM();
  ~MetricsAM() override;

  // Resets the common values and every brush record; leaves the catalogue,
  // shader parameters, texts and indices alone.  Overrides call it first.
  virtual void clearSettings();
  // Thickness in mm of the walls drawn by the infill pattern of a brush.
  virtual float infillerWallThickness_mm(int brush) const = 0;
  int getNumberOfBrushes() const override { return c_NumBrushes; }

  // Rebuilds the custom infiller catalogue from the sub-folders of the
  // "brivo-infillers" folder found by scriptPath.  A missing or empty folder,
  // or a sub-folder with neither file, only prints a message.
  void listInfillers();
  // The first existing path ending with `name` (which starts with "/") among
  // m_SearchPath, the per-user folder and the executable's folder + "..";
  // never a folder relative to the working folder, which anyone who can
  // write near it could fill with shaders that run at every start.  False,
  // with a red message and `out` unchanged, when none exists.
  bool scriptPath(const std::string &name, std::string &out) const;
  // Every existing path of that search, in its order (the red message when
  // none exists).
  std::vector<std::string> scriptPaths(const std::string &name) const;

  // Folder of custom infiller `index`, which must lie in the custom range
  // (assertion otherwise; check isCustomInfiller first).
  std::string getCustomInfillerPath(int index) const;
  e_InfillerType getCustomInfillerType(int index) const;
  // Name of custom infiller `index`; empty outside the custom range.
  std::string getCustomInfillerName(int index) const;
  bool isCustomInfiller(int index) const;
  // True for every index at or past the end of the custom range.
  bool isPluginInfiller(int index) const;

  // Reads the "ui_" uniforms declared with a default value in a shader file
  // into the entry of `name` (created even when the file declares none).
  // The file must exist (assertion).
  void addShaderInfillerParameters(const std::string &infill_filename, std::string name);
  // One declaration line "uniform <bool|int|float> ui_<name> = <default>...":
  // blanks around the words (at least one, "=" included), a name of a letter
  // and one or more letters, digits or underscores, and a default "true",
  // "false" or a number (optional minus, digits, then any one character and
  // more digits).  The rest may hold anything but a line end.  False (out
  // arguments untouched) for any other line.  Reads the line once, without
  // recursion or backtracking, whatever its length.
  static bool parseShaderParameterDeclaration(const std::string &line, e_Type &type, std::string &name,
                                              std::string &value);

  // ---- Common print values (storage of settings declared by derived classes)
  float xy_mm_per_pixel;     // lateral resolution, mm
  float xy_mm_per_int;       // integer grid step, mm
  float xy_max_deviation_mm; // contour deviation, mm
  float z_layer_height_mm;   // layer height, mm
  bool bed_circular;
  float bed_size_x_mm;
  float bed_size_y_mm;
  float bed_size_z_mm;
  float bed_part_offset_x_mm;
  float bed_part_offset_y_mm;

  std::vector<t_BrushInfillParameters> m_BrushInfillParameters; // one per brush
  // Per brush: shader infiller name -> parameter name -> value.
  std::vector<std::map<std::string, std::map<std::string, uniform_infill_value>>> m_BrushShaderValues;

  std::string m_Language;         // interface language code
  std::string m_UserSettingsFile; // name of the per-user settings file
  std::string m_Version;          // program version (filament settings only)

  // Indices into the infiller choice list, -1 until the derived class sets
  // them: the number of built-in infillers, and three built-in infillers.
  int m_FirstCustomInfiller;
  int m_PolyfoamInfiller;
  int m_PhasorInfiller;
  int m_QuivaroInfiller;

  // One entry per custom infiller, in index order: (name, folder) and
  // (name, kind).  Same length and order.
  std::vector<std::pair<std::string, std::string>> m_InfillerNamesAndLocations;
  std::vector<std::pair<std::string, e_InfillerType>> m_CustomInfillerTypes;

  // Shader infiller name -> parameter name (without "ui_") -> (type, default text).
  std::map<std::string, std::map<std::string, std::pair<e_Type, std::string>>> m_ShaderInfillerParameters;

protected:
  // Limits, written only by the constructor, as (min, max) pairs.
  float m_PercentMin, m_PercentMax;         // 0, 100
  float m_LabelPixelMin, m_LabelPixelMax;   // 0.001, 1
  float m_KgonAngleMin, m_KgonAngleMax;     // 30, 60
  float m_KgonAlphaMin, m_KgonAlphaMax;     // 0.1, 0.9
  float m_KgonShrinkMin, m_KgonShrinkMax;   // 0.1, 1
  float m_FoamPercentMin, m_FoamPercentMax; // 5, 100
  float m_AngleMin, m_AngleMax;             // 0, 360
  float m_PixelSizeMin, m_PixelSizeMax;     // 0.001, 1 (xy_mm_per_pixel)
  float m_LayerHeightMin, m_LayerHeightMax; // 0.005, 5
  float m_Five;                             // 5, not paired
  float m_PartOffsetXMin, m_PartOffsetXMax; // -1000, 1000
  float m_PartOffsetYMin, m_PartOffsetYMax; // -1000, 1000
  int m_SeedMin, m_SeedMax;                 // 1, 1000
};
