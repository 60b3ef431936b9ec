// Settings files: the choice of format by extension and the helpers that
// both formats share.

#include "libcore/EnumerableSettingsPersistence.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Memory/ArrayHelpers.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/FileReplace.h"
#include "LibOrn/System/StlHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using LibOrn::Errors::Fatal;

namespace EnumerableSettingsPersistence {

// ---- Packed blocks ----------------------------------------------------------------

std::string packAndEncode(const unsigned char *bytes, unsigned count)
{
  return LibOrn::ArrayHelpers::packToBase64(bytes, count);
}

// count is the unpacked size in bytes, and dst must have room for that many. Empty text is
// accepted only with a count of 0.
void decodeAndUnpack(const std::string &text, unsigned char *dst, unsigned count)
{
  // A block of no bytes may also be left out of the file altogether.
  if (count == 0 && text.empty()) {
    return;
  }
  LibOrn::Memory::Array::Array<unsigned char> bytes;
  LibOrn::ArrayHelpers::unpackFromBase64(text, count, bytes);
  // With a count of 0 and text present, the text still goes through unpacking, but nothing is
  // copied and dst may be null.
  if (count > 0) {
    memcpy(dst, bytes.raw(), count);
  }
}

void decodeBlock(const std::string &file, const std::string &key, const std::string &text, unsigned char *dst,
                 unsigned count)
{
  // The unpacking error knows nothing of its origin, so it is caught and thrown again with the
  // file and the setting's key in front.
  try {
    decodeAndUnpack(text, dst, count);
  } catch (const Fatal &e) {
    throw Fatal("[settings] '%s': setting '%s' holds unreadable packed data: %s", file.c_str(), key.c_str(),
                e.message());
  }
}

// ---- Text forms -------------------------------------------------------------------

bool parseBool(const std::string &text)
{
  // An exact match on three spellings. Everything else, such as "TRUE", "yes" or " true" with a
  // blank, reads as false without an error.
  return text == "True" || text == "true" || text == "1";
}

std::vector<float> parseRatiosText(const std::string &text)
{
  std::vector<float> numbers;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  char c = 0;
  // The first non-blank character is consumed as the opening bracket without being checked, so the
  // text has to begin with one. "(0.2,0.8)" gives 0.2 and 0.8; blank text gives an empty list.
  if (!(in >> c)) {
    return numbers;
  }
  while (c != ')') {
    float f = 0.0f;
    // Reading stops at the first thing that is not a number and keeps what came before: "(0.2,x)"
    // gives just 0.2. The character after each number is taken as a separator, and only ')' has a
    // meaning.
    if (!(in >> f)) {
      break;
    }
    numbers.push_back(f);
    if (!(in >> c)) {
      break;
    }
  }
  return numbers;
}

void storeRatios(const std::vector<float> &numbers, int num_components, EnumerableSettings::t_Ratios &ratios)
{
  // Bounded by both the setting's own count and the capacity of t_Ratios, so neither can cause a
  // write past the array.
  const int c = std::max(0, std::min(num_components, EnumerableSettings::t_Ratios::size()));
  const int k = int(numbers.size());
  for (int i = 0; i < c; ++i) {
    // Missing numbers become 0 and surplus ones are dropped: {0.2, 0.8} stored into three
    // components gives 0.2, 0.8, 0. Components from c onwards keep their old value.
    ratios.data()[i] = i < k ? numbers[size_t(i)] : 0.0f;
  }
}

std::string selectionText(const t_setting_nfo &s)
{
  if (s.selections.empty()) {
    return "";
  }
  const int index = *static_cast<const int *>(s.rawptr);
  const int last = int(s.selections.size()) - 1;
  // An index outside the list is pulled to the nearest end: with three entries, 7 gives the last
  // and -1 the first. The variable itself is not corrected.
  return s.selections[size_t(std::max(0, std::min(index, last)))];
}

std::string floatComponentsText(const t_setting_nfo &s)
{
  const float *c = static_cast<const float *>(s.rawptr);
  std::ostringstream out;
  out.imbue(std::locale::classic());
  // Nine significant digits give every float back exactly.
  out << std::setprecision(9);
  for (int i = 0; i < s.num_components; ++i) {
    // A comma without blanks is the separator that applyValueText looks for when it reads the
    // components back.
    out << (i > 0 ? "," : "") << c[i];
  }
  return out.str();
}

std::string ratiosText(const t_setting_nfo &s)
{
  const EnumerableSettings::t_Ratios &r = *static_cast<const EnumerableSettings::t_Ratios *>(s.rawptr);
  // The same bound as in storeRatios, so reading and writing cover the same components.
  const int c = std::max(0, std::min(s.num_components, EnumerableSettings::t_Ratios::size()));
  std::string text;
  for (int i = 0; i < c; ++i) {
    if (i > 0) {
      text += ",";
    }
    text += numberText(r.data()[i]);
  }
  return text;
}

void applyValueText(const std::string &key, const std::string &text, t_SettingMap &settings)
{
  // An unknown key is ignored without a message. The checked reading further down has
  // unknownSetting to build an error text for that case.
  auto it = settings.find(key);
  if (it == settings.end()) {
    return;
  }
  t_setting_nfo &s = *it->second;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  switch (s.type) {
  case BrivoInterface::EnumerableSettingsInterface::e_Float: {
    float f = 0.0f;
    in >> f; // no number: 0
    // If the first number can't be read, component 0 becomes 0 and the stream stays failed, so the
    // loop below ends at once and the other components keep their values.
    if (s.num_components > 1 && s.rawptr != nullptr) {
      // "a,b,..." (floatComponentsText); the single number of an older
      // file sets the first component only.
      float *component = static_cast<float *>(s.rawptr);
      EnumerableSettings::storeClamped(s, component, f);
      char separator = 0;
      // Each round needs a comma and then a number. "1,2" on a setting with three components sets
      // the first two and leaves the third; "1,2;3" stops at the semicolon with the same result.
      for (int i = 1; i < s.num_components && (in >> separator) && separator == ',' && (in >> f); ++i) {
        EnumerableSettings::storeClamped(s, component + i, f);
      }
    } else {
      EnumerableSettings::setValueIn<float>(settings, key, f);
    }
    break;
  }
  case BrivoInterface::EnumerableSettingsInterface::e_Int: {
    int i = 0;
    in >> i; // no number: 0; "2.9" reads 2; beyond the range: the int limit
    EnumerableSettings::setValueIn<int>(settings, key, i);
    break;
  }
  case BrivoInterface::EnumerableSettingsInterface::e_Bool:
    EnumerableSettings::setValueIn<bool>(settings, key, parseBool(text));
    break;
  case BrivoInterface::EnumerableSettingsInterface::e_String:
    EnumerableSettings::setValueIn<std::string>(settings, key, text); // the whole text, blanks included
    break;
  case BrivoInterface::EnumerableSettingsInterface::e_Select: {
    int index = -1;
    for (size_t n = 0; n < s.selections.size(); ++n) {
      if (s.selections[n] == text) {
        index = int(n); // with repeated entries the last one wins
      }
    }
    // Text that matches no entry exactly leaves the current choice as it is.
    if (index >= 0) {
      EnumerableSettings::setValueIn<int>(settings, key, index);
    }
    break;
  }
  case BrivoInterface::EnumerableSettingsInterface::e_Ratios:
    if (s.rawptr != nullptr) {
      storeRatios(parseRatiosText(text), s.num_components,
                  *static_cast<EnumerableSettings::t_Ratios *>(s.rawptr));
    }
    break;
  default:
    break;
  }
}

bool matchFamily(const std::string &key, std::string &base, int &number)
{
  // Equivalent to "^([[:alpha:]_]+)_([[:digit:]]+)$" (ASCII letters), with
  // the number parsed under an overflow check.
  const size_t us = key.rfind('_');
  if (us == std::string::npos || us == 0 || us + 1 >= key.size()) {
    return false;
  }
  // A digit in the base rules the key out, so "part_2_temp_3" belongs to no family.
  for (size_t n = 0; n < us; ++n) {
    const char c = key[n];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) {
      return false;
    }
  }
  int64_t v = 0;
  for (size_t n = us + 1; n < key.size(); ++n) {
    const char c = key[n];
    if (c < '0' || c > '9') {
      return false;
    }
    v = v * 10 + (c - '0');
    // Checked after every digit, so v is at most 2147483647 before the next multiplication and the
    // 64-bit value can't overflow, however long the digits run.
    if (v > std::numeric_limits<int>::max()) {
      return false; // not a family member: written and read on its own line
    }
  }
  // The outputs are assigned only after all checks have passed, so on false the caller's base and
  // number are unchanged.
  base = key.substr(0, us);
  number = int(v);
  return true;
}

