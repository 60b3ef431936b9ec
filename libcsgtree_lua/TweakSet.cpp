#include "libcsgtree_lua/TweakSet.h"

#include "LibOrn/Memory/ArrayHelpers.h"

#include <map>
#include <set>

namespace {

// Standard Base64 (RFC 4648) with '=' padding.  Tweak names are short.
std::string base64(const std::string &bytes)
{
  return LibOrn::ArrayHelpers::base64_encode(reinterpret_cast<const unsigned char *>(bytes.data()),
                                             static_cast<unsigned int>(bytes.size()));
}

// Takes the declared interval and moves the kept value into it.
template <class T> void clampIntoNewInterval(T &tweak, const T &declared)
{
  tweak.m_Min = declared.m_Min;
  tweak.m_Max = declared.m_Max;
  if (tweak.m_Min > tweak.m_Value) {
    tweak.m_Value = tweak.m_Min;
  } else if (tweak.m_Max < tweak.m_Value) {
    tweak.m_Value = tweak.m_Max;
  }
}

} // namespace

std::string tweakKey(const std::string &name)
{
  std::string key = "_";
  for (char c : base64(name)) {
    if (c == '+') {
      key += "_1";
    } else if (c == '/') {
      key += "_2";
    } else if (c == '=') {
      key += "_";
    } else {
      key += c;
    }
  }
  return key;
}

std::string legacyTweakKey(const std::string &name)
{
  std::string key = "_";
  for (char c : base64(name)) {
    key += (c == '+' || c == '/' || c == '=') ? '_' : c;
  }
  return key;
}

void TweakSet::adjustExisting(Tweak &tweak, const Tweak &declared)
{
  if (TweakScalar *t = dynamic_cast<TweakScalar *>(&tweak)) {
    clampIntoNewInterval(*t, static_cast<const TweakScalar &>(declared));
  } else if (TweakNumber *t = dynamic_cast<TweakNumber *>(&tweak)) {
    clampIntoNewInterval(*t, static_cast<const TweakNumber &>(declared));
  } else if (TweakRadio *t = dynamic_cast<TweakRadio *>(&tweak)) {
    const TweakRadio &d = static_cast<const TweakRadio &>(declared);
    bool offered = false;
    for (const auto &option : d.m_Options) {
      offered = offered || option.first == t->m_Value;
    }
    if (!offered && !d.m_Options.empty()) {
      t->m_Value = d.m_Options.front().first;
    }
    t->m_Options = d.m_Options;
  } else if (TweakCombo *t = dynamic_cast<TweakCombo *>(&tweak)) {
    const TweakCombo &d = static_cast<const TweakCombo &>(declared);
    int32_t index = 0;
    // An index that names no previous item (a tweak file may hold any
    // number) selects the first item instead of failing every run.
    if (t->m_Value >= 0 && size_t(t->m_Value) < t->m_Items.size()) {
      const std::string &selected = t->m_Items[size_t(t->m_Value)];
      for (size_t i = 0; i < d.m_Items.size(); ++i) {
        if (d.m_Items[i] == selected) {
          index = int32_t(i);
          break;
        }
      }
    }
    t->m_Value = index;
    t->m_Items = d.m_Items;
  } else if (TweakFile *t = dynamic_cast<TweakFile *>(&tweak)) {
    t->m_Folder = static_cast<const TweakFile &>(declared).m_Folder;
  }
  // Scalar and number boxes, bools, texts, picks and fields keep everything.
}

void TweakSet::clear()
{
  for (auto &entry : m_Tweaks) {
    entry.second->m_Used = false;
  }
  m_FileName.clear();
}

int TweakSet::nbTweaks() const
{
  int n = 0;
  for (const auto &entry : m_Tweaks) {
    n += entry.second->m_Used ? 1 : 0;
  }
  return n;
}

TweakSet::t_TweakPtr TweakSet::find(const std::string &name) const
{
  for (const auto &entry : m_Tweaks) {
    if (entry.first == name) {
      return entry.second;
    }
  }
  return t_TweakPtr();
}

void TweakSet::saveTweaks()
{
  EnumerableSettings registry;
  for (const auto &entry : m_Tweaks) {
    entry.second->m_SettingNfo->name = tweakKey(entry.first);
    registry.addSetting(entry.second->m_SettingNfo);
  }
  registry.saveSettings(m_FileName, "");
}

void TweakSet::loadTweaks()
{
  // Older files: read the entries under the older key form first, for the
  // tweaks whose older key no other tweak of the set shares (as older or as
  // current key); the current keys are read afterwards and win.
  std::map<std::string, int> legacyUse;
  std::set<std::string> currentKeys;
  for (const auto &entry : m_Tweaks) {
    ++legacyUse[legacyTweakKey(entry.first)];
    currentKeys.insert(tweakKey(entry.first));
  }
  {
    EnumerableSettings legacy;
    bool any = false;
    for (const auto &entry : m_Tweaks) {
      const std::string oldKey = legacyTweakKey(entry.first);
      if (oldKey == tweakKey(entry.first) || legacyUse[oldKey] != 1 || currentKeys.count(oldKey) != 0) {
        continue;
      }
      entry.second->m_SettingNfo->name = oldKey;
      legacy.addSetting(entry.second->m_SettingNfo);
      any = true;
    }
    if (any) {
      legacy.loadSettings(m_FileName);
    }
  }
  EnumerableSettings registry;
  for (const auto &entry : m_Tweaks) {
    entry.second->m_SettingNfo->name = tweakKey(entry.first);
    registry.addSetting(entry.second->m_SettingNfo);
  }
  registry.loadSettings(m_FileName);
  for (const auto &entry : m_Tweaks) {
    if (TweakCombo *combo = dynamic_cast<TweakCombo *>(entry.second.raw())) {
      if (combo->m_Value < 0 || size_t(combo->m_Value) >= combo->m_Items.size()) {
        combo->m_Value = 0;
      }
    }
  }
}
