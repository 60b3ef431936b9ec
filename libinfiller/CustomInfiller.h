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

#include <string>

class CustomInfiller : public CellularInfiller
{
public:
  // Reads "<folder>/shader.glsl" (no trailing "/"); Fatal "Custom infiller,
  // shader file 'shader.glsl' missing in <folder>" when it is absent, and
  // Fatal naming the file for a pass count over c_MaxPasses.
  explicit CustomInfiller(const std::string &folder);

  static const int c_MaxPasses = 64;

  int numPasses() const override { return m_NumPasses; }
  // The shader text becomes the program's custom code.
  void setupContext_preShader(void *context, int brush) override;
  // Binds the density (unit 0) and every "ui_" parameter of the brush.
  // Fatal naming the infiller (and the parameter) when the settings lack
  // the brush's values or a parameter's declaration or value.
  void setupContext_postShader(void *context, int brush) override;
  // Density texture, u_Pass, u_Nozzle_diameter (the brush's infill bead)
  // and u_Layer_height ("z_layer_height_mm").
  void setupPass(void *context, int pass, int slice, float z, int brush) override;

  // The pass count a shader text asks for: the first "numPasses", blanks,
  // "=", blanks, digits in it; 1 without one.  -1 when the digits exceed
  // c_MaxPasses.
  static int passesOf(const std::string &code);

  const std::string &name() const { return m_Name; }

protected:
  std::string m_Name;
  std::string m_Code;
  int m_NumPasses = 1;
};

class CustomInfiller_fdm : public virtual FDMInfiller, public virtual CustomInfiller
{
public:
  explicit CustomInfiller_fdm(const std::string &folder) : CustomInfiller(folder) {}
  bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override
  {
    return cellularInfillSurface(*this, slice, z, thickness, brush, node, surface);
  }
};
