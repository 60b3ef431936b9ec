#pragma once
// Magnet node: a named anchor without geometry.  Its position is where its
// transform (with its ancestors') takes the origin; magnet snapping finds it
// by name.  Not a primitive: it adds nothing to the shapes it sits in.

#include "libcsgtree/CSGTree.h"

class CSGTree_magnet : public CSGTree
{
public:
  explicit CSGTree_magnet(const std::string &name);
  ~CSGTree_magnet() override;

  CSGTree *clone() override;
  std::string type() const override { return "<magnet>"; }
  // "<magnet:" + name + ">".
  std::string toString() const override;
  // The point box of the origin's image under the transform.  Booleans,
  // brushes and merges above do not grow by it.
  t_BBox bbox() override;
  bool isPrimitive() const override { return false; }

  const std::string &name() const { return m_Name; }

private:
  std::string m_Name;
};
