// The field painter: construction of a new field, the brush, smoothing,
// undo and redo, the colour map and shading, the export of the field.

#include "brivo/FieldEditingContext.h"

#include "brivo/ViewUI.h"

#include "libcsgtree_lua/Tweak.h"
#include "librenderer/SceneRenderer.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/Memory/ArrayFile.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include "vorl/vorl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>

using LibOrn::Math::Tuple;
using LibOrn::Math::v3f;
// Paints values into a 64x64x64 grid of four-channel texels laid over the model, kept in the
// setting's record and mirrored in a texture. On opening, the grid is created if needed and
// uploaded. In each frame renderWidget saves an undo copy when a stroke starts, then paintAt
// changes the texels under the brush and uploads the touched block; renderModel_preFrame binds the
// textures and uniforms for display. Operations on the whole grid rebuild the texture instead. A
// direction is stored as a fraction of a turn with its cosine and sine.
typedef EnumerableSettings E;

namespace {

const double c_TwoPi = 2.0 * M_PI;

// The setting's own value as a number (float, int or bool); false when it has
// none.
bool plainValue(const E::t_setting_nfo &s, double &v)
{
  if (s.rawptr == nullptr) {
    return false;
  }
  switch (s.type) {
  case E::e_Float:
    v = *static_cast<const float *>(s.rawptr);
    return true;
  case E::e_Int:
    v = *static_cast<const int *>(s.rawptr);
    return true;
  case E::e_Bool:
    v = *static_cast<const bool *>(s.rawptr) ? 1.0 : 0.0;
    return true;
  default:
    return false;
  }
}

} // namespace

unsigned char FieldEditingContext::toByte(float v)
{
  // Clamps, then truncates: 0.5 becomes 127.5 and so 127, and 255 needs a full 1.0.
  const float b = std::max(0.0f, std::min(255.0f, v * 255.0f));
  return static_cast<unsigned char>(b);
}

FieldEditingContext::FieldEditingContext(SceneRenderer &renderer, ViewUI &view, t_Setting setting)
    : EditingContext(renderer, view, setting)
{
  construct();
}

FieldEditingContext::FieldEditingContext(SceneRenderer &renderer, ViewUI &view, t_Tweak tweak)
    : EditingContext(renderer, view, tweak->m_SettingNfo)
{
  // The base received only the setting, so the tweak is set here; without it triggerTweakUpdate
  // would do nothing.
  m_Tweak = tweak;
  construct();
}

bool FieldEditingContext::isDirection() const
{
  return m_ParameterNfo->units == E::e_Degrees && m_ParameterNfo->num_components <= 1;
}

