// A script is outside input: runaway loops stop, memory errors become script
// errors, and the state stays usable afterwards.

#include "ScriptTestHarness.h"

#include "libcsgtree_lua/LuaConsole.h"

#include "libcore/LuaSource.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Parallel.h"
#include "LibOrn/System/WorkBound.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <luabind/luabind.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using LibOrn::Memory::Pointer::AutoPtr;

TEST_F(ScriptTest, RunawayScriptIsStoppedByTheInstructionLimit)
{
  m_Host->m_MaxInstructions = 2000000;
  AutoPtr<Script> s = run("local i = 0\nwhile true do\n  i = i + 1\nend\n");
  EXPECT_TRUE(s->hasErrors());
  EXPECT_NE(s->error().find("runaway script stopped"), std::string::npos) << s->error();
  EXPECT_GE(s->errorLine(), 2);
}

TEST_F(ScriptTest, PcallCannotSwallowTheStop)
{
  m_Host->m_MaxInstructions = 1000000;
  AutoPtr<Script> s = run("while true do\n  pcall(function() while true do end end)\nend\n");
  EXPECT_TRUE(s->hasErrors());
  EXPECT_NE(s->error().find("runaway script stopped"), std::string::npos) << s->error();
}

// A message handler that loops once ran for minutes past the time bound: the
// hook that stopped the run left hooks off while the handler ran.
TEST_F(ScriptTest, ALoopingMessageHandlerStopsAtTheTimeBound)
{
  m_Host->m_MaxRunSeconds = 0.2;
  AutoPtr<Script> s = run("xpcall(error, function() while true do end end)\n"
                          "xpcall(function() while true do end end, function() while true do end end)\n");
  ASSERT_TRUE(s->hasErrors());
  EXPECT_NE(s->error().find("time limit of 0.2 s"), std::string::npos) << s->error();
}

// xpcall keeps its results for scripts: true and the call's results, or
// false and what the handler made of the message.
TEST_F(ScriptTest, XpcallGivesItsUsualResults)
{
  AutoPtr<Script> s =
      run("local a, b, c = xpcall(function() return 1, 2 end, print)\n"
          "assert(a == true and b == 1 and c == 2)\n"
          "local ok, m = xpcall(function() error('x', 0) end, function(e) return 'handled ' .. e end)\n"
          "assert(ok == false and m == 'handled x')\n"
          "ok, m = xpcall(function() error('x', 0) end, function(e) error('again') end)\n"
          "assert(ok == false and m == 'error in error handling')\n"
          "emit(sphere(1), 0)\n");
  EXPECT_FALSE(s->hasErrors()) << s->error();
}

TEST_F(ScriptTest, CancelFromAnotherThreadStopsTheRun)
{
  AutoPtr<Script> s = script("while true do end\n");
  Script *raw = s.raw();
  std::thread watchdog([raw]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    raw->requestCancel();
  });
  const bool failed = s->execute();
  watchdog.join();
  EXPECT_TRUE(failed);
  EXPECT_NE(s->error().find("[script] run cancelled"), std::string::npos) << s->error();
  // The next run is not affected by the earlier cancel.
  write("model.lua", "emit(sphere(1), 0)\n");
  EXPECT_FALSE(s->execute()) << s->error();
}

TEST_F(ScriptTest, StoppedStateKeptByTheCacheRunsAgain)
{
  AutoPtr<Script> s = script("enable_variable_cache = true\nemit(sphere(1), 0)\n");
  ASSERT_FALSE(s->execute());
  m_Host->m_MaxInstructions = 100000;
  write("model.lua", "while true do end\n");
  EXPECT_TRUE(s->execute());
  write("model.lua", "local x = 0\nfor i = 1, 10 do x = x + i end\nemit(sphere(1), 0)\n");
  EXPECT_FALSE(s->execute()) << s->error();
}

TEST_F(ScriptTest, OutOfMemoryIsAScriptError)
{
  m_Host->m_MaxLuaMemory = 8u << 20;
  AutoPtr<Script> s = run("local t = {}\nfor i = 1, 1e9 do\n  t[i] = string.rep('x', 64) .. i\nend\n");
  EXPECT_TRUE(s->hasErrors());
  EXPECT_NE(s->error().find("not enough memory"), std::string::npos) << s->error();
  // A later run of a small script works.
  write("model.lua", "emit(sphere(1), 0)\n");
  EXPECT_FALSE(s->execute()) << s->error();
}

// Regression: the registry of running scripts pointed at the map of the host
// made last, so the bindings of the first host's scripts found no script.
TEST_F(ScriptTest, ASecondHostDoesNotHideTheScriptsOfTheFirst)
{
  AutoPtr<Script> first = script("enable_variable_cache = true\nemit(sphere(1), 0)\n");
  ASSERT_FALSE(first->execute()) << first->error();
  {
    ScriptHostPtr other(new ScriptHost(&m_App));
    other->setLibraryPath(BRIVO_LUA_LIBS_DIR);
    AutoPtr<Script> second(new Script(write("second.lua", "emit(sphere(2), 1)\n"), other));
    ASSERT_FALSE(second->execute()) << second->error();
    EXPECT_FALSE(first->execute()) << first->error();
    AutoPtr<Script> third = run("emit(sphere(3), 2)\n", "third.lua");
    EXPECT_FALSE(third->hasErrors()) << third->error();
    EXPECT_EQ(ActiveScripts::find(first->luaState()), first.raw());
    EXPECT_EQ(ActiveScripts::find(second->luaState()), second.raw());
  }
  EXPECT_FALSE(first->execute()) << first->error();
}

