/*
 * Holds the default print values, finds resource folders and keeps the catalogue of custom
 * infillers. listInfillers fills two parallel lists from the folder that scriptPath finds, and
 * hands each shader file to addShaderInfillerParameters. The index queries then translate an
 * infiller index into a list position by subtracting m_FirstCustomInfiller. Their answers for
 * custom infillers therefore depend on both the scan and that member being set first.
 */
#include "libcore/MetricsAM.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/Application.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/PlaceSearch.h"

#include <iostream>
#include <new>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;
using LibOrn::CppHelpers::Console::yellow;

// Both per-brush vectors get their full size here, before the body runs, because clearSettings
// only overwrites existing brush records and adds none.
MetricsAM::MetricsAM()
    : m_BrushInfillParameters(c_NumBrushes), m_BrushShaderValues(c_NumBrushes), m_FirstCustomInfiller(-1),
      m_PolyfoamInfiller(-1), m_PhasorInfiller(-1), m_QuivaroInfiller(-1), m_PercentMin(0.0f),
      m_PercentMax(100.0f), m_LabelPixelMin(0.001f), m_LabelPixelMax(1.0f), m_KgonAngleMin(30.0f),
      m_KgonAngleMax(60.0f), m_KgonAlphaMin(0.1f), m_KgonAlphaMax(0.9f), m_KgonShrinkMin(0.1f),
      m_KgonShrinkMax(1.0f), m_FoamPercentMin(5.0f), m_FoamPercentMax(100.0f), m_AngleMin(0.0f),
      m_AngleMax(360.0f), m_PixelSizeMin(0.001f), m_PixelSizeMax(1.0f), m_LayerHeightMin(0.005f),
      m_LayerHeightMax(5.0f), m_Five(5.0f), m_PartOffsetXMin(-1000.0f), m_PartOffsetXMax(1000.0f),
      m_PartOffsetYMin(-1000.0f), m_PartOffsetYMax(1000.0f), m_SeedMin(1), m_SeedMax(1000)
{
  // During construction this virtual call runs the version of this class, so an override in a
  // derived class has no effect yet.
  clearSettings();
}

MetricsAM::~MetricsAM() {}

void MetricsAM::clearSettings()
{
  xy_mm_per_pixel = 0.05f;
  xy_mm_per_int = 0.001f;
  xy_max_deviation_mm = 0.005f;
  z_layer_height_mm = 0.2f;
  bed_circular = false;
  bed_size_x_mm = 100.0f;
  bed_size_y_mm = 100.0f;
  bed_size_z_mm = 100.0f;
  bed_part_offset_x_mm = 0.0f;
  bed_part_offset_y_mm = 0.0f;
  // Records are overwritten in place rather than the vector rebuilt, so pointers that settings
  // hold to their fields stay valid.
  for (t_BrushInfillParameters &b : m_BrushInfillParameters) {
    b = t_BrushInfillParameters();
  }
}

bool MetricsAM::scriptPath(const std::string &name, std::string &out) const
{
  const std::vector<std::string> found = scriptPaths(name);
  if (found.empty()) {
    return false;
  }
  // The candidates are tried in order of preference, so the first hit is the one that counts; a
  // folder in m_SearchPath hides one of the same name in the per-user folder.
  out = found.front();
  return true;
}

std::vector<std::string> MetricsAM::scriptPaths(const std::string &name) const
{
  std::vector<std::string> candidates;
  if (!m_SearchPath.empty()) {
    candidates.push_back(m_SearchPath + name);
  }
  candidates.push_back(m_AppDataPath + name);
  candidates.push_back(std::string(LibOrn::System::Application::executablePath()) + ".." + name);
  return LibOrn::System::placesHolding(
      candidates, [](const std::string &c) { return LibOrn::System::File::exists(c.c_str()); },
      [&name] { std::cerr << red << "Cannot find path for " << name << gray << std::endl; });
}

