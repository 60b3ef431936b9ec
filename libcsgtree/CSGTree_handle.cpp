/*
 * Implements a named node with one child slot; CSGTreeInnerOps does its copying, text and box.
 */
#include "libcsgtree/CSGTree_handle.h"

#include "libcsgtree/CSGTreeInnerOps.h"

CSGTree_handle::CSGTree_handle(const std::string &name, t_CSGTreeHandle child) : m_Name(name), m_Child(child)
{
}

CSGTree_handle::~CSGTree_handle()
{
  m_Child = nullptr;
}

CSGTree *CSGTree_handle::clone()
{
  return CSGTreeInnerOps::clone(*this);
}

void CSGTree_handle::getChildren(std::vector<t_CSGTreeHandle> &children)
{
  children.push_back(m_Child);
}

std::string CSGTree_handle::toString() const
{
  return CSGTreeInnerOps::toString(*this);
}

CSGTree::t_BBox CSGTree_handle::bbox()
{
  return CSGTreeInnerOps::bbox(*this);
}

t_CSGTreeHandle &CSGTree_handle::getChild(unsigned int i)
{
  // An index above 0 gives the shared empty node, to be tested but never assigned.
  return i == 0 ? m_Child : s_EmptyNode;
}

void CSGTree_handle::applyOnChildren(std::function<void(t_CSGTreeHandle &)> f)
{
  // An empty slot is passed as well, so f has to cope with a null handle.
  f(m_Child);
}
