/*
 * Builds the cone and measures how far it must be scaled about the origin to reach a point or a
 * cube. kgon_cone comes first; its triangles become planes, its vertices the two boxes, and
 * set_cell_ordering then walks the search box and asks polyhedral_distance_if_smaller_than for the
 * distance of each cell. The tests divide by plane offsets and box limits, so they need the origin
 * strictly inside the cone and the winding that kgon_cone gives its triangles and silhouettes.
 */
#include "libinfiller/PolyhedralCells.h"

#include <algorithm>
#include <cmath>

namespace {

const float c_FloatMax = 3.4028235e38f;

} // namespace

unsigned kgon_cone(std::vector<Vec3<float>> &vertices, std::vector<Vec3<int>> &triangles, float angle,
                   unsigned k, float alpha, double &scale, std::vector<Vec2<int>> &silhouette_xy,
                   std::vector<Vec2<int>> &silhouette_yz, std::vector<Vec2<int>> &silhouette_zx,
                   bool half_step)
{
  vertices.clear();
  triangles.clear();
  const double sa = std::sin(double(angle));
  const float s2 = float(sa * sa);
  // Cotangent of the angle, which must lie strictly between 0 and 90 degrees: 0 would divide by
  // zero and 90 would shrink the ring to a point.
  const float cot = float(std::sqrt(double((1.0f - s2) / s2)));
  const float c = float(std::cos(M_PI / double(k)));
  const float B = s2 * (alpha * alpha * (s2 - 1.0f) + 1.0f);
  // The denominator is positive for alpha below 1 and reaches zero at 1, so a larger alpha raises
  // the apex without limit. At 45 degrees and alpha 0.5, B is 0.4375 and h about 1.215.
  const float h = 1.0f / (std::sqrt(B) / alpha - s2);
  // Dividing by c puts the middle of each ring edge, not its corners, at distance cot. The line
  // from there to the origin rises at exactly the given angle, and the sides, which end at the
  // higher apex, are steeper.
  const float R = cot / c;
  const float F = cot * 1.4142135f;
  const float G = F / (h + 1.0f);
  // Side of the largest axis-aligned cube that stands on the base and fits under the sides, found
  // by equating its half diagonal with the cone's width at the cube's top. With half_step and k %
  // 8 == 4 the ring has corners on the diagonals, which leaves room for a slightly larger cube.
  scale = k % 8 == 4 ? double(F / (c + G)) : double(F / (1.0f + G));

  vertices.push_back(Vec3<float>(0.0f, 0.0f, h));
  // Index 0 is the apex, at x = y = 0, so ring vertices on either side replace it.
  int xmax = 0, xmin = 0, ymax = 0, ymin = 0;
  const double o = half_step ? 0.5 : 0.0;
  for (unsigned i = 0; i < k; ++i) {
    const double theta = (double(i) + o) * 2.0 * M_PI / double(k);
    const Vec3<float> v(-R * float(std::sin(theta)), R * float(std::cos(theta)), -1.0f);
    vertices.push_back(v);
    const int idx = int(i + 1);
    silhouette_xy.push_back(Vec2<int>(idx, int((i + 1) % k) + 1));
    if (v.x > vertices[size_t(xmax)].x) {
      xmax = idx;
    }
    if (v.x < vertices[size_t(xmin)].x) {
      xmin = idx;
    }
    if (v.y > vertices[size_t(ymax)].y) {
      ymax = idx;
    }
    if (v.y < vertices[size_t(ymin)].y) {
      ymin = idx;
    }
  }
  // Seen on the axes (y, z) and (z, x) the cone is a triangle. Its edges run counterclockwise,
  // like the ring on (x, y), because silhouette_helper takes the inside to be on their left.
  silhouette_yz.push_back(Vec2<int>(0, ymin));
  silhouette_yz.push_back(Vec2<int>(ymin, ymax));
  silhouette_yz.push_back(Vec2<int>(ymax, 0));
  silhouette_zx.push_back(Vec2<int>(0, xmax));
  silhouette_zx.push_back(Vec2<int>(xmax, xmin));
  silhouette_zx.push_back(Vec2<int>(xmin, 0));
  // The k sides come before the base fan, whose triangles all share one plane. The first k + 1
  // triangles thus give each plane once, which is why that count is returned.
  for (unsigned i = 1; i <= k; ++i) {
    triangles.push_back(Vec3<int>(0, int(i % k) + 1, int(i)));
  }
  for (unsigned j = 2; j + 1 <= k; ++j) {
    triangles.push_back(Vec3<int>(1, int(j), int(j + 1)));
  }
  return k + 1;
}

