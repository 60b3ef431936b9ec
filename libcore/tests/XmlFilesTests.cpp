// XML settings files, the choice of format by extension, and the packed
// encoding both formats share.

#include "TestHelpers.h"

#include "libcore/EnumerableSettingsPersistence.h"
#include "libcore/LuaSource.h"

#include "LibOrn/Errors/Fatal.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace SettingsTest;
using LibOrn::Errors::Fatal;
namespace P = EnumerableSettingsPersistence;

namespace {

// The registry of the XML example: a bool, a float, a float with keys.
struct ExampleSettings : public EnumerableSettings
{
  bool add_brim = true;
  float brim_distance_to_print_mm = 2.0f;
  float z_layer_height_mm = 0.2f;
  ExampleSettings()
  {
    addSetting<bool>(&add_brim, "add_brim", "", "Brim", "", 0, nullptr, e_NoUnit, e_Flags(0));
    addSetting<float>(&brim_distance_to_print_mm, "brim_distance_to_print_mm", "", "Brim", "", 0, nullptr,
                      e_Millimeters, e_Flags(0));
    addSetting<float>(&z_layer_height_mm, "z_layer_height_mm", "", "Slicing", "", 0, nullptr, e_Millimeters,
                      e_CanBePerLayer)
        ->key_values = {{0.2, 0.2}, {10, 0.3}};
  }
};

std::string loadCapturingStderr(EnumerableSettings &s, const std::string &file, bool &result)
{
  testing::internal::CaptureStderr();
  result = s.loadSettings(file);
  return testing::internal::GetCapturedStderr();
}

} // namespace

// ---- Writing -------------------------------------------------------------------------

// The example file: declaration line, one empty element per setting in key
// order, the per-height keys as "%f" attributes after the value.
TEST(XmlWriter, ExampleMatchesGolden)
{
  ExampleSettings s;
  EXPECT_EQ(P::writeSettingsXml(s.settings()), golden("example.xml"));
}

// Ratios with display flag, a choice beyond its list (written as the last
// entry), a text holding a double quote (single-quoted by TinyXML), a field
// setting's empty value, a hidden setting left out, a 2x1x1 field and an
// overhang block.
TEST(XmlWriter, ExtrasMatchGolden)
{
  Sample s;
  s.choice = 7;
  s.name = "say \"hi\" & <bye>";
  t_Ratios r;
  r.data()[0] = 0.5f;
  r.data()[4] = 1.0f;
  s.rMix->editRare().key_ratios = {{1.5f, r}};
  s.rMix->key_values_display_only = true;
  s.rSpeed->flags = I::e_Hidden;
  s.rDensity->editRare().field.allocate(2, 1, 1);
  s.rDensity->editRare().field.at(0, 0, 0) = LibOrn::Math::v4b(1, 2, 3, 4);
  s.rDensity->editRare().field.at(1, 0, 0) = LibOrn::Math::v4b(255, 0, 0, 0);
  s.rDensity->editRare().field_box_mm =
      LibOrn::Geometry::AAB<3, float>(LibOrn::Math::v3f(0, 0, 0), LibOrn::Math::v3f(10, 1, 2));
  t_Record points = s.addOverhangPointList("overhang_points", "Supports");
  t_overhang_point p;
  p.pos = LibOrn::Math::v2i(3, -4);
  p.slice = 5;
  p.required = 1;
  points->editRare().overhang_points = {p};
  points->editRare().overhang_points_slices = {{0.0, 0.2}};
  points->editRare().overhang_points_world_corner_mm = LibOrn::Math::v2f(-10, 20);
  points->editRare().overhang_points_xy_mm_per_int = 0.001f;
  points->editRare().overhang_points_edited = true;
  EXPECT_EQ(P::writeSettingsXml(s.settings()), golden("extras.xml"));
}

// ---- Reading -------------------------------------------------------------------------

