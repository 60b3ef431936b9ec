/*
 * Connects the laser parameters to the settings registry by handing it the address of each member
 * together with its bounds, key and group. This has to happen before loadUserSettings() runs,
 * since that call fills registered settings by key; a derived class therefore calls it from its
 * own constructor, after adding its settings. printParams() reads the members directly, without
 * the registry.
 */
#include "liblzcut/MetricsLzcut.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"

#include <iostream>

namespace {

typedef BrivoInterface::EnumerableSettingsInterface t_LzcutI;

const t_LzcutI::e_Flags c_LzcutNoFlag = t_LzcutI::e_Flags(0);

} // namespace

// The brushes are allocated before the body runs, because the loop below registers the address of
// each entry. Growing the vector inside the loop would reallocate it and leave earlier addresses
// dangling.
MetricsLzcut::MetricsLzcut() : m_Brushes(size_t(c_NumBrushes))
{
  setGroupRank("Cutter", 0);
  setGroupRank("Slicing", 1);

  const e_Units u = e_NoUnit;
  // No bounds are given for the beam width, so the job itself refuses a negative or non-finite
  // value in setUp().
  addSetting<float>(&beam_diameter_mm, nullptr, nullptr, "beam_diameter_mm", "Focused beam width (mm)",
                    "Cutter", "", 2, nullptr, u, e_Size);
  addSetting<float>(&bed_size_x_mm, &m_Float0, nullptr, "bed_size_x_mm", "Bed size x (mm)", "Cutter", "", 3,
                    nullptr, u, e_Size);
  addSetting<float>(&bed_size_y_mm, &m_Float0, nullptr, "bed_size_y_mm", "Bed size y (mm)", "Cutter", "", 4,
                    nullptr, u, e_Size);
  addSetting<float>(&xy_mm_per_pixel, &m_XYMin, nullptr, "xy_mm_per_pixel", "Discretization step in xy (mm)",
                    "Processing", "", 5, nullptr, u, e_Size);
  addSetting<float>(&z_slicing_height_mm, &m_ZMin, &m_ZMax, "z_slicing_height_mm",
                    "Cutting outline height (mm)", "Slicing", "", 6, nullptr, u, c_LzcutNoFlag);
  addSetting<float>(&cut_speed_mm_per_sec, &m_CutMin, &m_CutMax, "cut_speed_mm_per_sec",
                    "Cutting speed (mm/sec)", "Slicing", "", 7, nullptr, u, c_LzcutNoFlag);
  addSetting<float>(&perimeter_mm_per_sec, &m_PerimeterMin, &m_PerimeterMax, "perimeter_mm_per_sec",
                    "Fill speed for engraved areas (mm/sec)", "Slicing", "", 8, nullptr, u, c_LzcutNoFlag);
  addSetting<float>(&travel_speed_mm_per_sec, &m_TravelMin, &m_TravelMax, "travel_speed_mm_per_sec",
                    "Travel speed (mm/sec)", "Slicing", "", 10, nullptr, u, c_LzcutNoFlag);

  for (int n = 0; n < c_NumBrushes; ++n) {
    const std::string group = "Brush_" + std::to_string(n);
    // Brush_2 gets rank 2002 and Brush_10 gets 2010, which keeps numeric order; sorted by name,
    // Brush_10 would come first.
    setGroupRank(group, 2000 + n);
    t_Brush &b = m_Brushes[size_t(n)];
    // The key says flow although the member is the power: brush 3 is stored as flow_multiplier_3.
    // Renaming the key would cut off values already saved under it.
    addSetting<float>(&b.power_multiplier, &m_PowerMin, &m_PowerMax, "flow_multiplier_" + std::to_string(n),
                      "Power multiplier", group, "", 5, nullptr, u, c_LzcutNoFlag);
    addSetting<float>(&b.speed_multiplier, &m_SpeedMultMin, &m_SpeedMultMax,
                      "speed_multiplier_" + std::to_string(n), "Speed multiplier", group, "", 6, nullptr, u,
                      c_LzcutNoFlag);
  }
}

MetricsLzcut::~MetricsLzcut() {}

std::string MetricsLzcut::getSettingsFileName()
{
  return "lasercutter.lua";
}

void MetricsLzcut::loadUserSettings()
{
  using namespace LibOrn::CppHelpers::Console;
  try {
    loadCustomSettings("");
  } catch (const LibOrn::Errors::Fatal &e) {
    // Swallowing the Fatal lets the constructor of the service carry on. Values set before the
    // failure are not rolled back here.
    std::cerr << red << "[lasercutter] cannot read '" << m_AppDataPath << getSettingsFileName()
              << "', the laser settings keep their defaults: " << e.message() << gray << std::endl;
  }
}

void MetricsLzcut::printParams(std::ostream &out) const
{
  const char *sep = ": \t ";
  out << "beam_diameter_mm      " << sep << double(beam_diameter_mm) << std::endl;
  out << "bed_size_x_mm         " << sep << double(bed_size_x_mm) << std::endl;
  out << "bed_size_y_mm         " << sep << double(bed_size_y_mm) << std::endl;
  out << "xy_mm_per_pixel       " << sep << double(xy_mm_per_pixel) << std::endl;
  out << "z_slicing_height_mm   " << sep << double(z_slicing_height_mm) << std::endl;
  out << "cut_speed_mm_per_sec   " << sep << double(cut_speed_mm_per_sec) << std::endl;
  // The printed label differs from the setting key, which is perimeter_mm_per_sec, so this output
  // cannot be matched to settings by label alone.
  out << "fill_speed_mm_per_sec  " << sep << double(perimeter_mm_per_sec) << std::endl;
  out << "travel_speed_mm_per_sec" << sep << double(travel_speed_mm_per_sec) << std::endl;
  for (size_t i = 0; i < m_Brushes.size() && i < 4; ++i) {
    out << "brush" << i << ":power_multiplier      " << sep << double(m_Brushes[i].power_multiplier)
        << std::endl;
    out << "brush" << i << ":speed_muitplier       " << sep << double(m_Brushes[i].speed_multiplier)
        << std::endl;
  }
}
