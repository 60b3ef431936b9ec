// XML settings files: one empty element per setting, named by its key, with
// the value and the per-height keys, ratios, field and overhang block as
// attributes.  There is no root element.

#include "libcore/EnumerableSettingsPersistence.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/Time.h"
#include "LibOrn/System/XmlNesting.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>
#include <unordered_map>
#include <vector>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;
using LibOrn::CppHelpers::Console::yellow;
using LibOrn::Errors::Fatal;

namespace EnumerableSettingsPersistence {

namespace {

typedef EnumerableSettings::t_Ratios t_Ratios;
typedef BrivoInterface::EnumerableSettingsInterface I;

std::string index3(int i)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%03d", i);
  return buf;
}

// Decimal integer: leading blanks and a sign, then digits; no digits give 0.
// Saturates far outside the int range so later range checks see it.
long long parseInteger(const char *text)
{
  if (text == nullptr) {
    return 0;
  }
  return strtoll(text, nullptr, 10); // saturates at the long long limits
}

// A double the way a stream reads one in the classic locale; 0 when absent or
// not a number.
double parseDouble(const char *text)
{
  if (text == nullptr) {
    return 0.0;
  }
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double v = 0.0;
  in >> v;
  return v;
}

// The attributes of one element by name.  TinyXML finds an attribute by a
// linear search, and an element holds three attributes per per-height key,
// so the reader looks them up here instead.
class Attributes
{
public:
  explicit Attributes(const TiXmlElement *e)
  {
    for (const TiXmlAttribute *a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
      m_Values.emplace(a->Name(), a->Value()); // the first of a repeated name, as TinyXML finds it
    }
  }
  // The text of an attribute, null when absent.
  const char *text(const std::string &name) const
  {
    auto it = m_Values.find(name);
    return it == m_Values.end() ? nullptr : it->second;
  }
  // An int, 0 when absent; values beyond the int range are held at its limits.
  int integer(const std::string &name) const
  {
    const long long v = parseInteger(text(name));
    return int(std::max<long long>(std::numeric_limits<int>::min(),
                                   std::min<long long>(std::numeric_limits<int>::max(), v)));
  }
  // A double, 0 when absent or not a number.
  double number(const std::string &name) const { return parseDouble(text(name)); }

private:
  std::unordered_map<std::string, const char *> m_Values;
};

// Depth first: pop the last pushed node, visit it when it is an element,
// push its children in document order (so they come last to first).  `f`
// returns false to stop.
template <class F> void visitElements(TiXmlDocument &doc, F f)
{
  std::vector<TiXmlNode *> stack;
  stack.push_back(&doc);
  while (!stack.empty()) {
    TiXmlNode *node = stack.back();
    stack.pop_back();
    TiXmlElement *e = node->ToElement();
    if (e != nullptr && !f(e)) {
      return;
    }
    for (TiXmlNode *c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
      stack.push_back(c);
    }
  }
}

// Everything an element gives one record beyond its value, read and checked
// before the record changes.
struct t_XmlExtras
{
  bool hasKeyValues = false;
  std::vector<std::pair<double, double>> keyValues;
  bool hasKeyRatios = false;
  std::vector<std::pair<float, t_Ratios>> keyRatios;
  bool displayOnly = false;
  bool hasField = false;
  EnumerableSettings::t_Field field;
  LibOrn::Geometry::AAB<3, float> box;
  bool hasOverhang = false;
  std::vector<t_overhang_point> points;
  std::vector<t_slice_position> slices;
  float cornerX = 0, cornerY = 0, mmPerInt = 0;
  bool edited = false;
};

void readExtras(const std::string &file, const Attributes &e, const t_setting_nfo &s, long long numKeyValues,
                long long numKeyRatios, long long fieldSx, long long numOverhang, t_XmlExtras &x)
{
  const std::string &key = s.name;
  if (numKeyValues > 0) {
    if (numKeyValues > c_MaxKeys) {
      throw Fatal("[settings] '%s': setting '%s' declares %lld per-height keys", file.c_str(), key.c_str(),
                  numKeyValues);
    }
    x.hasKeyValues = true;
    for (int i = 0; i < int(numKeyValues); ++i) {
      const std::string k = "key_values:" + index3(i);
      x.keyValues.push_back(
          std::make_pair(double(float(e.number(k + ":key"))), double(float(e.number(k + ":value")))));
    }
    checkHeights(file, key, x.keyValues);
    x.displayOnly = e.integer("key_values_display_only") != 0;
  }
  if (numKeyRatios > 0) {
    if (numKeyRatios > c_MaxKeys) {
      throw Fatal("[settings] '%s': setting '%s' declares %lld per-height ratio keys", file.c_str(),
                  key.c_str(), numKeyRatios);
    }
    x.hasKeyRatios = true;
    for (int i = 0; i < int(numKeyRatios); ++i) {
      const std::string k = "key_ratios:" + index3(i);
      t_Ratios r;
      for (int j = 0; j < 5; ++j) {
        r.data()[j] = float(e.number(k + ":value:" + index3(j)));
      }
      x.keyRatios.push_back(std::make_pair(float(e.number(k + ":key")), r));
    }
    checkHeights(file, key, x.keyRatios);
    x.displayOnly = e.integer("key_values_display_only") != 0;
  }
  if (fieldSx > 0 && e.text("field") != nullptr) {
    const uint32_t texels = checkedFieldTexels(file, key, double(e.integer("field_sx")),
                                               double(e.integer("field_sy")), double(e.integer("field_sz")));
    x.hasField = true;
    x.box.mins = LibOrn::Math::Tuple<float, 3>(e.number("field_box_mm_min_x"), e.number("field_box_mm_min_y"),
                                               e.number("field_box_mm_min_z"));
    x.box.maxs = LibOrn::Math::Tuple<float, 3>(e.number("field_box_mm_max_x"), e.number("field_box_mm_max_y"),
                                               e.number("field_box_mm_max_z"));
    if (texels > 0) {
      x.field.allocate(uint32_t(e.integer("field_sx")), uint32_t(e.integer("field_sy")),
                       uint32_t(e.integer("field_sz")));
      decodeBlock(file, key, e.text("field"), x.field.raw()->data(), texels * 4);
    }
  }
  if (numOverhang > 0) {
    const uint32_t n =
        checkedBlockCount(file, key, "overhang point", double(numOverhang), sizeof(t_overhang_point));
    const uint32_t m = checkedBlockCount(file, key, "overhang slice",
                                         double(parseInteger(e.text("overhang_points_slices_num"))),
                                         sizeof(t_slice_position));
    x.hasOverhang = true;
    x.points.resize(n);
    x.slices.resize(m);
    const char *points = e.text("overhang_points");
    const char *slices = e.text("overhang_points_slices");
    decodeBlock(file, key, points ? points : "", reinterpret_cast<unsigned char *>(x.points.data()),
                unsigned(n * sizeof(t_overhang_point)));
    decodeBlock(file, key, slices ? slices : "", reinterpret_cast<unsigned char *>(x.slices.data()),
                unsigned(m * sizeof(t_slice_position)));
    x.cornerX = float(e.number("overhang_points_world_corner_mm_x"));
    x.cornerY = float(e.number("overhang_points_world_corner_mm_y"));
    x.mmPerInt = float(e.number("overhang_points_xy_mm_per_int"));
    x.edited = e.integer("overhang_points_edited") != 0;
  }
}

void applyExtras(t_XmlExtras &x, t_setting_nfo &s)
{
  if (x.hasKeyValues) {
    s.key_values.swap(x.keyValues);
    s.key_values_display_only = x.displayOnly;
  }
  if (x.hasKeyRatios) {
    s.key_ratios.swap(x.keyRatios);
    s.key_values_display_only = x.displayOnly;
  }
  if (x.hasField) {
    if (x.field.size() == 0) {
      s.field.erase();
    } else {
      s.field = x.field;
    }
    s.field_box_mm = x.box;
  }
  if (x.hasOverhang) {
    s.overhang_points.swap(x.points);
    s.overhang_points_slices.swap(x.slices);
    s.overhang_points_world_corner_mm = LibOrn::Math::Tuple<float, 2>(x.cornerX, x.cornerY);
    s.overhang_points_xy_mm_per_int = x.mmPerInt;
    s.overhang_points_edited = x.edited;
  }
}

void applyElement(const std::string &file, const TiXmlElement *e, t_SettingMap &settings)
{
  auto it = settings.find(e->Value());
  if (it == settings.end()) {
    return;
  }
  t_setting_nfo &s = *it->second;
  long long numKeyValues = 0, numKeyRatios = 0, fieldSx = 0, numOverhang = 0;
  for (const TiXmlAttribute *a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
    const std::string name = a->Name();
    if (name == "value") {
      const std::string text = a->Value();
      if (text != "<error>" && text != "<missing>") {
        applyValueText(it->first, text, settings);
      }
    } else if (name == "num_key_values") {
      numKeyValues = parseInteger(a->Value());
    } else if (name == "num_key_ratios") {
      numKeyRatios = parseInteger(a->Value());
    } else if (name == "field_sx") {
      fieldSx = parseInteger(a->Value());
    } else if (name == "overhang_points_num") {
      numOverhang = parseInteger(a->Value());
    }
  }
  t_XmlExtras x;
  readExtras(file, Attributes(e), s, numKeyValues, numKeyRatios, fieldSx, numOverhang, x);
  // Height queries cannot answer for a record with both.
  const bool keysAfter = (x.hasKeyValues ? !x.keyValues.empty() : !s.key_values.empty()) ||
                         (x.hasKeyRatios ? !x.keyRatios.empty() : !s.key_ratios.empty());
  checkKeysOrField(file, s.name, keysAfter, x.hasField ? x.field.size() > 0 : s.hasField());
  applyExtras(x, s);
}

void addAttribute(TiXmlElement *e, const std::string &name, const std::string &value)
{
  e->SetAttribute(name.c_str(), value.c_str());
}

} // namespace

