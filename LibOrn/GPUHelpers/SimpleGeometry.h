#pragma once
// Drawables made of positions only: a GPU mesh of 3D points with one
// primitive type, drawn in one flat colour through the shader program all
// instances share (render(true)), or under the caller's current program
// (render(false), the points feeding attribute 0).
//
// SimpleQuad is the unit square [0,1] x [0,1] at z = 0 as a four-vertex
// triangle strip, drawn by full-screen passes under their own programs.
//
// The shared program exists from the construction of the first live
// instance to the destruction of the last; instances are created and drawn
// on the thread that owns the OpenGL context.

#include "LibOrn/GPUMesh/GPUMesh.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

namespace AutoBindShader {
template <class T> class Shader;
class sh_simplegeometry_precompiled;
} // namespace AutoBindShader

namespace LibOrn {
namespace GPUHelpers {

class SimpleGeometry
{
public:
  typedef Mesh::MVF_POSITION<float, 3> t_Position;
  typedef GPUMesh::GPUMesh_generic<GPUMesh::CompilePolicy_GL_VBO, LOKI_TYPELIST_1(t_Position), Loki::NullType>
      t_Mesh;
  typedef AutoBindShader::Shader<AutoBindShader::sh_simplegeometry_precompiled> t_Context;

  SimpleGeometry();
  virtual ~SimpleGeometry();
  SimpleGeometry(const SimpleGeometry &) = delete;
  SimpleGeometry &operator=(const SimpleGeometry &) = delete;

  // Draws the recorded points; with 'useSharedProgram' in the instance's
  // colour and matrices.
  virtual void render(bool useSharedProgram);

  // Stored only; sent at the next render(true).
  void setModelView(Math::Matrix4x4<float> m) { m_ModelView = m; }
  void setProjection(Math::Matrix4x4<float> m) { m_Projection = m; }
  void setColor(Math::Tuple<float, 4> c) { m_Color = c; }

  // Owners record into the mesh: begin(primitive), vertex_3 per point, end().
  t_Mesh &mesh() { return *m_Mesh; }

  static int numInstances() { return s_NumInstances; }
  static t_Context *context() { return s_Context; }

protected:
  Memory::Pointer::AutoPtr<t_Mesh> m_Mesh;
  Math::Matrix4x4<float> m_ModelView;
  Math::Matrix4x4<float> m_Projection;
  Math::Tuple<float, 4> m_Color;

  static int s_NumInstances;
  static t_Context *s_Context;
};

class SimpleQuad : public SimpleGeometry
{
public:
  SimpleQuad();
  ~SimpleQuad() override;
};

} // namespace GPUHelpers
} // namespace LibOrn
