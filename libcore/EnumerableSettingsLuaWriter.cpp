// Lua settings files, the writer: one global per setting, grouped under
// comment lines, numbered key families (one setting per brush or extruder)
// written as one base line plus the members that differ.

#include "libcore/EnumerableSettingsPersistence.h"

#include "LibOrn/System/Time.h"

#include <ctime>
#include <iostream>
#include <sstream>

namespace EnumerableSettingsPersistence {

namespace {

typedef BrivoInterface::EnumerableSettingsInterface I;

// A Lua string literal that reads back as the same bytes.
std::string luaStringLiteral(const std::string &text)
{
  std::string out = "\"";
  // Walks by index up to size(), so text with zero bytes inside is written whole. Bytes without a
  // case of their own, UTF-8 sequences among them, are copied as they are.
  for (size_t n = 0; n < text.size(); ++n) {
    const char c = text[n];
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\0':
      // Lua reads up to three digits after a backslash: before a digit the
      // zero byte needs all three, or "\0" "1" would read back as byte 1.
      out += (n + 1 < text.size() && text[n + 1] >= '0' && text[n + 1] <= '9') ? "\\000" : "\\0";
      break;
    default:
      out += c;
    }
  }
  return out + "\"";
}

bool isScalarType(I::e_Type t)
{
  // A range test on the enum: it relies on the six value types lying side by side from e_Float to
  // e_Ratios. A type inserted between them would count as scalar and fall into the e_Ratios branch
  // of scalarValueText.
  return t >= I::e_Float && t <= I::e_Ratios;
}

// The value text of types 1 to 6; false for other types and for records
// without a variable.
bool scalarValueText(const t_setting_nfo &s, std::string &text)
{
  // On false the caller's text is left untouched. The null test here also covers selectionText,
  // floatComponentsText and ratiosText, which read rawptr without checking it.
  if (!isScalarType(s.type) || s.rawptr == nullptr) {
    return false;
  }
  switch (s.type) {
  case I::e_Float:
    // Several components become a Lua table such as {1,0.5,2}, while a single one is written as a
    // bare number. The two paths also differ in precision: nine significant digits in
    // floatComponentsText, six in numberText.
    text = s.num_components > 1 ? "{" + floatComponentsText(s) + "}"
                                : numberText(*static_cast<const float *>(s.rawptr));
    break;
  case I::e_Int:
    text = std::to_string(*static_cast<const int *>(s.rawptr));
    break;
  case I::e_Bool:
    text = *static_cast<const bool *>(s.rawptr) ? "true" : "false";
    break;
  case I::e_String:
    text = luaStringLiteral(*static_cast<const std::string *>(s.rawptr));
    break;
  case I::e_Select:
    // Writes the text of the chosen entry and not its index, so the line keeps its meaning when
    // entries are added or reordered.
    text = luaStringLiteral(selectionText(s));
    break;
  default: // e_Ratios
    text = "{" + ratiosText(s) + "}";
    break;
  }
  return true;
}

// The value in the table form: types without a value write 0, e_None (and
// anything unknown) writes "<error>".
std::string tableValueText(const t_setting_nfo &s)
{
  std::string text;
  if (scalarValueText(s, text)) {
    return text;
  }
  // Depends on enum order as well: whatever lies beyond e_Frame counts as unknown. A known type
  // whose rawptr is null, even a scalar one, gets past this test and writes 0.
  if (s.type == I::e_None || s.type > I::e_Frame) {
    return "\"<error>\"";
  }
  return "0";
}

// Floats, ints and bools compare by value; texts, choices, ratios and
// multi-component floats by the text they write.
bool sameValue(const t_setting_nfo &a, const t_setting_nfo &b)
{
  // A missing variable never equals anything, not even itself, so a family whose representative
  // has none gets a line for each member that has a value.
  if (a.rawptr == nullptr || b.rawptr == nullptr || a.type != b.type) {
    return false;
  }
  // Mapping several components to e_None sends them to the default branch. Without it, the e_Float
  // case would compare the first component only, and {1,2} would equal {1,3}.
  switch (a.num_components > 1 ? I::e_None : a.type) {
  case I::e_Float:
    return *static_cast<const float *>(a.rawptr) == *static_cast<const float *>(b.rawptr);
  case I::e_Int:
    return *static_cast<const int *>(a.rawptr) == *static_cast<const int *>(b.rawptr);
  case I::e_Bool:
    return *static_cast<const bool *>(a.rawptr) == *static_cast<const bool *>(b.rawptr);
  default: {
    std::string ta, tb;
    return scalarValueText(a, ta) && scalarValueText(b, tb) && ta == tb;
  }
  }
}

// Used for settings with height keys, ratio keys or a field, which one scalar line can't hold.
// Optional parts are left out when empty. The commas after the last entries are valid in a Lua
// table.
void writeTableForm(std::ostream &out, const t_setting_nfo &s)
{
  out << s.name << " = {\n";
  out << "\tvalue = " << tableValueText(s) << ",\n";
  if (!s.key_values.empty()) {
    out << "\tkey_values = { ";
    for (const auto &k : s.key_values) {
      out << "{" << numberText(k.first) << ", " << numberText(k.second) << "}, ";
    }
    out << "},\n";
  }
  if (!s.rare().key_ratios.empty()) {
    out << "\tkey_ratios = { ";
    for (const auto &k : s.rare().key_ratios) {
      out << "{" << numberText(k.first) << ", {";
      for (int j = 0; j < 5; ++j) {
        out << numberText(k.second.data()[j]) << ", ";
      }
      out << "}}, ";
    }
    out << "},\n";
  }
  // The flag is written for either kind of key but not for a setting that has just a field.
  if (!s.key_values.empty() || !s.rare().key_ratios.empty()) {
    out << "\tkey_values_display_only = " << (s.key_values_display_only ? "true" : "false") << ",\n";
  }
  if (s.hasField()) {
    // The three sizes go with the packed block because unpacking needs the expected byte count:
    // decodeAndUnpack takes it as an argument and doesn't derive it from the text.
    out << "\tfield_sx = " << s.rare().field.xsize() << ",\n";
    out << "\tfield_sy = " << s.rare().field.ysize() << ",\n";
    out << "\tfield_sz = " << s.rare().field.zsize() << ",\n";
    out << "\tfield_box_mm_min_x = " << numberText(s.rare().field_box_mm.mins.x) << ",\n";
    out << "\tfield_box_mm_min_y = " << numberText(s.rare().field_box_mm.mins.y) << ",\n";
    out << "\tfield_box_mm_min_z = " << numberText(s.rare().field_box_mm.mins.z) << ",\n";
    out << "\tfield_box_mm_max_x = " << numberText(s.rare().field_box_mm.maxs.x) << ",\n";
    out << "\tfield_box_mm_max_y = " << numberText(s.rare().field_box_mm.maxs.y) << ",\n";
    out << "\tfield_box_mm_max_z = " << numberText(s.rare().field_box_mm.maxs.z) << ",\n";
    // Four bytes per texel, the same factor by which checkedFieldTexels divides the block limit. A
    // 10 x 10 x 2 field packs 800 bytes.
    out << "\tfield = \"" << packAndEncode(s.rare().field.raw()->data(), s.rare().field.size() * 4)
        << "\",\n";
  }
  out << "}\n";
}

// Each list is written as a count followed by the packed memory of its records. The layout of
// t_overhang_point and t_slice_position is thus part of the file format: changing a member's size
// or order changes what the bytes mean.
void writeOverhangLines(std::ostream &out, const t_setting_nfo &s)
{
  out << "overhang_points_num = " << s.rare().overhang_points.size() << "\n";
  out << "overhang_points = \""
      << packAndEncode(reinterpret_cast<const unsigned char *>(s.rare().overhang_points.data()),
                       unsigned(s.rare().overhang_points.size() * sizeof(t_overhang_point)))
      << "\"\n";
  out << "overhang_points_slices_num = " << s.rare().overhang_points_slices.size() << "\n";
  out << "overhang_points_slices = \""
      << packAndEncode(reinterpret_cast<const unsigned char *>(s.rare().overhang_points_slices.data()),
                       unsigned(s.rare().overhang_points_slices.size() * sizeof(t_slice_position)))
      << "\"\n";
  out << "overhang_points_world_corner_mm_x = " << numberText(s.rare().overhang_points_world_corner_mm.x)
      << "\n";
  out << "overhang_points_world_corner_mm_y = " << numberText(s.rare().overhang_points_world_corner_mm.y)
      << "\n";
  out << "overhang_points_xy_mm_per_int = " << numberText(s.rare().overhang_points_xy_mm_per_int) << "\n";
  out << "overhang_points_edited = " << (s.rare().overhang_points_edited ? "true" : "false") << "\n";
}

} // namespace

