#pragma once
// The camera of a GPU processing pass: projection, view, and whether the
// rasterizer's facing must be inverted so that "front facing" keeps meaning
// "the pixel's ray enters the solid here".
//
// A plain value: copied freely, no GL calls.  Matrices are row-major and act
// on column vectors; P[r][c] is the element in row r, column c.  P is a
// perspective matrix exactly when P[3][2] < 0.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"

class Frustum
{
public:
  typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
  typedef LibOrn::Geometry::AAB<3, float> t_Box;

  t_Matrix m_Projection;
  t_Matrix m_View;
  // True when m_Projection is not a perspective matrix: orthographic
  // processing matrices map view z increasing away from the eye, so the
  // rasterizer reports the faces turned to the viewer as back faces.
  bool m_FlipOrient = false;

  // Depth range used for depth quantization: near and far distances of a
  // perspective matrix, both 1 otherwise (also when P[3][2] is NaN).
  void getZNearFar(float &zNear, float &zFar) const;
  // m_FlipOrient = not (P[3][2] < 0).
  void updateFlipOrient();
  // Copies the matrix (perspective or orthographic) and updates the flag.
  void setPerspective(const t_Matrix &projection);
  // Copies the matrix; the flag is unchanged.
  void setView(const t_Matrix &view);
  // The view-space box (millimetres) that an orthographic projection maps
  // onto [-1, 1]^3, corner by corner without reordering (an axis with a
  // negative scale gives max < min).  The view matrix is not applied.
  // Precondition: P[3][2] == 0 exactly (assertion).
  t_Box getProcessingBoxMM() const;

  // The frustum that frames the cube around box (side: the box's largest
  // side) orthographically, looking along world z (axis 0), world y
  // (axis 1) or world x (axis 2); any other axis keeps the identity view.
  // The box must not be inverted (assertion).
  static Frustum orthographicProcessingFrustum(const t_Box &box, int axis);
};
