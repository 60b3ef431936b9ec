#pragma once
// What the whole-tree walks need of node kinds that live outside the CSG tree
// library (the script node of the script runtime).
//
// The walks print and deep-copy such a node in their own way instead of
// through its toString() and clone(): the text form opens it with its type
// tag cut before the last ">", ":" and walkFilePath(), then ">(", and the
// deep copy asks walkCopy() for a node whose child slots the walk then fills
// through getChild().  A node kind opts in by deriving from this interface
// besides CSGTree.

#include <string>

class CSGTree;

class CSGTreeWalkHooks
{
public:
  virtual ~CSGTreeWalkHooks() {}

  // The file path shown in the text form ("<script:" + path + ">(").
  virtual std::string walkFilePath() const = 0;

  // A new node of the same kind and data, not yet holding deep copies of the
  // children: the walk replaces every child slot through getChild(i).  The
  // caller owns the result.  The transform is copied by the walk.
  virtual CSGTree *walkCopy() const = 0;
};