Vec3<float> plane_three_points(const Vec3<float> &a, const Vec3<float> &b, const Vec3<float> &c, float &w)
{
  const Vec3<float> u = b - a, v = c - a;
  const Vec3<float> n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
  w = -(a.x * n.x + a.y * n.y + a.z * n.z);
  return n;
}

void get_planes_polyhedron(const std::vector<Vec3<float>> &vertices, const std::vector<Vec3<int>> &triangles,
                           std::vector<Vec4<float>> &planes, unsigned count)
{
  planes.clear();
  for (unsigned t = 0; t < count; ++t) {
    const Vec3<int> &tri = triangles[t];
    float w = 0.0f;
    const Vec3<float> n =
        plane_three_points(vertices[size_t(tri.x)], vertices[size_t(tri.y)], vertices[size_t(tri.z)], w);
    planes.push_back(Vec4<float>(n.x, n.y, n.z, w));
  }
}

void compute_reflected_bounding_box(const std::vector<Vec3<float>> &vertices, Vec3<float> &min,
                                    Vec3<float> &max)
{
  min = Vec3<float>(c_FloatMax);
  max = Vec3<float>(-c_FloatMax);
  for (const Vec3<float> &v : vertices) {
    for (int a = 0; a < 3; ++a) {
      min[a] = std::min(min[a], -v[a]);
      max[a] = std::max(max[a], -v[a]);
    }
  }
}

void bbox_search_bounds_for_given_distance(const std::vector<Vec3<float>> &vertices, float distance,
                                           Vec3<int> &min, Vec3<int> &max)
{
  min = Vec3<int>(2147483647);
  max = Vec3<int>(-2147483647);
  for (const Vec3<float> &v : vertices) {
    for (int a = 0; a < 3; ++a) {
      const float t = distance * v[a];
      // Negates and rounds away from zero, so that no cell touched by the scaled box is lost: 2.3
      // becomes -3 and -2.3 becomes 3.
      const int m = t > 0.0f ? -int(std::ceil(t)) : -int(std::floor(t));
      min[a] = std::min(min[a], m);
      max[a] = std::max(max[a], m);
    }
  }
}

float polyhedral_distance(const std::vector<Vec4<float>> &planes, const Vec3<float> &p)
{
  float best = -c_FloatMax;
  for (const Vec4<float> &pl : planes) {
    // Dividing by w cancels the length of the normal, so planes need no normalising. A vertex of
    // the cone measures 1, and (0, 0, -2) measures 2 against the base at z = -1.
    const float g = -(pl.x * p.x + pl.y * p.y + pl.z * p.z) / pl.w;
    if (g > 0.0f && g > best) {
      best = g;
    }
  }
  return best;
}

template <int A, int B>
void silhouette_helper(const std::vector<Vec3<float>> &vertices, const std::vector<Vec2<int>> &edges,
                       const Vec3<float> &box_min, const Vec3<float> &box_max, float &bound, float threshold)
{
  for (const Vec2<int> &e : edges) {
    const Vec3<float> &a = vertices[size_t(e.x)], &b = vertices[size_t(e.y)];
    // Left normal of the edge, pointing into the outline. num is its smallest product with any
    // point of the projected box and den the edge's offset from the origin, so num / den is the
    // scale at which the reflected edge reaches the box.
    const float nA = a[B] - b[B], nB = b[A] - a[A];
    const float num = nA * (nA > 0.0f ? box_min[A] : box_max[A]) + nB * (nB > 0.0f ? box_min[B] : box_max[B]);
    const float den = -(nA * a[A] + nB * a[B]);
    bound = std::max(bound, num / den);
    if (bound >= threshold) {
      return;
    }
  }
}