TEST_F(ScriptTest, BindingsNeverReachADestroyedHost)
{
  lua_State *L = luaL_newstate();
  {
    ScriptHost other(nullptr);
    AutoPtr<Script> unused = script("emit(sphere(1), 0)\n");
    other.addActiveScript(L, unused.raw());
    EXPECT_EQ(ActiveScripts::find(L), unused.raw());
  }
  EXPECT_EQ(ActiveScripts::find(L), nullptr);
  EXPECT_EQ(ActiveScripts::find(nullptr), nullptr);
  lua_close(L);
}

TEST_F(ScriptTest, TheHostBoundsEveryRunByDefault)
{
  ScriptHost fresh(nullptr);
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  ASSERT_GT(pages, 0);
  EXPECT_GT(fresh.m_MaxLuaMemory, 0u);
  EXPECT_LE(fresh.m_MaxLuaMemory, uint64_t(pages) * uint64_t(pageSize) / 4);
  EXPECT_LE(fresh.m_MaxLuaMemory, size_t(2) << 30);
  EXPECT_GT(fresh.m_MaxInstructions, 0u);
  // Generous for any real script, but a bound: without one a plain endless
  // loop held a core for minutes until the instruction bound.
  EXPECT_EQ(fresh.m_MaxRunSeconds, ScriptHost::c_DefaultMaxRunSeconds);
  EXPECT_GE(ScriptHost::c_DefaultMaxRunSeconds, 60.0);
}

TEST_F(ScriptTest, RunawayLibraryFailsTheRun)
{
  const std::string libs = m_Dir + "libs/";
  ASSERT_EQ(mkdir(libs.c_str(), 0700), 0);
  write("libs/brivo-stdlib_64.luac", "while true do end\n");
  m_Host->setLibraryPath(libs);
  m_Host->m_MaxInstructions = 100000;
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("emit(sphere(1), 0)\n");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s->hasErrors());
  EXPECT_EQ(s->error().find("[script] runaway script stopped"), 0u) << s->error();
}

// Regression: luabind's instance holders need 16-byte alignment, which Lua's
// userdata header does not give with a plain malloc allocator.
TEST_F(ScriptTest, UserdataAreSixteenByteAligned)
{
  AutoPtr<Script> s = run("a = v(1, 2, 3, 4)\nb = sphere(1)\nc = Matrix()\nemit(b, 0)\n");
  ASSERT_FALSE(s->hasErrors()) << s->error();
  for (const char *name : {"a", "b", "c", "Void"}) {
    lua_getglobal(s->luaState(), name);
    void *p = lua_touserdata(s->luaState(), -1);
    lua_pop(s->luaState(), 1);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << name;
  }
}

TEST_F(ScriptTest, HostileMetatablesAndFinalizersBecomeScriptErrors)
{
  AutoPtr<Script> s =
      run("emit(sphere(1), 0)\nsetmetatable(_G, {__index = function() error('no globals') end})\n");
  EXPECT_FALSE(s->hasErrors()) << s->error();
  AutoPtr<Script> gc = run("emit(sphere(1), 0)\nlocal p = newproxy(true)\n"
                           "getmetatable(p).__gc = function() error('finalizer') end\np = nil\n");
  EXPECT_TRUE(gc->hasErrors());
  EXPECT_NE(gc->error().find("finalizer"), std::string::npos) << gc->error();
}

TEST_F(ScriptTest, SelfIncludingFileFailsWithoutCrashing)
{
  write("loop.lua", "dofile(Path .. 'loop.lua')\n");
  AutoPtr<Script> s = run("dofile(Path .. 'loop.lua')\nemit(sphere(1), 0)\n");
  EXPECT_TRUE(s->hasErrors());
  // Lua's own nesting limit ends the recursion ("C stack overflow" or "too
  // many syntax levels", depending on where it is met).
  EXPECT_TRUE(s->error().find("overflow") != std::string::npos ||
              s->error().find("too many") != std::string::npos)
      << s->error().substr(0, 300);
}

// ---- Hostile scripts ---------------------------------------------------------------------

struct t_HostileCase
{
  const char *name;
  const char *line;     // line 2 of the script: the hostile statement
  const char *error;    // part of the error text
  double seconds = 0.0; // the host's time bound (service mode) when not 0
  bool ioOs = false;    // the io/os libraries open to the script
};

// The bound of the rows that read odd files: a read that waited would hold
// the run far past it (a blocked open runs no hook).
const double c_FileRowSeconds = 5.0;

void PrintTo(const t_HostileCase &c, std::ostream *os)
{
  *os << c.name;
}