// ---- Value text ------------------------------------------------------------------

std::string xmlValueText(const t_setting_nfo &s)
{
  const bool hasVariable = s.rawptr != nullptr;
  switch (s.type) {
  case I::e_Float:
    if (!hasVariable) {
      return "<missing>";
    }
    return s.num_components > 1 ? floatComponentsText(s) : numberText(*static_cast<const float *>(s.rawptr));
  case I::e_Int:
    return hasVariable ? std::to_string(*static_cast<const int *>(s.rawptr)) : "<missing>";
  case I::e_Bool:
    return hasVariable ? (*static_cast<const bool *>(s.rawptr) ? "True" : "False") : "<missing>";
  case I::e_String:
    return hasVariable ? *static_cast<const std::string *>(s.rawptr) : "<missing>";
  case I::e_Select:
    return hasVariable ? selectionText(s) : "<missing>";
  case I::e_Ratios:
    return hasVariable ? "(" + ratiosText(s) + ")" : "<missing>";
  case I::e_Field:
  case I::e_Button:
  case I::e_OverhangPoints:
  case I::e_Frame:
    return "";
  default:
    return "<error>";
  }
}

// ---- Writing ----------------------------------------------------------------------

std::string writeSettingsXml(const t_SettingMap &settings)
{
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
  for (const auto &kv : settings) {
    const t_setting_nfo &s = *kv.second;
    if (s.flags & I::e_Hidden) {
      continue;
    }
    TiXmlElement *e = new TiXmlElement(s.name.c_str());
    doc.LinkEndChild(e);
    addAttribute(e, "value", xmlValueText(s));
    if (!s.key_values.empty()) {
      addAttribute(e, "num_key_values", std::to_string(s.key_values.size()));
      for (size_t i = 0; i < s.key_values.size(); ++i) {
        const std::string k = "key_values:" + index3(int(i));
        addAttribute(e, k + ":key", fixedText(s.key_values[i].first));
        addAttribute(e, k + ":value", fixedText(s.key_values[i].second));
      }
      addAttribute(e, "key_values_display_only", s.key_values_display_only ? "1" : "0");
    }
    if (!s.key_ratios.empty()) {
      addAttribute(e, "num_key_ratios", std::to_string(s.key_ratios.size()));
      for (size_t i = 0; i < s.key_ratios.size(); ++i) {
        const std::string k = "key_ratios:" + index3(int(i));
        addAttribute(e, k + ":key", fixedText(s.key_ratios[i].first));
        for (int j = 0; j < 5; ++j) {
          addAttribute(e, k + ":value:" + index3(j), fixedText(s.key_ratios[i].second.data()[j]));
        }
      }
      // Replaces the value in place when key values already set it.
      addAttribute(e, "key_values_display_only", s.key_values_display_only ? "1" : "0");
    }
    if (s.hasField()) {
      addAttribute(e, "field_sx", std::to_string(s.field.xsize()));
      addAttribute(e, "field_sy", std::to_string(s.field.ysize()));
      addAttribute(e, "field_sz", std::to_string(s.field.zsize()));
      addAttribute(e, "field_box_mm_min_x", fixedText(s.field_box_mm.mins.x));
      addAttribute(e, "field_box_mm_min_y", fixedText(s.field_box_mm.mins.y));
      addAttribute(e, "field_box_mm_min_z", fixedText(s.field_box_mm.mins.z));
      addAttribute(e, "field_box_mm_max_x", fixedText(s.field_box_mm.maxs.x));
      addAttribute(e, "field_box_mm_max_y", fixedText(s.field_box_mm.maxs.y));
      addAttribute(e, "field_box_mm_max_z", fixedText(s.field_box_mm.maxs.z));
      addAttribute(e, "field", packAndEncode(s.field.raw()->data(), s.field.size() * 4));
    }
    if (!s.overhang_points.empty()) {
      addAttribute(e, "overhang_points_num", std::to_string(s.overhang_points.size()));
      addAttribute(e, "overhang_points",
                   packAndEncode(reinterpret_cast<const unsigned char *>(s.overhang_points.data()),
                                 unsigned(s.overhang_points.size() * sizeof(t_overhang_point))));
      addAttribute(e, "overhang_points_slices_num", std::to_string(s.overhang_points_slices.size()));
      addAttribute(e, "overhang_points_slices",
                   packAndEncode(reinterpret_cast<const unsigned char *>(s.overhang_points_slices.data()),
                                 unsigned(s.overhang_points_slices.size() * sizeof(t_slice_position))));
      addAttribute(e, "overhang_points_world_corner_mm_x", fixedText(s.overhang_points_world_corner_mm.x));
      addAttribute(e, "overhang_points_world_corner_mm_y", fixedText(s.overhang_points_world_corner_mm.y));
      addAttribute(e, "overhang_points_xy_mm_per_int", fixedText(s.overhang_points_xy_mm_per_int));
      addAttribute(e, "overhang_points_edited", s.overhang_points_edited ? "1" : "0");
    }
  }
  // TinyXML's own printing (declaration, then one line per element, values
  // quoted and escaped as TinyXML does), captured in memory.
  char *buffer = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buffer, &size);
  if (f == nullptr) {
    throw Fatal("[settings] cannot create the XML text in memory");
  }
  doc.SaveFile(f);
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

