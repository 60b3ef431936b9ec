#pragma once
// The geometry behind the foam infill: the k-gon cone (a pyramid whose apex
// stands on the z axis above a regular k-gon in the plane z = -1, every side
// rising at least at a chosen angle), its face planes, silhouettes and
// boxes, the polyhedral gauge it defines for points and cubes, and the list
// of integer cells around the origin ordered by their gauge distance.
//
// Free functions without state.  Face normals point into the solid (with
// the apex above the origin every offset w is positive); the distances rely
// on that.  Inputs are not checked: alpha must lie strictly between 0 and 1.

#include "LibOrn/Math/Tuple.h"

#include <utility>
#include <vector>

template <class T> using Vec2 = LibOrn::Math::Tuple<T, 2>;
template <class T> using Vec3 = LibOrn::Math::Tuple<T, 3>;
template <class T> using Vec4 = LibOrn::Math::Tuple<T, 4>;

// One prepared cone.
struct t_cone_nfo
{
  std::vector<Vec4<float>> planes;   // (n, w): n . q + w = 0, n inward
  std::vector<Vec3<float>> vertices; // apex first
  std::vector<Vec2<int>> silhouette_xy;
  std::vector<Vec2<int>> silhouette_yz;
  std::vector<Vec2<int>> silhouette_zx;
  Vec3<float> reflected_min, reflected_max; // box of the negated vertices
  Vec3<int> search_min, search_max;         // cells set_cell_ordering visits, inclusive
};

// The cone of `k` sides whose faces rise at `angle` radians, with apex
// height set by `alpha`: writes its vertices (apex first) and 2k - 2
// triangles (inward normals), appends its three silhouettes, writes the
// distance scale ratio and returns k + 1 (vertices and distinct planes).
// `half_step` turns the ring by half a side.
unsigned kgon_cone(std::vector<Vec3<float>> &vertices, std::vector<Vec3<int>> &triangles, float angle,
                   unsigned k, float alpha, double &scale, std::vector<Vec2<int>> &silhouette_xy,
                   std::vector<Vec2<int>> &silhouette_yz, std::vector<Vec2<int>> &silhouette_zx,
                   bool half_step);

// The normal (b - a) x (c - a), unnormalised; w = -(normal . a).
Vec3<float> plane_three_points(const Vec3<float> &a, const Vec3<float> &b, const Vec3<float> &c, float &w);

// Replaces `planes` with the planes of the first `count` triangles
// (count <= triangles.size()).
void get_planes_polyhedron(const std::vector<Vec3<float>> &vertices, const std::vector<Vec3<int>> &triangles,
                           std::vector<Vec4<float>> &planes, unsigned count);

// Box of the negated vertices (+/-3.4028235e38 when there is none).
void compute_reflected_bounding_box(const std::vector<Vec3<float>> &vertices, Vec3<float> &min,
                                    Vec3<float> &max);

// Integer box of the negated vertices scaled by `distance`, rounded
// outward (min 2147483647, max -2147483647 when there is none).
void bbox_search_bounds_for_given_distance(const std::vector<Vec3<float>> &vertices, float distance,
                                           Vec3<int> &min, Vec3<int> &max);

// The gauge of p: the largest positive -(n . p) / w, -3.4028235e38 when
// no plane gives a positive value (the origin).
float polyhedral_distance(const std::vector<Vec4<float>> &planes, const Vec3<float> &p);

// A lower bound of the smallest t >= 0 for which -t P meets the cube
// [corner, corner + size]^3, returned as soon as it reaches `threshold`.
float polyhedral_distance_if_smaller_than(const t_cone_nfo &cone, const Vec3<float> &corner, float size,
                                          float threshold);

// Raises `bound` with the edges of one silhouette on the axes A and B.
template <int A, int B>
void silhouette_helper(const std::vector<Vec3<float>> &vertices, const std::vector<Vec2<int>> &edges,
                       const Vec3<float> &box_min, const Vec3<float> &box_max, float &bound, float threshold);

// Appends (distance, cell) for every cell of the cone's search box whose
// cube [cell - 1, cell + 1]^3 lies within `max_distance` (every cell when
// `keep_all`), then sorts the whole vector by (distance, x, y, z).
void set_cell_ordering(const t_cone_nfo &cone, std::vector<std::pair<float, Vec3<int>>> &ordering,
                       float max_distance, bool keep_all);
