/*
 * Builds closed triangle meshes from vertex and triangle counts worked out beforehand. The
 * cylinder and the sphere start from a subdivided unit cube and only move its vertices, so they
 * keep its connectivity; the box and the elliptic solid write their own index patterns. The cube
 * grid numbers corners first, then edge points, then face interiors, and makes triangles once the
 * cells of all six faces hold an index.
 */
#include "libcsgtree/shapes.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cmath>
#include <vector>

typedef LibOrn::Math::Tuple<float, 3> t_Point;

LibOrn::Mesh::TriangleMesh *shape_box(float e)
{
  LibOrn::Mesh::TriangleMesh *mesh = newSceneMesh(8, 12);
  for (unsigned k = 0; k < 8; ++k) {
    const float bx = float(k % 2), by = float((k / 2) % 2), bz = float((k / 4) % 2);
    mesh->posAt(k) = t_Point(e * bx - e / 2, e * by - e / 2, e * bz - e / 2);
  }
  // Two triangles per side, in the order -z, +y, -x, +z, +x, -y. The edges of the first, 0, 2, 3,
  // have a cross product along -z, away from the centre.
  static const unsigned c_Tris[12][3] = {{0, 2, 3}, {0, 3, 1}, {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2},
                                         {4, 7, 6}, {4, 5, 7}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4}};
  for (unsigned t = 0; t < 12; ++t) {
    mesh->triangleAt(t) = LibOrn::Math::Tuple<unsigned, 3>(c_Tris[t][0], c_Tris[t][1], c_Tris[t][2]);
  }
  return mesh;
}

namespace {

// Corner cube index of the four corner cells of each face:
// g[0,0], g[Nx-1,0], g[0,ny-1], g[Nx-1,ny-1].
const int c_FaceCorners[6][4] = {{0, 1, 4, 5}, {1, 2, 5, 6}, {2, 3, 6, 7},
                                 {3, 0, 7, 4}, {5, 6, 4, 7}, {0, 3, 1, 2}};

// Faces that meet store the same vertex indices along their common edge, which closes the mesh
// without a later merge.
struct t_FaceGrid
{
  int nx, ny;
  std::vector<int> cells; // vertex index of cell (i, j) at i + nx * j
  int &at(int i, int j) { return cells[size_t(i + nx * j)]; }
};

// The cell of a face holding cube corner c, or false when c is not one of the
// face's corners.
bool cornerCell(const t_FaceGrid &g, int face, int c, int &i, int &j)
{
  // Bit 0 of k picks the end in i, bit 1 the end in j: corner 5 is entry 3 of face 0, so its cell
  // is (nx - 1, ny - 1).
  for (int k = 0; k < 4; ++k) {
    if (c_FaceCorners[face][k] == c) {
      i = (k & 1) ? g.nx - 1 : 0;
      j = (k & 2) ? g.ny - 1 : 0;
      return true;
    }
  }
  return false;
}

} // namespace