bool saveSettings_xml(std::string file, const t_SettingMap &settings)
{
  LibOrn::System::Time::Timer timer("EnumerableSettings::saveSettings", true);
  if (!replaceFileContent(file, writeSettingsXml(settings))) {
    std::cerr << "[settings] could not save file '" << file << "'." << std::endl;
    return false;
  }
  return true;
}

// ---- Reading ----------------------------------------------------------------------

bool loadSettings_xml(std::string file, t_SettingMap &settings)
{
  LibOrn::System::Time::Timer timer("EnumerableSettings::loadSettings", true);
  std::cerr << "[settings] file '" << file << "'." << std::endl;
  if (!LibOrn::System::File::exists(file.c_str())) {
    std::cerr << "[settings] No settings file '" << file << "' found." << std::endl;
    return false;
  }
  if (LibOrn::System::xmlNestsDeeperThan(file.c_str())) {
    std::cerr << red << "[settings] '" << file << "' nests its elements deeper than "
              << LibOrn::System::c_MaxXmlNesting << " levels: not read" << gray << std::endl;
    return false;
  }
  TiXmlDocument doc;
  if (!doc.LoadFile(file.c_str())) {
    std::cerr << yellow << "[settings] Warning: could not read settings file '" << file << gray << std::endl;
    return false;
  }
  std::cerr << "[settings] Reading settings file '" << file << "'" << std::endl;
  visitElements(doc, [&](TiXmlElement *e) {
    applyElement(file, e, settings);
    return true;
  });
  return true;
}

std::string loadSettingValueFromFile_xml(const std::string &file, const std::string &key)
{
  if (!LibOrn::System::File::exists(file.c_str())) {
    std::cerr << "[settings] No settings file '" << file << "' found." << std::endl;
    return "";
  }
  if (LibOrn::System::xmlNestsDeeperThan(file.c_str())) {
    std::cerr << red << "[settings] '" << file << "' nests its elements deeper than "
              << LibOrn::System::c_MaxXmlNesting << " levels: not read" << gray << std::endl;
    return "";
  }
  TiXmlDocument doc;
  if (!doc.LoadFile(file.c_str())) {
    std::cerr << yellow << "[settings] Warning: could not read settings file '" << file << gray << std::endl;
    return "";
  }
  std::cerr << "[settings] Reading settings file '" << file << "'" << std::endl;
  std::string result;
  visitElements(doc, [&](TiXmlElement *e) {
    const char *value = e->Attribute("value");
    if (key == e->Value() && value != nullptr) {
      result = value;
      return false;
    }
    return true;
  });
  return result;
}

} // namespace EnumerableSettingsPersistence