std::string numberText(double v)
{
  std::ostringstream out;
  // The classic locale keeps the decimal point and prevents digit grouping, whatever the global
  // locale is. A comma as decimal sign would clash with the separators in lists.
  out.imbue(std::locale::classic());
  // Default stream precision, six significant digits: 0.1f comes out as 0.1 in spite of its float
  // error, and 1234567 as 1.23457e+06.
  out << v;
  return out.str();
}

std::string fixedText(double v)
{
  std::ostringstream out;
  out.imbue(std::locale::classic());
  // Six digits after the point and no exponent: 1234567.5 gives "1234567.500000", whereas
  // 0.0000001 gives "0.000000".
  out << std::fixed << std::setprecision(6) << v;
  return out.str();
}

// ---- Safe replacement of a file ----------------------------------------------------

bool replaceFileContent(const std::string &file, const std::string &content)
{
  return LibOrn::System::File::replaceFileContent(file, content);
}

// ---- Checks on file content ------------------------------------------------------

uint32_t checkedFieldTexels(const std::string &file, const std::string &key, double sx, double sy, double sz)
{
  const double limit = double(c_MaxBlockBytes / 4);
  // Written as a negated "all in range" so that NaN, which fails every comparison, is refused too.
  // It has to come before the conversions below, because converting a negative or too large double
  // to an unsigned integer is undefined.
  if (!(sx >= 0 && sy >= 0 && sz >= 0 && sx <= limit && sy <= limit && sz <= limit)) {
    throw Fatal("[settings] '%s': setting '%s' has invalid field sizes %g x %g x %g", file.c_str(),
                key.c_str(), sx, sy, sz);
  }
  // Each size is below 2^28 here, so the product of two fits in 64 bits and
  // the third multiplication is checked against the limit first.
  const uint64_t x = uint64_t(sx), y = uint64_t(sy), z = uint64_t(sz);
  const uint64_t xy = x * y;
  // Dividing the limit avoids computing a product that is too large. With a limit of 1000 texels,
  // 40 x 5 x 6 has xy = 200, and 1000 / 6 is 166, so it is refused. A size of 0 passes and gives 0
  // texels.
  if (z != 0 && xy > (c_MaxBlockBytes / 4) / z) {
    throw Fatal("[settings] '%s': setting '%s' has a field of %llu x %llu x %llu texels, more than the %llu "
                "bytes allowed",
                file.c_str(), key.c_str(), (unsigned long long)x, (unsigned long long)y,
                (unsigned long long)z, (unsigned long long)c_MaxBlockBytes);
  }
  return uint32_t(xy * z);
}

