#pragma once
// A Lua 5.1 state for running outside input (settings files): no standard
// library is opened, precompiled chunks are refused, and the run is bounded
// in executed instructions and in memory, so a looping or allocating file
// fails like a broken one instead of hanging or exhausting the program.

#include "libcore/LuaBudget.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

class LuaSandbox
{
public:
  // About a tenth of a second of plain Lua; settings files run a few
  // instructions per setting.
  static const uint64_t c_DefaultInstructionLimit = 50000000;
  // Room for a large painted field as packed text, and then some.
  static const size_t c_DefaultMemoryLimit = size_t(256) << 20;

  // A state with the current default bounds.
  LuaSandbox();
  LuaSandbox(uint64_t maxInstructions, size_t maxMemory);
  ~LuaSandbox();
  LuaSandbox(const LuaSandbox &) = delete;
  LuaSandbox &operator=(const LuaSandbox &) = delete;

  lua_State *state() const { return m_L; }

  // Loads the file as Lua source and calls it without arguments, with a
  // fresh instruction budget (memory stays counted across runs).  False, with
  // the Lua error text in `error`, when it cannot be read, does not compile,
  // raises an error or exceeds a bound.  A precompiled chunk (first byte
  // 0x1B, after an optional "#" first line) raises LibOrn::Errors::Fatal
  // "[settings] '<file>' is a precompiled Lua chunk; ...".  The bounds are lifted afterwards, so that reading
  // the globals back cannot fail outside a protected call.
  bool runFile(const std::string &file, std::string &error);
  // The same, calling `prepare` with the loaded chunk on top of the stack
  // just before it runs (to give it an environment of its own, say).
  // `prepare` must leave the stack as it found it.
  bool runFile(const std::string &file, std::string &error, void (*prepare)(lua_State *L, void *data),
               void *data);

  // The bounds of states made with the default constructor (the settings
  // readers make theirs so); tests lower them to fail fast.  Main thread only.
  static void setDefaultLimits(uint64_t maxInstructions, size_t maxMemory);
  static uint64_t defaultInstructionLimit() { return s_MaxInstructions; }
  static size_t defaultMemoryLimit() { return s_MaxMemory; }

private:
  static uint64_t s_MaxInstructions;
  static size_t s_MaxMemory;

  LuaBudget m_Budget;
  lua_State *m_L;
};
