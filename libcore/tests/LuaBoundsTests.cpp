// The bounds of Lua states that run outside input, inside C functions and
// at the edge of the state: the bounded string functions (same results as
// Lua's own, checked bounds inside long matches), coroutines that cannot
// swallow a stop, the time bound's cheap test, and Lua files read up to a
// size bound.

#include "TestHelpers.h"

#include "libcore/LuaBudget.h"
#include "libcore/LuaPatterns.h"
#include "libcore/LuaSource.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace SettingsTest;

namespace {

// Joins every result of a call with "|", errors as "error: <message>".
const char *const c_Prelude = "local function pack(ok, ...)\n"
                              "  if not ok then return 'error: ' .. tostring((...)) end\n"
                              "  local t = {}\n"
                              "  for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end\n"
                              "  return table.concat(t, '|')\n"
                              "end\n"
                              "local function try(f, ...) return pack(pcall(f, ...)) end\n";

// The snippet's result in a state with Lua's own libraries, or with what
// `install` puts over them (the bounded string or coroutine functions).
std::string resultOf(const std::string &snippet, void (*install)(lua_State *L))
{
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  if (install != nullptr) {
    install(L);
  }
  std::string result;
  if (luaL_loadstring(L, (std::string(c_Prelude) + snippet).c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    result = std::string("failed: ") + lua_tostring(L, -1);
  } else {
    result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(not a string)";
  }
  lua_close(L);
  return result;
}

struct t_StringCase
{
  const char *name;
  const char *snippet; // returns a string
};

void PrintTo(const t_StringCase &c, std::ostream *os)
{
  *os << c.name;
}

class BoundedStrings : public ::testing::TestWithParam<t_StringCase>
{
};

// Every result, error text included, is the one of Lua 5.1's library.
TEST_P(BoundedStrings, GiveTheResultsOfLuasOwn)
{
  const std::string expected = resultOf(GetParam().snippet, nullptr);
  EXPECT_EQ(resultOf(GetParam().snippet, installBoundedStringFunctions), expected);
  EXPECT_EQ(expected.find("failed: "), std::string::npos) << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Lua, BoundedStrings,
    ::testing::Values(
        t_StringCase{"FindPlainAndSpecials",
                     "return try(string.find, 'hello world', 'o w') .. ';' .. try(string.find, 'a.b', '.', "
                     "1, true) .. ';' .."
                     "try(string.find, 'a+b', '+', 1, true) .. ';' .. try(string.find, 'abc', '')"},
        t_StringCase{"FindFromRelativeStarts",
                     "return try(string.find, 'abcabc', 'b', -2) .. ';' .. try(string.find, 'abcabc', 'b', "
                     "100) .. ';' .."
                     "try(string.find, 'abcabc', 'b', -100) .. ';' .. try(string.find, 'abc', 'x')"},
        t_StringCase{"FindWithCaptures",
                     "return try(string.find, 'key = value', '(%w+)%s*=%s*(%w+)') .. ';' .."
                     "try(string.find, 'hello', '()ll()')"},
        t_StringCase{"MatchAnchorsAndRepetitions",
                     "return try(string.match, '  x', '^%s*(.-)$') .. ';' .. try(string.match, 'aaab', "
                     "'a-b') .. ';' .."
                     "try(string.match, 'aaab', '^a+') .. ';' .. try(string.match, 'ab', 'a?b?c?$') .. ';' .."
                     "try(string.match, 'x', '^y')"},
        t_StringCase{"ClassesSetsAndRanges",
                     "return try(string.match, 'Ab1 _.', '%u%l%d%s[_%.]+') .. ';' .. try(string.match, "
                     "'q-z', '[%a-]+') .. ';' .."
                     "try(string.match, 'f00d', '%x+') .. ';' .. try(string.match, 'abc', '[^b]+') .. ';' .."
                     "try(string.match, 'a]b', '[]]') .. ';' .. try(string.match, 'x\\0y', '%z')"},
        t_StringCase{
            "BalancedFrontierAndBackReferences",
            "return try(string.match, 'f(a(b)c)d', '%b()') .. ';' .. try(string.match, 'THE (quick) fox', "
            "'%f[%a]%a+') .. ';' .."
            "try(string.match, 'say \"hi\" now', '([\"\\'])(.-)%1') .. ';' .. try(string.find, 'xx', '%b')"},
        t_StringCase{
            "GsubReplacements",
            "return try(string.gsub, 'hello world', 'o', '0') .. ';' .. try(string.gsub, 'abc', '%w', "
            "'%0%0') .. ';' .."
            "try(string.gsub, 'k=v', '(%w)=(%w)', '%2=%1') .. ';' .. try(string.gsub, 'abc', '', '-') .. ';' "
            ".."
            "try(string.gsub, 'aaa', 'a', 'b', 2) .. ';' .. try(string.gsub, 'aaa', '^a', 'b') .. ';' .."
            "try(string.gsub, 'x', 'x', '%9')"},
        t_StringCase{"GsubFunctionsAndTables",
                     "return try(string.gsub, '$a $b', '%$(%w)', {a = 1, b = false}) .. ';' .."
                     "try(string.gsub, 'a b', '%w', string.upper) .. ';' .."
                     "try(string.gsub, 'a', 'a', function() return {} end) .. ';' .. try(string.gsub, 'a', "
                     "'a', true)"},
        t_StringCase{
            "GmatchIterations",
            "local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do t[#t + 1] = k .. v end\n"
            "for w in ('one two'):gmatch('%a*') do t[#t + 1] = '<' .. w .. '>' end\n"
            "return table.concat(t, ',')"},
        t_StringCase{"MalformedPatterns",
                     "return try(string.find, 'a', '[a') .. ';' .. try(string.find, 'a', '%') .. ';' .."
                     "try(string.find, 'a', '(a') .. ';' .. try(string.find, 'a', 'a)') .. ';' .."
                     "try(string.find, 'a', '%fa') .. ';' .. try(string.gsub, 'a', 'a', 3, 'x') .. ';' .."
                     "try(string.gsub, 'a', 'a')"},
        t_StringCase{
            "Repetitions",
            "return try(string.rep, 'ab', 3) .. ';' .. try(string.rep, '', 5) .. ';' .. try(string.rep, 'x', "
            "0) .. ';' .."
            "try(string.rep, 'x', -1) .. ';' .. try(string.rep, 'x') .. ';' .. try(string.rep, 'abc', 7)"},
        t_StringCase{"MethodsOfStrings",
                     "local s = 'a,b' return s:find(',') .. s:match('%a$') .. s:gsub(',', ';')"}),
    [](const ::testing::TestParamInfo<t_StringCase> &info) { return std::string(info.param.name); });

// The count hook of a bounded state: raises "stopped" once a bound is past.
void stopHook(lua_State *L, lua_Debug * /*ar*/)
{
  LuaBudget *budget = LuaBudget::of(L);
  if (budget != nullptr && budget->check() != LuaBudget::e_Running) {
    lua_pushliteral(L, "stopped");
    lua_error(L);
  }
}

struct t_LongCall
{
  const char *name;
  const char *call; // one C call that runs for minutes in Lua's own library
};

void PrintTo(const t_LongCall &c, std::ostream *os)
{
  *os << c.name;
}

class LongStringCalls : public ::testing::TestWithParam<t_LongCall>
{
};

// Lua runs no hook inside a C function: without checks of their own these
// calls would hold the program far past the instruction bound.
TEST_P(LongStringCalls, StopAtTheInstructionBound)
{
  LuaBudget budget(0, 2000000, 0.0);
  lua_State *L = budget.newState();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  installBoundedStringFunctions(L);
  budget.startRun();
  lua_sethook(L, stopHook, LUA_MASKCOUNT, LuaBudget::c_HookStep);
  const std::string chunk = std::string("local s = string.rep('a', 30)\n") + GetParam().call;
  ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
  ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "stopped");
  EXPECT_GT(budget.instructions(), budget.maxInstructions());
  lua_close(L);
}

INSTANTIATE_TEST_SUITE_P(
    Lua, LongStringCalls,
    ::testing::Values(t_LongCall{"Find", "string.find(s, '.-.-.-.-.-.-.-.-.-.-x')"},
                      t_LongCall{"Match", "s:match('a*a*a*a*a*a*a*a*a*a*x')"},
                      t_LongCall{"Gsub", "string.gsub(s, '.-.-.-.-.-.-.-.-.-.-x', '')"},
                      t_LongCall{"Gmatch", "for w in string.gmatch(s, '.-.-.-.-.-.-.-.-.-.-x') do end"},
                      t_LongCall{"PlainFindOfALongNeedle",
                                 "local h = string.rep('a', 2^17) string.find(h .. h, h .. 'b', 1, true)"}),
    [](const ::testing::TestParamInfo<t_LongCall> &info) { return std::string(info.param.name); });

// ---- Coroutines ----------------------------------------------------------------------------

class BoundedCoroutines : public ::testing::TestWithParam<t_StringCase>
{
};

// Scripts that are not stopped see Lua's own results, error texts included.
TEST_P(BoundedCoroutines, GiveTheResultsOfLuasOwn)
{
  const std::string expected = resultOf(GetParam().snippet, nullptr);
  EXPECT_EQ(resultOf(GetParam().snippet, installBoundedCoroutines), expected);
  EXPECT_EQ(expected.find("failed: "), std::string::npos) << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Lua, BoundedCoroutines,
    ::testing::Values(
        t_StringCase{
            "ResumeAndYieldValues",
            "local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b, 'y') "
            "return c * 2, 'done' end)\n"
            "return pack(coroutine.resume(co, 1, 2)) .. ';' .. pack(coroutine.resume(co, 5)) .. ';' .."
            "pack(coroutine.resume(co)) .. ';' .. coroutine.status(co)"},
        t_StringCase{"ErrorsAndMisuse",
                     "local co = coroutine.create(function() error('boom') end)\n"
                     "local me\nme = coroutine.create(function() return coroutine.resume(me) end)\n"
                     "return pack(coroutine.resume(co)) .. ';' .. pack(coroutine.resume(co)) .. ';' .."
                     "pack(coroutine.resume(me)) .. ';' .. try(coroutine.resume, 1) .. ';' .."
                     "try(coroutine.wrap, 1) .. ';' .. try(coroutine.wrap, print)"},
        t_StringCase{"WrapAsAnIteratorAndItsErrors",
                     "local t = {}\n"
                     "for x in coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i * i) end end) do "
                     "t[#t + 1] = x end\n"
                     "local f = coroutine.wrap(function() error('boom') end)\n"
                     "local g = coroutine.wrap(function() error({}) end)\n"
                     "local h = coroutine.wrap(function() end) h()\n"
                     "return table.concat(t, ',') .. ';' .. try(function() return f() end) .. ';' .."
                     "type(select(2, pcall(g))) .. ';' .. try(h)"},
        t_StringCase{"YieldAcrossACall", "return pack(coroutine.resume(coroutine.create(function() "
                                         "return pcall(coroutine.yield, 1) end)))"}),
    [](const ::testing::TestParamInfo<t_StringCase> &info) { return std::string(info.param.name); });

// The count hook of a bounded state as a script's: past a bound, every
// instruction raises "stopped".
void stopEveryInstructionHook(lua_State *L, lua_Debug * /*ar*/)
{
  LuaBudget *budget = LuaBudget::of(L);
  if (budget != nullptr && budget->check() != LuaBudget::e_Running) {
    LuaBudget::stopEveryInstruction(L);
    lua_pushliteral(L, "stopped");
    lua_error(L);
  }
}

class CoroutineStops : public ::testing::TestWithParam<t_StringCase>
{
};

// A coroutine is a state of its own: a stop raised in it came back to the
// resumer as an ordinary failure, and the main chunk went on (each snippet
// ends with error('went on')).  The stop reaches the main chunk now.
TEST_P(CoroutineStops, ReachTheMainChunk)
{
  LuaBudget budget(0, 2000000, 0.0);
  lua_State *L = budget.newState();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  installBoundedStringFunctions(L);
  installBoundedCoroutines(L);
  budget.startRun();
  lua_sethook(L, stopEveryInstructionHook, LUA_MASKCOUNT, LuaBudget::c_HookStep);
  ASSERT_EQ(luaL_loadstring(L, GetParam().snippet), 0);
  ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "stopped");
  EXPECT_TRUE(LuaBudget::stopsEveryInstruction(L));
  lua_close(L);
}

