// The record, declaring settings, lookup and assignment, groups, and the
// plug-in face of the registry.

#include "TestHelpers.h"

#include "libcore/EnumerableSettingsPersistence.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <climits>

using namespace SettingsTest;
using LibOrn::Errors::Fatal;

// The registry only passes scenes on to the overrides of the slicing
// services; this stand-in node lets the tests make an empty scene handle.
class CSGTree
{
public:
  virtual ~CSGTree() {}
  // The tests below pass only default-constructed handles to this type, so neither member is
  // called through them. The class has to be complete all the same wherever a handle to it may
  // destroy its node.
  virtual void applyOnChildren(std::function<void(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> &)>) {}
};

// ---- The record ----------------------------------------------------------------

TEST(SettingRecord, DefaultRecordIsEmpty)
{
  EnumerableSettings::t_setting_nfo r;
  EXPECT_EQ(r.type, I::e_None);
  EXPECT_EQ(int(r.flags), 0);
  EXPECT_EQ(r.rawptr, nullptr);
  EXPECT_EQ(r.num_components, 0);
  EXPECT_TRUE(r.key_values.empty());
  EXPECT_FALSE(r.hasField());
  // A minimum above the maximum marks a box that holds no point, whereas zeros in both corners
  // would describe a box holding the origin. The minimum starts at the largest finite float. These
  // reads go through rare() on a fresh record and must give the defaults without anything having
  // been set up first.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(r.rare().field_box_mm.mins[i], r.rare().field_box_mm.maxs[i]);
    EXPECT_EQ(r.rare().field_box_mm.mins[i], 3.4028235e38f);
  }
  EXPECT_EQ(r.rare().frame_radius, 1.0f);
  EXPECT_TRUE(r.numbered_written);
  EXPECT_EQ(r.rare().field_fill_values[0], 0.5f); // as the registry declares every setting
}

TEST(SettingRecord, UnitStrings)
{
  EXPECT_EQ(EnumerableSettings::unitString(I::e_NoUnit), "");
  EXPECT_EQ(EnumerableSettings::unitString(I::e_Millimeters), "mm");
  EXPECT_EQ(EnumerableSettings::unitString(I::e_DegreesCelsius), "C");
  EXPECT_EQ(EnumerableSettings::unitString(I::e_MillimetersPerSecond), "mm/s");
  EXPECT_EQ(EnumerableSettings::unitString(I::e_Percent), "%");
  EXPECT_EQ(EnumerableSettings::unitString(I::e_WholeNumber), "");
  // The two bytes are the UTF-8 encoding of the degree sign, so this text is two bytes long
  // although it shows as one character.
  EXPECT_EQ(EnumerableSettings::unitString(I::e_Degrees), "\xC2\xB0");
  // Plain integers cast to the enum give the empty text as well, the same answer as for a setting
  // without a unit, so a caller can append the result to a number without checking the unit first.
  EXPECT_EQ(EnumerableSettings::unitString(I::e_Units(7)), "");
  EXPECT_EQ(EnumerableSettings::unitString(I::e_Units(-1)), "");
}

TEST(SettingRecord, LastReferenceFreesTheRecordButNotTheOwnersVariable)
{
  // Declared outside the inner block so that it outlives the registry and the handle. At the
  // closing brace r goes first and then s, in reverse order of declaration, which drops the
  // record's last reference. The variable lives on the stack, so a record that tried to free what
  // rawptr points at would corrupt memory here.
  float value = 3.0f;
  {
    EnumerableSettings s;
    t_Record r = s.addSetting<float>(&value, "k", "K", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
    EXPECT_EQ(r.refCount(), 3u); // the caller, the settings map, the group map
  }
  EXPECT_EQ(value, 3.0f);
}

// ---- Declaring ----------------------------------------------------------------------

TEST(Declaring, TypedDeclarationFillsTheRecord)
{
  Sample s;
  EXPECT_EQ(s.rLayer->type, I::e_Float);
  // The record keeps the addresses of the value and of its two limits, not copies of them. Those
  // variables must therefore stay in place for as long as the record is used.
  EXPECT_EQ(s.rLayer->rawptr, &s.layer_height);
  EXPECT_EQ(s.rLayer->rawptr_min, &s.minLayer);
  EXPECT_EQ(s.rLayer->rawptr_max, &s.maxLayer);
  EXPECT_EQ(s.rLayer->num_components, 1);
  EXPECT_EQ(s.rLayer->units, I::e_Millimeters);
  EXPECT_EQ(s.rLayer->rank, 1);
  EXPECT_EQ(s.rLayer->label, "Layer height");
  EXPECT_FALSE(s.rLayer->key_values_display_only);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.rLayer->rare().field_fill_values[i], 0.5f);
    EXPECT_EQ(s.rLayer->rare().field_brush_values[i], 0.5f);
  }
  EXPECT_EQ(s.rWalls->type, I::e_Int);
  EXPECT_EQ(s.rBrim->type, I::e_Bool);
  EXPECT_EQ(s.rMix->type, I::e_Ratios);
  // The component count, and not the size of the array behind the setting, tells how many ratios
  // belong to it. SetStringValueByType relies on this: it checks that the array's fifth entry
  // stays untouched.
  EXPECT_EQ(s.rMix->num_components, 4);
  EXPECT_EQ(s.rChoice->type, I::e_Select);
  EXPECT_EQ(s.rChoice->selections.size(), 3u);
  // Comparing raw pointers shows that the settings map and the group map refer to one record. Two
  // equal but separate records would drift apart at the first edit.
  EXPECT_EQ(s.getSetting("z_layer_height_mm").raw(), s.rLayer.raw());
  EXPECT_EQ(s.groups().at("Slicing").find("z_layer_height_mm")->second.raw(), s.rLayer.raw());
}

