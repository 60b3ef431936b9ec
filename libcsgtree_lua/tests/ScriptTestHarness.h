#pragma once
// Headless harness for script runs: a host pointed at the library files of
// the build, a private temporary folder for scripts, and helpers that write a
// script, run it and read its output log.

#include "libcsgtree_lua/CSGTree_script.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

#include <gtest/gtest.h>

#include <string>

class HeadlessApplication : public ScriptHostApplication
{
public:
  bool serviceMode() const override { return m_ServiceMode; }
  bool m_ServiceMode = false;
};

class ScriptTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `text` to `name` in the temporary folder; returns the full path.
  std::string write(const std::string &name, const std::string &text);
  // Sets the modification time of a file (seconds since the epoch).
  static void setTime(const std::string &path, long seconds);
  // A new script over a file holding `text`, not yet run.
  LibOrn::Memory::Pointer::AutoPtr<Script> script(const std::string &text,
                                                  const std::string &name = "model.lua");
  // As script(), run once.
  LibOrn::Memory::Pointer::AutoPtr<Script> run(const std::string &text,
                                               const std::string &name = "model.lua");
  // The output log, narrowed, one line per entry joined by "\n".
  static std::string output(const Script &s);

  HeadlessApplication m_App;
  ScriptHostPtr m_Host;
  std::string m_Dir; // ends with "/"
};

// The text of a node and its descendants (for structure checks).
std::string treeText(const t_CSGTreeHandle &node);
