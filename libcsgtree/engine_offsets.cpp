// Linear offsets: the surface is cut along its silhouette for each
// direction, the side facing the direction moves, and a band of triangles
// closes the gap, so a closed mesh stays closed.

#include "libcsgtree/engine.h"

#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/SceneMesh.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/System/Time.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

using LibOrn::Math::v3f;
typedef std::array<uint32_t, 3> t_OffsetTri;
typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> t_MeshPtr;

const uint32_t c_None = ~uint32_t(0);

// Prints the time spent in the call when it ends, on every path.
class LinearOffsetTimer
{
public:
  LinearOffsetTimer() : m_Start(LibOrn::System::Time::milliseconds()) {}
  virtual ~LinearOffsetTimer()
  {
    m_Elapsed += LibOrn::System::Time::milliseconds() - m_Start;
    std::printf("linear_offset_timer: %d ms\n", int(m_Elapsed));
    std::fflush(stdout);
  }
  LinearOffsetTimer(const LinearOffsetTimer &) = delete;
  LinearOffsetTimer &operator=(const LinearOffsetTimer &) = delete;

private:
  int64_t m_Start;
  int64_t m_Elapsed = 0;
};

struct t_Work
{
  std::vector<v3f> P;
  std::vector<t_OffsetTri> T;
  std::vector<t_OffsetTri> Nb; // Nb[t][k]: across the edge from corner k + 1 to corner k + 2
};

struct t_DirectedEdge
{
  uint64_t key; // (from, to)
  uint32_t tri;
  uint32_t corner; // the corner opposite the edge
  bool operator<(const t_DirectedEdge &o) const { return key < o.key; }
};

uint64_t edgeKey(uint32_t a, uint32_t b)
{
  return (uint64_t(a) << 32) | b;
}

// What keeps a mesh from being a closed, consistently oriented surface:
// the first offending edge (in the order of its vertex pair) and, for open
// meshes, how many edges border a single triangle.
struct t_EdgeFault
{
  enum e_Kind
  {
    e_None,
    e_Open,          // an edge without a triangle on its other side
    e_Shared,        // an edge of three or more triangles
    e_SameDirection, // two triangles run along their edge the same way
  } kind = e_None;
  uint32_t from = 0, to = 0;
  size_t count = 0; // e_Shared: triangles at the edge; e_Open: open edges
};

// Every triangle's neighbours across its three edges; the mesh must be
// closed and every edge used once in each direction, else Nb is left
// incomplete and the first fault is returned.
t_EdgeFault computeNeighbors(t_Work &w)
{
  std::vector<t_DirectedEdge> edges;
  edges.reserve(w.T.size() * 3);
  for (uint32_t t = 0; t < w.T.size(); ++t) {
    for (uint32_t k = 0; k < 3; ++k) {
      edges.push_back({edgeKey(w.T[t][(k + 1) % 3], w.T[t][(k + 2) % 3]), t, k});
    }
  }
  std::sort(edges.begin(), edges.end());
  // How many triangles hold the directed edge `key`.
  const auto uses = [&edges](uint64_t key) {
    const auto range = std::equal_range(edges.cbegin(), edges.cend(), t_DirectedEdge{key, 0, 0});
    return size_t(range.second - range.first);
  };
  const auto reverseOf = [](uint64_t key) {
    return edgeKey(uint32_t(key & 0xffffffffu), uint32_t(key >> 32));
  };
  t_EdgeFault fault;
  for (size_t i = 1; i < edges.size(); ++i) {
    if (edges[i].key == edges[i - 1].key) {
      const size_t count = uses(edges[i].key) + uses(reverseOf(edges[i].key));
      fault.kind = count == 2 ? t_EdgeFault::e_SameDirection : t_EdgeFault::e_Shared;
      fault.from = uint32_t(edges[i].key >> 32);
      fault.to = uint32_t(edges[i].key & 0xffffffffu);
      fault.count = count;
      return fault;
    }
  }
  w.Nb.assign(w.T.size(), t_OffsetTri{c_None, c_None, c_None});
  for (const t_DirectedEdge &e : edges) {
    const uint64_t reverse = reverseOf(e.key);
    auto it = std::lower_bound(edges.begin(), edges.end(), t_DirectedEdge{reverse, 0, 0});
    if (it == edges.end() || it->key != reverse) {
      if (fault.count++ == 0) {
        fault.kind = t_EdgeFault::e_Open;
        fault.from = uint32_t(e.key >> 32);
        fault.to = uint32_t(e.key & 0xffffffffu);
      }
      continue;
    }
    w.Nb[e.tri][e.corner] = it->tri;
  }
  return fault;
}

