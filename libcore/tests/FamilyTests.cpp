// Families declared alike for many members (the brushes), whose members
// other than the first are filed when first asked for.

#include "TestHelpers.h"

#include <set>
#include <thread>
#include <vector>

using namespace SettingsTest;

namespace {

// A parameter set with a family of `count` members: each member keeps a
// width and a count in its own entry, shares one bounded speed with the
// others, and picks a pattern.
class FamilySet : public EnumerableSettings
{
public:
  // These defaults are what a member holds before anything is assigned, whether it is filed or
  // not; the tests below expect 0.4 and 2 from untouched members.
  struct t_Member
  {
    float width = 0.4f;
    int count = 2;
    int pattern = 0;
  };

  enum e_Mode
  {
    e_Lazy, // a family
    e_Eager // every member declared at once, without a family
  };

  // `members` gets its full size before anything is declared and must not be resized later, since
  // the records keep raw pointers into it. `count` must be from 1 to 64: member 0 has to exist,
  // and `declared` has 64 entries.
  explicit FamilySet(int count, e_Mode mode = e_Lazy) : members(size_t(count))
  {
    addSetting<float>(&layer, "layer_mm", "Layer", "Slicing", "", 1, nullptr, e_NoUnit, e_Flags(0));
    // The family may call this long after the constructor has returned, so the object has to stay
    // at its address.
    auto declare = [this](int m) { declareMember(m); };
    if (mode == e_Lazy) {
      // The start and stride of the storage let a pointer of member 0 be moved to another member:
      // &members[0].width plus 11 strides is &members[11].width. Pointers outside that storage,
      // such as &speed, are shared by all members.
      declareFamily(count, declare, {{&members[0], sizeof(t_Member)}});
    } else {
      for (int m = 0; m < count; ++m) {
        declareMember(m);
      }
    }
  }

  // Every member declares the same keys, differing only in the number at the end, and uses a group
  // of its own. This regular form is what allows a key to be matched to a member that is not filed
  // yet.
  void declareMember(int m)
  {
    // Counts the calls per member, so that a test can tell filing once from filing again.
    ++declared[size_t(m)];
    const std::string n = std::to_string(m), group = "Member_" + n;
    t_Member &r = members[size_t(m)];
    addSetting<float>(&r.width, &widthMin, &widthMax, "width_mm_" + n, "Width", group, "", 1, nullptr,
                      e_NoUnit, e_Flags(0));
    addSetting<int>(&r.count, "count_" + n, "Count", group, "", 2, nullptr, e_NoUnit, e_Flags(0));
    addSetting<float>(&speed, &speedMin, &speedMax, "speed_" + n, "Speed", group, "", 3, nullptr, e_NoUnit,
                      e_Flags(0));
    addSelectSetting(&r.pattern, "pattern_" + n, {"lines", "grid"}, "Pattern", group, "", nullptr, nullptr, 4,
                     nullptr, e_NoUnit, e_Flags(0));
  }

  // Goes through filedGroups(), which files nothing itself; groups() would file every waiting
  // member and spoil the count. Each member has one group, so the groups starting with the 7
  // characters "Member_" number the filed members.
  size_t filedMembers() const
  {
    size_t n = 0;
    for (const auto &g : filedGroups()) {
      n += g.first.compare(0, 7, "Member_") == 0 ? 1 : 0;
    }
    return n;
  }

  float layer = 0.2f;
  float speed = 50.0f;
  float widthMin = 0.1f, widthMax = 2.0f, speedMin = 1.0f, speedMax = 300.0f;
  std::vector<t_Member> members;
  std::vector<int> declared = std::vector<int>(64, 0);
};

// Only the keys are compared between two sets, because their records point at the variables of
// different objects.
std::vector<std::string> keysOf(const EnumerableSettings::t_SettingMap &map)
{
  std::vector<std::string> keys;
  for (const auto &kv : map) {
    keys.push_back(kv.first);
  }
  return keys;
}

} // namespace

