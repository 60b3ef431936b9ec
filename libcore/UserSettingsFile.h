#pragma once
// The per-user settings file ("$HOME/.brivo/brivo_settings.txt"): lines of a
// key, one blank (or tab) and a value.  A line feed, a carriage return and
// a line feed, or a lone carriage return each end a line, wherever they are
// in the file (a file of CR line ends with a line added by `echo >>`); the
// carriage return of a CR LF end is no part of the value.  Blanks and tabs
// before a key and a UTF-8 byte-order mark at the start of the file are read
// as an editor means them.  Every run of the program of one user reads and
// writes it, and several runs may end at the same moment (scripts that start
// the program in service mode side by side).
//
// A run reads the file once and afterwards writes back only what it changed:
// a save takes an exclusive lock on "<file>.lock", reads the file again,
// applies this run's changed keys onto what is there (every other line stays
// as it is, byte for byte) and replaces the file through a temporary file
// that is flushed to disk before it is renamed.  Runs that end together thus
// keep each other's keys, and a failed write (a full disk) keeps the previous
// file whole.
//
// A damaged file (a NUL or other control byte, a line cut short, a folder
// in its place, one that cannot be opened or read whole, UTF-16 text) is
// reported on standard error, naming the file and the fault, and set aside
// under the first free name of "<file>.damaged", "<file>.damaged-2",
// "<file>.damaged-3", ... so the user's data stays on disk (an earlier copy,
// or whatever else bears one of those names, is never replaced); the run
// goes on with the defaults.
//
// Some keys a run must not lose (readWhenDamaged: the time limits the user
// set for service-mode runs).  Each is read wherever either reading of the
// file finds it first, damaged file or not:
// - the lines: a line (or the part of one after a form feed or a vertical
//   tab) that starts with the key (after blanks, tabs, control bytes or a
//   byte-order mark) followed by anything but a letter, digit or "_";
// - the words: the file as words taken two at a time, a key and its value,
//   blanks, tabs, form feeds, vertical tabs and line ends all separating
//   them (so a value of two words makes the next word a key).
// Where both find it on one line, that line decides.  A key that cannot be
// read (a control byte in its line or in the line of its words, no blank or
// tab after the key, or two readings that give different values on
// different lines) is named by unreadable(), so that the caller can refuse
// to run without it.  Where such keys are given:
// - a file set aside leaves a new file in its place at once, holding the
//   first line of each of them (one that cannot be read kept whole, its
//   control bytes escaped, as that key's value, which no reader takes for a
//   number); the new file is sound, and what reads it meets the same keys;
// - a file that cannot be read whole (not opened, a read error, larger than
//   1 MiB, not a regular file, UTF-16 text) may hide them: it is reported
//   and left in place, this run writes nothing into it, and notReadWhole()
//   tells why.
//
// A run that leaves the per-user folder as it is (a script in service mode,
// keepUnchanged) only reads: a damaged file is reported and left in place,
// saves write nothing, and no lock file is made.

#include <map>
#include <string>
#include <utility>
#include <vector>

class UserSettingsFile
{
public:
  // What is wrong with the file, or with the line of a key: an English text
  // with "%s" for its values, so that a window can show it translated.
  enum e_Fault
  {
    e_None,
    e_NulByte,       // line, of a line
    e_ControlByte,   // line, byte (0x1b)
    e_CutShort,      // line: a key without a value
    e_BeforeTheKey,  // line, bytes: a byte-order mark inside the file
    e_AfterTheKey,   // line, bytes: a no-break space or other byte in place of the blank
    e_TooLarge,      // of the file
    e_Folder,        //
    e_NotRegular,    //
    e_CannotOpen,    // the system's reason
    e_CannotRead,    // the system's reason
    e_OtherEncoding, // the encoding (UTF-16)
    e_TwoValues      // the line, its value, the value read word by word, its line
  };
  struct t_Fault
  {
    e_Fault kind = e_None;
    std::vector<std::string> values; // the "%s" of its text, in order
    // Of a key's line: the line, its control bytes escaped (empty for a
    // fault of the whole file).
    std::string line;

    bool empty() const { return kind == e_None; }
    // The text, in English ("line 2 holds the control byte 0x1b"), and the
    // line after it in parentheses and quotes when there is one.
    std::string text() const;
  };
  // The text of a fault, with "%s" where its values go; empty for e_None.
  static const char *faultFormat(e_Fault kind);

