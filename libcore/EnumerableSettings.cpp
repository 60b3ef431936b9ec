/*
 * Keeps named setting records in two maps, by key and by group, and hands them out by key.
 * declareFamily() declares only member 0 of a regular numbered family; a further member is
 * declared when its key or group is first asked for. m_Waiting counts the members still to be
 * filed: at zero, lookups read the maps without a lock, otherwise they take m_FilingLock. While a
 * member is being filed, t_Filing lets its own declaration on that thread pass without the lock.
 * registerSetting() enters a record in both maps and gives a new group its rank and title.
 */
#include "libcore/EnumerableSettings.h"
#include "libcore/EnumerableSettingsPersistence.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <set>
#include <string_view>

using BrivoInterface::EnumerableSettingsInterface;

// ---- Destruction --------------------------------------------------------------

namespace {
std::atomic<bool> g_KeepRecordsAtExit{false};
}

void EnumerableSettings::keepRecordsAtExit()
{
  g_KeepRecordsAtExit = true;
}

EnumerableSettings::EnumerableSettings() {}

EnumerableSettings::~EnumerableSettings()
{
  // The flag holds for every registry in the process. The moved maps are never deleted, so the
  // records they hold outlive this object; the other members are destroyed as usual.
  if (g_KeepRecordsAtExit) {
    // Left to the end of the process on purpose.
    new t_SettingMap(std::move(m_Settings));
    new t_GroupMap(std::move(m_Groups));
  }
}

// ---- Rarely held state --------------------------------------------------------

EnumerableSettings::RareBlock::RareBlock() = default;
EnumerableSettings::RareBlock::~RareBlock() = default;
EnumerableSettings::RareBlock::RareBlock(RareBlock &&other) noexcept = default;
EnumerableSettings::RareBlock &EnumerableSettings::RareBlock::operator=(RareBlock &&other) noexcept = default;

// Copies are deep: each record owns its block, and a missing block stays missing.
EnumerableSettings::RareBlock::RareBlock(const RareBlock &other)
    : m_Block(other.m_Block ? new t_setting_rare(*other.m_Block) : nullptr)
{
}

EnumerableSettings::RareBlock &EnumerableSettings::RareBlock::operator=(const RareBlock &other)
{
  // Assigning to itself keeps the block, so references handed out by make() stay good. Otherwise
  // the copy is built before the old block is released.
  if (this != &other) {
    m_Block.reset(other.m_Block ? new t_setting_rare(*other.m_Block) : nullptr);
  }
  return *this;
}

EnumerableSettings::t_setting_rare &EnumerableSettings::RareBlock::make()
{
  if (!m_Block) {
    m_Block.reset(new t_setting_rare());
  }
  return *m_Block;
}

const EnumerableSettings::t_setting_rare &EnumerableSettings::t_setting_nfo::noRare()
{
  // Built on first use, so records read during static initialisation see it.
  static const t_setting_rare s_Defaults;
  return s_Defaults;
}

// ---- Families filed on demand -------------------------------------------------

struct EnumerableSettings::t_Family
{
  // Called with 0 by declareFamily(), and with a further number once, when that member is filed.
  std::function<void(int)> declare;
  std::vector<char> waiting;                 // per member: not filed yet
  std::set<std::string, std::less<>> bases;  // member 0's keys without their "0"
  std::set<std::string, std::less<>> groups; // member 0's groups without their "0"
  size_t records = 0;                        // records member 0 declared
  bool regular = true;                       // every key of member 0 ends in "_0"
  std::vector<t_MemberStorage> storage;
  // Choices appended to a waiting member's e_Select settings, by key.
  std::map<std::string, std::vector<std::string>, std::less<>> appended;
  // memberRecord's copies of waiting members: (member, member 0's record).
  std::map<std::pair<int, const t_setting_nfo *>, AutoPtr<t_setting_nfo>> copies;

  // True while member m is declared but not filed, and `base` (a key's
  // or a group's, per `names`) is one of the family's.
  bool waits(int m, const std::set<std::string, std::less<>> &names, std::string_view base) const
  {
    return m >= 0 && size_t(m) < waiting.size() && waiting[size_t(m)] != 0 && names.count(base) != 0;
  }