INSTANTIATE_TEST_SUITE_P(
    Lua, CoroutineStops,
    ::testing::Values(
        t_StringCase{
            "Resumed",
            "for i = 1, 20 do coroutine.resume(coroutine.create(function() while true do end end)) end "
            "error('went on')"},
        t_StringCase{"WrappedUnderPcall",
                     "for i = 1, 20 do pcall(coroutine.wrap(function() while true do end end)) end "
                     "error('went on')"},
        t_StringCase{"Nested", "local function spin() while true do end end\n"
                               "for i = 1, 20 do coroutine.resume(coroutine.create(function() "
                               "coroutine.resume(coroutine.create(spin)) error('inner went on') end)) end "
                               "error('went on')"},
        t_StringCase{"PcallInTheBody",
                     "for i = 1, 20 do coroutine.resume(coroutine.create(function(f) return pcall(f) end), "
                     "function() while true do end end) end error('went on')"},
        t_StringCase{"MadeWithoutTheHook", "local co = coroutine.create(function() while true do end end)\n"
                                           "debug.sethook(co)\ncoroutine.resume(co) error('went on')"},
        t_StringCase{"LongMatchInTheBody",
                     "coroutine.resume(coroutine.create(function(s, p) return string.match(s, p) end), "
                     "string.rep('a', 30), '.-.-.-.-.-.-.-.-.-.-x') error('went on')"}),
    [](const ::testing::TestParamInfo<t_StringCase> &info) { return std::string(info.param.name); });

