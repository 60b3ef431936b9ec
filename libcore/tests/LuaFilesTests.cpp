// Lua settings files: the writer (golden texts), the reader, round trips and
// the sandbox the reader runs files in.

#include "TestHelpers.h"

#include "libcore/EnumerableSettingsPersistence.h"
#include "libcore/LuaSandbox.h"

#include "LibOrn/Errors/Fatal.h"

#include <regex>

using namespace SettingsTest;
using LibOrn::Errors::Fatal;
namespace P = EnumerableSettingsPersistence;

namespace {

// A fixed date passed to the writer in place of the clock's, so that the golden texts stay the
// same from run to run. SavedFileCarriesTheDate puts it in place of the real date before
// comparing.
const char *const c_Date = "15-12-2025 17:26:00";

// Calls the writer directly on a string stream instead of going through saveSettings, so the
// caller chooses the header and the date, and no file is involved.
std::string luaText(const EnumerableSettings &s, const std::string &header = "custom settings")
{
  std::ostringstream out;
  P::writeSettingsLua(out, header, c_Date, s.settings(), s.groups());
  return out.str();
}

// The registry of the Lua example: two brush groups of a numbered family
// pair, and a layer height with per-height keys.
struct LuaExampleSettings : public EnumerableSettings
{
  // The two counts are equal and the two speeds differ, which gives the writer both kinds of
  // family. The highest number stands for the family: the speed base is 1.0 and speed_multiplier_0
  // needs its own line with 1.5, while the count base 1 already covers both members and leaves
  // Brush_1 with nothing to write.
  int mix0 = 1, mix1 = 1;
  float speed0 = 1.5f, speed1 = 1.0f;
  float z_layer_height_mm = 0.2f;
  LuaExampleSettings()
  {
    // The registry works on the addresses given here: a value assigned to a field after
    // construction is what gets saved, and loading writes into the field. The order and the group
    // names of these calls matter, because the golden text is compared as a whole.
    addSetting<int>(&mix0, "extruder_mix_count_0", "", "Brush_0", "", 0, nullptr, e_NoUnit, e_Flags(0));
    addSetting<float>(&speed0, "speed_multiplier_0", "", "Brush_0", "", 0, nullptr, e_NoUnit, e_Flags(0));
    addSetting<int>(&mix1, "extruder_mix_count_1", "", "Brush_1", "", 0, nullptr, e_NoUnit, e_Flags(0));
    addSetting<float>(&speed1, "speed_multiplier_1", "", "Brush_1", "", 0, nullptr, e_NoUnit, e_Flags(0));
    // The keys are pairs of height in mm and value, here 0.2 at height 0.2 and 0.3 at height 10.
    // Having them is what makes the writer choose the table form for this setting.
    addSetting<float>(&z_layer_height_mm, "z_layer_height_mm", "", "Slicing", "", 0, nullptr, e_Millimeters,
                      e_CanBePerLayer)
        ->key_values = {{0.2, 0.2}, {10, 0.3}};
  }
};

// Runs the lenient reader with stderr captured, so that expected error texts don't clutter the
// test log. The captured text reaches err when the load returns, with true or with false; when
// loadSettings throws, err is left as it was and the exception passes on to the caller.
bool loadQuietly(EnumerableSettings &s, const std::string &file, std::string *err = nullptr)
{
  testing::internal::CaptureStderr();
  bool ok;
  try {
    ok = s.loadSettings(file);
  } catch (...) {
    // The capture has to end on this path too: googletest allows one stderr capture at a time, and
    // the next CaptureStderr would abort the test program if this one were still open.
    testing::internal::GetCapturedStderr();
    throw;
  }
  const std::string text = testing::internal::GetCapturedStderr();
  if (err != nullptr) {
    *err = text;
  }
  return ok;
}

// ---- Writer ------------------------------------------------------------------------------

// The example: comment header, family base lines in the group of the first
// member, members that differ, a group that writes nothing loses its header,
// and the table form of a setting with per-height keys.
TEST(LuaWriter, ExampleMatchesGolden)
{
  LuaExampleSettings s;
  EXPECT_EQ(luaText(s), golden("example.lua"));
}

// Edge cases of the scalar and table forms: a label, a button and a frame
// write nothing; an overhang list writes only its overhang lines; a key with
// a digit before its final underscore and a key whose number exceeds the int
// range are no family members; a choice beyond its list writes the last
// entry; texts are escaped so that they read back; ratio keys without key
// values use the table form; hidden settings are written; a family member of
// another type than the representative is written on its own; the
// representative writes no line of its own when it equals the base.
TEST(LuaWriter, EdgeCasesMatchGolden)
{
  Sample s;
  s.choice = 9;
  // The zero bytes are appended as characters because a literal converted to std::string ends at
  // its first zero. The digit after the first one is deliberate: Lua reads up to three digits
  // after a backslash, so a zero written as a bare \0 before "1" would read back as the single
  // character \01.
  s.name = std::string("a \"b\"\\c\r\nd") + '\0' + "1" + '\0' + "x";
  s.rSpeed->flags = I::e_Hidden;
  t_Ratios r;
  r.data()[1] = 1;
  // One ratio key at height 2 and no plain key values, which is the case where the table form has
  // to be chosen for the ratios alone.
  s.rMix->editRare().key_ratios = {{2.0f, r}};
  s.addSetting<void>(nullptr, "label_only", "", "Misc", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting("press", "", "Misc", "", 0, false, nullptr, nullptr);
  // The setting is registered the same way as the label above and becomes a frame when its type is
  // overwritten on the returned record.
  s.addSetting<void>(nullptr, "drain_frame", "", "Misc", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0))->type =
      I::e_Frame;
  t_Record points = s.addOverhangPointList("overhang_points", "Supports");
  points->editRare().overhang_points.resize(1);
  // Number 3 stands for the flow_extruder family, so the base takes its value 4. Numbers 1 and 2
  // hold 3, differ from that base and get lines of their own, while number 3 equals the base and
  // gets none. The variables are static, so the addresses handed to the registry outlive it.
  static int a = 3, b = 3, c = 4, odd = 5;
  static float f = 3.0f, big = 8.0f;
  s.addSetting<int>(&a, "flow_extruder_1", "", "Extruder_1", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<int>(&b, "flow_extruder_2", "", "Extruder_2", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<int>(&c, "flow_extruder_3", "", "Extruder_2", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  // Number 0 is registered as a float while the representative is an int. Sharing the base name is
  // not enough to join the family, so this value is written on its own.
  s.addSetting<float>(&f, "flow_extruder_0", "", "Extruder_0", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<int>(&odd, "abc2def_3", "", "Misc", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  // 99999999999 is above 2147483647, the largest 32-bit int, so the digits can't serve as a family
  // number and the key is written whole.
  s.addSetting<float>(&big, "speed_99999999999", "", "Misc", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  EXPECT_EQ(luaText(s, "edge cases"), golden("edges.lua"));
  // The writer's scratch marks: the representative is the highest number.
  EXPECT_EQ(s.getSetting("flow_extruder_3")->numbered_max_index, 3);
  // luaText takes the registry as const, yet the marks end up on its records. They tell about the
  // last writing, so they have to be looked at after luaText has run.
  EXPECT_TRUE(s.getSetting("flow_extruder_3")->numbered_written);
}

// Covers the way through saveSettings, which puts the current date in the file. The date is first
// checked for its form, then replaced by c_Date, so the rest can be compared with the same golden
// text that ExampleMatchesGolden uses.
TEST(LuaWriter, SavedFileCarriesTheDate)
{
  TempFolder tmp;
  LuaExampleSettings s;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(s.saveSettings(tmp.file("s.lua"), "custom settings"));
  testing::internal::GetCapturedStderr();
  std::string text = readFile(tmp.file("s.lua"));
  std::regex date("-- Generated on [0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
  EXPECT_TRUE(std::regex_search(text, date));
  text = std::regex_replace(text, date, std::string("-- Generated on ") + c_Date + "\n");
  EXPECT_EQ(text, golden("example.lua"));
}

// ---- Reader -----------------------------------------------------------------------------------

TEST(LuaReader, ValuesByType)
{
  // Pairs a one-setting chunk with the value expected afterwards. Where the chunk's value can't be
  // used, the expected text is the sample's starting value: 0/0 leaves num_shells at 2 and an
  // unknown choice leaves infill_quality at 'mid'. Numbers for an int lose their fraction toward
  // zero, so -2.9 gives -2, and 1e20 stops at the largest int. Booleans follow Lua's own truth
  // rule, in which 0 and the text 'false' both count as true.
  struct t_case
  {
    const char *chunk;
    const char *key;
    std::string expected; // value text (XML form) after reading
  } cases[] = {
      {"z_layer_height_mm = 9", "z_layer_height_mm", "9"}, // not clamped
      {"z_layer_height_mm = '0.5'", "z_layer_height_mm", "0.5"},
      {"z_layer_height_mm = true", "z_layer_height_mm", "0.2"},
      {"num_shells = 2.9", "num_shells", "2"},
      {"num_shells = -2.9", "num_shells", "-2"},
      {"num_shells = 1e20", "num_shells", "2147483647"},
      {"num_shells = 0/0", "num_shells", "2"},
      {"add_brim = false", "add_brim", "False"},
      {"add_brim = 0", "add_brim", "True"},
      {"add_brim = 'false'", "add_brim", "True"},
      {"material_name = 42", "material_name", "42"},
      {"material_name = 'a\\0b'", "material_name", std::string("a\0b", 3)},
      {"infill_quality = 'high'", "infill_quality", "high"},
      {"infill_quality = 'ultra'", "infill_quality", "mid"},
      {"mixing_ratios = {0.5, 0.25}", "mixing_ratios", "(0.5,0.25,0,0)"},
      {"mixing_ratios = {1, 2, 3, 4, 5, 6}", "mixing_ratios", "(1,2,3,4)"},
      {"mixing_ratios = {1, 'x', 3}", "mixing_ratios", "(1,0.75,0,0)"},
      {"num_shells = { value = 6 }", "num_shells", "6"},
      {"num_shells = { 6 }", "num_shells", "2"},
      {"num_shells = 3 -- a comment\nunknown_global = 1", "num_shells", "3"},
      {"local x = 2\nnum_shells = x * 4", "num_shells", "8"},
  };
  TempFolder tmp;
  for (const auto &c : cases) {
    // A new sample for each chunk, so that a value left by the previous case can't pass for a
    // result of this one.
    Sample s;
    // Entries 2 and 3 start at zero so that the expected texts show which entries were written.
    // With {1, 'x', 3} the reading stops at the word: entry 0 becomes 1, entry 1 keeps its 0.75
    // and entry 2 stays 0 although a 3 follows.
    s.mix.data()[2] = 0;
    s.mix.data()[3] = 0;
    writeFile(tmp.file("s.lua"), c.chunk);
    EXPECT_TRUE(loadQuietly(s, tmp.file("s.lua"))) << c.chunk;
    EXPECT_EQ(P::xmlValueText(*s.getSetting(c.key)), c.expected) << c.chunk;
    // The entry after the four that belong to the setting keeps its 9. The case with six numbers
    // would change it if the reader stored as many values as the file lists.
    EXPECT_EQ(s.mix[4], 9.0f);
  }
}

// Reads tables that carry more than a value. The two kinds of keys treat a bad entry differently:
// a bad pair in key_values is skipped and reading goes on, while a bad entry in key_ratios ends
// the list.
TEST(LuaReader, TableExtras)
{
  TempFolder tmp;
  Sample s;
  // A key set before loading, so that the last check can tell keys that were left alone from keys
  // that were cleared.
  s.rLayer->key_values = {{9, 9}};
  writeFile(tmp.file("s.lua"),
            "print_speed_mm_per_sec = { value = 30, key_values = { {1, 2}, {3, 'word'}, {5, 6}, }, "
            "key_values_display_only = true }\n"
            "mixing_ratios = { value = {1}, key_ratios = { {1, {0.5, 0.5}}, {2, 7}, {3, {1}} }, "
            "key_values = { {4, 1} } }\n"
            "z_layer_height_mm = { key_values = { {1, 1} } }\n");
  ASSERT_TRUE(loadQuietly(s, tmp.file("s.lua")));
  EXPECT_EQ(s.speed, 30.0f);
  ASSERT_EQ(s.rSpeed->key_values.size(), 2u); // the entry with a word is skipped
  // {1, 2} is kept at index 0 and {3, 'word'} is dropped, so {5, 6} moves up to index 1.
  EXPECT_EQ(s.rSpeed->key_values[1], std::make_pair(5.0, 6.0));
  EXPECT_TRUE(s.rSpeed->key_values_display_only);
  ASSERT_EQ(s.rMix->rare().key_ratios.size(), 1u); // reading stops at the entry without a table
  EXPECT_EQ(s.rMix->rare().key_ratios[0].second[1], 0.5f);
  // The entry {1, {0.5, 0.5}} lists two ratios; the ones it doesn't list are zero.
  EXPECT_EQ(s.rMix->rare().key_ratios[0].second[2], 0.0f);
  EXPECT_EQ(s.rMix->key_values.size(), 1u); // both kinds of keys are kept
  // A table without "value" changes nothing, not even the keys.
  EXPECT_EQ(s.rLayer->key_values, (std::vector<std::pair<double, double>>{{9, 9}}));
}

// A line with the bare base name sets the members that have no line of their own. The file gives
// speed = 2 and speed_1 = 5, so the three speeds become 2, 5 and 2.
TEST(LuaReader, NumberedFamilies)
{
  struct Family : public EnumerableSettings
  {
    float speed[3] = {1, 1, 1};
    int mix[2] = {0, 0};
    float speed_extra = 1;
    int quality[2] = {0, 0};
    Family()
    {
      for (int i = 0; i < 3; ++i) {
        addSetting<float>(&speed[i], "speed_" + std::to_string(i), "", "Brush_" + std::to_string(i), "", 0,
                          nullptr, e_NoUnit, e_Flags(0));
      }
      addSetting<float>(&speed_extra, "speed_extra", "", "Misc", "", 0, nullptr, e_NoUnit, e_Flags(0));
      for (int i = 0; i < 2; ++i) {
        addSetting<int>(&mix[i], "mix_" + std::to_string(i), "", "Brush_" + std::to_string(i), "", 0, nullptr,
                        e_NoUnit, e_Flags(0));
        // The two choices list the same text at different positions: 'a' is entry 0 in the first
        // list and entry 2 in the second. A base value handed on as an index instead of a text
        // would therefore pick the wrong entry in one of them.
        addSelectSetting(&quality[i], "quality_" + std::to_string(i),
                         i == 0 ? std::vector<std::string>{"a", "b"}
                                : std::vector<std::string>{"b", "c", "a"},
                         "", "Brush", "", nullptr, nullptr, 0, nullptr, e_NoUnit, e_Flags(0));
      }
    }
  };
  TempFolder tmp;
  Family f;
  writeFile(tmp.file("f.lua"), "speed = 2\nspeed_1 = 5\nmix = 3\nquality = 'a'\n");
  ASSERT_TRUE(loadQuietly(f, tmp.file("f.lua")));
  EXPECT_EQ(f.speed[0], 2.0f);
  EXPECT_EQ(f.speed[1], 5.0f); // a member's own line wins
  EXPECT_EQ(f.speed[2], 2.0f);
  EXPECT_EQ(f.speed_extra, 2.0f); // same base, same type: takes the base value too
  EXPECT_EQ(f.mix[0], 3);
  EXPECT_EQ(f.mix[1], 3);
  EXPECT_EQ(f.quality[0], 0); // each choice looks the text up in its own list
  EXPECT_EQ(f.quality[1], 2);
}

// Writes a family in its short form and reads it back into another registry. Number 1 supplies the
// bases, 0.5 for the speed and 1 for the count, so speed_multiplier_0 = 1.5 and
// extruder_mix_count_0 = 4 are the members that need their own lines.
TEST(LuaRoundTrip, FamiliesReadBackPerMember)
{
  TempFolder tmp;
  LuaExampleSettings a;
  a.speed1 = 0.5f;
  a.mix0 = 4;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(a.saveSettings(tmp.file("f.lua"), "f"));
  testing::internal::GetCapturedStderr();
  LuaExampleSettings b;
  // 9 is a value the file doesn't contain, so a member that neither its own line nor the base
  // reaches would show up in the checks.
  b.speed0 = b.speed1 = 9;
  b.mix0 = b.mix1 = 9;
  ASSERT_TRUE(loadQuietly(b, tmp.file("f.lua")));
  EXPECT_EQ(b.speed0, 1.5f);
  EXPECT_EQ(b.speed1, 0.5f);
  EXPECT_EQ(b.mix0, 4);
  EXPECT_EQ(b.mix1, 1);
}

// ---- Failing and hostile files ---------------------------------------------------------------

TEST(LuaReader, FailingChunksChangeNothing)
{
  // Apart from the syntax error, the chunks set num_shells to 5 before they fail. That shows the
  // reader applies values after the whole chunk has run: an assignment that was carried out in Lua
  // must still not reach the settings.
  struct t_case
  {
    const char *name;
    std::string chunk;
  } cases[] = {
      {"SyntaxError", "num_shells = = 3"},
      {"RaisesError", "num_shells = 5\nerror('stop')"},
      {"LibraryCall", "num_shells = 5\nnum_shells = math.floor(6.5)"},
      {"StringMethods", "num_shells = 5\nx = ('a'):rep(3)"},
      {"EndlessLoop", "num_shells = 5\nwhile true do end"},
      {"EndlessMemory",
       "num_shells = 5\nlocal t = {}\nlocal i = 1\nwhile true do t[i] = {i, i, i}; i = i + 1 end"},
      {"GrowingString", "num_shells = 5\nlocal s = 'xxxxxxxxxxxxxxxx'\nwhile true do s = s .. s end"},
  };
  // Small bounds keep the hostile cases fast; the defaults behave the same.
  const uint64_t instructions = LuaSandbox::defaultInstructionLimit();
  const size_t memory = LuaSandbox::defaultMemoryLimit();
  // Lowers the bounds to 1,000,000 instructions and 8 MiB (8 << 20 bytes). They apply to sandboxes
  // made with the defaults, such as those the reader uses, so the previous values are kept and put
  // back at the end of the test.
  LuaSandbox::setDefaultLimits(1000000, 8 << 20);
  TempFolder tmp;
  for (const auto &c : cases) {
    Sample s;
    const std::string file = tmp.file(std::string(c.name) + ".lua");
    writeFile(file, c.chunk);
    std::string err;
    // The checks in this loop are EXPECT and not ASSERT on purpose: an ASSERT that fails returns
    // from the test at once and would leave the lowered limits in force for the tests after it.
    EXPECT_FALSE(loadQuietly(s, file, &err)) << c.name;
    EXPECT_NE(err.find("[settings] error executing script '" + file + "'.\n"), std::string::npos)
        << c.name << err;
    // 2 is the sample's starting value; a 5 here would mean that a failed chunk was applied in
    // part.
    EXPECT_EQ(s.walls, 2) << c.name;
  }
  LuaSandbox::setDefaultLimits(instructions, memory);
}

// A binary chunk is refused with a Fatal, unlike a script that fails, for which loadSettings
// returns false. Both ways into a Lua file are checked, the load of all settings and the reading
// of a single value.
TEST(LuaReader, PrecompiledChunksAreRefused)
{
  TempFolder tmp;
  Sample s;
  // The lengths are given because the texts contain zero bytes, at which a plain conversion to
  // std::string would end. They have to be adjusted when the bytes change.
  writeFile(tmp.file("b.lua"), std::string("\x1bLuaQ\0\1\4\x08\4\x08\0", 12));
  // The binary mark comes after a "#" line of 15 characters, newline included. Looking at the
  // first byte of the file alone would miss it, since the line is skipped before the chunk is
  // loaded.
  writeFile(tmp.file("c.lua"), std::string("#!/usr/bin/lua\n\x1bLuaQ\0", 21));
  for (const char *name : {"b.lua", "c.lua"}) {
    try {
      loadQuietly(s, tmp.file(name));
      ADD_FAILURE() << name;
    } catch (const Fatal &e) {
      EXPECT_NE(std::string(e.message()).find("'" + tmp.file(name) + "' is a precompiled Lua chunk"),
                std::string::npos);
    }
    // This call doesn't go through loadQuietly, so it needs a capture of its own.
    testing::internal::CaptureStderr();
    EXPECT_THROW(s.loadSettingValueFromFile_lua(tmp.file(name), "x"), Fatal);
    testing::internal::GetCapturedStderr();
  }
  // A "#" first line followed by source is accepted, as by the standard loader.
  writeFile(tmp.file("d.lua"), "#!/usr/bin/lua\nnum_shells = 3\n");
  EXPECT_TRUE(loadQuietly(s, tmp.file("d.lua")));
  EXPECT_EQ(s.walls, 3);
}

// Content that runs as Lua but can't be stored in a setting throws a Fatal, where
// FailingChunksChangeNothing expects false. The message has to name the file as well as the
// problem, and the settings must hold no keys and no field afterwards.
TEST(LuaReader, BadContentIsRefusedWithAFatalNamingFileAndKey)
{
  // Eight bytes, which is the data of two texels of 4 bytes. They fit the field of 2 x 1 x 1 in
  // KeysAndField, so that case fails for its combination alone, and they are too many for the 1 x
  // 1 x 1 field in FieldTooLong, which expects 4.
  const std::string field = P::packAndEncode(reinterpret_cast<const unsigned char *>("abcdefgh"), 8);
  const std::string box = "field_box_mm_min_x = 0, field_box_mm_min_y = 0, field_box_mm_min_z = 0, "
                          "field_box_mm_max_x = 1, field_box_mm_max_y = 1, field_box_mm_max_z = 1, ";
  // The size cases fail at different points. 2^31 is one more than the largest 32-bit int, so the
  // size itself is refused. 65536 does fit, but 65536 x 65536 x 65536 is 2^48 texels, which a
  // 32-bit product could not hold.
  struct t_case
  {
    const char *name;
    std::string chunk;
    const char *message;
  } cases[] = {
      {"NaNHeight", "print_speed_mm_per_sec = { value = 1, key_values = { {0/0, 1} } }",
       "setting 'print_speed_mm_per_sec' has a per-height key whose height is not a number"},
      {"NaNRatioHeight", "mixing_ratios = { value = {1}, key_ratios = { {0/0, {1}} } }",
       "setting 'mixing_ratios' has a per-height key whose height is not a number"},
      {"FieldOverflow",
       "infill_density_field = { value = 1, field_sx = 2^31, field_sy = 2^31, field_sz = 4, " + box +
           "field = '" + field + "' }",
       "invalid field sizes"},
      {"FieldProductOverflow",
       "infill_density_field = { value = 1, field_sx = 65536, field_sy = 65536, field_sz = 65536, " + box +
           "field = '" + field + "' }",
       "has a field of 65536 x 65536 x 65536 texels"},
      {"FieldNegative",
       "infill_density_field = { value = 1, field_sx = -2, field_sy = 1, field_sz = 1, " + box + "field = '" +
           field + "' }",
       "invalid field sizes -2 x 1 x 1"},
      {"KeysAndField",
       "infill_density_field = { value = 1, key_values = { {1, 2} }, field_sx = 2, field_sy = 1, field_sz = "
       "1, " +
           box + "field = '" + field + "' }",
       "would hold per-height values and a painted field together"},
      {"FieldTooLong",
       "infill_density_field = { value = 1, field_sx = 1, field_sy = 1, field_sz = 1, " + box + "field = '" +
           field + "' }",
       "packed data holds more bytes than the 4 expected"},
      {"FieldNotPacked",
       "infill_density_field = { value = 1, field_sx = 1, field_sy = 1, field_sz = 1, " + box +
           "field = 'AAAA' }",
       "setting 'infill_density_field' holds unreadable packed data"},
  };
  TempFolder tmp;
  for (const auto &c : cases) {
    Sample s;
    const std::string file = tmp.file("bad.lua");
    writeFile(file, c.chunk);
    try {
      loadQuietly(s, file);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Fatal &e) {
      EXPECT_NE(std::string(e.message()).find(c.message), std::string::npos) << c.name << ": " << e.message();
      EXPECT_NE(std::string(e.message()).find(file), std::string::npos) << c.name;
    }
    // These checks run after the exception was caught, so they cover what a load that stopped
    // halfway leaves behind.
    EXPECT_FALSE(s.rDensity->hasField()) << c.name;
    EXPECT_TRUE(s.rDensity->key_values.empty()) << c.name;
    EXPECT_TRUE(s.rSpeed->key_values.empty()) << c.name;
  }
}

// Each bound is tested with the other one at its default, so the error text shows which of them
// ended the script.
TEST(LuaSandbox, BoundsCanBeChosen)
{
  TempFolder tmp;
  writeFile(tmp.file("count.lua"), "n = 0\nfor i = 1, 100000 do n = n + 1 end\n");
  std::string error;
  {
    // The loop runs 100000 times and a pass takes at least one instruction, so a limit of 10000 is
    // reached long before the end.
    LuaSandbox small(10000, LuaSandbox::c_DefaultMemoryLimit);
    EXPECT_FALSE(small.runFile(tmp.file("count.lua"), error));
    EXPECT_NE(error.find("instruction limit"), std::string::npos) << error;
  }
  {
    // The same script ends normally under the default bounds, which shows that the limit stopped
    // it above and not the script itself.
    LuaSandbox enough;
    EXPECT_TRUE(enough.runFile(tmp.file("count.lua"), error)) << error;
  }
  writeFile(tmp.file("alloc.lua"), "t = {}\nfor i = 1, 100000 do t[i] = i end\n");
  {
    // 64 KiB is less than one byte for each of the 100000 table entries, so the table can't fit
    // whatever Lua needs per entry.
    LuaSandbox tight(LuaSandbox::c_DefaultInstructionLimit, 64 * 1024);
    EXPECT_FALSE(tight.runFile(tmp.file("alloc.lua"), error));
    EXPECT_NE(error.find("memory"), std::string::npos) << error;
  }
}

// A key whose number does not fit an int used to make saving throw a
// standard exception after the file was emptied; it is now simply no family
// member, in both directions.
TEST(LuaRoundTrip, FamilyNumberBeyondIntRange)
{
  struct Big : public EnumerableSettings
  {
    float small = 1, huge = 2;
    Big()
    {
      // speed_1 belongs to a family with the base name speed, while the second key looks like a
      // member but isn't one. If it were treated as one, huge could take over the value of small
      // on reading.
      addSetting<float>(&small, "speed_1", "", "G", "", 0, nullptr, e_NoUnit, e_Flags(0));
      addSetting<float>(&huge, "speed_99999999999", "", "G", "", 0, nullptr, e_NoUnit, e_Flags(0));
    }
  };
  TempFolder tmp;
  Big a;
  // Both values differ from those a new Big starts with, so the final checks can't pass on
  // untouched fields.
  a.small = 5;
  a.huge = 7;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(a.saveSettings(tmp.file("big.lua"), "big"));
  testing::internal::GetCapturedStderr();
  EXPECT_NE(readFile(tmp.file("big.lua")).find("speed_99999999999 = 7\n"), std::string::npos);
  Big b;
  ASSERT_TRUE(loadQuietly(b, tmp.file("big.lua")));
  EXPECT_EQ(b.small, 5.0f);
  EXPECT_EQ(b.huge, 7.0f);
}

// ---- Files handed over: the checked reading of both formats --------------------------------

// The sample with what the checks of handed-over files need besides: a
// size, a choice with a format that is known but not offered, a numbered
// family and an overhang point list.
struct CheckedSample : public Sample
{
  // The wall has a minimum of 0 and no maximum. The two flows share their bounds: a flow of 9 is
  // cut to 2.
  float wall = 0.8f, wallMin = 0.0f;
  int format = 0;
  float flow0 = 1.0f, flow1 = 1.0f, flowMin = 0.5f, flowMax = 2.0f;
  t_Record rWall, rFormat;
  CheckedSample()
  {
    rWall = addSetting<float>(&wall, &wallMin, nullptr, "wall_thickness_mm", "", "Shells", "", 0, nullptr,
                              e_Millimeters, e_Size);
    rFormat = addSelectSetting(&format, "export_format", {"wow", "png"}, "", "Output", "", nullptr, nullptr,
                               0, nullptr, e_NoUnit, e_Flags(0));
    // The text and the reason are kept apart from the list of choices. When the file asks for
    // 'phz', the error lists 'wow' and 'png' as the choices and adds the reason given here in
    // brackets.
    rFormat->editRare().unavailable_selections.emplace_back("phz", "needs restricted_functionality 1");
    addSetting<float>(&flow0, &flowMin, &flowMax, "flow_multiplier_0", "", "Brush_0", "", 0, nullptr,
                      e_NoUnit, e_Flags(0));
    addSetting<float>(&flow1, &flowMin, &flowMax, "flow_multiplier_1", "", "Brush_1", "", 0, nullptr,
                      e_NoUnit, e_Flags(0));
    addOverhangPointList("overhang_points", "Supports");
  }
};

// Returns the message of the Fatal, or an empty text when nothing was thrown. The result of
// loadCheckedSettings is dropped, so a missing file, which makes it return false, also gives an
// empty text; a test that cares about the difference has to call loadCheckedSettings itself.
std::string checkedLoadError(EnumerableSettings &s, const std::string &file)
{
  testing::internal::CaptureStderr();
  try {
    s.loadCheckedSettings(file);
  } catch (const Fatal &e) {
    testing::internal::GetCapturedStderr();
    return e.message();
  }
  testing::internal::GetCapturedStderr();
  return "";
}

// One malformed form of a settings file, in one format: the text of the
// file (whose first line sets num_shells to 7, which must not be applied),
// the line the error names and what it says.
struct t_MalformedCase
{
  const char *form;
  const char *format; // "lua" or "xml"
  std::string text;
  // Counted from 1. With 0 the error is expected to name the file without a line, as for an empty
  // file.
  int line;
  // Compared as a piece of the whole message that directly follows the place, so it may stop
  // early. The NotANumber case for Lua ends before the value, because the printed form of 0/0 may
  // carry a sign on some platforms.
  std::string message;
};

// googletest finds this function through the namespace of the argument and uses it to print the
// parameter of a failed case. Without it the struct would be shown as raw bytes.
void PrintTo(const t_MalformedCase &c, std::ostream *os)
{
  *os << c.form << "." << c.format;
}

const std::string c_Xml = "<?xml version=\"1.0\" ?>\n<num_shells value=\"7\" />\n";
const std::string c_Lua = "num_shells = 7\n";

const t_MalformedCase c_MalformedCases[] = {
    {"UnknownKey", "lua", c_Lua + "z_layer_heigth_mm = 0.2\n", 2,
     "unknown setting 'z_layer_heigth_mm' (did you mean 'z_layer_height_mm'?)"},
    {"UnknownKey", "xml", c_Xml + "<nozzle_temp value=\"210\" />\n", 3, "unknown setting 'nozzle_temp'"},
    {"DuplicatedKey", "lua", c_Lua + "add_brim = false\nnum_shells = 8\n", 3,
     "'num_shells' is set twice (first on line 1)"},
    {"DuplicatedKey", "xml", c_Xml + "<add_brim value=\"False\" />\n<num_shells value=\"8\" />\n", 4,
     "'num_shells' is set twice (first on line 2)"},
    {"WrongType", "lua", c_Lua + "add_brim = 1\n", 2,
     "setting 'add_brim' takes true or false: the number 1 given"},
    {"WrongType", "xml", c_Xml + "<add_brim value=\"yes\" />\n", 3,
     "setting 'add_brim' takes true or false: 'yes' given"},
    {"WrongType", "xml", c_Xml + "<mixing_ratios value=\"(1,2)\" />\n", 3,
     "setting 'mixing_ratios' takes 4 mixing ratios: '(1,2)' given"},
    {"NumberWithText", "lua", c_Lua + "z_layer_height_mm = '0.2mm'\n", 2,
     "setting 'z_layer_height_mm' takes a number from 0.005 to 5: the text '0.2mm' given"},
    {"NumberWithText", "xml", c_Xml + "<z_layer_height_mm value=\"0.2mm\" />\n", 3,
     "setting 'z_layer_height_mm' takes a number from 0.005 to 5: '0.2mm' given"},
    {"Truncated", "lua", c_Lua + "z_layer_height_mm = {\n  value = 0.2\n", 4,
     "the file does not run as Lua: '}' expected (to close '{' at line 2) near '<eof>'"},
    {"Truncated", "xml", c_Xml + "<z_layer_height_mm value=\"0.2\"", 3, "the file is not well-formed XML"},
    // TinyXML takes a node the text ends inside for a whole one: such a
    // file read as a sound one that sets nothing.
    {"CutInItsDeclaration", "xml", "<?xml versi", 1,
     "the file ends inside its XML declaration ('<?xml versi')"},
    {"CutInAComment", "xml", c_Xml + "<!-- older values", 3,
     "the file ends inside a comment ('<!-- older values')"},
    {"CutInACData", "xml", c_Xml + "<![CDATA[ x", 3, "the file ends inside a CDATA section ('<![CDATA[ x')"},
    // An empty chunk runs and sets nothing, as an empty XML file parses as
    // no document; both are refused.
    {"Empty", "lua", "", 0, "the file is empty"},
    {"OnlyBlanks", "lua", "\n  \t\n", 0, "the file is empty"},
    {"Empty", "xml", "", 0, "the file is not well-formed XML: Error document empty."},
    {"NotUtf8", "lua", c_Lua + "material_name = 'caf\xe9'\n", 2, "the text is not UTF-8 (byte 0xE9)"},
    {"NotUtf8", "xml", c_Xml + "<material_name value=\"caf\xe9\" />\n", 3,
     "the text is not UTF-8 (byte 0xE9)"},
    {"ChoiceNotInTheList", "lua", c_Lua + "infill_quality = 'best'\n", 2,
     "setting 'infill_quality' takes one of 'low', 'mid', 'high': 'best' given"},
    {"ChoiceNotInTheList", "xml", c_Xml + "<infill_quality value=\"High\" />\n", 3,
     "setting 'infill_quality' takes one of 'low', 'mid', 'high': 'High' given"},
    {"ChoiceNotAvailable", "lua", c_Lua + "export_format = 'phz'\n", 2,
     "setting 'export_format' takes one of 'wow', 'png' ('phz' needs restricted_functionality 1): 'phz' "
     "given"},
    {"ChoiceNotAvailable", "xml", c_Xml + "<export_format value=\"phz\" />\n", 3,
     "setting 'export_format' takes one of 'wow', 'png' ('phz' needs restricted_functionality 1): 'phz' "
     "given"},
    {"NotANumber", "lua", c_Lua + "print_speed_mm_per_sec = 0/0\n", 2,
     "setting 'print_speed_mm_per_sec' takes a number: "},
    {"NotANumber", "xml", c_Xml + "<print_speed_mm_per_sec value=\"nan\" />\n", 3,
     "setting 'print_speed_mm_per_sec' takes a number: nan given"},
    {"Infinite", "lua", c_Lua + "z_layer_height_mm = 1/0\n", 2,
     "setting 'z_layer_height_mm' takes a number from 0.005 to 5: inf given"},
    {"Infinite", "xml", c_Xml + "<print_speed_mm_per_sec value=\"-inf\" />\n", 3,
     "setting 'print_speed_mm_per_sec' takes a number: -inf given"},
    {"NegativeSize", "lua", c_Lua + "wall_thickness_mm = -0.4\n", 2,
     "setting 'wall_thickness_mm' cannot be negative: -0.4 given"},
    {"NegativeSize", "xml", c_Xml + "<wall_thickness_mm value=\"-0.4\" />\n", 3,
     "setting 'wall_thickness_mm' cannot be negative: -0.4 given"},
    {"FractionForAWholeNumber", "lua", "add_brim = true\nnum_shells = 2.5\n", 2,
     "setting 'num_shells' takes a whole number from 1 to 10: 2.5 given"},
    {"FractionForAWholeNumber", "xml", "<?xml version=\"1.0\" ?>\n<num_shells value=\"2.5\" />\n", 2,
     "setting 'num_shells' takes a whole number from 1 to 10: 2.5 given"},
    {"WithoutItsValue", "lua", c_Lua + "print_speed_mm_per_sec = {\n  key_values = { {0, 50} },\n}\n", 2,
     "setting 'print_speed_mm_per_sec' is a table without its 'value'"},
    {"WithoutItsValue", "xml",
     c_Xml + "<print_speed_mm_per_sec num_key_values=\"1\" key_values:000:key=\"0\" "
             "key_values:000:value=\"50\" />\n",
     3, "setting 'print_speed_mm_per_sec' lacks its attribute 'value'"},
    {"UnknownPart", "lua", c_Lua + "print_speed_mm_per_sec = { value = 50, kye_values = {} }\n", 2,
     "setting 'print_speed_mm_per_sec' has no part 'kye_values'"},
    {"UnknownPart", "xml", c_Xml + "<num_shells_x value=\"2\" />\n", 3, "unknown setting 'num_shells_x'"},
    {"UnknownPart", "xml", c_Xml + "<add_brim value=\"True\" colour=\"red\" />\n", 3,
     "setting 'add_brim' has no attribute 'colour'"},
    {"BadPerHeightValues", "lua",
     c_Lua + "print_speed_mm_per_sec = { value = 50, key_values = { {0, 'a'} } }\n", 2,
     "setting 'print_speed_mm_per_sec': per-height value 1 is not a pair of numbers {height mm, value}"},
    {"BadPerHeightValues", "xml",
     c_Xml + "<print_speed_mm_per_sec value=\"50\" num_key_values=\"2\" key_values:000:key=\"0\" "
             "key_values:000:value=\"50\" />\n",
     3, "setting 'print_speed_mm_per_sec' lacks its attribute 'key_values:001:key'"},
    {"BadPerHeightValues", "lua", c_Lua + "add_brim = { value = true, key_values = { {0, 1} } }\n", 2,
     "setting 'add_brim' cannot vary with height"},
    {"NotSettings", "lua", c_Lua + "z_layer_height_mm = math.floor(0.2)\n", 2,
     "the file does not run as Lua: attempt to index global 'math' (a nil value)"},
    {"NotSettings", "xml", c_Xml + "z_layer_height_mm = 0.2\n<add_brim value=\"False\" />\n", 3,
     "text outside the settings: 'z_layer_height_mm = 0.2'"},
    {"NotSettings", "xml", c_Xml + "<add_brim value=\"False\">no</add_brim>\n", 3,
     "text outside the settings: 'no'"},
};

class MalformedSettingsFiles : public ::testing::TestWithParam<t_MalformedCase>
{
};

// Each form a settings file can take that no setting can be made of fails
// the load naming the file and the line, and nothing of the file is applied.
TEST_P(MalformedSettingsFiles, FailNamingFileAndLineAndApplyNothing)
{
  const t_MalformedCase &c = GetParam();
  TempFolder tmp;
  // The extension decides which of the two readers runs, so the format text of the case doubles as
  // the file's extension.
  const std::string file = tmp.file(std::string("settings.") + c.format);
  writeFile(file, c.text);
  CheckedSample s;
  const std::string message = checkedLoadError(s, file);
  const std::string at = c.line > 0 ? " line " + std::to_string(c.line) : std::string();
  EXPECT_NE(message.find("[settings] '" + file + "'" + at + ": " + c.message), std::string::npos) << message;
  // The sample's own 2, not the 7 from the opening of most texts: a valid line before the mistake
  // must not be applied either.
  EXPECT_EQ(s.walls, 2);
}

// Test names must be unique and may hold letters, digits and underscores, so the dot that PrintTo
// uses isn't possible here. The index is needed because a form can occur more than once in a
// format: the two XML cases of WrongType become WrongType_xml_5 and WrongType_xml_6.
INSTANTIATE_TEST_SUITE_P(Forms, MalformedSettingsFiles, ::testing::ValuesIn(c_MalformedCases),
                         [](const ::testing::TestParamInfo<t_MalformedCase> &i) {
                           return std::string(i.param.form) + "_" + i.param.format + "_" +
                                  std::to_string(i.index);
                         });

// What passes: the files the writers make, family bases, tables with their
// parts; a value past a bound is clamped with one warning naming the line.
TEST(CheckedReading, WrittenFilesPassAndBoundsClampWithOneWarning)
{
  TempFolder tmp;
  CheckedSample a;
  a.walls = 4;
  a.speed = 33;
  a.choice = 2;
  a.format = 1;
  a.name = "with \"quotes\"\nand a line";
  // Both kinds of keys and a painted field are set, on three different settings: a single setting
  // with per-height values and a field together would be refused.
  a.rSpeed->key_values = {{0.5, 20}, {3, 40}};
  a.rMix->editRare().key_ratios = {{1.0f, t_Ratios(0.5f)}};
  a.rDensity->editRare().field.allocate(2, 1, 1);
  a.rDensity->editRare().field_box_mm =
      LibOrn::Geometry::AAB<3, float>(LibOrn::Math::v3f(0.0f), LibOrn::Math::v3f(1.0f));
  for (const char *ext : {"lua", "xml"}) {
    const std::string file = tmp.file(std::string("written.") + ext);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(a.saveSettings(file, "checked"));
    testing::internal::GetCapturedStderr();
    // A new registry for each format, so that the values read from the Lua file can't stand in for
    // those of the XML file.
    CheckedSample b;
    EXPECT_EQ(checkedLoadError(b, file), "") << ext;
    EXPECT_EQ(b.walls, 4) << ext;
    EXPECT_EQ(b.speed, 33.0f) << ext;
    EXPECT_EQ(b.choice, 2) << ext;
    EXPECT_EQ(b.format, 1) << ext;
    EXPECT_EQ(b.name, a.name) << ext;
    EXPECT_EQ(b.rSpeed->key_values.size(), 2u) << ext;
    EXPECT_EQ(b.rDensity->rare().field.size(), 2u) << ext;
  }
  const std::string file = tmp.file("hand.lua");
  writeFile(file, "flow_multiplier = 1.5\nflow_multiplier_1 = 9\nz_layer_height_mm = {\n  value = 0.2,\n"
                  "  key_values = { {0, 0.2}, {5, 0.001} },\n}\n");
  CheckedSample c;
  testing::internal::CaptureStderr();
  // Called directly and not through checkedLoadError, because the warnings on stderr are what this
  // part looks at. Cutting a value to its bound still counts as a successful load.
  ASSERT_TRUE(c.loadCheckedSettings(file));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(c.flow0, 1.5f);
  EXPECT_EQ(c.flow1, 2.0f);
  EXPECT_NE(err.find("[settings] '" + file +
                     "' line 2: setting 'flow_multiplier_1': 9 is above its maximum, "
                     "2 is used"),
            std::string::npos)
      << err;
  EXPECT_NE(
      err.find("line 3: setting 'z_layer_height_mm' at height 5 mm: 0.001 is below its minimum, 0.005 is "
               "used"),
      std::string::npos)
      << err;
  ASSERT_EQ(c.rLayer->key_values.size(), 2u);
  // The bound is a float widened to double, which isn't the same number as the double 0.005;
  // comparing with the plain literal would fail.
  EXPECT_EQ(c.rLayer->key_values[1].second, double(0.005f));
  // Settings wrapped in an element of their own are read as the lenient
  // reader reads them.
  writeFile(tmp.file("wrapped.xml"),
            "<?xml version=\"1.0\" ?>\n<settings>\n<num_shells value=\"6\" />\n</settings>\n");
  EXPECT_EQ(checkedLoadError(c, tmp.file("wrapped.xml")), "");
  EXPECT_EQ(c.walls, 6);
  // Missing: false, as for the lenient reader; another extension: refused.
  EXPECT_FALSE(c.loadCheckedSettings(tmp.file("none.lua")));
  EXPECT_NE(checkedLoadError(c, tmp.file("x.ini")).find("a settings file is a .lua or .xml file"),
            std::string::npos);
}

} // namespace