  // Where member m keeps what member 0 keeps at p.
  void *translate(void *p, int m) const
  {
    // Members lie stride bytes apart: with begin 1000 and stride 40, p = 1012 becomes 1132 for m =
    // 3. A pointer in none of the ranges, such as null or a limit shared by the members, comes
    // back unchanged.
    for (const t_MemberStorage &r : storage) {
      const char *b = static_cast<const char *>(r.begin);
      const char *c = static_cast<const char *>(p);
      if (c >= b && c < b + r.stride) {
        return static_cast<char *>(p) + size_t(m) * r.stride;
      }
    }
    return p;
  }
};

namespace {

// The registry filing a member on this thread: its lookups and
// declarations, made by the member's own declaration, take no lock.
thread_local const EnumerableSettings *t_Filing = nullptr;

// Splits "infill_percentage_12" into "infill_percentage_" and 12; false
// for a key that does not end in "_<number>" written without leading zeros.
bool splitMember(std::string_view key, std::string_view &base, int &member)
{
  const size_t us = key.rfind('_');
  // The length compared includes the underscore, so at most seven digits pass and m cannot
  // overflow an int.
  if (us == std::string::npos || us + 1 >= key.size() || key.size() - us > 8) {
    return false;
  }
  // A lone "0" passes but "_07" does not: base plus std::to_string(member) must give back exactly
  // the same key.
  if (key[us + 1] == '0' && us + 2 != key.size()) {
    return false;
  }
  int m = 0;
  for (size_t i = us + 1; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') {
      return false;
    }
    m = m * 10 + (key[i] - '0');
  }
  // base points into the characters of key, so it is good only as long as they are. Neither result
  // is written on failure.
  base = key.substr(0, us + 1);
  member = m;
  return true;
}

} // namespace

void EnumerableSettings::noteFamilyKey(t_Family &family, const t_setting_nfo &record)
{
  ++family.records;
  std::string_view base;
  int member = -1;
  // One key such as "brush_width" is enough to make the whole family irregular, because the other
  // members could not be recognised by their keys.
  if (!splitMember(record.name.str(), base, member) || member != 0) {
    family.regular = false;
    return;
  }
  family.bases.insert(std::string(base));
  // Only a numbered group such as "Brush_0" is noted, which lets fileGroup("Brush_3") find the
  // family.
  if (splitMember(record.group.str(), base, member) && member == 0) {
    family.groups.insert(std::string(base));
  }
}

void EnumerableSettings::declareFamily(int count, std::function<void(int)> declare,
                                       std::vector<t_MemberStorage> storage)
{
  if (count <= 0) {
    return;
  }
  std::unique_ptr<t_Family> family(new t_Family());
  family->declare = std::move(declare);
  family->storage = std::move(storage);
  m_Declaring = family.get();
  try {
    family->declare(0);
  } catch (...) {
    // The family is destroyed as the exception leaves, so the pointer to it must not stay behind.
    m_Declaring = nullptr;
    throw;
  }
  m_Declaring = nullptr;
  // Without regular keys no lookup could tell which member to file, so all are declared now and
  // the family is not kept.
  if (!family->regular) {
    for (int m = 1; m < count; ++m) {
      family->declare(m);
    }
    return;
  }
  family->waiting.assign(size_t(count), 1);
  family->waiting[0] = 0;
  m_Waiting.fetch_add(count - 1, std::memory_order_release);
  // fileMembersNamed() walks m_Families without the lock, so families have to be declared before
  // other threads start looking up.
  m_Families.push_back(std::move(family));
}

