/*
 * Computes the vertices and matrices of the overlays without drawing and without keeping state
 * between calls. Circles and boxes are built in a simple local space, and a companion matrix
 * places them in the scene. For regions, nearFar recovers the plane distances from a projection,
 * screenRectangle bounds a box on the screen, and rectangleOutline carries that rectangle back
 * into world space.
 */
#include "librenderer/OverlayGeometry.h"

#include "LibOrn/Math/Vector.h"

#include <cmath>

namespace Overlay {

std::vector<t_Vec3> ring(int count, float radius)
{
  std::vector<t_Vec3> points;
  points.reserve(size_t(count));
  points.push_back(t_Vec3(radius, 0.0f, 0.0f));
  const double twoPi = 6.283185307179586;
  for (int k = 1; k < count; ++k) {
    // Dividing by count - 1 makes the last point repeat the first: count 5 gives 0, 90, 180, 270
    // and 360 degrees. With count 1 the loop never runs, so nothing is divided by zero.
    const float angle = float(double(k) * twoPi / double(count - 1));
    const float c = float(std::cos(double(angle)));
    const float s = float(std::sin(double(angle)));
    points.push_back(t_Vec3(radius * c, radius * s, 0.0f));
  }
  return points;
}

bool circleDrawable(const t_Vec3 &normal)
{
  return !(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z < 1e-6f);
}

t_Matrix circleModel(const t_Vec3 &centre, const t_Vec3 &normal)
{
  const std::pair<t_Vec3, t_Vec3> uv = LibOrn::Math::frame(normal);
  const t_Vec3 &u = uv.first;
  const t_Vec3 &v = uv.second;
  // The arguments run row by row, so u, v and normal form the columns. A normal that is not of
  // unit length stretches only z, which a ring at z = 0 does not show.
  const t_Matrix basis(u.x, v.x, normal.x, 0.0f, u.y, v.y, normal.y, 0.0f, u.z, v.z, normal.z, 0.0f, 0.0f,
                       0.0f, 0.0f, 1.0f);
  return t_Matrix::translation(centre) * basis;
}

std::vector<t_Vec3> unitCubeEdges()
{
  const t_Vec3 o(0, 0, 0), x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  const t_Vec3 xy(1, 1, 0), xz(1, 0, 1), yz(0, 1, 1), xyz(1, 1, 1);
  return {o, x, o, y, o, z, xyz, yz, xyz, xz, xyz, xy, x, xy, x, xz, y, xy, y, yz, z, yz, z, xz};
}

t_Matrix boxModel(const t_Box &box)
{
  const t_Vec3 extent(box.maxs.x - box.mins.x, box.maxs.y - box.mins.y, box.maxs.z - box.mins.z);
  // The scale acts first. For a box from (1, 2, 3) to (3, 5, 4), corner (1, 1, 1) becomes (2, 3,
  // 1), then (3, 5, 4).
  return t_Matrix::translation(box.mins) * t_Matrix::scale(extent);
}

std::vector<t_Vec3> rectangleOutline(float zNear, float zFar, const t_Matrix &clip, const t_Rect &rect)
{
  const t_Matrix K = clip.inverse();
  // First three rows of K applied to a clip vector; the callers' clip
  // matrices give w = 1 on both planes, so nothing is divided.
  auto apply = [&K](float a, float b, float c, float d) {
    const LibOrn::Math::Tuple<float, 4> q = K.mul(LibOrn::Math::Tuple<float, 4>(a, b, c, d));
    return t_Vec3(q.x, q.y, q.z);
  };
  // Undoes the perspective divide: w is the plane's distance, and normalised depth is -1 on the
  // near plane and +1 on the far one. With zNear 2, x = 0.5 becomes 1.
  auto nearPoint = [&](float x, float y) { return apply(zNear * x, zNear * y, -zNear, zNear); };
  auto farPoint = [&](float x, float y) { return apply(zFar * x, zFar * y, zFar, zFar); };
  const float x0 = rect.mins.x, y0 = rect.mins.y, x1 = rect.maxs.x, y1 = rect.maxs.y;
  const t_Vec3 n00 = nearPoint(x0, y0), n01 = nearPoint(x0, y1), n11 = nearPoint(x1, y1),
               n10 = nearPoint(x1, y0);
  const t_Vec3 f00 = farPoint(x0, y0), f01 = farPoint(x0, y1), f11 = farPoint(x1, y1), f10 = farPoint(x1, y0);
  return {n00, n01, n01, n11, n11, n10, n10, n00, f00, f01, f01, f11,
          f11, f10, f10, f00, n00, f00, n01, f01, n11, f11, n10, f10};
}

t_Rect screenRectangle(const t_Matrix &clip, const t_Box &box)
{
  t_Rect rect;
  if (!box.mins.allLt(box.maxs)) {
    return rect;
  }
  // Bits 0, 1 and 2 choose max or min on x, y and z; corner 5 is max x, min y, max z.
  for (int corner = 0; corner < 8; ++corner) {
    const t_Vec3 p((corner & 1) ? box.maxs.x : box.mins.x, (corner & 2) ? box.maxs.y : box.mins.y,
                   (corner & 4) ? box.maxs.z : box.mins.z);
    rect.addPoint(project<float>(clip, p));
  }
  return rect;
}

void nearFar(const t_Matrix &P, float &zNear, float &zFar)
{
  // With planes at 1 and 3, P(2,2) is -2 and P(2,3) is -3, giving -3 / -3 = 1 and -3 / -1 = 3.
  zNear = P.at(2, 3) / (P.at(2, 2) - 1.0f);
  zFar = P.at(2, 3) / (P.at(2, 2) + 1.0f);
}

} // namespace Overlay
