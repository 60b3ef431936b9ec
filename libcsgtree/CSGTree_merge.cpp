/*
 * Holds a list of child handles that the constructor fills and the accessors hand out, while
 * copying, printing and boxing are delegated to CSGTreeInnerOps.
 */
#include "libcsgtree/CSGTree_merge.h"

#include "libcsgtree/CSGTreeInnerOps.h"

#include "LibOrn/Errors/Fatal.h"

CSGTree_merge::CSGTree_merge(std::vector<t_CSGTreeHandle> const &tomerge)
{
  if (tomerge.empty()) {
    throw LibOrn::Errors::Fatal("[merge] cannot merge an empty list of shapes");
  }
  m_Items.resize(tomerge.size());
  for (size_t i = 0; i < tomerge.size(); ++i) {
    // The cast gives null for an empty handle too, so empty slots take the sharing branch and
    // clone() is not called on them.
    if (dynamic_cast<CSGTree_merge *>(tomerge[i].raw()) != nullptr) {
      m_Items[i] = t_CSGTreeHandle(tomerge[i]->clone());
    } else {
      m_Items[i] = tomerge[i];
    }
  }
}

CSGTree_merge::~CSGTree_merge()
{
  for (t_CSGTreeHandle &item : m_Items) {
    item = nullptr;
  }
  m_Items.clear();
}

CSGTree *CSGTree_merge::clone()
{
  return CSGTreeInnerOps::clone(*this);
}

void CSGTree_merge::getChildren(std::vector<t_CSGTreeHandle> &children)
{
  children = m_Items;
}

std::string CSGTree_merge::toString() const
{
  return CSGTreeInnerOps::toString(*this);
}

CSGTree::t_BBox CSGTree_merge::bbox()
{
  return CSGTreeInnerOps::bbox(*this);
}

t_CSGTreeHandle &CSGTree_merge::getChild(unsigned int i)
{
  // An index past the end yields the shared s_EmptyNode instead of failing.
  return i < m_Items.size() ? m_Items[i] : s_EmptyNode;
}

void CSGTree_merge::applyOnChildren(std::function<void(t_CSGTreeHandle &)> f)
{
  for (t_CSGTreeHandle &item : m_Items) {
    f(item);
  }
}
