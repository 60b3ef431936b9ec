#pragma once
// One model script and everything its runs produce: the Lua state of the
// last run, the tweaks, the output log, the last error and its line, the
// shapes emitted per brush, the scene root built from them, the creation line
// of every node, the files the script depends on and a cache of trees loaded
// from files.  Runs happen on the main thread; only requestCancel may be
// called from another thread.

#include "libcsgtree_lua/LuaFinalizers.h"
#include "libcsgtree_lua/ScriptHost.h"
#include "libcsgtree_lua/ScriptTreeTypes.h"
#include "libcsgtree_lua/TweakSet.h"
#include "libcsgtree_lua/Utf8.h"

#include "libcore/LuaBudget.h"

#include "LibOrn/System/WorkBound.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct lua_State;

class Script
{
public:
  struct t_CacheEntry
  {
    std::string fileName;  // the path under which the entry was created
    int32_t timestamp = 0; // modification time in seconds, 0 when unreadable
    t_CSGTreeHandle tree;  // null when nothing is cached
  };

  // The folder is the real path of the file's folder followed by "/".  A file
  // whose real path cannot be resolved (it does not exist) is reported on
  // standard error and its folder is taken from the path as given.
  Script(const std::string &file, const ScriptHostPtr &host);
  // The folder is used as given.
  Script(const std::string &file, const std::string &path, const ScriptHostPtr &host);
  // Copies file, host, folder and dependencies; with withRoot the root is a
  // clone of the other's root, otherwise it stays null for the caller to set.
  Script(const Script &other, bool withRoot);
  virtual ~Script();
  Script &operator=(const Script &) = delete;

  virtual Script *clone() const { return new Script(*this, true); }

  // One run.  True when the run failed (the root is then the empty node and
  // the error text and line say why), false on success.  A C++ exception
  // that reaches the run (the machine's memory exhausted outside the Lua
  // budget) fails it with "[script] out of memory running '<file>'" (or the
  // exception's text) and drops the Lua state.
  bool execute();
  // The script whose run is under way on the main thread (the innermost
  // when a run starts another); null between runs.  Work that a run asks
  // for without its Lua state at hand (a service job, a measurement) finds
  // the script through it, for instance to name the script line of a node.
  static Script *current();

  t_CSGTreeHandle &root() { return m_Root; }
  bool hasErrors() const { return m_HasErrors; }
  const std::string &error() const { return m_Error; }
  int32_t errorLine() const { return m_ErrorLine; }
  const std::deque<std::wstring> &output() const { return m_Output; }
  TweakSet &tweaks() { return *m_Tweaks; }
  const std::string &file() const { return m_File; }
  const std::string &path() const { return m_Path; }
  const ScriptHostPtr &host() const { return m_Host; }
  lua_State *luaState() const { return m_Lua; }
  bool variableCacheEnabled() const { return m_EnableVariableCache; }
  const std::map<std::string, int32_t> &dependencies() const { return m_Dependencies; }
  const std::map<int32_t, std::vector<t_CSGTreeHandle>> &emitted() const { return m_Emitted; }

  void setPath(const std::string &path);
  // Runs `text` from then on in place of the file's content: a script that
  // lives in memory only (a generated scene that no other program may see
  // or change).  The file name still names it in messages and in
  // script_file; nothing is read from a file of that name, and no change to
  // one re-runs the script (changed() looks at the files it read only).
  // Call before the run that should take it.
  void setSource(const std::string &text) { m_Source = text; }
  bool inMemory() const { return m_Source.has_value(); }

  // A new tree built from what was emitted so far; the root is unchanged.
  t_CSGTreeHandle duplicateRoot() const;
  // Drops the kept Lua state so that the next run starts afresh.
  void clearVariableCache();

  // True when the script never ran or a dependency's modification time
  // changed (which also drops every tweak); re-stamps what changed.
  bool changed();
  static int32_t fileTimestamp(const std::string &path);
  bool fileChanged(const std::string &path, int32_t &stamp);
  void addDependency(const std::string &path);
  t_CacheEntry &getCachedFile(const std::string &path);