uint32_t checkedBlockCount(const std::string &file, const std::string &key, const char *what, double count,
                           unsigned recordBytes)
{
  // NaN fails this test as well. recordBytes must not be 0. A count that passes, multiplied by
  // recordBytes, stays within c_MaxBlockBytes; a fraction is cut off on return.
  if (!(count >= 0 && count <= double(c_MaxBlockBytes / recordBytes))) {
    throw Fatal("[settings] '%s': setting '%s' has an invalid %s count %g", file.c_str(), key.c_str(), what,
                count);
  }
  return uint32_t(count);
}

void checkKeysOrField(const std::string &file, const std::string &key, bool hasKeys, bool hasField)
{
  if (hasKeys && hasField) {
    throw Fatal("[settings] '%s': setting '%s' would hold per-height values and a painted field together",
                file.c_str(), key.c_str());
  }
}

// ---- Checked reading ------------------------------------------------------------

void refuseAt(const std::string &file, int line, const std::string &what)
{
  // Every path throws, and callers rely on that by having no return or fallback after the call.
  // The message is passed as an argument to "%s", so percent signs in a setting's text are printed
  // and not taken as format codes.
  if (file.empty()) {
    throw Fatal("[settings] %s", what.c_str());
  }
  // A line of 0 means that the place is not known, and the message then names the file alone.
  const std::string at = line > 0 ? " line " + std::to_string(line) : std::string();
  throw Fatal("[settings] '%s'%s: %s", file.c_str(), at.c_str(), what.c_str());
}

