#pragma once
// The scene node of a Lua model script: owns the Script and exposes, as its
// only child, the scene root of the script's last run (the empty node after
// a failed run).  Refreshing re-runs the script when the script file or a
// file it read was modified.

#include "libcsgtree_lua/Script.h"

#include "libcsgtree/CSGTree.h"
#include "libcsgtree_public/CSGTreeWalkHooks.h"

#include <string>

class CSGTree_script : public CSGTree, public CSGTreeWalkHooks
{
public:
  // Neither constructor runs the script: the creator calls doRefresh (or
  // execute) once; until then the child is null and hasToRefresh is true.
  CSGTree_script(const std::string &file, const ScriptHostPtr &host);
  CSGTree_script(const std::string &file, const std::string &path, const ScriptHostPtr &host);
  ~CSGTree_script() override;

  // A new node (fresh identity, same transform and file) with its own
  // script: same file, folder, host and dependencies, a clone of the root;
  // it has not run.
  CSGTree *clone() override;
  void getChildren(std::vector<t_CSGTreeHandle> &children) override;
  std::string type() const override { return "<script>"; }
  // "<script:" file ">(" root ")"; valid after the first run.
  std::string toString() const override;
  // The root's box as the root reports it; this node's transform is not
  // applied.  The empty box before the first run.
  t_BBox bbox() override;
  bool hasToRefresh() override;
  void doRefresh() override;
  bool hasErrors() const override;
  bool isPrimitive() const override { return false; }
  int getNumChildren() override { return 1; }
  t_CSGTreeHandle &getChild(unsigned int i) override;

  // Tree walks: the file shown in the text form, and a node whose script
  // is copied without its root (the walk fills the child slot).
  std::string walkFilePath() const override { return m_File; }
  CSGTree *walkCopy() const override;

  // Runs the script once; true when the run failed.
  bool execute();
  t_CSGTreeHandle root() { return m_Script->root(); }
  const LibOrn::Memory::Pointer::AutoPtr<Script> &script() const { return m_Script; }

  // A node over an existing script (taken over), with that transform; used by
  // clone and by tree copies that build the script themselves.
  CSGTree_script(const std::string &file, Script *script, const t_Matrix &transform);

private:
  std::string m_File;
  LibOrn::Memory::Pointer::AutoPtr<Script> m_Script; // never null
};
