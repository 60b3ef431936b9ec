#pragma once
// Handle node: gives one shared subtree a name; otherwise transparent (its box
// is its child's under its own transform).

#include "libcsgtree/CSGTree.h"

class CSGTree_handle : public CSGTree
{
public:
  CSGTree_handle(const std::string &name, t_CSGTreeHandle child);
  ~CSGTree_handle() override;

  // Deep copy of the child, then the new handle (same name).  No recursion.
  CSGTree *clone() override;
  // Appends the child handle, even an empty one.
  void getChildren(std::vector<t_CSGTreeHandle> &children) override;
  std::string type() const override { return "<handle>"; }
  // "<handle:" + name + ">(" + child + ")".
  std::string toString() const override;
  t_BBox bbox() override;
  bool isPrimitive() const override { return false; }
  int getNumChildren() override { return 1; }
  t_CSGTreeHandle &getChild(unsigned int i) override;
  void applyOnChildren(std::function<void(t_CSGTreeHandle &)> f) override;

  const std::string &name() const { return m_Name; }

private:
  std::string m_Name;
  t_CSGTreeHandle m_Child;
};
