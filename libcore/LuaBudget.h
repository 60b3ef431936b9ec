#pragma once
// The bounds of a Lua 5.1 state that runs outside input (model scripts,
// settings files): the bytes its allocator hands out, the instructions it
// executes and the wall time of the current run.  A state made by newState() allocates through the budget,
// so a script that grows a table without end gets Lua's "not enough memory"
// error instead of the kernel's out-of-memory killer.
//
// The instruction and time bounds are checked by the owner's count hook
// (every c_HookStep instructions), which calls check().  Once a run is
// stopped the hook must fire on every instruction (stopEveryInstruction), so
// that a script cannot swallow the error with pcall and go on; a coroutine
// is a Lua state of its own, and installBoundedCoroutines carries its stop
// to the state that resumed it.  Lua 5.1 runs no hook inside a C function:
// long raw C functions (pattern matching, repetition, a printer profile's
// output) call checkpoint() every c_HookStep steps of their own work
// (countWork); C++ work, which cannot leave
// through lua_error, checks the bound it was given
// (LibOrn::System::WorkBound) or, past a bound, calls stopEveryInstruction
// and returns, so that the hook raises the stop at the next instruction.
//
// One budget per state; the budget must outlive the state.  Main thread
// only.

#include <chrono>
#include <cstddef>
#include <cstdint>

struct lua_State;

class LuaBudget
{
public:
  // Instructions between two checks of the bounds by the owner's hook.
  static const int c_HookStep = 1000;

  enum e_Stop
  {
    e_Running,      // within every bound
    e_Instructions, // more than maxInstructions executed
    e_Time          // the run lasted longer than maxSeconds
  };

  // Bounds: 0 means none.  maxMemory in bytes of live Lua objects,
  // maxInstructions counted in steps of c_HookStep, maxSeconds of wall time
  // since startRun (negative or NaN: none).
  LuaBudget(size_t maxMemory, uint64_t maxInstructions, double maxSeconds);
  LuaBudget(const LuaBudget &) = delete;
  LuaBudget &operator=(const LuaBudget &) = delete;

  // A new state allocating through this budget, or null when the first
  // allocation fails.  Every block is 16-byte aligned (luabind's instance
  // holders need it; Lua's userdata header alone would leave 8).
  lua_State *newState();

  // Zeroes the instruction count, starts the clock and ends any pause.  The
  // bounds are enforced from here on.
  void startRun();
  // While paused the clock does not count toward maxSeconds (work the run
  // waits for but that is not its own, such as a service job it started).
  // Pauses nest; each pauseClock needs one resumeClock.
  void pauseClock();
  void resumeClock();
  // Turns enforcement of every bound on or off; off lets finalizers run at
  // lua_close and lets the caller read results back outside a protected call.
  void setEnforced(bool enforced)
  {
    m_Enforced = enforced;
    setCoarseDeadline();
  }

  void setMaxMemory(size_t bytes) { m_MaxMemory = bytes; }
  void setMaxInstructions(uint64_t n) { m_MaxInstructions = n; }
  void setMaxSeconds(double seconds)
  {
    m_MaxSeconds = seconds;
    setCoarseDeadline();
  }
  size_t maxMemory() const { return m_MaxMemory; }
  uint64_t maxInstructions() const { return m_MaxInstructions; }
  double maxSeconds() const { return m_MaxSeconds; }

  size_t used() const { return m_Used; }
  // True once an allocation was refused for the bound (since startRun).
  bool refusedMemory() const { return m_RefusedMemory; }
  // True once check() answered a stop (since startRun).
  bool tripped() const { return m_Tripped; }
  uint64_t instructions() const { return m_Instructions; }
  double elapsedSeconds() const;

  // Adds c_HookStep instructions and answers whether the run must stop (and
  // why); e_Running while every enforced bound holds.
  e_Stop check();
  // The reason the run was stopped, without counting.
  e_Stop stopReason() const;
  // True once the time bound has passed: a test cheap enough for every
  // line a script runs (the coarse clock, which lags by a few
  // milliseconds), for a hook that must stop the run right after a long C
  // call returned, which no count hook sees.
  bool timeUp() const;

  // Re-installs L's current hook (function and mask kept) to fire on every
  // instruction: the mark of a stopped state.
  static void stopEveryInstruction(lua_State *L);
  // True once stopEveryInstruction ran on L (until its hook is set anew).
  static bool stopsEveryInstruction(lua_State *L);
  // Calls L's count hook as if c_HookStep instructions had run, so that it
  // checks the bounds (and raises its stop error, a Lua error that does not
  // return) from inside a C function.  No effect without a count hook.  The
  // hook gets a count event whose other fields are zero: it must not ask
  // lua_getinfo about it.  No C++ object may be alive in the caller's frame.
  static void checkpoint(lua_State *L);
  // Counts `weight` steps of a C function's own work in `steps` (the
  // caller's counter, kept across calls when the work spans them); every
  // c_HookStep of them calls checkpoint, which may not return.
  static void countWork(lua_State *L, size_t &steps, size_t weight)
  {
    steps += weight;
    if (steps >= size_t(c_HookStep)) {
      steps = 0;
      checkpoint(L);
    }
  }

  // The budget of a state made by newState (its allocator's data).
  static LuaBudget *of(lua_State *L);

private:
  static void *allocate(void *ud, void *ptr, size_t osize, size_t nsize);

  size_t m_MaxMemory;
  uint64_t m_MaxInstructions;
  double m_MaxSeconds;
  size_t m_Used = 0;
  uint64_t m_Instructions = 0;
  bool m_Enforced = true;
  bool m_RefusedMemory = false;
  bool m_Tripped = false;
  std::chrono::steady_clock::time_point m_Start;
  int m_Pauses = 0;                                 // nesting depth of pauseClock
  std::chrono::steady_clock::time_point m_PausedAt; // start of the outermost pause
  std::chrono::steady_clock::duration m_Paused{};   // paused time of this run, ended pauses
  // Where the coarse clock shows the time bound passed, in nanoseconds;
  // the largest value without a bound.
  int64_t m_CoarseDeadline = INT64_MAX;
  void setCoarseDeadline();
};

// Replaces the base library's xpcall of L by one whose message handler runs
// once the failed call is unwound, as an ordinary call.  Lua 5.1 calls the
// handler before unwinding, and when the error came from a count hook (a
// bound that stopped the run) hooks are still off: a handler that loops
// would run for ever.  Scripts get the same results (true and the call's
// results, or false and what the handler returned; false and "error in error
// handling" when the handler fails); without the debug library they cannot
// tell where the handler runs.  Call after the base library is open.
void installBoundedXpcall(lua_State *L);

// Replaces coroutine.resume and coroutine.wrap of L by ones under which a
// stopped run cannot go on.  The coroutine runs the hook of the state that
// resumes it (it took its creator's, which may have been none).  When the
// coroutine was stopped while it ran (stopsEveryInstruction), the resumer's
// count hook is called at once (checkpoint), so the stop is raised there
// too and carried through every coroutine and pcall to the main chunk,
// where Lua would otherwise hand it to the resumer as an ordinary failure.
// Scripts get the usual results otherwise.  Call after the base library is
// open.
void installBoundedCoroutines(lua_State *L);
