#include "libcore/LuaBudget.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>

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
    b->m_RefusedMemory = true;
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
  m_RefusedMemory = false;
  m_Tripped = false;
  m_Start = std::chrono::steady_clock::now();
  m_Pauses = 0;
  m_Paused = std::chrono::steady_clock::duration::zero();
}

void LuaBudget::pauseClock()
{
  if (m_Pauses++ == 0) {
    m_PausedAt = std::chrono::steady_clock::now();
  }
}

void LuaBudget::resumeClock()
{
  if (m_Pauses > 0 && --m_Pauses == 0) {
    m_Paused += std::chrono::steady_clock::now() - m_PausedAt;
  }
}

double LuaBudget::elapsedSeconds() const
{
  const auto now = std::chrono::steady_clock::now();
  auto paused = m_Paused;
  if (m_Pauses > 0) {
    paused += now - m_PausedAt;
  }
  return std::chrono::duration<double>(now - m_Start - paused).count();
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
  const e_Stop reason = stopReason();
  m_Tripped = m_Tripped || reason != e_Running;
  return reason;
}

void LuaBudget::stopEveryInstruction(lua_State *L)
{
  lua_sethook(L, lua_gethook(L), lua_gethookmask(L) | LUA_MASKCOUNT, 1);
}

void LuaBudget::checkpoint(lua_State *L)
{
  lua_Hook hook = lua_gethook(L);
  if (hook == nullptr || (lua_gethookmask(L) & LUA_MASKCOUNT) == 0) {
    return;
  }
  lua_Debug event;
  memset(&event, 0, sizeof(event));
  event.event = LUA_HOOKCOUNT;
  hook(L, &event);
}

namespace {

// xpcall(f, handler): see installBoundedXpcall.
int boundedXpcall(lua_State *L)
{
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  lua_insert(L, 1); // handler, f
  if (lua_pcall(L, 0, LUA_MULTRET, 0) == 0) {
    lua_pushboolean(L, 1);
    lua_replace(L, 1); // true, results...
    return lua_gettop(L);
  }
  // handler, message: the handler runs as an ordinary call, under the hook.
  if (lua_pcall(L, 1, 1, 0) != 0) {
    lua_pop(L, 1);
    lua_pushliteral(L, "error in error handling");
  }
  lua_pushboolean(L, 0);
  lua_insert(L, -2);
  return 2;
}

} // namespace

void installBoundedXpcall(lua_State *L)
{
  lua_register(L, "xpcall", boundedXpcall);
}
