#pragma once
// Brush node: assigns its single subtree to a numbered brush (print settings,
// extruder).  The index is not checked; creators pass 0 to 255.

#include "libcsgtree/CSGTree.h"

class CSGTree_brush : public CSGTree
{
public:
  CSGTree_brush(t_CSGTreeHandle child, int brush);
  ~CSGTree_brush() override;

  // Deep copy of the child, then the new brush (same index).  No recursion.
  CSGTree *clone() override;
  // Appends the child only when the slot is not empty.
  void getChildren(std::vector<t_CSGTreeHandle> &children) override;
  std::string type() const override { return "<brush>"; }
  // "<brush>(" + child + ")"; the index is not shown.
  std::string toString() const override;
  // The transform of the child's box (flat, point or empty gives empty).
  t_BBox bbox() override;
  bool isPrimitive() const override { return false; }
  int getNumChildren() override { return 1; }
  t_CSGTreeHandle &getChild(unsigned int i) override;
  void applyOnChildren(std::function<void(t_CSGTreeHandle &)> f) override;

  int brush() const { return m_Brush; }
  // Renumbering by the meshers, which merge every brush into one (0..255).
  void setBrush(int brush) { m_Brush = brush; }

private:
  t_CSGTreeHandle m_Child;
  int32_t m_Brush;
};
