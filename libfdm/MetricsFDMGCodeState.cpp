// The Lua state of the G-code writer: the printer's features, profile and
// material run in it, while this object's values end as they were.

#include "libfdm/MetricsFDM.h"

#include "LibOrn/Errors/Assert.h"

template <class F> bool MetricsFDM::keepingValues(F work)
{
  // Whatever the scripts do, the user's values come back, from a copy in
  // memory (nothing to write, nothing to read back) of each record the
  // scripts change, taken just before the change.
  ValueSnapshot kept;
  orn_assert(m_ScriptChanges == nullptr);
  m_ScriptChanges = &kept;
  // The scripts' values are the ones loaded before, and told about then.
  m_QuietScriptReading = true;
  bool done = false;
  try {
    done = work();
  } catch (...) {
    m_ScriptChanges = nullptr;
    m_QuietScriptReading = false;
    restoreValues(kept);
    throw;
  }
  m_ScriptChanges = nullptr;
  m_QuietScriptReading = false;
  restoreValues(kept);
  return done;
}

lua_State *MetricsFDM::createGCodeLuaState()
{
  lua_State *L = beginExecuteSettingsScripts();
  std::string root;
  if (!scriptPath("/brivo-printers/fff", root)) {
    endExecuteSettingsScripts(&L);
    return nullptr;
  }
  bool done = false;
  try {
    done = keepingValues([this, L] {
      if (m_SelectedProfile < int(m_Profiles.size())) {
        return executeProfileScripts(L);
      }
      return executePrinterFeatures(L);
    });
  } catch (...) {
    endExecuteSettingsScripts(&L);
    throw;
  }
  if (!done) {
    endExecuteSettingsScripts(&L);
    return nullptr;
  }
  return L;
}
