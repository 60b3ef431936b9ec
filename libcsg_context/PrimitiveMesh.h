#pragma once
// The GPU copy of a triangle mesh for fragment insertion: positions only
// (attribute 0, three floats per vertex) and 32-bit triangle indices.

#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Mesh/TriangleMesh.h"

class PrimitiveMesh
{
public:
  // Uploads mesh (a null mesh gives an empty one that draws nothing).
  explicit PrimitiveMesh(const LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> &mesh);
  ~PrimitiveMesh();
  // Draws every triangle with the current program.
  void render() const;
  unsigned int numIndices() const { return m_NumIndices; }

private:
  unsigned int m_VAO = 0;
  unsigned int m_Buffers[2] = {0, 0};
  unsigned int m_NumIndices = 0;

  PrimitiveMesh(const PrimitiveMesh &) = delete;
  PrimitiveMesh &operator=(const PrimitiveMesh &) = delete;
};
