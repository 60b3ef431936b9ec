#pragma once
// Preview geometry made of straight bars (rectangular prisms between two
// points) in one GPU triangle mesh with a colour, a normal and a clip value
// per vertex, drawn by one program all instances share.
//
//   AutoPtr<SimpleMesh> bars = new SimpleMesh();
//   bars->mesh().begin(GL_TRIANGLES);
//   bars->mesh().color0_4(1, 0, 0, 1);     // current colour (and
//   bars->mesh().texcoord0_1(z);           //  clip value) of the next bars
//   bars->addBar(p0, p1, axes, size0, size1);
//   bars->mesh().end();                    // uploads
//   bars->begin(); bars->setViewProj(proj * view); bars->setAlpha(1);
//   bars->mesh().render(); bars->end();
//
// The add operations append vertices to the recording with the mesh's
// current colour and clip value; they check nothing (degenerate bars give
// zero normals or collapsed corners, non-finite input passes through).
// Instances are created, recorded and drawn on the thread that owns the
// OpenGL context.

#include "LibOrn/GPUMesh/GPUMesh.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <utility>

namespace AutoBindShader {
template <class T> class Shader;
class sh_simplemesh_precompiled;
} // namespace AutoBindShader

namespace LibOrn {
namespace GPUHelpers {

class SimpleMesh
{
public:
  typedef Mesh::MVF_POSITION<float, 3> t_Position;
  typedef Mesh::MVF_COLOR0<float, 4> t_Color;
  typedef Mesh::MVF_NORMAL<float, 3> t_Normal;
  typedef Mesh::MVF_TEXCOORD0<float, 1> t_Clip;
  typedef GPUMesh::GPUMesh_generic<GPUMesh::CompilePolicy_GL_VBO,
                                   LOKI_TYPELIST_4(t_Position, t_Color, t_Normal, t_Clip), Loki::NullType>
      t_Mesh;
  typedef AutoBindShader::Shader<AutoBindShader::sh_simplemesh_precompiled> t_Context;
  typedef Math::Tuple<float, 3> v3f;
  typedef Math::Tuple<float, 2> v2f;

  // Vertices per bar.
  static const int c_BarVertices = 36;
  static const int c_FlatBarVertices = 24;

  SimpleMesh();
  ~SimpleMesh();
  SimpleMesh(const SimpleMesh &) = delete;
  SimpleMesh &operator=(const SimpleMesh &) = delete;

  // The closed prism from p0 to p1 (12 triangles).  axes: the cross-section
  // axes u and v, used as given (their lengths scale the section); size0,
  // size1: the full extents along u and v at p0 and at p1.  Faces wind
  // counter-clockwise seen from inside (normals inward) when u x v points
  // from p0 to p1, outward otherwise.
  void addBar(v3f p0, v3f p1, std::pair<v3f, v3f> axes, v2f size0, v2f size1);

  // The four sides (8 triangles) of a bar from p0 to p1 whose height is
  // vertical, mitred against the segments prev-p0 and p1-next of a
  // polyline: sizes are (width, height) at p0 and at p1.  Only the
  // horizontal directions count for the mitre; a turn sharper than about
  // 151 degrees leaves that end square.
  void addFlatBar(v3f prev, v3f p0, v3f p1, v3f next, v2f size0, v2f size1);
  void addFlatBar(v3f prev, v3f p0, v3f p1, v3f next, v2f size)
  {
    addFlatBar(prev, p0, p1, next, size, size);
  }

  // Program use; the setters act on the shared program, between begin()
  // and end().
  void begin();
  void end();
  // Projection x view (the normals go through the same matrix).
  void setViewProj(const Math::Matrix4x4<float> &m);
  // Factor on the colours' alpha.
  void setAlpha(float a);
  // Fragments whose clip value exceeds c are discarded (1e9 at creation).
  void setClip(float c);
  // Shading from the normals (on at creation) or plain colours.
  void setLightingEnabled(bool on);

  // The recording: begin(GL_TRIANGLES), current colour / clip value,
  // add..., end(), render().
  t_Mesh &mesh() { return *m_Mesh; }
  Memory::Pointer::AutoPtr<t_Mesh> m_Mesh;

  static int numInstances() { return s_NumInstances; }
  static t_Context *context() { return s_Context; }

private:
  // Corners of a bar: [end][side along the first axis][side along the
  // second], index 0 for the minus side.
  typedef v3f t_Corners[2][2][2];
  // Corner (e, a, b) = p[e] -/+ across[e] -/+ up[e]: the half extents of
  // each end along the section's two directions.
  static void barCorners(const v3f (&p)[2], const v3f (&across)[2], const v3f (&up)[2], t_Corners &c);
  // The four sides in face order, then the caps at p0 and p1 when asked.
  void addPrism(const t_Corners &c, bool caps);
  // One face: two triangles carrying the normal of the first.
  void addFace(const v3f &a, const v3f &b, const v3f &c, const v3f &d, const v3f &e, const v3f &f);

  static int s_NumInstances;
  static t_Context *s_Context;
};

} // namespace GPUHelpers
} // namespace LibOrn
