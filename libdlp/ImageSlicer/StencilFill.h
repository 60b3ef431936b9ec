#pragma once
// Filling polygons on the GPU without triangulation: each ring becomes a
// fan of triangles over its own points, every fan is drawn once into the
// stencil with the invert operation (colour writes off), so that the
// stencil ends odd exactly where an odd number of triangles cover a pixel,
// that is inside the polygons under the even-odd rule, holes included; then
// the fans are drawn again with the colour where the stencil is not 0.
//
// Which triangles a ring is cut into does not change what is lit: the
// parity of the triangles covering a point is the ring's parity there for
// any cut of the ring into triangles over its own points, and the
// rasteriser's tie rule gives each point on a shared edge to one side only.
// A ring of integer points (the layer pixels) is cut in halves
// recursively, so that its triangles stay wide: the software rasteriser
// spends per block of pixels a triangle touches, and the long slivers of a
// fan from one point touch several times more of them.
//
// Used by the resin layer rasteriser and the resin infill adaptor.  Main
// thread only: every call needs the current OpenGL context.

#include "LibOrn/GPUMesh/GPUMesh.h"
#include "LibOrn/Math/Matrix4x4.h"

#include "clipper/clipper.hpp"

#include <functional>
#include <vector>

class StencilFanMesh
{
public:
  StencilFanMesh() : m_Mesh(0) {}
  StencilFanMesh(const StencilFanMesh &) = delete;
  StencilFanMesh &operator=(const StencilFanMesh &) = delete;

  // Appends one ring as a fan from its first point, its points mapped by
  // `map` (integer grid point to the fan's 2D vertex, in the units of the
  // drawing transform).  A ring of fewer than three points adds its
  // vertices but no triangle.
  void addRing(const ClipperLib::Path &ring,
               const std::function<void(const ClipperLib::IntPoint &, float &, float &)> &map);
  // The same with the points as they are (whole units: no point lands on a
  // pixel's centre or sample), cut in halves recursively.
  void addRing(const ClipperLib::Path &ring);
  void addRings(const ClipperLib::Paths &rings);
  // The ring's points as they are, as a fan from its first point: for
  // rings drawn without a parity pass (drainage holes), where what the
  // triangles cover is what is drawn, so their cut matters.
  void addFanRing(const ClipperLib::Path &ring);
  bool hasTriangles() const { return m_NumIndices > 0; }
  size_t numVertices() const { return m_NumVertices; }
  // Uploads what was added (once); draw() needs it.
  void upload();
  // Draws the triangles under the current program (vertex attribute 0).
  void draw();

private:
  // Appends the ring's points, mapped, as vertices (Fatal when they would
  // pass the 32-bit indices); the index of the first.
  template <class T_Map> unsigned appendVertices(const ClipperLib::Path &ring, const T_Map &map);

  typedef LibOrn::Mesh::MVF_POSITION<float, 2> t_Pos2;
  LibOrn::GPUMesh::GPUMesh_Indexed_VertexBuffer<LOKI_TYPELIST_1(t_Pos2), unsigned> m_Mesh;
  size_t m_NumVertices = 0;
  size_t m_NumIndices = 0;
  bool m_Begun = false;
  bool m_Uploaded = false;
};

namespace StencilFill {

// Viewport (0, 0, w, h); colour cleared to (0, 0, 0, 0) and stencil to 0;
// depth test, face culling, blending and scissor test off.  The target must
// be bound.
void beginTarget(int w, int h);
// The orthographic map of the pixel box [minX, maxX] x [minY, maxY] onto
// clip space (no flip; z kept at 0 for z = 0).  Needs minX < maxX, minY <
// maxY.
LibOrn::Math::Matrix4x4<float> pixelBoxTransform(float minX, float maxX, float minY, float maxY);
// Reads the red channel of the bound read framebuffer's colour attachment 0,
// w x h bytes row by row from the bottom, into `out` (w x h bytes).
void readRed(int w, int h, void *out);
// Stencil test on, write mask 0xFF, ALWAYS, INVERT on every outcome of
// both faces, colour writes off: the parity pass.
void beginParityPass();
// NOTEQUAL 0 with KEEP, colour writes on: the colour pass.
void beginColourPass();
// Stencil test off, colour writes on.
void end();

} // namespace StencilFill

// Saves what the resin drawing changes (framebuffer bindings, viewport,
// depth test, face culling, blending, scissor and stencil tests, colour
// mask, pack alignment) and puts it back when it goes out of scope, so that
// a job step leaves the interface's drawing state as it found it.
class GLDrawStateGuard
{
public:
  GLDrawStateGuard();
  ~GLDrawStateGuard();
  GLDrawStateGuard(const GLDrawStateGuard &) = delete;
  GLDrawStateGuard &operator=(const GLDrawStateGuard &) = delete;

private:
  int m_DrawFramebuffer = 0, m_ReadFramebuffer = 0;
  int m_Viewport[4] = {0, 0, 0, 0};
  unsigned char m_ColourMask[4] = {1, 1, 1, 1};
  int m_PackAlignment = 4;
  bool m_Depth = false, m_Cull = false, m_Blend = false, m_Scissor = false, m_Stencil = false;
};
