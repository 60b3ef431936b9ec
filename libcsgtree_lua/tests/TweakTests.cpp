// Tweaks: keys, declaration rules, values that survive re-runs, and tweak
// files that round-trip in both settings file forms.

#include "ScriptTestHarness.h"

#include <random>
#include <set>

using LibOrn::Memory::Pointer::AutoPtr;

// A key is "_" followed by the base64 text with its "=" padding turned into "_". For example "a"
// encodes to "YQ==" and becomes "_YQ__", while "abc" needs no padding and ends without an
// underscore.
TEST(TweakKey, EncodesTheNameInBase64)
{
  struct t_Case
  {
    const char *name;
    const char *key;
  };
  const t_Case cases[] = {
      {"abc", "_YWJj"}, {"ab", "_YWI_"}, {"a", "_YQ__"}, {"", "_"}, {"size", "_c2l6ZQ__"}};
  for (const t_Case &c : cases) {
    EXPECT_EQ(tweakKey(c.name), c.key) << c.name;
    EXPECT_EQ(legacyTweakKey(c.name), c.key) << c.name; // no '+' or '/': the older form is the same
  }
}

// Regression: the older form wrote '+', '/' and '=' all as '_', so "\xFB"
// ("+w==") and "\xFF" ("/w==") shared one key and one of them was lost.
TEST(TweakKey, DistinctNamesNeverShareAKey)
{
  EXPECT_EQ(legacyTweakKey("\xFB"), legacyTweakKey("\xFF"));
  EXPECT_NE(tweakKey("\xFB"), tweakKey("\xFF"));
  // The fixed seed gives the same names on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::set<std::string> names, keys;
  for (int i = 0; i < 5000; ++i) {
    // Lengths 0 to 4 cover each base64 padding case. The bytes run over the full range, zero
    // included, so the name has to be handled by its length and not as a C string.
    std::string name(rng() % 5, '\0');
    for (char &c : name) {
      c = char(rng() % 256);
    }
    // Short random names repeat often, the empty one about once in five draws. A repeat rightly
    // gives the same key, so only names seen for the first time are checked.
    if (names.insert(name).second) {
      const std::string key = tweakKey(name);
      EXPECT_TRUE(keys.insert(key).second) << key;
      // Keys stay within letters, digits and "_", so whatever stands in for "+" and "/" has to be
      // spelled with these characters too.
      EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"),
                std::string::npos);
    }
  }
}

// Declaring a known name again with the same kind returns the entry already in the set. The user's
// value is kept as far as the new range or options allow, and the declared value is used only when
// nothing can be kept.
TEST(TweakSetRules, RedeclarationAdjustsButKeepsValues)
{
  TweakSet set;
  AutoPtr<TweakScalar> s = set.updateTweak<TweakScalar>("s", 0.5f, 0.0f, 1.0f);
  s->m_Value = 0.8f;
  EXPECT_EQ(set.updateTweak<TweakScalar>("s", 0.1f, 0.0f, 2.0f)->m_Value, 0.8f); // declared value ignored
  EXPECT_EQ(set.updateTweak<TweakScalar>("s", 0.1f, 0.0f, 0.6f)->m_Value, 0.6f); // narrowed: nearer bound
  // The clamp is stored, not just returned: the value is 0.6 by now, so the range 0.7 to 0.9 lifts
  // it to 0.7. Had the earlier 0.8 been remembered, it would fit and come back.
  EXPECT_EQ(set.updateTweak<TweakScalar>("s", 0.1f, 0.7f, 0.9f)->m_Value, 0.7f);

  AutoPtr<TweakScalarBox> box = set.updateTweak<TweakScalarBox>("box", 1.0f, 0.5f);
  // The step comes from the first declaration; the 2.0 given here has no effect.
  EXPECT_EQ(set.updateTweak<TweakScalarBox>("box", 1.0f, 2.0f)->m_Step, 0.5f);

  AutoPtr<TweakCombo> combo = set.updateTweak<TweakCombo>("c", 0, std::vector<std::string>{"a", "b"});
  combo->m_Value = 1;
  // A combo follows the text of the chosen item, not its index. "b" moves from index 1 to 0 here,
  // then to 2 in the next list, and when it is missing the declared index 0 is taken.
  EXPECT_EQ(set.updateTweak<TweakCombo>("c", 0, std::vector<std::string>{"b", "a"})->m_Value, 0);
  EXPECT_EQ(set.updateTweak<TweakCombo>("c", 0, std::vector<std::string>{"x", "a", "b"})->m_Value, 2);
  EXPECT_EQ(set.updateTweak<TweakCombo>("c", 0, std::vector<std::string>{"x", "y"})->m_Value, 0);
  combo->m_Value = 7; // as a tweak file may hold
  // The old index is needed to look up the chosen text, so 7 and the negative value below must be
  // caught before they index the old item list.
  EXPECT_EQ(set.updateTweak<TweakCombo>("c", 0, std::vector<std::string>{"x", "y"})->m_Value, 0);
  combo->m_Value = -3;
  EXPECT_EQ(set.updateTweak<TweakCombo>("c", 0, std::vector<std::string>{"x", "y"})->m_Value, 0);

  TweakRadio::t_Options ab{{10, "a"}, {20, "b"}};
  AutoPtr<TweakRadio> radio = set.updateTweak<TweakRadio>("r", 10, ab);
  radio->m_Value = 20;
  // A radio value is the option's own number, so 20 survives as long as some option carries it.
  // Once no option does, the declared 30 is used.
  EXPECT_EQ(set.updateTweak<TweakRadio>("r", 30, TweakRadio::t_Options{{30, "c"}, {20, "b"}})->m_Value, 20);
  EXPECT_EQ(set.updateTweak<TweakRadio>("r", 30, TweakRadio::t_Options{{30, "c"}, {40, "d"}})->m_Value, 30);

  // Another kind under a known name replaces the entry in place.
  AutoPtr<TweakBool> replaced = set.updateTweak<TweakBool>("s", true);
  EXPECT_TRUE(replaced->m_Value);
  // The four names are s, box, c and r; the change of kind added no fifth entry.
  EXPECT_EQ(set.m_Tweaks.size(), 4u);
  EXPECT_EQ(set.find("s").raw(), replaced.raw());

  set.clear();
  EXPECT_EQ(set.nbTweaks(), 0);
  set.updateTweak<TweakBool>("s", false);
  EXPECT_EQ(set.nbTweaks(), 1);
}

