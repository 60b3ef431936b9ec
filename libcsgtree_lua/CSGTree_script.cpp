/*
 * Forwards the tree-node interface to the owned Script, so children, box and text follow whatever
 * root that script holds at the moment. A refresh goes from hasToRefresh through doRefresh to
 * execute, after which hasErrors tells how the run went.
 */
#include "libcsgtree_lua/CSGTree_script.h"

#include "libcsgtree_lua/ScriptConsole.h"

#include "LibOrn/Errors/Assert.h"

#include <iostream>

CSGTree_script::CSGTree_script(const std::string &file, const ScriptHostPtr &host)
    : m_File(file), m_Script(new Script(file, host))
{
}

CSGTree_script::CSGTree_script(const std::string &file, const std::string &path, const ScriptHostPtr &host)
    : m_File(file), m_Script(new Script(file, path, host))
{
}

CSGTree_script::CSGTree_script(const std::string &file, Script *script, const t_Matrix &transform)
    : m_File(file), m_Script(script)
{
  // Assigned in the body because a base-class member cannot appear in this constructor's
  // initializer list.
  m_Transform = transform;
}

CSGTree_script::~CSGTree_script() = default;

CSGTree *CSGTree_script::clone()
{
  return new CSGTree_script(m_File, m_Script->clone(), m_Transform);
}

CSGTree *CSGTree_script::walkCopy() const
{
  return new CSGTree_script(m_File, new Script(*m_Script, false), m_Transform);
}

void CSGTree_script::getChildren(std::vector<t_CSGTreeHandle> &children)
{
  // Pushed even when null, which keeps the list in step with getNumChildren.
  children.push_back(m_Script->root());
}

std::string CSGTree_script::toString() const
{
  const t_CSGTreeHandle &root = m_Script->root();
  return "<script:" + m_File + ">(" + (root.isNull() ? std::string() : root->toString()) + ")";
}

CSGTree::t_BBox CSGTree_script::bbox()
{
  t_CSGTreeHandle &root = m_Script->root();
  return root.isNull() ? t_BBox() : root->bbox();
}

bool CSGTree_script::hasToRefresh()
{
  return m_Script->changed();
}

void CSGTree_script::doRefresh()
{
  std::cerr << "[script] reloading " << m_File << std::endl;
  // The result is dropped here; callers learn of a failed run from hasErrors.
  execute();
}

bool CSGTree_script::hasErrors() const
{
  return m_Script->hasErrors();
}

t_CSGTreeHandle &CSGTree_script::getChild(unsigned int i)
{
  // Index 0 yields the script's own root slot by reference, so assigning through it replaces the
  // root.
  return i == 0 ? m_Script->root() : s_EmptyNode;
}

bool CSGTree_script::execute()
{
  const bool failed = m_Script->execute();
  if (failed) {
    std::cerr << Console::red << std::endl << "Error executing " << m_File << Console::gray << std::endl;
    orn_assert(m_Script->hasErrors());
  }
  return failed;
}