// Files one waiting member by running the family's declaration for it, then checks the result
// against member 0. The caller must hold m_FilingLock exclusively; a member already filed is left
// alone.
void EnumerableSettings::fileLocked(t_Family &family, int m) const
{
  if (family.waiting[size_t(m)] == 0) {
    return;
  }
  family.waiting[size_t(m)] = 0;
  const size_t before = m_Settings.size();
  std::vector<AutoPtr<t_setting_nfo>> filed;
  // Puts the thread's marker and m_Filed back even if the declaration throws. previous is read
  // before t_Filing is set below, so a filing in another registry further up the call stack goes
  // on with its own marker.
  struct Guard
  {
    const EnumerableSettings *registry;
    const EnumerableSettings *previous = t_Filing;
    ~Guard()
    {
      t_Filing = previous;
      registry->m_Filed = nullptr;
    }
  } guard{this};
  // Without the marker, a lookup made by the declaration would try to take m_FilingLock, which
  // this thread already holds.
  t_Filing = this;
  m_Filed = &filed;
  family.declare(m);
  // A member declares what member 0 did, under its own number, with its
  // variables where the family says they are.
  orn_assert(m_Settings.size() - before == family.records);
  for (const AutoPtr<t_setting_nfo> &r : filed) {
    // Choices that appendChoice() put aside are added now, after the declaration has finished.
    // addSelectSetting() assigns selections only after registering the record, so adding them
    // during registration would lose them.
    auto extra = family.appended.find(r->name.str());
    if (extra != family.appended.end()) {
      r->selections.insert(r->selections.end(), extra->second.begin(), extra->second.end());
      family.appended.erase(extra);
    }
    std::string_view base;
    int member = -1;
    orn_assert(splitMember(r->name.str(), base, member) && member == m);
    auto first = m_Settings.find(std::string(base) + "0");
    if (first == m_Settings.end()) {
      continue; // member 0's record was removed since
    }
    const t_setting_nfo &f = *first->second;
    // memberRecord() derives a waiting member's variables by translate(), so the declaration must
    // use the same addresses. Other types are exempt; a button's rawptr, for instance, lies in its
    // own record.
    orn_assert((f.type != e_Float && f.type != e_Int && f.type != e_Bool && f.type != e_Select) ||
               (r->rawptr == family.translate(f.rawptr, m) &&
                r->rawptr_min == family.translate(f.rawptr_min, m) &&
                r->rawptr_max == family.translate(f.rawptr_max, m)));
  }
  // The copies memberRecord made for this member are of no more use.
  family.copies.erase(family.copies.lower_bound(std::make_pair(m, nullptr)),
                      family.copies.lower_bound(std::make_pair(m + 1, nullptr)));
  // Must come after the filing: a thread that reads zero goes on to read the maps without the
  // lock, so the records have to be in place first. The release pairs with the acquire loads.
  m_Waiting.fetch_sub(1, std::memory_order_release);
}

void EnumerableSettings::appendChoice(const std::string &key, const std::string &choice)
{
  std::string_view base;
  int m = 0;
  // A waiting member is not filed just for a choice: the choice is kept under the full key until
  // fileLocked() picks it up.
  if (m_Waiting.load(std::memory_order_acquire) != 0 && t_Filing != this && splitMember(key, base, m)) {
    std::unique_lock<std::shared_mutex> lock(m_FilingLock);
    for (const std::unique_ptr<t_Family> &f : m_Families) {
      if (f->waits(m, f->bases, base)) {
        f->appended[key].push_back(choice);
        return;
      }
    }
  }
  // The lock is released by now, which matters because lookup() may take it again. An unknown key
  // gives a null record, on which the checked pointer throws.
  getSetting(key)->selections.push_back(choice);
}

