/*
 * Turns mesh files, point lists and swept contours into mesh nodes. The generators check their
 * input, hold the 64-bit counts to c_MaxMeshElements, allocate a mesh, fill it and pass it to
 * polyhedronNode. Since the records start uninitialised, the triangle count given at allocation
 * must equal exactly the number of triangles the loops write. Loading may also turn an inside-out
 * mesh, while flipping and merging work on a clone and leave the source node alone.
 */
#include "libcsgtree/engine.h"

#include "libcsgtree/SceneMesh.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"
#include "LibOrn/Mesh/VertexFormat_descriptors.h"
#include "LibOrn/System/File.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <unordered_set>

using CSGTreeTypes::t_Point;
typedef LibOrn::Math::Tuple<unsigned, 3> t_Tri;
typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> t_MeshPtr;

namespace {

t_CSGTreeHandle emptyMeshNode()
{
  return t_CSGTreeHandle(new CSGTree());
}

// Takes ownership of the raw mesh, which the caller must not delete or hand to a second node.
t_CSGTreeHandle polyhedronNode(LibOrn::Mesh::TriangleMesh *mesh)
{
  return t_CSGTreeHandle(new CSGTree_mesh(t_MeshPtr(mesh), "polyhedron", false, ""));
}

// A scene mesh of the given counts (computed by the caller in 64 bits), or
// the Fatal of checkMeshSize naming the function.
LibOrn::Mesh::TriangleMesh *newCheckedSceneMesh(const char *function, uint64_t vertices, uint64_t triangles)
{
  // Must come before the casts: counts within the bound of 2^24 fit in unsigned, larger ones could
  // be cut to a small wrong size.
  checkMeshSize(function, vertices, triangles);
  return newSceneMesh(unsigned(vertices), unsigned(triangles));
}

// Six times the volume the triangles enclose, positive when they face out.
double signedVolume6(const LibOrn::Mesh::TriangleMesh &mesh)
{
  // Each term is a . (b x c), six times the signed volume of the tetrahedron from the origin to
  // the triangle; on a closed mesh the parts outside the solid cancel. For the corner tetrahedron
  // (0,0,0), (1,0,0), (0,1,0), (0,0,1), the slanted face gives 1 and the faces through the origin
  // 0: six times 1/6.
  double v = 0.0;
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    const t_Tri &tri = mesh.triangleAt(t);
    const t_Point &a = mesh.posAt(tri[0]), &b = mesh.posAt(tri[1]), &c = mesh.posAt(tri[2]);
    v += double(a[0]) * (double(b[1]) * double(c[2]) - double(b[2]) * double(c[1])) +
         double(a[1]) * (double(b[2]) * double(c[0]) - double(b[0]) * double(c[2])) +
         double(a[2]) * (double(b[0]) * double(c[1]) - double(b[1]) * double(c[0]));
  }
  return v;
}

// True when no edge is walked twice the same way (by exact positions):
// the triangles then agree on one side, outside or inside.
bool consistentlyOriented(const LibOrn::Mesh::TriangleMesh &mesh)
{
  // A directed edge, start position then end position. Using coordinates rather than indices lets
  // triangles match even when each has its own copies of the corners.
  struct Edge
  {
    std::array<float, 6> ends;
    bool operator==(const Edge &o) const { return ends == o.ends; }
  };
  struct EdgeHash
  {
    size_t operator()(const Edge &e) const
    {
      size_t h = 0;
      for (float f : e.ends) {
        // Multiplying before each xor makes the hash depend on the order of the floats, so an edge
        // and its reverse normally land apart.
        h = h * 1000003u ^ std::hash<float>()(f);
      }
      return h;
    }
  };
  std::unordered_set<Edge, EdgeHash> seen;
  seen.reserve(size_t(mesh.numTriangles()) * 3);
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    const t_Tri &tri = mesh.triangleAt(t);
    for (int c = 0; c < 3; ++c) {
      const t_Point &a = mesh.posAt(tri[c]), &b = mesh.posAt(tri[(c + 1) % 3]);
      // Neighbours that agree walk their shared edge in opposite ways: (a, b, c) and (b, a, d)
      // give a->b and b->a. With (a, b, d) instead, a->b comes twice and the insertion fails.
      if (!seen.insert(Edge{{a[0], a[1], a[2], b[0], b[1], b[2]}}).second) {
        return false;
      }
    }
  }
  return true;
}

} // namespace