// With brush_0 = 1, brush_1 = 1 and brush_2 = 3, the representative is brush_2. The first member
// reached writes "brush = 3", then brush_0 and brush_1 write their own lines because they differ,
// and brush_2 writes none. The unnumbered_settings map must have been built by writeSettingsLua
// beforehand.
void writeGroupLuaSetting(std::ostream &out, const std::pair<const std::string, t_SettingPtr> &setting,
                          const t_SettingMap &unnumbered_settings)
{
  const t_setting_nfo &s = *setting.second;
  std::string value;
  if (!scalarValueText(s, value)) {
    return; // labels, buttons, fields, overhang lists and frames have no scalar line
  }
  std::string base;
  int number = 0;
  auto rep = unnumbered_settings.end();
  if (matchFamily(s.name, base, number)) {
    rep = unnumbered_settings.find(base);
  }
  // Settings outside a family end here, and so do members whose type differs from the
  // representative's, since a base value of another type can't stand for them.
  if (rep == unnumbered_settings.end() || rep->second->type != s.type) {
    out << setting.first << " = " << value << "\n";
    return;
  }
  t_setting_nfo &r = *rep->second;
  // The flag lives in the shared record and not in this call, so the base line appears once per
  // save, in the group where a member first gets this far, even if the family spans several
  // groups.
  if (!r.numbered_written) {
    std::string repValue;
    if (scalarValueText(r, repValue)) {
      out << base << " = " << repValue << "\n";
    }
    // Set even when the representative has no value and no base line was written, so the attempt
    // isn't repeated for each member.
    r.numbered_written = true;
  }
  if (!sameValue(s, r)) {
    out << setting.first << " = " << value << "\n";
  }
}