TEST(Declaring, DuplicateKeysAreRefused)
{
  float a = 1.0f, b = 2.0f;
  int c = 0;
  EnumerableSettings s;
  t_Record first =
      s.addSetting<float>(&a, "z_layer_height_mm", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  // A refused declaration is reported by a null handle, not by an exception, so a caller that
  // wants to use the new record must test it first. The existing record stays bound to a, and b is
  // never connected to the registry.
  EXPECT_TRUE(
      s.addSetting<float>(&b, "z_layer_height_mm", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0))
          .isNull());
  EXPECT_EQ(s.getSetting("z_layer_height_mm")->rawptr, &a);
  // A choice under an existing key is refused the same way, not handed out
  // as a record that the registry does not hold.
  EXPECT_TRUE(s.addSelectSetting(&c, "z_layer_height_mm", {"x"}, "", "G", "", nullptr, nullptr, 0, nullptr,
                                 I::e_NoUnit, I::e_Flags(0))
                  .isNull());
  EXPECT_EQ(s.getSetting("z_layer_height_mm").raw(), first.raw());
  // The forms that adjust the new record throw the checked-pointer error.
  EXPECT_THROW(s.addSetting("z_layer_height_mm", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0)), Fatal);
  EXPECT_THROW(s.addSetting("z_layer_height_mm", "", "G", "", 0, false, nullptr, nullptr), Fatal);
  EXPECT_THROW(s.addOverhangPointList("z_layer_height_mm", "G"), Fatal);
  // This is not a duplicate but an empty handle: there is no record to take a name or group from,
  // so it raises the same error type. The count on the next line shows that none of the failed
  // attempts left an entry behind.
  EXPECT_THROW(s.addSetting(t_Record()), Fatal);
  EXPECT_EQ(s.settings().size(), 1u);
}

