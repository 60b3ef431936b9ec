// The 18 wall and infill settings of one brush, in group "Brush_<n>".

#include "libdlp/MetricsDLP.h"

// Called once per brush by the constructor, after brushes has its final size. The registry keeps
// the addresses passed here, so neither the brush records nor the infill parameters may move
// afterwards. The number after each label or tip is the setting's place in the group, 1 to 18.
void MetricsDLP::declareBrushSettings(int b)
{
  typedef BrivoInterface::EnumerableSettingsInterface I;
  const I::e_Flags none = I::e_Flags(0);
  const I::e_Flags hidden = I::e_Hidden;
  const I::e_Flags field = I::e_CanBeField;
  const I::e_Flags perLayer = I::e_CanBePerLayer | I::e_CanBeField;

  // The brush number ends every key, so that the same setting of two brushes stays apart:
  // add_infill_0 and add_infill_1.
  const std::string n = std::to_string(b);
  const std::string g = "Brush_" + n;
  // Neither index is checked: b must be a valid position in both vectors.
  t_Brush &walls = brushes[size_t(b)];
  t_BrushInfillParameters &infill = m_BrushInfillParameters[size_t(b)];

  // Each condition reads the brush's current choice when the panel asks.
  auto f = [this, b]() { return brushes[size_t(b)].add_infill; };
  // The conditions outlive this call, so they capture b by value and look the record up again
  // instead of holding the local references.
  auto img = [this, b]() {
    return getCustomInfillerType(m_BrushInfillParameters[size_t(b)].infill_type) == e_Cells;
  };
  // With infill on, exactly one of img and pct holds: a brush is offered either the image
  // placement or a percentage.
  auto pct = [this, b]() {
    return brushes[size_t(b)].add_infill &&
           getCustomInfillerType(m_BrushInfillParameters[size_t(b)].infill_type) != e_Cells;
  };
  auto pf = [this, b]() { return m_BrushInfillParameters[size_t(b)].infill_type == m_PolyfoamInfiller; };
  auto ph = [this, b]() { return m_BrushInfillParameters[size_t(b)].infill_type == m_PhasorInfiller; };

  // Has no condition, being the switch that f and pct read.
  addSetting<bool>(&walls.add_infill, "add_infill_" + n, "Add infill", g,
                   "Fill inside the perimeter with a specific pattern", 1, nullptr, e_NoUnit, none);
  addSetting<float>(&walls.infill_thickness_mm, &m_InfillThicknessMin, &m_InfillThicknessMax,
                    "infill_thickness_mm_" + n, "Infill thickness (mm)", g, "", 2, f, e_NoUnit, e_Size);
  // A null upper limit leaves the thickness open above. Unlike the infill thickness, the cover and
  // the perimeter do not depend on add_infill.
  addSetting<float>(&walls.cover_thickness_mm, &m_Float0, nullptr, "cover_thickness_mm_" + n,
                    "Cover thickness (mm)", g, "", 3, nullptr, e_NoUnit, hidden | e_Size);
  addSetting<float>(&walls.perimeter_thickness_mm, &m_Float0, nullptr, "perimeter_thickness_mm_" + n,
                    "Perimeter thickness (mm)", g, "", 4, nullptr, e_NoUnit, e_Size);
  // Stores a position in the list, which must already include the custom infillers.
  addSelectSetting(&infill.infill_type, "infill_type_" + n, m_InfillTypeChoices, "Infill type", g,
                   "Select infill type", nullptr, nullptr, 5, f, e_NoUnit, none);
  addSetting<float>(&infill.labeling_mm_per_pixel, &m_LabelPixelMin, &m_LabelPixelMax,
                    "labeling_mm_per_pixel_" + n, "Infiller image pixel size (mm)", g, "", 6, img, e_NoUnit,
                    e_Size);
  // Neither offset has limits, so the image can be shifted in both directions, negative values
  // included.
  addSetting<float>(&infill.labeling_x_offset_mm, nullptr, nullptr, "labeling_x_offset_mm_" + n,
                    "Infiller image X offset (mm)", g, "", 7, img, e_NoUnit, none);
  addSetting<float>(&infill.labeling_y_offset_mm, nullptr, nullptr, "labeling_y_offset_mm_" + n,
                    "Infiller image Y offset (mm)", g, "", 8, img, e_NoUnit, none);
  addSetting<float>(&infill.infill_percentage, &m_PercentMin, &m_PercentMax, "infill_percentage_" + n,
                    "Infill percentage (%)", g, "", 9, pct, e_Percent, none);
  // The global support setting overhang_angle has the same panel label; only the keys tell the two
  // apart.
  addSetting<float>(&infill.kgon_min_angle, &m_KgonAngleMin, &m_KgonAngleMax, "kgon_min_angle_" + n,
                    "Overhang angle", g, "kgon min angle", 10, pf, e_NoUnit, none);
  addSetting<float>(&infill.kgon_norm_alpha, &m_KgonAlphaMin, &m_KgonAlphaMax, "kgon_norm_alpha_" + n,
                    "Distribution of slopes", g, "kgon norm alpha", 11, pf, e_NoUnit, none);
  // This and the angle below are the two settings of a brush that may vary by layer as well as by
  // field.
  addSetting<float>(&infill.kgon_x_shrink, &m_KgonShrinkMin, &m_KgonShrinkMax, "kgon_x_shrink_" + n,
                    "Degree of anisotropy", g, "kgon shrink", 12, pf, e_NoUnit, perLayer);
  addSetting<float>(&infill.infill_angle, &m_AngleMin, &m_AngleMax, "infill_angle_" + n,
                    "Direction of anisotropy", g, "", 13, pf, e_Degrees, perLayer);
  addSetting<float>(&infill.pfoam_min_percentage, &m_FoamPercentMin, &m_FoamPercentMax,
                    "pfoam_min_percentage_" + n, "Minimum achievable percentage", g,
                    "Minimum achievable density", 14, pf, e_NoUnit, none);
  // Shares its limits with infill_angle and phasor_infill_phi, so a change to m_AngleMin or
  // m_AngleMax reaches all three.
  addSetting<float>(&infill.phasor_infill_theta, &m_AngleMin, &m_AngleMax, "phasor_infill_theta_" + n,
                    "Infill direction", g, "", 15, ph, e_Degrees, field);
  addSetting<float>(&infill.phasor_infill_phi, &m_AngleMin, &m_AngleMax, "phasor_infill_phi_" + n,
                    "Inclination direction", g, "", 16, ph, e_Degrees, field);
  // Uses the same percentage limits as infill_percentage.
  addSetting<float>(&infill.phasor_infill_iso, &m_PercentMin, &m_PercentMax, "phasor_infill_iso_" + n,
                    "Phasor isotropy", g, "", 17, ph, e_Percent, field);
  addSetting<int>(&infill.phasor_seed, &m_SeedMin, &m_SeedMax, "phasor_seed_" + n, "Kernel distribution seed",
                  g, "", 18, ph, e_NoUnit, hidden);
}