// Gives member m's record without filing the member. From "infill_percentage_0" and m = 12 it
// makes a copy named "infill_percentage_12" whose pointers lead to member 12's variables. A member
// already filed gives its real record, and a first that is not member 0 gives null.
EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo>
EnumerableSettings::memberRecord(const AutoPtr<t_setting_nfo> &first, int m) const
{
  std::string_view base;
  int zero = -1;
  if (!splitMember(first->name.str(), base, zero) || zero != 0) {
    return AutoPtr<t_setting_nfo>();
  }
  if (m_Waiting.load(std::memory_order_acquire) != 0 && t_Filing != this) {
    // A waiting member's keys are not filed: its copy, made once.
    std::unique_lock<std::shared_mutex> lock(m_FilingLock);
    for (const std::unique_ptr<t_Family> &f : m_Families) {
      if (!f->waits(m, f->bases, base)) {
        continue;
      }
      // operator[] adds an empty entry for a new pair, so the copy is made once and later calls
      // share it until the member is filed.
      AutoPtr<t_setting_nfo> &r = f->copies[std::make_pair(m, first.raw())];
      if (!r.isNull()) {
        return r;
      }
      std::string_view groupBase;
      int g = -1;
      r = AutoPtr<t_setting_nfo>(new t_setting_nfo());
      r->type = first->type;
      r->flags = first->flags;
      r->rawptr = f->translate(first->rawptr, m);
      r->rawptr_min = f->translate(first->rawptr_min, m);
      r->rawptr_max = f->translate(first->rawptr_max, m);
      r->num_components = first->num_components;
      r->name = LibOrn::CppHelpers::SharedText::unrepeated(std::string(base) + std::to_string(m));
      r->label = first->label;
      r->group = splitMember(first->group.str(), groupBase, g) && g == 0
                     ? LibOrn::CppHelpers::SharedText(std::string(groupBase) + std::to_string(m))
                     : first->group;
      r->tooltip = first->tooltip;
      r->rank = first->rank;
      r->units = first->units;
      r->selections = first->selections;
      r->member_copy = true;
      return r;
    }
  }
  return getSetting(std::string(base) + std::to_string(m));
}

void EnumerableSettings::fileMemberOf(const std::string &key) const
{
  fileMembersNamed(key, false);
}

void EnumerableSettings::fileGroup(const std::string &group) const
{
  fileMembersNamed(group, true);
}

void EnumerableSettings::fileMembersNamed(const std::string &name, bool group) const
{
  // While this thread is filing in this registry it already holds the lock, so the member's own
  // declaration must not get past this point.
  if (m_Waiting.load(std::memory_order_acquire) == 0 || t_Filing == this) {
    return;
  }
  std::string_view base;
  int member = 0;
  if (!splitMember(name, base, member)) {
    return;
  }
  // The names of the families never change once declared: most keys are
  // told apart without the lock.
  bool named = false;
  for (const std::unique_ptr<t_Family> &f : m_Families) {
    named = named || (group ? f->groups : f->bases).count(base) != 0;
  }
  if (!named) {
    return;
  }
  std::unique_lock<std::shared_mutex> lock(m_FilingLock);
  for (const std::unique_ptr<t_Family> &f : m_Families) {
    // waits() is asked under the lock, as another thread may have filed the member meanwhile. The
    // loop goes on after a hit because several families can share a group.
    if (f->waits(member, group ? f->groups : f->bases, base)) {
      fileLocked(*f, member);
    }
  }
}

void EnumerableSettings::fileAll() const
{
  if (m_Waiting.load(std::memory_order_acquire) == 0 || t_Filing == this) {
    return;
  }
  std::unique_lock<std::shared_mutex> lock(m_FilingLock);
  for (const std::unique_ptr<t_Family> &f : m_Families) {
    for (size_t m = 0; m < f->waiting.size(); ++m) {
      fileLocked(*f, int(m));
    }
  }
}

// Finds a record by key, filing its member first if need be, and gives null for an unknown key.
// The pointer outlives the lock, so it relies on insertions leaving map entries in place, and it
// ends with the record's removal.
const EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> *
EnumerableSettings::lookup(const std::string &key) const
{
  if (m_Waiting.load(std::memory_order_acquire) == 0 || t_Filing == this) {
    auto it = m_Settings.find(key);
    return it == m_Settings.end() ? nullptr : &it->second;
  }
  {
    // A key already filed needs just the shared lock. It is released at the end of the block
    // because fileMemberOf() may take the same mutex exclusively.
    std::shared_lock<std::shared_mutex> lock(m_FilingLock);
    auto it = m_Settings.find(key);
    if (it != m_Settings.end()) {
      return &it->second;
    }
  }
  fileMemberOf(key);
  std::shared_lock<std::shared_mutex> lock(m_FilingLock);
  auto it = m_Settings.find(key);
  return it == m_Settings.end() ? nullptr : &it->second;
}

