#pragma once
// The per-user settings file ("$HOME/.brivo/brivo_settings.txt"): lines of a
// key, one blank (or tab) and a value; the carriage return of a CR LF line
// end is no part of the value.  Every run of the program of one user reads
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
// error, naming the file and the fault, and set aside under the first free
// name of "<file>.damaged", "<file>.damaged-2", "<file>.damaged-3", ... so
// the user's data stays on disk (an earlier copy, or whatever else bears one
// of those names, is never replaced); the run goes on with the defaults.
//
// A run that leaves the per-user folder as it is (a script in service mode,
// keepUnchanged) only reads: a damaged file is reported and left in place,
// saves write nothing, and no lock file is made.  Of such a file it still
// reads the keys it must not lose (readWhenDamaged: the bounds the user set
// for the run), each from the first line written for it; a line of one of
// them that cannot be read (a control byte) is named by unreadable(), so
// that the caller refuses to run without it.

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

  // For a run whose per-user files stay as they are: from then on nothing
  // is written, set aside or locked (see above).
  void keepUnchanged(bool keep) { m_KeepUnchanged = keep; }
  // The keys a damaged file left as it is cannot drop (see above); give
  // them before the file is read.
  void readWhenDamaged(std::vector<std::string> keys) { m_KeptKeys = std::move(keys); }

  // Reads the file once; later calls do nothing.  What it reads is this
  // run's starting point: a save writes a key back only when the run gave it
  // another value (or the key is missing from the file).
  void load();
  // The value of the first line whose key (the text up to its first blank
  // or tab) equals `key`, or the value this run set; the empty text when neither
  // exists.  Loads the file when not done yet.
  std::string value(const std::string &key);
  // Whether a line of the file holds `key`, or this run set it: a key
  // written with nothing after it is there, and its value is empty.
  bool has(const std::string &key);
  // For a key given to readWhenDamaged: why the line written for it in a
  // damaged file cannot be read ("line 2 holds the control byte 0x01
  // ('<the line, its control bytes escaped>')"); empty when it was read, or
  // is not there.  Loads the file when not done yet.
  std::string unreadable(const std::string &key);
  // Keeps `value` for `key` until the next save; a second set of one key
  // replaces the first.  The caller keeps keys free of blanks and both free
  // of line breaks.
  void set(const std::string &key, const std::string &value);
  // Writes the keys set since the last save, as described above.  False
  // (after a report naming the file and the cause) when the file could not be
  // replaced; the previous file is then untouched and the keys stay pending.
  bool save();

private:
  // The lines of the file as read under the lock, without their line feeds
  // (none for a damaged file, which is set aside); false when a damaged
  // file cannot be set aside.
  bool currentLines(std::vector<std::string> &lines);
  // Reports the fault and moves the damaged file aside (false when it
  // cannot); call with the lock held.
  bool setAside(const std::string &fault);
  // Reads the kept keys from the lines of a damaged file; returns the keys
  // found, with their lines, for the report.
  std::string readKeptKeys(const std::vector<std::string> &lines);

  std::string m_Path;
  bool m_NoFile;
  bool m_KeepUnchanged = false;
  bool m_Loaded = false;
  // Value of each key as this run last knew it on disk (read or written).
  std::map<std::string, std::string> m_Known;
  // Keys set since the last save, in the order of their first set.
  std::vector<std::pair<std::string, std::string>> m_Pending;
  std::vector<std::string> m_KeptKeys;
  std::map<std::string, std::string> m_Unreadable; // kept key -> why its line cannot be read
};
