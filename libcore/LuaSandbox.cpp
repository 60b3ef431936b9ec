#include "libcore/LuaSandbox.h"

#include "LibOrn/Errors/Fatal.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Instructions between two checks of the instruction bound.
const int c_HookInterval = 1000;

void *budgetAlloc(void *ud, void *ptr, size_t osize, size_t nsize)
{
  LuaSandbox::t_Budget *b = static_cast<LuaSandbox::t_Budget *>(ud);
  if (nsize == 0) {
    free(ptr);
    b->used -= osize;
    return nullptr;
  }
  // Lua 5.1 passes osize 0 for new blocks; only growth may be refused.
  if (nsize > osize && b->limited && b->used - osize + nsize > b->maxMemory) {
    return nullptr;  // Lua raises a memory error inside the protected call
  }
  void *p = realloc(ptr, nsize);
  if (p == nullptr) {
    return nullptr;
  }
  b->used = b->used - osize + nsize;
  return p;
}

void countHook(lua_State *L, lua_Debug * /*ar*/)
{
  void *ud = nullptr;
  lua_getallocf(L, &ud);
  LuaSandbox::t_Budget *b = static_cast<LuaSandbox::t_Budget *>(ud);
  b->instructions += c_HookInterval;
  if (b->limited && b->instructions > b->maxInstructions) {
    luaL_error(L, "instruction limit of %d thousand reached", int(std::min<uint64_t>(b->maxInstructions / 1000, INT_MAX)));
  }
}

bool readWholeFile(const std::string &file, std::string &content)
{
  FILE *f = fopen(file.c_str(), "rb");
  if (f == nullptr) {
    return false;
  }
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
    content.append(buffer, n);
  }
  const bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

} // namespace

uint64_t LuaSandbox::s_MaxInstructions = LuaSandbox::c_DefaultInstructionLimit;
size_t LuaSandbox::s_MaxMemory          = LuaSandbox::c_DefaultMemoryLimit;

void LuaSandbox::setDefaultLimits(uint64_t maxInstructions, size_t maxMemory)
{
  s_MaxInstructions = maxInstructions;
  s_MaxMemory       = maxMemory;
}

LuaSandbox::LuaSandbox() : LuaSandbox(s_MaxInstructions, s_MaxMemory) {}

LuaSandbox::LuaSandbox(uint64_t maxInstructions, size_t maxMemory)
{
  m_Budget.maxInstructions = maxInstructions;
  m_Budget.maxMemory       = maxMemory;
  m_L                      = lua_newstate(budgetAlloc, &m_Budget);
  if (m_L == nullptr) {
    throw std::bad_alloc();
  }
  lua_sethook(m_L, countHook, LUA_MASKCOUNT, c_HookInterval);
}

LuaSandbox::~LuaSandbox() { lua_close(m_L); }

bool LuaSandbox::runFile(const std::string &file, std::string &error)
{
  // Each run gets the full instruction budget: a state may run several files
  // one after another (a printer's features, profile and material).
  m_Budget.instructions = 0;
  m_Budget.limited      = true;
  lua_sethook(m_L, countHook, LUA_MASKCOUNT, c_HookInterval);
  std::string chunk;
  if (!readWholeFile(file, chunk)) {
    error = "cannot read '" + file + "'";
    return false;
  }
  // Like the standard loader, a first line starting with "#" is skipped (its
  // line end kept, so line numbers stay right).
  size_t first = 0;
  if (!chunk.empty() && chunk[0] == '#') {
    const size_t eol = chunk.find('\n');
    chunk.erase(0, eol == std::string::npos ? chunk.size() : eol);
    first = 1;
  }
  // Bytecode is not verified by Lua 5.1 and can corrupt the process.
  if (chunk.size() > first && chunk[first] == LUA_SIGNATURE[0]) {
    throw LibOrn::Errors::Fatal("[settings] '%s' is a precompiled Lua chunk; settings files must be Lua source text",
                                file.c_str());
  }
  const std::string name = "@" + file;
  int status             = luaL_loadbuffer(m_L, chunk.data(), chunk.size(), name.c_str());
  if (status == 0) {
    status = lua_pcall(m_L, 0, 0, 0);
  }
  // Lifted before anything else touches the state outside a protected call.
  m_Budget.limited = false;
  lua_sethook(m_L, nullptr, 0, 0);
  if (status != 0) {
    const char *msg = lua_tostring(m_L, -1);
    error           = msg != nullptr ? msg : "(error object is not a string)";
    lua_pop(m_L, 1);
  }
  return status == 0;
}