// ---- Declaring ------------------------------------------------------------------

void EnumerableSettings::registerSetting(const AutoPtr<t_setting_nfo> &record)
{
  registerSetting(record, m_Settings.lower_bound(record->name));
}

void EnumerableSettings::registerSetting(const AutoPtr<t_setting_nfo> &record, t_SettingMap::iterator at)
{
  if (m_Filed != nullptr) {
    m_Filed->push_back(record);
  }
  if (m_Declaring != nullptr) {
    noteFamilyKey(*m_Declaring, *record);
  }
  // Declarations come group by group: the group of the previous one is
  // looked up first.  A group already filed has its rank and title.
  const std::string &group = record->group;
  if (m_LastGroup == m_Groups.end() || m_LastGroup->first != group) {
    m_LastGroup = m_Groups.lower_bound(group);
    if (m_LastGroup == m_Groups.end() || m_LastGroup->first != group) {
      // A rank given by setGroupRank() before the group's first setting is kept; otherwise the
      // group starts at 0.
      if (m_GroupRanks.find(group) == m_GroupRanks.end()) {
        m_GroupRanks[group] = 0;
      }
      if (m_GroupTitles.find(group) == m_GroupTitles.end()) {
        // "Brush_3" is shown as "Brush 3": only the last underscore turns into a space.
        std::string title = group;
        size_t us = title.rfind('_');
        if (us != std::string::npos) {
          title[us] = ' ';
        }
        m_GroupTitles[group] = title;
      }
      m_LastGroup = m_Groups.emplace_hint(m_LastGroup, group, t_SettingMap());
    }
  }
  m_Settings.emplace_hint(at, record->name, record);
  m_LastGroup->second.emplace(record->name, record);
  ++m_Revision;
}

EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo>
EnumerableSettings::addSetting(const std::string &key, const std::string &label, const std::string &group,
                               const std::string &tooltip, int rank, std::function<bool()> visible,
                               e_Units units, e_Flags flags, AutoPtr<SettingOptimizer> optimizer)
{
  AutoPtr<t_setting_nfo> s = addSetting<int>(nullptr, nullptr, nullptr, key, label, group, tooltip, rank,
                                             visible, units, flags, optimizer);
  s->type = e_Field; // a duplicate key gives null: the checked pointer throws here
  return s;
}

EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo>
EnumerableSettings::addSetting(const std::string &key, const std::string &label, const std::string &group,
                               const std::string &tooltip, int rank, bool withParameters,
                               std::function<void()> onClick, std::function<bool()> visible)
{
  AutoPtr<t_setting_nfo> s = addSetting<bool>(nullptr, nullptr, nullptr, key, label, group, tooltip, rank,
                                              visible, e_NoUnit, e_Flags(0), AutoPtr<SettingOptimizer>());
  // A button uses no variable of the caller: its value is the open state kept in the record's own
  // rarely held block.
  s->rawptr = &s->editRare().parameters_open; // a duplicate key gives null: the checked pointer throws here
  s->editRare().on_click = onClick;
  s->type = e_Button;
  s->flags = withParameters ? e_HasParameters : e_Flags(0);
  return s;
}

EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> EnumerableSettings::addSelectSetting(
    int *value, const std::string &key, const std::vector<std::string> &selections, const std::string &label,
    const std::string &group, const std::string &tooltip, void (*onChange)(void *), void *onChangeData,
    int rank, std::function<bool()> visible, e_Units units, e_Flags flags,
    AutoPtr<SettingOptimizer> optimizer)
{
  // A second choice under an existing key would be a record that lookups
  // never find; refuse it like every other duplicate.
  AutoPtr<t_setting_nfo> s = addSetting<int>(value, nullptr, nullptr, key, label, group, tooltip, rank,
                                             visible, units, flags, optimizer);
  if (s.isNull()) {
    return s;
  }
  s->type = e_Select;
  s->selections = selections;
  s->on_change = onChange;
  s->on_change_data = onChangeData;
  return s;
}

EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo>
EnumerableSettings::addOverhangPointList(const std::string &key, const std::string &group)
{
  AutoPtr<t_setting_nfo> s = addSetting<void>(nullptr, nullptr, nullptr, key, "Overhang point", group, "",
                                              INT_MAX, std::function<bool()>(), e_NoUnit, e_Flags(0));
  s->type = e_OverhangPoints; // a duplicate key gives null: the checked pointer throws here
  return s;
}

void EnumerableSettings::addSetting(AutoPtr<t_setting_nfo> record)
{
  // Filing first keeps the count in fileLocked() right: with this key already taken, a waiting
  // member would add one record too few when filed later.
  fileMemberOf(record->name); // a null record throws before the registry changes
  registerSetting(record);
}

void EnumerableSettings::setGroupRank(std::string group, int rank)
{
  m_GroupRanks[group] = rank;
}

void EnumerableSettings::removeSetting(const std::string &key)
{
  // Otherwise the later filing of a waiting member would bring the removed key back.
  fileMemberOf(key);
  auto it = m_Settings.find(key);
  if (it == m_Settings.end()) {
    return;
  }
  const std::string group = it->second->group;
  // The cached group may be erased below; end() makes registerSetting() search anew.
  m_LastGroup = m_Groups.end();
  m_Settings.erase(it);
  ++m_Revision;
  auto g = m_Groups.find(group);
  if (g != m_Groups.end()) {
    auto inGroup = g->second.find(key);
    if (inGroup != g->second.end()) {
      g->second.erase(inGroup);
    }
    // The last setting takes the group and its rank along, but the title stays: if the group
    // returns, it gets rank 0 and its old title.
    if (g->second.empty()) {
      m_Groups.erase(g);
      m_GroupRanks.erase(group);
    }
  }
}

// ---- Lookup -------------------------------------------------------------------

EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo>
EnumerableSettings::getSetting(const std::string &key) const
{
  const AutoPtr<t_setting_nfo> *record = lookup(key);
  return record == nullptr ? AutoPtr<t_setting_nfo>() : *record;
}

const EnumerableSettings::t_setting_nfo *EnumerableSettings::findSetting(const std::string &key) const
{
  const AutoPtr<t_setting_nfo> *record = lookup(key);
  return record == nullptr ? nullptr : record->raw();
}

std::unique_ptr<EnumerableSettingsInterface::SettingInterface>
EnumerableSettings::getSettingByName(const std::string &key) const
{
  const AutoPtr<t_setting_nfo> *record = lookup(key);
  if (record == nullptr) {
    return nullptr;
  }
  return std::unique_ptr<SettingInterface>(new Setting(*record));
}

std::unique_ptr<EnumerableSettingsInterface::SettingInterface> EnumerableSettings::addSelectionFromPlugin(
    int *value, const std::string &key, const std::vector<std::string> &selections, const std::string &label,
    const std::string &group, const std::string &tooltip, int rank, void (*onChange)(void *),
    void *onChangeData, std::function<bool()> visible, e_Units units, e_Flags flags)
{
  AutoPtr<t_setting_nfo> s = addSelectSetting(value, key, selections, label, group, tooltip, onChange,
                                              onChangeData, rank, visible, units, flags);
  if (s.isNull()) {
    return nullptr;
  }
  return std::unique_ptr<SettingInterface>(new Setting(s));
}

std::unique_ptr<EnumerableSettingsInterface::SettingInterface>
EnumerableSettings::addTypedSettingFromPlugin(e_Type type, void *value, void *min, void *max,
                                              const std::string &key, const std::string &label,
                                              const std::string &group, const std::string &tooltip, int rank,
                                              std::function<bool()> visible, e_Units units, e_Flags flags)
{
  AutoPtr<t_setting_nfo> s;
  // type decides how the untyped pointers are cast, so value, min and max must point to variables
  // of that type. For e_Bool, min and max are ignored.
  switch (type) {
  case e_Int:
    s = addSetting<int>(static_cast<int *>(value), static_cast<int *>(min), static_cast<int *>(max), key,
                        label, group, tooltip, rank, visible, units, flags);
    break;
  case e_Float:
    s = addSetting<float>(static_cast<float *>(value), static_cast<float *>(min), static_cast<float *>(max),
                          key, label, group, tooltip, rank, visible, units, flags);
    break;
  case e_Bool:
    s = addSetting<bool>(static_cast<bool *>(value), nullptr, nullptr, key, label, group, tooltip, rank,
                         visible, units, flags);
    break;
  // Other types register nothing and give null, just as a duplicate key does.
  default:
    break;
  }
  if (s.isNull()) {
    return nullptr;
  }
  return std::unique_ptr<SettingInterface>(new Setting(s));
}

