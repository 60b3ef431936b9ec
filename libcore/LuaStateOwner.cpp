/*
 * Maps a pair of Lua state and type tag to an untyped owner pointer in one process-wide map. All
 * five functions reach it through index() and hold its mutex while they read or change it. Owners
 * are stored and compared as addresses, never dereferenced.
 */
#include "libcore/LuaStateOwner.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

typedef std::pair<lua_State *, const void *> t_Key;

struct t_Index
{
  std::mutex lock;
  std::map<t_Key, void *> owners;
};

// Never destroyed: states may be forgotten by objects that outlive the
// static destructors of this library.
t_Index &index()
{
  // The language makes this first initialisation thread-safe, so threads arriving together get the
  // same index.
  static t_Index *s_Index = new t_Index();
  return *s_Index;
}

} // namespace

void LuaStateOwners::set(lua_State *L, const void *type, void *owner)
{
  if (L == nullptr || owner == nullptr) {
    return;
  }
  t_Index &i = index();
  std::lock_guard<std::mutex> guard(i.lock);
  i.owners[t_Key(L, type)] = owner;
}

void *LuaStateOwners::find(lua_State *L, const void *type)
{
  if (L == nullptr) {
    return nullptr;
  }
  t_Index &i = index();
  std::lock_guard<std::mutex> guard(i.lock);
  auto it = i.owners.find(t_Key(L, type));
  return it == i.owners.end() ? nullptr : it->second;
}

bool LuaStateOwners::clear(lua_State *L, const void *type, const void *owner)
{
  t_Index &i = index();
  std::lock_guard<std::mutex> guard(i.lock);
  auto it = i.owners.find(t_Key(L, type));
  // An earlier owner cannot remove its successor: after set(L, type, B), clear(L, type, A) returns
  // false and B stays.
  if (it == i.owners.end() || (owner != nullptr && it->second != owner)) {
    return false;
  }
  i.owners.erase(it);
  return true;
}

std::vector<lua_State *> LuaStateOwners::statesOf(const void *type, const void *owner)
{
  t_Index &i = index();
  std::lock_guard<std::mutex> guard(i.lock);
  std::vector<lua_State *> states;
  // The map is ordered by state before type, so one owner's entries may lie apart and the whole
  // map is walked.
  for (const auto &entry : i.owners) {
    if (entry.first.second == type && entry.second == owner) {
      states.push_back(entry.first.first);
    }
  }
  return states;
}

size_t LuaStateOwners::count(const void *type)
{
  t_Index &i = index();
  std::lock_guard<std::mutex> guard(i.lock);
  size_t n = 0;
  for (const auto &entry : i.owners) {
    n += entry.first.second == type ? 1 : 0;
  }
  return n;
}