TEST(Families, MembersAreFiledWhenAskedForAndOnlyOnce)
{
  FamilySet s(40);
  EXPECT_EQ(s.filedMembers(), 1u) << "member 0 only";
  EXPECT_EQ(s.declared[0], 1);
  EXPECT_EQ(s.declared[7], 0);

  // Each way of asking for one key files that member and no other.
  struct t_Case
  {
    const char *what;
    int member;
    std::function<void(FamilySet &)> ask;
  };
  const t_Case cases[] = {
      {"getSetting", 3, [](FamilySet &f) { EXPECT_FALSE(f.getSetting("width_mm_3").isNull()); }},
      {"findSetting", 4, [](FamilySet &f) { EXPECT_NE(f.findSetting("count_4"), nullptr); }},
      {"setValue", 5, [](FamilySet &f) { f.setValue<float>("width_mm_5", 9.0f); }},
      {"setStringValue", 6, [](FamilySet &f) { f.setStringValue("count_6", "7", true); }},
      {"valueAtHeight", 8, [](FamilySet &f) { EXPECT_EQ(f.valueAtHeight(1.0, "count_8"), 2.0); }},
      {"getSettingByName", 9, [](FamilySet &f) { EXPECT_NE(f.getSettingByName("speed_9"), nullptr); }},
      {"fileGroup", 10, [](FamilySet &f) { f.fileGroup("Member_10"); }},
  };
  // Member 0 is filed by the constructor, so the count starts at 1 and each case must add exactly
  // one.
  size_t filed = 1;
  for (const t_Case &c : cases) {
    c.ask(s);
    ++filed;
    EXPECT_EQ(s.filedMembers(), filed) << c.what;
    EXPECT_EQ(s.declared[size_t(c.member)], 1) << c.what;
    c.ask(s);
    EXPECT_EQ(s.declared[size_t(c.member)], 1) << c.what << ": asked twice, filed once";
  }
  EXPECT_EQ(s.members[5].width, 2.0f) << "setValue clamps through the filed record";
  EXPECT_EQ(s.members[6].count, 7);

  // Keys that belong to no waiting member file nothing.
  for (const char *key :
       {"width_mm_40", "width_mm_07", "width_mm_", "widths_mm_11", "layer_mm_3", "count_x"}) {
    // These are near misses: 40 is one past the last member, 07 is not how member 7 is written,
    // and the others lack a number or have a stem the family does not use.
    EXPECT_EQ(s.findSetting(key), nullptr) << key;
  }
  EXPECT_EQ(s.filedMembers(), filed);
}

TEST(Families, TheWholeRegistryIsTheSameAsDeclaredAtOnce)
{
  // Every way of asking for every record files all members; what it gives
  // is what declaring each member at once gives.
  const std::function<void(const EnumerableSettings &)> asks[] = {
      [](const EnumerableSettings &f) { f.settings(); },
      [](const EnumerableSettings &f) { f.groups(); },
      [](const EnumerableSettings &f) { f.groupRanks(); },
      [](const EnumerableSettings &f) { f.captureValues(); },
  };
  FamilySet eager(30, FamilySet::e_Eager);
  // Each way of asking gets a fresh set, as the first one to run files every member and would
  // leave nothing for the next to prove.
  for (const auto &ask : asks) {
    FamilySet lazy(30);
    ask(lazy);
    EXPECT_EQ(lazy.filedMembers(), 30u);
    // filedSettings() shows what `ask` alone has filed. Calling settings() on the lazy set here
    // would file the rest and hide a member that was missed.
    EXPECT_EQ(keysOf(lazy.filedSettings()), keysOf(eager.settings()));
    ASSERT_EQ(lazy.groups().size(), eager.groups().size());
    // The loop tests only `a` against its end, so it relies on the ASSERT on equal sizes above.
    for (auto a = lazy.groups().begin(), b = eager.groups().begin(); a != lazy.groups().end(); ++a, ++b) {
      EXPECT_EQ(a->first, b->first);
      EXPECT_EQ(keysOf(a->second), keysOf(b->second));
    }
    EXPECT_EQ(lazy.groupTitles(), eager.groupTitles());
    for (int m = 0; m < 30; ++m) {
      EXPECT_EQ(lazy.declared[size_t(m)], 1);
    }
  }

  // Saving lists every member.
  TempFolder dir;
  // A new set, so that saving is the first thing to ask for its members.
  FamilySet lazy(30);
  ASSERT_TRUE(lazy.saveSettings(dir.file("lazy.xml"), ""));
  ASSERT_TRUE(eager.saveSettings(dir.file("eager.xml"), ""));
  EXPECT_EQ(readFile(dir.file("lazy.xml")), readFile(dir.file("eager.xml")));
}

