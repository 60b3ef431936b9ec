// Script runs through the host: output log, error reporting with lines,
// emptiness, brush order, Lua libraries present or absent, the variable
// cache, library files, dofile and change detection.

#include "ScriptTestHarness.h"

#include "libcsgtree_lua/ScriptConsole.h"

#include "libcsgtree/CSGTree_brush.h"

#include <luabind/luabind.hpp>

#include <sys/stat.h>
#include <thread>

using LibOrn::Memory::Pointer::AutoPtr;

// Each test feeds a short Lua text to a Script and checks what comes back through its error text,
// error line, output log, shape tree or captured stderr. `run` hands back a script that has
// already executed, while `script` leaves `execute()` to the test, which can then rewrite
// model.lua between runs of the same object. Settings on `m_Host` are therefore made before the
// run they are meant to affect. A stderr capture has to be ended by `GetCapturedStderr` before the
// next one starts, because GoogleTest allows one at a time. The last test calls the position
// rewriter directly, with no host.
TEST_F(ScriptTest, PrintGoesToLogAndStderrWithLuaPrefix)
{
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("print('hello')\nprint('')\nemit(sphere(1), 0)\n");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(s->hasErrors()) << s->error();
  EXPECT_NE(err.find("[lua] hello\n"), std::string::npos);
  EXPECT_NE(err.find("[lua] \n"), std::string::npos);
  // Lines are counted from the end because the first run of a process also logs a version line.
  // The size is asserted first, since `size() - 2` would wrap around on a shorter log.
  ASSERT_GE(s->output().size(), 2u);
  EXPECT_EQ(s->output()[s->output().size() - 2], L"hello");
  EXPECT_EQ(s->output().back(), L"");
}

TEST_F(ScriptTest, PrintKeepsUtf8AndRejectsBrokenText)
{
  // Each \xC3\xA9 pair is one character in UTF-8, so five bytes of text must arrive as three wide
  // characters.
  AutoPtr<Script> ok = run("print('\xC3\xA9t\xC3\xA9')\nemit(sphere(1), 0)\n");
  ASSERT_FALSE(ok->hasErrors()) << ok->error();
  EXPECT_EQ(ok->output().back(), L"\u00e9t\u00e9");
  // \xC3 announces a two-byte character, but the string ends there.
  AutoPtr<Script> bad = run("print('a\xC3')\nemit(sphere(1), 0)\n");
  EXPECT_TRUE(bad->hasErrors());
  EXPECT_NE(bad->error().find("[print] string 'a\xC3' could not be properly processed"), std::string::npos);
}

TEST_F(ScriptTest, OnlyTheFirstRunOfTheProcessCarriesTheVersionLine)
{
  // This run uses up the version line if no earlier test has, so the check below also holds when
  // the test runs alone.
  run("emit(sphere(1), 0)\n");
  AutoPtr<Script> second = run("emit(sphere(1), 0)\n", "second.lua");
  EXPECT_EQ(output(*second).find("Brivo version "), std::string::npos);
}

