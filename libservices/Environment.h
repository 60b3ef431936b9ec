#pragma once
// The application's window on the user's machine: the per-user folder
// ("$HOME/.brivo"), the per-user settings file of key and value lines, and the
// current script or model file from which output names are derived.
//
// Every owner of a per-user choice (application, view, services) reads it when
// it is built (getSettingValue) and writes it when it is destroyed
// (saveSettingValue).  At shutdown the application starts the file afresh
// (deleteSettingsFile); the writes that follow go into a temporary file that
// replaces the settings file only when the environment is released, so a
// shutdown that fails half-way keeps the previous file whole.

#include "libcore/EnumerableSettings.h"
#include "LibOrn/Math/Tuple.h"

#include <string>

class ServiceHost;
class CSGTree;

class Environment : public EnumerableSettings
{
public:
  // The bool is kept for the callers' sake and not used.
  Environment(ServiceHost *application, bool unused, const std::string &settingsFileName = "brivo_settings.txt");
  // Commits a rewrite started by deleteSettingsFile.
  ~Environment() override;

  // The per-user folder without a trailing "/": $HOME (or the password
  // database's home folder when HOME is unset) followed by "/.brivo"; created
  // with mode 0700 when missing.  Fatal when no home folder can be found.
  static std::string getAppDataPath();
  // Full path of the settings file.
  std::string settingsFilePath() const;

  // The value stored under `key`: the rest of the first line whose first word
  // (up to the first blank) is `key`, blanks included; the empty text when the
  // file or the key is missing.  Keys compare exactly.
  std::string getSettingValue(const std::string &key) const;
  // Appends the line "key value".  A key that is empty or holds a blank or a
  // line break is refused (nothing written); line breaks inside the value
  // become blanks, so one write is always one line.  Write failures are silent
  // (the per-user file is a convenience, never a reason to stop).
  void saveSettingValue(const std::string &key, const std::string &value);
  // Starts the file afresh: later saves go into "<file>.tmp", which replaces
  // the file on commitSettingsFile (or when the environment is released).
  // Until then the previous file stays readable and intact.
  void deleteSettingsFile();
  // Ends a rewrite: renames the temporary file over the settings file.  No
  // effect without a rewrite in progress.
  void commitSettingsFile();

  // The current file without everything from its last "." on.
  std::string getAbsolutePath() const;
  // getAbsolutePath without its folders (both "/" and "\" separate folders).
  std::string getFileName() const;
  // The text after the last "." of the current file; empty without a ".".
  std::string getFileExtension() const;

  // Hook for files of unknown kind: no environment-specific loader here.
  virtual LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> onFileLoad(const std::string &path);
  // Hook for brush colour overrides: none here (false, colour unchanged).
  virtual bool onGetBrushRenderingColor(int brush, LibOrn::Math::Tuple<float, 3> *color);

  ServiceHost *m_Application; // not owned
  std::string m_CurrentFile;  // full path of the current script or model
  std::string m_SettingsFileName;

private:
  bool m_Rewriting = false;
};
