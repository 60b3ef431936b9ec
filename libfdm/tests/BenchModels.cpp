// Writes the models of the slicer comparison (scripts/bench_slicers.sh) as
// binary STL with the project's mesh writer:
//   cube20.stl   a 20 mm cube standing on z = 0,
//   sphere40.stl a sphere of diameter 40 mm standing on z = 0,
//   plate.stl    a 100 x 100 x 10 mm plate minus a 12 x 12 grid of
//                r = 2.5 mm holes (centres 100 / 12 mm apart, half that
//                from the edges),
//   organic.stl  a lumpy blob about 100 mm across of 99,904 triangles: a
//                sphere whose radius follows a fixed sum of waves (a
//                star-shaped, closed surface, the same on every run).
// Usage: libfdm_bench_models <folder>

#include "libcsgtree/shapes.h"

#include "LibOrn/Mesh/MeshFormat_stl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef LibOrn::Math::Tuple<float, 3> v3;

struct t_Soup
{
  std::vector<v3> vertices;
  std::vector<LibOrn::Math::Tuple<unsigned, 3>> triangles;
  unsigned add(float x, float y, float z)
  {
    vertices.push_back(v3(x, y, z));
    return unsigned(vertices.size() - 1);
  }
  void tri(unsigned a, unsigned b, unsigned c)
  {
    triangles.push_back(LibOrn::Math::Tuple<unsigned, 3>(a, b, c));
  }
  void quad(unsigned a, unsigned b, unsigned c, unsigned d)
  {
    tri(a, b, c);
    tri(a, c, d);
  }
};

// An organic shape: rings x segments quads of a sphere of radius 45 mm whose
// radius varies by up to a fifth with latitude and longitude, poles closed
// by fans, standing on z = 0.
t_Soup organicBlob()
{
  const int rings = 224, segments = 224;
  const double radius = 45.0;
  auto rho = [&](double theta, double phi) {
    return radius * (1.0 + 0.09 * std::sin(3.0 * theta) * std::cos(4.0 * phi) +
                     0.06 * std::sin(7.0 * theta + 1.0) * std::sin(5.0 * phi + 0.5) +
                     0.05 * std::cos(11.0 * theta) * std::sin(9.0 * phi));
  };
  t_Soup s;
  const unsigned south = s.add(0.0f, 0.0f, float(-rho(M_PI, 0.0)));
  const unsigned north = s.add(0.0f, 0.0f, float(rho(0.0, 0.0)));
  // Ring k (1 .. rings - 1) at polar angle k pi / rings, from the north.
  auto at = [&](int k, int j) { return unsigned(2 + (k - 1) * segments + (j % segments)); };
  for (int k = 1; k < rings; ++k) {
    const double theta = M_PI * k / rings;
    for (int j = 0; j < segments; ++j) {
      const double phi = 2.0 * M_PI * j / segments, r = rho(theta, phi);
      s.add(float(r * std::sin(theta) * std::cos(phi)), float(r * std::sin(theta) * std::sin(phi)),
            float(r * std::cos(theta)));
    }
  }
  for (int j = 0; j < segments; ++j) {
    s.tri(north, at(1, j), at(1, j + 1));
    s.tri(south, at(rings - 1, j + 1), at(rings - 1, j));
    for (int k = 1; k + 1 < rings; ++k) {
      s.quad(at(k, j), at(k + 1, j), at(k + 1, j + 1), at(k, j + 1));
    }
  }
  float low = 0.0f;
  for (const v3 &v : s.vertices) {
    low = std::min(low, v[2]);
  }
  for (v3 &v : s.vertices) {
    v[2] -= low;
  }
  return s;
}

