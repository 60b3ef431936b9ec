/*
 * Implements a node with one child slot; copying, text and box are delegated to CSGTreeInnerOps.
 */
#include "libcsgtree/CSGTree_brush.h"

#include "libcsgtree/CSGTreeInnerOps.h"

CSGTree_brush::CSGTree_brush(t_CSGTreeHandle child, int brush) : m_Child(child), m_Brush(brush) {}

CSGTree_brush::~CSGTree_brush()
{
  m_Child = nullptr;
}

CSGTree *CSGTree_brush::clone()
{
  return CSGTreeInnerOps::clone(*this);
}

void CSGTree_brush::getChildren(std::vector<t_CSGTreeHandle> &children)
{
  if (!m_Child.isNull()) {
    children.push_back(m_Child);
  }
}

std::string CSGTree_brush::toString() const
{
  return CSGTreeInnerOps::toString(*this);
}

CSGTree::t_BBox CSGTree_brush::bbox()
{
  return CSGTreeInnerOps::bbox(*this);
}

t_CSGTreeHandle &CSGTree_brush::getChild(unsigned int i)
{
  // Other indices yield the shared empty node, which callers must not write to.
  return i == 0 ? m_Child : s_EmptyNode;
}

void CSGTree_brush::applyOnChildren(std::function<void(t_CSGTreeHandle &)> f)
{
  // f receives the slot itself, even when empty, and may replace the child.
  f(m_Child);
}