LibOrn::Mesh::TriangleMesh *shape_cube_grid(int Nx, int Ny)
{
  orn_assert(Nx >= 3);
  orn_assert(Ny >= 3);
  const t_Point corners[8] = {t_Point(0, 0, 0), t_Point(1, 0, 0), t_Point(1, 0, 1), t_Point(0, 0, 1),
                              t_Point(0, 1, 0), t_Point(1, 1, 0), t_Point(1, 1, 1), t_Point(0, 1, 1)};
  // The corners become vertices 0 to 7, so c_FaceCorners entries serve directly as vertex indices.
  std::vector<t_Point> pts(corners, corners + 8);
  t_FaceGrid faces[6];
  for (int f = 0; f < 6; ++f) {
    faces[f].nx = Nx;
    // Faces 4 and 5 are the caps y = 1 and y = 0, spanned by x and z.
    faces[f].ny = f < 4 ? Ny : Nx;
    faces[f].cells.assign(size_t(faces[f].nx * faces[f].ny), -1);
    for (int k = 0; k < 4; ++k) {
      faces[f].at((k & 1) ? Nx - 1 : 0, (k & 2) ? faces[f].ny - 1 : 0) = c_FaceCorners[f][k];
    }
  }
  // Edge points, entered in the border cells of both faces sharing the edge.
  static const int c_Edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (int e = 0; e < 12; ++e) {
    const int a = c_Edges[e][0], b = c_Edges[e][1];
    const int n = e < 8 ? Nx : Ny;
    const int first = int(pts.size());
    for (int k = 1; k <= n - 2; ++k) {
      pts.push_back(corners[a] + ((corners[b] - corners[a]) * float(k)) / float(n - 1));
    }
    for (int f = 0; f < 6; ++f) {
      int ia, ja, ib, jb;
      if (!cornerCell(faces[f], f, a, ia, ja) || !cornerCell(faces[f], f, b, ib, jb)) {
        continue;
      }
      for (int k = 1; k <= n - 2; ++k) {
        // The index differences are 0 or plus or minus (n - 1), so the integer division is exact:
        // n = 5, ia = 4, ib = 0 and k = 1 give i = 3.
        faces[f].at(ia + (ib - ia) * k / (n - 1), ja + (jb - ja) * k / (n - 1)) = first + k - 1;
      }
    }
  }
  // Face interiors, bilinear in the face's corners.
  for (int f = 0; f < 6; ++f) {
    t_FaceGrid &g = faces[f];
    const t_Point c00 = pts[size_t(g.at(0, 0))], c10 = pts[size_t(g.at(Nx - 1, 0))];
    const t_Point c01 = pts[size_t(g.at(0, g.ny - 1))], c11 = pts[size_t(g.at(Nx - 1, g.ny - 1))];
    for (int j = 1; j <= g.ny - 2; ++j) {
      for (int i = 1; i <= Nx - 2; ++i) {
        const float u = float(i) / float(Nx - 1);
        const float v = float(j) / float(g.ny - 1);
        g.at(i, j) = int(pts.size());
        pts.push_back(c11 * (v * u) + c01 * (v * (1 - u)) + c10 * (u * (1 - v)) + c00 * ((1 - v) * (1 - u)));
      }
    }
  }
  // Must match the points added above: Nx = Ny = 3 gives 8 + 8 + 4 + 4 + 2 = 26 vertices, and 48
  // triangles.
  const unsigned numVertices =
      unsigned(8 + 8 * (Nx - 2) + 4 * (Ny - 2) + 4 * (Nx - 2) * (Ny - 2) + 2 * (Nx - 2) * (Nx - 2));
  const unsigned numTriangles = unsigned(8 * (Nx - 1) * (Ny - 1) + 4 * (Nx - 1) * (Nx - 1));
  LibOrn::Mesh::TriangleMesh *mesh = newSceneMesh(numVertices, numTriangles);
  orn_assert(pts.size() == mesh->numVertices());
  for (unsigned v = 0; v < numVertices; ++v) {
    mesh->posAt(v) = pts[v];
  }
  unsigned t = 0;
  for (int f = 0; f < 6; ++f) {
    t_FaceGrid &g = faces[f];
    for (int j = 0; j <= g.ny - 2; ++j) {
      for (int i = 0; i <= Nx - 2; ++i) {
        const unsigned a = unsigned(g.at(i, j)), b = unsigned(g.at(i + 1, j));
        const unsigned c = unsigned(g.at(i, j + 1)), d = unsigned(g.at(i + 1, j + 1));
        mesh->triangleAt(t++) = LibOrn::Math::Tuple<unsigned, 3>(a, d, b);
        mesh->triangleAt(t++) = LibOrn::Math::Tuple<unsigned, 3>(a, c, d);
      }
    }
  }
  orn_assert(t == mesh->numTriangles());
  return mesh;
}

namespace {

// An odd count puts a vertex at the middle of each cap; 2 becomes 3, the smallest grid accepted.
int makeOdd(int n)
{
  return (n % 2 == 1) ? n : n + 1;
}

} // namespace