TEST(XmlReader, ValuesByType)
{
  struct t_case
  {
    const char *element;
    const char *key;
    const char *expected; // value text after reading
  } cases[] = {
      {"<z_layer_height_mm value=\"0.5\" />", "z_layer_height_mm", "0.5"},
      {"<z_layer_height_mm value=\"0.001\" />", "z_layer_height_mm", "0.005"}, // clamped to the minimum
      {"<z_layer_height_mm value=\"abc\" />", "z_layer_height_mm",
       "0.005"}, // no number reads 0, then clamped
      {"<z_layer_height_mm value=\"&lt;missing&gt;\" />", "z_layer_height_mm", "0.2"},
      {"<num_shells value=\"3.7\" />", "num_shells", "3"},
      {"<add_brim value=\"TRUE\" />", "add_brim", "False"},
      {"<add_brim value=\"yes\" />", "add_brim", "False"},
      {"<add_brim value=\"1\" />", "add_brim", "True"},
      {"<material_name value=\"three word name\" />", "material_name", "three word name"},
      {"<infill_quality value=\"ultra\" />", "infill_quality", "mid"},
      {"<infill_quality value=\"low\" />", "infill_quality", "low"},
      {"<mixing_ratios value=\"(0.1,0.2)\" />", "mixing_ratios", "(0.1,0.2,0,0)"},
      {"<mixing_ratios value=\"(0.3,0.4\" />", "mixing_ratios", "(0.3,0.4,0,0)"},
      {"<mixing_ratios value=\"()\" />", "mixing_ratios", "(0,0,0,0)"},
      {"<unknown_key value=\"1\" /><add_brim />", "add_brim", "True"},
      // Wrapped in a root element: every element at any depth is visited.
      {"<root><num_shells value=\"5\" /></root>", "num_shells", "5"},
      // Two elements of one key: the first in document order is applied last.
      {"<num_shells value=\"6\" /><num_shells value=\"7\" />", "num_shells", "6"},
  };
  TempFolder tmp;
  for (const auto &c : cases) {
    Sample s;
    writeFile(tmp.file("s.xml"), std::string("<?xml version=\"1.0\" ?>\n") + c.element + "\n");
    bool ok = false;
    loadCapturingStderr(s, tmp.file("s.xml"), ok);
    EXPECT_TRUE(ok) << c.element;
    EXPECT_EQ(P::xmlValueText(*s.getSetting(c.key)), c.expected) << c.element;
    EXPECT_EQ(s.mix[4], 9.0f);
  }
}

TEST(XmlReader, KeysAndFlags)
{
  TempFolder tmp;
  Sample s;
  s.rLayer->key_values = {{1, 1}};
  s.rSpeed->flags = I::e_Hidden;
  writeFile(tmp.file("s.xml"),
            "<?xml version=\"1.0\" ?>\n"
            "<print_speed_mm_per_sec value=\"20\" num_key_values=\"2\" key_values:000:key=\"1.5\" "
            "key_values:000:value=\"30\" />\n"
            "<mixing_ratios value=\"(1,0)\" num_key_ratios=\"1\" key_ratios:000:key=\"2\" "
            "key_ratios:000:value:001=\"0.5\" key_values_display_only=\"1\" />\n");
  bool ok = false;
  loadCapturingStderr(s, tmp.file("s.xml"), ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(s.speed, 20.0f); // hidden settings are still read
  // Key 1 is missing from the element: it reads as height 0, value 0.
  ASSERT_EQ(s.rSpeed->key_values.size(), 2u);
  EXPECT_EQ(s.rSpeed->key_values[0], std::make_pair(1.5, 30.0));
  EXPECT_EQ(s.rSpeed->key_values[1], std::make_pair(0.0, 0.0));
  EXPECT_FALSE(s.rSpeed->key_values_display_only);
  ASSERT_EQ(s.rMix->rare().key_ratios.size(), 1u);
  EXPECT_EQ(s.rMix->rare().key_ratios[0].first, 2.0f);
  EXPECT_EQ(s.rMix->rare().key_ratios[0].second[1], 0.5f);
  EXPECT_EQ(s.rMix->rare().key_ratios[0].second[0], 0.0f);
  EXPECT_TRUE(s.rMix->key_values_display_only);
  // The file gives no keys for the layer height: they stay.
  EXPECT_EQ(s.rLayer->key_values.size(), 1u);
}

// ---- Messages --------------------------------------------------------------------------

TEST(SettingsFiles, UnsupportedExtensionsAreRefusedWithoutTouchingFiles)
{
  TempFolder tmp;
  struct t_case
  {
    std::string file, extension;
  } cases[] = {
      {tmp.file("s.XML"), "XML"},   {tmp.file("s.Lua"), "Lua"},
      {tmp.file("s.json"), "json"}, {tmp.path() + "/.hidden/settings", "hidden/settings"},
      {"settings", "settings"},
  };
  Sample s;
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.saveSettings(c.file, "h"));
    EXPECT_FALSE(s.loadSettings(c.file));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "[settings] Extension '" + c.extension + "' not supported.\n";
    EXPECT_EQ(err, line + line);
    EXPECT_FALSE(std::filesystem::exists(c.file));
  }
}

