// File inclusion, dependencies, change detection, the file cache, creation
// lines and the script node.

#include "ScriptTestHarness.h"

#include "libcsgtree/CSGTree_sphere.h"

using LibOrn::Memory::Pointer::AutoPtr;

// Writes small Lua files into a test folder, runs them through Script, and checks how the script
// tracks files and where shapes came from. Staleness rests on file times: the tests set these by
// hand after writing, then ask changed(), getCachedFile() or refresh() to notice. Errors and
// reload notices also go to stderr, which is captured around the calls and released before the
// checks that follow. CSGTree_script wraps such a script as a tree node that reruns it when its
// file changes.
TEST_F(ScriptTest, DofileReturnsTheChunkResultsAndRecordsTheFile)
{
  // write() returns the full path, which is looked up among the dependencies below. The lookup is
  // by exact string, so dofile has to record the name in the same spelling.
  const std::string inc = write("inc.lua", "shared = 7\nreturn 1, 'two'\n");
  write("none.lua", "x = 1\n");
  // select('#', ...) counts results, so it tells a chunk that returns nothing from one that
  // returns nil. The global shared shows that the included file runs in the same Lua state.
  AutoPtr<Script> s = run("local a, b = dofile(Path .. 'inc.lua')\nassert(a == 1 and b == 'two')\n"
                          "assert(shared == 7)\nassert(select('#', dofile(Path .. 'none.lua')) == 0)\n"
                          "emit(sphere(1), 0)\n");
  ASSERT_FALSE(s->hasErrors()) << s->error();
  EXPECT_EQ(s->dependencies().count(inc), 1u);
}

struct t_DofileCase
{
  const char *name;
  const char *included; // null: the file does not exist
  const char *expected; // substring of the error
};

class DofileErrors : public ScriptTest, public ::testing::WithParamInterface<t_DofileCase>
{
};

TEST_P(DofileErrors, NameTheFileAndLine)
{
  // With a null text no file is written, which leaves dofile with a missing file.
  if (GetParam().included != nullptr) {
    write("inc.lua", GetParam().included);
  }
  testing::internal::CaptureStderr();
  AutoPtr<Script> s = run("local x = 1\ndofile(Path .. 'inc.lua')\nemit(sphere(1), 0)\n");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s->hasErrors());
  std::string expected = GetParam().expected;
  // The folder is known only at run time, so the table holds the four characters $DIR in its
  // place. m_Dir ends in a slash, so '$DIRinc.lua' becomes a full path.
  const size_t at = expected.find("$DIR");
  if (at != std::string::npos) {
    expected.replace(at, 4, m_Dir);
  }
  EXPECT_NE(s->error().find(expected), std::string::npos) << s->error();
  // The syntax row has no [dofile] in its text and skips this check.
  if (expected.find("[dofile]") != std::string::npos) {
    EXPECT_EQ(err.find(s->file() + ", line"), std::string::npos) << "no header for [dofile] errors";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Script, DofileErrors,
    ::testing::Values(t_DofileCase{"missing", nullptr, "[dofile] file '$DIRinc.lua' not found"},
                      t_DofileCase{"syntax", "local a = 1\n\nx = = 2\n", "inc.lua, line 3:\n"},
                      t_DofileCase{"binding", "local a = 1\n\n\nemit(nil, 0)\n",
                                   "[dofile] error in file '$DIRinc.lua', line 4:\n[emit] nil shape"}),
    [](const ::testing::TestParamInfo<t_DofileCase> &info) { return std::string(info.param.name); });

TEST_F(ScriptTest, ChangeDetectionSeesTheScriptAndItsIncludedFiles)
{
  const std::string inc = write("inc.lua", "return 1\n");
  AutoPtr<Script> s = script("dofile(Path .. 'inc.lua')\nui_scalar('a', 0.5, 0, 1)\nemit(sphere(1), 0)\n");
  EXPECT_TRUE(s->changed()); // never ran
  ASSERT_FALSE(s->execute()) << s->error();
  EXPECT_FALSE(s->changed());
  EXPECT_EQ(s->tweaks().m_Tweaks.size(), 1u);
  // This time lies before the one the file got when written, so a difference counts as a change
  // and not just a newer time.
  setTime(inc, 1000000);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(s->changed());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[script] detected change in " + inc), std::string::npos);
  // Noticing the change already clears the tweaks, before any new run.
  EXPECT_TRUE(s->tweaks().m_Tweaks.empty());
  // A change is reported once: asking again without running returns false.
  EXPECT_FALSE(s->changed());
  setTime(s->file(), 2000000);
  EXPECT_TRUE(s->changed());
}

TEST_F(ScriptTest, DependenciesOnlyRecordExistingFiles)
{
  AutoPtr<Script> s = run("emit(sphere(1), 0)\n");
  const std::string other = write("other.txt", "x");
  s->addDependency(other);
  // A path without a file is ignored without an error.
  s->addDependency(m_Dir + "missing.txt");
  EXPECT_EQ(s->dependencies().count(other), 1u);
  EXPECT_EQ(s->dependencies().count(m_Dir + "missing.txt"), 0u);
}

TEST_F(ScriptTest, FileCacheDropsTheTreeOfAChangedFile)
{
  AutoPtr<Script> s = script("emit(sphere(1), 0)\n");
  const std::string mesh = write("mesh.stl", "solid");
  setTime(mesh, 1000000);
  // The entry is a reference into the cache, so the tree assigned through it below is what the
  // next lookup finds. A first lookup records the file's time and leaves the tree null for the
  // caller to fill.
  Script::t_CacheEntry &entry = s->getCachedFile(mesh);
  EXPECT_TRUE(entry.tree.isNull());
  EXPECT_EQ(entry.timestamp, 1000000);
  entry.tree = t_CSGTreeHandle(new CSGTree());
  EXPECT_FALSE(s->getCachedFile(mesh).tree.isNull());
  setTime(mesh, 1000100);
  // The new time makes the lookup drop the old tree and store the new time in the same step.
  EXPECT_TRUE(s->getCachedFile(mesh).tree.isNull());
  EXPECT_EQ(s->getCachedFile(mesh).timestamp, 1000100);
}

