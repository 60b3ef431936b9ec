#pragma once
// Shared fixtures of the settings tests: a temporary folder, file helpers,
// and a small parameter set that owns the variables its settings point at.

#include "LibOrn/System/tests/TestSupport.h"
#include "libcore/EnumerableSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace SettingsTest {

typedef BrivoInterface::EnumerableSettingsInterface I;
typedef EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> t_Record;
typedef LibOrn::Math::Tuple<float, 5> t_Ratios;

// A folder under /tmp, removed with everything in it at the end.
class TempFolder
{
public:
  TempFolder()
  {
    char name[] = "/tmp/brivo-settings-XXXXXX";
    const char *made = mkdtemp(name);
    EXPECT_NE(made, nullptr);
    m_Path = made != nullptr ? made : "/tmp";
  }
  ~TempFolder()
  {
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
  }
  const std::string &path() const { return m_Path; }
  std::string file(const std::string &name) const { return m_Path + "/" + name; }

private:
  std::string m_Path;
};

inline std::string readFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string &path, const std::string &content)
{
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string golden(const std::string &name)
{
  return readFile(std::string(BRIVO_TEST_DATA_DIR) + "/golden/" + name);
}

using LibOrnTest::ScopedEnv;

// A parameter set with one setting of each kind that files store.
struct Sample : public EnumerableSettings
{
  float layer_height = 0.2f; // [0.005, 5]
  float speed = 50.0f;       // no bounds
  int walls = 2;             // [1, 10]
  bool brim = true;
  std::string name = "PLA basic";
  int choice = 1; // "low", "mid", "high"
  t_Ratios mix;
  float fieldDensity = 0.0f; // may hold a field
  float minLayer = 0.005f, maxLayer = 5.0f;
  int minWalls = 1, maxWalls = 10;

  t_Record rLayer, rSpeed, rWalls, rBrim, rName, rChoice, rMix, rDensity;

  Sample()
  {
    mix.data()[0] = 0.25f;
    mix.data()[1] = 0.75f;
    mix.data()[4] = 9.0f; // beyond the four handled components
    rLayer = addSetting<float>(&layer_height, &minLayer, &maxLayer, "z_layer_height_mm", "Layer height",
                               "Slicing", "", 1, nullptr, e_Millimeters, e_CanBePerLayer);
    rSpeed = addSetting<float>(&speed, "print_speed_mm_per_sec", "Speed", "Speed", "", 0, nullptr,
                               e_MillimetersPerSecond, e_CanBePerLayer);
    rWalls = addSetting<int>(&walls, &minWalls, &maxWalls, "num_shells", "Shells", "Shells", "", 0, nullptr,
                             e_WholeNumber, e_Flags(0));
    rBrim = addSetting<bool>(&brim, "add_brim", "Brim", "Brim", "", 0, nullptr, e_NoUnit, e_Flags(0));
    rName = addSetting<void>(nullptr, "material_name", "Material", "Material", "", 0, nullptr, e_NoUnit,
                             e_Flags(0));
    rName->type = e_String; // the script tweaks' text settings
    rName->rawptr = &name;
    rChoice = addSelectSetting(&choice, "infill_quality", {"low", "mid", "high"}, "Quality", "Infill", "",
                               nullptr, nullptr, 0, nullptr, e_NoUnit, e_Flags(0));
    rMix = addSetting<t_Ratios>(&mix, "mixing_ratios", "Mix", "Mixing", "", 0, nullptr, e_NoUnit,
                                e_CanBePerLayer);
    rDensity = addSetting<float>(&fieldDensity, "infill_density_field", "Density", "Infill", "", 1, nullptr,
                                 e_Percent, e_CanBeField);
  }
};

} // namespace SettingsTest