TEST(SettingsFiles, MissingAndUnreadableFiles)
{
  TempFolder tmp;
  Sample s;
  bool ok = true;
  const std::string missing = tmp.file("none.xml");
  std::string err = loadCapturingStderr(s, missing, ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(
      err.find("[settings] file '" + missing + "'.\n[settings] No settings file '" + missing + "' found.\n"),
      std::string::npos);
  writeFile(tmp.file("bad.xml"), "<?xml version=\"1.0\" ?>\n<num_shells value=\"3\" \n");
  err = loadCapturingStderr(s, tmp.file("bad.xml"), ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find("\x1b[33m[settings] Warning: could not read settings file '" + tmp.file("bad.xml") +
                     "\x1b[37m\n"),
            std::string::npos);
  EXPECT_EQ(s.walls, 2);
  err = loadCapturingStderr(s, tmp.file("none.lua"), ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find("[settings] file  '" + tmp.file("none.lua") + "' does not exist.\n"), std::string::npos);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(s.saveSettings(tmp.path() + "/no/such/folder/s.xml", ""));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[settings] could not save file '" + tmp.path() +
                                                        "/no/such/folder/s.xml'.\n"),
            std::string::npos);
}

// A file nesting 200,000 elements deep once crashed the XML parser: it is
// refused before parsing, naming the file, by both readers.
TEST(SettingsFiles, DeeplyNestedXmlIsRefusedWithoutParsing)
{
  TempFolder tmp;
  std::string deep = "<?xml version=\"1.0\" ?>\n";
  for (int i = 0; i < 200000; ++i) {
    deep += "<a>";
  }
  writeFile(tmp.file("deep.xml"), deep);
  EnumerableSettings s;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(s.loadSettings(tmp.file("deep.xml")));
  EXPECT_EQ(s.loadSettingValueFromFile_xml(tmp.file("deep.xml"), "printer"), "");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("'" + tmp.file("deep.xml") + "' nests its elements deeper than 1000 levels"),
            std::string::npos)
      << err;
}

// The XML readers had no bound on the file's size (Lua files had theirs),
// and opened a FIFO put under a settings file's name after the test of the
// name, waiting for a writer.  Both formats, every reader: a file over the
// bound or not a regular file is refused at once, naming it.
TEST(SettingsFiles, EveryReaderBoundsTheFileAndWaitsOnNoFifo)
{
  TempFolder tmp;
  const std::string big = "<?xml version=\"1.0\" ?>\n<num_shells value=\"7\" />\n" + std::string(200, ' ');
  writeFile(tmp.file("big.xml"), big);
  writeFile(tmp.file("big.lua"), "num_shells = 7\n" + std::string(200, '-'));
  for (const char *fifo : {"pipe.xml", "pipe.lua"}) {
    ASSERT_EQ(mkfifo(tmp.file(fifo).c_str(), 0600), 0);
  }
  const size_t bound = maxLuaFileBytes();
  setMaxLuaFileBytes(100);
  struct t_Case
  {
    const char *file, *cause;
  } cases[] = {
      {"big.xml", "larger than 100 bytes"},
      {"big.lua", "larger than 100 bytes"},
      {"pipe.xml", "it is not a regular file (a FIFO, device or socket)"},
      {"pipe.lua", "it is not a regular file (a FIFO, device or socket)"},
  };
  for (const t_Case &c : cases) {
    const std::string file = tmp.file(c.file);
    const bool xml = std::string(c.file).find(".xml") != std::string::npos;
    Sample s;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.loadSettings(file)) << c.file;
    EXPECT_EQ(xml ? s.loadSettingValueFromFile_xml(file, "num_shells")
                  : s.loadSettingValueFromFile_lua(file, "num_shells"),
              "")
        << c.file;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.cause), std::string::npos) << c.file << ": " << err;
    EXPECT_EQ(s.walls, 2) << c.file;
    testing::internal::CaptureStderr();
    try {
      s.loadCheckedSettings(file);
      ADD_FAILURE() << c.file << ": no error";
    } catch (const Fatal &e) {
      EXPECT_EQ(std::string(e.message()).rfind("[settings] ", 0), 0u) << e.message();
      EXPECT_NE(std::string(e.message()).find("'" + file + "'"), std::string::npos) << e.message();
      EXPECT_NE(std::string(e.message()).find(c.cause), std::string::npos) << e.message();
    }
    testing::internal::GetCapturedStderr();
  }
  setMaxLuaFileBytes(bound);
}