void checkMeshSize(const char *function, uint64_t vertices, uint64_t triangles)
{
  if (vertices > c_MaxMeshElements || triangles > c_MaxMeshElements) {
    throw LibOrn::Errors::Fatal(
        "[%s] a mesh of %llu vertices and %llu triangles is asked for, more than the %llu "
        "either may count",
        function, (unsigned long long)vertices, (unsigned long long)triangles,
        (unsigned long long)c_MaxMeshElements);
  }
}

t_CSGTreeHandle csgtree_load_mesh(const std::string &name, const std::function<bool()> &stop,
                                  std::string *why)
{
  std::cerr << "[loading] " << name << std::endl;
  std::cerr << "..." << std::endl;
  t_MeshPtr mesh;
  try {
    mesh = t_MeshPtr(
        LibOrn::Mesh::loadTriangleMesh<LibOrn::Mesh::t_VertexData, LibOrn::Mesh::MVF_POSITION<float, 3>>(
            name.c_str(), stop));
  } catch (const LibOrn::Errors::Fatal &e) {
    // Asked again because a stopped load also arrives here as a Fatal; this tells it from a real
    // read error and keeps it silent.
    if (stop && stop()) {
      return t_CSGTreeHandle();
    }
    if (why != nullptr) {
      *why = e.message();
      return t_CSGTreeHandle();
    }
    std::cerr << LibOrn::CppHelpers::Console::red << e.message() << LibOrn::CppHelpers::Console::gray
              << std::endl;
    return t_CSGTreeHandle();
  }
  // A file whose faces all point inwards (some exporters write them so)
  // would enclose no material at all: it is turned outside out.  Inner
  // shells of a correct file (its cavities) face inwards on purpose and
  // leave the whole positive; a file whose faces disagree is left to the
  // slicers as it is.
  if (!mesh.isNull() && signedVolume6(*mesh) < 0.0 && consistentlyOriented(*mesh)) {
    for (unsigned t = 0; t < mesh->numTriangles(); ++t) {
      t_Tri &tri = mesh->triangleAt(t);
      // Exchanging two corners reverses the walk: (0, 1, 2) becomes (0, 2, 1).
      std::swap(tri[1], tri[2]);
    }
    std::cerr << LibOrn::CppHelpers::Console::yellow << "[loading] the faces of '" << name
              << "' point inwards: they are turned outwards" << LibOrn::CppHelpers::Console::gray
              << std::endl;
  }
  // The modification time in the key: a changed file never shares derived
  // data with its former content.
  std::string key = name;
  if (LibOrn::System::File::exists(name.c_str())) {
    const LibOrn::System::File::t_FileTime time = LibOrn::System::File::timestamp(name.c_str());
    key += "#(" + std::to_string(time.low) + ")";
  }
  return t_CSGTreeHandle(new CSGTree_mesh(mesh, "file," + name, false, key));
}

t_CSGTreeHandle csgtree_polyhedron(const std::vector<t_Point> &points, const std::vector<t_Tri> &triangles)
{
  if (points.empty() || triangles.empty()) {
    return emptyMeshNode();
  }
  for (size_t t = 0; t < triangles.size(); ++t) {
    for (int c = 0; c < 3; ++c) {
      // Indices are unsigned, so the upper bound is the only one to test. Checking them all before
      // the mesh is allocated means a throw leaves no raw mesh behind.
      if (size_t(triangles[t][c]) >= points.size()) {
        throw LibOrn::Errors::Fatal(
            "[csgtree_polyhedron] triangle %d refers to point %u, but only %d points are given", int(t),
            triangles[t][c], int(points.size()));
      }
    }
  }
  LibOrn::Mesh::TriangleMesh *mesh =
      newCheckedSceneMesh("csgtree_polyhedron", points.size(), triangles.size());
  for (size_t v = 0; v < points.size(); ++v) {
    mesh->posAt(unsigned(v)) = points[v];
  }
  for (size_t t = 0; t < triangles.size(); ++t) {
    mesh->triangleAt(unsigned(t)) = triangles[t];
  }
  return polyhedronNode(mesh);
}

