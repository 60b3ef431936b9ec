#pragma once
// Boolean node: union, difference or intersection of two shared subtrees.

#include "libcsgtree/CSGTree.h"

#include <set>

class CSGTree_op : public CSGTree
{
public:
  enum e_csg_op : int32_t
  {
    e_Union = 0,
    e_Difference = 1,
    e_Intersection = 2
  };

  // Shares a and b (handles copied, subtrees not).  For a difference, b is
  // removed from a.
  CSGTree_op(e_csg_op kind, t_CSGTreeHandle a, t_CSGTreeHandle b);
  ~CSGTree_op() override;

  // Deep copy: the second subtree is copied first, then the first, then the
  // new node is made (identifiers follow that order).  No recursion.
  CSGTree *clone() override;
  void getChildren(std::vector<t_CSGTreeHandle> &children) override;
  // "<union>", "<difference>" or "<intersection>".
  std::string type() const override;
  // "( " + first + opString() + second + " )", without recursion.
  std::string toString() const override;
  // Every child box that is not empty nor a point (its upper corner
  // lexicographically above its lower corner) adds its eight corners under
  // the node's transform; a difference or intersection bounds like a union.
  t_BBox bbox() override;
  bool isPrimitive() const override { return false; }
  int getNumChildren() override { return 2; }
  t_CSGTreeHandle &getChild(unsigned int i) override;
  void applyOnChildren(std::function<void(t_CSGTreeHandle &)> f) override;

  e_csg_op op() const { return m_Op; }

  // GLSL operator: " || " union, " && ! " difference, " && " intersection.
  std::string opString() const;
  // Expression-language operator: " | ", " & not ", " & ".
  std::string opExprTkString() const;
  static std::set<std::string> getOpStrings();
  static std::set<std::string> getOpTkStrings();

private:
  e_csg_op m_Op;
  t_CSGTreeHandle m_A;
  t_CSGTreeHandle m_B;
};
