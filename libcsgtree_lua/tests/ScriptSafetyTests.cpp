// A script is outside input: runaway loops stop, memory errors become script
// errors, and the state stays usable afterwards.

#include "ScriptTestHarness.h"

extern "C" {
#include <lua.h>
}

#include <chrono>
#include <cstdint>
#include <sys/stat.h>
#include <thread>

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

TEST_F(ScriptTest, BindingsNeverReachADestroyedHost)
{
  {
    ScriptHost other(nullptr);
    EXPECT_EQ(ActiveScripts::s_ActiveScripts, &other.m_ActiveScripts);
  }
  EXPECT_EQ(ActiveScripts::s_ActiveScripts, nullptr);
  EXPECT_EQ(ActiveScripts::find(nullptr), nullptr);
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
