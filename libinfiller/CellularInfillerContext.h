#pragma once
// The per-brush GPU state of a cellular infiller: the full-screen quad, the
// compiled cell-field program and the textures through which the settings
// of its record reach it.  A float setting is bound under a sampler name N
// with the uniforms N_type (0 constant, 1 per layer, 2 painted field),
// N_min_max, N_trl and N_scl; the shader reads it with parameter_lookup.
// A per-layer setting becomes a 1024 x 1 texture sampled by height, a
// field a 512 x 512 mosaic of its 64 z-slices.  Main thread only.

#include "AutoBindShader/libfdm_cellular_infiller.h"

#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GPUTex/Tex2D.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libcore/EnumerableSettings.h"
#include "libinfiller/InfillSetting.h"

#include <string>
#include <vector>

// The range a setting's value in [0, 1] (a texel, a painted value) maps
// onto: its declared limits (0 and 1 where absent; 0 and 1 for bool,
// mixing-ratio, button and field types), 0..100 for a percent unit, 0..360
// for degrees.  Other types: assertion.
void settingValueRange(const EnumerableSettings::t_setting_nfo &setting, double &lo, double &hi);

class CellularInfillerContext
{
public:
  typedef LibOrn::GPUTex::Tex2D<LibOrn::Math::Tuple<unsigned char, 4>> t_Texture;
  typedef LibOrn::Memory::Pointer::AutoPtr<t_Texture> t_TexturePtr;

  // Kinds of a bound setting (the shader's N_type).
  enum e_Kind
  {
    e_Constant = 0,
    e_PerLayer = 1,
    e_Field = 2
  };

  // Side of the painted fields the mosaic holds.
  static const int c_FieldSide = 64;

  ~CellularInfillerContext();

  // Sets the five uniforms of `setting` under `name` in the bound program
  // (between begin and end) and returns its kind; the caller puts the
  // matching texture (null for a constant) at index `unit` of m_Textures.
  // Per-layer keys all at one height have no height range: such a setting
  // is bound as the constant of its one value.  The setting must be a float
  // setting (assertion); pending GL errors raise the GL exception.
  int bindParameter(const std::string &name, int unit, const t_InfillSetting &setting);
  // The field mosaic (RGBA8 512 x 512, nearest): voxel (x, y, z) at texel
  // (64 (z mod 8) + x, 64 (z div 8) + y).  Fatal naming the setting when
  // its field is not 64 x 64 x 64 (a settings file can hold any size).
  t_TexturePtr prepareFieldTexture(const t_InfillSetting &setting) const;
  // The per-layer texture (RGBA8 1024 x 1, nearest): texel i holds the value
  // at height first + (last - first) i / 1023 as a byte of the setting's
  // range (percent 0..100, degrees 0..360), low eight bits kept.
  t_TexturePtr preparePerLayerTexture(const t_InfillSetting &setting) const;

  // Appends the texture of a bound setting of `kind` (null for a constant).
  void appendTexture(int kind, const t_InfillSetting &setting);
  // Binds every non-null texture of m_Textures on its unit, magnification
  // linear, minification nearest, then makes unit 0 active again.
  void bindTextures() const;

  // Creates the full-screen quad once; draws it.
  void createQuad();
  void drawQuad() const;

  AutoBindShader::Shader<AutoBindShader::libfdm_cellular_infiller_precompiled> m_Shader;
  std::vector<t_TexturePtr> m_Textures; // index = texture unit
  t_TexturePtr m_OrderingTexture;       // the foam's cell ordering, unit 3

private:
  unsigned int m_QuadBuffer = 0;
  unsigned int m_QuadArray = 0;
};
