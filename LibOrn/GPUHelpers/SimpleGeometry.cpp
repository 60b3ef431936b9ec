/*
 * Draws position-only meshes, by default of the class through one shader program that all
 * instances share. The first constructor creates the program and the last destructor deletes it,
 * counted in s_NumInstances. The matrices and colour live in the instance, and render sends them
 * after begin(), so instances do not disturb each other's values.
 */
#include "LibOrn/GPUHelpers/SimpleGeometry.h"

#include "AutoBindShader/sh_simplegeometry.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLCommon.h"

namespace LibOrn {
namespace GPUHelpers {

int SimpleGeometry::s_NumInstances = 0;
SimpleGeometry::t_Context *SimpleGeometry::s_Context = nullptr;

SimpleGeometry::SimpleGeometry()
    : m_Mesh(new t_Mesh()), m_ModelView(Math::Matrix4x4<float>::identity()),
      m_Projection(Math::Matrix4x4<float>::identity()), m_Color(0.0f, 0.0f, 0.0f, 1.0f)
{
  if (s_NumInstances == 0) {
    orn_assert(s_Context == nullptr);
    t_Context *context = new t_Context();
    try {
      context->init();
    } catch (...) {
      delete context;
      throw;
    }
    s_Context = context;
  }
  // Raised only after init has succeeded, so a throwing constructor leaves the count at 0 and the
  // next instance tries again.
  ++s_NumInstances;
}

SimpleGeometry::~SimpleGeometry()
{
  if (s_NumInstances == 1) {
    orn_assert(s_Context != nullptr);
    s_Context->terminate();
    delete s_Context;
    s_Context = nullptr;
  }
  --s_NumInstances;
  m_Mesh = nullptr;
}

void SimpleGeometry::render(bool useSharedProgram)
{
  if (useSharedProgram) {
    s_Context->begin();
    s_Context->t_matrix.set(m_ModelView);
    s_Context->p_matrix.set(m_Projection);
    s_Context->u_color.set(m_Color);
  }
  const t_Mesh::mesh_descriptor &d = m_Mesh->descriptor();
  glBindVertexArray(d.vao);
  glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
  // With a buffer bound, the pointer argument is a byte offset into it; stride 0 means tightly
  // packed points of 12 bytes.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void *>(size_t(d.offsets[0])));
  glEnableVertexAttribArray(0);
  glDrawArrays(d.primType, 0, d.numVertices);
  glDisableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
  if (useSharedProgram) {
    s_Context->end();
  }
}

SimpleQuad::SimpleQuad()
{
  // The strip's triangles, (0,1) (0,0) (1,1) and (1,1) (0,0) (1,0), both wind counter-clockwise.
  m_Mesh->begin(GL_TRIANGLE_STRIP);
  m_Mesh->vertex_3(0, 1, 0);
  m_Mesh->vertex_3(0, 0, 0);
  m_Mesh->vertex_3(1, 1, 0);
  m_Mesh->vertex_3(1, 0, 0);
  m_Mesh->end();
}

SimpleQuad::~SimpleQuad() {}

} // namespace GPUHelpers
} // namespace LibOrn