t_CSGTreeHandle csgtree_linear_extrude(t_Point dir, std::vector<t_Point> contour, bool keepOrder)
{
  if (contour.size() < 2) {
    return emptyMeshNode();
  }
  // The triangle bound is the tighter one: up to 4194304 points pass, and then 2 * n and 4 * n - 4
  // cannot overflow unsigned.
  checkMeshSize("csgtree_linear_extrude", 2 * uint64_t(contour.size()), 4 * uint64_t(contour.size()));
  const unsigned n = unsigned(contour.size());
  if (!keepOrder) {
    // Signed area in the plane across dir: negative means clockwise.
    const std::pair<t_Point, t_Point> uv = LibOrn::Math::frame(dir);
    // Shoelace sum, twice the signed area of the contour as seen along dir. The square (0,0),
    // (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2; walked backwards it gives -2 and is reversed
    // below.
    float sum = 0.0f;
    for (unsigned i = 0; i < n; ++i) {
      const t_Point &a = contour[i];
      const t_Point &b = contour[(i + 1) % n];
      const float xa = LibOrn::Math::dot(uv.first, a), ya = LibOrn::Math::dot(uv.second, a);
      const float xb = LibOrn::Math::dot(uv.first, b), yb = LibOrn::Math::dot(uv.second, b);
      sum += xa * yb - xb * ya;
    }
    // A sum of exactly 0, as for a contour without area, keeps the given order.
    if (sum < 0.0f) {
      std::reverse(contour.begin(), contour.end());
    }
  }
  // 2n wall triangles and 2(n - 2) for the caps: a square has 8 + 4 = 12. For n = 2 the formula
  // gives 4, just the walls, which matches the skipped caps.
  LibOrn::Mesh::TriangleMesh *mesh = newSceneMesh(2 * n, 4 * n - 4);
  for (unsigned i = 0; i < n; ++i) {
    mesh->posAt(i) = contour[i];
    // The far copy of point i sits at n + i; the wall and cap indices below rely on this layout.
    mesh->posAt(n + i) = contour[i] + dir;
  }
  unsigned t = 0;
  for (unsigned i = 0; i < n; ++i) {
    const unsigned j = (i + 1) % n;
    // The wall quad i, j, n + j, n + i is cut along the diagonal from i to n + j, which its two
    // triangles walk in opposite ways.
    mesh->triangleAt(t++) = t_Tri(i, j, n + j);
    mesh->triangleAt(t++) = t_Tri(n + j, n + i, i);
  }
  if (n >= 3) {
    // Both caps are fans from their first point. The near one lists b before a, so it faces
    // against dir, while the far one faces along it; each cap edge thus runs opposite to the
    // wall's.
    for (unsigned a = 1; a + 1 < n; ++a) {
      const unsigned b = a + 1;
      mesh->triangleAt(t++) = t_Tri(0, b, a);
      mesh->triangleAt(t++) = t_Tri(n, n + a, n + b);
    }
  }
  return polyhedronNode(mesh);
}

t_CSGTreeHandle csgtree_sections_extrude(const std::vector<std::vector<t_Point>> &sections)
{
  if (sections.size() < 2) {
    throw LibOrn::Errors::Fatal("[csgtree_sections_extrude] %d sections given, at least 2 are needed",
                                int(sections.size()));
  }
  const size_t k = sections[0].size();
  if (k < 2) {
    throw LibOrn::Errors::Fatal("[csgtree_sections_extrude] sections of %d points, at least 2 are needed",
                                int(k));
  }
  // Equal sizes are required because point i of section s is stored at s * K + i and joined to
  // point i of the next section.
  for (size_t s = 1; s < sections.size(); ++s) {
    if (sections[s].size() != k) {
      throw LibOrn::Errors::Fatal("[csgtree_sections_extrude] section %d has %d points, the first has %d",
                                  int(s), int(sections[s].size()), int(k));
    }
  }
  // 2K(M - 1) wall triangles plus 2(K - 2) for the caps make 2KM - 4: for K = 4 and M = 3, 16 + 4
  // = 20. With K and M at least 2 the subtraction cannot go below zero.
  LibOrn::Mesh::TriangleMesh *mesh = newCheckedSceneMesh(
      "csgtree_sections_extrude", uint64_t(k) * sections.size(), 2 * uint64_t(k) * sections.size() - 4);
  const unsigned K = unsigned(k), M = unsigned(sections.size());
  for (unsigned s = 0; s < M; ++s) {
    for (unsigned i = 0; i < K; ++i) {
      mesh->posAt(s * K + i) = sections[s][i];
    }
  }
  unsigned t = 0;
  for (unsigned s = 0; s + 1 < M; ++s) {
    for (unsigned i = 0; i < K; ++i) {
      // g is the next point of the same section, wrapping at its end, and adding K moves to the
      // next section. For K = 4, s = 1, i = 3: f = 7, g = 4, and the quad's other corners are 8
      // and 11.
      const unsigned f = s * K + i, g = s * K + (i + 1) % K;
      mesh->triangleAt(t++) = t_Tri(f, g, g + K);
      mesh->triangleAt(t++) = t_Tri(g + K, f + K, f);
    }
  }
  if (K >= 3) {
    // L is the first vertex of the last section. The fans are wound as in the linear extrusion,
    // the first section's reversed.
    const unsigned L = K * (M - 1);
    for (unsigned a = 1; a + 1 < K; ++a) {
      const unsigned b = a + 1;
      mesh->triangleAt(t++) = t_Tri(0, b, a);
      mesh->triangleAt(t++) = t_Tri(L, L + a, L + b);
    }
  }
  return polyhedronNode(mesh);
}