TEST_F(ScriptTest, CreationLines)
{
  AutoPtr<Script> s = run("a = sphere(1)\n\nb = translate(v(1, 0, 0, 0)) * a\nemit(b, 0)\n");
  ASSERT_FALSE(s->hasErrors()) << s->error();
  t_CSGTreeHandle emitted = s->emitted().at(0).front();
  EXPECT_EQ(s->getPrimitiveCreationLine(emitted), 3);
  std::vector<t_CSGTreeHandle> ancestors;
  s->getPrimitiveCreationAncestors(emitted, ancestors);
  ASSERT_EQ(ancestors.size(), 1u);
  EXPECT_EQ(s->getPrimitiveCreationLine(ancestors[0]), 1);

  t_CSGTreeHandle node(new CSGTree());
  EXPECT_EQ(s->getPrimitiveCreationLine(node), -1);
  s->setPrimitiveCreationLine(node, 5);
  // The first line recorded for a node stays, so this second call has no effect; -1 above stands
  // for a node without a line.
  s->setPrimitiveCreationLine(node, 9);
  EXPECT_EQ(s->getPrimitiveCreationLine(node), 5);
}

TEST_F(ScriptTest, ReportNodeErrorPointsAtTheCreationLine)
{
  AutoPtr<Script> s = run("\n\nemit(sphere(1), 0)\n");
  t_CSGTreeHandle node = s->emitted().at(0).front();
  testing::internal::CaptureStderr();
  s->reportNodeError(node, "gpu failure");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s->hasErrors());
  EXPECT_EQ(s->errorLine(), 3);
  EXPECT_EQ(s->error(), "gpu failure");
}

TEST_F(ScriptTest, DuplicateRootRebuildsFromTheEmittedShapes)
{
  AutoPtr<Script> s = run("emit(sphere(1), 4)\n");
  t_CSGTreeHandle copy = s->duplicateRoot();
  EXPECT_NE(copy.raw(), s->root().raw());
  // The copy is a separate tree, so equality is checked on its text.
  EXPECT_EQ(treeText(copy), treeText(s->root()));
}

TEST_F(ScriptTest, ScriptNodeExposesTheRootOfTheLastRun)
{
  const std::string file = write("node.lua", "emit(sphere(1), 0)\n");
  // The handle owns the node, and the reference below borrows from it.
  t_CSGTreeHandle handle(new CSGTree_script(file, m_Host));
  CSGTree_script &node = *dynamic_cast<CSGTree_script *>(handle.raw());
  EXPECT_EQ(node.type(), "<script>");
  EXPECT_EQ(node.getNumChildren(), 1);
  // An index past the single child gives the shared empty node, compared here by address.
  EXPECT_EQ(&node.getChild(1), &CSGTree::s_EmptyNode);
  EXPECT_TRUE(node.hasToRefresh());
  testing::internal::CaptureStderr();
  node.refresh();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[script] reloading " + file), std::string::npos);
  EXPECT_FALSE(node.hasErrors());
  EXPECT_EQ(node.toString(), "<script:" + file + ">(" + node.root()->toString() + ")");
  EXPECT_EQ(node.getChild(0).raw(), node.root().raw());

  // No modification: no re-run.
  testing::internal::CaptureStderr();
  node.refresh();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("[script] reloading"), std::string::npos);

  // A broken file: errors and the empty child; fixing it clears both.
  write("node.lua", "emit(nil, 0)\n");
  // The time is set after writing, since writing changes it. A fixed value differs from the last
  // one even when both writes fall within the same clock tick of the file system.
  setTime(file, 1000000);
  testing::internal::CaptureStderr();
  node.refresh();
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error executing " + file), std::string::npos);
  EXPECT_TRUE(node.hasErrors());
  EXPECT_EQ(node.getChild(0)->type(), "<empty>");
  write("node.lua", "emit(sphere(2), 0)\n");
  setTime(file, 1000100);
  testing::internal::CaptureStderr();
  node.refresh();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(node.hasErrors());
  EXPECT_EQ(node.getChild(0)->type(), "<brush>");

  // Clone: new identity, same file and transform, its own script and a
  // clone of the root.
  node.m_Transform.at(0, 3) = 5.0f;
  t_CSGTreeHandle copy(node.clone());
  CSGTree_script &cloned = *dynamic_cast<CSGTree_script *>(copy.raw());
  EXPECT_NE(cloned.uniqueID(), node.uniqueID());
  EXPECT_EQ(cloned.m_Transform.at(0, 3), 5.0f);
  EXPECT_NE(cloned.script().raw(), node.script().raw());
  EXPECT_NE(cloned.root().raw(), node.root().raw());
  EXPECT_EQ(cloned.root()->toString(), node.root()->toString());
  EXPECT_FALSE(cloned.hasErrors());
}

TEST_F(ScriptTest, MissingScriptFileIsAReportedFailure)
{
  testing::internal::CaptureStderr();
  // The folder does not exist either. Without a path argument, Script takes its path from the file
  // name, up to and including the last slash.
  AutoPtr<Script> s(new Script(m_Dir + "absent/model.lua", m_Host));
  const bool failed = s->execute();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(s->path(), m_Dir + "absent/");
  EXPECT_TRUE(failed);
  EXPECT_TRUE(s->hasErrors());
  EXPECT_NE(s->error().find("cannot open"), std::string::npos) << s->error();
}
