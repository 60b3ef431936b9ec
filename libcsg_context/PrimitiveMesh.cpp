#include "libcsg_context/PrimitiveMesh.h"

#include "LibOrn/GLHelpers/GLException.h"

#include "vorl/vorl.h"

#include <vector>

PrimitiveMesh::PrimitiveMesh(const LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> &mesh)
{
  vorl::requireContext();
  if (mesh.isNull() || mesh->numVertices() == 0 || mesh->numTriangles() == 0) {
    return;
  }
  const unsigned nv = mesh->numVertices();
  const unsigned nt = mesh->numTriangles();
  std::vector<float> pos(size_t(nv) * 3);
  for (unsigned i = 0; i < nv; ++i) {
    const LibOrn::Mesh::TriangleMesh::t_Pos &p = mesh->posAt(i);
    pos[3 * i] = p[0];
    pos[3 * i + 1] = p[1];
    pos[3 * i + 2] = p[2];
  }
  std::vector<unsigned> idx(size_t(nt) * 3);
  for (unsigned t = 0; t < nt; ++t) {
    const LibOrn::Mesh::TriangleMesh::t_Triangle &tri = mesh->triangleAt(t);
    idx[3 * t] = tri[0];
    idx[3 * t + 1] = tri[1];
    idx[3 * t + 2] = tri[2];
  }
  LIBORN_GL_CHECK_ERROR;
  glGenVertexArrays(1, &m_VAO);
  glBindVertexArray(m_VAO);
  glGenBuffers(2, m_Buffers);
  glBindBuffer(GL_ARRAY_BUFFER, m_Buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(pos.size() * sizeof(float)), pos.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_Buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(unsigned)), idx.data(),
               GL_STATIC_DRAW);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  m_NumIndices = unsigned(idx.size());
  LIBORN_GL_CHECK_ERROR;
}

PrimitiveMesh::~PrimitiveMesh()
{
  if (m_VAO != 0) {
    glDeleteBuffers(2, m_Buffers);
    glDeleteVertexArrays(1, &m_VAO);
  }
}

namespace {

// Triangles drawn since the last flush (the GL context lives on one
// thread).  A tiling rasterizer bins every triangle of the unflushed draws
// in memory before it rasterizes any: hundreds of thousands of triangles
// drawn in a row would hold tens of megabytes of it.
thread_local unsigned long long t_UnflushedTriangles = 0;
const unsigned long long c_FlushTriangles = 65536;

} // namespace

void PrimitiveMesh::render() const
{
  if (m_NumIndices == 0) {
    return;
  }
  glBindVertexArray(m_VAO);
  glDrawElements(GL_TRIANGLES, GLsizei(m_NumIndices), GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
  t_UnflushedTriangles += m_NumIndices / 3;
  if (t_UnflushedTriangles >= c_FlushTriangles) {
    glFlush();
    t_UnflushedTriangles = 0;
  }
}
