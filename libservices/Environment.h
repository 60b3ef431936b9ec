#pragma once
// The application's window on the user's machine: the per-user folder
// ("$HOME/.brivo"), the per-user settings file of key and value lines, and the
// current script or model file from which output names are derived.
//
// Every owner of a per-user choice (application, view, services) reads it when
// it is built (getSettingValue) and writes it when it is destroyed
// (saveSettingValue).  At shutdown the application starts the rewrite
// (deleteSettingsFile); the writes that follow are kept and merged into the
// file when the environment is released.  The file itself (locking, merging
// with other runs, damaged files) is a UserSettingsFile.

#include "LibOrn/Math/Tuple.h"
#include "libcore/EnumerableSettings.h"
#include "libcore/UserSettingsFile.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class ServiceHost;
class CSGTree;

class Environment : public EnumerableSettings
{
public:
  // The bool is kept for the callers' sake and not used.
  Environment(ServiceHost *application, bool unused,
              const std::string &settingsFileName = "brivo_settings.txt");
  // Commits a rewrite started by deleteSettingsFile.
  ~Environment() override;

  // The per-user folder without a trailing "/": $HOME (or the password
  // database's home folder when HOME is unset) followed by "/.brivo"; created
  // with mode 0700 when missing.  Fatal when no home folder can be found.
  static std::string getAppDataPath();
  // Full path of the settings file.
  std::string settingsFilePath() const;

  // The value stored under `key`: the rest of the first line whose first word
  // (after the blanks and tabs that start the line, up to the next blank or
  // tab) is `key`, blanks included (a CR LF line end's carriage return
  // excepted; a key of readWhenDamaged as found there), as the file held it
  // when first read, or as this run saved it;
  // the empty text when the file or the key is missing.  Keys compare
  // exactly.  A damaged file is reported and set aside (UserSettingsFile):
  // every key then reads empty, but for those of readWhenDamaged.
  std::string getSettingValue(const std::string &key) const;
  // Whether the file holds a line of `key` (its value may be empty), or
  // this run saved it.
  bool hasSettingValue(const std::string &key) const;
  // Stores "key value" at once, or at the end of a rewrite.  Only the first
  // save of a key counts until the next rewrite starts (as the first line of
  // a key is the one read back).  A key that is empty or holds a blank or a
  // line break is refused (nothing written); line breaks inside the value
  // become blanks, so one write is always one line.  A failed write is
  // reported and keeps the previous file; it never stops the program.
  void saveSettingValue(const std::string &key, const std::string &value);
  // Starts the rewrite at shutdown: later saves are kept and merged into the
  // file on commitSettingsFile (or when the environment is released).  Keys
  // this run did not change keep what the file holds then, so runs that end
  // together keep each other's keys.
  void deleteSettingsFile();
  // Ends a rewrite: merges the saves since deleteSettingsFile into the file.
  // No effect without a rewrite in progress.
  void commitSettingsFile();
  // For a run whose settings end with it (a script in service mode): the
  // file is read as usual and never written, so nothing the run changed
  // becomes what the next run starts with.  Saves and rewrites do nothing,
  // a damaged file stays where it is and no lock file is made.
  void keepFileUnchanged(bool keep);
  // Keys this run cannot drop (the time limits): they are read where the
  // file's lines or its words find each first, damaged file or not, and a
  // file set aside leaves them in the new one (UserSettingsFile).  Give them before the
  // first read; without them, those of UserSettingsFile::keepEverywhere.
  void readWhenDamaged(std::vector<std::string> keys);
  // For such a key: why it cannot be read, naming the line (its control
  // bytes escaped); empty when it was read or is not there.
  UserSettingsFile::t_Fault unreadableSetting(const std::string &key) const;
  // With such keys: why the file could not be read whole (it may hold one
  // unseen); empty when it was, or when there is no file.
  UserSettingsFile::t_Fault settingsFileNotReadWhole() const;
  // What the first read found wrong with the file, and did about it.
  UserSettingsFile::t_Damage settingsFileDamage() const;

  // The current file without its extension: everything from the last "."
  // of its name on (a "." in a folder name is kept).
  std::string getAbsolutePath() const;
  // getAbsolutePath without its folders (both "/" and "\" separate folders).
  std::string getFileName() const;
  // The text after the last "." of the current file's name; empty when the
  // name has no ".".
  std::string getFileExtension() const;
  // The folder that holds `path`, without a trailing "/": the text before
  // its last "/" or "\" (empty for a file in the root folder), or the
  // working folder for a bare name (where such a name is found).
  static std::string folderOf(const std::string &path);
  // The current file's folder (folderOf): where its outputs are proposed.
  std::string getFolder() const { return folderOf(m_CurrentFile); }

  // Hook for files of unknown kind: no environment-specific loader here.
  virtual LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> onFileLoad(const std::string &path);
  // Hook for brush colour overrides: none here (false, colour unchanged).
  virtual bool onGetBrushRenderingColor(int brush, LibOrn::Math::Tuple<float, 3> *color);

  ServiceHost *m_Application; // not owned
  std::string m_CurrentFile;  // full path of the current script or model
  std::string m_SettingsFileName;

private:
  // Made at the first read or save, so an environment that never touches
  // the file needs no home folder.
  UserSettingsFile &file() const;

  mutable std::unique_ptr<UserSettingsFile> m_File;
  std::set<std::string> m_SavedKeys; // keys saved since the rewrite started
  bool m_Rewriting = false;
  bool m_KeepFileUnchanged = false;
  std::vector<std::string> m_KeptKeys;
};
