/*
 * Describes the vertex record to GL through a table of attributes and copies a skeleton into
 * buffers behind one vertex array object. generate() walks that table to place the attributes, so
 * its order and sizes must follow the record's layout. Afterwards binding m_VAO brings back the
 * attributes and the index buffer together.
 */
#include "plugins/brivo-previewers/PluginSpherePreviewer/Skeleton.h"

#include "vorl/vorl.h"

namespace nubo {

// Offsets follow from the order: 3, 3, 2 and 1 components of 4 bytes give 0, 12, 24 and 32. The
// last stays an integer because a float cannot hold every 32-bit word exactly.
const SpheresPolicyPreviewer::Attribute SpheresPolicyPreviewer::attributes[4] = {
    {0, 3, GL_FLOAT, false, 4, true},
    {1, 3, GL_FLOAT, true, 4, true},
    {2, 2, GL_FLOAT, false, 4, true},
    {3, 1, GL_UNSIGNED_INT, false, 4, false},
};

} // namespace nubo

namespace tessora {

template <class T_Policy>
void GPUSkeletonT<T_Policy>::generate(const std::vector<typename T_Policy::Vertex> &vertices,
                                      const std::vector<int> &elementVertices)
{
  const GLsizei stride = GLsizei(sizeof(typename T_Policy::Vertex));
  glGenVertexArrays(1, &m_VAO);
  glBindVertexArray(m_VAO);
  glGenBuffers(1, &m_VertexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
  const size_t vertexBytes = vertices.size() * sizeof(typename T_Policy::Vertex);
  m_NbVertices = unsigned(vertexBytes / size_t(stride));
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexBytes), vertices.empty() ? nullptr : vertices.data(),
               GL_STATIC_DRAW);
  size_t offset = 0;
  for (const auto &a : T_Policy::attributes) {
    const void *at = reinterpret_cast<const void *>(offset);
    if (a.floating) {
      glVertexAttribPointer(a.location, a.components, a.type, a.normalized ? GL_TRUE : GL_FALSE, stride, at);
    } else if (a.type == GL_DOUBLE) {
      glVertexAttribLPointer(a.location, a.components, a.type, stride, at);
    } else {
      glVertexAttribIPointer(a.location, a.components, a.type, stride, at);
    }
    glEnableVertexAttribArray(a.location);
    offset += size_t(a.components * a.componentSize);
  }
  const size_t indexBytes = elementVertices.size() * sizeof(int);
  // An edge is two 4-byte indices, so 10 indices, 40 bytes, give 5 edges.
  m_NbEdges = unsigned(indexBytes / 8);
  glGenBuffers(1, &m_IndexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(m_NbEdges) * 8),
               elementVertices.empty() ? nullptr : elementVertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The index buffer's binding belongs to the vertex array object; unbinding that buffer before
  // this line would detach it.
  glBindVertexArray(0);
}

template <class T_Policy> void GPUSkeletonT<T_Policy>::release()
{
  if (m_VertexBuffer != 0) {
    glDeleteBuffers(1, &m_VertexBuffer);
  }
  if (m_IndexBuffer != 0) {
    glDeleteBuffers(1, &m_IndexBuffer);
  }
  if (m_VAO != 0) {
    glDeleteVertexArrays(1, &m_VAO);
  }
  // Zeroed names make a second call, such as the destructor's, do nothing.
  m_VertexBuffer = m_IndexBuffer = m_VAO = 0;
}

template class GPUSkeletonT<nubo::SpheresPolicyPreviewer>;

} // namespace tessora