// Follows one value through repeated runs of the same Script. execute() returns true on failure,
// hence the ASSERT_FALSE around it.
TEST_F(ScriptTest, TweakValuesSurviveReRunsUntilTheScriptChanges)
{
  AutoPtr<Script> s = script("print(float2str(ui_scalar('size', 0.5, 0, 1), 2))\nemit(sphere(1), 0)\n");
  ASSERT_FALSE(s->execute()) << s->error();
  EXPECT_EQ(s->output().back(), L"0.50");
  AutoPtr<TweakScalar> size(s->tweaks().find("size"));
  ASSERT_FALSE(size.isNull());
  EXPECT_EQ(size->m_Script, s.raw());
  EXPECT_EQ(size->m_SettingNfo->name, "_c2l6ZQ__");
  EXPECT_EQ(size->m_SettingNfo->label, "size");
  size->m_Value = 0.8f; // the user's edit
  ASSERT_FALSE(s->execute());
  EXPECT_EQ(s->output().back(), L"0.80");
  write("model.lua", "print(float2str(ui_scalar('size', 0.5, 0, 0.6), 2))\nemit(sphere(1), 0)\n");
  ASSERT_FALSE(s->execute());
  // The user's 0.8 was kept and then clamped to the new upper bound 0.6.
  EXPECT_EQ(s->output().back(), L"0.60");
  setTime(s->file(), 1000000); // saved again: the set is emptied
  EXPECT_TRUE(s->changed());
  ASSERT_FALSE(s->execute());
  // The declared 0.5 fits the range as well as 0.6 does, so seeing 0.5 shows that the old value is
  // gone and was not merely clamped.
  EXPECT_EQ(s->output().back(), L"0.50");
}

TEST_F(ScriptTest, TweakPanelOrderIsTheOrderOfFirstDeclaration)
{
  AutoPtr<Script> s = script("ui_bool('A', true)\nui_number('B', 3, 0, 10)\nemit(Void, 0)\n");
  ASSERT_FALSE(s->execute()) << s->error();
  AutoPtr<TweakNumber>(s->tweaks().find("B"))->m_Value = 7;
  // This text leaves out B and declares C ahead of A, so the order of the latest run differs from
  // the order of first declaration.
  write("model.lua", "ui_text('C', 'x')\nui_bool('A', true)\nemit(Void, 0)\n");
  ASSERT_FALSE(s->execute()) << s->error();
  const auto &tweaks = s->tweaks().m_Tweaks;
  ASSERT_EQ(tweaks.size(), 3u);
  EXPECT_EQ(tweaks[0].first, "A");
  EXPECT_EQ(tweaks[1].first, "B");
  EXPECT_EQ(tweaks[2].first, "C");
  // A tweak the last run did not declare stays in the set, marked unused, and nbTweaks() leaves it
  // out: three entries, two counted.
  EXPECT_FALSE(tweaks[1].second->m_Used);
  EXPECT_EQ(s->tweaks().nbTweaks(), 2);
  write("model.lua", "print(tostring(ui_number('B', 3, 0, 10)))\nemit(Void, 0)\n");
  ASSERT_FALSE(s->execute());
  // B returns with the edited 7 instead of the declared 3, which is why unused entries are kept.
  EXPECT_EQ(s->output().back(), L"7");
}

