#pragma once
// What start-up keeps of plug-ins that never finished starting, and the watch
// on those that take too long.
//
// A crash inside a plug-in cannot be caught in the process.  So before the
// loader runs any code of a library (opening it runs its initialisers, then
// createPlugin, guid, initialize, name), it writes the library's path and the
// step into a marker of the per-user folder, "plugin_start.<process id>",
// which it holds locked, and it empties the marker when the library's start
// is over, accepted or refused.  A process that dies meanwhile leaves the
// marker behind with the path in it, and unlocked (the system drops the locks
// of a process that ends): the next start finds it, reports the plug-in and
// the step, and adds the path to "disabled_plugins.txt" beside it.  A
// disabled library is not opened again until the user deletes its line.  The
// lock keeps a second Brivo starting at the same moment, with the same home,
// from taking this one's marker for a dead one's.
//
// The time bound: a watch thread reports, once per library, a start that
// runs past the bound, naming the step.  It cannot stop the plug-in, whose
// code runs on the main thread with the window's contexts current, so
// start-up waits; if the user then stops Brivo, the marker disables the
// plug-in at the next start.  The watch thread shares with the main thread
// only the state below its mutex, and writes its one line to standard error
// while the main thread is inside the plug-in.
//
// Main thread only (but for the watch thread itself).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class PluginStartGuard
{
public:
  // folder: the per-user folder, without a trailing "/"; empty: nothing is
  // recorded and nothing is disabled (the watch still runs).  bound: how
  // long one library's start may last before it is reported (> 0).  Reads
  // the list of disabled libraries; a list that cannot be read disables
  // nothing.  record false (service mode, which leaves the per-user folder
  // as it is): no marker is written, and the review of earlier starts only
  // reads their markers.
  PluginStartGuard(const std::string &folder, std::chrono::milliseconds bound, bool record = true);
  // Ends the watch and removes this process's marker.
  ~PluginStartGuard();
  PluginStartGuard(const PluginStartGuard &) = delete;
  PluginStartGuard &operator=(const PluginStartGuard &) = delete;

  // Reports, in red on standard error, each library that an ended process
  // left starting, and disables it (it is then in isDisabled).  Markers of
  // processes still starting are left alone; empty ones are removed.
  // Without recording, the library is disabled for this start only and the
  // markers stay, for the next start that records.
  void reviewEarlierStarts();
  // Whether the library at `path` (as the loader names it) is disabled.
  bool isDisabled(const std::string &path) const;
  // The library at `path` is about to run `step` of its start (the text the
  // messages name: "the initialisers of its library", "createPlugin",
  // "initialize" ...).  The
  // first step of a library starts its clock; a marker that cannot be
  // written only leaves that start unrecorded.
  void enter(const std::string &path, const char *step);
  // The current library's start is over (a no-op without one).  A start
  // that was reported as blocking is reported again with its length.
  void finished();

  // "<folder>/disabled_plugins.txt", the file the user edits; empty without
  // a folder.
  std::string disabledListFile() const;
  // "<folder>/plugin_start.<process id>"; empty without a folder.
  std::string markerFile() const;

  static const char *const s_DisabledList; // "disabled_plugins.txt"
  static const char *const s_MarkerPrefix; // "plugin_start."

private:
  // Adds `path` to the list file (rewritten whole); false, with errno, when
  // it cannot be written.
  bool disable(const std::string &path);
  void writeMarker(const std::string &content);
  void watch();

  std::string m_Folder;
  std::chrono::milliseconds m_Bound;
  bool m_Record;
  std::set<std::string> m_Disabled;
  int m_Marker = -1; // descriptor of this process's marker, locked; -1: none yet

  // Shared with the watch thread.
  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  bool m_Stop = false;
  bool m_Starting = false; // a library is starting
  bool m_Reported = false; // its start was reported as blocking
  unsigned long long m_Generation = 0;
  std::string m_Path, m_Step;
  std::chrono::steady_clock::time_point m_Since;
  std::thread m_Watch; // started by the first enter
};