TEST(SettingsFiles, SingleValueReaders)
{
  TempFolder tmp;
  writeFile(tmp.file("v.xml"), "<?xml version=\"1.0\" ?>\n<printer />\n<printer value=\"Creality CR-10\" />\n"
                               "<other><printer value=\"nested\" /></other>\n");
  writeFile(tmp.file("v.lua"), "printer = \"Prusa i3\"\nlayers = 12\nfraction = 2.5\nflag = true\n");
  EnumerableSettings s;
  testing::internal::CaptureStderr();
  // Visited last to first: the nested element comes before the plain one.
  EXPECT_EQ(s.loadSettingValueFromFile_xml(tmp.file("v.xml"), "printer"), "nested");
  EXPECT_EQ(s.loadSettingValueFromFile_xml(tmp.file("v.xml"), "absent"), "");
  EXPECT_EQ(s.loadSettingValueFromFile_lua(tmp.file("v.lua"), "printer"), "Prusa i3");
  EXPECT_EQ(s.loadSettingValueFromFile_lua(tmp.file("v.lua"), "layers"), "12");
  EXPECT_EQ(s.loadSettingValueFromFile_lua(tmp.file("v.lua"), "fraction"), "2.5");
  EXPECT_EQ(s.loadSettingValueFromFile_lua(tmp.file("v.lua"), "flag"), "");
  EXPECT_EQ(s.loadSettingValueFromFile_lua(tmp.file("none.lua"), "printer"), "");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[settings] No settings file '" + tmp.file("none.lua") + "' found.\n"),
            std::string::npos);
  writeFile(tmp.file("x.xml"), "<?xml version=\"1.0\" ?>\n<printer />\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.loadSettingValueFromFile_xml(tmp.file("x.xml"), "printer"), "");
  testing::internal::GetCapturedStderr();
}

// ---- Bad content -------------------------------------------------------------------------

TEST(XmlReader, BadContentIsRefusedWithAFatalNamingFileAndKey)
{
  const std::string field = P::packAndEncode(reinterpret_cast<const unsigned char *>("abcdefgh"), 8);
  struct t_case
  {
    const char *name;
    std::string element;
    const char *message;
  } cases[] = {
      {"FieldSizesOverflow",
       "<infill_density_field value=\"1\" field_sx=\"65536\" field_sy=\"65536\" field_sz=\"65536\" field=\"" +
           field + "\" />",
       "has a field of 65536 x 65536 x 65536 texels"},
      {"FieldSizeNegative",
       "<infill_density_field value=\"1\" field_sx=\"2\" field_sy=\"-1\" field_sz=\"1\" field=\"" + field +
           "\" />",
       "has invalid field sizes 2 x -1 x 1"},
      {"FieldTooShort",
       "<infill_density_field value=\"1\" field_sx=\"4\" field_sy=\"1\" field_sz=\"1\" field=\"" + field +
           "\" />",
       "packed data holds fewer bytes than the 16 expected"},
      // The Lua and XML readers share the decoder that refuses over-long
      // streams (the extra bytes were dropped silently before).
      {"FieldTooLong",
       "<infill_density_field value=\"1\" field_sx=\"1\" field_sy=\"1\" field_sz=\"1\" field=\"" + field +
           "\" />",
       "packed data holds more bytes than the 4 expected"},
      {"FieldNotPacked",
       "<infill_density_field value=\"1\" field_sx=\"1\" field_sy=\"1\" field_sz=\"1\" field=\"AAAA\" />",
       "[ArrayHelpers::unpack] error"},
      {"KeysAndField",
       "<infill_density_field value=\"1\" num_key_values=\"1\" key_values:000:key=\"1\" "
       "key_values:000:value=\"2\" "
       "field_sx=\"2\" field_sy=\"1\" field_sz=\"1\" field=\"" +
           field + "\" />",
       "would hold per-height values and a painted field together"},
      {"HugeKeyCount", "<print_speed_mm_per_sec value=\"1\" num_key_values=\"2000000000\" />",
       "per-height keys"},
      {"NegativeSliceCount",
       "<overhang_points overhang_points_num=\"1\" overhang_points_slices_num=\"-3\" />",
       "overhang slice count -3"},
  };
  TempFolder tmp;
  for (const auto &c : cases) {
    Sample s;
    s.addOverhangPointList("overhang_points", "Supports");
    writeFile(tmp.file("bad.xml"), "<?xml version=\"1.0\" ?>\n" + c.element + "\n");
    testing::internal::CaptureStderr();
    try {
      s.loadSettings(tmp.file("bad.xml"));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Fatal &e) {
      EXPECT_NE(std::string(e.message()).find(c.message), std::string::npos) << c.name << ": " << e.message();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(s.rDensity->hasField()) << c.name;
    EXPECT_TRUE(s.rDensity->key_values.empty()) << c.name;
  }
}

TEST(XmlReader, FileKeysOnARecordHoldingAFieldAreRefused)
{
  TempFolder tmp;
  Sample s;
  s.rDensity->editRare().field.allocate(1, 1, 1);
  writeFile(tmp.file("k.xml"),
            "<?xml version=\"1.0\" ?>\n<infill_density_field value=\"1\" num_key_values=\"1\" />\n");
  testing::internal::CaptureStderr();
  EXPECT_THROW(s.loadSettings(tmp.file("k.xml")), Fatal);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s.rDensity->key_values.empty());
}