void MetricsAM::listInfillers()
{
  // Both lists, so that a second scan keeps them parallel.
  m_InfillerNamesAndLocations.clear();
  m_CustomInfillerTypes.clear();
  std::string folder;
  if (!scriptPath("/brivo-infillers", folder)) {
    std::cout << "MetricsAM::listInfillers() Cannot find directory brivo-infillers/" << std::endl;
    std::cerr << red << "Cannot find directory brivo-infillers/" << gray << std::endl;
    // Both lists are empty at this point, so every index from m_FirstCustomInfiller on now counts
    // as a plug-in infiller.
    return;
  }
  folder += "/";
  std::vector<std::string> names;
  LibOrn::System::File::listDirectories(folder.c_str(), names, std::nothrow);
  if (names.size() < 2) {
    std::cout << "MetricsAM::listInfillers() Cannot find any infiller in directory brivo-infillers/"
              << std::endl;
    std::cerr << yellow << "Cannot find any infiller in directory brivo-infillers/" << gray << std::endl;
    return;
  }
  for (const std::string &name : names) {
    // These two entries stand for the folder itself and its parent, which would otherwise be
    // tested as infillers.
    if (name == "." || name == "..") {
      continue;
    }
    std::cout << "Found infiller " << name << std::endl;
    const std::string location = folder + name;
    const std::string shader = location + "/shader.glsl";
    const std::string cells = location + "/cells.png";
    // The shader is tested first, so a folder holding both files is catalogued as e_Shader and its
    // cell image is ignored.
    if (LibOrn::System::File::exists(shader.c_str())) {
      m_CustomInfillerTypes.push_back(std::make_pair(name, e_Shader));
      addShaderInfillerParameters(shader, name);
    } else if (LibOrn::System::File::exists(cells.c_str())) {
      m_CustomInfillerTypes.push_back(std::make_pair(name, e_Cells));
    } else {
      std::cerr << yellow << "Custom infiller in '" << location << "' ommitted" << gray << std::endl;
      // Skipping here also skips the push below, so a folder that got no type gets no location
      // either and the two lists stay the same length.
      continue;
    }
    m_InfillerNamesAndLocations.push_back(std::make_pair(name, location));
  }
}

std::string MetricsAM::getCustomInfillerPath(int index) const
{
  // With m_FirstCustomInfiller at 10, index 12 is entry 2 of the list.
  const int infill_type = index - m_FirstCustomInfiller;
  orn_assert(infill_type > -1 && infill_type < (int)m_InfillerNamesAndLocations.size());
  return m_InfillerNamesAndLocations[size_t(infill_type)].second;
}

MetricsAM::e_InfillerType MetricsAM::getCustomInfillerType(int index) const
{
  if (index < m_FirstCustomInfiller) {
    return e_BuiltIn;
  }
  // The subtraction is done in long long because the first index may be -1, and the largest int
  // minus -1 would overflow an int. The result is not negative, since smaller indices have already
  // returned.
  const long long i = (long long)index - m_FirstCustomInfiller;
  if (i < (long long)m_CustomInfillerTypes.size()) {
    return m_CustomInfillerTypes[size_t(i)].second;
  }
  // With 10 built-in and 3 custom infillers, index 9 is e_BuiltIn, 10 to 12 take their type from
  // the list, and 13 ends here.
  return e_OtherInfiller;
}

std::string MetricsAM::getCustomInfillerName(int index) const
{
  if (!isCustomInfiller(index)) {
    return "";
  }
  // isCustomInfiller has bounded the index, so this plain int subtraction can neither overflow nor
  // leave the list.
  return m_InfillerNamesAndLocations[size_t(index - m_FirstCustomInfiller)].first;
}

bool MetricsAM::isCustomInfiller(int index) const
{
  const long long i = (long long)index - m_FirstCustomInfiller;
  return i >= 0 && i < (long long)m_InfillerNamesAndLocations.size();
}

bool MetricsAM::isPluginInfiller(int index) const
{
  // The end of the custom range is summed in long long for the same reason; with 10 built-in and 3
  // custom infillers, 13 is the first index that gives true.
  return (long long)index >= (long long)m_FirstCustomInfiller + (long long)m_InfillerNamesAndLocations.size();
}