  void setPrimitiveCreationLine(const t_CSGTreeHandle &node);
  void setPrimitiveCreationLine(const t_CSGTreeHandle &node, int32_t line);
  int32_t getPrimitiveCreationLine(const t_CSGTreeHandle &node) const;
  void setPrimitiveCreationAncestor(const t_CSGTreeHandle &node, const t_CSGTreeHandle &ancestor);
  void getPrimitiveCreationAncestors(const t_CSGTreeHandle &node,
                                     std::vector<t_CSGTreeHandle> &ancestors) const;
  void reportNodeError(const t_CSGTreeHandle &node, const std::string &text);

  // Asks the running run to stop at its next instruction-count check; the
  // run then fails with "[script] run cancelled".  Thread-safe.
  void requestCancel() { m_CancelRequested.store(true); }
  bool cancelRequested() const { return m_CancelRequested.load(); }
  // Cancelled, or past one of the host's bounds, in the current run.
  bool stopped() const;
  // Called by the Lua hook every c_HookInstructionStep instructions; raises a
  // Lua error when the run is cancelled, over the host's instruction limit
  // ("[script] runaway script stopped after ...") or over its time limit
  // ("[script] run stopped at its time limit of ... (<file>, line <n>)",
  // with the setting the bound came from, when the host names it, before
  // the file: "(service_time_limit_s; <file>, line <n>)").
  void onInstructionStep(lua_State *L);
  // Called by the Lua hook at each new line, before it becomes the current
  // one: a C function that cannot check the time bound (a long GPU pass)
  // may have run past it in one instruction, which the count hook takes
  // c_HookInstructionStep instructions to notice.  Every c_LinesPerTimeCheck
  // lines the time bound is tested, so the run stops a few lines after the
  // call returned (a run that ends first fails at its end).  The count hook
  // sees cancels and the instruction bound soon enough.
  void onLine(lua_State *L)
  {
    if (++m_LinesSinceTimeCheck >= c_LinesPerTimeCheck) {
      m_LinesSinceTimeCheck = 0;
      if (m_Budget != nullptr && m_Budget->timeUp()) {
        onInstructionStep(L);
      }
    }
  }
  // Few enough for a stop close to the call, many enough that a tight loop
  // does not pay a clock reading per line.
  static const int c_LinesPerTimeCheck = 16;

  // Appends a line to the output log; `bytes` is its size as UTF-8 text.
  // The lines of one run hold at most c_MaxOutputLogBytes: the first line
  // past it is replaced by a note that the log is full, and it and every
  // later line are dropped (false).
  bool logLine(std::wstring line, size_t bytes);
  // Bytes of UTF-8 text the output log of one run may hold.
  static const size_t c_MaxOutputLogBytes = size_t(16) << 20;

  // While a PausedRunClock lives, the run's time bound does not count: the
  // run waits for work that is not the script's own (a service job).  The
  // bound of the run's work (LibOrn::System::WorkBound) is lifted meanwhile
  // and ends later by the time paused.  Make it on the stack of the run.
  // A bound of the whole run (the host's m_MaxRunSecondsCoversWaits) is not
  // paused: it stays in force in the work waited for.
  class PausedRunClock
  {
  public:
    explicit PausedRunClock(Script &script);
    ~PausedRunClock();
    PausedRunClock(const PausedRunClock &) = delete;
    PausedRunClock &operator=(const PausedRunClock &) = delete;

  private:
    Script &m_Script;
    LuaBudget *m_Budget;                   // null when the script had no open state
    LibOrn::System::WorkBound *m_RunBound; // the run's, null outside a run
    LibOrn::System::WorkBound::t_Clock::time_point m_PausedAt;
    std::optional<LibOrn::System::WorkBound> m_Lifted; // no bound while the run waits
  };

  // The error of a run past its time bound (in the hook and in C++ work),
  // after the text of a StopPrefix in force: "[script] run stopped at its
  // time limit of <s> s (<file>, line <n>)", with ", before its first line"
  // in place of the line while the library files run.
  std::string timeLimitError() const;

  // The text a stop at the run's time bound starts with, shared with the
  // run's deadline, which reads it on its own thread.
  struct t_StopPrefix
  {
    std::mutex mutex;
    std::string text;
  };
  // While a StopPrefix lives, a stop at the run's time bound, by the run's
  // checks or its deadline, starts its message with `text` (the work the run
  // waits for, named: "[run_service] service 'X' failed: "), so that the
  // stop is reported once, naming that work.  keep() keeps it for the rest
  // of the run: that work was stopped by the bound, and the run stops at
  // its next instruction.
  class StopPrefix
  {
  public:
    StopPrefix(Script &script, const std::string &text);
    ~StopPrefix();
    StopPrefix(const StopPrefix &) = delete;
    StopPrefix &operator=(const StopPrefix &) = delete;
    void keep() { m_Kept = true; }

