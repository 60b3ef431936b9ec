#pragma once
// An infill pattern written by the user: the folder's "shader.glsl" defines
// `vec4 cellular(vec3 world)` of the cellular cell field (see
// shaders/libfdm_cellular_infiller.glsl for what it may use).  "numPasses =
// N" anywhere in the text asks for N passes (a uniform int u_Pass tells the
// pass); every "uniform bool|int|float ui_<name> = <default>" line is a
// per-brush setting "<infiller>_<name>_<brush>" whose value is bound before
// the brush's infill.  A folder without the shader cannot make this
// infiller: the factory then tries its "cells.png".

#include "libinfiller/CellularInfiller.h"

#include "libcore/MetricsAM.h"

#include <map>
#include <string>
#include <utility>

// What a user's shader reads of a brush's settings: the base's record, the
// bead and layer the shader may use, and the values of its "ui_"
// parameters with their declarations (names without "ui_").
struct t_CustomParameters
{
  typedef std::map<std::string, MetricsAM::uniform_infill_value> t_Values;
  typedef std::map<std::string, std::pair<EnumerableSettings::e_Type, std::string>> t_Declarations;

  t_CellularParameters cellular; // its density binds to texture unit 0
  float beadWidthMm = 0.4f;      // u_Nozzle_diameter: the wall thickness of the pattern
  float layerHeightMm = 0.2f;    // u_Layer_height: "z_layer_height_mm"
  bool brushKnown = true;        // false when the settings hold no parameter values for the brush
  bool hasValues = false;        // whether the settings hold the brush's values of this infiller
  t_Values values;
  bool hasDeclarations = false; // whether the settings declare this infiller's parameters
  t_Declarations declarations;  // type and default text
};

class CustomInfiller : public CellularInfiller
{
public:
  // Reads "<folder>/shader.glsl" (no trailing "/"); Fatal "Custom infiller,
  // shader file 'shader.glsl' missing in <folder>" when it is absent, and
  // Fatal naming the file for a pass count of 0 or over c_MaxPasses.
  explicit CustomInfiller(const std::string &folder);
  CustomInfiller(const std::string &folder, const t_CustomParameters &parameters);

  // The record the next prepareInfill and the slices read.
  void setParameters(const t_CustomParameters &parameters);

  static const int c_MaxPasses = 64;

  int numPasses() const override { return m_NumPasses; }
  // The shader text becomes the program's custom code.
  void setupContext_preShader(void *context, int brush) override;
  // Binds the density (unit 0) and every "ui_" parameter of the record.
  // Fatal naming the infiller (and the parameter) when the record lacks
  // the brush's values or a parameter's declaration or value.
  void setupContext_postShader(void *context, int brush) override;
  // Density texture, u_Pass, u_Nozzle_diameter (the record's bead) and
  // u_Layer_height (its layer height).
  void setupPass(void *context, int pass, int slice, float z, int brush) override;

  // The pass count a shader text asks for: the first "numPasses", blanks,
  // "=", blanks, digits in it; 1 without one.  -1 when the digits exceed
  // c_MaxPasses.
  static int passesOf(const std::string &code);

  const std::string &name() const { return m_Name; }

protected:
  t_CustomParameters m_Custom; // its `cellular` is the base's record
  std::string m_Name;
  std::string m_Code;
  int m_NumPasses = 1;
};