[[noreturn]] void throwEdgeFault(const t_Work &w, const t_EdgeFault &fault)
{
  const v3f a = w.P[fault.from], b = w.P[fault.to];
  const double ax = double(a[0]), ay = double(a[1]), az = double(a[2]);
  const double bx = double(b[0]), by = double(b[1]), bz = double(b[2]);
  switch (fault.kind) {
  case t_EdgeFault::e_Open:
    throw LibOrn::Errors::Fatal("[computeNeighbors] E != edge_to_triangle.end(): the mesh is not closed: %zu "
                                "%s a single triangle, the first from (%g, %g, %g) to (%g, %g, %g)",
                                fault.count, fault.count == 1 ? "edge borders" : "edges border", ax, ay, az,
                                bx, by, bz);
  case t_EdgeFault::e_Shared:
    throw LibOrn::Errors::Fatal(
        "[computeNeighbors] non-manifold mesh: the edge from (%g, %g, %g) to (%g, %g, %g) is shared by %zu "
        "triangles, where a closed surface has two",
        ax, ay, az, bx, by, bz, fault.count);
  default:
    throw LibOrn::Errors::Fatal("[computeNeighbors] non-manifold mesh: two triangles run along the edge from "
                                "(%g, %g, %g) to (%g, %g, %g) in the same direction: they disagree on which "
                                "side is outside",
                                ax, ay, az, bx, by, bz);
  }
}

// The positions and triangles of the mesh, its vertex v becoming vertex
// index[v] of `count` (the last vertex given an index gives its position).
// Triangles left with fewer than three different corners enclose nothing
// and are left out.
t_Work workingCopy(const LibOrn::Mesh::TriangleMesh &mesh, const std::vector<unsigned> &index, unsigned count)
{
  t_Work w;
  w.P.resize(count);
  for (unsigned v = 0; v < mesh.numVertices(); ++v) {
    w.P[index[v]] = mesh.posAt(v);
  }
  w.T.reserve(mesh.numTriangles());
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    const LibOrn::Math::Tuple<unsigned, 3> &tri = mesh.triangleAt(t);
    const t_OffsetTri c{index[tri[0]], index[tri[1]], index[tri[2]]};
    if (c[0] != c[1] && c[1] != c[2] && c[0] != c[2]) {
      w.T.push_back(c);
    }
  }
  if (w.T.empty()) {
    throw LibOrn::Errors::Fatal("[linear_offsets] the mesh encloses nothing: none of its %u triangles has "
                                "three corners at different places",
                                mesh.numTriangles());
  }
  return w;
}

// The working copy of a source mesh, with its neighbours.  A mesh that is
// not closed by its own indices (a mesh file that stores every triangle
// with its own corners, as STL does, or OBJ corners split by their
// normals) is taken with its vertices of equal positions joined, as
// merge_vertices joins them: the same groups, numbered and placed alike.
// A mesh that is closed as it is keeps its vertices, even where two of
// them coincide (two solids touching at a corner).
t_Work closedWorkingCopy(const LibOrn::Mesh::TriangleMesh &mesh)
{
  std::vector<unsigned> own(mesh.numVertices());
  for (unsigned v = 0; v < mesh.numVertices(); ++v) {
    own[v] = v;
  }
  t_Work w = workingCopy(mesh, own, mesh.numVertices());
  const t_EdgeFault fault = computeNeighbors(w);
  if (fault.kind == t_EdgeFault::e_None) {
    return w;
  }
  unsigned numGroups = 0;
  const std::vector<unsigned> group = mesh.equalPositionGroups(numGroups);
  if (numGroups == mesh.numVertices()) {
    throwEdgeFault(w, fault);
  }
  t_Work joined = workingCopy(mesh, group, numGroups);
  const t_EdgeFault joinedFault = computeNeighbors(joined);
  if (joinedFault.kind != t_EdgeFault::e_None) {
    throwEdgeFault(joined, joinedFault);
  }
  return joined;
}

// The neighbours of the mesh as the offsets before have grown it.
void updateNeighbors(t_Work &w)
{
  const t_EdgeFault fault = computeNeighbors(w);
  if (fault.kind != t_EdgeFault::e_None) {
    throwEdgeFault(w, fault);
  }
}

