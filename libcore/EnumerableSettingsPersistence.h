#pragma once
// The settings file formats (XML and Lua) behind EnumerableSettings::
// loadSettings and saveSettings, and the helpers the two share.
//
// Both formats store binary blocks (painted fields, overhang point lists) as
// packed text: the Base64 form of one zlib stream of the bytes, the element
// count stored beside it.  Settings files are outside input: every count or
// size read from one is checked before anything is allocated, and bad
// content raises LibOrn::Errors::Fatal naming the file and the setting.

#include "libcore/EnumerableSettings.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

struct lua_State;
class LuaSandbox;

namespace EnumerableSettingsPersistence {

typedef EnumerableSettings::t_setting_nfo t_setting_nfo;
typedef EnumerableSettings::AutoPtr<t_setting_nfo> t_SettingPtr;
typedef EnumerableSettings::t_SettingMap t_SettingMap;
typedef EnumerableSettings::t_GroupMap t_GroupMap;

// ---- Limits on what a file may ask for --------------------------------------

// Largest field, in bytes (4 per texel), and largest overhang block a file may
// declare; larger (or negative) sizes refuse the file.
const uint64_t c_MaxBlockBytes = uint64_t(1) << 30;
// Largest number of per-height keys or ratio keys of one setting in an XML
// file (the count is stored apart from the keys, so it is checked first).
const int64_t c_MaxKeys = int64_t(1) << 20;

// The names under which both formats store a setting's overhang block: the
// XML element's attributes, the Lua globals after the setting's lines.
const char *const c_OverhangParts[] = {"overhang_points_num",
                                       "overhang_points",
                                       "overhang_points_slices_num",
                                       "overhang_points_slices",
                                       "overhang_points_world_corner_mm_x",
                                       "overhang_points_world_corner_mm_y",
                                       "overhang_points_xy_mm_per_int",
                                       "overhang_points_edited"};

// ---- XML ------------------------------------------------------------------------

// Applies an XML settings file onto the settings; false when the file is
// missing or does not parse (nothing applied).  Prints its progress lines on
// standard error.
bool loadSettings_xml(std::string file, t_SettingMap &settings);
// Writes every setting not flagged e_Hidden; false (and a message) when the
// file cannot be written.  The old file is replaced only by a complete one.
bool saveSettings_xml(std::string file, const t_SettingMap &settings);
// The XML text saveSettings_xml writes.
std::string writeSettingsXml(const t_SettingMap &settings);
// The whole "value" attribute of the first element named key (reader's visit
// order), or the empty text.
std::string loadSettingValueFromFile_xml(const std::string &file, const std::string &key);

// ---- Lua --------------------------------------------------------------------------

// Writes the Lua settings file (groups by name, keys by key, numbered key
// families compacted); false (and a message) when the file cannot be written.
bool saveSettings_lua(std::string file, std::string header, const t_SettingMap &settings, t_GroupMap groups);
// The Lua text; `date` fills the "-- Generated on" line.  Rewrites the
// family scratch members of the records.
void writeSettingsLua(std::ostream &out, const std::string &header, const std::string &date,
                      const t_SettingMap &settings, const t_GroupMap &groups);
// One setting in the scalar form (family members may write their family's
// base line, or nothing).
void writeGroupLuaSetting(std::ostream &out, const std::pair<const std::string, t_SettingPtr> &setting,
                          const t_SettingMap &unnumbered_settings);
// Runs a Lua settings file without libraries (bounded in instructions and
// memory) and applies its globals; false when the file is missing or the
// chunk fails (nothing applied).
bool loadSettings_lua(std::string file, t_SettingMap &settings);
// The string or number global `key` of a Lua settings file, or the empty text.
std::string loadSettingValueFromFile_lua(const std::string &file, const std::string &key);
// Reads a string or number global as text; pops it.  False (out unchanged)
// for other types.
bool luaTryGetGlobal(lua_State *L, const char *name, std::string &out);

// ---- Checked reading --------------------------------------------------------------
// The files a user or a script hands over (EnumerableSettings::
// loadCheckedSettings): read whole and checked before anything is applied,
// so that a refused file changes nothing.  False when the file is missing;
// every fault raises Fatal "[settings] '<file>' line <n>: <what>".
bool loadCheckedSettings_lua(const std::string &file, t_SettingMap &settings);
bool loadCheckedSettings_xml(const std::string &file, t_SettingMap &settings);
// The checks of those readers that need no registry: the file can be read
// (a regular file no larger than maxLuaFileBytes()), is UTF-8 and not empty,
// and for XML well-formed and not cut inside a node.  Raise as they do.
void checkSettingsFileForm_lua(const std::string &file);
void checkSettingsFileForm_xml(const std::string &file);

// One global a Lua file assigned, with the line of its statement (where it
// starts, as a person counts) and of a second assignment (0 when none).
struct t_Assignment
{
  std::string name;
  int line;
  int again;
};
// Runs a Lua source file in `sandbox` (LuaSandbox::runFile) in an
// environment of its own that notes every global it assigns, in the order
// of their first assignment; the values go into the state's globals as
// usual.  False with the Lua error in `error` when it does not run.
bool runNotingAssignments(LuaSandbox &sandbox, const std::string &file, std::string &error,
                          std::vector<t_Assignment> &assigned);
// The line of a Lua error message ("<chunk>:<line>: <what>") and its text
// after the location; 0 and the whole message when it names no line.
int luaErrorLine(const std::string &message, std::string &what);

// "[settings] '<file>' line <n>: <what>"; without " line <n>" for line 0.
[[noreturn]] void refuseAt(const std::string &file, int line, const std::string &what);
// 0 when `text` is UTF-8 throughout; otherwise the line (from 1) holding the
// first byte that breaks it, that byte in `byte`.
int firstNonUtf8Line(const std::string &text, unsigned char &byte);
// refuseAt that line, naming the byte, when `text` is not UTF-8.
void refuseNonUtf8(const std::string &file, const std::string &text);
// A number as messages show it: numberText, and "nan" for every NaN (a
// stream writes "-nan" for the one 0/0 gives).
std::string shownNumber(double v);
// "unknown setting '<key>'", and the nearest key when one is near.
std::string unknownSetting(const t_SettingMap &settings, const std::string &key);

// The value checks of a checked read (EnumerableSettings::fitValue and
// fitChoice) with the file's wording; the warnings of clamped values wait
// until the whole file has passed.
struct t_CheckedRead
{
  std::string file;
  std::vector<std::string> warnings;

