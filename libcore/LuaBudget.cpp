#include "libcore/LuaBudget.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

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
  setCoarseDeadline();
}

void LuaBudget::pauseClock()
{
  if (m_Pauses++ == 0) {
    m_PausedAt = std::chrono::steady_clock::now();
  }
  setCoarseDeadline();
}

void LuaBudget::resumeClock()
{
  if (m_Pauses > 0 && --m_Pauses == 0) {
    m_Paused += std::chrono::steady_clock::now() - m_PausedAt;
  }
  setCoarseDeadline();
}

// The steady clock is CLOCK_MONOTONIC; its coarse form has the same origin.
void LuaBudget::setCoarseDeadline()
{
  if (!m_Enforced || !(m_MaxSeconds > 0.0) || m_Pauses > 0) {
    m_CoarseDeadline = INT64_MAX;
    return;
  }
  const double end =
      std::chrono::duration<double, std::nano>((m_Start + m_Paused).time_since_epoch()).count() +
      m_MaxSeconds * 1e9;
  m_CoarseDeadline = end < 9e18 ? int64_t(end) : INT64_MAX;
}

bool LuaBudget::timeUp() const
{
  if (m_CoarseDeadline == INT64_MAX) {
    return false;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec > m_CoarseDeadline;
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

bool LuaBudget::stopsEveryInstruction(lua_State *L)
{
  return lua_gethook(L) != nullptr && (lua_gethookmask(L) & LUA_MASKCOUNT) != 0 && lua_gethookcount(L) == 1;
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

namespace {

// Gives the coroutine the hook of the state that resumes it.  A hook that
// is the same is left alone: setting it anew would restart its count.
void shareHook(lua_State *L, lua_State *co)
{
  if (lua_gethook(co) != lua_gethook(L) || lua_gethookmask(co) != lua_gethookmask(L) ||
      lua_gethookcount(co) != lua_gethookcount(L)) {
    lua_sethook(co, lua_gethook(L), lua_gethookmask(L), lua_gethookcount(L));
  }
}

// Calls the library's resume (upvalue 1) with L's stack (the coroutine
// `co`, then its arguments), which it replaces by the results.  Raises in L
// the stop of a bound that stopped the coroutine meanwhile.
void resumeBounded(lua_State *L, lua_State *co)
{
  // A coroutine stopped in an earlier run stays dead; its mark says
  // nothing of this one.
  const bool stoppedBefore = LuaBudget::stopsEveryInstruction(co);
  if (!stoppedBefore) {
    shareHook(L, co);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  if (!stoppedBefore && LuaBudget::stopsEveryInstruction(co)) {
    LuaBudget::checkpoint(L);
  }
}

// coroutine.resume(co, ...): see installBoundedCoroutines.
int boundedResume(lua_State *L)
{
  lua_State *co = lua_tothread(L, 1);
  luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
  resumeBounded(L, co);
  return lua_gettop(L);
}

// The function coroutine.wrap gives (upvalue 1 the library's resume, 2 the
// coroutine): the coroutine's results, or its error raised in L.
int boundedWrapped(lua_State *L)
{
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_insert(L, 1);
  resumeBounded(L, lua_tothread(L, 1));
  if (lua_toboolean(L, 1) == 0) {
    // As the library's wrap: a message gets the caller's position.
    lua_settop(L, 2);
    if (lua_isstring(L, 2) != 0) {
      luaL_where(L, 1);
      lua_insert(L, 2);
      lua_concat(L, 2);
    }
    lua_error(L);
  }
  lua_remove(L, 1);
  return lua_gettop(L);
}

// coroutine.wrap(f) (upvalue 1 the library's resume, 2 its create).
int boundedWrap(lua_State *L)
{
  luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_pushcclosure(L, boundedWrapped, 2);
  return 1;
}

} // namespace

void installBoundedCoroutines(lua_State *L)
{
  lua_getglobal(L, "coroutine");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "resume");
  lua_getfield(L, -2, "create");
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, boundedResume, 1);
  lua_setfield(L, -4, "resume");
  lua_pushcclosure(L, boundedWrap, 2);
  lua_setfield(L, -2, "wrap");
  lua_pop(L, 1);
}