int cornerOf(const t_OffsetTri &t, uint32_t v)
{
  return t[0] == v ? 0 : (t[1] == v ? 1 : (t[2] == v ? 2 : -1));
}

// One offset by the displacement o along n (a positive distance).
// Vertices that only front triangles use move in place; every silhouette
// vertex gets one moved copy per fan of front triangles around it, and each
// silhouette edge gets a band quad between the staying edge and its moved
// copy.
void offsetOnce(t_Work &w, const v3f &n, const v3f &o)
{
  const uint32_t numTris = uint32_t(w.T.size());
  const uint32_t numVerts = uint32_t(w.P.size());
  std::vector<bool> back(numTris), keep(numVerts, true), done(size_t(numTris) * 3, false);
  for (uint32_t t = 0; t < numTris; ++t) {
    const t_OffsetTri &tri = w.T[t];
    const v3f a = w.P[tri[0]];
    back[t] = LibOrn::Math::dot(LibOrn::Math::cross(w.P[tri[1]] - a, w.P[tri[2]] - a), n) < 0.0f;
    if (back[t]) {
      keep[tri[0]] = keep[tri[1]] = keep[tri[2]] = false;
    }
  }
  for (uint32_t v = 0; v < numVerts; ++v) {
    if (keep[v]) {
      w.P[v] = w.P[v] + o;
    }
  }
  // The silhouette edges, read before the copies replace their vertices:
  // (front triangle, corner opposite the edge).
  std::vector<std::pair<uint32_t, uint32_t>> silhouette;
  for (uint32_t t = 0; t < numTris; ++t) {
    for (uint32_t k = 0; !back[t] && k < 3; ++k) {
      if (back[w.Nb[t][k]]) {
        silhouette.push_back({t, k});
      }
    }
  }
  std::vector<t_OffsetTri> original(w.T.begin(), w.T.end());
  // Fans: from each front corner on a staying vertex, turn both ways around
  // the vertex through front triangles and give the whole fan one copy.
  for (uint32_t t = 0; t < numTris; ++t) {
    for (uint32_t c = 0; c < 3 && !back[t]; ++c) {
      const uint32_t v = original[t][c];
      if (keep[v] || done[t * 3 + c]) {
        continue;
      }
      const uint32_t copy = uint32_t(w.P.size());
      w.P.push_back(w.P[v] + o);
      std::vector<uint32_t> pending{t};
      while (!pending.empty()) {
        const uint32_t f = pending.back();
        pending.pop_back();
        const int fc = cornerOf(original[f], v);
        if (back[f] || fc < 0 || done[f * 3 + uint32_t(fc)]) {
          continue;
        }
        done[f * 3 + uint32_t(fc)] = true;
        w.T[f][uint32_t(fc)] = copy;
        // The two edges at v are opposite the two other corners.
        pending.push_back(w.Nb[f][(uint32_t(fc) + 1) % 3]);
        pending.push_back(w.Nb[f][(uint32_t(fc) + 2) % 3]);
      }
    }
  }
  for (const auto &s : silhouette) {
    const uint32_t t = s.first, k = s.second;
    const uint32_t u = original[t][(k + 1) % 3], v = original[t][(k + 2) % 3];
    const uint32_t u2 = w.T[t][(k + 1) % 3], v2 = w.T[t][(k + 2) % 3];
    w.T.push_back(t_OffsetTri{u2, u, v});
    w.T.push_back(t_OffsetTri{u2, v, v2});
  }
}