  private:
    std::shared_ptr<t_StopPrefix> m_Prefix;
    bool m_Kept = false;
  };

  // True for the chunk name ("@path") of a library file of the host.
  bool isLibrarySource(const char *source) const
  {
    return source != nullptr && !m_LibraryPrefix.empty() &&
           std::strncmp(source, m_LibraryPrefix.c_str(), m_LibraryPrefix.size()) == 0;
  }

  // Every this many Lua instructions the hook checks cancel flag and bounds.
  static const int c_HookInstructionStep = LuaBudget::c_HookStep;

  // The line the Lua hook reports as the current one (the user's, never a
  // library file's).
  void setCurrentLine(int32_t line)
  {
    m_CurrentLine = line;
    if (m_DeadlineLine != nullptr) {
      m_DeadlineLine->store(line, std::memory_order_relaxed);
    }
  }

  // Fields the Lua bindings work on directly.
  std::unique_ptr<TweakSet> m_Tweaks;
  Utf8Converter m_Converter;
  int32_t m_CurrentLine;
  std::map<int32_t, std::vector<t_CSGTreeHandle>> m_Emitted;
  std::deque<std::wstring> m_Output;

private:
  bool runOnce();
  void init(const std::string &file, const std::string &path, const ScriptHostPtr &host);
  void closeLua();
  bool openLua();
  bool runLibraries();
  bool runUserScript();
  void reportLuaError();
  void reportFatal(const char *message);
  // The run failed and said why (LibOrn/System/Deadline.h).
  void reportedFailure();
  t_CSGTreeHandle buildRoot() const;
  // Arms the run's deadline (LibOrn/System/Deadline.h) with the run's time
  // limit and its error, at the line the run is at when the deadline comes.
  void armRunDeadline();
  // The error of a run stopped for `reason` or cancelled.
  std::string stopError(LuaBudget::e_Stop reason) const;
  // Seconds the finalizers of the state may still run after the run: what
  // is left of its time limit and a grace of at most
  // c_FinalizerGraceSeconds (0: no limit).
  double finalizerSeconds() const;
  // What a bound stopped among the finalizers, after the script had ended
  // (or while the state closed), for the warning that names it.
  std::string finalizerStopText(const t_StoppedFinalizers &stopped, LuaBudget::e_Stop reason,
                                bool closing) const;
  static constexpr double c_FinalizerGraceSeconds = 1.0;

  std::string m_File;
  std::string m_Path;
  std::optional<std::string> m_Source; // the text run in place of m_File's
  std::map<std::string, int32_t> m_Dependencies;
  std::map<std::string, t_CacheEntry> m_FileCache;
  std::map<UniqueIdKey, int32_t> m_CreationLines;
  std::map<UniqueIdKey, std::vector<t_CSGTreeHandle>> m_CreationAncestors;
  t_CSGTreeHandle m_Root;
  lua_State *m_Lua;
  std::unique_ptr<LuaBudget> m_Budget; // allocator and bounds of m_Lua
  bool m_HasErrors;
  std::string m_Error;
  int32_t m_ErrorLine;
  bool m_EnableVariableCache;
  ScriptHostPtr m_Host;
  std::atomic<bool> m_CancelRequested;
  std::string m_LibraryPrefix; // "@" + library folder, set at each run
  int m_LinesSinceTimeCheck = 0;
  size_t m_OutputBytes = 0;  // UTF-8 bytes logged in this run
  bool m_OutputFull = false; // the log of this run took its last line
  // The time bound of the run's C++ work (meshing, offsets, loops over
  // threads called from the script), on the stack of the run; null outside
  // one.  It ends with the run's time limit and carries its error.
  LibOrn::System::WorkBound *m_RunBound = nullptr;
  double m_FinalizerSeconds = 0.0; // finalizerSeconds() at the end of the last run
  // The current line as the run's deadline reads it, from its own thread;
  // null when no deadline is watched.
  std::shared_ptr<std::atomic<int32_t>> m_DeadlineLine;
  // Renewed at each run.
  std::shared_ptr<t_StopPrefix> m_StopPrefix = std::make_shared<t_StopPrefix>();
};