void FieldEditingContext::construct()
{
  E::t_setting_nfo &s = *m_ParameterNfo;
  const t_FieldGrid &grid = s.rare().field;
  // Checked before any shading code is installed or grid allocated, so a refused field stays as it
  // was.
  if (s.hasField() &&
      (grid.xsize() != c_FieldSize || grid.ysize() != c_FieldSize || grid.zsize() != c_FieldSize)) {
    throw LibOrn::Errors::Fatal("The field of '%s' is %ux%ux%u texels: the painter needs 64x64x64",
                                s.name.c_str(), grid.xsize(), grid.ysize(), grid.zsize());
  }
  // Stands only for a field that already exists; the branch for a new field below replaces it on
  // either path.
  m_Value = s.rare().field_fill_values;
  if (s.rare().field_no_shading) {
    m_Renderer.setDefaultShadingCode();
  } else if (s.num_components > 1) {
    m_Renderer.setShadingCode(c_FieldParameterEditShadingCodeRatios);
  } else if (s.units == E::e_Degrees) {
    m_Renderer.setShadingCode(c_DirectionFieldParameterEditShadingCode);
  } else {
    m_Renderer.setShadingCode(c_FieldParameterEditShadingCode);
  }
  if (!s.hasField()) {
    E::t_setting_rare &rare = s.editRare();
    rare.field.allocate(c_FieldSize, c_FieldSize, c_FieldSize);
    float min = 0.0f, max = 1.0f;
    E::getParameter_min_max(m_ParameterNfo, min, max);
    if (s.units == E::e_Degrees) {
      rare.field_fill_values = t_Value(0.0f, 360.0f, 180.0f, 0.0f, 0.0f);
      rare.field_brush_values = t_Value(0.0f, 1.0f, 0.5f, 0.0f, 0.0f);
    }
    t_FieldTexel fillTexel;
    for (int c = 0; c < 4; ++c) {
      // Maps the setting's range to 0..1: with limits 0 and 360, a fill value of 180 becomes 0.5
      // and the byte 127.
      fillTexel[c] = toByte((rare.field_fill_values[c] - min) / (max - min));
    }
    rare.field.fill(fillTexel);
    // The box is fixed when the field is created. Painting and shading read this stored copy, so
    // the field does not stretch when the model's box changes later.
    rare.field_box_mm = textureBox();
    double value = 0.0;
    // A setting with a value and both limits starts with a field equal to that value, replacing
    // the fill above. Otherwise the fill stays and only the brush value is set.
    if (plainValue(s, value) && s.rawptr_min != nullptr && s.rawptr_max != nullptr) {
      const float v = float((value - min) / (max - min));
      t_FieldTexel texel(toByte(v));
      if (s.units == E::e_Degrees) {
        const double a = c_TwoPi * v;
        // With limits 0 and 360, the value 90 gives v = 0.25 and a = pi/2, so m_Value starts
        // (0.25, 0.5, 1) and the texel is (63, 127, 255, 0).
        m_Value = t_Value(v, float(0.5 + 0.5 * std::cos(a)), float(0.5 + 0.5 * std::sin(a)), 0.0f, 0.0f);
        texel = t_FieldTexel(toByte(m_Value[0]), toByte(m_Value[1]), toByte(m_Value[2]), 0);
      } else {
        m_Value = t_Value(v);
      }
      rare.field.fill(texel);
    } else {
      m_Value = rare.field_brush_values;
    }
  }
  m_VolumeTexture = tex2DFromArray3D(s.rare().field);
  // Only a default: setUIState runs after construction and may replace it with the remembered
  // choice.
  m_LogScale = isLogScaleAvailable();
}

FieldEditingContext::~FieldEditingContext()
{
  if (m_UIState) {
    FieldEditingContextUIState &st = *m_UIState;
    // Marks the state as holding real values, so the next setUIState restores them.
    st.m_Fresh = false;
    st.m_Value = m_Value;
    st.m_BrushSize = m_BrushSize;
    st.m_BrushOpacity = m_BrushOpacity;
    st.m_UndoStack = m_UndoStack;
    st.m_RedoStack = m_RedoStack;
    st.m_ClippingPosition = m_ViewUI.m_ClipFraction;
    st.m_LockWheel = m_LockWheel;
    st.m_StrokeAngle = m_StrokeAngle;
    st.m_AngleOffset = m_AngleOffset;
    st.m_LogScale = m_LogScale;
  }
  m_UndoStack.clear();
  m_RedoStack.clear();
  m_UIState.reset();
  m_VolumeTexture = LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture>();
  m_ColorMap = LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture>();
}

void FieldEditingContext::setUIState(std::shared_ptr<FieldEditingContextUIState> state)
{
  m_UIState = state;
  // A fresh state has nothing to restore: the constructor's values stay, and the destructor fills
  // the state on closing.
  if (!state || state->m_Fresh) {
    return;
  }
  m_Value = state->m_Value;
  m_BrushSize = state->m_BrushSize;
  m_BrushOpacity = state->m_BrushOpacity;
  m_UndoStack = state->m_UndoStack;
  m_RedoStack = state->m_RedoStack;
  m_ViewUI.m_ClipFraction = state->m_ClippingPosition;
  m_LockWheel = state->m_LockWheel;
  m_StrokeAngle = state->m_StrokeAngle;
  m_AngleOffset = state->m_AngleOffset;
  m_LogScale = state->m_LogScale;
}

LibOrn::Geometry::AAB<3, float> FieldEditingContext::textureBox() const
{
  LibOrn::Geometry::AAB<3, float> box = m_ViewUI.m_TightBox;
  if (box.isEmpty()) {
    // Nothing measured yet: a unit box, so the field stays finite.
    return LibOrn::Geometry::AAB<3, float>(v3f(0.0f), v3f(1.0f));
  }
  for (int i = 0; i < 3; ++i) {
    // Widens the box by half a cell on each side, which puts the outermost texel centres almost on
    // the model's bounds. A model from 0 to 64 mm gets a box from -0.5 to 64.5, and its first
    // centre lies at about 0.008 mm.
    const float c = (box.maxs[i] - box.mins[i]) / float(c_FieldSize);
    box.mins[i] -= c / 2.0f;
    box.maxs[i] += c / 2.0f;
  }
  return box;
}

