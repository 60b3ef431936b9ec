#include "libcsg_context/Frustum.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>

void Frustum::getZNearFar(float &zNear, float &zFar) const
{
  const t_Matrix &p = m_Projection;
  if (p.at(3, 2) < 0.0f) {
    zNear = p.at(2, 3) / (p.at(2, 2) - 1.0f);
    zFar = p.at(2, 3) / (p.at(2, 2) + 1.0f);
  } else {
    zNear = 1.0f;
    zFar = 1.0f;
  }
}

void Frustum::updateFlipOrient()
{
  m_FlipOrient = !(m_Projection.at(3, 2) < 0.0f);
}

void Frustum::setPerspective(const t_Matrix &projection)
{
  m_Projection = projection;
  updateFlipOrient();
}

void Frustum::setView(const t_Matrix &view)
{
  m_View = view;
}

Frustum::t_Box Frustum::getProcessingBoxMM() const
{
  {
    // Checked on the transpose so that the report reads as the column-major
    // element (2, 3): row 3, column 2 here.
    const t_Matrix mat = m_Projection.transpose();
    orn_assert(mat.at(2, 3) == 0.0f);
  }
  const t_Matrix &mat = m_Projection;
  t_Box box;
  for (int i = 0; i < 3; ++i) {
    float mn = -(mat.at(i, 3) + 1.0f) / mat.at(i, i);
    float mx = (mn * mat.at(i, i) + 2.0f) / mat.at(i, i);
    box.mins[i] = mn;
    box.maxs[i] = mx;
  }
  return box;
}

Frustum Frustum::orthographicProcessingFrustum(const t_Box &box, int axis)
{
  Frustum f;
  // The matrix that maps the box itself onto [-1, 1]^3, read back as the
  // processing box: equal to the given box up to rounding.
  t_Matrix fit;
  for (int i = 0; i < 3; ++i) {
    float lo = box.mins[i];
    float hi = box.maxs[i];
    fit.at(i, i) = 2.0f / (hi - lo);
    fit.at(i, 3) = -(hi + lo) / (hi - lo);
  }
  f.setPerspective(fit);
  t_Box b = f.getProcessingBoxMM();

  float side = std::max(b.maxs[0] - b.mins[0], std::max(b.maxs[1] - b.mins[1], b.maxs[2] - b.mins[2]));
  LibOrn::Math::Tuple<float, 3> c = (b.mins + b.maxs) * 0.5f;
  t_Box cube(LibOrn::Math::Tuple<float, 3>(0.0f), LibOrn::Math::Tuple<float, 3>(side)); // checks side >= 0
  (void)cube;

  t_Matrix proj;
  for (int i = 0; i < 3; ++i) {
    proj.at(i, i) = 2.0f / side;
    proj.at(i, 3) = -1.0f;
  }
  proj.at(3, 3) = 1.0f;
  f.setPerspective(proj);

  // Which world axis becomes view x, y and z (depth).
  static const int c_Rows[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
  t_Matrix view;
  if (axis >= 0 && axis < 3) {
    float h = side * 0.5f;
    view = t_Matrix(); // identity, rows rewritten below
    for (int r = 0; r < 3; ++r) {
      int w = c_Rows[axis][r];
      for (int k = 0; k < 3; ++k) {
        view.at(r, k) = (k == w) ? 1.0f : 0.0f;
      }
      view.at(r, 3) = h - c[w];
    }
  }
  f.setView(view);
  return f;
}