// The checks are Lua asserts, so a wrong return value shows up as a script error. ui_combo counts
// from 0, unlike Lua arrays, while ui_radio returns the number paired with the option.
TEST_F(ScriptTest, UiFunctionsReturnTheirValues)
{
  AutoPtr<Script> s =
      run("assert(ui_scalarBox('sb', 2.5, 0.1) == 2.5)\nassert(ui_numberBox('nb', -4) == -4)\n"
          "assert(ui_text('t', 'hi') == 'hi')\nassert(ui_radio('r', {{10, 'a'}, {20, 'b'}}) == 10)\n"
          "assert(ui_combo('c', {'a', 'b'}) == 0)\nassert(ui_pick('p') == Matrix())\n"
          "assert(ui_selectFile('') == '')\nemit(Void, 0)\n");
  EXPECT_FALSE(s->hasErrors()) << s->error();
  EXPECT_EQ(s->tweaks().find("p")->UIActionName(), "Pick surface");
  EXPECT_EQ(s->tweaks().find("")->m_SettingNfo->name, "_");
}

// The parameter is a file extension. It is appended to each file name, so every TEST_P below runs
// once per settings form.
class TweakFiles : public ScriptTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(TweakFiles, RoundTrip)
{
  const std::string file = m_Dir + "tweaks." + GetParam();
  // ui_file, called from the script, sets the file that saveTweaks and loadTweaks use. The path is
  // pasted into a single-quoted Lua string, so it must hold no quotes or backslashes.
  AutoPtr<Script> s =
      script("ui_file('" + file +
             "')\n"
             "ui_scalar('size', 0.5, 0, 1)\nui_number('count', 3, 0, 10)\nui_bool('on', false)\n"
             "ui_text('label', 'x')\nui_combo('mode', {'a', 'b', 'c'})\n"
             "ui_radio('pick', {{10, 'ten'}, {20, 'twenty'}})\nemit(Void, 0)\n");
  ASSERT_FALSE(s->execute()) << s->error();
  TweakSet &set = s->tweaks();
  EXPECT_EQ(set.m_FileName, file);
  AutoPtr<TweakScalar>(set.find("size"))->m_Value = 0.75f;
  AutoPtr<TweakNumber>(set.find("count"))->m_Value = 9;
  AutoPtr<TweakBool>(set.find("on"))->m_Value = true;
  AutoPtr<TweakText>(set.find("label"))->m_Value = "hello world";
  AutoPtr<TweakCombo>(set.find("mode"))->m_Value = 2;
  AutoPtr<TweakRadio>(set.find("pick"))->m_Value = 20;
  set.saveTweaks();

  // Edits after saving are undone by loading.
  AutoPtr<TweakScalar>(set.find("size"))->m_Value = 0.1f;
  // Each value now differs from the saved one, so a load that skips a tweak fails its check below.
  AutoPtr<TweakNumber>(set.find("count"))->m_Value = 1;
  AutoPtr<TweakBool>(set.find("on"))->m_Value = false;
  AutoPtr<TweakText>(set.find("label"))->m_Value = "";
  AutoPtr<TweakCombo>(set.find("mode"))->m_Value = 0;
  AutoPtr<TweakRadio>(set.find("pick"))->m_Value = 10;
  set.loadTweaks();
  EXPECT_EQ(AutoPtr<TweakScalar>(set.find("size"))->m_Value, 0.75f);
  EXPECT_EQ(AutoPtr<TweakNumber>(set.find("count"))->m_Value, 9);
  EXPECT_TRUE(AutoPtr<TweakBool>(set.find("on"))->m_Value);
  EXPECT_EQ(AutoPtr<TweakText>(set.find("label"))->m_Value, "hello world");
  EXPECT_EQ(AutoPtr<TweakCombo>(set.find("mode"))->m_Value, 2);
  EXPECT_EQ(AutoPtr<TweakRadio>(set.find("pick"))->m_Value, 20);