TEST(Families, LoadingAFileReachesWaitingMembers)
{
  TempFolder dir;
  const std::string file = dir.file("s.lua");
  // The key without a number reaches all 20 members, while the numbered keys reach one each.
  // 'grid' is the second choice and is stored as index 1.
  writeFile(file, "width_mm = 0.6\ncount_12 = 5\npattern_3 = 'grid'\n");
  FamilySet s(20);
  ASSERT_TRUE(s.loadCheckedSettings(file));
  EXPECT_EQ(s.members[12].count, 5);
  EXPECT_EQ(s.members[3].pattern, 1);
  for (int m = 0; m < 20; ++m) {
    EXPECT_EQ(s.members[size_t(m)].width, 0.6f) << m;
  }
  // A file that does not exist files nothing.
  FamilySet t(20);
  EXPECT_FALSE(t.loadSettings(dir.file("missing.xml")));
  EXPECT_EQ(t.filedMembers(), 1u);
}

TEST(Families, MemberRecordsOfWaitingMembersAssignTheirOwnVariables)
{
  FamilySet s(16);
  const t_Record width0 = s.getSetting("width_mm_0");
  const t_Record speed0 = s.getSetting("speed_0");
  // Makes a record for member 11 out of that of member 0, with the number in its key and group
  // replaced and its pointer moved, while the member itself stays waiting.
  const t_Record r = s.memberRecord(width0, 11);
  ASSERT_FALSE(r.isNull());
  EXPECT_TRUE(r->member_copy);
  EXPECT_EQ(r->name.str(), "width_mm_11");
  EXPECT_EQ(r->group.str(), "Member_11");
  EXPECT_EQ(r->rawptr, &s.members[11].width);
  EXPECT_EQ(r->rawptr_max, &s.widthMax) << "a shared bound stays shared";
  EXPECT_EQ(s.memberRecord(speed0, 11)->rawptr, &s.speed);
  EXPECT_EQ(s.filedMembers(), 1u) << "the copy files nothing";
  EXPECT_EQ(s.memberRecord(width0, 11).raw(), r.raw()) << "made once";

  // A change through the copy comes back with a snapshot, as through a
  // filed record.
  EnumerableSettings::ValueSnapshot kept;
  // The snapshot has to be taken before the store: 7.0 is clamped to widthMax, 2.0, and restoring
  // brings back 0.4.
  kept.keep(r);
  EnumerableSettings::storeClamped(*r, static_cast<float *>(r->rawptr), 7.0f);
  EXPECT_EQ(s.members[11].width, 2.0f);
  s.restoreValues(kept);
  EXPECT_EQ(s.members[11].width, 0.4f);

  // A filed member gives its own record; past the family, nothing.
  const t_Record filed = s.getSetting("width_mm_4");
  EXPECT_EQ(s.memberRecord(width0, 4).raw(), filed.raw());
  // Sixteen members are numbered 0 to 15, so 16 is the first number without a record.
  EXPECT_TRUE(s.memberRecord(width0, 16).isNull());
  EXPECT_TRUE(s.memberRecord(s.getSetting("layer_mm"), 2).isNull()) << "not a member 0";

  // Filing a member after its copy was used checks its variables against
  // the family's storage and keeps the value assigned.
  s.members[9].width = 1.5f;
  s.memberRecord(width0, 9);
  // This lookup files member 9 after its copy was made; the filed record must point at the same
  // variable as the copy did.
  EXPECT_EQ(s.findSetting("width_mm_9")->rawptr, &s.members[9].width);
  EXPECT_EQ(s.valueAtHeight(0.0, "width_mm_9"), 1.5f);
}

