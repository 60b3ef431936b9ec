#pragma once
// Merge node: groups primitives and other merges without a boolean operator.

#include "libcsgtree/CSGTree.h"

class CSGTree_merge : public CSGTree
{
public:
  // One item per element: a nested merge is held as a deep copy (a merge
  // never shares a nested merge), anything else is shared; an empty handle
  // stays an empty slot.  An empty list throws Fatal (a merge has at least
  // one item).
  explicit CSGTree_merge(std::vector<t_CSGTreeHandle> const &tomerge);
  ~CSGTree_merge() override;

  // Copies every item into a list and builds a new merge from it.
  CSGTree *clone() override;
  // Assigns the items to children (its previous content is released).
  void getChildren(std::vector<t_CSGTreeHandle> &children) override;
  std::string type() const override { return "<merge>"; }
  // "<merge>(" + each item followed by "," + ")".
  std::string toString() const override;
  // The transform of the union of the items' boxes.
  t_BBox bbox() override;
  bool isPrimitive() const override { return false; }
  int getNumChildren() override { return int(m_Items.size()); }
  t_CSGTreeHandle &getChild(unsigned int i) override;
  void applyOnChildren(std::function<void(t_CSGTreeHandle &)> f) override;

private:
  std::vector<t_CSGTreeHandle> m_Items;
};
