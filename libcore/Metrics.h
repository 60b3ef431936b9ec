#pragma once
// The common base of every machine and process settings set (additive
// manufacturing, laser cutting): the per-user data folder, the custom
// settings file, and shared limit variables that derived sets pass as bound
// pointers when they declare settings (the registry keeps pointers to
// limits, never copies).  Declares no setting itself.

#include "libcore/EnumerableSettings.h"

#include <string>

namespace LibOrn {
namespace System {
namespace File {
struct t_ClosedFolder;
} // namespace File
} // namespace System
} // namespace LibOrn

class Metrics : public virtual EnumerableSettings
{
public:
  // Sets m_AppDataPath (creating the per-user folder when missing).  Throws
  // LibOrn::Errors::Fatal when no home folder can be found.
  Metrics();

  // File name, without folder, of the default custom settings file.
  virtual std::string getSettingsFileName();
  ~Metrics() override;
  // Reads `file` (empty: the default custom settings file) when it exists;
  // false, changing nothing, when it does not.
  virtual bool loadCustomSettings(std::string file);
  // Writes every setting into `file` (empty: the default custom settings
  // file); the extension chooses the format, `header` goes into the first
  // comment line of a Lua file.  While this set's values end with the run
  // (endValuesWithRun), the default file is left as it is (true).
  virtual bool saveCustomSettings(std::string file, std::string header);

  // For a run whose settings end with it (a script in service mode): from
  // then on nothing of this set is saved into the per-user folder (the
  // default custom settings file, and what a derived set keeps there), so
  // what the run changed is not what the next run starts with.  Files
  // named by the caller are still written.
  void endValuesWithRun(bool end) { m_ValuesEndWithRun = end; }
  bool valuesEndWithRun() const { return m_ValuesEndWithRun; }

  // The per-user data folder, "$HOME/.brivo/" (the home folder from the
  // password database when HOME is unset), created with mode 0700 when
  // missing.  Throws LibOrn::Errors::Fatal when neither gives a home folder.
  static std::string getAppDataPath();

  // The per-user data folder that no output of a script may enter, with or
  // without the io/os libraries (LibOrn::System::File::resolveOutputName):
  // a script writing its output over the user's settings or printer
  // profiles would replace them for every later run.  Made by nobody; no
  // folder (path empty) when no home folder is found.
  static LibOrn::System::File::t_ClosedFolder closedToOutputs();

  // The home folder in the user's password entry, empty when there is none.
  static std::string passwordEntryHome();
  // Where getAppDataPath looks when HOME is unset: passwordEntryHome, or a
  // stand-in of the tests (which never reach the real home folder).
  static std::string (*s_PasswordHome)();

protected:
  std::string m_AppDataPath; // per-user data folder, ends with "/"
  std::string m_SearchPath;  // optional first folder of MetricsAM::scriptPath
  bool m_ValuesEndWithRun = false;

  // Shared limits; written only here.
  float m_Float0;   // 0
  float m_Float1;   // 1
  float m_Float100; // 100
  int m_Int0;       // 0
  int m_Int1;       // 1
  float m_Angle0;   // 0 degrees
  float m_Angle360; // 360 degrees
};
