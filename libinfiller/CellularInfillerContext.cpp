/*
 * Carries settings into the cell program as uniforms and textures, and draws the quad that runs it
 * over the whole grid. bindParameter decides whether a setting is constant, per layer or a field,
 * and the kind it returns goes to appendTexture, which builds the matching texture. The position
 * in m_Textures is the texture unit, so settings have to be appended in the order of the units
 * they were bound to. bindTextures then has to run before drawQuad, with the program bound. Both
 * the uniforms and the per-layer texels depend on the keys being sorted by height.
 */
#include "libinfiller/CellularInfillerContext.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/Memory/Array.h"

#include <cfloat>
#include <cmath>

using LibOrn::Math::Tuple;
typedef Tuple<unsigned char, 4> v4b;
typedef LibOrn::Memory::Array::Array2D<v4b> t_Pixels;

// Needs the GL context to be current, since it deletes GL objects. The handles are still 0 when
// createQuad never ran, hence the two tests.
CellularInfillerContext::~CellularInfillerContext()
{
  m_Textures.clear();
  m_OrderingTexture = t_TexturePtr();
  if (m_QuadBuffer != 0) {
    glDeleteBuffers(1, &m_QuadBuffer);
  }
  if (m_QuadArray != 0) {
    glDeleteVertexArrays(1, &m_QuadArray);
  }
  m_Shader.terminate();
}

namespace {

// Reads the limit as a float, which bindParameter has asserted before it calls this. A missing
// limit leaves the range open on that side.
float declaredMin(const EnumerableSettings::t_setting_nfo &s)
{
  return s.rawptr_min != nullptr ? *static_cast<const float *>(s.rawptr_min) : -FLT_MAX;
}

float declaredMax(const EnumerableSettings::t_setting_nfo &s)
{
  return s.rawptr_max != nullptr ? *static_cast<const float *>(s.rawptr_max) : FLT_MAX;
}

} // namespace

int CellularInfillerContext::bindParameter(const std::string &name, int unit, const t_InfillSetting &setting)
{
  const EnumerableSettings::t_setting_nfo &s = setting.record;
  orn_assert(s.type == EnumerableSettings::e_Float);
  LIBORN_GL_CHECK_ERROR;
  int kind = e_Constant;
  float value = *static_cast<const float *>(s.rawptr);
  // A painted field wins over per-layer keys, and keys win over the plain value.
  if (s.hasField()) {
    kind = e_Field;
  } else if (!s.key_values.empty()) {
    if (s.key_values.back().first > s.key_values.front().first) {
      kind = e_PerLayer;
    } else {
      value = float(s.key_values.front().second);
    }
  }
  Tuple<float, 2> minMax(value, value);
  Tuple<float, 3> trl(0.0f), scl(1.0f);
  if (kind != e_Constant) {
    minMax = Tuple<float, 2>(declaredMin(s), declaredMax(s));
  }
  if (kind == e_Field) {
    trl = s.rare().field_box_mm.mins;
    const Tuple<float, 3> size = s.rare().field_box_mm.maxs - s.rare().field_box_mm.mins;
    scl = Tuple<float, 3>(1.0f / size.x, 1.0f / size.y, 1.0f / size.z);
  } else if (kind == e_PerLayer) {
    // Offset and scale take the key heights onto 0..1: keys from 2 to 12 mm give an offset of 2
    // and a scale of 0.1, so height 7 becomes (7 - 2) x 0.1 = 0.5. The test above ensures last >
    // first before the division.
    const float first = float(s.key_values.front().first), last = float(s.key_values.back().first);
    trl = Tuple<float, 3>(0.0f, 0.0f, first);
    scl = Tuple<float, 3>(1.0f, 1.0f, 1.0f / (last - first));
  }
  const unsigned int program = m_Shader.program().handle();
  // A uniform the program does not use has location -1, which glUniform ignores, so a shader may
  // leave out any of these names.
  auto at = [program, &name](const char *suffix) {
    return glGetUniformLocation(program, (name + suffix).c_str());
  };
  glUniform1i(at("_type"), kind);
  glUniform1i(at(""), unit);
  glUniform2f(at("_min_max"), minMax.x, minMax.y);
  glUniform3f(at("_trl"), trl.x, trl.y, trl.z);
  glUniform3f(at("_scl"), scl.x, scl.y, scl.z);
  LIBORN_GL_CHECK_ERROR;
  return kind;
}

CellularInfillerContext::t_TexturePtr
CellularInfillerContext::prepareFieldTexture(const t_InfillSetting &setting) const
{
  const EnumerableSettings::t_setting_nfo &s = setting.record;
  const int n = c_FieldSide;
  // The copy loop below indexes the field with fixed bounds, so another size must stop here.
  if (int(s.rare().field.xsize()) != n || int(s.rare().field.ysize()) != n ||
      int(s.rare().field.zsize()) != n) {
    throw LibOrn::Errors::Fatal(
        "[CellularInfiller] setting '%s': its painted field has %u x %u x %u texels, the "
        "cellular infills need 64 x 64 x 64",
        s.name.c_str(), s.rare().field.xsize(), s.rare().field.ysize(), s.rare().field.zsize());
  }
  t_Pixels mosaic;
  mosaic.allocate(512, 512);
  for (int z = 0; z < n; ++z) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        // Eight slices fill a row of the mosaic and eight rows hold all 64. Voxel (5, 6, 10) has z
        // mod 8 = 2 and z div 8 = 1, so it goes to texel (133, 70).
        mosaic.at(n * (z % 8) + x, n * (z / 8) + y) = s.rare().field.at(x, y, z);
      }
    }
  }
  return t_TexturePtr(new t_Texture(mosaic));
}

