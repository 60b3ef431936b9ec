// The pattern matcher and gsub/gmatch/find/match/rep below are adapted from
// lstrlib.c of Lua 5.1.5:
//
//   Copyright (C) 1994-2012 Lua.org, PUC-Rio.
//
//   Permission is hereby granted, free of charge, to any person obtaining a
//   copy of this software and associated documentation files (the
//   "Software"), to deal in the Software without restriction, including
//   without limitation the rights to use, copy, modify, merge, publish,
//   distribute, sublicense, and/or sell copies of the Software, and to permit
//   persons to whom the Software is furnished to do so, subject to the
//   following conditions:
//
//   The above copyright notice and this permission notice shall be included
//   in all copies or substantial portions of the Software.
//
//   THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS
//   OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF
//   MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.
//   IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY
//   CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT,
//   TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE
//   SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
//
// Changes: every function counts its steps and lets the state's count hook
// check the bounds every LuaBudget::c_HookStep of them; the matcher's
// recursion is limited (c_MaxPatternDepth); string.rep refuses at once a
// result larger than the state's memory bound, makes an empty string
// without looping and copies by doubling.
//
// Everything here may leave through lua_error (a longjmp in Lua 5.1): no C++
// object with a destructor may live in these frames.

#include "libcore/LuaPatterns.h"

#include "libcore/LuaBudget.h"

#include <lua.hpp>

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

const int c_CapUnfinished = -1;
const int c_CapPosition = -2;
const char c_Esc = '%';
const char *const c_Specials = "^$*+?.([%-";

struct t_MatchState
{
  const char *srcInit; // start of the subject
  const char *srcEnd;  // end ('\0') of the subject
  lua_State *L;
  int level;    // captures, finished or not
  int depth;    // recursion levels left
  size_t steps; // work since the last checkpoint
  struct
  {
    const char *init;
    ptrdiff_t len;
  } capture[LUA_MAXCAPTURES];
};

inline unsigned char uchar(char c)
{
  return static_cast<unsigned char>(c);
}

// Counts `weight` steps; every c_HookStep of them the hook looks at the
// bounds and may end the call with the run's stop error.
inline void tick(lua_State *L, size_t &steps, size_t weight)
{
  LuaBudget::countWork(L, steps, weight);
}

inline void tick(t_MatchState *ms, size_t weight = 1)
{
  tick(ms->L, ms->steps, weight);
}

ptrdiff_t relativePosition(ptrdiff_t pos, size_t len)
{
  // negative means back from the end
  if (pos < 0) {
    pos += ptrdiff_t(len) + 1;
  }
  return pos >= 0 ? pos : 0;
}

int checkCapture(t_MatchState *ms, int l)
{
  l -= '1';
  if (l < 0 || l >= ms->level || ms->capture[l].len == c_CapUnfinished) {
    return luaL_error(ms->L, "invalid capture index");
  }
  return l;
}

int captureToClose(t_MatchState *ms)
{
  int level = ms->level;
  for (level--; level >= 0; level--) {
    if (ms->capture[level].len == c_CapUnfinished) {
      return level;
    }
  }
  return luaL_error(ms->L, "invalid pattern capture");
}

const char *classEnd(t_MatchState *ms, const char *p)
{
  switch (*p++) {
  case c_Esc:
    if (*p == '\0') {
      luaL_error(ms->L, "malformed pattern (ends with '%%')");
    }
    return p + 1;
  case '[':
    if (*p == '^') {
      p++;
    }
    do { // look for a ']'
      if (*p == '\0') {
        luaL_error(ms->L, "malformed pattern (missing ']')");
      }
      if (*(p++) == c_Esc && *p != '\0') {
        p++; // skip escapes (e.g. '%]')
      }
    } while (*p != ']');
    return p + 1;
  default:
    return p;
  }
}

