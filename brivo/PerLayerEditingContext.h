#pragma once
// The per-layer editor of a setting whose value varies with height (flag
// e_CanBePerLayer; float, int, bool or mixing ratios): the model is coloured
// by the value at each height with a black mark above every key, a colour
// bar on the left of the view shows the same map from the scene's bottom to
// its top, one small window per key sits beside the bar at the key's height
// (drag it, type its height and value, "+" duplicates, "x" erases), and a
// command window offers "Close", "Discard" and, with an optimiser, the
// optimiser's own window.  Every change goes into the setting's key_values
// or key_ratios in the same frame.  Keys the optimiser wrote
// (key_values_display_only) are only shown.

#include "brivo/EditingContext.h"
#include "brivo/FieldTexture.h"

#include "libcsgtree_public/UniqueID.h"

#include "LibOrn/Math/AAB.h"

#include <set>
#include <string>
#include <vector>

struct t_PerLayerParameterEdit_record
{
  _UniqueID id;
  float height = 0.0f;
  float value = 0.0f;
  LibOrn::Math::Tuple<float, 5> ratios;
};

bool cmp_perlayer_parameteredit(const t_PerLayerParameterEdit_record &a,
                                const t_PerLayerParameterEdit_record &b);

class PerLayerEditingContext : public EditingContext
{
public:
  typedef std::vector<t_PerLayerParameterEdit_record> t_Records;

  PerLayerEditingContext(SceneRenderer &renderer, ViewUI &view, t_Setting setting);
  ~PerLayerEditingContext() override;

  void renderModel_preFrame() override;
  bool renderWidget() override;
  void showTooltip() override;

  void prepareColorMap();

  // ---- Helpers (static: no view needed) ---------------------------------------
  // Without keys, one key at zmid holding the setting's current value; then
  // one record per key, sorted by height.
  static t_Records recordsFromSetting(EnumerableSettings::t_setting_nfo &s, float zmid);
  // Writes the records back as the setting's keys: values clamped to the
  // setting's limits (bool to [0, 1]); ratio components clamped and made to
  // sum to exactly 1.
  static void storeRecords(EnumerableSettings::t_setting_nfo &s, const t_Records &records);
  // The 1024 texels of the colour map over [zmin, zmax] (mixing ratios
  // blend the 15 floats of baseColors).
  static std::vector<LibOrn::Math::Tuple<unsigned char, 4>>
  colorMapTexels(const float *baseColors, const EnumerableSettings::t_setting_nfo &s,
                 const t_Records &records, float zmin, float zmax);
  // Text of an identifier: bytes in memory order in hexadecimal, the first
  // with two digits.
  static std::string idText(const _UniqueID &id);
  static t_PerLayerParameterEdit_record newRecord(float height, float value,
                                                  const LibOrn::Math::Tuple<float, 5> &r);

  int m_BarMargin = 0;
  LibOrn::Geometry::AAB<2, int> m_BarRect;
  LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture> m_ColorMap;
  t_Records m_KeyValues;

private:
  // Key windows already placed at their key's height (by identifier text).
  std::set<std::string> m_PlacedWindows;
  float zOfY(float y) const;
  float yOfZ(float z) const;
  const LibOrn::Geometry::AAB<3, float> &sceneBox() const;
};

extern const std::string c_PerLayerParameterEditShadingCode;