// One offset by the displacement o against n (a negative distance): the
// front side moves into the solid by o, the back side stays, and no band is
// stitched (a band would fold back over the triangles beside it and leave a
// sheet of zero winding that also makes the box too large).  Triangles that
// run along n (within 1e-6 of their area) take the move in proportion to
// their place along n, across each connected run of them: the sides of a
// box shrink as a whole.  The triangles are classified on `ref`, the
// positions before this run of negative offsets, so that a triangle folded
// by one of them does not decide the next.  Exact for convex polyhedra
// whatever the direction; where the silhouette is curved, the front
// triangles next to it that pass behind the back side leave thin folds.
void shrinkOnce(t_Work &w, const std::vector<v3f> &ref, const v3f &n, const v3f &o)
{
  enum e_Facing : uint8_t
  {
    e_Front,
    e_Back,
    e_Along
  };
  const uint32_t numTris = uint32_t(w.T.size());
  std::vector<e_Facing> facing(numTris);
  std::vector<uint8_t> touches(ref.size(), 0); // bit 1: a front triangle, bit 2: a back triangle
  for (uint32_t t = 0; t < numTris; ++t) {
    const t_OffsetTri &tri = w.T[t];
    const v3f c = LibOrn::Math::cross(ref[tri[1]] - ref[tri[0]], ref[tri[2]] - ref[tri[0]]);
    const float along = LibOrn::Math::dot(c, n), area2 = LibOrn::Math::length(c);
    facing[t] = along > 1e-6f * area2 ? e_Front : (along < -1e-6f * area2 ? e_Back : e_Along);
    for (uint32_t k = 0; k < 3 && facing[t] != e_Along; ++k) {
      touches[tri[k]] |= facing[t] == e_Front ? 1 : 2;
    }
  }
  // Share of the move: 1 on the front side, 0 where a back triangle is met,
  // and for the vertices of triangles along n only, their place between the
  // staying and the moving vertices of their run.
  std::vector<float> share(ref.size(), 0.0f);
  for (size_t v = 0; v < ref.size(); ++v) {
    share[v] = touches[v] == 1 ? 1.0f : 0.0f;
  }
  std::vector<uint32_t> runOf(numTris, c_None), stamp(ref.size(), c_None);
  for (uint32_t start = 0; start < numTris; ++start) {
    if (facing[start] != e_Along || runOf[start] != c_None) {
      continue;
    }
    std::vector<uint32_t> run{start};
    runOf[start] = start;
    for (size_t next = 0; next < run.size(); ++next) {
      for (const uint32_t u : w.Nb[run[next]]) {
        if (facing[u] == e_Along && runOf[u] == c_None) {
          runOf[u] = start;
          run.push_back(u);
        }
      }
    }
    // The mean place along n of the run's staying and of its moving vertices.
    double sum[2] = {0, 0};
    int count[2] = {0, 0};
    for (const uint32_t t : run) {
      for (const uint32_t v : w.T[t]) {
        if (touches[v] != 0 && stamp[v] != start) {
          stamp[v] = start;
          const int moving = touches[v] == 1;
          sum[moving] += double(LibOrn::Math::dot(ref[v], n));
          ++count[moving];
        }
      }
    }
    const double s0 = count[0] ? sum[0] / count[0] : 0.0, s1 = count[1] ? sum[1] / count[1] : 0.0;
    for (const uint32_t t : run) {
      for (const uint32_t v : w.T[t]) {
        if (touches[v] == 0) {
          const double place = !count[1] ? 0.0
                               : !count[0] || !(s1 > s0)
                                   ? 1.0
                                   : (double(LibOrn::Math::dot(ref[v], n)) - s0) / (s1 - s0);
          share[v] = float(std::min(1.0, std::max(0.0, place)));
        }
      }
    }
  }
  // Each triangle's plane, taken through its current place with its normal
  // on `ref`, moves by o on the front side and stays elsewhere; a vertex
  // goes to the point nearest to the moved planes of its triangles, held
  // by a weak pull towards its moved place where they leave it free (all
  // its planes alike).  Inside the front or back side that is the moved
  // place itself; at a silhouette it is where the moved front meets the
  // back: the corner of a box whose face is met at a slant, the edge of the
  // lens that a sphere leaves.
  const double c_Pull = 1e-6;
  std::vector<std::array<double, 9>> A(ref.size(), std::array<double, 9>{});
  std::vector<std::array<double, 3>> b(ref.size(), std::array<double, 3>{});
  for (uint32_t t = 0; t < numTris; ++t) {
    const t_OffsetTri &tri = w.T[t];
    const v3f c = LibOrn::Math::cross(ref[tri[1]] - ref[tri[0]], ref[tri[2]] - ref[tri[0]]);
    const double len = double(LibOrn::Math::length(c));
    if (!(len > 0.0)) {
      continue;
    }
    const double nt[3] = {c[0] / len, c[1] / len, c[2] / len};
    const v3f centre = (w.P[tri[0]] + w.P[tri[1]] + w.P[tri[2]]) / 3.0f;
    double d = nt[0] * centre[0] + nt[1] * centre[1] + nt[2] * centre[2];
    if (facing[t] == e_Front) {
      d += nt[0] * o[0] + nt[1] * o[1] + nt[2] * o[2];
    }
    for (const uint32_t v : tri) {
      for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
          A[v][size_t(3 * r + k)] += nt[r] * nt[k];
        }
        b[v][size_t(r)] += nt[r] * d;
      }
    }
  }
  for (size_t v = 0; v < ref.size(); ++v) {
    const v3f moved = w.P[v] + o * share[v];
    std::array<double, 9> &m = A[v];
    double rhs[3];
    for (int r = 0; r < 3; ++r) {
      m[size_t(4 * r)] += c_Pull;
      rhs[r] = b[v][size_t(r)] + c_Pull * double(moved[r]);
    }
    // Cramer's rule: m is symmetric and positive definite.
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    v3f p;
    for (int k = 0; k < 3; ++k) {
      std::array<double, 9> mk = m;
      for (int r = 0; r < 3; ++r) {
        mk[size_t(3 * r + k)] = rhs[r];
      }
      p[k] = float((mk[0] * (mk[4] * mk[8] - mk[5] * mk[7]) - mk[1] * (mk[3] * mk[8] - mk[5] * mk[6]) +
                    mk[2] * (mk[3] * mk[7] - mk[4] * mk[6])) /
                   det);
    }
    w.P[v] = p;
  }
}

