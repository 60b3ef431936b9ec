#include "libcore/LuaBudget.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>

namespace {

// Every block starts c_LuaBlockOffset bytes past a malloc'ed (16-byte
// aligned) address.  Lua puts a 40-byte header in front of each userdata, so
// the userdata themselves land on 16-byte boundaries; every other Lua object
// only needs 8.
const size_t c_LuaBlockOffset = 8;

} // namespace

LuaBudget::LuaBudget(size_t maxMemory, uint64_t maxInstructions, double maxSeconds)
  : m_MaxMemory(maxMemory), m_MaxInstructions(maxInstructions), m_MaxSeconds(maxSeconds),
    m_Start(std::chrono::steady_clock::now())
{
}

void *LuaBudget::allocate(void *ud, void *ptr, size_t osize, size_t nsize)
{
  LuaBudget *b = static_cast<LuaBudget *>(ud);
  char *base = (ptr != nullptr) ? static_cast<char *>(ptr) - c_LuaBlockOffset : nullptr;
  // Lua 5.1 passes the type, not a size, as osize for new blocks.
  const size_t old = (ptr != nullptr) ? osize : 0;
  if (nsize == 0) {
    free(base);
    b->m_Used -= old;
    return nullptr;
  }
  // Only growth may be refused; Lua turns the refusal into a memory error
  // inside the protected call.  Sizes near SIZE_MAX must not wrap the sum.
  if (b->m_Enforced && b->m_MaxMemory != 0 && nsize > old &&
      (nsize - old > b->m_MaxMemory || b->m_Used > b->m_MaxMemory - (nsize - old))) {
    return nullptr;
  }
  if (nsize > SIZE_MAX - c_LuaBlockOffset) {
    return nullptr;
  }
  char *p = static_cast<char *>(realloc(base, nsize + c_LuaBlockOffset));
  if (p == nullptr) {
    return nullptr;
  }
  b->m_Used = b->m_Used - old + nsize;
  return p + c_LuaBlockOffset;
}

lua_State *LuaBudget::newState()
{
  return lua_newstate(allocate, this);
}

LuaBudget *LuaBudget::of(lua_State *L)
{
  void *ud = nullptr;
  return lua_getallocf(L, &ud) == allocate ? static_cast<LuaBudget *>(ud) : nullptr;
}

void LuaBudget::startRun()
{
  m_Instructions = 0;
  m_Enforced = true;
  m_Start = std::chrono::steady_clock::now();
}

double LuaBudget::elapsedSeconds() const
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
}

LuaBudget::e_Stop LuaBudget::stopReason() const
{
  if (!m_Enforced) {
    return e_Running;
  }
  if (m_MaxInstructions != 0 && m_Instructions > m_MaxInstructions) {
    return e_Instructions;
  }
  if (m_MaxSeconds > 0.0 && elapsedSeconds() > m_MaxSeconds) {
    return e_Time;
  }
  return e_Running;
}

LuaBudget::e_Stop LuaBudget::check()
{
  m_Instructions += c_HookStep;
  return stopReason();
}

void LuaBudget::stopEveryInstruction(lua_State *L)
{
  lua_sethook(L, lua_gethook(L), lua_gethookmask(L) | LUA_MASKCOUNT, 1);
}
