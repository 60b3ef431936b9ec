// The Lua state of the G-code writer: the printer's features, profile and
// material run in it, while this object's values end as they were.

#include "libfdm/MetricsFDM.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Time.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why a file cannot be made in `folder` (ends with "/"), for the message of
// a failed save: the folder is missing (HOME names no folder) or not
// writable; empty when the folder looks usable.
std::string folderProblem(const std::string &folder)
{
  const std::string dir = folder.empty() ? std::string(".") : folder;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return ": the per-user folder '" + folder + "' does not exist (check that HOME names an existing folder)";
  }
  if (access(dir.c_str(), W_OK) != 0) {
    return ": the per-user folder '" + folder + "' is not writable";
  }
  return std::string();
}

} // namespace

template <class F> bool MetricsFDM::keepingValues(F work)
{
  // The per-user folder, not the printer folder: it is writable and its
  // own; the process id keeps two programs started in the same millisecond
  // apart.
  const std::string tmp = m_AppDataPath + "__tmp_" + std::to_string(LibOrn::System::Time::milliseconds()) + "_" +
                          std::to_string(long(getpid())) + ".lua";
  if (!Metrics::saveCustomSettings(tmp, m_Version)) {
    throw LibOrn::Errors::Fatal("Error initializing GCode production. Settings could not be saved to '%s'%s.",
                                tmp.c_str(), folderProblem(m_AppDataPath).c_str());
  }
  bool done = false;
  try {
    done = work();
  } catch (...) {
    Metrics::loadCustomSettings(tmp);
    std::remove(tmp.c_str());
    throw;
  }
  // Whatever the scripts did, the user's values come back.
  const bool reloaded = Metrics::loadCustomSettings(tmp);
  std::remove(tmp.c_str());
  if (!reloaded) {
    throw LibOrn::Errors::Fatal("Error initializing GCode production. Settings file could not be reloaded.");
  }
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