TEST(Declaring, GroupRanksAndTitles)
{
  float v = 0;
  EnumerableSettings s;
  // Ranking a group that has no settings yet is allowed, and the rank waits for it. The four
  // settings below share the variable v, which is fine because keys have to be unique, not the
  // variables they are bound to.
  s.setGroupRank("Travel", 7);
  s.addSetting<float>(&v, "a", "", "Brush_3", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<float>(&v, "b", "", "Multi material", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<float>(&v, "c", "", "Extruder_head_2", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<float>(&v, "d", "", "Travel", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  EXPECT_EQ(s.groupRanks().at("Brush_3"), 0);
  EXPECT_EQ(s.groupTitles().at("Brush_3"), "Brush 3");
  EXPECT_EQ(s.groupTitles().at("Multi material"), "Multi material");
  // The last underscore becomes a space and the earlier one stays: "Extruder_head_2" gives
  // "Extruder_head 2", just as "Brush_3" gives "Brush 3". A name without an underscore is its own
  // title.
  EXPECT_EQ(s.groupTitles().at("Extruder_head_2"), "Extruder_head 2");
  EXPECT_EQ(s.groupRanks().at("Travel"), 7); // ranked before its first setting
  // Ranking after the declaration replaces the default rank of 0 and must leave the derived title
  // alone.
  s.setGroupRank("Brush_3", 40);
  EXPECT_EQ(s.groupRanks().at("Brush_3"), 40);
  EXPECT_EQ(s.groupTitles().at("Brush_3"), "Brush 3");
}

TEST(Declaring, RemovingTheLastSettingOfAGroupRemovesTheGroup)
{
  float v = 0;
  EnumerableSettings s;
  t_Record a = s.addSetting<float>(&v, "a", "", "Custom", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<float>(&v, "b", "", "Custom", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.removeSetting("a");
  // Removing a key that was not declared does nothing, so callers need not look it up first.
  s.removeSetting("unknown");
  EXPECT_TRUE(s.getSetting("a").isNull());
  EXPECT_EQ(s.groups().at("Custom").size(), 1u);
  EXPECT_EQ(a->name, "a"); // held records live on
  // b is the last member of the group, so its removal also has to erase the group's rank. A rank
  // left behind would keep the empty group in the sorted list, since
  // getGroupsSortedByRankFromScene also returns groups that have a rank but no settings.
  s.removeSetting("b");
  EXPECT_TRUE(s.settings().empty());
  EXPECT_EQ(s.groups().count("Custom"), 0u);
  EXPECT_EQ(s.groupRanks().count("Custom"), 0u);
  // Declaring again starts a fresh group.
  s.addSetting<float>(&v, "a", "", "Custom", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  EXPECT_EQ(s.groupRanks().at("Custom"), 0);
}

TEST(Declaring, FieldButtonAndOverhangForms)
{
  EnumerableSettings s;
  t_Record field =
      s.addSetting("seam_field", "Paint seams", "Seams", "", 0, nullptr, I::e_Percent, I::e_CanBeField);
  EXPECT_EQ(field->type, I::e_Field);
  // This form takes no variable, so there is no address to read a value through. Code that
  // dereferences rawptr must check the type or the pointer first, even though the component count
  // is 1.
  EXPECT_EQ(field->rawptr, nullptr);
  EXPECT_EQ(field->num_components, 1);
  int clicks = 0;
  // The lambda captures clicks by reference, so the record must not be clicked after this test
  // returns. The second button gets a null callback and is therefore not clicked here.
  t_Record button = s.addSetting(
      "run", "Run", "Tools", "", 0, true, [&clicks]() { ++clicks; }, nullptr);
  t_Record button2 = s.addSetting("run2", "Run", "Tools", "", 0, false, nullptr, nullptr);
  EXPECT_EQ(button->type, I::e_Button);
  EXPECT_EQ(int(button->flags), 8);
  EXPECT_EQ(int(button2->flags), 0);
  // A button has no variable from its caller; its pointer leads into the record's own rarely held
  // state instead. The address is good only as long as that state exists.
  EXPECT_EQ(button->rawptr, &button->rare().parameters_open);
  EXPECT_EQ(button->units, I::e_NoUnit);
  EXPECT_TRUE(button->rare().optimizer.isNull());
  button->rare().on_click();
  EXPECT_EQ(clicks, 1);
  t_Record points = s.addOverhangPointList("overhang_points", "Tools");
  EXPECT_EQ(points->type, I::e_OverhangPoints);
  // INT_MAX is the largest rank an int can hold, so in an ascending sort by rank nothing can come
  // after the point list.
  EXPECT_EQ(points->rank, INT_MAX);
  EXPECT_EQ(points->label, "Overhang point");
}

TEST(Declaring, ReadyMadeRecordIsSharedNotCopied)
{
  EnumerableSettings s;
  t_Record r(new EnumerableSettings::t_setting_nfo());
  r->name = "tweak_radius";
  r->group = "Tweaks_1";
  s.addSetting(r);
  // The registry stores the handle it was given, so later edits through r also change the
  // registered setting.
  EXPECT_EQ(s.getSetting("tweak_radius").raw(), r.raw());
  EXPECT_EQ(s.groupTitles().at("Tweaks_1"), "Tweaks 1");
  t_Record other(new EnumerableSettings::t_setting_nfo());
  other->name = "tweak_radius";
  other->group = "Tweaks_1";
  // A second record under a taken name is dropped without an exception or a return value to test.
  // A caller can find out only by looking the key up again and comparing pointers, as the next
  // line does.
  s.addSetting(other);
  EXPECT_EQ(s.getSetting("tweak_radius").raw(), r.raw());
}

// ---- Rarely held state --------------------------------------------------------------------

// Editing a copy (a script's record copy, a snapshot) must never reach
// the original's points, field or frame.
TEST(RareState, CopiesOfARecordHoldBlocksOfTheirOwn)
{
  // The original gets one entry of three kinds: a vector, a field with storage of its own, and a
  // plain number. A copy that duplicated the block but shared the field's storage would pass for
  // the vector and the number and fail for the field.
  EnumerableSettings::t_setting_nfo a;
  t_overhang_point p;
  p.pos = LibOrn::Math::v2i(3, 4);
  a.editRare().overhang_points = {p};
  a.editRare().field.allocate(1, 1, 1);
  a.editRare().field[0] = LibOrn::Math::v4b(7, 0, 0, 0);
  a.editRare().frame_radius = 2.0f;

  EnumerableSettings::t_setting_nfo copied(a);
  EnumerableSettings::t_setting_nfo assigned;
  assigned = a;
  // Copy construction and copy assignment are separate code paths, and either could share the
  // block while the other does not, so both copies go through the same checks.
  for (EnumerableSettings::t_setting_nfo *c : {&copied, &assigned}) {
    ASSERT_TRUE(c->hasRare());
    EXPECT_NE(&c->rare(), &a.rare());
    EXPECT_EQ(c->rare().overhang_points.size(), 1u);
    EXPECT_EQ(c->rare().field[0], LibOrn::Math::v4b(7, 0, 0, 0));
    c->editRare().overhang_points.clear();
    // This write is the telling one: if the copy shared its voxels with the original, a would read
    // 9 instead of 7 after the loop.
    c->editRare().field[0] = LibOrn::Math::v4b(9, 0, 0, 0);
    c->editRare().frame_radius = 5.0f;
  }
  EXPECT_EQ(a.rare().overhang_points.size(), 1u);
  EXPECT_EQ(a.rare().field[0], LibOrn::Math::v4b(7, 0, 0, 0));
  EXPECT_EQ(a.rare().frame_radius, 2.0f);

  // Assigning from a record without a block must also drop the block the target had. The radius
  // then reads as the default 1, not as the 5 written in the loop above.
  assigned = EnumerableSettings::t_setting_nfo(); // a record without one gives none
  EXPECT_FALSE(assigned.hasRare());
  EXPECT_EQ(assigned.rare().frame_radius, 1.0f);
  EXPECT_TRUE(a.hasRare());

  // A snapshot keeps its own field: a change made in place after the
  // capture is undone by the restore.
  Sample s;
  // The field is filled before the capture, so the snapshot has something to keep. A snapshot that
  // merely pointed at the live field would see the 41 written afterwards, and the restore would
  // bring back 41 instead of 40.
  s.rDensity->editRare().field.allocate(1, 1, 1);
  s.rDensity->editRare().field[0] = LibOrn::Math::v4b(40, 0, 0, 0);
  const EnumerableSettings::ValueSnapshot kept = s.captureValues();
  s.rDensity->editRare().field[0] = LibOrn::Math::v4b(41, 0, 0, 0);
  s.restoreValues(kept);
  EXPECT_EQ(s.rDensity->rare().field[0], LibOrn::Math::v4b(40, 0, 0, 0));
}

// The loops over every record (files, snapshots, plug-in queries, checks)
// only read: records that hold nothing rare must stay without a block, or
// the memory the block saves comes back at the first save.
TEST(RareState, ReadingEveryRecordGivesNoneABlock)
{
  TempFolder tmp;
  Sample s;
  s.rLayer->key_values = {{1.0, 0.3}}; // common state, kept in the record
  // hasRare() asks without creating a block, so the check cannot cause what it looks for. The text
  // passed in names the step just done, which tells a failing step apart from the earlier ones.
  const auto noneHasABlock = [&s](const char *after) {
    for (const auto &kv : s.settings()) {
      EXPECT_FALSE(kv.second->hasRare()) << kv.first << " after " << after;
    }
  };
  noneHasABlock("declaring");
  // The order matters: the XML file has to be written first, because the single-value read below
  // opens all.xml in both rounds. In the second round it reads the file left over from the first.
  for (const char *ext : {"xml", "lua"}) {
    const std::string file = tmp.file(std::string("all.") + ext);
    ASSERT_TRUE(s.saveSettings(file, "header"));
    noneHasABlock("saving");
    ASSERT_TRUE(s.loadSettings(file));
    ASSERT_TRUE(s.loadCheckedSettings(file));
    EXPECT_EQ(s.loadSettingValueFromFile_xml(tmp.file("all.xml"), "num_shells"), "2");
    noneHasABlock("loading");
  }
  // Both ways to fill a snapshot are tried: one record kept by hand, and the whole registry
  // captured at once. Restoring writes into the records, yet it must not create a block where
  // there was nothing to restore.
  EnumerableSettings::ValueSnapshot one;
  one.keep(s.rDensity);
  s.restoreValues(s.captureValues());
  s.restoreValues(one);
  noneHasABlock("a snapshot");
  for (const auto &kv : s.settings()) {
    const EnumerableSettings::t_setting_nfo &r = *kv.second;
    const auto handle = s.getSettingByName(kv.first);
    // The answer is dropped on purpose, here and for the calls below: what counts is that asking
    // leaves no block behind. valueAtHeight() returns one number, so it is asked only of the three
    // types that hold one.
    handle->isPerLayerSetting();
    if (r.type == I::e_Float || r.type == I::e_Int || r.type == I::e_Bool) {
      handle->valueAtHeight(1.0);
    }
    EXPECT_FALSE(handle->isFieldSetting()) << kv.first;
    EnumerableSettings::allowedValues(r);
    // A text that is not among the choices takes the refusal path. That path also looks through
    // the choices known but not offered, which live in the rarely held state, so it is a likely
    // place to create a block by mistake.
    EnumerableSettings::fitChoice(r, "none of them");
  }
  noneHasABlock("queries");
}

// ---- Lookup and assignment ---------------------------------------------------------------

TEST(Assignment, LookupOfUndeclaredKeysIsSilent)
{
  Sample s;
  EXPECT_TRUE(s.getSetting("nope").isNull());
  EXPECT_EQ(s.getSettingByName("nope"), nullptr);
  // These two calls have no expectation after them: the test passes if they return without an
  // exception, and the registry has nothing that could have changed.
  s.setValue<float>("nope", 1.0f);
  s.setStringValue("nope", "1", false);
}

TEST(Assignment, KeysAreFiledOnceInStringOrderAndLookupsAddNoText)
{
  // Keys past the inline buffer of a std::string, and bytes from 0x80 up
  // (UTF-8, and a lone 0xFF) that std::string orders after ASCII: settings
  // files and G-code comments list keys in this order.
  const std::vector<std::string> keys = {"z_\xc3\xa9paisseur_de_couche_mm",
                                         "z_layer_height_mm_of_brush_12",
                                         "Z_upper_case",
                                         "a",
                                         "\x7f_delete",
                                         "\xff_last"};
  float v = 0;
  EnumerableSettings s;
  for (const std::string &k : keys) {
    s.addSetting<float>(&v, k, "", "Custom", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  }
  std::vector<std::string> sorted = keys;
  // std::string compares bytes as unsigned values, which gives Z (0x5A), a (0x61), the two keys
  // starting with z (0x7A), 0x7F and then 0xFF. Of the two z keys the one with "l" (0x6C) after
  // the underscore precedes the one with 0xC3. A comparison on signed chars would move the bytes
  // from 0x80 up to the front.
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> byKey, byGroup;
  for (const auto &kv : s.settings()) {
    byKey.push_back(kv.first);
    // The map key and the record's name must be one stored text, not two equal ones. The group map
    // is checked in the same way below, so a long key costs its characters once however many
    // places refer to it.
    EXPECT_TRUE(kv.first.sharesStorageWith(kv.second->name)) << kv.first;
  }
  for (const auto &kv : s.groups().at("Custom")) {
    byGroup.push_back(kv.first);
    EXPECT_TRUE(kv.first.sharesStorageWith(kv.second->name)) << kv.first;
  }
  EXPECT_EQ(byKey, sorted);
  EXPECT_EQ(byGroup, sorted);

  // The count is taken before the lookups because a search that turned its argument into pooled
  // text would raise it. The missing key differs from a declared one in its last character alone,
  // so the comparison has to run to the end to tell them apart.
  const std::size_t pooled = LibOrn::CppHelpers::SharedText::pooledCount();
  const std::string missing = "z_layer_height_mm_of_brush_13";
  EXPECT_TRUE(s.settings().find(missing) == s.settings().end());
  EXPECT_EQ(s.settings().count(missing.c_str()), 0u);
  EXPECT_TRUE(s.getSetting(missing).isNull());
  EXPECT_EQ(s.findSetting(missing), nullptr);
  s.setValue<float>(missing, 1.0f);
  s.setStringValue(missing, "1", false);
  s.removeSetting(missing);
  EXPECT_EQ(LibOrn::CppHelpers::SharedText::pooledCount(), pooled);
  EXPECT_EQ(s.settings().size(), keys.size());
  EXPECT_EQ(s.settings().find(keys[1])->second->name, keys[1]);
}

TEST(Assignment, SetValueClampsIntoBoundVariables)
{
  float v = 50, lo = 0, hi = 100;
  EnumerableSettings s;
  // Both settings write to v, so the cases show the effect of the limits and nothing else. A null
  // limit leaves that side open: -5 becomes 0 under "both" but stays -5 under "max_only", while
  // 101 is cut to 100.
  s.addSetting<float>(&v, &lo, &hi, "both", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<float>(&v, nullptr, &hi, "max_only", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  struct t_case
  {
    const char *key;
    float in, out;
  } cases[] = {
      {"both", 150, 100}, {"both", -5, 0}, {"both", 42, 42}, {"max_only", -5, -5}, {"max_only", 101, 100}};
  for (const t_case &c : cases) {
    s.setValue<float>(c.key, c.in);
    EXPECT_EQ(v, c.out) << c.key << " " << c.in;
  }
}

// The registry and the file readers once treated NaN apart (kept as is by
// one, the minimum by the other): one rule now refuses it everywhere.
TEST(Assignment, NaNIsRefusedByEveryTypedStore)
{
  float v = 50, lo = 0, hi = 100;
  float frame[3] = {1, 2, 3};
  EnumerableSettings s;
  s.addSetting<float>(&v, &lo, &hi, "both", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<float>(&v, nullptr, nullptr, "free", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const char *key : {"both", "free"}) {
    // 42 is neither the start value nor one of the limits, so the check after the NaN tells a
    // refused store from one that was clamped to 0 or 100. Comparisons with NaN are false, which
    // is why clamping by comparison alone cannot be relied on to stop it.
    s.setValue<float>(key, 42.0f);
    s.setValue<float>(key, nan);
    EXPECT_EQ(v, 42.0f) << key;
    // The copied map holds handles to the same records, so a NaN let through by setValueIn() would
    // still land in v.
    EnumerableSettings::t_SettingMap settings = s.settings();
    EnumerableSettings::setValueIn<float>(settings, key, nan);
    EXPECT_EQ(v, 42.0f) << key;
  }
  EnumerableSettings::t_setting_nfo record;
  // The value is stored through the pointer passed in, here the middle of an array, while the
  // record supplies the limits and has none. The false result tells the caller that nothing was
  // written.
  EXPECT_FALSE(EnumerableSettings::storeClamped(record, &frame[1], nan));
  EXPECT_EQ(frame[1], 2.0f);
}

TEST(Assignment, SetStringValueByType)
{
  // The cases run in order on one Sample, and some depend on the value left before them: "0" and
  // "<missing>" are no choices, so infill_quality keeps the "high" set just earlier. Booleans
  // differ, since an unrecognised text such as "TRUE" is stored as false. Whole numbers are cut,
  // not rounded, so "4.9" gives 4. Missing ratios become 0 and surplus ones are dropped.
  struct t_case
  {
    const char *key;
    const char *text;
    const char *expect; // the setting read back in the XML value form
  } cases[] = {
      {"add_brim", "true", "True"},
      {"add_brim", "True", "True"},
      {"add_brim", "1", "True"},
      {"add_brim", "TRUE", "False"},
      {"add_brim", "", "False"},
      {"z_layer_height_mm", "0.3", "0.3"},
      {"z_layer_height_mm", "17", "5"},      // clamped
      {"z_layer_height_mm", "abc", "0.005"}, // no number: 0, then clamped
      {"print_speed_mm_per_sec", "12.5mm", "12.5"},
      {"num_shells", "4", "4"},
      {"num_shells", "4.9", "4"},
      {"num_shells", "99999999999", "10"}, // the int limit, then clamped
      {"infill_quality", "high", "high"},
      {"infill_quality", "0", "high"}, // choices are texts, never positions
      {"infill_quality", "<missing>", "high"},
      {"material_name", "My PLA from the shop", "My PLA from the shop"},
      {"mixing_ratios", "(0.1,0.2)", "(0.1,0.2,0,0)"},
      {"mixing_ratios", "(1,2,3,4,5,6)", "(1,2,3,4)"},
      {"mixing_ratios", "()", "(0,0,0,0)"},
      {"mixing_ratios", "(7,8", "(7,8,0,0)"},
  };
  Sample s;
  for (const auto &c : cases) {
    s.setStringValue(c.key, c.text, false);
    // Reading back through the XML text form lets one table cover several types, and shows that a
    // value set from text is written out as expected.
    const std::string back = EnumerableSettingsPersistence::xmlValueText(*s.getSetting(c.key));
    EXPECT_EQ(back, c.expect) << c.key << " <- '" << c.text << "'";
  }
  EXPECT_EQ(s.mix[4], 9.0f); // the fifth ratio is never touched
}

TEST(Assignment, SelectWithRepeatedOrNumericChoices)
{
  // The text "2" stands at positions 1 and 3, and position 2 holds "3", so the result tells the
  // possible rules apart: 1 would mean the first match, 2 would mean the text was read as a
  // position, and 3 means the search runs on to the last match. "4" matches nothing and leaves the
  // index alone.
  int index = 0;
  EnumerableSettings s;
  s.addSelectSetting(&index, "nozzle", {"1", "2", "3", "2"}, "", "G", "", nullptr, nullptr, 0, nullptr,
                     I::e_NoUnit, I::e_Flags(0));
  s.setStringValue("nozzle", "2", false);
  EXPECT_EQ(index, 3); // the last equal entry wins
  s.setStringValue("nozzle", "4", false);
  EXPECT_EQ(index, 3);
}

TEST(ValueRange, MinMaxByTypeAndUnits)
{
  float f = 10, flo = 5, fhi = 50;
  int i = 3, ilo = 2, ihi = 9;
  bool b = false;
  EnumerableSettings s;
  t_Record pct =
      s.addSetting<float>(&f, &flo, &fhi, "pct", "", "G", "", 0, nullptr, I::e_Percent, I::e_Flags(0));
  t_Record deg =
      s.addSetting<float>(&f, &flo, &fhi, "deg", "", "G", "", 0, nullptr, I::e_Degrees, I::e_Flags(0));
  t_Record fl =
      s.addSetting<float>(&f, &flo, &fhi, "fl", "", "G", "", 0, nullptr, I::e_Millimeters, I::e_Flags(0));
  t_Record in = s.addSetting<int>(&i, &ilo, &ihi, "in", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  t_Record ifree = s.addSetting<int>(&i, "ifree", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  t_Record bo = s.addSetting<bool>(&b, "bo", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  t_Record fi = s.addSetting("fi", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  struct t_case
  {
    t_Record r;
    float lo, hi;
  } cases[] = {{pct, 0, 100}, {deg, 0, 360}, {fl, 5, 50}, {in, 2, 9}, {ifree, 0, 1}, {bo, 0, 1}, {fi, 0, 1}};
  // Starting from -1 makes an output that was not written show up, since no case expects that
  // value. Percent and degrees have fixed ranges and ignore the declared 5 and 50, while
  // millimetres use them. Without limits an int gets 0 to 1, as do the bool and the field.
  for (const t_case &c : cases) {
    float lo = -1, hi = -1;
    EnumerableSettings::getParameter_min_max(c.r, lo, hi);
    EXPECT_EQ(lo, c.lo) << c.r->name;
    EXPECT_EQ(hi, c.hi) << c.r->name;
  }
  float lo, hi;
  EXPECT_THROW(EnumerableSettings::getParameter_min_max(t_Record(), lo, hi), Fatal);
}

TEST(ValueRange, SizesRefuseWhatCannotBeASizeAndOthersClamp)
{
  float height = 0.2f, heightLo = 0.05f, heightHi = 1.0f; // zero is no height
  float wall = 1.0f, wallLo = 0.0f;                       // zero walls: none
  float free = 1.0f;                                      // a size without bounds
  float speed = 50.0f, speedLo = 1.0f, speedHi = 200.0f;  // not a size
  int count = 2, countLo = 1, countHi = 10;
  // The size flag changes what happens below the range. A size asked to be negative, or zero where
  // its minimum is above zero, is refused, while a small positive one is raised to the minimum. A
  // plain setting is clamped in both cases, so speed -5 becomes 1 but height -0.05 is turned down.
  const I::e_Flags size = I::e_Size, plain = I::e_Flags(0);
  EnumerableSettings s;
  s.addSetting<float>(&height, &heightLo, &heightHi, "height", "", "G", "", 0, nullptr, I::e_Millimeters,
                      size);
  s.addSetting<float>(&wall, &wallLo, nullptr, "wall", "", "G", "", 0, nullptr, I::e_Millimeters, size);
  s.addSetting<float>(&free, nullptr, nullptr, "free", "", "G", "", 0, nullptr, I::e_Millimeters, size);
  s.addSetting<float>(&speed, &speedLo, &speedHi, "speed", "", "G", "", 0, nullptr, I::e_NoUnit, plain);
  s.addSetting<int>(&count, &countLo, &countHi, "count", "", "G", "", 0, nullptr, I::e_NoUnit, plain);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto F = EnumerableSettings::e_Fits, C = EnumerableSettings::e_Clamped,
             R = EnumerableSettings::e_Refused;
  struct t_case
  {
    const char *key;
    double asked;
    EnumerableSettings::e_Fit fit;
    // For a refused value this repeats what was asked, and for a fitting one it is the asked
    // double unchanged. A clamped value comes from the float limit, so the case for 0.01 expects
    // double(0.05f), which is not equal to the double 0.05. The whole-number setting refuses 2.5
    // instead of rounding it.
    double used;
  } cases[] = {
      {"height", 0.3, F, 0.3}, {"height", 0.01, C, double(0.05f)},
      {"height", 5, C, 1},     {"height", -0.05, R, -0.05},
      {"height", 0, R, 0},     {"wall", 0, F, 0},
      {"wall", -1, R, -1},     {"free", -0.001, R, -0.001},
      {"free", 1e6, F, 1e6},   {"speed", -5, C, 1},
      {"speed", 0, C, 1},      {"speed", 500, C, 200},
      {"count", -3, C, 1},     {"count", 12, C, 10},
      {"count", 4, F, 4},      {"count", 2.5, R, 2.5},
      {"free", 1e39, R, 1e39}, // no float holds it
  };
  for (const t_case &c : cases) {
    const EnumerableSettings::t_Fit fit = EnumerableSettings::fitValue(*s.getSetting(c.key), c.asked);
    EXPECT_EQ(fit.fit, c.fit) << c.key << " " << c.asked;
    EXPECT_EQ(fit.used, c.used) << c.key << " " << c.asked;
  }
  // Not a number and infinities are refused by every numeric setting (a
  // NaN once reached the G-code as "F-nan"), bounded or not, size or not.
  for (const char *key : {"free", "speed", "count", "height"}) {
    for (double v :
         {nan, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
      const EnumerableSettings::t_Fit fit = EnumerableSettings::fitValue(*s.getSetting(key), v);
      EXPECT_EQ(fit.fit, R) << key << " " << v;
      EXPECT_EQ(fit.why, "takes " + EnumerableSettings::allowedValues(*s.getSetting(key))) << key;
    }
  }
  EXPECT_EQ(EnumerableSettings::fitValue(*s.getSetting("height"), -1).why, "must be positive");
  // The wording follows from the minimum: 0.05 is above zero, so the size must be positive, while
  // a minimum of zero or none at all still permits zero and rules out just negative values.
  EXPECT_EQ(EnumerableSettings::sizeRule(*s.getSetting("height")), "must be positive");
  EXPECT_EQ(EnumerableSettings::sizeRule(*s.getSetting("wall")), "cannot be negative");
  EXPECT_EQ(EnumerableSettings::sizeRule(*s.getSetting("free")), "cannot be negative");
}

TEST(ValueRangeDeathTest, TypesWithoutRangeAreAProgrammingError)
{
  Sample s;
  float lo, hi;
  // The call ends the process, so the test framework runs it in a child process and checks the
  // exit code and the text on standard error. A null handle, by contrast, throws an exception that
  // the caller can catch.
  EXPECT_EXIT(EnumerableSettings::getParameter_min_max(s.rName, lo, hi), testing::ExitedWithCode(255),
              "ASSERT FAILED");
}

// ---- Groups ---------------------------------------------------------------------------------

TEST(Groups, SortedByRankWithUnrankedLast)
{
  EnumerableSettings s;
  s.setGroupRank("Travel", 2);
  s.setGroupRank("Slicing", 1);
  std::vector<std::string> groups;
  // The scene handle is empty, and the groups have ranks but no settings. The list is built from
  // the ranks, so both names appear although nothing was declared in them.
  s.getGroupsSortedByRankFromScene(EnumerableSettings::DHAutoPtr<CSGTree>(), groups);
  EXPECT_EQ(groups, (std::vector<std::string>{"Slicing", "Travel"}));
  // The comparator works on names and looks their ranks up in the registry it was given, so that
  // registry must outlive it. A name without a rank sorts after ranked ones, and both directions
  // are checked because a sort needs the two answers to be consistent.
  EnumerableSettings::sort_by_group_rank byRank(&s);
  EXPECT_TRUE(byRank("Slicing", "Travel"));
  EXPECT_TRUE(byRank("Travel", "NeverRanked"));
  EXPECT_FALSE(byRank("NeverRanked", "Travel"));
  // A declared but never ranked group has rank 0 and comes first.
  float v = 0;
  s.addSetting<float>(&v, "x", "", "Brush_0", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  // The vector still holds the two names from the first call. Getting exactly three entries shows
  // that the function replaces the contents instead of appending to them.
  s.getGroupsSortedByRankFromScene(EnumerableSettings::DHAutoPtr<CSGTree>(), groups);
  EXPECT_EQ(groups, (std::vector<std::string>{"Brush_0", "Slicing", "Travel"}));
  std::map<std::string, int> shown = s.groupsFromScene(EnumerableSettings::DHAutoPtr<CSGTree>());
  EXPECT_EQ(shown.size(), 3u);
  // operator[] on a std::map inserts a missing key, so the size has to be checked before this line
  // and not after it.
  EXPECT_EQ(shown["Travel"], 2);
}

// ---- The plug-in face ------------------------------------------------------------------------

TEST(PluginFace, HandlesShareTheRecord)
{
  Sample s;
  EXPECT_EQ(s.getSettingByName("absent"), nullptr);
  auto a = s.getSettingByName("num_shells");
  auto b = s.getSettingByName("num_shells");
  ASSERT_NE(a, nullptr);
  // Two lookups give two separate handle objects that the caller owns. They work on one record, so
  // a value set through a is seen through b.
  EXPECT_NE(a.get(), b.get());
  a->setValue(7);
  int v = 0;
  b->getValue(v);
  EXPECT_EQ(v, 7);
  // Setting num_shells from text stops at 10, but the handle writes 1000 as it is. Whoever sets
  // values through a handle has to check the limits first.
  a->setValue(1000); // no limits through the handle
  EXPECT_EQ(s.walls, 1000);
  a.reset();
  b.reset();
  // Destroying the handles gives up their references and leaves the setting registered, with its
  // value untouched.
  EXPECT_FALSE(s.getSetting("num_shells").isNull());
  EXPECT_EQ(s.walls, 1000);
}

TEST(PluginFace, HandleOutlivesTheRegistry)
{
  float value = 2.5f;
  // Declared before the inner block so that it survives the registry. The handle keeps the record
  // alive, but the record merely points at value, which therefore has to outlive the handle too.
  std::unique_ptr<I::SettingInterface> h;
  {
    EnumerableSettings s;
    s.addSetting<float>(&value, "k", "", "G", "", 0, nullptr, I::e_Millimeters, I::e_CanBePerLayer);
    h = s.getSettingByName("k");
  }
  float out = 0;
  h->getValue(out);
  EXPECT_EQ(out, 2.5f);
  EXPECT_EQ(h->getUnits(), I::e_Millimeters);
  EXPECT_EQ(h->getFlags(), I::e_CanBePerLayer);
  // The setting may vary per layer but has no values for single layers, so the plain value applies
  // at this height. 2.5 is exact in both float and double, which permits the comparison without a
  // tolerance.
  EXPECT_EQ(h->valueAtHeight(3.0), 2.5);
}

TEST(PluginFace, TypedDeclarationsFromPlugins)
{
  int i = 3, ilo = 0, ihi = 5;
  float f = 1;
  bool b = true;
  std::string text;
  EnumerableSettings s;
  EXPECT_NE(s.addTypedSettingFromPlugin(I::e_Int, &i, &ilo, &ihi, "p_int", "", "P", "", 0, nullptr,
                                        I::e_NoUnit, I::e_Flags(0)),
            nullptr);
  EXPECT_NE(s.addTypedSettingFromPlugin(I::e_Float, &f, nullptr, nullptr, "p_float", "", "P", "", 0, nullptr,
                                        I::e_NoUnit, I::e_Flags(0)),
            nullptr);
  EXPECT_NE(s.addTypedSettingFromPlugin(I::e_Bool, &b, &ilo, &ihi, "p_bool", "", "P", "", 0, nullptr,
                                        I::e_NoUnit, I::e_Flags(0)),
            nullptr);
  // The bool was declared with the two int limits above, and they were dropped. The int setting
  // keeps its own, so a caller must not expect limits to be stored for each type it may declare.
  EXPECT_EQ(s.getSetting("p_bool")->rawptr_min, nullptr);
  EXPECT_EQ(s.getSetting("p_int")->rawptr_max, &ihi);
  // These types are refused with a null result, including a number cast to the enum. The address
  // of a string is passed for all of them, which is harmless only because the type is rejected
  // before the pointer is used.
  for (I::e_Type t : {I::e_Select, I::e_String, I::e_Ratios, I::e_Type(42)}) {
    EXPECT_EQ(s.addTypedSettingFromPlugin(t, &text, nullptr, nullptr, "p_other", "", "P", "", 0, nullptr,
                                          I::e_NoUnit, I::e_Flags(0)),
              nullptr);
  }
  EXPECT_TRUE(s.getSetting("p_other").isNull());
  int j = 9;
  EXPECT_EQ(s.addTypedSettingFromPlugin(I::e_Int, &j, nullptr, nullptr, "p_int", "", "P", "", 0, nullptr,
                                        I::e_NoUnit, I::e_Flags(0)),
            nullptr);
  // The refused second declaration must not rebind the key: the plug-in that came first would
  // otherwise find its variable i cut off and j changed in its place.
  EXPECT_EQ(s.getSetting("p_int")->rawptr, &i);
}

TEST(PluginFace, SelectionsFromPlugins)
{
  int index = 0;
  EnumerableSettings s;
  auto h = s.addSelectionFromPlugin(&index, "pattern", {"Lines", "Grid"}, "Pattern", "P", "", 0, nullptr,
                                    nullptr, nullptr, I::e_NoUnit, I::e_Flags(0));
  ASSERT_NE(h, nullptr);
  // The handle turns the text into its position in the list, so "Grid" stores 1. The match
  // respects case, and an unknown text throws here, whereas setStringValue() leaves the value
  // alone without an error. In both cases the index stays as it was.
  h->setValue(std::string("Grid"));
  EXPECT_EQ(index, 1);
  std::string text;
  h->getValue(text);
  EXPECT_EQ(text, "Grid");
  EXPECT_THROW(h->setValue(std::string("grid")), Fatal);
  EXPECT_EQ(index, 1);
  int other = 0;
  EXPECT_EQ(s.addSelectionFromPlugin(&other, "pattern", {"x"}, "", "P", "", 0, nullptr, nullptr, nullptr,
                                     I::e_NoUnit, I::e_Flags(0)),
            nullptr);
  index = 7; // out of the list: an error, not a read past its end
  EXPECT_THROW(h->getValue(text), Fatal);
}

TEST(PluginFace, TypeMismatchMessages)
{
  Sample s;
  struct t_case
  {
    const char *key;
    // Taking the call as a function lets one table cover getters and setters of different value
    // types. The messages name the type stored in the record and the type the call stands for:
    // text counts as e_Select, so setting a text on material_name is a mismatch as well.
    std::function<void(I::SettingInterface &)> call;
    const char *message;
  } cases[] = {
      {"num_shells",
       [](I::SettingInterface &h) {
         // The variable needs no start value, since the type check throws before anything is
         // written to it.
         float f;
         h.getValue(f);
       },
       "[EnumerableSettings::Setting::getValue/setValue] type mismatch!\nSetting type: e_Int\nExpected type: "
       "e_Float\n"},
      {"material_name",
       [](I::SettingInterface &h) {
         float f;
         h.getValue(f);
       },
       "[EnumerableSettings::Setting::getValue/setValue] type mismatch!\nSetting type: e_Unknown\nExpected "
       "type: e_Float\n"},
      {"material_name", [](I::SettingInterface &h) { h.setValue(std::string("x")); },
       "[EnumerableSettings::Setting::getValue/setValue] type mismatch!\nSetting type: e_Unknown\nExpected "
       "type: e_Select\n"},
      {"add_brim", [](I::SettingInterface &h) { h.setValue(1); },
       "[EnumerableSettings::Setting::getValue/setValue] type mismatch!\nSetting type: e_Bool\nExpected "
       "type: e_Int\n"},
      {"infill_quality",
       [](I::SettingInterface &h) {
         bool b;
         h.getValue(b);
       },
       "[EnumerableSettings::Setting::getValue/setValue] type mismatch!\nSetting type: e_Select\nExpected "
       "type: e_Bool\n"},
  };
  for (const auto &c : cases) {
    auto h = s.getSettingByName(c.key);
    try {
      c.call(*h);
      // Without this line a call that failed to throw would leave the try block quietly and the
      // case would pass.
      ADD_FAILURE() << c.key << " did not throw";
    } catch (const Fatal &e) {
      EXPECT_STREQ(e.message(), c.message);
    }
  }
  auto choice = s.getSettingByName("infill_quality");
  try {
    choice->setValue(std::string("HIGH"));
    ADD_FAILURE();
  } catch (const Fatal &e) {
    EXPECT_STREQ(
        e.message(),
        "[EnumerableSettings::Setting::setValue] invalid selection 'HIGH' for parameter 'infill_quality'");
  }
}

TEST(PluginFace, PerLayerAndFieldQueries)
{
  Sample s;
  auto mix = s.getSettingByName("mixing_ratios");
  EXPECT_FALSE(mix->isPerLayerSetting());
  // The handle was fetched before this edit and still sees it, because it asks the shared record
  // each time. One entry is enough to make the setting count as per layer.
  s.rMix->editRare().key_ratios.push_back(std::make_pair(1.0f, t_Ratios()));
  EXPECT_TRUE(mix->isPerLayerSetting());
  auto brim = s.getSettingByName("add_brim");
  EXPECT_EQ(brim->valueAtHeight(0), 1.0);
  // The variable is changed directly, without telling the registry. The handle reads it through
  // the record's pointer, so the next query gives 0.
  s.brim = false;
  EXPECT_EQ(brim->valueAtHeight(0), 0.0);
  auto density = s.getSettingByName("infill_density_field");
  EXPECT_FALSE(density->isFieldSetting());
  s.rDensity->editRare().field.allocate(1, 1, 1);
  // A single cell is enough: 51 of 255 is 0.2, and the value read back below is the remainder to
  // 1, that is 0.8.
  s.rDensity->editRare().field.at(0, 0, 0).x = 51;
  // The default box is empty, so positions could not be placed in the field without this. The
  // point asked for is the middle of the 1 mm cube and falls into its one cell.
  s.rDensity->editRare().field_box_mm =
      LibOrn::Geometry::AAB<3, float>(LibOrn::Math::v3f(0, 0, 0), LibOrn::Math::v3f(1, 1, 1));
  EXPECT_TRUE(density->isFieldSetting());
  EXPECT_NEAR(density->valueAtPosition(LibOrn::Math::v3f(0.5f, 0.5f, 0.5f)), 0.8, 1e-12);
}

// What a setting takes, as the refusals word it, and the choices: by text,
// by number, and those known but not offered.
TEST(ValueRange, ChoicesAndWhatEachKindTakes)
{
  float height = 0.2f, heightLo = 0.05f, heightHi = 1.0f, speed = 50, speedLo = 1;
  int count = 2, countLo = 1, countHi = 10, format = 0;
  bool brim = false;
  t_Ratios mix;
  EnumerableSettings s;
  s.addSetting<float>(&height, &heightLo, &heightHi, "height", "", "G", "", 0, nullptr, I::e_Millimeters,
                      I::e_Size);
  s.addSetting<float>(&speed, &speedLo, nullptr, "speed", "", "G", "", 0, nullptr, I::e_NoUnit,
                      I::e_Flags(0));
  s.addSetting<int>(&count, &countLo, &countHi, "count", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<bool>(&brim, "brim", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<t_Ratios>(&mix, "mix", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  t_Record f = s.addSelectSetting(&format, "export_format", {"wow", "b9j", "png"}, "", "G", "", nullptr,
                                  nullptr, 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  // "phz" is not part of the offered list but is remembered together with a reason, which lets a
  // refusal explain itself instead of treating the text as a typing mistake.
  f->editRare().unavailable_selections.emplace_back("phz", "needs restricted_functionality 1");
  const struct
  {
    const char *key;
    const char *takes;
  } kinds[] = {{"height", "a number from 0.05 to 1"},
               {"speed", "a number of at least 1"},
               {"count", "a whole number from 1 to 10"},
               {"brim", "true or false"},
               {"mix", "4 mixing ratios"},
               {"export_format", "one of 'wow', 'b9j', 'png'"}};
  for (const auto &k : kinds) {
    EXPECT_EQ(EnumerableSettings::allowedValues(*s.getSetting(k.key)), k.takes);
    // The type error is the key plus the same description, so the two wordings cannot differ. With
    // just a lower limit the text says "at least" instead of giving a range.
    EXPECT_EQ(EnumerableSettings::wrongType(*s.getSetting(k.key)),
              std::string("setting '") + k.key + "' takes " + k.takes);
  }
  const auto F = EnumerableSettings::e_Fits, R = EnumerableSettings::e_Refused;
  EXPECT_EQ(EnumerableSettings::fitChoice(*f, "png").fit, F);
  // For a choice, the value to use is its position in the list: "png" is the third entry and gives
  // 2.
  EXPECT_EQ(EnumerableSettings::fitChoice(*f, "png").used, 2);
  const EnumerableSettings::t_Fit typo = EnumerableSettings::fitChoice(*f, "PNG");
  EXPECT_EQ(typo.fit, R);
  EXPECT_EQ(typo.why, "takes one of 'wow', 'b9j', 'png'");
  // The reason is added only when the text asked for is one of the choices held back. The typo
  // above gets the plain list, since a hint about "phz" would not help there.
  const EnumerableSettings::t_Fit restricted = EnumerableSettings::fitChoice(*f, "phz");
  EXPECT_EQ(restricted.fit, R);
  EXPECT_EQ(restricted.why, "takes one of 'wow', 'b9j', 'png' ('phz' needs restricted_functionality 1)");
  // By number: whole, within the list.
  EXPECT_EQ(EnumerableSettings::fitValue(*f, 1).fit, F);
  // -1 and 3 lie just outside the positions 0 to 2, and 1.5 lies between two of them. None is
  // clamped or rounded, because a neighbouring choice could mean something quite different.
  for (double v : {-1.0, 3.0, 1.5}) {
    const EnumerableSettings::t_Fit fit = EnumerableSettings::fitValue(*f, v);
    EXPECT_EQ(fit.fit, R) << v;
    EXPECT_EQ(fit.why, "takes one of 'wow', 'b9j', 'png' (or their numbers 0 to 2)");
  }
}

TEST(ValueRange, NearestKeyOfATypo)
{
  float a = 0, b = 0, c = 0;
  EnumerableSettings s;
  s.addSetting<float>(&a, "extruder_temp_degree_c_0", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<float>(&b, "extruder_temp_degree_c_1", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  s.addSetting<float>(&c, "z_layer_height_mm", "", "G", "", 0, nullptr, I::e_NoUnit, I::e_Flags(0));
  EXPECT_EQ(EnumerableSettings::nearestKey(s.settings(), "z_layer_heigth_mm"), "z_layer_height_mm");
  // One letter is missing, so the key ending in 1 is one edit away and the one ending in 0 is two.
  // The closer key has to win although the other comes first in the map.
  EXPECT_EQ(EnumerableSettings::nearestKey(s.settings(), "extruder_temp_degre_c_1"),
            "extruder_temp_degree_c_1");
  // Both extruder keys are two characters longer than this text, so they are equally near. The tie
  // goes to the one that comes first in key order.
  EXPECT_EQ(EnumerableSettings::nearestKey(s.settings(), "extruder_temp_degree_c"),
            "extruder_temp_degree_c_0");
  // Nothing declared is close to this text, and the empty result tells the caller to suggest
  // nothing rather than an unrelated key.
  EXPECT_EQ(EnumerableSettings::nearestKey(s.settings(), "brim"), "");
}
