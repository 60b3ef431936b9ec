#include "libcore/EnumerableSettings.h"
#include "libcore/EnumerableSettingsPersistence.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

using BrivoInterface::EnumerableSettingsInterface;

// ---- Destruction --------------------------------------------------------------

namespace {
std::atomic<bool> g_KeepRecordsAtExit{false};
}

void EnumerableSettings::keepRecordsAtExit()
{
  g_KeepRecordsAtExit = true;
}

EnumerableSettings::~EnumerableSettings()
{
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

EnumerableSettings::RareBlock::RareBlock(const RareBlock &other)
    : m_Block(other.m_Block ? new t_setting_rare(*other.m_Block) : nullptr)
{
}

EnumerableSettings::RareBlock &EnumerableSettings::RareBlock::operator=(const RareBlock &other)
{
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

// ---- Declaring ------------------------------------------------------------------

void EnumerableSettings::registerSetting(const AutoPtr<t_setting_nfo> &record)
{
  registerSetting(record, m_Settings.lower_bound(record->name));
}

void EnumerableSettings::registerSetting(const AutoPtr<t_setting_nfo> &record, t_SettingMap::iterator at)
{
  // Declarations come group by group: the group of the previous one is
  // looked up first.  A group already filed has its rank and title.
  const std::string &group = record->group;
  if (m_LastGroup == m_Groups.end() || m_LastGroup->first != group) {
    m_LastGroup = m_Groups.lower_bound(group);
    if (m_LastGroup == m_Groups.end() || m_LastGroup->first != group) {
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
  (void)record->name; // a null record throws before the registry changes
  registerSetting(record);
}

void EnumerableSettings::setGroupRank(std::string group, int rank)
{
  m_GroupRanks[group] = rank;
}

void EnumerableSettings::removeSetting(const std::string &key)
{
  auto it = m_Settings.find(key);
  if (it == m_Settings.end()) {
    return;
  }
  const std::string group = it->second->group;
  m_LastGroup = m_Groups.end();
  m_Settings.erase(it);
  ++m_Revision;
  auto g = m_Groups.find(group);
  if (g != m_Groups.end()) {
    auto inGroup = g->second.find(key);
    if (inGroup != g->second.end()) {
      g->second.erase(inGroup);
    }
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
  auto it = m_Settings.find(key);
  if (it == m_Settings.end()) {
    return AutoPtr<t_setting_nfo>();
  }
  return it->second;
}

const EnumerableSettings::t_setting_nfo *EnumerableSettings::findSetting(const std::string &key) const
{
  auto it = m_Settings.find(key);
  return it == m_Settings.end() ? nullptr : it->second.raw();
}

std::unique_ptr<EnumerableSettingsInterface::SettingInterface>
EnumerableSettings::getSettingByName(const std::string &key) const
{
  auto it = m_Settings.find(key);
  if (it == m_Settings.end()) {
    return nullptr;
  }
  return std::unique_ptr<SettingInterface>(new Setting(it->second));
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
  EnumerableSettingsPersistence::applyValueText(key, text, m_Settings);
}

// ---- Value range ---------------------------------------------------------------------

void EnumerableSettings::getParameter_min_max(const AutoPtr<t_setting_nfo> &setting, float &min, float &max)
{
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
  const std::map<std::string, int> &ranks = m_Settings->m_GroupRanks;
  auto ia = ranks.find(a);
  auto ib = ranks.find(b);
  int ra = ia == ranks.end() ? INT_MAX : ia->second;
  int rb = ib == ranks.end() ? INT_MAX : ib->second;
  return ra < rb;
}

std::map<std::string, int> EnumerableSettings::groupsFromScene(const DHAutoPtr<CSGTree> & /*scene*/)
{
  return m_GroupRanks;
}

void EnumerableSettings::getGroupsSortedByRankFromScene(const DHAutoPtr<CSGTree> & /*scene*/,
                                                        std::vector<std::string> &groups)
{
  groups.clear();
  for (const auto &g : m_GroupRanks) {
    groups.push_back(g.first);
  }
  std::sort(groups.begin(), groups.end(), sort_by_group_rank(this));
}