int firstNonUtf8Line(const std::string &text, unsigned char &byte)
{
  // Lines count from 1, which leaves 0 free to mean that the whole text is valid. For "a\nb"
  // followed by the byte 0xFF the result is 2 and byte is 0xFF; on valid text byte is not written.
  int line = 1;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      line += c == '\n' ? 1 : 0;
      ++i;
      continue;
    }
    // The lead byte gives the length and the range of the second byte,
    // which rules out overlong forms, surrogates and code points past
    // U+10FFFF.
    size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      lo = c == 0xE0 ? 0xA0 : 0x80;
      hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      lo = c == 0xF0 ? 0x90 : 0x80;
      hi = c == 0xF4 ? 0x8F : 0xBF;
    }
    // Also catches a sequence cut off by the end of the text, which keeps the loop below from
    // reading past it.
    bool valid = length > 0 && i + length <= n;
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char b = static_cast<unsigned char>(text[i + k]);
      // The narrowed range applies to the second byte only. E2 82 AC passes, while ED A0 80 fails
      // because A0 is above the 9F allowed after ED.
      valid = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    }
    if (!valid) {
      // Reports the lead byte, even when a later byte of the sequence is the wrong one.
      byte = c;
      return line;
    }
    i += length;
  }
  return 0;
}

void refuseNonUtf8(const std::string &file, const std::string &text)
{
  unsigned char byte = 0;
  if (const int line = firstNonUtf8Line(text, byte)) {
    char hex[8];
    std::snprintf(hex, sizeof(hex), "0x%02X", unsigned(byte));
    refuseAt(file, line, std::string("the text is not UTF-8 (byte ") + hex + ")");
  }
}

std::string shownNumber(double v)
{
  // Streams may print NaN with a sign, depending on the value and the library; the fixed word
  // keeps messages the same everywhere.
  return std::isnan(v) ? std::string("nan") : numberText(v);
}

std::string unknownSetting(const t_SettingMap &settings, const std::string &key)
{
  const std::string near = EnumerableSettings::nearestKey(settings, key);
  // The suggestion is left out when nearestKey returns nothing.
  return "unknown setting '" + key + "'" + (near.empty() ? std::string() : " (did you mean '" + near + "'?)");
}

// fitValue decides and this method acts on the outcome: a refused value throws, a clamped one adds
// a warning and goes on, and any other passes without a message. The caller has to store the
// returned number, not the one it passed in. The where text is appended directly to the setting's
// name in messages, so it must bring its own leading blank.
double t_CheckedRead::number(int line, const t_setting_nfo &s, double value, const std::string &where)
{
  const EnumerableSettings::t_Fit fit = EnumerableSettings::fitValue(s, value);
  const std::string setting = "setting '" + s.name.str() + "'" + where;
  if (fit.fit == EnumerableSettings::e_Refused) {
    refuseAt(file, line, setting + " " + fit.why + ": " + shownNumber(value) + " given");
  }
  if (fit.fit == EnumerableSettings::e_Clamped) {
    const std::string at = line > 0 ? " line " + std::to_string(line) : std::string();
    warnings.push_back("[settings] '" + file + "'" + at + ": " + setting + ": " + shownNumber(value) +
                       " is " + (fit.used < value ? "above its maximum" : "below its minimum") + ", " +
                       shownNumber(fit.used) + " is used");
  }
  return fit.used;
}

int t_CheckedRead::choice(int line, const t_setting_nfo &s, const std::string &text)
{
  const EnumerableSettings::t_Fit fit = EnumerableSettings::fitChoice(s, text);
  // Unlike a number, a choice has no clamped outcome here: it is either refused with an exception
  // or used without a warning.
  if (fit.fit == EnumerableSettings::e_Refused) {
    refuseAt(file, line, "setting '" + s.name.str() + "' " + fit.why + ": '" + text + "' given");
  }
  return int(fit.used);
}