// The perforated plate, closed and consistently oriented (counter-clockwise
// seen from outside).  Each cell of the top and bottom faces is the
// square minus its hole's 32-gon, fanned from the square's corners; cells
// share their corner vertices, so the surface is watertight.
t_Soup perforatedPlate()
{
  const int cells = 12, n = 32;
  const float side = 100.0f / cells, r = 2.5f, h = 10.0f;
  t_Soup s;
  // Corner vertices of the cell grid, bottom (z = 0) and top (z = h).
  auto corner = [&](int i, int j, int top) { return unsigned(((j * (cells + 1)) + i) * 2 + top); };
  for (int j = 0; j <= cells; ++j) {
    for (int i = 0; i <= cells; ++i) {
      s.add(i * side, j * side, 0.0f);
      s.add(i * side, j * side, h);
    }
  }
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      const float cx = (i + 0.5f) * side, cy = (j + 0.5f) * side;
      // Hole vertices: angle 45 deg + k 360/n, so that k = 0, n/4, n/2, 3n/4
      // face the cell's four corners.
      std::vector<unsigned> ring[2];
      for (int top = 0; top < 2; ++top) {
        for (int k = 0; k < n; ++k) {
          const double a = M_PI / 4.0 + 2.0 * M_PI * k / n;
          ring[top].push_back(
              s.add(float(cx + r * std::cos(a)), float(cy + r * std::sin(a)), top ? h : 0.0f));
        }
      }
      // Corners in counter-clockwise order, starting at (i+1, j+1) (angle 45).
      const int ci[4] = {i + 1, i, i, i + 1}, cj[4] = {j + 1, j + 1, j, j};
      for (int top = 0; top < 2; ++top) {
        for (int q = 0; q < 4; ++q) {
          const unsigned A = corner(ci[q], cj[q], top), B = corner(ci[(q + 1) % 4], cj[(q + 1) % 4], top);
          const int k0 = q * n / 4, m = n / 4;
          // The arc from the direction of A to that of B: fan the first half
          // from A, the second from B, and close with A, B and the middle.
          for (int t = 0; t < m; ++t) {
            const unsigned p = ring[top][size_t((k0 + t) % n)], pn = ring[top][size_t((k0 + t + 1) % n)];
            const unsigned from = t < m / 2 ? A : B;
            top ? s.tri(from, pn, p) : s.tri(from, p, pn);
          }
          const unsigned mid = ring[top][size_t((k0 + m / 2) % n)];
          top ? s.tri(A, B, mid) : s.tri(A, mid, B);
        }
      }
      // The hole's wall faces the hole's axis.
      for (int k = 0; k < n; ++k) {
        const int kn = (k + 1) % n;
        s.quad(ring[0][size_t(k)], ring[1][size_t(k)], ring[1][size_t(kn)], ring[0][size_t(kn)]);
      }
    }
  }
  // Outer walls, one quad per cell edge.
  for (int t = 0; t < cells; ++t) {
    s.quad(corner(t, 0, 0), corner(t + 1, 0, 0), corner(t + 1, 0, 1), corner(t, 0, 1));
    s.quad(corner(cells, t, 0), corner(cells, t + 1, 0), corner(cells, t + 1, 1), corner(cells, t, 1));
    s.quad(corner(t + 1, cells, 0), corner(t, cells, 0), corner(t, cells, 1), corner(t + 1, cells, 1));
    s.quad(corner(0, t + 1, 0), corner(0, t, 0), corner(0, t, 1), corner(0, t + 1, 1));
  }
  return s;
}

void writeSoup(const t_Soup &s, const std::string &path)
{
  LibOrn::Mesh::MeshFormat_stl::t_Mesh mesh(unsigned(s.vertices.size()), unsigned(s.triangles.size()), 0,
                                            LibOrn::Mesh::MeshFormat_stl::newVertexFormat());
  for (size_t v = 0; v < s.vertices.size(); ++v) {
    mesh.posAt(unsigned(v)) = s.vertices[v];
  }
  for (size_t t = 0; t < s.triangles.size(); ++t) {
    for (int c = 0; c < 3; ++c) {
      mesh.triangleAt(unsigned(t))[c] = s.triangles[t][c];
    }
  }
  LibOrn::Mesh::MeshFormat_stl::recomputeNormals(mesh);
  LibOrn::Mesh::MeshFormat_stl().save(path.c_str(), &mesh);
}

// A generated mesh moved by (dx, dy, dz).
void writeMoved(LibOrn::Mesh::TriangleMesh *m, float dx, float dy, float dz, const std::string &path)
{
  std::unique_ptr<LibOrn::Mesh::TriangleMesh> mesh(m);
  t_Soup s;
  for (unsigned v = 0; v < mesh->numVertices(); ++v) {
    const auto &p = mesh->posAt(v);
    s.add(p[0] + dx, p[1] + dy, p[2] + dz);
  }
  for (unsigned t = 0; t < mesh->numTriangles(); ++t) {
    const auto &tri = mesh->triangleAt(t);
    s.tri(tri[0], tri[1], tri[2]);
  }
  writeSoup(s, path);
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 1;
  }
  const std::string folder = std::string(argv[1]) + "/";
  writeMoved(shape_box(20.0f), 0.0f, 0.0f, 10.0f, folder + "cube20.stl");
  writeMoved(shape_sphere(20.0f, 64), 0.0f, 0.0f, 20.0f, folder + "sphere40.stl");
  writeSoup(perforatedPlate(), folder + "plate.stl");
  writeSoup(organicBlob(), folder + "organic.stl");
  return 0;
}