// The template is defined here but declared in the header, so other sources can link only against
// these three axis pairs.
template void silhouette_helper<0, 1>(const std::vector<Vec3<float>> &, const std::vector<Vec2<int>> &,
                                      const Vec3<float> &, const Vec3<float> &, float &, float);
template void silhouette_helper<1, 2>(const std::vector<Vec3<float>> &, const std::vector<Vec2<int>> &,
                                      const Vec3<float> &, const Vec3<float> &, float &, float);
template void silhouette_helper<2, 0>(const std::vector<Vec3<float>> &, const std::vector<Vec2<int>> &,
                                      const Vec3<float> &, const Vec3<float> &, float &, float);

float polyhedral_distance_if_smaller_than(const t_cone_nfo &cone, const Vec3<float> &corner, float size,
                                          float threshold)
{
  const Vec3<float> lower = corner;
  const Vec3<float> upper = corner + Vec3<float>(size);
  // A cube that contains the origin is met at scale 0; past this point at least one axis separates
  // the two.
  if (lower.x <= 0.0f && upper.x >= 0.0f && lower.y <= 0.0f && upper.y >= 0.0f && lower.z <= 0.0f &&
      upper.z >= 0.0f) {
    return 0.0f;
  }
  float bound = 0.0f;
  for (int a = 0; a < 3; ++a) {
    float b = 0.0f;
    if (lower[a] > 0.0f) {
      // Numerator and divisor have the same sign, so the ratio is positive. For a cube spanning 2
      // to 4 in z, the reflected base at z = 1 gives 2 / 1 = 2.
      b = lower[a] / cone.reflected_max[a];
    } else if (upper[a] < 0.0f) {
      b = upper[a] / cone.reflected_min[a];
    }
    bound = std::max(bound, b);
    if (bound >= threshold) {
      return bound;
    }
  }
  for (const Vec4<float> &pl : cone.planes) {
    float v = 0.0f;
    for (int a = 0; a < 3; ++a) {
      // Picks the cube corner with the smallest product. The sign is opposite to that in
      // polyhedral_distance because the cone is reflected here.
      v += pl[a] * (pl[a] > 0.0f ? lower[a] : upper[a]);
    }
    bound = std::max(bound, v / pl.w);
    if (bound >= threshold) {
      return bound;
    }
  }
  // Box axes and face planes can miss a gap between an edge of the cone and an edge of the cube;
  // the three projections cover those directions.
  silhouette_helper<0, 1>(cone.vertices, cone.silhouette_xy, lower, upper, bound, threshold);
  if (bound >= threshold) {
    return bound;
  }
  silhouette_helper<1, 2>(cone.vertices, cone.silhouette_yz, lower, upper, bound, threshold);
  if (bound >= threshold) {
    return bound;
  }
  silhouette_helper<2, 0>(cone.vertices, cone.silhouette_zx, lower, upper, bound, threshold);
  return bound;
}

void set_cell_ordering(const t_cone_nfo &cone, std::vector<std::pair<float, Vec3<int>>> &ordering,
                       float max_distance, bool keep_all)
{
  // The early exit lies above max_distance, so a distance cut short there is rejected anyway. With
  // keep_all such cells stay, and their distance is only a lower bound.
  const float T = 1.1f * max_distance;
  for (int x = cone.search_min.x; x <= cone.search_max.x; ++x) {
    for (int y = cone.search_min.y; y <= cone.search_max.y; ++y) {
      for (int z = cone.search_min.z; z <= cone.search_max.z; ++z) {
        float d = 0.0f;
        if (x != 0 || y != 0 || z != 0) {
          // From any point of cell 0 to any point of cell x the offset lies between x - 1 and x +
          // 1, hence a cube of side 2. For x = 2 that is 1 to 3.
          d = polyhedral_distance_if_smaller_than(cone, Vec3<float>(float(x - 1), float(y - 1), float(z - 1)),
                                                  2.0f, T);
        }
        if (d <= max_distance || keep_all) {
          ordering.push_back(std::make_pair(d, Vec3<int>(x, y, z)));
        }
      }
    }
  }
  // Cells that touch the origin's cell all tie at 0, so the origin itself is not necessarily the
  // first entry.
  std::sort(ordering.begin(), ordering.end());
}
