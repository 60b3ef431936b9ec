/*
 * Locates the per-user folder and reads or writes the custom settings file in it. The constructor
 * stores the folder's path once, and loadCustomSettings and saveCustomSettings build the default
 * file name from that stored path. The path itself is worked out by appDataFolder, both for
 * getAppDataPath, which also creates the folder, and for closedToOutputs, which does not.
 */
#include "libcore/Metrics.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/OutputPath.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

Metrics::Metrics()
    : m_AppDataPath(getAppDataPath()), m_Float0(0.0f), m_Float1(1.0f), m_Float100(100.0f), m_Int0(0),
      m_Int1(1), m_Angle0(0.0f), m_Angle360(360.0f)
{
}

Metrics::~Metrics() {}

std::string Metrics::getSettingsFileName()
{
  return "settings.lua";
}

std::string (*Metrics::s_PasswordHome)() = &Metrics::passwordEntryHome;

std::string Metrics::passwordEntryHome()
{
  // getpwuid returns storage that a later call may overwrite, so the folder name is copied into a
  // string at once.
  const struct passwd *pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? std::string(pw->pw_dir) : std::string();
}

namespace {

// The per-user folder without a trailing "/"; false when no home folder is
// found.
bool appDataFolder(std::string &path)
{
  const char *variable = getenv("HOME");
  // HOME wins whenever it is set, even to an empty text, which gives "/.brivo"; s_PasswordHome is
  // called only when it is unset.
  const std::string home = variable != nullptr ? std::string(variable) : Metrics::s_PasswordHome();
  if (variable == nullptr && home.empty()) {
    return false;
  }
  path = home + "/.brivo";
  return true;
}

} // namespace

std::string Metrics::getAppDataPath()
{
  std::string path;
  if (!appDataFolder(path)) {
    throw LibOrn::Errors::Fatal(
        "[Metrics] cannot find the home folder: HOME is not set and the user has no password entry");
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    mkdir(path.c_str(), 0700); // a failure shows later, when a save into it fails
  }
  // The slash lets callers append a file name directly, as in "/home/u/.brivo/" + "settings.lua".
  return path + "/";
}

LibOrn::System::File::t_ClosedFolder Metrics::closedToOutputs()
{
  LibOrn::System::File::t_ClosedFolder closed;
  if (appDataFolder(closed.path)) {
    closed.what = "the per-user folder";
  }
  return closed;
}

bool Metrics::saveCustomSettings(std::string file, std::string header)
{
  if (file.empty()) {
    // A skipped save returns true, so the caller cannot tell it from a written one.
    if (m_ValuesEndWithRun) {
      return true;
    }
    file = m_AppDataPath + getSettingsFileName();
  }
  return saveSettings(file, header);
}

bool Metrics::loadCustomSettings(std::string file)
{
  if (file.empty()) {
    file = m_AppDataPath + getSettingsFileName();
  }
  if (!LibOrn::System::File::exists(file.c_str())) {
    return false;
  }
  return loadSettings(file);
}