bool FieldEditingContext::mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags)
{
  // The event is never reported as consumed; the stroke itself follows the view's m_Painting flag,
  // read in doBrush.
  m_ViewUI.modifyMouseBehavior(button, flags);
  return false;
}

bool FieldEditingContext::renderWidget()
{
  LibOrn::UIHelpers::StyleManager::get().push("fieldEditing");
  // m_Painted still tells about the previous frame here, so the copy is taken once, before the
  // first change of a stroke. Leaving the model and coming back with the button held starts a new
  // undo step.
  if (!m_Painted && m_ViewUI.m_Painting && m_ViewUI.m_HoverHit) {
    updateUndoStack();
  }
  doBrush();
  if (!m_Painted) {
    // Between strokes the last cursor follows the hover point, so a stroke that sets the angle has
    // a start point for its first direction. During a stroke paintAt moves it.
    m_LastCursor = m_ViewUI.m_HoverPoint;
  }
  renderValuePicking();
  return renderFieldOpt();
}

void FieldEditingContext::doBrush()
{
  m_Painted = false;
  if (!m_ViewUI.m_Painting || !m_ViewUI.m_HoverHit) {
    return;
  }
  m_Painted = true;
  paintAt(m_ViewUI.m_HoverPoint);
}

bool FieldEditingContext::paintAt(const v3f &P)
{
  E::t_setting_nfo &s = *m_ParameterNfo;
  if (!s.hasField()) {
    return false;
  }
  t_FieldGrid &grid = s.editRare().field;
  const int size[3] = {int(grid.xsize()), int(grid.ysize()), int(grid.zsize())};
  const LibOrn::Geometry::AAB<3, float> &box = s.rare().field_box_mm;
  v3f cell;
  float largest = 0.0f;
  for (int i = 0; i < 3; ++i) {
    cell[i] = (box.maxs[i] - box.mins[i]) / float(size[i]);
    largest = std::max(largest, cell[i]);
  }
  // Inside the grid the nearest texel centre is at most 0.866 of the largest cell side away (half
  // a cube's diagonal), so with this lower limit even a tiny brush has a texel within its radius.
  const float r = std::max(m_BrushSize / 2.0f, 0.952628f * largest);
  unsigned char b[4];
  for (int c = 0; c < 4; ++c) {
    b[c] = toByte(m_Value[c]);
  }
  float strokeWeight = 1.0f;
  if (m_StrokeAngle) {
    const v3f d = P - m_LastCursor;
    const float len = LibOrn::Math::length(d);
    // Short moves leave m_LastCursor where it is, so slow motion adds up until it gives a usable
    // direction. Beyond that the weight grows with the distance: 1 mm gives 0.5, 2 mm or more
    // gives 1.
    if (len <= 0.2f) {
      return false;
    }
    m_LastCursor = P;
    strokeWeight = std::min(0.5f * len, 1.0f);
    // The angle is measured from +Y towards +X, so a stroke along +X is 90 degrees, or 0.25 of a
    // turn. Keys such as phasor_infill_phi_0 use the YZ plane instead.
    double theta = baseKey(s.name) == "phasor_infill_phi" ? std::atan2(d[2], d[1]) : std::atan2(d[0], d[1]);
    theta += double(m_AngleOffset) * c_TwoPi / 360.0;
    if (theta < 0.0) {
      theta += c_TwoPi;
    }
    m_Value[0] = float(theta / c_TwoPi);
    m_Value[1] = float(0.5 + 0.5 * std::cos(theta));
    m_Value[2] = float(0.5 + 0.5 * std::sin(theta));
  }
  int from[3], to[3];
  for (int i = 0; i < 3; ++i) {
    // A slightly generous index range, clipped to the grid; the distance test below decides. With
    // r = 2, cells of 1 and P at 10 from the box's minimum, it runs from 8 to 13.
    const int lo = int((P[i] - box.mins[i] - r) / cell[i]);
    from[i] = std::max(lo, 0);
    to[i] = std::min(lo + int(std::ceil(2.0f * r / cell[i])) + 1, size[i] - 1);
  }
  const bool direction = isDirection();
  const float r2 = r * r;
  LibOrn::Geometry::AAB<3, int> touched;
  bool changed = false;
  for (int x = from[0]; x <= to[0]; ++x) {
    for (int y = from[1]; y <= to[1]; ++y) {
      for (int z = from[2]; z <= to[2]; ++z) {
        const int idx[3] = {x, y, z};
        float q = 0.0f;
        for (int i = 0; i < 3; ++i) {
          const float m = box.mins[i] + (float(idx[i]) + 0.5f) * cell[i];
          q += (m - P[i]) * (m - P[i]);
        }
        if (q >= r2) {
          continue;
        }
        // With a falloff of 1 the weight is 1 at the centre, 0.75 at half the radius and near 0 at
        // the rim; a falloff of 0 gives a hard edge.
        const float w = std::max(0.0f, std::min(1.0f, 1.0f - q * m_BrushFalloff / r2));
        const float a = w * m_BrushOpacity * strokeWeight;
        if (a <= 0.0f) {
          continue;
        }
        t_FieldTexel &t = grid.at(x, y, z);
        if (direction) {
          // Directions are blended as vectors, because angles wrap: halfway between 350 and 10
          // degrees must be 0, not 180. The bytes are first mapped back to -1..1.
          float u = (1.0f - a) * (2.0f * t[1] / 255.0f - 1.0f) + a * (2.0f * m_Value[1] - 1.0f);
          float v = (1.0f - a) * (2.0f * t[2] / 255.0f - 1.0f) + a * (2.0f * m_Value[2] - 1.0f);
          double theta01 = std::atan2(v, u) / c_TwoPi;
          if (theta01 < 0.0) {
            theta01 += 1.0;
          }
          const float l = std::sqrt(u * u + v * v);
          // Opposite directions can cancel out, and a zero vector must not be divided by its
          // length.
          if (l > 0.0f) {
            u /= l;
            v /= l;
          }
          t = t_FieldTexel(toByte(float(theta01)), toByte(0.5f + 0.5f * u), toByte(0.5f + 0.5f * v), 0);
        } else {
          for (int c = 0; c < 4; ++c) {
            // Both operands are bytes, so the sum is divided by 255 to suit toByte, which
            // multiplies by it.
            t[c] = toByte((float(b[c]) * a + float(t[c]) * (1.0f - a)) / 255.0f);
          }
        }
        touched.addPoint(Tuple<int, 3>(x, y, z));
        changed = true;
      }
    }
  }
  // If the brush changed no texel, neither the script nor the texture upload runs.
  if (!changed) {
    return false;
  }
  triggerTweakUpdate();
  t_FieldGrid block;
  const Tuple<int, 3> lo = touched.mins, hi = touched.maxs;
  // Both bounds are inclusive, hence the + 1: texels 10 to 13 make a block 4 wide.
  block.allocate(uint32_t(hi[0] - lo[0] + 1), uint32_t(hi[1] - lo[1] + 1), uint32_t(hi[2] - lo[2] + 1));
  for (int z = lo[2]; z <= hi[2]; ++z) {
    for (int y = lo[1]; y <= hi[1]; ++y) {
      for (int x = lo[0]; x <= hi[0]; ++x) {
        block.at(x - lo[0], y - lo[1], z - lo[2]) = grid.at(x, y, z);
      }
    }
  }
  if (!m_VolumeTexture.isNull()) {
    updateTex2DFromArray3D(m_VolumeTexture, touched, block);
  }
  return true;
}