// The test every line may afford follows the clock, stands still while the
// clock is paused and goes with the bound.
TEST(LuaBudgetTime, TimeUpFollowsTheBoundAndItsPauses)
{
  LuaBudget budget(0, 0, 0.05);
  budget.startRun();
  EXPECT_FALSE(budget.timeUp());
  budget.pauseClock();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(budget.timeUp());
  budget.resumeClock();
  EXPECT_FALSE(budget.timeUp());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(budget.timeUp());
  EXPECT_EQ(budget.stopReason(), LuaBudget::e_Time);
  budget.setEnforced(false);
  EXPECT_FALSE(budget.timeUp());
  budget.setEnforced(true);
  budget.setMaxSeconds(0.0);
  EXPECT_FALSE(budget.timeUp());
}

// Deep patterns used to recurse once per item on the C stack.
TEST(BoundedStrings, DeepPatternsAreTooComplexInsteadOfOverflowingTheStack)
{
  const std::string result =
      resultOf("local n = 200000 return try(string.find, string.rep('a', n), string.rep('a?', n))",
               installBoundedStringFunctions);
  EXPECT_EQ(result, "error: pattern too complex");
  EXPECT_EQ(resultOf("return try(string.find, string.rep('a', 150), string.rep('a?', 150))",
                     installBoundedStringFunctions),
            "1|150");
}

