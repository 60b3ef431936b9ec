#pragma once
// Meshes and files made by the tests: STL writers independent of the
// library (so the reader is checked against bytes built by hand), small
// generated shapes (cube, sphere, open box), and the shared file helpers.

#include "LibOrn/Image/tests/TestFiles.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace MeshTest {

using LibOrn::Math::Tuple;
typedef Tuple<float, 3> v3f;

using TestFiles::fatalMessage;
using TestFiles::fixture;
using TestFiles::readBytes;
using TestFiles::TempDir;
using TestFiles::writeBytes;

struct t_Facet
{
  v3f normal;
  v3f c[3];
};

// Unit cube [0,1]^3, twelve facets, outward normals, counter-clockwise seen
// from outside.  Without `top` the +z face is missing (a mesh with a hole).
inline std::vector<t_Facet> cubeFacets(bool top = true)
{
  const v3f p[8] = {v3f(0, 0, 0), v3f(1, 0, 0), v3f(1, 1, 0), v3f(0, 1, 0),
                    v3f(0, 0, 1), v3f(1, 0, 1), v3f(1, 1, 1), v3f(0, 1, 1)};
  // Each face as a quad a b c d, counter-clockwise from outside.
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
  const v3f normals[6] = {v3f(0, 0, -1), v3f(0, 0, 1), v3f(0, -1, 0),
                          v3f(0, 1, 0),  v3f(1, 0, 0), v3f(-1, 0, 0)};
  std::vector<t_Facet> f;
  for (int q = 0; q < 6; ++q) {
    if (!top && q == 1) {
      continue;
    }
    const int *i = quads[q];
    f.push_back({normals[q], {p[i[0]], p[i[1]], p[i[2]]}});
    f.push_back({normals[q], {p[i[0]], p[i[2]], p[i[3]]}});
  }
  return f;
}

// UV sphere of radius r around the origin: `rings` bands of `segments`
// quads, poles as fans.  Closed and outward-facing.
inline std::vector<t_Facet> sphereFacets(int rings, int segments, float r = 1.0f)
{
  auto at = [&](int i, int j) {
    const double th = M_PI * i / rings, ph = 2 * M_PI * j / segments;
    return v3f(float(r * sin(th) * cos(ph)), float(r * sin(th) * sin(ph)), float(r * cos(th)));
  };
  std::vector<t_Facet> f;
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const v3f a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if (i != 0) {
        f.push_back({v3f(0.0f), {a, b, d}});
      }
      if (i != rings - 1) {
        f.push_back({v3f(0.0f), {b, c, d}});
      }
    }
  }
  return f;
}

inline void putFloats(std::string &s, const v3f &v)
{
  s.append(reinterpret_cast<const char *>(v.data()), 12);
}

// Binary STL built by hand: header, count, facets with attribute word 0.
inline std::string binaryStl(const std::vector<t_Facet> &facets, const std::string &header = "test")
{
  std::string s(80, '\0');
  memcpy(&s[0], header.data(), std::min<size_t>(header.size(), 80));
  const uint32_t n = uint32_t(facets.size());
  s.append(reinterpret_cast<const char *>(&n), 4);
  for (const t_Facet &f : facets) {
    putFloats(s, f.normal);
    for (const v3f &c : f.c) {
      putFloats(s, c);
    }
    s.append(2, '\0');
  }
  return s;
}

inline std::string asciiStl(const std::vector<t_Facet> &facets, const std::string &name = "part")
{
  std::ostringstream s;
  s.precision(9);
  s << "solid " << name << "\n";
  for (const t_Facet &f : facets) {
    s << "  facet normal " << f.normal.x << " " << f.normal.y << " " << f.normal.z << "\n    outer loop\n";
    for (const v3f &c : f.c) {
      s << "      vertex " << c.x << " " << c.y << " " << c.z << "\n";
    }
    s << "    endloop\n  endfacet\n";
  }
  s << "endsolid " << name << "\n";
  return s.str();
}

// An indexed mesh of position-only records.
inline LibOrn::Mesh::TriangleMesh_generic<LibOrn::Mesh::t_VertexData> *
positionMesh(const std::vector<v3f> &positions, const std::vector<Tuple<unsigned, 3>> &triangles)
{
  auto *m = new LibOrn::Mesh::TriangleMesh_generic<LibOrn::Mesh::t_VertexData>();
  m->allocate(unsigned(positions.size()), unsigned(triangles.size()), 0);
  for (size_t i = 0; i < positions.size(); ++i) {
    m->posAt(unsigned(i)) = positions[i];
  }
  for (size_t t = 0; t < triangles.size(); ++t) {
    m->triangleAt(unsigned(t)) = triangles[t];
  }
  return m;
}

// Indexed unit cube: 8 vertices, 12 outward triangles.
inline LibOrn::Mesh::TriangleMesh_generic<LibOrn::Mesh::t_VertexData> *indexedCube(v3f offset = v3f(0.0f))
{
  std::vector<v3f> p = {v3f(0, 0, 0), v3f(1, 0, 0), v3f(1, 1, 0), v3f(0, 1, 0),
                        v3f(0, 0, 1), v3f(1, 0, 1), v3f(1, 1, 1), v3f(0, 1, 1)};
  for (v3f &q : p) {
    q += offset;
  }
  const unsigned quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
  std::vector<Tuple<unsigned, 3>> t;
  for (const auto &q : quads) {
    t.push_back(Tuple<unsigned, 3>(q[0], q[1], q[2]));
    t.push_back(Tuple<unsigned, 3>(q[0], q[2], q[3]));
  }
  return positionMesh(p, t);
}

// Signed volume of a closed mesh (positive when its faces point outwards).
inline double signedVolume(const LibOrn::Mesh::TriangleMesh &m)
{
  double v = 0;
  for (unsigned t = 0; t < m.numTriangles(); ++t) {
    const auto &tri = m.triangleAt(t);
    const v3f &a = m.posAt(tri.x), &b = m.posAt(tri.y), &c = m.posAt(tri.z);
    v += double(LibOrn::Math::dot(a, LibOrn::Math::cross(b, c))) / 6.0;
  }
  return v;
}

} // namespace MeshTest