void FieldEditingContext::blurGrid(t_FieldGrid &grid, int n, bool direction)
{
  // A window of n = 0 would hold no samples, and the average below would divide by zero.
  if (grid.size() == 0 || n < 1) {
    return;
  }
  // Two buffers take turns as source and target, so a pass never reads texels it has already
  // averaged.
  t_FieldGrid a = grid, b = grid;
  const int size[3] = {int(grid.xsize()), int(grid.ysize()), int(grid.zsize())};
  // The window holds the texel itself and n - 1 neighbours: 2 on each side for n = 5, but 1 before
  // and 2 after for n = 4.
  const int before = n - 1 - n / 2, after = n / 2;
  t_FieldGrid *src = &a, *dst = &b;
  for (int axis = 0; axis < 3; ++axis) {
    const int L = size[axis];
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (int j = 0; j < size[v]; ++j) {
      for (int i = 0; i < size[u]; ++i) {
        auto at = [&](t_FieldGrid &g, int q) -> t_FieldTexel & {
          int idx[3];
          idx[axis] = q;
          idx[u] = i;
          idx[v] = j;
          return g.at(idx[0], idx[1], idx[2]);
        };
        int sum[4] = {0, 0, 0, 0};
        int lo = 0, hi = -1; // samples [lo, hi] in the running sum
        for (int q = 0; q < L; ++q) {
          const int wantLo = std::max(0, q - before), wantHi = std::min(L - 1, q + after);
          // The sum slides along the line: each sample is added once and subtracted at most once,
          // so the work does not grow with n.
          while (hi < wantHi) {
            ++hi;
            const t_FieldTexel &t = at(*src, hi);
            for (int c = 0; c < 4; ++c) {
              sum[c] += t[c];
            }
          }
          while (lo < wantLo) {
            const t_FieldTexel &t = at(*src, lo);
            for (int c = 0; c < 4; ++c) {
              sum[c] -= t[c];
            }
            ++lo;
          }
          // The window shrinks at the border: for q = 0 and n = 5 it holds samples 0 to 2 and
          // divides by 3, so the edges are not darkened.
          const int count = hi - lo + 1;
          t_FieldTexel &out = at(*dst, q);
          for (int c = 0; c < 4; ++c) {
            out[c] = static_cast<unsigned char>(sum[c] / count);
          }
        }
      }
    }
    // After the swap src is the buffer just written, which is why the result is read from src once
    // all three axes are done.
    std::swap(src, dst);
  }
  // The averaged angle channel is useless across the wrap (1 and 359 degrees average to 180), so
  // the angle is computed again from the averaged cosine and sine, which are brought back to unit
  // length.
  if (direction) {
    for (size_t k = 0; k < src->size(); ++k) {
      t_FieldTexel &t = src->raw()[k];
      float u = 2.0f * t[1] / 255.0f - 1.0f, v = 2.0f * t[2] / 255.0f - 1.0f;
      const float l = std::sqrt(u * u + v * v);
      if (l > 0.0f) {
        u /= l;
        v /= l;
      }
      double a = std::atan2(v, u) / c_TwoPi;
      if (a < 0.0) {
        a += 1.0;
      }
      t = t_FieldTexel(toByte(float(a)), toByte(0.5f + 0.5f * u), toByte(0.5f + 0.5f * v), t[3]);
    }
  }
  grid = *src;
}

