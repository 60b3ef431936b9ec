#pragma once
// The in-view editors of a setting or of a script tweak (painted fields,
// per-layer values, picked frames, support points): at most one is open in
// the view at a time (ViewUI::startEditingContext).  The view drives the open
// editor each frame and on each mouse event:
//  - renderModel_preFrame() from inside the scene drawing, before the model
//    (bind the textures and uniforms of the shading code installed);
//  - useClippingPlane() while it computes the camera (true: the near plane
//    moves into the scene by the view's clipping position);
//  - brushSizeMM() in its pre-render step (> 0 replaces the cursor circle's
//    diameter);
//  - renderWidget() at the start of the interface (true: the view deletes
//    the editor in the same frame), showTooltip() at its end;
//  - widgetPosition()/widgetSize() to keep its own top windows clear;
//  - mouseButton() after the view's own handling (true: consumed),
//    mouseMotion() after the hover pick is refreshed.
// Mouse codes: button 1 left, 2 middle, 4 right; flags 1 press, 2 release.
// Destruction restores the renderer's default shading and closes a running
// optimiser of the setting.  Main thread only.
//
// Also the one mapping from a setting value to a display colour
// (colorValue, over the palettes of s_Palettes).

#include "libcore/EnumerableSettings.h"

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class SceneRenderer;
class Tweak;
class ViewUI;

class EditingContext
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> t_Setting;
  typedef LibOrn::Memory::Pointer::AutoPtr<Tweak> t_Tweak;
  typedef std::map<std::string, std::vector<LibOrn::Math::Tuple<double, 3>>> t_Palettes;

  // Editor of a setting record (never null).
  EditingContext(SceneRenderer &renderer, ViewUI &view, t_Setting parameterNfo);
  // Editor of a tweak (never null): edits the tweak's own setting record and
  // re-runs its script after each change (triggerTweakUpdate).
  EditingContext(SceneRenderer &renderer, ViewUI &view, t_Tweak tweak);
  virtual ~EditingContext();
  EditingContext(const EditingContext &) = delete;
  EditingContext &operator=(const EditingContext &) = delete;

  virtual void renderModel_preFrame() = 0;
  // True asks the view to close (delete) the editor.
  virtual bool renderWidget() = 0;
  // The editor's panel rectangle, window pixels; (0, 0) for an editor that
  // never stores it.
  virtual LibOrn::Math::Tuple<int, 2> &widgetPosition() { return m_WidgetPosition; }
  virtual LibOrn::Math::Tuple<int, 2> &widgetSize() { return m_WidgetSize; }
  virtual void showTooltip() = 0;
  virtual bool useClippingPlane() { return false; }
  // Brush diameter, mm; 0 or less: no brush.
  virtual float brushSizeMM() const { return -1.0f; }
  virtual bool mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags) { return false; }
  virtual bool mouseMotion(unsigned x, unsigned y) { return false; }

  // Runs the tweak's script again and lets the view rebuild the scene;
  // nothing for a plain setting.
  void triggerTweakUpdate();

  const t_Setting &setting() const { return m_ParameterNfo; }
  const t_Tweak &tweak() const { return m_Tweak; }

  // ---- Colours ---------------------------------------------------------------
  // Display colour of a setting value: mixing ratios blend the view's five
  // base colours; booleans and unit 5 take the two-colour "black_red"; angles
  // (degrees) "twilight_shifted"; everything else "viridis", over [min, max]
  // (clamped; min = max gives the palette's first entry).
  LibOrn::Math::Tuple<unsigned char, 4> colorValue(float value, LibOrn::Math::Tuple<float, 5> ratios,
                                                   EnumerableSettings::e_Type type,
                                                   EnumerableSettings::e_Units units, float min,
                                                   float max) const;
  // The same with explicit base colours (15 floats, five RGB triples).
  static LibOrn::Math::Tuple<unsigned char, 4>
  colorValue(const float *baseColors, float value, LibOrn::Math::Tuple<float, 5> ratios,
             EnumerableSettings::e_Type type, EnumerableSettings::e_Units units, float min, float max);
  // Colour at x in [0, 1] along a named palette, interpolated or discrete.
  // An unknown name throws std::out_of_range.
  static LibOrn::Math::Tuple<unsigned char, 3> colorMap(float x, const std::string &name, bool discrete);
  // "viridis" (256), "twilight_shifted" (510), "black_red" (2).
  static t_Palettes createPalettes();
  static const t_Palettes s_Palettes;

  // The published tables the palettes are made of (ColourMapTables.cpp):
  // viridis, 256 RGB triples; twilight, 510.
  static const double c_Viridis[256][3];
  static const double c_Twilight[510][3];

protected:
  SceneRenderer &m_Renderer;
  ViewUI &m_ViewUI;
  t_Setting m_ParameterNfo;
  t_Tweak m_Tweak;
  LibOrn::Math::Tuple<int, 2> m_WidgetPosition;
  LibOrn::Math::Tuple<int, 2> m_WidgetSize;
};