TEST(BoundedStrings, RepetitionPastTheMemoryBoundFailsAtOnce)
{
  LuaBudget budget(size_t(8) << 20, 0, 0.0);
  lua_State *L = budget.newState();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  installBoundedStringFunctions(L);
  budget.startRun();
  ASSERT_EQ(luaL_loadstring(L, "return string.rep('abcd', 2^22)"), 0);
  ASSERT_NE(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
  EXPECT_LT(budget.used(), size_t(1) << 20); // nothing of the 16 MiB was made
  // The owner of the state tells the refusal from other errors by the
  // budget, not by the words.
  EXPECT_TRUE(budget.refusedMemory());
  lua_close(L);
}

struct t_FileCase
{
  const char *name;
  size_t bytes; // of a regular file; unused for the FIFO
  bool fifo;
  int status;       // of readLuaFile
  const char *text; // part of the error text
};

void PrintTo(const t_FileCase &c, std::ostream *os)
{
  *os << c.name;
}

class LuaFileReading : public ::testing::TestWithParam<t_FileCase>
{
};

TEST_P(LuaFileReading, StopsAtTheSizeBound)
{
  const t_FileCase &c = GetParam();
  TempFolder tmp;
  const std::string file = tmp.file("chunk.lua");
  if (c.fifo) {
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  } else {
    writeFile(file, std::string(c.bytes, '-'));
  }
  const size_t bound = maxLuaFileBytes();
  setMaxLuaFileBytes(4096);
  std::string chunk, error;
  const int status = readLuaFile("dofile", file, chunk, error);
  setMaxLuaFileBytes(bound);
  EXPECT_EQ(status, c.status) << error;
  EXPECT_NE(error.find(c.text), std::string::npos) << error;
  EXPECT_EQ(chunk.size(), c.status == 0 ? c.bytes : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lua, LuaFileReading,
    ::testing::Values(t_FileCase{"AtTheBound", 4096, false, 0, ""},
                      t_FileCase{"OneBytePast", 4097, false, c_OversizedChunkStatus,
                                 "[dofile] '/tmp/brivo-settings-"},
                      t_FileCase{"FarPast", 1 << 20, false, c_OversizedChunkStatus,
                                 "' is larger than 4096 bytes, the most a Lua file may have"},
                      // Checked on the open file: a FIFO swapped in after a
                      // test of the name is refused, never waited on.
                      t_FileCase{"FifoIsRefusedWithoutWaiting", 0, true, LUA_ERRFILE,
                                 "chunk.lua': it is not a regular file (a FIFO, device or socket)"}),
    [](const ::testing::TestParamInfo<t_FileCase> &info) { return std::string(info.param.name); });

TEST(LuaFileReading, ADeviceWithoutEndIsRefusedUnread)
{
  std::string chunk, error;
  EXPECT_EQ(readLuaFile("loadfile", "/dev/zero", chunk, error), LUA_ERRFILE);
  EXPECT_EQ(error, "[loadfile] cannot read '/dev/zero': it is not a regular file (a FIFO, device or socket)");
  EXPECT_TRUE(chunk.empty());
}

} // namespace