  // The value to store for `value`; Fatal when the record refuses it.
  // `where` names a per-height entry (" at height 5 mm").
  double number(int line, const t_setting_nfo &s, double value, const std::string &where = std::string());
  // The index of the choice `text`; Fatal when it is none.
  int choice(int line, const t_setting_nfo &s, const std::string &text);
  // Fatal "setting '<key>' takes <allowed>: <given> given".
  [[noreturn]] void wrongKind(int line, const t_setting_nfo &s, const std::string &given,
                              const std::string &where = std::string());
  // On standard error, in yellow, one line each.
  void printWarnings() const;
};

// ---- Shared helpers -----------------------------------------------------------

// Base64 of one complete zlib stream of the bytes (zero bytes included).
std::string packAndEncode(const unsigned char *bytes, unsigned count);
// Fills dst with count bytes from packed text (LibOrn::ArrayHelpers::
// unpackFromBase64).  Decoding stops at the first character outside the
// Base64 alphabet; a stream that holds fewer or more bytes than count, or is
// not zlib, raises Fatal.  An empty text gives a block of no bytes.
void decodeAndUnpack(const std::string &text, unsigned char *dst, unsigned count);
// decodeAndUnpack for a block of a settings file: its Fatal names the file
// and the setting.
void decodeBlock(const std::string &file, const std::string &key, const std::string &text, unsigned char *dst,
                 unsigned count);

// "True", "true" or "1".
bool parseBool(const std::string &text);
// The numbers of a ratios text "(a,b,...)": one opening character, then
// number and separator pairs up to ")" or the first text that is no number.
std::vector<float> parseRatiosText(const std::string &text);
// Components 0..min(k,c)-1 take the numbers, k..c-1 become 0, components from
// c = num_components on are left alone.
void storeRatios(const std::vector<float> &numbers, int num_components, EnumerableSettings::t_Ratios &ratios);

// A numbered family member: letters and underscores, "_", decimal digits.
// Fills the base name and the number; false for other keys and for numbers
// beyond the int range.
bool matchFamily(const std::string &key, std::string &base, int &number);

// Number texts of the file formats, always with a dot: the default form of
// a stream (six significant digits) and the "%f" form.
std::string numberText(double v);
std::string fixedText(double v);

// Writes content to a temporary file beside `file`, then renames it over
// `file`; false when any step fails (the old file is then untouched).
bool replaceFileContent(const std::string &file, const std::string &content);

// Checks on data read from a settings file; each raises Fatal naming the file
// and the key.
// The grid sizes of a field: none negative, the byte count within
// c_MaxBlockBytes.  Returns the texel count.
uint32_t checkedFieldTexels(const std::string &file, const std::string &key, double sx, double sy, double sz);
// A block of `count` records of `recordBytes` each.
uint32_t checkedBlockCount(const std::string &file, const std::string &key, const char *what, double count,
                           unsigned recordBytes);
// No NaN height among the keys.
template <class KV> void checkHeights(const std::string &file, const std::string &key, const KV &keys);
// A record may not end up with per-height values and a field together.
void checkKeysOrField(const std::string &file, const std::string &key, bool hasKeys, bool hasField);

// The record's value in the text form of the XML files ("value" attribute):
// "<missing>" for a typed record without variable, "<error>" for e_None.
std::string xmlValueText(const t_setting_nfo &s);
// The text of the chosen entry of an e_Select record, the index held into the
// list (empty text for an empty list).
std::string selectionText(const t_setting_nfo &s);
// The first num_components ratios, separated by "," without blanks.
std::string ratiosText(const t_setting_nfo &s);
// The num_components floats of a multi-component e_Float record (a picked
// frame), separated by "," without blanks, each with nine significant
// digits so that it reads back exactly.
std::string floatComponentsText(const t_setting_nfo &s);
// Stores a value given in the text form of the XML files and of scripts, by
// the record's type, clamped into its bounds (a NaN leaves the value):
// e_Float/e_Int read a leading number (0 when none; a multi-component e_Float
// reads "a,b,..." into its components, as many as are given), e_Bool is parseBool, e_String the whole text,
// e_Select the index of the equal entry (unchanged when none), e_Ratios the
// "(a,b,...)" form (not clamped).  Other types and unknown keys are ignored.
void applyValueText(const std::string &key, const std::string &text, t_SettingMap &settings);

// ---- Template definitions -------------------------------------------------------

template <class KV> void checkHeights(const std::string &file, const std::string &key, const KV &keys)
{
  for (const auto &k : keys) {
    if (std::isnan(double(k.first))) {
      throw LibOrn::Errors::Fatal(
          "[settings] '%s': setting '%s' has a per-height key whose height is not a number", file.c_str(),
          key.c_str());
    }
  }
}

} // namespace EnumerableSettingsPersistence
