#pragma once
// The painter of a 3D field: a setting whose value varies over the print's
// volume (flag e_CanBeField), or the field of a script tweak (ui_field).
// The field is the setting record's own 64^3 RGBA8 grid over field_box_mm;
// a spherical brush paints the current value into it at the cursor's surface
// point while the left button is held over the model, and the model is
// shaded with the field's colours.  Texels: a scalar keeps its normalised
// value in R; a direction (degrees) the angle in R and its cosine and sine
// in G and B; mixing ratios the first four ratios in R, G, B, A.
//
// The panel (FieldEditingPanel.cpp): close, discard, fill, blur, undo, redo,
// stroke angle or log scale, brush size and opacity; value bars with their
// pickers, or the angle window with its wheel and compass; the value
// tool-tip.  The brush, value, undo history and view options live on in the
// setting's hot-key slot (FieldEditingContextUIState) between openings.

#include "brivo/EditingContext.h"
#include "brivo/FieldTexture.h"

#include "LibOrn/Math/Tuple.h"

#include <deque>
#include <memory>

// What the view keeps of a field painter per setting (one per hot-key slot).
struct FieldEditingContextUIState
{
  explicit FieldEditingContextUIState(EditingContext::t_Setting setting) : m_ParameterNfo(setting) {}
  EditingContext::t_Setting m_ParameterNfo;
  bool m_Fresh = true;
  LibOrn::Math::Tuple<float, 5> m_Value;
  float m_BrushSize = 10.0f;
  float m_BrushOpacity = 1.0f;
  std::deque<t_FieldGrid> m_UndoStack, m_RedoStack;
  float m_ClippingPosition = 0.0f;
  bool m_LockWheel = true;
  bool m_StrokeAngle = false;
  float m_AngleOffset = 0.0f;
  bool m_LogScale = false;
};

class FieldEditingContext : public EditingContext
{
public:
  typedef LibOrn::Math::Tuple<float, 5> t_Value;

  // A grid that is neither empty nor 64^3 (read from a settings file) cannot
  // be shown: throws Fatal naming the setting.
  FieldEditingContext(SceneRenderer &renderer, ViewUI &view, t_Setting setting);
  FieldEditingContext(SceneRenderer &renderer, ViewUI &view, t_Tweak tweak);
  ~FieldEditingContext() override;

  void setUIState(std::shared_ptr<FieldEditingContextUIState> state);

  void renderModel_preFrame() override;
  bool renderWidget() override;
  void showTooltip() override;
  bool useClippingPlane() override { return true; }
  float brushSizeMM() const override { return m_BrushSize; }
  bool mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags) override;

  // Applies the brush when the view is painting (at its hover point).
  void doBrush();
  // The brush at scene point p (mm) with weight 1 (stroke weight aside);
  // true when a texel changed.
  bool paintAt(const LibOrn::Math::v3f &p);
  void blur(int n);
  void updateUndoStack();
  void prepareColorMap();
  float scale(float x) const;
  float invScale(float x) const;
  bool isLogScaleAvailable() const;
  // The scene's tight box grown by half a grid cell on each side.
  LibOrn::Geometry::AAB<3, float> textureBox() const;
  // Writes "<key>.a3d" and "<key>.a3d.box" in the working folder; Fatal
  // naming the file when either cannot be written completely.
  void export_field();
  static void exportField(const EnumerableSettings::t_setting_nfo &setting);

  // Panel operations.
  void fill();
  void smooth();
  void undo();
  void redo();
  void discard();

  // ---- Helpers (static: no view needed) ----------------------------------------
  // The logarithmic bar scale of factor k (on) and its inverse, clamped to
  // [0, 1]; identities when off or k = 0.
  static float logScale(float x, bool on, float k);
  static float invLogScale(float x, bool on, float k);
  // Value in [0, 1] to a byte: times 255, clamped, truncated.
  static unsigned char toByte(float v);
  // Box filter of n along x, then y, then z (integer means; the window
  // shrinks at the ends of a line); a direction field is renormalised.
  static void blurGrid(t_FieldGrid &grid, int n, bool direction);
  // The other components of a mixing value rescaled so that the first n sum
  // to 1 after component `changed` was set.  When they sum to 0 the
  // remainder is shared equally (nothing to share when the changed one is 1).
  static void rescaleRatios(t_Value &value, int n, int changed);
  // Normalised angle of a typed one in degrees (modulo 360, non-negative).
  static float angleFromDegrees(float degrees);
  // Base key of a numbered key ("infill_percentage_0" -> "infill_percentage").
  static std::string baseKey(const std::string &key);
  // Value bar k of n in a view `height` pixels tall (y downward): (top,
  // bottom); bars are `lineHeight` based as the panel draws them.
  static std::pair<int, int> valueBar(int k, int n, int height, float textLineHeightWithSpacing,
                                      float itemSpacingY);

  // Panel (FieldEditingPanel.cpp).
  bool renderFieldOpt();
  void renderValuePicking();
  bool anglePicking(float &value, float offset, bool mirror);
  void renderCompass();

  LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture> m_VolumeTexture;
  LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture> m_ColorMap;
  float m_BrushSize = 10.0f;
  float m_BrushFalloff = 1.0f;
  float m_BrushOpacity = 1.0f;
  t_Value m_Value;
  bool m_LockWheel = true;
  bool m_StrokeAngle = false;
  float m_AngleOffset = 0.0f;
  LibOrn::Math::v3f m_LastCursor;
  std::shared_ptr<FieldEditingContextUIState> m_UIState;
  bool m_Painted = false;
  int m_UndoDepth = 5;
  std::deque<t_FieldGrid> m_UndoStack;
  std::deque<t_FieldGrid> m_RedoStack;
  bool m_LogScale = false;
  float m_LogScaleFactor = 5.0f;
  bool m_RepositionPickers = true;

private:
  void construct();
  bool isDirection() const;
  void rebuildTexture();
};