void FieldEditingContext::blur(int n)
{
  blurGrid(m_ParameterNfo->editRare().field, n, isDirection());
  rebuildTexture();
}

void FieldEditingContext::rebuildTexture()
{
  if (m_ParameterNfo->hasField()) {
    m_VolumeTexture = tex2DFromArray3D(m_ParameterNfo->rare().field);
  }
}

void FieldEditingContext::updateUndoStack()
{
  // At full depth the oldest copy makes room for the new one.
  if (int(m_UndoStack.size()) >= m_UndoDepth) {
    m_UndoStack.pop_front();
  }
  m_UndoStack.push_back(m_ParameterNfo->rare().field);
  // A new edit starts another history, so the undone states can no longer be redone.
  m_RedoStack.clear();
}

void FieldEditingContext::fill()
{
  // Must come before the overwrite, which leaves nothing of the old texels.
  updateUndoStack();
  t_FieldTexel texel;
  for (int c = 0; c < 4; ++c) {
    texel[c] = toByte(m_Value[c]);
  }
  t_FieldGrid &grid = m_ParameterNfo->editRare().field;
  std::fill(grid.raw(), grid.raw() + grid.size(), texel);
  rebuildTexture();
  triggerTweakUpdate();
}

void FieldEditingContext::smooth()
{
  blur(5);
  triggerTweakUpdate();
}

void FieldEditingContext::undo()
{
  if (m_UndoStack.empty()) {
    return;
  }
  // The current field moves to the redo stack before it is overwritten; redo does the same in the
  // other direction.
  m_RedoStack.push_back(m_ParameterNfo->rare().field);
  m_ParameterNfo->editRare().field = m_UndoStack.back();
  m_UndoStack.pop_back();
  rebuildTexture();
}