  // What became of a damaged file, for a window to show it.
  enum e_Outcome
  {
    e_Sound,          // nothing was wrong
    e_SetAside,       // moved to `copy`; the kept keys' lines went to the new file
    e_CannotSetAside, // left in place: `reason` tells why it cannot be moved
    e_LeftInPlace     // not read whole and left in place: it may hold a kept key
  };
  struct t_Damage
  {
    e_Outcome outcome = e_Sound;
    t_Fault fault;
    std::string copy;   // e_SetAside
    std::string reason; // e_CannotSetAside, the system's words
    // e_SetAside: each kept key in the new file, with its line (from 1) in
    // the damaged one.
    std::vector<std::pair<std::string, size_t>> carried;
  };

  // A path without a file name (empty, or ending in "/", "." or "..") names
  // no file: every key reads empty and saves are dropped, so a caller with
  // an empty settings file name never mistakes its folder for the file.
  explicit UserSettingsFile(std::string path);

  const std::string &path() const { return m_Path; }

  // For a run whose per-user files stay as they are: from then on nothing
  // is written, set aside or locked (see above).
  void keepUnchanged(bool keep) { m_KeepUnchanged = keep; }
  // The keys a run cannot drop (see above); give them before the file is
  // read.
  void readWhenDamaged(std::vector<std::string> keys) { m_KeptKeys = std::move(keys); }
  // The keys every file made afterwards in this process cannot drop, unless
  // it is given its own: the owners that read the file by themselves (the
  // printer choices) then treat a damaged file as the application does.
  // Set once at start-up, before other threads read it.
  static void keepEverywhere(std::vector<std::string> keys);

  // Reads the file once; later calls do nothing.  What it reads is this
  // run's starting point: a save writes a key back only when the run gave it
  // another value (or the key is missing from the file).
  void load();
  // The value of the first line whose key (the text up to its first blank
  // or tab) equals `key` (for a key given to readWhenDamaged, as found
  // above), or the value this run set; the empty text when neither exists.
  // Loads the file when not done yet.
  std::string value(const std::string &key);
  // Whether a line of the file holds `key`, or this run set it: a key
  // written with nothing after it is there, and its value is empty.
  bool has(const std::string &key);
  // For a key given to readWhenDamaged: why it cannot be read (its text:
  // "line 2 holds the control byte 0x01 ('<the line, its control bytes
  // escaped>')"); empty when it was read, or is not there.  Loads the file
  // when not done yet.
  t_Fault unreadable(const std::string &key);
  // With keys given to readWhenDamaged: why the file could not be read
  // whole, so that a kept key may be in it unseen; empty when it was (or
  // there is no file, or no such key).  Loads the file when not done yet.
  t_Fault notReadWhole();
  // What the first read found wrong and did about it.
  const t_Damage &damage();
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
  // (for a damaged file, which is set aside, those of the new file); false
  // when a damaged file cannot be set aside, or stays in place.
  bool currentLines(std::vector<std::string> &lines);
  // Reports the fault and moves the damaged file aside, leaving the kept
  // keys' lines in a new file (false when it cannot: the file is where it
  // was); call with the lock held.  `lines` holds the damaged file's lines
  // before, the new file's after.
  bool setAside(const t_Fault &fault, std::vector<std::string> &lines);
  // Reads the kept keys from the lines of the file; returns the keys found,
  // with their lines, for the report.
  std::string readKeptKeys(const std::vector<std::string> &lines);

  std::string m_Path;
  bool m_NoFile;
  bool m_KeepUnchanged = false;
  bool m_Loaded = false;
  bool m_LeftInPlace = false; // not read whole, and may hold a kept key: never written
  // Value of each key as this run last knew it on disk (read or written).
  std::map<std::string, std::string> m_Known;
  // Keys set since the last save, in the order of their first set.
  std::vector<std::pair<std::string, std::string>> m_Pending;
  std::vector<std::string> m_KeptKeys;
  static std::vector<std::string> s_KeptEverywhere;
  std::map<std::string, t_Fault> m_Unreadable; // kept key -> why its line cannot be read
  t_Fault m_NotReadWhole;
  t_Damage m_Damage;
};