TEST_F(ScriptTest, RuntimeErrorIsReportedWithFileAndLine)
{
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("local a = 1\nlocal b = 2\nerror('boom')\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s->hasErrors());
  EXPECT_EQ(s->errorLine(), 3);
  EXPECT_NE(s->error().find("boom"), std::string::npos);
  EXPECT_NE(err.find(s->file() + ", line 3:\n"), std::string::npos) << err;
  EXPECT_EQ(s->root()->type(), "<empty>");
}

TEST_F(ScriptTest, BindingErrorTakesTheLineOfTheCall)
{
  AutoPtr<Script> s = run("local s = sphere(1)\n\nemit(s, 256)\n");
  EXPECT_TRUE(s->hasErrors());
  EXPECT_EQ(s->errorLine(), 3);
  EXPECT_EQ(s->error(), "[emit] brush id is currently limited to the range 0-255");
  // Both arguments are bad here, and the nil shape is the one reported. The expected line is 2,
  // where `emit` stands inside `f`, not 6, where `f` is called.
  AutoPtr<Script> inner = run("function f()\n  emit(nil, 300)\nend\n\n\nf()\n");
  EXPECT_EQ(inner->errorLine(), 2);
  EXPECT_EQ(inner->error(), "[emit] nil shape");
}

TEST_F(ScriptTest, SyntaxErrorBeforeAnyLineIsRewritten)
{
  AutoPtr<Script> s = run("local x = \n\n = 3\n");
  EXPECT_TRUE(s->hasErrors());
  // No line has executed, so there is no error line to give; the position is found only in the
  // message text.
  EXPECT_EQ(s->errorLine(), -1);
  EXPECT_NE(s->error().find(", line 3:\n"), std::string::npos) << s->error();
}

TEST_F(ScriptTest, ScriptThatEmitsNothingFails)
{
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("local a = sphere(1)\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s->hasErrors());
  EXPECT_EQ(s->error(), "No emitted primitive! Scene is empty.");
  EXPECT_EQ(s->errorLine(), -1);
  EXPECT_NE(err.find("No emitted primitive! Scene is empty."), std::string::npos);
  EXPECT_EQ(s->root()->type(), "<empty>");
}

TEST_F(ScriptTest, BrushesComeInIncreasingOrder)
{
  // The ids are emitted as 3, then 1, so emission order would fail the checks below. The unused
  // ids 0 and 2 must not produce children either.
  AutoPtr<Script> s = run("emit(sphere(1), 3)\nemit(sphere(2), 1)\n");
  ASSERT_FALSE(s->hasErrors()) << s->error();
  t_CSGTreeHandle root = s->root();
  ASSERT_EQ(root->getNumChildren(), 2);
  CSGTree_brush *first = dynamic_cast<CSGTree_brush *>(root->getChild(0).raw());
  CSGTree_brush *second = dynamic_cast<CSGTree_brush *>(root->getChild(1).raw());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->brush(), 1);
  EXPECT_EQ(second->brush(), 3);
}

TEST_F(ScriptTest, ShapesOfOneBrushFormABalancedUnion)
{
  AutoPtr<Script> s =
      run("a = sphere(1)\nb = sphere(2)\nc = sphere(3)\nemit(a, 0)\nemit(b, 0)\nemit(c, 0)\n");
  ASSERT_FALSE(s->hasErrors()) << s->error();
  t_CSGTreeHandle brush = s->root(); // a single brush is the root itself
  ASSERT_NE(dynamic_cast<CSGTree_brush *>(brush.raw()), nullptr);
  t_CSGTreeHandle u = brush->getChild(0);
  ASSERT_EQ(u->getNumChildren(), 2);
  EXPECT_EQ(u->getChild(0)->getNumChildren(), 2); // (a u b)
  EXPECT_EQ(u->getChild(1)->type(), "<sphere>");  // c
}

struct t_LibraryCase
{
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char *name;
  bool allowIoOs;
  const char *script; // must emit when the expectation holds
};

class LuaLibraries : public ScriptTest, public ::testing::WithParamInterface<t_LibraryCase>
{
};

TEST_P(LuaLibraries, OpenOnlyWhatIsAllowed)
{
  m_Host->m_AllowIoOs = GetParam().allowIoOs;
  // The real checks are the Lua asserts in the script: a failed one raises an error and so shows
  // up in `hasErrors()`.
  AutoPtr<Script> s = run(GetParam().script);
  EXPECT_FALSE(s->hasErrors()) << s->error();
}

// `package` comes and goes with `io` and `os`, while `debug` stays closed in both rows.
INSTANTIATE_TEST_SUITE_P(
    Script, LuaLibraries,
    ::testing::Values(t_LibraryCase{"forbidden", false,
                                    "assert(os == nil and io == nil and debug == nil and package == nil)\n"
                                    "assert(math and table and string)\nemit(sphere(1), 0)\n"},
                      t_LibraryCase{"allowed", true,
                                    "assert(os ~= nil and io ~= nil and package ~= nil)\nassert(debug == "
                                    "nil)\nemit(sphere(1), 0)\n"}),
    [](const ::testing::TestParamInfo<t_LibraryCase> &info) { return std::string(info.param.name); });

TEST_F(ScriptTest, GlobalsOfTheRun)
{
  m_Host->m_ControlString = "ctl";
  // `Path` must equal `m_Dir` with its trailing slash, as scripts append file names to it
  // directly. The `true` passed to `find` turns off patterns, so the dot in model.lua matches only
  // a dot. Emitting `Void` is enough to avoid the empty scene error.
  AutoPtr<Script> s = run("assert(control_string == 'ctl')\nassert(script_file:find('model.lua', 1, true))\n"
                          "assert(Path == '" +
                          m_Dir +
                          "')\nassert(enable_variable_cache == nil)\n"
                          "emit(Void, 0)\n");
  EXPECT_FALSE(s->hasErrors()) << s->error();
}

TEST_F(ScriptTest, VariableCacheKeepsTheStateWhileTheScriptAsksForIt)
{
  // In a fresh state `counter` is nil and becomes 1; in a kept state it goes on from the previous
  // run.
  const char *text = "counter = (counter or 0) + 1\nprint(tostring(counter))\nenable_variable_cache = true\n"
                     "emit(sphere(1), 0)\n";
  AutoPtr<Script> s = script(text);
  for (int i = 1; i <= 3; ++i) {
    // `execute()` returns true on failure, hence the ASSERT_FALSE on a run that should succeed.
    ASSERT_FALSE(s->execute()) << s->error();
    EXPECT_EQ(s->output().back(), std::to_wstring(i));
  }
  // Without the statement the state is kept once more (the flag of the last
  // successful run), then dropped.
  write("model.lua", "counter = (counter or 0) + 1\nprint(tostring(counter))\nemit(sphere(1), 0)\n");
  ASSERT_FALSE(s->execute());
  EXPECT_EQ(s->output().back(), L"4");
  // The flag set by the third run must not linger in the kept state, or this run would print 5.
  ASSERT_FALSE(s->execute());
  EXPECT_EQ(s->output().back(), L"1");
}

TEST_F(ScriptTest, LibraryFilesDefineTheirNamesAndLinesStayTheUsers)
{
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("local c = ccube(2)\nassert(cylinder ~= nil)\n\nlocal m = translate(1, 2, 3)\n"
                          "assert(m:at(3, 0) == 1)\ntranslate('x', 1, 2)\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Found library " + std::string(BRIVO_LUA_LIBS_DIR) + "/brivo-stdlib_64.luac"),
            std::string::npos)
      << err;
  // The 32-bit builds are missing, but each library has its 64-bit one.
  EXPECT_EQ(err.find("Did NOT find library "), std::string::npos) << err;
  EXPECT_TRUE(s->hasErrors());
  EXPECT_EQ(s->errorLine(), 6) << s->error(); // the user's call, not the library's line
}