t_CSGTreeHandle csgtree_rotate_extrude(const std::vector<LibOrn::Math::Tuple<float, 2>> &profile, int steps)
{
  if (profile.empty() || steps < 1) {
    return emptyMeshNode();
  }
  const uint64_t vertices = uint64_t(profile.size()) * uint64_t(steps);
  // Each profile edge gives one quad per step and there are no caps, hence two triangles per
  // vertex. The check also keeps N = s * k within unsigned.
  LibOrn::Mesh::TriangleMesh *mesh = newCheckedSceneMesh("csgtree_rotate_extrude", vertices, 2 * vertices);
  const unsigned k = unsigned(profile.size()), s = unsigned(steps), N = s * k;
  for (unsigned t = 0; t < s; ++t) {
    // The full turn itself is not generated as a last ring, which would duplicate the first; the
    // index wrap below closes the surface. Four steps give about -1, 0.57, 2.14 and 3.71 radians.
    const float a = 6.2831855f * float(t) / float(s) - 1.0f;
    const float c = std::cos(a), sn = std::sin(a);
    for (unsigned i = 0; i < k; ++i) {
      mesh->posAt(t * k + i) = t_Point(profile[i].x * c, profile[i].x * sn, profile[i].y);
    }
  }
  unsigned tri = 0;
  for (unsigned t = 0; t < s; ++t) {
    for (unsigned i = 0; i < k; ++i) {
      // q wraps within its ring, closing the profile, and the modulo N joins the last ring to the
      // first. For k = 3 and s = 4, the last quad has l = 11 and q = 9, with 2 and 0 as their
      // partners in ring 0.
      const unsigned l = t * k + i, q = t * k + (i + 1) % k;
      mesh->triangleAt(tri++) = t_Tri(l, (l + k) % N, (q + k) % N);
      mesh->triangleAt(tri++) = t_Tri(l, (q + k) % N, q);
    }
  }
  return polyhedronNode(mesh);
}

t_CSGTreeHandle csgtree_flip(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_mesh> node)
{
  LibOrn::Mesh::TriangleMesh *mesh = node->m_Mesh->clone();
  for (unsigned t = 0; t < mesh->numTriangles(); ++t) {
    t_Tri &tri = mesh->triangleAt(t);
    // Exchanging the first and last corner reverses the winding; the new triple is complete before
    // it overwrites the one it was read from.
    tri = t_Tri(tri.z, tri.y, tri.x);
  }
  return polyhedronNode(mesh);
}

t_CSGTreeHandle csgtree_merge_vertices(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_mesh> node, bool exact)
{
  t_MeshPtr mesh(node->m_Mesh->clone());
  if (exact) {
    mesh->mergeVerticesExact();
  } else {
    // 0.0001 after the node's transform.
    const float scale = std::pow(std::fabs(node->m_Transform.det()), 1.0f / 3.0f);
    mesh->mergeVertices(0.0001f / scale, 256);
  }
  CSGTree_mesh *merged = new CSGTree_mesh(mesh, "polyhedron", false, "");
  // The merged vertices are still in the mesh's own coordinates, so the transform must be carried
  // over for the shape to stay in place.
  merged->m_Transform = node->m_Transform;
  return t_CSGTreeHandle(merged);
}