// ---- Saving never loses the previous file ---------------------------------------------------

// With a file size limit below the new content, the write fails part way:
// the previous settings file must survive whole (saving used to truncate it
// first).
TEST(SettingsFiles, FailedSaveKeepsThePreviousFile)
{
  TempFolder tmp;
  const std::string file = tmp.file("custom.lua");
  const std::string old = "-- the user's settings\nnum_shells = 4\n";
  writeFile(file, old);
  Sample s;
  s.rDensity->editRare().field.allocate(64, 64, 16); // a large packed text
  for (uint32_t n = 0; n < s.rDensity->rare().field.size(); ++n) {
    s.rDensity->editRare().field[int(n)] = LibOrn::Math::v4b(n * 7919 % 251, n % 13, n % 7, n);
  }
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  testing::internal::CaptureStderr();
  const bool lua = s.saveSettings(file, "h");
  const bool xml = s.saveSettings(tmp.file("custom.xml"), "h");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(lua);
  EXPECT_FALSE(xml);
  EXPECT_NE(err.find("[settings] could not save file '" + file + "'."), std::string::npos);
  EXPECT_EQ(readFile(file), old);
  EXPECT_FALSE(std::filesystem::exists(tmp.file("custom.xml")));
  // No temporary file is left behind.
  size_t entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(tmp.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  // And a save that succeeds replaces the file and keeps its permissions.
  chmod(file.c_str(), 0640);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(s.saveSettings(file, "h"));
  testing::internal::GetCapturedStderr();
  EXPECT_NE(readFile(file), old);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// ---- Packed blocks ---------------------------------------------------------------------------

TEST(PackedBlocks, RoundTripAndEdgeCases)
{
  t_overhang_point p;
  p.pos = LibOrn::Math::v2i(123456789, -987654321);
  p.slice = 4242;
  p.dir = LibOrn::Math::v2f(0.3f, -0.7f);
  p.free_distance = 1e30f;
  p.required = 1;
  const std::string text = P::packAndEncode(reinterpret_cast<const unsigned char *>(&p), 28);
  EXPECT_GT(text.size(), 40u); // longer than the Base64 of the 28 bytes themselves
  t_overhang_point q;
  P::decodeAndUnpack(text, reinterpret_cast<unsigned char *>(&q), 28);
  EXPECT_EQ(q.pos, p.pos);
  EXPECT_EQ(q.free_distance, p.free_distance);
  // Zero bytes: the Base64 of an empty zlib stream, read back with count 0.
  const std::string empty = P::packAndEncode(nullptr, 0);
  EXPECT_FALSE(empty.empty());
  P::decodeAndUnpack(empty, nullptr, 0);
  // A line break ends the Base64 text: what precedes it is a cut stream.
  const std::string broken = text.substr(0, 8) + "\n" + text.substr(8);
  EXPECT_THROW(P::decodeAndUnpack(broken, reinterpret_cast<unsigned char *>(&q), 28), Fatal);
  // A stream of more bytes than asked for is refused, as the shared decoder
  // does for every stored block (they used to be dropped silently here).
  unsigned char first[4];
  EXPECT_THROW(P::decodeAndUnpack(text, first, 4), Fatal);
  // A stream of fewer bytes than asked for is refused.
  unsigned char more[40];
  EXPECT_THROW(P::decodeAndUnpack(text, more, 40), Fatal);
}