TEST_F(ScriptTest, MissingLibraryFolderIsOnlyReported)
{
  // The path is given without a trailing slash, and the message expected below shows that the host
  // adds it.
  m_Host->setLibraryPath(m_Dir + "nowhere");
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("emit(sphere(1), 0)\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(s->hasErrors()) << s->error();
  size_t count = 0;
  // The search resumes one character past each match; from `p` itself it would find the same match
  // forever.
  for (size_t p = err.find("Did NOT find library "); p != std::string::npos;
       p = err.find("Did NOT find library ", p + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u); // once per library, not once per build of it
  EXPECT_NE(
      err.find("Did NOT find library " + m_Dir + "nowhere/brivo-stdlib_64.luac (nor brivo-stdlib_32.luac)\n"),
      std::string::npos)
      << err;
}

TEST_F(ScriptTest, LibraryIsMissingOnlyWhenNoneOfItsBuildsIsThere)
{
  const std::string libs = m_Dir + "libs/";
  ASSERT_EQ(mkdir(libs.c_str(), 0700), 0);
  // Plain source under a .luac name: the content decides how it loads, not the extension. The
  // value 32 lets the script prove that this file was run.
  write("libs/brivo-stdlib_32.luac", "from_stdlib = 32\n");
  m_Host->setLibraryPath(libs);
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("assert(from_stdlib == 32)\nemit(sphere(1), 0)\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(s->hasErrors()) << s->error();
  EXPECT_NE(err.find("Found library " + libs + "brivo-stdlib_32.luac\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("brivo-stdlib_64"), std::string::npos) << err;
  EXPECT_NE(
      err.find("Did NOT find library " + libs + "brivo-deprecated_64.luac (nor brivo-deprecated_32.luac)\n"),
      std::string::npos)
      << err;
  // The first and last match are the same, so there is exactly one such message; the check above
  // rules out none at all.
  EXPECT_EQ(err.find("Did NOT find library "), err.rfind("Did NOT find library ")) << err;
}

TEST_F(ScriptTest, BrokenLibraryIsReported)
{
  const std::string libs = m_Dir + "libs/";
  ASSERT_EQ(mkdir(libs.c_str(), 0700), 0);
  // One library fails to parse and the other fails while running, to cover both ways of breaking.
  // Neither may fail the user's script.
  write("libs/brivo-stdlib_64.luac", "x = = 1\n");
  write("libs/brivo-deprecated_64.luac", "error('library failure')\n");
  m_Host->setLibraryPath(libs);
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("emit(sphere(1), 0)\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(s->hasErrors()) << s->error();
  EXPECT_NE(err.find("[script] error in library " + libs + "brivo-stdlib_64.luac"), std::string::npos) << err;
  EXPECT_NE(output(*s).find("library failure"), std::string::npos);
}

TEST_F(ScriptTest, HostLibraryFolderSitsBesideTheExecutable)
{
  ScriptHost host(nullptr);
  const std::string path = host.getLibraryPath();
  EXPECT_EQ(path.substr(path.size() - std::string("/../brivo-libs/").size()), "/../brivo-libs/");
  host.setLibraryPath("/opt/libs");
  EXPECT_EQ(host.getLibraryPath(), "/opt/libs/");
}

TEST_F(ScriptTest, ModulesRegisteredLaterReachOnlyNewStates)
{
  // Reading the undefined `extra_value` just gives nil, so this script succeeds with or without
  // the module.
  AutoPtr<Script> s = script("extra = extra_value\nenable_variable_cache = true\nemit(sphere(1), 0)\n");
  ASSERT_FALSE(s->execute());
  m_Host->registerLuaModule([](lua_State *L) { luabind::globals(L)["extra_value"] = 42; });
  ASSERT_FALSE(s->execute());
  // The new text no longer asks for the cache, but the state is still kept for this run because
  // the previous one did.
  write("model.lua", "assert(extra_value == nil)\nemit(sphere(1), 0)\n");
  EXPECT_FALSE(s->execute()) << s->error(); // kept state: still without the module
  // Drops the kept state, so the next run has to build one, the first made since the module was
  // registered.
  s->clearVariableCache();
  write("model.lua", "assert(extra_value == 42)\nemit(sphere(1), 0)\n");
  EXPECT_FALSE(s->execute()) << s->error();
}

TEST_F(ScriptTest, CoroutinesReachTheirScript)
{
  // A coroutine has a `lua_State` of its own, so `emit` is called with a different pointer than
  // the script's main state and must still find the same Script. `resume` returns false instead of
  // raising, so the assert is what turns a failure inside into a script error.
  AutoPtr<Script> s = run("local co = coroutine.create(function() emit(sphere(1), 2) end)\n"
                          "assert(coroutine.resume(co))\n");
  EXPECT_FALSE(s->hasErrors()) << s->error();
  EXPECT_EQ(s->emitted().count(2), 1u);
}

TEST(LuaPosition, FirstColonDigitsColonBecomesALineHeader)
{
  struct t_Case
  {
    const char *in, *out;
  };
  // Only a colon, digits and another colon count as a position, and only the first such group is
  // replaced. In "a:b:7:x:8:y" the first colon is followed by a letter and is skipped, ":7:"
  // becomes the header, and ":8:" stays as it is. "end:12" has no closing colon and "c::d" no
  // digits, so both come back unchanged.
  const t_Case cases[] = {{"model.lua:12: boom", "model.lua, line 12:\n boom"},
                          {"a:b:7:x:8:y", "a:b, line 7:\nx:8:y"},
                          {"no position", "no position"},
                          {"c::d", "c::d"},
                          {"end:12", "end:12"},
                          {"", ""}};
  for (const t_Case &c : cases) {
    EXPECT_EQ(rewriteLuaPosition(c.in), c.out) << c.in;
  }
}