int matchClass(int c, int cl)
{
  int res;
  switch (tolower(cl)) {
  case 'a':
    res = isalpha(c);
    break;
  case 'c':
    res = iscntrl(c);
    break;
  case 'd':
    res = isdigit(c);
    break;
  case 'l':
    res = islower(c);
    break;
  case 'p':
    res = ispunct(c);
    break;
  case 's':
    res = isspace(c);
    break;
  case 'u':
    res = isupper(c);
    break;
  case 'w':
    res = isalnum(c);
    break;
  case 'x':
    res = isxdigit(c);
    break;
  case 'z':
    res = (c == 0);
    break;
  default:
    return cl == c;
  }
  return islower(cl) ? res : !res;
}

int matchBracketClass(int c, const char *p, const char *ec)
{
  int sig = 1;
  if (*(p + 1) == '^') {
    sig = 0;
    p++; // skip the '^'
  }
  while (++p < ec) {
    if (*p == c_Esc) {
      p++;
      if (matchClass(c, uchar(*p))) {
        return sig;
      }
    } else if (*(p + 1) == '-' && p + 2 < ec) {
      p += 2;
      if (uchar(*(p - 2)) <= c && c <= uchar(*p)) {
        return sig;
      }
    } else if (uchar(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

int singleMatch(int c, const char *p, const char *ep)
{
  switch (*p) {
  case '.':
    return 1; // any char
  case c_Esc:
    return matchClass(c, uchar(*(p + 1)));
  case '[':
    return matchBracketClass(c, p, ep - 1);
  default:
    return uchar(*p) == c;
  }
}

const char *match(t_MatchState *ms, const char *s, const char *p);

const char *matchBalance(t_MatchState *ms, const char *s, const char *p)
{
  if (*p == 0 || *(p + 1) == 0) {
    luaL_error(ms->L, "unbalanced pattern");
  }
  if (*s != *p) {
    return nullptr;
  }
  const int b = *p;
  const int e = *(p + 1);
  int cont = 1;
  while (++s < ms->srcEnd) {
    tick(ms);
    if (*s == e) {
      if (--cont == 0) {
        return s + 1;
      }
    } else if (*s == b) {
      cont++;
    }
  }
  return nullptr; // the string ends out of balance
}

const char *maxExpand(t_MatchState *ms, const char *s, const char *p, const char *ep)
{
  ptrdiff_t i = 0; // the most repetitions of the item
  while (s + i < ms->srcEnd && singleMatch(uchar(*(s + i)), p, ep)) {
    tick(ms);
    i++;
  }
  // tries the rest with the most repetitions first
  while (i >= 0) {
    const char *res = match(ms, s + i, ep + 1);
    if (res != nullptr) {
      return res;
    }
    i--;
  }
  return nullptr;
}

const char *minExpand(t_MatchState *ms, const char *s, const char *p, const char *ep)
{
  for (;;) {
    const char *res = match(ms, s, ep + 1);
    if (res != nullptr) {
      return res;
    }
    if (s < ms->srcEnd && singleMatch(uchar(*s), p, ep)) {
      s++; // one more repetition
    } else {
      return nullptr;
    }
  }
}

const char *startCapture(t_MatchState *ms, const char *s, const char *p, int what)
{
  const int level = ms->level;
  if (level >= LUA_MAXCAPTURES) {
    luaL_error(ms->L, "too many captures");
  }
  ms->capture[level].init = s;
  ms->capture[level].len = what;
  ms->level = level + 1;
  const char *res = match(ms, s, p);
  if (res == nullptr) {
    ms->level--; // undo the capture
  }
  return res;
}

const char *endCapture(t_MatchState *ms, const char *s, const char *p)
{
  const int l = captureToClose(ms);
  ms->capture[l].len = s - ms->capture[l].init; // close the capture
  const char *res = match(ms, s, p);
  if (res == nullptr) {
    ms->capture[l].len = c_CapUnfinished; // undo it
  }
  return res;
}

const char *matchCapture(t_MatchState *ms, const char *s, int l)
{
  l = checkCapture(ms, l);
  const size_t len = size_t(ms->capture[l].len);
  tick(ms, 1 + len / 64);
  if (size_t(ms->srcEnd - s) >= len && memcmp(ms->capture[l].init, s, len) == 0) {
    return s + len;
  }
  return nullptr;
}

// One level of the matcher; the loop replaces tail calls.
const char *matchItems(t_MatchState *ms, const char *s, const char *p)
{
  for (;;) {
    tick(ms);
    switch (*p) {
    case '(': // start capture
      if (*(p + 1) == ')') {
        return startCapture(ms, s, p + 2, c_CapPosition);
      }
      return startCapture(ms, s, p + 1, c_CapUnfinished);
    case ')': // end capture
      return endCapture(ms, s, p + 1);
    case '\0': // end of the pattern: a match
      return s;
    case '$':
      if (*(p + 1) == '\0') {
        return s == ms->srcEnd ? s : nullptr;
      }
      break; // an ordinary item
    case c_Esc:
      if (*(p + 1) == 'b') { // balanced string
        s = matchBalance(ms, s, p + 2);
        if (s == nullptr) {
          return nullptr;
        }
        p += 4;
        continue;
      }
      if (*(p + 1) == 'f') { // frontier
        p += 2;
        if (*p != '[') {
          luaL_error(ms->L, "missing '[' after '%%f' in pattern");
        }
        const char *ep = classEnd(ms, p);
        const char previous = (s == ms->srcInit) ? '\0' : *(s - 1);
        if (matchBracketClass(uchar(previous), p, ep - 1) || !matchBracketClass(uchar(*s), p, ep - 1)) {
          return nullptr;
        }
        p = ep;
        continue;
      }
      if (isdigit(uchar(*(p + 1)))) { // back reference %1-%9
        s = matchCapture(ms, s, uchar(*(p + 1)));
        if (s == nullptr) {
          return nullptr;
        }
        p += 2;
        continue;
      }
      break; // an escaped class
    default:
      break;
    }
    // A single item, maybe with a repetition suffix.
    const char *ep = classEnd(ms, p);
    const bool m = s < ms->srcEnd && singleMatch(uchar(*s), p, ep);
    switch (*ep) {
    case '?': { // optional
      const char *res = m ? match(ms, s + 1, ep + 1) : nullptr;
      if (res != nullptr) {
        return res;
      }
      p = ep + 1;
      continue;
    }
    case '*': // 0 or more repetitions
      return maxExpand(ms, s, p, ep);
    case '+': // 1 or more repetitions
      return m ? maxExpand(ms, s + 1, p, ep) : nullptr;
    case '-': // 0 or more repetitions, fewest first
      return minExpand(ms, s, p, ep);
    default:
      if (!m) {
        return nullptr;
      }
      s++;
      p = ep;
      continue;
    }
  }
}

const char *match(t_MatchState *ms, const char *s, const char *p)
{
  if (ms->depth-- == 0) {
    luaL_error(ms->L, "pattern too complex");
  }
  const char *res = matchItems(ms, s, p);
  ms->depth++;
  return res;
}

void initMatch(t_MatchState &ms, lua_State *L, const char *s, size_t len)
{
  ms.L = L;
  ms.srcInit = s;
  ms.srcEnd = s + len;
  ms.level = 0;
  ms.depth = c_MaxPatternDepth;
  ms.steps = 0;
}

// Plain search: the first s2 (l2 bytes) in s1 (l1 bytes).
const char *findPlain(lua_State *L, const char *s1, size_t l1, const char *s2, size_t l2)
{
  if (l2 == 0) {
    return s1; // the empty string is everywhere
  }
  if (l2 > l1) {
    return nullptr;
  }
  size_t steps = 0;
  l2--; // the first char is found by memchr
  l1 = l1 - l2;
  const char *init = nullptr;
  while (l1 > 0 && (init = static_cast<const char *>(memchr(s1, *s2, l1))) != nullptr) {
    tick(L, steps, 1 + l2 / 64);
    init++; // the first char is already checked
    if (memcmp(init, s2 + 1, l2) == 0) {
      return init - 1;
    }
    l1 -= init - s1;
    s1 = init;
  }
  return nullptr;
}

void pushOneCapture(t_MatchState *ms, int i, const char *s, const char *e)
{
  if (i >= ms->level) {
    if (i == 0) { // ms->level == 0 too: the whole match
      lua_pushlstring(ms->L, s, size_t(e - s));
    } else {
      luaL_error(ms->L, "invalid capture index");
    }
    return;
  }
  const ptrdiff_t l = ms->capture[i].len;
  if (l == c_CapUnfinished) {
    luaL_error(ms->L, "unfinished capture");
  }
  if (l == c_CapPosition) {
    lua_pushinteger(ms->L, ms->capture[i].init - ms->srcInit + 1);
  } else {
    lua_pushlstring(ms->L, ms->capture[i].init, size_t(l));
  }
}

int pushCaptures(t_MatchState *ms, const char *s, const char *e)
{
  const int levels = (ms->level == 0 && s != nullptr) ? 1 : ms->level;
  luaL_checkstack(ms->L, levels, "too many captures");
  for (int i = 0; i < levels; i++) {
    pushOneCapture(ms, i, s, e);
  }
  return levels;
}

int findAux(lua_State *L, bool find)
{
  size_t l1 = 0, l2 = 0;
  const char *s = luaL_checklstring(L, 1, &l1);
  const char *p = luaL_checklstring(L, 2, &l2);
  ptrdiff_t init = relativePosition(luaL_optinteger(L, 3, 1), l1) - 1;
  if (init < 0) {
    init = 0;
  } else if (size_t(init) > l1) {
    init = ptrdiff_t(l1);
  }
  if (find && (lua_toboolean(L, 4) || strpbrk(p, c_Specials) == nullptr)) {
    const char *s2 = findPlain(L, s + init, l1 - size_t(init), p, l2);
    if (s2 != nullptr) {
      lua_pushinteger(L, s2 - s + 1);
      lua_pushinteger(L, lua_Integer(s2 - s + ptrdiff_t(l2)));
      return 2;
    }
  } else {
    t_MatchState ms;
    const bool anchor = (*p == '^');
    if (anchor) {
      p++;
    }
    const char *s1 = s + init;
    initMatch(ms, L, s, l1);
    do {
      ms.level = 0;
      const char *res = match(&ms, s1, p);
      if (res != nullptr) {
        if (find) {
          lua_pushinteger(L, s1 - s + 1); // start
          lua_pushinteger(L, res - s);    // end
          return pushCaptures(&ms, nullptr, nullptr) + 2;
        }
        return pushCaptures(&ms, s1, res);
      }
    } while (s1++ < ms.srcEnd && !anchor);
  }
  lua_pushnil(L); // not found
  return 1;
}

int boundedFind(lua_State *L)
{
  return findAux(L, true);
}

int boundedMatch(lua_State *L)
{
  return findAux(L, false);
}

int gmatchStep(lua_State *L)
{
  t_MatchState ms;
  size_t ls = 0;
  const char *s = lua_tolstring(L, lua_upvalueindex(1), &ls);
  const char *p = lua_tostring(L, lua_upvalueindex(2));
  initMatch(ms, L, s, ls);
  for (const char *src = s + size_t(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd; src++) {
    ms.level = 0;
    const char *e = match(&ms, src, p);
    if (e != nullptr) {
      lua_Integer next = e - s;
      if (e == src) {
        next++; // an empty match: go at least one position on
      }
      lua_pushinteger(L, next);
      lua_replace(L, lua_upvalueindex(3));
      return pushCaptures(&ms, src, e);
    }
  }
  return 0; // no more matches
}

int boundedGmatch(lua_State *L)
{
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  lua_settop(L, 2);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, gmatchStep, 3);
  return 1;
}

void addString(t_MatchState *ms, luaL_Buffer *b, const char *s, const char *e)
{
  size_t l = 0;
  const char *news = lua_tolstring(ms->L, 3, &l);
  for (size_t i = 0; i < l; i++) {
    if (news[i] != c_Esc) {
      luaL_addchar(b, news[i]);
      continue;
    }
    i++; // skip the escape
    if (!isdigit(uchar(news[i]))) {
      luaL_addchar(b, news[i]);
    } else if (news[i] == '0') {
      luaL_addlstring(b, s, size_t(e - s));
    } else {
      pushOneCapture(ms, news[i] - '1', s, e);
      luaL_addvalue(b); // the capture joins the result
    }
  }
}

void addValue(t_MatchState *ms, luaL_Buffer *b, const char *s, const char *e)
{
  lua_State *L = ms->L;
  switch (lua_type(L, 3)) {
  case LUA_TNUMBER:
  case LUA_TSTRING:
    addString(ms, b, s, e);
    return;
  case LUA_TFUNCTION: {
    lua_pushvalue(L, 3);
    const int n = pushCaptures(ms, s, e);
    lua_call(L, n, 1);
    break;
  }
  case LUA_TTABLE:
    pushOneCapture(ms, 0, s, e);
    lua_gettable(L, 3);
    break;
  default:
    break;
  }
  if (!lua_toboolean(L, -1)) { // nil or false: keep the original text
    lua_pop(L, 1);
    lua_pushlstring(L, s, size_t(e - s));
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  luaL_addvalue(b);
}

int boundedGsub(lua_State *L)
{
  size_t srcl = 0;
  const char *src = luaL_checklstring(L, 1, &srcl);
  const char *p = luaL_checkstring(L, 2);
  const int tr = lua_type(L, 3);
  const int maxSubstitutions = luaL_optint(L, 4, int(srcl < size_t(INT32_MAX) ? srcl + 1 : INT32_MAX));
  const bool anchor = (*p == '^');
  if (anchor) {
    p++;
  }
  luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                "string/function/table expected");
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  t_MatchState ms;
  initMatch(ms, L, src, srcl);
  int n = 0;
  while (n < maxSubstitutions) {
    ms.level = 0;
    const char *e = match(&ms, src, p);
    if (e != nullptr) {
      n++;
      addValue(&ms, &b, src, e);
    }
    if (e != nullptr && e > src) { // a non-empty match: skip it
      src = e;
    } else if (src < ms.srcEnd) {
      luaL_addchar(&b, *src++);
    } else {
      break;
    }
    if (anchor) {
      break;
    }
  }
  luaL_addlstring(&b, src, size_t(ms.srcEnd - src));
  luaL_pushresult(&b);
  lua_pushinteger(L, n); // the number of substitutions
  return 2;
}

int boundedRep(lua_State *L)
{
  size_t l = 0;
  const char *s = luaL_checklstring(L, 1, &l);
  const int n = luaL_checkint(L, 2);
  if (n <= 0 || l == 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  if (size_t(n) > SIZE_MAX / l) {
    lua_pushliteral(L, "not enough memory");
    return lua_error(L);
  }
  // Doubling copies into a block the budget counts: Lua 5.1 adds the
  // repetitions byte by byte.  A result past the memory bound fails here,
  // before any copying, with Lua's own memory error, which the budget
  // records as its refusal (refusedMemory).
  const size_t total = l * size_t(n);
  char *block = static_cast<char *>(lua_newuserdata(L, total));
  memcpy(block, s, l);
  size_t filled = l;
  size_t steps = 0;
  while (filled < total) {
    const size_t chunk = filled < total - filled ? filled : total - filled;
    memcpy(block + filled, block, chunk);
    filled += chunk;
    tick(L, steps, 1 + chunk / 64);
  }
  lua_pushlstring(L, block, total);
  return 1;
}

} // namespace

void installBoundedStringFunctions(lua_State *L)
{
  static const luaL_Reg c_Functions[] = {{"find", boundedFind},     {"match", boundedMatch},
                                         {"gmatch", boundedGmatch}, {"gsub", boundedGsub},
                                         {"rep", boundedRep},       {nullptr, nullptr}};
  lua_getglobal(L, LUA_STRLIBNAME);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  for (const luaL_Reg *f = c_Functions; f->name != nullptr; ++f) {
    lua_pushcfunction(L, f->func);
    lua_setfield(L, -2, f->name);
  }
  // The old name of gmatch, kept by Lua 5.1 builds with its compatibility.
  lua_getfield(L, -1, "gfind");
  const bool hasGfind = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (hasGfind) {
    lua_pushcfunction(L, boundedGmatch);
    lua_setfield(L, -2, "gfind");
  }
  lua_pop(L, 1);
}
