#pragma once
// The base of every CSG node kind, and the empty node.
//
// A scene is a tree (in general a DAG: subtrees are shared through counted
// handles) of CSGTree nodes.  Each node carries its placement in its parent's
// frame and an identifier handed out in construction order.  A bare CSGTree
// is the empty node: no geometry, "<empty>", returned by the construction
// functions for unusable input.
//
// Releasing the last handle of a node destroys it and every descendant that
// loses its last reference with it, without recursion: the handle gathers
// children only through applyOnChildren(), so a kind must present every child
// handle there.
//
// Everything here runs on the main thread; counters are not locked.

#include "libcsgtree/CSGTreeTypes.h"
#include "libcsgtree_public/UniqueID.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CSGTree
{
public:
  typedef CSGTreeTypes::t_Matrix t_Matrix;
  typedef CSGTreeTypes::t_BBox t_BBox;

  // Placement in the parent's frame (identity at construction).  Owners
  // write it in place; a shared node moves under every parent.
  t_Matrix m_Transform;

  // Live nodes: +1 per construction (clones included), -1 per destruction.
  static int s_NumInstances;
  // The empty handle that getChild() returns outside a node's children.
  // Read-only for callers; dereferencing it raises "Invalid pointer !".
  static t_CSGTreeHandle s_EmptyNode;

  CSGTree();
  virtual ~CSGTree();

  // A new node of the same kind with a fresh identifier (caller owns it).
  // The bare node's clone has the identity transform; every kind copies its
  // transform and states whether children are copied or shared.
  virtual CSGTree *clone();
  // Appends a copy of every child handle, in child order.
  virtual void getChildren(std::vector<t_CSGTreeHandle> &children);
  // The kind's fixed tag: "<empty>", "<union>", "<mesh>", ...
  virtual std::string type() const;
  // Text form of the node and its subtree; "empty" for the bare node.
  virtual std::string toString() const;
  // Box in the parent's frame (own transform applied); the empty box here.
  virtual t_BBox bbox();
  // True when any child needs a refresh; asks every child (no short cut),
  // depth first, children in order.  Kinds that keep this behaviour are
  // walked without recursion.
  virtual bool hasToRefresh();
  // Refreshes every child in order, unconditionally (same walk).
  virtual void doRefresh();
  // doRefresh() when hasToRefresh() answers true.
  virtual void refresh();
  virtual bool hasErrors() const;
  // Whether the node placed by a is the same solid as placed by b: here all
  // sixteen entries equal (a NaN makes them differ).
  virtual bool isSameUnderTransforms(t_Matrix a, t_Matrix b) const;
  // A leaf whose geometry is evaluated by itself.
  virtual bool isPrimitive() const;
  virtual int getNumChildren();
  // The slot of child i (callers may replace the child through it), or
  // s_EmptyNode for any index outside the children.
  virtual t_CSGTreeHandle &getChild(unsigned int i);
  // Calls f once per child slot, in child order, on the node's own handle.
  virtual void applyOnChildren(std::function<void(t_CSGTreeHandle &)> f);
  // Geometry key: nodes with equal non-empty keys share derived data (after
  // isSameUnderTransforms agrees).  "" shares nothing.
  virtual std::string hash();

  const _UniqueID &uniqueID() const { return m_UniqueID; }

  // ---- Queries over this node's subtree (no recursion) ----
  // True when node is this node or one of its direct children.
  bool containsAsChild(t_CSGTreeHandle node);
  // True when node is this node or any node below it.
  bool containsAsDescendant(t_CSGTreeHandle node);
  // Appends the primitives below this node (not this node); a primitive's
  // own children are not visited.
  void getPrimitives(std::vector<t_CSGTreeHandle> &out);
  // Appends every node below this node: the children of each node are
  // appended together when that node is reached in pre-order (R -> A, B,
  // A's children, ..., B's children).
  void getDescendants(std::vector<t_CSGTreeHandle> &out);
  // As getDescendants, each with m x T(this) x ... x T(node).
  void getDescendantsTransforms(const t_Matrix &m, std::vector<std::pair<t_CSGTreeHandle, t_Matrix>> &out);

private:
  _UniqueID m_UniqueID;

  CSGTree(const CSGTree &) = delete;
  CSGTree &operator=(const CSGTree &) = delete;
};