// ---- Assignment from text --------------------------------------------------------

void EnumerableSettings::setStringValue(const std::string &key, const std::string &text, bool /*plain*/)
{
  if (text == "<error>" || text == "<missing>") {
    return;
  }
  // The registry's own store reads texts exactly like the XML reader.
  fileMemberOf(key);
  // The text is applied straight to m_Settings and not through lookup(), so the member has to be
  // filed beforehand.
  EnumerableSettingsPersistence::applyValueText(key, text, m_Settings);
}

// ---- Value range ---------------------------------------------------------------------

void EnumerableSettings::getParameter_min_max(const AutoPtr<t_setting_nfo> &setting, float &min, float &max)
{
  // Starts from 0 to 1, replaces each limit that the record points to, then lets the unit override
  // both: a float limited to 0.1 and 5 but given in e_Percent yields 0 to 100.
  min = 0.0f;
  max = 1.0f;
  const t_setting_nfo &s = *setting; // a null record throws here
  switch (s.type) {
  case e_Float:
    if (s.rawptr_min != nullptr) {
      min = *static_cast<const float *>(s.rawptr_min);
    }
    if (s.rawptr_max != nullptr) {
      max = *static_cast<const float *>(s.rawptr_max);
    }
    break;
  case e_Int:
    if (s.rawptr_min != nullptr) {
      // Beyond 2^24 a float cannot hold every int: 16777217 comes out as 16777216.
      min = float(*static_cast<const int *>(s.rawptr_min));
    }
    if (s.rawptr_max != nullptr) {
      max = float(*static_cast<const int *>(s.rawptr_max));
    }
    break;
  case e_Bool:
  case e_Ratios:
  case e_Field:
    break;
  // Selections, buttons and point lists end up here, so callers must not ask for their range.
  default:
    orn_assert(false);
  }
  if (s.units == e_Percent) {
    min = 0.0f;
    max = 100.0f;
  } else if (s.units == e_Degrees) {
    min = 0.0f;
    max = 360.0f;
  }
}

std::string EnumerableSettings::unitString(e_Units u)
{
  switch (u) {
  case e_Millimeters:
    return "mm";
  case e_DegreesCelsius:
    return "C";
  case e_MillimetersPerSecond:
    return "mm/s";
  case e_Percent:
    return "%";
  case e_Degrees:
    return "\xC2\xB0"; // the degree sign in UTF-8
  default:
    return "";
  }
}

// ---- Groups ---------------------------------------------------------------------------

bool EnumerableSettings::sort_by_group_rank::operator()(const std::string &a, const std::string &b) const
{
  const std::map<std::string, int> &ranks = m_Settings->groupRanks();
  auto ia = ranks.find(a);
  auto ib = ranks.find(b);
  // A group without a rank sorts last.
  int ra = ia == ranks.end() ? INT_MAX : ia->second;
  int rb = ib == ranks.end() ? INT_MAX : ib->second;
  // Strictly less, as std::sort requires; groups of equal rank count as equivalent, and their
  // order among themselves is not fixed.
  return ra < rb;
}

std::map<std::string, int> EnumerableSettings::groupsFromScene(const DHAutoPtr<CSGTree> & /*scene*/)
{
  return groupRanks();
}

void EnumerableSettings::getGroupsSortedByRankFromScene(const DHAutoPtr<CSGTree> & /*scene*/,
                                                        std::vector<std::string> &groups)
{
  groups.clear();
  for (const auto &g : groupRanks()) {
    groups.push_back(g.first);
  }
  std::sort(groups.begin(), groups.end(), sort_by_group_rank(this));
}
