#pragma once
// Whole-tree operations, all on the non-recursive walker: text form, deep
// copy, bounding box, descendants with accumulated transforms, primitives,
// brush set and membership.  Result vectors are appended to, never cleared.
//
// These differ from the node's own queries of the same names (CSGTree) in
// order and in whether the root takes part; see each operation.

#include "libcsgtree/CSGTreeIterativeVisitor.h"

#include <list>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// ---- Functors ----------------------------------------------------------------

struct FunctorDoRefresh
{
  std::tuple<> operator()(const t_CSGTreeHandle &node, int index);
};

struct FunctorDescendants
{
  explicit FunctorDescendants(std::vector<t_CSGTreeHandle> &out) : m_Out(out) {}
  std::tuple<> operator()(const t_CSGTreeHandle &node, int index);
  std::vector<t_CSGTreeHandle> &m_Out;
};

struct FunctorContainsAsDescendant
{
  FunctorContainsAsDescendant(bool &found, const t_CSGTreeHandle &sought) : m_Found(found), m_Sought(sought)
  {
  }
  std::tuple<> operator()(const t_CSGTreeHandle &node, int index);
  bool &m_Found;
  t_CSGTreeHandle m_Sought;
};

struct FunctorPrimitives
{
  explicit FunctorPrimitives(std::vector<t_CSGTreeHandle> &out) : m_Out(out) {}
  std::tuple<> operator()(const t_CSGTreeHandle &node, int index);
  std::vector<t_CSGTreeHandle> &m_Out;
};

struct FunctorBrushes
{
  std::tuple<> operator()(const t_CSGTreeHandle &node, int index);
  std::set<int> m_Brushes;
};

struct FunctorDescendantsTransform
{
  typedef std::vector<std::pair<t_CSGTreeHandle, CSGTree::t_Matrix>> t_Out;
  explicit FunctorDescendantsTransform(t_Out &out) : m_Out(out) {}
  // Appends (node, m x T(node)) and hands m x T(node) to the children.
  std::tuple<CSGTree::t_Matrix> operator()(const t_CSGTreeHandle &node, int index,
                                           const CSGTree::t_Matrix &m);
  t_Out &m_Out;
};

// Pieces of text inserted at remembered positions: each node writes its
// separator (when not its parent's first child slot) and its own text, or
// its opening text and ")", children landing in between.
struct FunctorToString
{
  typedef std::list<std::string>::iterator t_Pos;
  std::tuple<t_Pos, std::string> operator()(const t_CSGTreeHandle &node, int index, t_Pos pos,
                                            const std::string &separator);
  std::list<std::string> m_Strings;
};

// Copies each node (inner kinds with empty child slots, leaves through their
// clone()) and links it into its parent copy's slot.
struct FunctorClone
{
  std::tuple<CSGTree *> operator()(const t_CSGTreeHandle &node, int index, CSGTree *parentCopy);
  CSGTree *m_CloneRoot = nullptr;
};

// Entries in post-order: a leaf's own box, or an empty box for a node with
// children, with the node's transform and the number of its filled slots.
struct FunctorBBox
{
  struct t_Entry
  {
    CSGTree::t_BBox box;
    CSGTree::t_Matrix matrix;
    int count;
  };
  typedef std::list<t_Entry>::iterator t_Pos;
  std::tuple<t_Pos> operator()(const t_CSGTreeHandle &node, int index, t_Pos pos);
  std::list<t_Entry> m_BBoxes;
};

// ---- Operations ----------------------------------------------------------------

class CSGTreeVisitor
{
public:
  typedef std::vector<std::pair<t_CSGTreeHandle, CSGTree::t_Matrix>> t_Transforms;

  // Text form of the tree (breadth-first).  Brush indices are not shown.
  // An empty tree is a caller error (assertion).
  static std::string toString(const t_CSGTreeHandle &tree);
  // Walks the tree; nodes refresh themselves through their own refresh().
  static void doRefresh(const t_CSGTreeHandle &tree);
  // Every node below the root in pre-order, children of the root in order.
  static void getDescendants(const t_CSGTreeHandle &tree, std::vector<t_CSGTreeHandle> &out);
  // True when the root or a node below has node's identifier.
  static bool containsAsDescendant(const t_CSGTreeHandle &tree, const t_CSGTreeHandle &node);
  // Every primitive reached, the root included, in pre-order.
  static void getPrimitives(const t_CSGTreeHandle &tree, std::vector<t_CSGTreeHandle> &out);
  // Brush indices of all brush nodes, ascending, each once.
  static std::set<int> brushes(const t_CSGTreeHandle &tree);
  // A deep copy (new identifiers, a node shared by two parents copied
  // twice); the caller owns the returned root.
  static CSGTree *clone(const t_CSGTreeHandle &tree);
  // Every node below the root, pre-order, with m x T(root) x ... x T(node).
  static void getDescendantsTransforms(const t_CSGTreeHandle &tree, const CSGTree::t_Matrix &m,
                                       t_Transforms &out);
  // The union of all leaf boxes carried through their ancestors' transforms
  // (the boolean kind plays no part); the empty box for an empty tree.
  static CSGTree::t_BBox bbox(const t_CSGTreeHandle &tree);
};