namespace {

// The bytecode of a Lua source text, as string.dump or luac make it.
std::string bytecodeOf(const char *source)
{
  lua_State *L = luaL_newstate();
  std::string out;
  if (luaL_loadstring(L, source) == 0) {
    lua_dump(
        L,
        [](lua_State *, const void *p, size_t n, void *ud) {
          static_cast<std::string *>(ud)->append(static_cast<const char *>(p), n);
          return 0;
        },
        &out);
  }
  lua_close(L);
  return out;
}

// A 2 x 2 PNG of a two-colour palette.
const std::string c_PalettePng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08"
    "\x03\x00\x00\x00\x45\x68\xfd\x16\x00\x00\x00\x06\x50\x4c\x54\x45\x00\x00\x00\xff\xff\xff\xa5\xd9\x9f"
    "\xdd\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x60\x60\x04\x42\x00\x00\x0c\x00\x03\x2b\x63\xcb\x50"
    "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    87);

class HostileScripts : public ScriptTest, public ::testing::WithParamInterface<t_HostileCase>
{
protected:
  // The bound of Lua files while a hostile script runs; "big.lua" is one
  // byte longer.
  static const size_t c_FileBound = size_t(1) << 20;
};

// Each hostile statement ends the run with a script error on its line, and
// the same host runs the next script normally.  Bounds are lowered from the
// defaults only to keep the run short (under the sanitizers too).
TEST_P(HostileScripts, EndInAScriptErrorOnTheirLine)
{
  const t_HostileCase &c = GetParam();
  write("chunk.luac", bytecodeOf("emit(sphere(1), 0)"));
  write("shebang.luac", "#!/usr/bin/lua\n" + bytecodeOf("emit(sphere(1), 0)"));
  write("big.lua", std::string(c_FileBound + 1, '-'));
  write("palette.png", c_PalettePng);
  for (const char *fifo : {"pipe.lua", "pipe.png", "pipe.svg", "pipe.ttf", "pipe.skel", "pipe.glsl"}) {
    ASSERT_EQ(mkfifo((m_Dir + fifo).c_str(), 0600), 0) << fifo;
  }
  ASSERT_EQ(mkdir((m_Dir + "folder.png").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/zero", (m_Dir + "zero.png").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (m_Dir + "away.lua").c_str()), 0);
  write("victim.txt", "kept");
  ASSERT_EQ(symlink((m_Dir + "victim.txt").c_str(), (m_Dir + "link.stl").c_str()), 0);
  ASSERT_EQ(mkfifo((m_Dir + "pipe.stl").c_str(), 0600), 0);
  m_Host->m_MaxLuaMemory = size_t(64) << 20;
  m_Host->m_AllowIoOs = c.ioOs;
  if (c.seconds > 0.0) {
    m_App.m_ServiceMode = true;
    m_Host->m_MaxRunSeconds = c.seconds;
  }
  const size_t fileBound = maxLuaFileBytes();
  setMaxLuaFileBytes(c_FileBound);
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run(std::string("local unused = 0\n") + c.line + "\nemit(Void, 0)\n");
  const std::string log = testing::internal::GetCapturedStderr();
  setMaxLuaFileBytes(fileBound);
  ASSERT_TRUE(s->hasErrors()) << log;
  EXPECT_NE(s->error().find(c.error), std::string::npos) << s->error();
  EXPECT_EQ(s->errorLine(), 2) << s->error();
  EXPECT_TRUE(log.find(s->file() + ", line 2") != std::string::npos ||
              s->error().find(s->file() + ", line 2") != std::string::npos ||
              s->error().find("'" + m_Dir) != std::string::npos)
      << log;
  AutoPtr<Script> next = run("emit(sphere(1), 0)\n", "next.lua");
  EXPECT_FALSE(next->hasErrors()) << next->error();
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileScripts,
    ::testing::Values(
        // 3 x 1431655766 vertices wrap to 2 in 32 bits; 4 x 2^30 wrap to 0.
        t_HostileCase{"RotateExtrudeWrappingTheVertexCount",
                      "rotate_extrude({v(1,0,0,0), v(2,0,0,0), v(1,1,0,0)}, 1431655766)",
                      "[csgtree_rotate_extrude] a mesh of 4294967298 vertices"},
        t_HostileCase{"RotateExtrudeWrappingToZero",
                      "rotate_extrude({v(1,0,0,0), v(2,0,0,0), v(2,1,0,0), v(1,1,0,0)}, 1073741824)",
                      "[csgtree_rotate_extrude] a mesh of 4294967296 vertices"},
        t_HostileCase{"SectionsSharingOneHugeSection",
                      "local s, t = {}, {} for i = 1, 5000 do s[i] = v(i, 0, 0, 0) end "
                      "for i = 1, 5000 do t[i] = s end sections_extrude(t)",
                      "[sections_extrude] more than 16777216 entries in the tables of one call"},
        t_HostileCase{"UnionOfOneShapeRepeatedWithoutEnd",
                      "local s, t = sphere(1), {} for i = 1, 1100000 do t[i] = s end union(t)",
                      "[union] more than 1048576 entries in the tables of one call"},
        t_HostileCase{"PolyhedronIndexBeyondAllIntegers",
                      "polyhedron({v(0,0,0,0), v(1,0,0,0), v(0,1,0,0)}, {v(0, 1, 1e30, 0)})",
                      "[polyhedron] triangle 1 refers to vertex 1e+30"},
        t_HostileCase{"PolyhedronIndexNaN",
                      "polyhedron({v(0,0,0,0), v(1,0,0,0), v(0,1,0,0)}, {v(0, 0/0, 2, 0)})",
                      "[polyhedron] triangle 1 refers to vertex"},
        t_HostileCase{"PolyhedronIndexInfinite",
                      "polyhedron({v(0,0,0,0), v(1,0,0,0), v(0,1,0,0)}, {v(0, 1, 2, 0), v(1/0, 1, 2, 0)})",
                      "[polyhedron] triangle 2 refers to vertex inf"},
        t_HostileCase{"PolyhedronIndexNegative",
                      "polyhedron({v(0,0,0,0), v(1,0,0,0), v(0,1,0,0)}, {v(0, 1, -1, 0)})",
                      "[polyhedron] triangle 1 refers to vertex -1"},
        t_HostileCase{"PolyhedronIndexNotWhole",
                      "polyhedron({v(0,0,0,0), v(1,0,0,0), v(0,1,0,0)}, {v(0, 1.5, 2, 0)})",
                      "[polyhedron] triangle 1 refers to vertex 1.5"},
        t_HostileCase{"PolyhedronIndexPastThePoints",
                      "polyhedron({v(0,0,0,0), v(1,0,0,0), v(0,1,0,0)}, {v(0, 1, 3, 0)})",
                      "[polyhedron] triangle 1 refers to vertex 3: indices are whole numbers from 0 to 2"},
        t_HostileCase{"BytecodeThroughLoadstring", "loadstring(string.dump(function() end))",
                      "[loadstring] the string is a precompiled Lua chunk"},
        t_HostileCase{
            "BytecodeThroughLoad",
            "local d = string.dump(function() end) load(function() local r = d d = nil return r end)",
            "[load] the chunk is a precompiled Lua chunk"},
        t_HostileCase{
            "BytecodeThroughLoadfile",
            "loadfile(Path .. 'chunk.luac')",
            "[loadfile] '",
        },
        t_HostileCase{"BytecodeThroughDofile", "dofile(Path .. 'chunk.luac')", "[dofile] '"},
        t_HostileCase{"BytecodeAfterAShebangLine", "dofile(Path .. 'shebang.luac')",
                      "shebang.luac' is a precompiled Lua chunk"},
        t_HostileCase{"TableGrownWithoutEnd", "local t, i = {}, 0 while true do i = i + 1 t[i] = {i} end",
                      "not enough memory"},
        t_HostileCase{"StringDoubledWithoutEnd", "local s = 'x' while true do s = s .. s end",
                      "not enough memory"},
        t_HostileCase{"HugeRepetition", "string.rep('x', 2^30)", "not enough memory"},
        t_HostileCase{"EndlessRecursion", "local function f() return 1 + f() end f()", "stack overflow"},
        t_HostileCase{"EndlessLoopInServiceMode", "while true do end",
                      "[script] run stopped at its time limit of 0.25 s (", 0.25},
        t_HostileCase{"EndlessLoopSwallowingTheStop",
                      "while true do pcall(function() while true do end end) end",
                      "[script] run stopped at its time limit of 0.25 s (", 0.25},
        // Lua runs no hook inside a C function: the matcher checks the bounds.
        t_HostileCase{"BacktrackingFind", "string.find(string.rep('a', 30), '.-.-.-.-.-.-.-.-.-.-x')",
                      "[script] run stopped at its time limit of 0.25 s (", 0.25},
        t_HostileCase{"BacktrackingGsubAsAMethod", "(string.rep('a', 30)):gsub('a*a*a*a*a*a*a*a*a*a*x', '')",
                      "[script] run stopped at its time limit of 0.25 s (", 0.25},
        t_HostileCase{"BacktrackingMatchUnderPcall",
                      "while true do pcall(string.match, string.rep('a', 30), '.-.-.-.-.-.-.-.-.-.-x') end",
                      "[script] run stopped at its time limit of 0.25 s (", 0.25},
        // A coroutine is a Lua state of its own: the stop raised in it came
        // back to the resumer as a plain failure, and the script went on.
        t_HostileCase{
            "CoroutineSwallowingTheStop",
            "for i = 1, 20 do coroutine.resume(coroutine.create(function() while true do end end)) end "
            "error('went on')",
            "[script] run stopped at its time limit of 0.25 s (", 0.25},
        t_HostileCase{"WrappedCoroutineUnderPcall",
                      "for i = 1, 20 do pcall(coroutine.wrap(function() while true do end end)) end "
                      "error('went on')",
                      "[script] run stopped at its time limit of 0.25 s (", 0.25},
        t_HostileCase{"NestedCoroutines",
                      "local function spin() while true do end end for i = 1, 20 do "
                      "coroutine.resume(coroutine.create(function() coroutine.resume(coroutine.create(spin)) "
                      "error('inner went on') end)) end error('went on')",
                      "[script] run stopped at its time limit of 0.25 s (", 0.25},
        t_HostileCase{"BacktrackingMatchInACoroutine",
                      "coroutine.resume(coroutine.create(function(s, p) return string.match(s, p) end), "
                      "string.rep('a', 30), '.-.-.-.-.-.-.-.-.-.-x') error('went on')",
                      "[script] run stopped at its time limit of 0.25 s (", 0.25},
        t_HostileCase{"FinalizerLoopingUnderPcall",
                      "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end "
                      "p = nil pcall(collectgarbage) error('went on')",
                      "[script] run stopped at its time limit of 0.25 s (", 0.25},
        // Sites on a sphere all lie on the hull: each cell takes every site.
        t_HostileCase{
            "VoronoiOfSitesOnASphere",
            "local p = {} for i = 1, 20000 do local z = (2 * i - 1) / 20000 - 1 "
            "local r = math.sqrt(1 - z * z) p[i] = v(r * math.cos(2.4 * i), r * math.sin(2.4 * i), z, 0) "
            "end voronoi3d(p)",
            "[script] run stopped at its time limit of 0.25 s (", 0.25},
        t_HostileCase{"PatternNestedPastTheCStack",
                      "string.find(string.rep('a', 1e5), string.rep('a?', 1e5))", "pattern too complex"},
        // Lua turns hooks off in finalizers: they run in a coroutine that has them.
        t_HostileCase{"FinalizerLoopingAtACollection",
                      "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end "
                      "p = nil collectgarbage()",
                      "[script] run stopped at its time limit of 0.25 s (", 0.25},
        t_HostileCase{
            "ShapeFinalizerLoopingAtACollection",
            "local s = sphere(1) s.__finalize = function() while true do end end s = nil collectgarbage()",
            "[script] run stopped at its time limit of 0.25 s (", 0.25},
        t_HostileCase{"FinalizerAllocatingAtACollection",
                      "local p = newproxy(true) getmetatable(p).__gc = function() local t = {} "
                      "while true do t[#t + 1] = {} end end p = nil collectgarbage()",
                      "not enough memory"},
        // Lua files are read up to a bound, from the script's folder only
        // (unless io/os are open); what is not a file is refused unopened.
        t_HostileCase{"DofileOfAnOversizedFile", "dofile(Path .. 'big.lua')",
                      "big.lua' is larger than 1048576 bytes, the most a Lua file may have"},
        t_HostileCase{"LoadfileOutsideTheFolder", "loadfile('/dev/zero')",
                      "[loadfile] cannot read '/dev/zero': it lies outside the script's folder '",
                      c_FileRowSeconds},
        t_HostileCase{"DofileClimbingOutOfTheFolder", "dofile(Path .. '../model.lua')",
                      "/../model.lua': it lies outside the script's folder '", c_FileRowSeconds},
        t_HostileCase{"DofileThroughALinkLeadingOut", "dofile(Path .. 'away.lua')",
                      "away.lua': it lies outside the script's folder '", c_FileRowSeconds},
        t_HostileCase{
            "LoadfileOfADeviceWithIoOs", "loadfile('/dev/zero')",
            "[loadfile] cannot read '/dev/zero': it is not a regular file (a FIFO, device or socket)",
            c_FileRowSeconds, true},
        t_HostileCase{"DofileOfAFifo", "dofile(Path .. 'pipe.lua')",
                      "pipe.lua': it is not a regular file (a FIFO, device or socket)", c_FileRowSeconds},
        t_HostileCase{"LoadfileOfAFifo", "loadfile(Path .. 'pipe.lua')",
                      "pipe.lua': it is not a regular file (a FIFO, device or socket)", c_FileRowSeconds},
        t_HostileCase{"DofileOfAFolder", "dofile(Path)", "': it is a folder, not a file", c_FileRowSeconds},
        // The inputs of the modelling functions likewise.
        t_HostileCase{"LoadImageOfAFifo", "load_image(Path .. 'pipe.png')", "[load_image] cannot read '",
                      c_FileRowSeconds},
        t_HostileCase{"LoadImageOfADevice", "load_image(Path .. 'zero.png')",
                      "zero.png': it is not a regular file (a FIFO, device or socket)", c_FileRowSeconds},
        t_HostileCase{"ImageContouringOfAFolder", "image_contouring(Path .. 'folder.png', 1)",
                      "[image_contouring] cannot read '", c_FileRowSeconds},
        t_HostileCase{"LoadSkeletonOfAFifo", "load_skeleton(Path .. 'pipe.skel')",
                      "pipe.skel': it is not a regular file (a FIFO, device or socket)", c_FileRowSeconds},
        t_HostileCase{"SvgContouringOfAFifo", "svg_contouring(Path .. 'pipe.svg', 96)", "[svg] cannot read '",
                      c_FileRowSeconds},
        t_HostileCase{"FontOfAFifo", "font(Path .. 'pipe.ttf')",
                      "pipe.ttf': it is not a regular file (a FIFO, device or socket)", c_FileRowSeconds},
        // dump replaces only a regular file (or nothing) under its name.
        t_HostileCase{"DumpOverALink", "dump(cube(v(1, 1, 1, 0)), 'link.stl')",
                      "[dump] cannot write 'link.stl': it is a symbolic link", c_FileRowSeconds},
        t_HostileCase{"DumpOverAFifo", "dump_union({cube(v(1, 1, 1, 0))}, 'pipe.stl')",
                      "[dump_mesh_union] cannot write 'pipe.stl': it is a FIFO", c_FileRowSeconds},
        t_HostileCase{
            "DumpWithoutAnExtension", "dump(cube(v(1, 1, 1, 0)), 'plain')",
            "[dump] cannot write 'plain': the name has no extension (known extensions: ", c_FileRowSeconds},
        // The reader's reason reaches the script: it was "error loading file".
        t_HostileCase{"LoadImageOfAPalettePng", "load_image(Path .. 'palette.png')",
                      "palette.png: ImageFormat_PNG::load - palette not supported"},
        t_HostileCase{"ImageContouringOfAPalettePng", "image_contouring(Path .. 'palette.png', 0.1)",
                      "palette.png: ImageFormat_PNG::load - palette not supported"},
        // A NUL cut a message there and, in a name, the name: another file
        // was read or written than the one given.
        t_HostileCase{"ErrorWithANulInside", "error('before\\0after')", "before\\0after"},
        t_HostileCase{"LoadImageOfANameWithANul", "load_image(Path .. 'palette\\0.png')",
                      "palette\\0.png': the name holds a NUL character, which no file name can"},
        t_HostileCase{
            "DumpToANameWithANul", "dump(cube(v(1, 1, 1, 0)), 'x\\0.stl')",
            "[dump] cannot write 'x\\0.stl': the name holds a NUL character, which no file name can"},
        t_HostileCase{"ImplicitCodeFromAFifo",
                      "implicit_from_file(v(0, 0, 0, 0), v(1, 1, 1, 0), Path .. 'pipe.glsl', 0.1, false)",
                      "pipe.glsl': it is not a regular file (a FIFO, device or socket)", c_FileRowSeconds}),
    [](const ::testing::TestParamInfo<t_HostileCase> &info) { return std::string(info.param.name); });

// dump wrote through a name anyone could foresee (".<stem>.partial-<pid>.<ext>"
// beside the output): a link planted there made a script overwrite a file
// outside its folder.  The temporary file is created afresh under a name of
// its own, and only the output takes its place.
TEST_F(ScriptTest, DumpFollowsNoLinkPlantedBesideItsOutput)
{
  char tmpl[] = "/tmp/brivo-dump-victim-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string victim = std::string(tmpl) + "/keep.txt";
  {
    std::ofstream(victim) << "kept";
  }
  const std::string planted = ".out.partial-" + std::to_string(getpid()) + ".stl";
  ASSERT_EQ(symlink(victim.c_str(), (m_Dir + planted).c_str()), 0);
  AutoPtr<Script> s = run("dump(cube(v(1, 1, 1, 0)), 'out.stl')\nemit(sphere(1), 0)\n");
  EXPECT_FALSE(s->hasErrors()) << s->error();
  std::ifstream kept(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  std::filesystem::remove_all(tmpl);
  struct stat st;
  ASSERT_EQ(lstat((m_Dir + "out.stl").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_GT(st.st_size, 84);
  // Nothing is left beside it but what was there.
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(m_Dir)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"model.lua", "out.stl", planted}));
}

TEST_F(ScriptTest, APrecompiledScriptFileIsRefusedNamingIt)
{
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run(bytecodeOf("emit(sphere(1), 0)"));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s->hasErrors());
  EXPECT_NE(s->error().find("[script] '" + s->file() + "' is a precompiled Lua chunk"), std::string::npos)
      << s->error();
  // Source text loaded through every loader still works.
  write("inc.lua", "return 7\n");
  AutoPtr<Script> ok = run("assert(loadstring('return 1')() == 1)\n"
                           "local parts = {'return ', '2'}\n"
                           "assert(load(function() return table.remove(parts, 1) end)() == 2)\n"
                           "assert(loadfile(Path .. 'inc.lua')() == 7)\n"
                           "assert(dofile(Path .. 'inc.lua') == 7)\n"
                           "local f, msg = loadstring('x = = 1')\n"
                           "assert(f == nil and msg:find('unexpected symbol'))\n"
                           "emit(sphere(1), 0)\n");
  EXPECT_FALSE(ok->hasErrors()) << ok->error();
}

TEST_F(ScriptTest, TheTimeLimitNamesTheScriptFileAndLine)
{
  m_Host->m_MaxRunSeconds = 0.1;
  AutoPtr<Script> s = run("local x = 0\nfor i = 1, 10 do x = x + i end\nwhile true do\n  x = x + 1\nend\n");
  ASSERT_TRUE(s->hasErrors());
  EXPECT_NE(s->error().find("time limit of 0.1 s (" + s->file() + ", line "), std::string::npos)
      << s->error();
  EXPECT_GE(s->errorLine(), 3);
  // A run within the bound is not affected by the earlier stop.
  write("model.lua", "emit(sphere(1), 0)\n");
  EXPECT_FALSE(s->execute()) << s->error();
}

// ---- Finalizers when the state closes ------------------------------------------------------

struct t_FinalizerCase
{
  const char *name;
  const char *body; // keeps an object with a hostile finalizer until the state closes
};

void PrintTo(const t_FinalizerCase &c, std::ostream *os)
{
  *os << c.name;
}

class FinalizersAtClose : public ScriptTest, public ::testing::WithParamInterface<t_FinalizerCase>
{
};

// Closing the state ran the finalizers with every bound lifted: one that
// allocated grew without end, one that looped never returned.  They are
// stopped at the bounds of a run now, and the close completes.
TEST_P(FinalizersAtClose, AreStoppedAtTheBoundsOfARun)
{
  m_Host->m_MaxLuaMemory = size_t(32) << 20;
  m_Host->m_MaxRunSeconds = 1.0;
  AutoPtr<Script> s = run(std::string("emit(sphere(1), 0)\n") + GetParam().body + "\n");
  ASSERT_FALSE(s->hasErrors()) << s->error();
  testing::internal::CaptureStderr();
  s->clearVariableCache();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s->luaState(), nullptr);
  EXPECT_NE(log.find(" of '" + s->file() + "' (the "), std::string::npos) << log;
  EXPECT_NE(log.find("stopped while its Lua state closed: past the "), std::string::npos) << log;
  write("model.lua", "emit(sphere(1), 0)\n");
  EXPECT_FALSE(s->execute()) << s->error();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FinalizersAtClose,
    ::testing::Values(
        t_FinalizerCase{"LoopingProxy",
                        "keep = newproxy(true) getmetatable(keep).__gc = function() while true do end end"},
        t_FinalizerCase{
            "AllocatingProxy",
            "keep = newproxy(true)\n"
            "getmetatable(keep).__gc = function() local t = {} while true do t[#t + 1] = {} end end"},
        t_FinalizerCase{"LoopingShape",
                        "keep = sphere(1) keep.__finalize = function() while true do end end"},
        t_FinalizerCase{"AllocatingShape", "keep = v(1, 2, 3, 4) keep.__finalize = function() local s = 'x' "
                                           "while true do s = s .. s end end"},
        t_FinalizerCase{
            "ManyLoopingProxiesSharingAMetatable",
            "keep = {newproxy(true)} getmetatable(keep[1]).__gc = function() while true do end end\n"
            "for i = 2, 50 do keep[i] = newproxy(keep[1]) end"}),
    [](const ::testing::TestParamInfo<t_FinalizerCase> &info) { return std::string(info.param.name); });

struct t_EndOfRunCase
{
  const char *name;
  const char *body;    // after the emission: 2000 proxies whose finalizer (line 3) loops
  const char *stopped; // what the warning says of when the finalizers were stopped
};

void PrintTo(const t_EndOfRunCase &c, std::ostream *os)
{
  *os << c.name;
}

class EndOfRun : public ScriptTest, public ::testing::WithParamInterface<t_EndOfRunCase>
{
};

// Closing the state started a fresh bound for the finalizers, so a run
// lasted about twice its limit (200,000 looping finalizers: 21 s under a
// bound of 10 s), and a finalizer stopped after the script had ended failed
// the run without saying that it was one.  The finalizers have what is left
// of the run's time and a short grace; once it is gone the others are not
// called; the run's results stand, and the warning names the finalizer.
TEST_P(EndOfRun, FinalizersShareTheRunsBound)
{
  const t_EndOfRunCase &c = GetParam();
  m_Host->m_MaxRunSeconds = 0.5;
  const auto started = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  AutoPtr<Script> s =
      run(std::string("emit(sphere(1), 0)\nlocal function f()\n  while true do end\nend\n") + c.body + "\n");
  const bool failed = s->hasErrors();
  s->clearVariableCache();
  const std::string log = testing::internal::GetCapturedStderr();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_FALSE(failed) << s->error();
  EXPECT_LT(seconds, 0.5 + 0.5 + 2.0); // the limit, the grace and room for a slow machine
  EXPECT_NE(log.find("[script] 2000 finalizers of '" + s->file() + "' (the first, the function of line 2) " +
                     c.stopped +
                     ": past the run's time limit of 0.5 s and the 0.5 s its finalizers may take "
                     "beyond it"),
            std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndOfRun,
    ::testing::Values(
        // Kept until the state closes.
        t_EndOfRunCase{
            "AtTheClose",
            "keep = {}\nfor i = 1, 2000 do keep[i] = newproxy(true) getmetatable(keep[i]).__gc = f end",
            "stopped while its Lua state closed"},
        // Garbage once the script has ended, at the collection that ends
        // the run.
        t_EndOfRunCase{
            "AtTheLastCollection",
            "local keep = {}\nfor i = 1, 2000 do keep[i] = newproxy(true) getmetatable(keep[i]).__gc = f end",
            "stopped after the script had ended"}),
    [](const ::testing::TestParamInfo<t_EndOfRunCase> &info) { return std::string(info.param.name); });

// A proxy's metatable still works as Lua's: its other fields are the
// metatable's, its finalizer runs, and the script cannot reach the real one.
TEST_F(ScriptTest, ProxiesKeepTheirMetatable)
{
  AutoPtr<Script> s =
      run("local p = newproxy(true)\nlocal mt = getmetatable(p)\n"
          "mt.__index = function(_, k) return k .. '!' end\nmt.__tostring = function() return 'proxy' end\n"
          "assert(p.hi == 'hi!' and tostring(p) == 'proxy')\n"
          "local q = newproxy(p)\nassert(getmetatable(q) == mt and q.x == 'x!')\n"
          "assert(not pcall(newproxy, {}))\nassert(getmetatable(newproxy(false)) == nil)\n"
          "collected = 0\nmt.__gc = function() collected = collected + 1 end\nassert(mt.__gc)\n"
          "mt.__metatable = nil\nassert(getmetatable(p) == mt)\n"
          "assert(not pcall(setmetatable, mt, nil))\n"
          "p, q = nil, nil\ncollectgarbage()\nassert(collected == 2, collected)\n"
          "local s = sphere(1)\nfinalized = false\ns.__finalize = function() finalized = true end\n"
          "s = nil\ncollectgarbage()\nassert(finalized)\n"
          "emit(sphere(1), 0)\n");
  EXPECT_FALSE(s->hasErrors()) << s->error();
}

// ---- The machine's memory ----------------------------------------------------------------

struct t_ThrowerCase
{
  const char *name;
  const char *call;
  const char *error; // the start of the run's error
};

void PrintTo(const t_ThrowerCase &c, std::ostream *os)
{
  *os << c.name;
}

class OutOfMemory : public ScriptTest, public ::testing::WithParamInterface<t_ThrowerCase>
{
};

int throwFromRawFunction(lua_State *)
{
  throw std::bad_alloc();
}

void throwFromBinding()
{
  throw std::bad_alloc();
}

// std::bad_alloc from C++ called by a script (the machine's memory, outside
// the script's budget) ended the program; it is the script's error now.
TEST_P(OutOfMemory, IsTheScriptsError)
{
  m_Host->registerLuaModule([](lua_State *L) {
    luabind::module(L)[luabind::def("exhaust_in_binding", &throwFromBinding)];
    lua_register(L, "exhaust_in_c_function", throwFromRawFunction);
  });
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run(std::string("local unused = 0\n") + GetParam().call + "\nemit(sphere(1), 0)\n");
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s->hasErrors());
  EXPECT_EQ(s->error().substr(0, std::string(GetParam().error).size()), GetParam().error) << s->error();
  write("model.lua", "emit(sphere(1), 0)\n");
  EXPECT_FALSE(s->execute()) << s->error();
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutOfMemory,
    ::testing::Values(t_ThrowerCase{"InABinding", "exhaust_in_binding()", "[script] out of memory"},
                      t_ThrowerCase{"InACFunction", "exhaust_in_c_function()",
                                    "[script] out of memory running '"},
                      t_ThrowerCase{"InACFunctionUnderPcall", "pcall(exhaust_in_c_function)",
                                    "[script] out of memory running '"}),
    [](const ::testing::TestParamInfo<t_ThrowerCase> &info) { return std::string(info.param.name); });

// ---- Printing ----------------------------------------------------------------------------

// A 512 MB print took gigabytes as wide text in the log.
TEST_F(ScriptTest, LongPrintsAreCutAtACharacterWithANote)
{
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("print('a' .. string.rep('\xC3\xA9', 2^20))\nemit(sphere(1), 0)\n");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(s->hasErrors()) << s->error();
  const std::wstring &line = s->output().back();
  const size_t shown = c_MaxPrintBytes - 1; // the character at the bound straddles it
  const std::string note = printTruncationNote(2 * (size_t(1) << 20) + 1, shown);
  ASSERT_EQ(line.size(), 1 + shown / 2 + note.size());
  EXPECT_EQ(line[0], L'a');
  EXPECT_EQ(line.find_first_not_of(L'\xE9', 1), 1 + shown / 2);
  EXPECT_EQ(std::string(line.begin() + 1 + shown / 2, line.end()), note);
  EXPECT_NE(log.find(note), std::string::npos);
  EXPECT_LT(log.size(), c_MaxPrintBytes + 1000);
}

TEST_F(ScriptTest, TheOutputLogOfARunIsBounded)
{
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("for i = 1, 24 do print(string.rep('x', 2^20 - 1)) end\nemit(sphere(1), 0)\n");
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(s->hasErrors()) << s->error();
  size_t bytes = 0;
  for (const std::wstring &line : s->output()) {
    bytes += line.size();
  }
  EXPECT_LE(bytes, Script::c_MaxOutputLogBytes + 200); // the note
  EXPECT_EQ(output(*s).find("[print] the output log is full"), output(*s).rfind('\n') + 1);
}

// ---- Time spent outside the script's own work -------------------------------------------

void waitOutside(lua_State *L, double seconds)
{
  const Script::PausedRunClock paused(ActiveScripts::running(L));
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void waitInside(double seconds)
{
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// A service job the script starts runs as long as its work needs; only the
// script's own work counts toward the run's time bound.
TEST_F(ScriptTest, WorkOutsideTheScriptDoesNotCountTowardItsTimeBound)
{
  m_Host->registerLuaModule([](lua_State *L) {
    luabind::module(L)[luabind::def("wait_outside", &waitOutside), luabind::def("wait_inside", &waitInside)];
  });
  m_Host->m_MaxRunSeconds = 0.5;
  AutoPtr<Script> outside =
      run("wait_outside(1)\nlocal x = 0\nfor i = 1, 10000 do x = x + i end\nemit(sphere(1), 0)\n");
  EXPECT_FALSE(outside->hasErrors()) << outside->error();
  AutoPtr<Script> inside =
      run("wait_inside(1)\nlocal x = 0\nfor i = 1, 10000 do x = x + i end\nemit(sphere(1), 0)\n");
  EXPECT_NE(inside->error().find("time limit of 0.5 s"), std::string::npos) << inside->error();
}

// ---- C++ work called from a script ---------------------------------------------------------

// Chunks of C++ work of 1 ms, for at most `seconds`, checking the bound of
// the work between them as long passes do; true when the bound stopped them.
bool s_StoppedByTheBound = false;

void chunksFor(double seconds)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  try {
    while (std::chrono::steady_clock::now() < end) {
      LibOrn::System::WorkBound::check();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } catch (const LibOrn::Errors::Fatal &) {
    s_StoppedByTheBound = true;
    throw;
  }
}

void chunksOnThreads(double seconds)
{
  LibOrn::System::Parallel::forEach(4, 4, [seconds](int) { chunksFor(seconds); });
}

void chunksOutside(lua_State *L, double seconds)
{
  const Script::PausedRunClock paused(ActiveScripts::running(L));
  chunksFor(seconds);
}

struct t_ChunkedWorkCase
{
  const char *name;
  const char *script;
  int errorLine;      // 0: the run succeeds; otherwise the bound stops it there
  bool checks = true; // the work checks the bound (else it runs to its end)
};

void PrintTo(const t_ChunkedWorkCase &c, std::ostream *os)
{
  *os << c.name;
}

class ChunkedWork : public ScriptTest, public ::testing::WithParamInterface<t_ChunkedWorkCase>
{
};

// A script step ran 81 s under a bound of 20 s: Lua runs no hook inside a C
// function.  The run's bound is in force in the C++ work it calls, which
// stops between its chunks with the hook's error; work the run waits for
// (a service job) is not bounded by it.
TEST_P(ChunkedWork, StopsAtTheTimeBoundOfTheRun)
{
  const t_ChunkedWorkCase &c = GetParam();
  m_Host->registerLuaModule([](lua_State *L) {
    luabind::module(
        L)[luabind::def("chunks", &chunksFor), luabind::def("chunks_on_threads", &chunksOnThreads),
           luabind::def("chunks_outside", &chunksOutside), luabind::def("unchecked", &waitInside)];
  });
  m_Host->m_MaxRunSeconds = 0.3;
  s_StoppedByTheBound = false;
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run(c.script);
  testing::internal::GetCapturedStderr();
  if (c.errorLine == 0) {
    EXPECT_FALSE(s->hasErrors()) << s->error();
    EXPECT_FALSE(s_StoppedByTheBound);
    return;
  }
  ASSERT_TRUE(s->hasErrors());
  EXPECT_EQ(s_StoppedByTheBound, c.checks);
  EXPECT_NE(s->error().find("[script] run stopped at its time limit of 0.3 s (" + s->file() + ", line " +
                            std::to_string(c.errorLine) + ")"),
            std::string::npos)
      << s->error();
  EXPECT_EQ(LibOrn::System::WorkBound::current(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChunkedWork,
    ::testing::Values(
        t_ChunkedWorkCase{"OnTheMainThread", "chunks(60)\nemit(sphere(1), 0)\n", 1},
        t_ChunkedWorkCase{"OnTheThreadsOfALoop", "local x = 0\nchunks_on_threads(60)\nemit(sphere(1), 0)\n",
                          2},
        t_ChunkedWorkCase{"UnderPcall", "pcall(chunks, 60)\nchunks(60)\nemit(sphere(1), 0)\n", 2},
        t_ChunkedWorkCase{"WaitedForByTheRun", "chunks_outside(0.6)\nemit(sphere(1), 0)\n", 0},
        t_ChunkedWorkCase{"AfterAWait", "chunks_outside(0.6)\nchunks(0.1)\nchunks(60)\nemit(sphere(1), 0)\n",
                          3},
        // Work that cannot check the bound (a GPU pass) ran past it and the
        // run ended with success: the run fails where the work returned.
        t_ChunkedWorkCase{"UncheckedAsTheLastStatement", "emit(sphere(1), 0)\nunchecked(0.6)\n", 2, false},
        t_ChunkedWorkCase{"UncheckedThenAShortLoop",
                          "emit(sphere(1), 0)\nunchecked(0.6) for i = 1, 20 do end error('went on')\n", 2,
                          false}),
    [](const ::testing::TestParamInfo<t_ChunkedWorkCase> &info) { return std::string(info.param.name); });

} // namespace