void settingValueRange(const EnumerableSettings::t_setting_nfo &s, double &lo, double &hi)
{
  lo = 0.0;
  hi = 1.0;
  switch (s.type) {
  case EnumerableSettings::e_Float:
    lo = s.rawptr_min != nullptr ? double(*static_cast<const float *>(s.rawptr_min)) : 0.0;
    hi = s.rawptr_max != nullptr ? double(*static_cast<const float *>(s.rawptr_max)) : 1.0;
    break;
  case EnumerableSettings::e_Int:
    lo = s.rawptr_min != nullptr ? double(*static_cast<const int *>(s.rawptr_min)) : 0.0;
    hi = s.rawptr_max != nullptr ? double(*static_cast<const int *>(s.rawptr_max)) : 1.0;
    break;
  case EnumerableSettings::e_Bool:
  case EnumerableSettings::e_Ratios:
  case EnumerableSettings::e_Button:
  case EnumerableSettings::e_Field:
    break;
  default:
    orn_assert(false);
  }
  // The unit overrides both the type's default and the declared limits: a percent setting limited
  // to 0..50 still maps onto 0..100.
  if (s.units == EnumerableSettings::e_Percent) {
    lo = 0.0;
    hi = 100.0;
  } else if (s.units == EnumerableSettings::e_Degrees) {
    lo = 0.0;
    hi = 360.0;
  }
}

CellularInfillerContext::t_TexturePtr
CellularInfillerContext::preparePerLayerTexture(const t_InfillSetting &setting) const
{
  const EnumerableSettings::t_setting_nfo &s = setting.record;
  // Rounded through float as in bindParameter, so the texels cover the same height range as the
  // uniforms.
  const double first = double(float(s.key_values.front().first));
  const double last = double(float(s.key_values.back().first));
  double lo, hi;
  settingValueRange(s, lo, hi);
  t_Pixels texels;
  texels.allocate(1024, 1);
  const auto &keys = s.key_values;
  size_t k = 0;
  for (int i = 0; i < 1024; ++i) {
    const double h = first + (last - first) * double(i) / 1023.0;
    // Heights rise with i, so k only moves forward and one walk over the keys serves all texels.
    // Of two keys at the same height, the first holds at that height and the second just above it.
    while (k + 1 < keys.size() && keys[k + 1].first < h) {
      ++k;
    }
    double v = keys.front().second;
    // Float rounding can put the end heights slightly outside the keys. Clamping at both ends
    // covers that and keeps keys[k + 1] within the list in the last branch.
    if (h <= keys.front().first) {
      v = keys.front().second;
    } else if (h >= keys.back().first) {
      v = keys.back().second;
    } else {
      const double h0 = keys[k].first, h1 = keys[k + 1].first;
      const double t = h1 > h0 ? (h - h0) / (h1 - h0) : 0.0;
      v = keys[k].second + (keys[k + 1].second - keys[k].second) * t;
    }
    // The fraction is cut off, not rounded: 20 percent gives 51, and 50 percent gives 127 from
    // 127.5.
    const unsigned char byte = (unsigned char)(int((v - lo) * 255.0 / (hi - lo)) & 255);
    texels.at(i, 0) = v4b(byte);
  }
  return t_TexturePtr(new t_Texture(texels));
}

void CellularInfillerContext::appendTexture(int kind, const t_InfillSetting &setting)
{
  if (kind == e_Field) {
    m_Textures.push_back(prepareFieldTexture(setting));
  } else if (kind == e_PerLayer) {
    m_Textures.push_back(preparePerLayerTexture(setting));
  } else {
    // The null entry holds the constant's place; without it each later texture would slip to the
    // unit before its own.
    m_Textures.push_back(t_TexturePtr());
  }
}

void CellularInfillerContext::bindTextures() const
{
  for (size_t i = 0; i < m_Textures.size(); ++i) {
    if (m_Textures[i].isNull()) {
      continue;
    }
    glActiveTexture(GLenum(GL_TEXTURE0 + i));
    glBindTexture(GL_TEXTURE_2D, m_Textures[i]->texture());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  }
  glActiveTexture(GL_TEXTURE0);
}

void CellularInfillerContext::createQuad()
{
  if (m_QuadArray != 0) {
    return;
  }
  // Two triangles spanning -1..1 on both axes, so that the fragment program runs for each cell of
  // the viewport.
  static const float c_Quad[12] = {-1.0f, -1.0f, 1.0f, -1.0f, 1.0f,  1.0f,
                                   -1.0f, -1.0f, 1.0f, 1.0f,  -1.0f, 1.0f};
  glGenVertexArrays(1, &m_QuadArray);
  glBindVertexArray(m_QuadArray);
  glGenBuffers(1, &m_QuadBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, m_QuadBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof(c_Quad), c_Quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // The vertex array records the buffer bound at this call, so drawQuad needs to bind only the
  // array.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
}

void CellularInfillerContext::drawQuad() const
{
  glBindVertexArray(m_QuadArray);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
}
