#pragma once
// The vertices and matrices of the scene renderers' overlays, free of
// OpenGL: the axis gizmo, the hover circle, the magnet symbol, box edges and
// the outline of a screen rectangle between the near and far planes.
//
// Conventions: matrices are row-major and act on column vectors; scene
// units are millimetres; angles are radians.  A box is empty on an axis
// when its min is not below its max.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

#include <vector>

// x and y of m x (p, 1), each divided by that product's w: the normalised
// device coordinates of p.  w is not tested: a point on the camera plane
// (w = 0) gives infinite or not-a-number coordinates.
template <class T>
LibOrn::Math::Tuple<T, 2> project(const LibOrn::Math::Matrix4x4<T> &m, const LibOrn::Math::Tuple<T, 3> &p)
{
  const LibOrn::Math::Tuple<T, 4> q = m.mul(LibOrn::Math::Tuple<T, 4>(p.x, p.y, p.z, T(1)));
  return LibOrn::Math::Tuple<T, 2>(q.x / q.w, q.y / q.w);
}

namespace Overlay {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Math::Tuple<float, 3> t_Vec3;
typedef LibOrn::Geometry::AAB<3, float> t_Box;
typedef LibOrn::Geometry::AAB<2, float> t_Rect;

// Vertices of the hover circle and of the magnet ring.
const int c_CircleVertices = 64;
const int c_MagnetRingVertices = 90;
// Radius of the magnet ring and length of its axis segment, mm.
const float c_MagnetRadius = 2.5f;
const float c_MagnetAxisLength = 1.0f;
// Side of the axis gizmo's square, pixels.
const int c_AxisGizmoSide = 256;

// count points (r cos a_k, r sin a_k, 0), a_0 = 0 and a_k = k 2pi/(count-1):
// the last point closes the ring on the first up to rounding.  count >= 2.
std::vector<t_Vec3> ring(int count, float radius);

// The hover circle's placement: translation to centre times the basis whose
// columns are the frame (u, v) of normal and normal itself (not
// normalised).  LibOrn::Math::frame's Fatal passes through for a normal it
// cannot frame.
t_Matrix circleModel(const t_Vec3 &centre, const t_Vec3 &normal);
// Whether renderCircle draws anything for normal (squared length >= 1e-6).
bool circleDrawable(const t_Vec3 &normal);

// The 12 edges of the unit cube, 24 positions: three from (0,0,0), three
// from (1,1,1), then the six joining the other corners.
std::vector<t_Vec3> unitCubeEdges();
// Translation to box.mins times the scale by the box's extents: takes the
// unit cube onto the box.
t_Matrix boxModel(const t_Box &box);

// The outline of rect (normalised device coordinates of clip) between the
// planes at distances zNear and zFar: four near edges, four far edges, four
// joining edges, 24 world positions.  clip is projection x view of a
// perspective projection with those distances.  A singular clip throws
// Fatal "Matrix4x4::inverse - nul determinant".
std::vector<t_Vec3> rectangleOutline(float zNear, float zFar, const t_Matrix &clip, const t_Rect &rect);

// The screen rectangle of box under clip: the bounds of its eight projected
// corners; the empty rectangle when the box is empty on some axis.
t_Rect screenRectangle(const t_Matrix &clip, const t_Box &box);

// Near and far distances of a perspective projection P:
// P(2,3) / (P(2,2) - 1) and P(2,3) / (P(2,2) + 1).
void nearFar(const t_Matrix &P, float &zNear, float &zFar);

} // namespace Overlay
