/*
 * Wraps a shared triangle mesh with a name, flag and key, and derives the box from the mesh and
 * the current transform on each call.
 */
#include "libcsgtree/CSGTree_mesh.h"

CSGTree_mesh::CSGTree_mesh(LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> mesh,
                           std::string name, bool flag, std::string key)
    : m_Mesh(mesh), m_Name(name), m_Key(key), m_Flag(flag)
{
}

CSGTree_mesh::~CSGTree_mesh() {}

CSGTree *CSGTree_mesh::clone()
{
  CSGTree_mesh *copy = new CSGTree_mesh(m_Mesh, m_Name, m_Flag, m_Key);
  // The constructor does not take the transform, so it is copied separately.
  copy->m_Transform = m_Transform;
  return copy;
}

std::string CSGTree_mesh::toString() const
{
  return "<mesh: " + m_Name + ">";
}

CSGTree::t_BBox CSGTree_mesh::bbox()
{
  return m_Transform * m_Mesh->bbox();
}
