#pragma once
// Mesh node: the leaf holding a triangle mesh in the node's own frame.  Boxes,
// loaded files, polyhedra and extrusions reach the scene as mesh nodes.

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/SceneMesh.h"

class CSGTree_mesh : public CSGTree
{
public:
  // Note the order: name, flag, key.  The mesh is shared (clones share it
  // too) and may be empty, in which case bbox() raises "Invalid pointer !".
  // The flag is kept and copied but read by nothing.
  CSGTree_mesh(LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> mesh, std::string name, bool flag,
               std::string key);
  ~CSGTree_mesh() override;

  // Same name, key and flag, sharing the same mesh object.
  CSGTree *clone() override;
  std::string type() const override { return "<mesh>"; }
  // "<mesh: " + name + ">".
  std::string toString() const override;
  // The transform of the mesh's own box (a planar mesh gives the empty box).
  t_BBox bbox() override;
  // The key given at construction ("" shares nothing).
  std::string hash() override { return m_Key; }

  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> m_Mesh;

  const std::string &name() const { return m_Name; }
  bool flag() const { return m_Flag; }

private:
  std::string m_Name;
  std::string m_Key;
  bool m_Flag;
};
