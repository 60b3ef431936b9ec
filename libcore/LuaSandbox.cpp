#include "libcore/LuaSandbox.h"

#include "libcore/LuaSource.h"

#include "LibOrn/Errors/Fatal.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <new>

namespace {

void sandboxCountHook(lua_State *L, lua_Debug * /*ar*/)
{
  LuaBudget *b = LuaBudget::of(L);
  if (b == nullptr || b->check() == LuaBudget::e_Running) {
    return;
  }
  LuaBudget::stopEveryInstruction(L);
  luaL_error(L, "instruction limit of %d thousand reached",
             int(std::min<uint64_t>(b->maxInstructions() / 1000, INT_MAX)));
}

} // namespace

uint64_t LuaSandbox::s_MaxInstructions = LuaSandbox::c_DefaultInstructionLimit;
size_t LuaSandbox::s_MaxMemory = LuaSandbox::c_DefaultMemoryLimit;

void LuaSandbox::setDefaultLimits(uint64_t maxInstructions, size_t maxMemory)
{
  s_MaxInstructions = maxInstructions;
  s_MaxMemory = maxMemory;
}

LuaSandbox::LuaSandbox() : LuaSandbox(s_MaxInstructions, s_MaxMemory) {}

LuaSandbox::LuaSandbox(uint64_t maxInstructions, size_t maxMemory) : m_Budget(maxMemory, maxInstructions, 0.0)
{
  m_L = m_Budget.newState();
  if (m_L == nullptr) {
    throw std::bad_alloc();
  }
  m_Budget.startRun();
  lua_sethook(m_L, sandboxCountHook, LUA_MASKCOUNT, LuaBudget::c_HookStep);
}

LuaSandbox::~LuaSandbox()
{
  lua_close(m_L);
}

bool LuaSandbox::runFile(const std::string &file, std::string &error)
{
  return runFile(file, error, nullptr, nullptr);
}

bool LuaSandbox::runFile(const std::string &file, std::string &error,
                         void (*prepare)(lua_State *L, void *data), void *data)
{
  // Each run gets the full instruction budget: a state may run several files
  // one after another (a printer's features, profile and material).
  m_Budget.startRun();
  lua_sethook(m_L, sandboxCountHook, LUA_MASKCOUNT, LuaBudget::c_HookStep);
  // Bytecode is not verified by Lua 5.1 and can corrupt the process.
  int status = loadLuaSourceFile(m_L, file, "settings");
  if (status == c_PrecompiledChunkStatus) {
    const std::string text = lua_tostring(m_L, -1);
    lua_pop(m_L, 1);
    throw LibOrn::Errors::Fatal("%s", text.c_str());
  }
  if (status == 0) {
    if (prepare != nullptr) {
      prepare(m_L, data);
    }
    status = lua_pcall(m_L, 0, 0, 0);
  }
  // Lifted before anything else touches the state outside a protected call.
  m_Budget.setEnforced(false);
  lua_sethook(m_L, nullptr, 0, 0);
  if (status != 0) {
    const char *msg = lua_tostring(m_L, -1);
    error = msg != nullptr ? msg : "(error object is not a string)";
    lua_pop(m_L, 1);
  }
  return status == 0;
}