t_MeshPtr sourceMesh(const t_CSGTreeHandle &node)
{
  if (node.isNull()) {
    return t_MeshPtr();
  }
  if (CSGTree_mesh *m = dynamic_cast<CSGTree_mesh *>(node.raw())) {
    return m->m_Mesh;
  }
  if (CSGTree_tessellated *p = dynamic_cast<CSGTree_tessellated *>(node.raw())) {
    return p->mesh();
  }
  return t_MeshPtr();
}

} // namespace

t_CSGTreeHandle csgtree_linear_offsets(t_CSGTreeHandle node,
                                       const std::vector<LibOrn::Math::Tuple<float, 4>> &offsets)
{
  t_MeshPtr mesh = sourceMesh(node);
  if (mesh.isNull()) {
    throw LibOrn::Errors::Fatal("linear offset only applies to meshes");
  }
  const CSGTree::t_Matrix transform = node->m_Transform;
  std::vector<v3f> dirs;
  for (size_t i = 0; i < offsets.size(); ++i) {
    const v3f d(offsets[i][0], offsets[i][1], offsets[i][2]);
    const double len = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
    const double scaled = LibOrn::Math::length(transform.mulVector(d / float(len)));
    if (!(len > 1e-9 && std::isfinite(len)) || !(scaled > 1e-9 && std::isfinite(scaled)) ||
        !std::isfinite(offsets[i][3])) {
      throw LibOrn::Errors::Fatal(
          "[linear_offsets] offset %zu: the direction (%g, %g, %g) has no length or the "
          "distance %g is not finite",
          i + 1, double(d[0]), double(d[1]), double(d[2]), double(offsets[i][3]));
    }
    dirs.push_back(d / float(len));
  }
  LinearOffsetTimer timer;
  t_Work w = closedWorkingCopy(*mesh);
  v3f shift(0.0f);
  std::vector<v3f> ref; // the positions before the current run of negative offsets
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (i > 0) {
      updateNeighbors(w);
    }
    const float s = LibOrn::Math::length(transform.mulVector(dirs[i]));
    const v3f o = dirs[i] * (2.0f * offsets[i][3] / s);
    if (offsets[i][3] < 0.0f) {
      if (i == 0 || !(offsets[i - 1][3] < 0.0f)) {
        ref = w.P;
      }
      shrinkOnce(w, ref, dirs[i], o);
    } else {
      offsetOnce(w, dirs[i], o);
    }
    shift = shift - o;
  }
  checkMeshSize("linear_offsets", w.P.size(), w.T.size());
  LibOrn::Mesh::TriangleMesh *out = newSceneMesh(unsigned(w.P.size()), unsigned(w.T.size()));
  for (unsigned v = 0; v < w.P.size(); ++v) {
    out->posAt(v) = w.P[v];
  }
  for (unsigned t = 0; t < w.T.size(); ++t) {
    out->triangleAt(t) = LibOrn::Math::Tuple<unsigned, 3>(w.T[t][0], w.T[t][1], w.T[t][2]);
  }
  CSGTree_mesh *result = new CSGTree_mesh(t_MeshPtr(out), "polyhedron", false, "");
  result->m_Transform = transform * CSGTree::t_Matrix::translation(shift * 0.5f);
  return t_CSGTreeHandle(result);
}
