#pragma once
// The rasterizable form of every leaf that is, or becomes, a triangle mesh
// (mesh nodes, cones, spheres): the leaf's triangles uploaded once and drawn
// with the buffer's insertion program, so every covered pixel gets one
// fragment record per surface crossing.  Never progressive, never in error.
//
// T_Buffer is the fragment-list buffer drawn into; insert() only draws (the
// buffer's draw loop has set the model matrix, id and orientation).

#include "libcsg_context/PrimitiveMesh.h"
#include "libcsg_context/RasterizablePrimitives.h"

#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_tessellated.h"

#include "LibOrn/Memory/AutoPtr.h"

template <class T_Buffer> class CSGScenePrimitive : public RasterizablePrimitivesT<T_Buffer>
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> t_Mesh;
  typedef RasterizablePrimitives::t_Box t_Box;

  LibOrn::Memory::Pointer::AutoPtr<PrimitiveMesh> m_Renderer;
  t_Mesh m_Mesh; // shared with the node

  void createRenderer(t_CSGTreeHandle tree) override
  {
    if (CSGTree_mesh *mesh = dynamic_cast<CSGTree_mesh *>(tree.raw())) {
      m_Mesh = mesh->m_Mesh;
    } else if (CSGTree_tessellated *tess = dynamic_cast<CSGTree_tessellated *>(tree.raw())) {
      // Re-tessellated for the node's own transform when the global factor
      // or mode changed since (the context tessellated it for its placement).
      m_Mesh = tess->mesh();
    }
    m_Renderer = nullptr;
    m_Renderer = LibOrn::Memory::Pointer::AutoPtr<PrimitiveMesh>(new PrimitiveMesh(m_Mesh));
    m_Box = m_Mesh.isNull() ? t_Box() : m_Mesh->bbox();
  }

  // The mesh's own box (empty for a leaf without mesh, which draws nothing).
  const t_Box &untransformed_bbox() override { return m_Box; }

  void insert(T_Buffer *, int, t_CSGTreeHandle, bool) override { m_Renderer->render(); }

private:
  t_Box m_Box;
};