void FieldEditingContext::redo()
{
  if (m_RedoStack.empty()) {
    return;
  }
  // Pushed directly rather than through updateUndoStack, which would clear the redo stack and end
  // a series of redos after one step.
  m_UndoStack.push_back(m_ParameterNfo->rare().field);
  m_ParameterNfo->editRare().field = m_RedoStack.back();
  m_RedoStack.pop_back();
  rebuildTexture();
}

void FieldEditingContext::discard()
{
  // Erased before the script runs again, so that run starts without the painted field.
  m_ParameterNfo->editRare().field.erase();
  m_ParameterNfo->set_by_script = false;
  triggerTweakUpdate();
  m_ViewUI.unregisterHotKeyEditField(m_ParameterNfo);
  // The released slot must not take this painter's state back.
  m_UIState.reset();
}

float FieldEditingContext::logScale(float x, bool on, float k)
{
  float r = x;
  // k = 0 would divide by log(1) = 0, so it means a linear scale.
  if (on && k != 0.0f) {
    // Keeps 0 and 1 in place and spreads the low values: with k = 99, x = 1/11 gives log(10) /
    // log(100) = 0.5.
    r = float(std::log(double(k) * x + 1.0) / std::log(double(k) + 1.0));
  }
  return std::max(0.0f, std::min(1.0f, r));
}

float FieldEditingContext::invLogScale(float x, bool on, float k)
{
  float r = x;
  if (on && k != 0.0f) {
    // Solves the formula of logScale for x: with k = 99, 0.5 gives (10 - 1) / 99 = 1/11.
    r = float((std::exp(double(x) * std::log(double(k) + 1.0)) - 1.0) / k);
  }
  return std::max(0.0f, std::min(1.0f, r));
}

float FieldEditingContext::scale(float x) const
{
  return logScale(x, m_LogScale, m_LogScaleFactor);
}

float FieldEditingContext::invScale(float x) const
{
  return invLogScale(x, m_LogScale, m_LogScaleFactor);
}

std::string FieldEditingContext::baseKey(const std::string &key)
{
  // Cuts at the last underscore whatever follows it, so a key without a number loses its last
  // word: fan_speed_percent becomes fan_speed.
  const size_t p = key.rfind('_');
  return p == std::string::npos ? key : key.substr(0, p);
}

bool FieldEditingContext::isLogScaleAvailable() const
{
  static const std::regex numbered("^([[:alpha:]_]+)_([[:digit:]]+)$");
  std::smatch m;
  const std::string &key = m_ParameterNfo->name;
  // Removes only a numeric suffix, unlike baseKey, so fan_speed_percent and fan_speed_percent_0
  // are both excluded below.
  const std::string base = std::regex_match(key, m, numbered) ? m[1].str() : key;
  return m_ParameterNfo->units == E::e_Percent && base != "fan_speed_percent" && base != "phasor_infill_iso";
}

