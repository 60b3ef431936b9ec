#pragma once
// The tweaks of one script, kept by name across its runs, so that values the
// user edited survive re-runs; written to and read from tweak files (settings
// files in XML or Lua form) with one entry per tweak under its key.

#include "libcsgtree_lua/Tweak.h"

#include <string>
#include <utility>
#include <vector>

// The settings key of a tweak: "_" followed by the name in Base64 (standard
// alphabet) where '+' is written "_1", '/' "_2" and each padding '=' "_".
// Distinct names always give distinct keys, and the keys are valid XML
// element names and Lua identifiers.  Names whose Base64 form has neither
// '+' nor '/' keep the key of the older form.
std::string tweakKey(const std::string &name);
// The older form: '+', '/' and '=' all written "_" (so names can collide).
// Only read back, for files written before the collision-free form.
std::string legacyTweakKey(const std::string &name);

class TweakSet
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<Tweak> t_TweakPtr;

  // Finds the first tweak named `name` or appends a new T built from args;
  // an existing tweak keeps its value, with the adjustments of its kind
  // (clamping into a new interval, following a combo item or radio option).
  // A name declared again with another kind replaces the entry in place by
  // a new tweak of the requested kind.  Marks the tweak used and labels its
  // record with the name.
  template <class T, class... A>
  LibOrn::Memory::Pointer::AutoPtr<T> updateTweak(const std::string &name, A &&...args);

  // Start of a run: every tweak unused, values kept, no tweak file.
  void clear();
  // Number of tweaks declared in the current run.
  int nbTweaks() const;
  // The first tweak of that name, whatever its kind; null when none.
  t_TweakPtr find(const std::string &name) const;

  // Writes every tweak (used or not) to m_FileName; errors are reported by
  // the settings framework.
  void saveTweaks();
  // Reads m_FileName into the tweaks; tweaks absent from the file keep their
  // values.  Entries written under the older key form are read for the
  // tweaks whose older key is unambiguous.  A combo index out of range
  // becomes 0.
  void loadTweaks();

  std::vector<std::pair<std::string, t_TweakPtr>> m_Tweaks; // in order of first declaration
  std::string m_FileName;                                   // named by ui_file during the current run

private:
  void adjustExisting(Tweak &tweak, const Tweak &declared);
};

template <class T, class... A>
LibOrn::Memory::Pointer::AutoPtr<T> TweakSet::updateTweak(const std::string &name, A &&...args)
{
  LibOrn::Memory::Pointer::AutoPtr<T> result;
  for (auto &entry : m_Tweaks) {
    if (entry.first != name) {
      continue;
    }
    result = LibOrn::Memory::Pointer::AutoPtr<T>(entry.second);
    if (result.isNull()) {
      // Another kind under this name: the declaration wins, in place, so
      // later lookups and saves see the new tweak.
      result = LibOrn::Memory::Pointer::AutoPtr<T>(new T(std::forward<A>(args)...));
      entry.second = result;
    } else {
      T declared(std::forward<A>(args)...);
      adjustExisting(*result, declared);
    }
    break;
  }
  if (result.isNull()) {
    result = LibOrn::Memory::Pointer::AutoPtr<T>(new T(std::forward<A>(args)...));
    m_Tweaks.emplace_back(name, t_TweakPtr(result));
  }
  result->m_SettingNfo->label = name;
  result->m_Used = true;
  return result;
}