  // A combo index beyond its items, as a hand-edited file may hold, comes
  // back as 0 and the next run works.
  AutoPtr<TweakCombo>(set.find("mode"))->m_Value = 7;
  set.saveTweaks();
  set.loadTweaks();
  EXPECT_EQ(AutoPtr<TweakCombo>(set.find("mode"))->m_Value, 0);
  EXPECT_FALSE(s->execute()) << s->error();
}

TEST_P(TweakFiles, OlderKeysAreReadWhereUnambiguous)
{
  const std::string file = m_Dir + "legacy." + GetParam();
  // A file written with the older key form.
  {
    // The setting holds a raw pointer to this local, so the local must live until saveSettings has
    // read it.
    float value = 0.25f;
    EnumerableSettings old;
    LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> nfo(
        new EnumerableSettings::t_setting_nfo());
    nfo->type = EnumerableSettings::e_Float;
    nfo->rawptr = &value;
    nfo->name = legacyTweakKey("\xFB");
    old.addSetting(nfo);
    ASSERT_TRUE(old.saveSettings(file, ""));
  }
  TweakSet single;
  single.m_FileName = file;
  // The tweak is declared before loading so that there is an entry to fill. Its 0.5 differs from
  // the 0.25 in the file, which shows where the final value came from.
  single.updateTweak<TweakScalar>("\xFB", 0.5f, 0.0f, 1.0f);
  single.loadTweaks();
  EXPECT_EQ(AutoPtr<TweakScalar>(single.find("\xFB"))->m_Value, 0.25f);

  // Two tweaks sharing the older key: neither takes the value.
  TweakSet both;
  both.m_FileName = file;
  both.updateTweak<TweakScalar>("\xFB", 0.5f, 0.0f, 1.0f);
  both.updateTweak<TweakScalar>("\xFF", 0.5f, 0.0f, 1.0f);
  both.loadTweaks();
  EXPECT_EQ(AutoPtr<TweakScalar>(both.find("\xFB"))->m_Value, 0.5f);
  EXPECT_EQ(AutoPtr<TweakScalar>(both.find("\xFF"))->m_Value, 0.5f);
}

// Regression: a pick tweak saved only the first of its 16 matrix values, so
// a saved frame came back wrong.  Older files with one value still read it.
TEST_P(TweakFiles, PickedFramesKeepAllSixteenValues)
{
  const std::string file = m_Dir + "frames." + GetParam();
  TweakSet set;
  set.m_FileName = file;
  set.updateTweak<TweakPick>("frame");
  // This is a reference into the tweak held by the set, so later loads are visible through it
  // without another find().
  LibOrn::Math::Matrix4x4<float> &frame = AutoPtr<TweakPick>(set.find("frame"))->m_Frame;
  for (int i = 0; i < 16; ++i) {
    // The values lie between about -123.46 and -121.96 and need more than six significant digits
    // to come back exactly: -123.456789 cut to -123.457 is a different float, and the comparison
    // below is exact.
    frame.data()[i] = 0.1f * float(i) - 123.456789f + (i == 5 ? 1e-7f : 0.0f);
  }
  // A copy is needed because frame itself is reset and then reloaded.
  const LibOrn::Math::Matrix4x4<float> picked = frame;
  set.saveTweaks();
  frame = LibOrn::Math::Matrix4x4<float>();
  set.loadTweaks();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(frame.data()[i], picked.data()[i]) << i;
  }

  // A file of the older form: one number under the tweak's key.
  const std::string old = m_Dir + "old." + GetParam();
  {
    float first = 2.5f;
    EnumerableSettings registry;
    LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> nfo(
        new EnumerableSettings::t_setting_nfo());
    nfo->type = EnumerableSettings::e_Float;
    nfo->rawptr = &first;
    nfo->name = tweakKey("frame");
    registry.addSetting(nfo);
    ASSERT_TRUE(registry.saveSettings(old, ""));
  }
  set.m_FileName = old;
  // Without this reset the frame would still hold the picked values, and the check of the other 15
  // elements would not show what an old file leaves untouched.
  frame = LibOrn::Math::Matrix4x4<float>();
  set.loadTweaks();
  EXPECT_EQ(frame.data()[0], 2.5f);
  for (int i = 1; i < 16; ++i) {
    // The single number fills element 0 only; the rest keep what they held before the load.
    EXPECT_EQ(frame.data()[i], LibOrn::Math::Matrix4x4<float>().data()[i]) << i;
  }
}

// Both extensions go through the same tests, so a change to one file form cannot quietly drift
// from the other.
INSTANTIATE_TEST_SUITE_P(Tweaks, TweakFiles, ::testing::Values("xml", "lua"));