TEST(Families, ChoicesAppendedToWaitingMembersArriveWithThem)
{
  FamilySet s(8);
  for (int m = 0; m < 8; ++m) {
    // Member 0 is filed already, whereas for members 1 to 7 the choice has to be kept until they
    // are filed. Either way it ends up last, at index 2.
    s.appendChoice("pattern_" + std::to_string(m), "plugin");
  }
  EXPECT_EQ(s.filedMembers(), 1u);
  EXPECT_EQ(s.getSetting("pattern_0")->selections, (std::vector<std::string>{"lines", "grid", "plugin"}));
  EXPECT_EQ(s.getSetting("pattern_5")->selections, (std::vector<std::string>{"lines", "grid", "plugin"}));
  s.setStringValue("pattern_6", "plugin", true);
  EXPECT_EQ(s.members[6].pattern, 2);
  // The family ends at member 7, so no record, filed or waiting, could take this choice.
  EXPECT_THROW(s.appendChoice("pattern_9", "x"), LibOrn::Errors::Fatal);
}

TEST(Families, DeclaringAWaitingKeyIsADuplicate)
{
  FamilySet s(8);
  float other = 0.0f;
  // A waiting key counts as taken although no record exists for it yet, so the null record means
  // that the declaration was refused.
  EXPECT_TRUE(s.addSetting<float>(&other, "width_mm_3", "Other", "Elsewhere", "", 1, nullptr, I::e_NoUnit,
                                  I::e_Flags(0))
                  .isNull());
  // The key still leads to member 3's own variable and not to `other`.
  EXPECT_EQ(s.findSetting("width_mm_3")->rawptr, &s.members[3].width);
  // A key of the same form outside the family is declared as usual.
  EXPECT_FALSE(s.addSetting<float>(&other, "height_mm_3", "Other", "Member_3", "", 9, nullptr, I::e_NoUnit,
                                   I::e_Flags(0))
                   .isNull());
}

TEST(Families, IrregularFamiliesAreDeclaredAtOnce)
{
  class Irregular : public EnumerableSettings
  {
  public:
    Irregular()
    {
      declareFamily(5,
                    [this](int m) {
                      const std::string n = std::to_string(m);
                      addSetting<float>(&values[size_t(m)], "value_" + n, "Value", "G_" + n, "", 1, nullptr,
                                        e_NoUnit, e_Flags(0));
                      // This key has the number in its middle, so the keys do not all end in the
                      // member's number. All five members are then filed at once, with two records
                      // each.
                      addSetting<float>(&values[size_t(m)], "value_" + n + "_x", "Value", "G_" + n, "", 2,
                                        nullptr, e_NoUnit, e_Flags(0));
                    },
                    {});
    }
    float values[5] = {};
  } s;
  EXPECT_EQ(s.filedSettings().size(), 10u);
  EXPECT_EQ(s.filedGroups().size(), 5u);
}

TEST(Families, ThreadsLookingUpWaitingMembersAtOnce)
{
  FamilySet s(64);
  std::vector<std::thread> threads;
  // Each thread counts in its own slot, so the counters need no lock, and they are read only after
  // the threads are joined.
  std::vector<int> misses(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&s, &misses, t] {
      // The first round meets waiting members; the later ones must find the same records once they
      // are filed.
      for (int round = 0; round < 3; ++round) {
        for (int m = 0; m < 64; ++m) {
          // 7 shares no factor with 64, so each thread visits every member once a round. The
          // offset gives each thread another start (0, 13, 26, ...), which mixes lookups of filed
          // and waiting members.
          const int member = (m * 7 + t * 13) % 64;
          const EnumerableSettings::t_setting_nfo *r = s.findSetting("count_" + std::to_string(member));
          if (r == nullptr || r->rawptr != &s.members[size_t(member)].count) {
            ++misses[size_t(t)];
          }
        }
      }
    });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  EXPECT_EQ(misses, std::vector<int>(8, 0));
  EXPECT_EQ(s.filedMembers(), 64u);
  for (int m = 0; m < 64; ++m) {
    // A value of 2 would mean that two threads had both filed the same member.
    EXPECT_EQ(s.declared[size_t(m)], 1) << m;
  }
}