void FieldEditingContext::prepareColorMap()
{
  float min = 0.0f, max = 1.0f;
  E::getParameter_min_max(m_ParameterNfo, min, max);
  LibOrn::Memory::Array::Array2D<t_FieldTexel> table;
  table.allocate(1024, 1);
  for (int i = 0; i < 1024; ++i) {
    // Dividing by 1023 makes the last of the 1024 entries exactly 1, the setting's maximum.
    float t = float(i) / 1023.0f;
    if (m_ParameterNfo->name == "fan_speed_percent") {
      t = 1.0f - t;
    }
    if (m_LogScale) {
      // The table is indexed by the scaled position, so each entry is scaled back to find the
      // value whose colour it holds.
      t = invScale(t);
    }
    t = std::max(0.0f, std::min(1.0f, t));
    table.at(i, 0) = colorValue(min + t * (max - min), t_Value(0.0f), m_ParameterNfo->type,
                                m_ParameterNfo->units, min, max);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  m_ColorMap = new t_FieldTexture(table, LibOrn::GPUTex::GPUTEX_MIPMAPS);
  glBindTexture(GL_TEXTURE_2D, m_ColorMap->texture());
  // Clamping keeps filtering at one end of the map from mixing in the colour of the other end.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void FieldEditingContext::renderModel_preFrame()
{
  // Built anew in each frame, so a change of the log scale or the limits shows at once.
  prepareColorMap();
  if (m_ParameterNfo->rare().field_no_shading || m_VolumeTexture.isNull()) {
    return;
  }
  const GLuint program = m_Renderer.getShadingShader().handle();
  auto loc = [program](const char *name) { return glGetUniformLocation(program, name); };
  // Samplers take texture unit numbers: 3 and 4 must match the units bound at the end of this
  // method.
  glProgramUniform1i(program, loc("u_ParameterTexture"), 3);
  glProgramUniform1i(program, loc("u_ColorMap"), 4);
  if (m_ParameterNfo->num_components > 1) {
    glProgramUniform1i(program, loc("u_NumRatios"), m_ParameterNfo->num_components);
    glProgramUniform3fv(program, loc("u_BaseColors"), 5, &m_ViewUI.m_RatioColors[0][0]);
  } else if (m_ParameterNfo->units != E::e_Degrees) {
    // 0 stands for a linear scale, as k = 0 does in logScale.
    glProgramUniform1f(program, loc("u_LogScale"), m_LogScale ? m_LogScaleFactor : 0.0f);
  }
  v3f scl(1.0f), trl(0.0f);
  if (!m_ViewUI.m_TightBox.isEmpty()) {
    const LibOrn::Geometry::AAB<3, float> &box = m_ParameterNfo->rare().field_box_mm;
    for (int i = 0; i < 3; ++i) {
      // The pair maps the field's box to 0..1 as (p + trl) * scl: for a box from -0.5 to 64.5, p =
      // 32 gives 32.5 / 65 = 0.5.
      scl[i] = 1.0f / (box.maxs[i] - box.mins[i]);
      trl[i] = -box.mins[i];
    }
  }
  glProgramUniform3f(program, loc("u_ParameterRemapScl"), scl[0], scl[1], scl[2]);
  glProgramUniform3f(program, loc("u_ParameterRemapTrl"), trl[0], trl[1], trl[2]);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, m_VolumeTexture->texture());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D, m_ColorMap->texture());
  // Makes unit 0 active again, so later texture binds do not replace the colour map on unit 4.
  glActiveTexture(GL_TEXTURE0);
}

void FieldEditingContext::export_field()
{
  exportField(*m_ParameterNfo);
}

void FieldEditingContext::exportField(const E::t_setting_nfo &setting)
{
  const std::string &key = setting.name;
  // The names carry no directory, so both files go to the current working directory.
  const std::string arrayFile = key + ".a3d";
  const std::string boxFile = key + ".a3d.box";
  // Each file is written beside its final name and renamed when complete.
  const std::string arrayTemp = arrayFile + ".tmp";
  try {
    LibOrn::Memory::Array::saveArray3D(setting.rare().field, arrayTemp.c_str());
  } catch (const LibOrn::Errors::Fatal &) {
    std::remove(arrayTemp.c_str());
    throw LibOrn::Errors::Fatal("Cannot write the field file '%s'", arrayFile.c_str());
  }
  // The array file is in place before the box is written, so a failure further down leaves a new
  // array beside the previous box file, if there was one.
  if (std::rename(arrayTemp.c_str(), arrayFile.c_str()) != 0) {
    std::remove(arrayTemp.c_str());
    throw LibOrn::Errors::Fatal("Cannot write the field file '%s'", arrayFile.c_str());
  }
  const std::string boxTemp = boxFile + ".tmp";
  bool ok = false;
  {
    std::ofstream out(boxTemp);
    if (out) {
      const LibOrn::Geometry::AAB<3, float> &b = setting.rare().field_box_mm;
      out << "(" << b.mins[0] << "," << b.mins[1] << "," << b.mins[2] << ")\n";
      out << "(" << b.maxs[0] << "," << b.maxs[1] << "," << b.maxs[2] << ")\n";
      // Closed before the check, because a buffered write may fail only when it is flushed.
      out.close();
      ok = !out.fail();
    }
  }
  if (!ok || std::rename(boxTemp.c_str(), boxFile.c_str()) != 0) {
    std::remove(boxTemp.c_str());
    throw LibOrn::Errors::Fatal("Cannot write the field box file '%s'", boxFile.c_str());
  }
}