void t_CheckedRead::wrongKind(int line, const t_setting_nfo &s, const std::string &given,
                              const std::string &where)
{
  refuseAt(file, line,
           "setting '" + s.name.str() + "'" + where + " takes " + EnumerableSettings::allowedValues(s) +
               ": " + given + " given");
}

// Prints the collected warnings without removing them, so a second call would print them again.
void t_CheckedRead::printWarnings() const
{
  for (const std::string &w : warnings) {
    std::cerr << LibOrn::CppHelpers::Console::yellow << w << LibOrn::CppHelpers::Console::gray << std::endl;
  }
}

} // namespace EnumerableSettingsPersistence

// ---- The registry's entry points -------------------------------------------------

namespace {

enum e_Format
{
  e_Unsupported,
  e_Xml,
  e_Lua
};

e_Format formatOf(const std::string &file)
{
  const std::string ext = LibOrn::StlHelpers::extractExtension(file);
  if (ext == "xml") {
    return e_Xml;
  }
  if (ext == "lua") {
    return e_Lua;
  }
  // The message is printed here, so loadSettings and saveSettings just return false for
  // e_Unsupported.
  std::cerr << "[settings] Extension '" << ext << "' not supported." << std::endl;
  return e_Unsupported;
}

} // namespace

bool EnumerableSettings::loadSettings(std::string file)
{
  // A file may set any member of a family, or all of them through its base.
  if (LibOrn::System::File::exists(file.c_str())) {
    fileAll();
  }
  // A missing file is not turned away here: only fileAll is skipped, and the reader for the format
  // decides the result.
  switch (formatOf(file)) {
  case e_Xml:
    return EnumerableSettingsPersistence::loadSettings_xml(file, m_Settings);
  case e_Lua:
    return EnumerableSettingsPersistence::loadSettings_lua(file, m_Settings);
  default:
    return false;
  }
}

bool EnumerableSettings::loadCheckedSettings(const std::string &file)
{
  if (LibOrn::System::File::exists(file.c_str())) {
    fileAll();
  }
  // Compares the extension itself and does not call formatOf, because an unsupported one has to
  // end in an exception here and not in a console message and false.
  const std::string ext = LibOrn::StlHelpers::extractExtension(file);
  if (ext == "xml") {
    return EnumerableSettingsPersistence::loadCheckedSettings_xml(file, m_Settings);
  }
  if (ext == "lua") {
    return EnumerableSettingsPersistence::loadCheckedSettings_lua(file, m_Settings);
  }
  EnumerableSettingsPersistence::refuseAt(file, 0,
                                          "a settings file is a .lua or .xml file, not '." + ext + "'");
}

void EnumerableSettings::checkSettingsFileForm(const std::string &file)
{
  const std::string ext = LibOrn::StlHelpers::extractExtension(file);
  // Any other extension passes without a check or a message; rejecting it is left to the loading
  // methods.
  if (ext == "xml") {
    EnumerableSettingsPersistence::checkSettingsFileForm_xml(file);
  } else if (ext == "lua") {
    EnumerableSettingsPersistence::checkSettingsFileForm_lua(file);
  }
}

bool EnumerableSettings::saveSettings(std::string file, std::string header)
{
  // Has to run before m_Settings and m_Groups are handed to the writers, and unlike in the loading
  // methods it doesn't depend on the file existing.
  fileAll();
  switch (formatOf(file)) {
  case e_Xml:
    return EnumerableSettingsPersistence::saveSettings_xml(file, m_Settings);
  case e_Lua:
    // Only the Lua format receives the header and the groups; for XML the header argument has no
    // effect.
    return EnumerableSettingsPersistence::saveSettings_lua(file, header, m_Settings, m_Groups);
  default:
    return false;
  }
}

std::string EnumerableSettings::loadSettingValueFromFile_xml(std::string file, std::string key)
{
  // The format is fixed by the method called, so the file's extension is not looked at, here or in
  // the Lua counterpart below.
  return EnumerableSettingsPersistence::loadSettingValueFromFile_xml(file, key);
}

std::string EnumerableSettings::loadSettingValueFromFile_lua(std::string file, std::string key)
{
  return EnumerableSettingsPersistence::loadSettingValueFromFile_lua(file, key);
}