LibOrn::Mesh::TriangleMesh *shape_cylinder(float r0, float r1, float h, int n)
{
  LibOrn::Mesh::TriangleMesh *mesh = shape_cube_grid(makeOdd(n), 3);
  for (unsigned v = 0; v < mesh->numVertices(); ++v) {
    t_Point &p = mesh->posAt(v);
    // Turning y into the axis z would by itself flip the triangles; reversing x as well keeps them
    // facing outward.
    const float l = (1.0f - p.x) - 0.5f;
    const float m = p.z - 0.5f;
    // Concentric squares become circles: l = 0.25, m = 0.1 gives ring = 0.5, half the disc's
    // radius.
    const float ring = 2.0f * std::max(std::fabs(l), std::fabs(m));
    // The rows are y = 0, 0.5 and 1, and the upper two both land on z = h.
    const bool top = p.y > 0.25f;
    const float r = top ? r1 : r0;
    const float a = std::sqrt(l * l + m * m);
    // The middle of a cap has no direction to scale along.
    if (a > 1e-9f) {
      p = t_Point(ring * r * l / a, ring * r * m / a, top ? h : 0.0f);
    } else {
      p = t_Point(0.0f, 0.0f, top ? h : 0.0f);
    }
  }
  return mesh;
}

LibOrn::Mesh::TriangleMesh *shape_sphere(float r, int n)
{
  const int g = makeOdd(n);
  LibOrn::Mesh::TriangleMesh *mesh = shape_cube_grid(g, g);
  const t_Point centre(0.5f, 0.5f, 0.5f);
  for (unsigned v = 0; v < mesh->numVertices(); ++v) {
    t_Point &p = mesh->posAt(v);
    const t_Point d = p - centre;
    // Grid points lie on the cube's surface, at least 0.5 from the centre, so the length is not
    // zero.
    p = (d * r) / LibOrn::Math::length(d);
  }
  return mesh;
}

LibOrn::Mesh::TriangleMesh *shape_cylinder_eliptic(float a, float b, float c, float d, float h, int m)
{
  if (m < 2) {
    throw LibOrn::Errors::Fatal("[shape_cylinder_eliptic] %d sides: at least 2 are needed", m);
  }
  const unsigned M = unsigned(m);
  LibOrn::Mesh::TriangleMesh *mesh = newSceneMesh(2 * M, 4 * M - 4);
  for (unsigned i = 0; i < M; ++i) {
    const float t = ((float(i) / float(m)) * 2.0f) * 3.1415927f;
    mesh->posAt(2 * i) = t_Point(a * std::cos(t), b * std::sin(t), 0.0f);
    mesh->posAt(2 * i + 1) = t_Point(c * std::cos(t), d * std::sin(t), h);
  }
  const unsigned T = 2 * M;
  unsigned t = 0;
  // Even indices are on z = 0, odd ones on z = h. The remainder joins the last side to the first:
  // for m = 3, j = 4 gives (4, 0, 1) and (4, 1, 5).
  for (unsigned j = 0; j + 2 <= T; j += 2) {
    mesh->triangleAt(t++) = LibOrn::Math::Tuple<unsigned, 3>(j, (j + 2) % T, (j + 3) % T);
    mesh->triangleAt(t++) = LibOrn::Math::Tuple<unsigned, 3>(j, (j + 3) % T, j + 1);
  }
  if (M >= 3) {
    // Fans around vertices 0 and 1, wound oppositely so that both caps face outward. They add 2(M
    // - 2) triangles to the 2M of the sides.
    for (unsigned k = 4; k + 2 <= T; k += 2) {
      mesh->triangleAt(t++) = LibOrn::Math::Tuple<unsigned, 3>(k, k - 2, 0);
      mesh->triangleAt(t++) = LibOrn::Math::Tuple<unsigned, 3>(1, k - 1, k + 1);
    }
  }
  orn_assert(t == mesh->numTriangles());
  return mesh;
}
