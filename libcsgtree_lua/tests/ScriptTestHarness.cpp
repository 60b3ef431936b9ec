/*
 * Gives each test its own temporary folder and a fresh host bound to the fixture's application
 * object, and deletes the folder afterwards. Scripts are written into that folder, wrapped in
 * Script objects and optionally executed, and their wide-character log is flattened to ASCII for
 * comparison.
 */
#include "ScriptTestHarness.h"

#include "libcsgtree/CSGTreeVisitor.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <utime.h>

void ScriptTest::SetUp()
{
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char tmpl[] = "/tmp/brivo-script-test-XXXXXX";
  char *dir = mkdtemp(tmpl);
  ASSERT_NE(dir, nullptr);
  m_Dir = std::string(dir) + "/";
  m_Host = ScriptHostPtr(new ScriptHost(&m_App));
  m_Host->setLibraryPath(BRIVO_LUA_LIBS_DIR);
}

void ScriptTest::TearDown()
{
  // Taking an error_code keeps a failed removal from throwing out of TearDown.
  std::error_code ignored;
  std::filesystem::remove_all(m_Dir, ignored);
}

std::string ScriptTest::write(const std::string &name, const std::string &text)
{
  const std::string path = m_Dir + name;
  std::ofstream f(path, std::ios::binary);
  f << text;
  return path;
}

void ScriptTest::setTime(const std::string &path, long seconds)
{
  struct utimbuf t;
  t.actime = seconds;
  t.modtime = seconds;
  utime(path.c_str(), &t);
}

LibOrn::Memory::Pointer::AutoPtr<Script> ScriptTest::script(const std::string &text, const std::string &name)
{
  return LibOrn::Memory::Pointer::AutoPtr<Script>(new Script(write(name, text), m_Host));
}

LibOrn::Memory::Pointer::AutoPtr<Script> ScriptTest::run(const std::string &text, const std::string &name)
{
  LibOrn::Memory::Pointer::AutoPtr<Script> s = script(text, name);
  // The result is dropped here; callers look at hasErrors() or error().
  s->execute();
  return s;
}

std::string ScriptTest::output(const Script &s)
{
  std::string out;
  for (const std::wstring &line : s.output()) {
    if (!out.empty()) {
      out += "\n";
    }
    for (wchar_t c : line) {
      out += c < 0x80 ? char(c) : '?';
    }
  }
  return out;
}

std::string treeText(const t_CSGTreeHandle &node)
{
  return CSGTreeVisitor::toString(node);
}