// Works in two passes. The first goes over all settings and picks a representative for each
// family; the second goes over the groups and writes the lines. The first must be complete before
// any line is written, because a base line needs the final representative. A setting that is in no
// group can supply a base value but gets no line of its own.
void writeSettingsLua(std::ostream &out, const std::string &header, const std::string &date,
                      const t_SettingMap &settings, const t_GroupMap &groups)
{
  std::ostream &text = out;
  text << "-- Brivo " << header << "\n";
  text << "-- Generated on " << date << "\n";
  text << "\n";
  // The representative of a family is its member with the highest number.
  t_SettingMap unnumbered_settings;
  for (const auto &kv : settings) {
    std::string base;
    int number = 0;
    if (!matchFamily(kv.second->name, base, number)) {
      continue;
    }
    auto it = unnumbered_settings.find(base);
    // The first member found is taken whatever its numbered_max_index says, so a number left from
    // an earlier save can't win. After that only a strictly higher number replaces it: of brush_1
    // and brush_01, the one met first stays.
    if (it == unnumbered_settings.end() || it->second->numbered_max_index < number) {
      if (it == unnumbered_settings.end()) {
        unnumbered_settings.emplace(LibOrn::CppHelpers::SharedText::unrepeated(base), kv.second);
      } else {
        it->second = kv.second;
      }
      kv.second->numbered_max_index = number;
      // Resets the mark from an earlier save; otherwise the second save would omit the base line.
      kv.second->numbered_written = false;
    }
  }
  for (const auto &g : groups) {
    std::ostringstream lines;
    for (const auto &kv : g.second) {
      const t_setting_nfo &s = *kv.second;
      if (!s.key_values.empty() || !s.rare().key_ratios.empty() || s.hasField()) {
        writeTableForm(lines, s);
      } else {
        writeGroupLuaSetting(lines, kv, unnumbered_settings);
      }
      // Separate from the choice above, so a setting of either form, or one with no scalar line at
      // all, can still write its overhang lists.
      if (!s.rare().overhang_points.empty()) {
        writeOverhangLines(lines, s);
      }
    }
    // A group that writes nothing has no header line either.
    const std::string body = lines.str();
    if (!body.empty()) {
      text << "-- " << g.first << "\n" << body;
    }
  }
}

bool saveSettings_lua(std::string file, std::string header, const t_SettingMap &settings, t_GroupMap groups)
{
  LibOrn::System::Time::Timer timer("EnumerableSettings::saveSettings", true);
  char date[64];
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(date, sizeof(date), "%d-%m-%Y %H:%M:%S", &local);
  // The whole text is built in memory first, so the file is not touched until the content is
  // complete. The date is passed in as text, which keeps the clock out of writeSettingsLua.
  std::ostringstream text;
  writeSettingsLua(text, header, date, settings, groups);
  if (!replaceFileContent(file, text.str())) {
    std::cerr << "[settings] could not save file '" << file << "'." << std::endl;
    return false;
  }
  return true;
}

} // namespace EnumerableSettingsPersistence
