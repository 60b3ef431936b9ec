#pragma once
// The per-user settings file ("$HOME/.brivo/brivo_settings.txt"): lines of a
// key, one blank and a value.  Every run of the program of one user reads
// and writes it, and several runs may end at the same moment (scripts that
// start the program in service mode side by side).
//
// A run reads the file once and afterwards writes back only what it changed:
// a save takes an exclusive lock on "<file>.lock", reads the file again,
// applies this run's changed keys onto what is there (every other line stays
// as it is, byte for byte) and replaces the file through a temporary file
// that is flushed to disk before it is renamed.  Runs that end together thus
// keep each other's keys, and a failed write (a full disk) keeps the previous
// file whole.
//
// A damaged file (a NUL or other control byte, a line cut short, a line
// without a key, a folder in its place, a read error) is reported on standard
// error, naming the file and the fault, and set aside as "<file>.damaged" so
// the user's data stays on disk; the run goes on with the defaults.

#include <map>
#include <string>
#include <utility>
#include <vector>

class UserSettingsFile
{
public:
  // A path without a file name (empty, or ending in "/", "." or "..") names
  // no file: every key reads empty and saves are dropped, so a caller with
  // an empty settings file name never mistakes its folder for the file.
  explicit UserSettingsFile(std::string path);

  const std::string &path() const { return m_Path; }
  // "<file>.damaged": where a damaged file is set aside.
  std::string damagedCopyPath() const { return m_Path + ".damaged"; }

  // Reads the file once; later calls do nothing.  What it reads is this
  // run's starting point: a save writes a key back only when the run gave it
  // another value (or the key is missing from the file).
  void load();
  // The value of the first line whose key (the text up to its first blank)
  // equals `key`, or the value this run set; the empty text when neither
  // exists.  Loads the file when not done yet.
  std::string value(const std::string &key);
  // Keeps `value` for `key` until the next save; a second set of one key
  // replaces the first.  The caller keeps keys free of blanks and both free
  // of line breaks.
  void set(const std::string &key, const std::string &value);
  // Writes the keys set since the last save, as described above.  False
  // (after a report naming the file and the cause) when the file could not be
  // replaced; the previous file is then untouched and the keys stay pending.
  bool save();

private:
  // The lines of the file as read under the lock, without their line feeds.
  std::vector<std::string> currentLines();
  // Reports the fault and moves the damaged file aside; call with the lock
  // held.
  void setAside(const std::string &fault);

  std::string m_Path;
  bool m_NoFile;
  bool m_Loaded = false;
  // Value of each key as this run last knew it on disk (read or written).
  std::map<std::string, std::string> m_Known;
  // Keys set since the last save, in the order of their first set.
  std::vector<std::pair<std::string, std::string>> m_Pending;
};
