// Placement, welding and orientation of any TriangleMesh, through its
// virtual accessors only.

#include "LibOrn/Mesh/TriangleMesh.h"

#include "LibOrn/CppHelpers/Console.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <iostream>
#include <vector>

using LibOrn::Errors::Fatal;
using LibOrn::Math::Tuple;

namespace LibOrn {
namespace Mesh {

namespace {

// Sort key of one float that is a strict weak order even with NaN: numbers
// by value (so 0 and -0 tie), NaN after every number, all NaN tied.
inline bool floatLess(float a, float b)
{
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) {
    // True just when a is a number and b is NaN; a plain a < b would make NaN tie with every
    // number, which breaks the ordering std::sort relies on.
    return !na && nb;
  }
  return a < b;
}

struct t_PosIndex
{
  Tuple<float, 3> p;
  unsigned index;
};

} // namespace

// ---- Box ------------------------------------------------------------------

Geometry::AAB<3, float> TriangleMesh::computeBBox()
{
  // Both comparisons below are false for NaN, so an axis holding nothing but NaN keeps these start
  // values, minimum above maximum, which the test after the loop detects.
  Tuple<float, 3> mn(1e20f), mx(-1e20f);
  for (unsigned v = 0; v < numVertices(); ++v) {
    const t_Pos &p = posAt(v);
    for (int k = 0; k < 3; ++k) {
      const float c = p.data()[k];
      if (c < mn.data()[k]) {
        mn.data()[k] = c;
      }
      if (c > mx.data()[k]) {
        mx.data()[k] = c;
      }
    }
  }
  if (numVertices() > 0 && !mn.allLteq(mx)) {
    // Only NaN coordinates on some axis: a broken mesh, not a programming error.
    throw Fatal("TriangleMesh::computeBBox - every coordinate of an axis is NaN (%u vertices)",
                numVertices());
  }
  m_BBox = Geometry::AAB<3, float>(mn, mx);
  m_BBoxValid = true;
  return m_BBox;
}

const Geometry::AAB<3, float> &TriangleMesh::bbox()
{
  // Writing positions through posAt does not clear this flag, so a caller that moves vertices that
  // way must call computeBBox to refresh the box.
  if (!m_BBoxValid) {
    computeBBox();
  }
  return m_BBox;
}

// ---- Placement ------------------------------------------------------------

void TriangleMesh::scaleToUnitCube(float size, bool center)
{
  const Geometry::AAB<3, float> box = bbox();
  const Tuple<float, 3> e = box.maxs - box.mins;
  const float E = std::max(e.x, std::max(e.y, e.z));
  // A box reduced to one point has nothing to scale: it is only moved.
  const float s = E > 0.0f ? (1.0f / size) * E : 1.0f;
  // s is a divisor: with size 1 and extents (4, 2, 2), s is 4 and the shift is (0, 0.25, 0.25), so
  // y ends up running from 0.25 to 0.75.
  const Tuple<float, 3> shift =
      center ? Tuple<float, 3>(0.5f - e.x / (2 * s), 0.5f - e.y / (2 * s), 0.5f - e.z / (2 * s))
             : Tuple<float, 3>(0.0f);
  for (unsigned v = 0; v < numVertices(); ++v) {
    t_Pos &p = posAt(v);
    p = (p - box.mins) / s;
    if (center) {
      p += shift;
    }
  }
  m_BBoxValid = false;
}

void TriangleMesh::applyTransform(const Math::Matrix4x4<float> &m)
{
  for (unsigned v = 0; v < numVertices(); ++v) {
    t_Pos &p = posAt(v);
    p = m.mulPoint(p);
  }
  m_BBoxValid = false;
}

void TriangleMesh::centerOn(const Math::Tuple<float, 3> &c)
{
  const Geometry::AAB<3, float> box = bbox();
  const Tuple<float, 3> t = c - (box.mins + box.maxs) / 2.0f;
  for (unsigned v = 0; v < numVertices(); ++v) {
    posAt(v) += t;
  }
  m_BBoxValid = false;
}

void TriangleMesh::swapAxes(const char *code)
{
  for (unsigned v = 0; v < numVertices(); ++v) {
    t_Pos &p = posAt(v);
    // Collected apart because p is still being read: "Yxz" turns (1, 2, 3) into (2, -1, 3). When
    // two letters name one axis, the later one wins.
    Tuple<float, 3> r(0.0f);
    for (int k = 0; k < 3; ++k) {
      const float c = p.data()[k];
      switch (code[k]) {
      case 'x':
        r.x = c;
        break;
      case 'y':
        r.y = c;
        break;
      case 'z':
        r.z = c;
        break;
      case 'X':
        r.x = -c;
        break;
      case 'Y':
        r.y = -c;
        break;
      case 'Z':
        r.z = -c;
        break;
      default:
        orn_assert(false);
      }
    }
    p = r;
  }
  m_BBoxValid = false;
}

// ---- Welding --------------------------------------------------------------

// Replaces every triangle corner c by newIndex[c].
static void remapTriangles(TriangleMesh &mesh, const std::vector<unsigned> &newIndex)
{
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    TriangleMesh::t_Triangle &tri = mesh.triangleAt(t);
    for (int c = 0; c < 3; ++c) {
      tri.data()[c] = newIndex[tri.data()[c]];
      // Checks against the count after welding, so the vertices must be reordered and truncated
      // before the triangles are remapped.
      orn_assert(tri[c] < mesh.numVertices());
    }
  }
}

// Sorts copies of the positions so that equal ones become neighbours, then numbers the runs. With
// x values 5, 2, 5 and the same y and z, the sorted order is vertices 1, 0, 2, count is 2 and the
// result is {1, 0, 1}.
std::vector<unsigned> TriangleMesh::equalPositionGroups(unsigned &count) const
{
  const unsigned N = numVertices();
  std::vector<t_PosIndex> list(N);
  for (unsigned v = 0; v < N; ++v) {
    list[v] = {posAt(v), v};
  }
  std::sort(list.begin(), list.end(), [](const t_PosIndex &a, const t_PosIndex &b) {
    for (int k = 0; k < 3; ++k) {
      if (floatLess(a.p.data()[k], b.p.data()[k])) {
        return true;
      }
      if (floatLess(b.p.data()[k], a.p.data()[k])) {
        return false;
      }
    }
    return a.index < b.index;
  });
  std::vector<unsigned> group(N);
  count = 0;
  for (unsigned i = 0; i < N; ++i) {
    // Tests with ==, unlike the sort, so positions with NaN that tie in the order still start a
    // group of their own.
    const bool same = i > 0 && list[i].p.x == list[i - 1].p.x && list[i].p.y == list[i - 1].p.y &&
                      list[i].p.z == list[i - 1].p.z;
    if (!same) {
      ++count;
    }
    group[list[i].index] = count - 1;
  }
  return group;
}

void TriangleMesh::mergeVerticesExact()
{
  const unsigned N = numVertices();
  unsigned m = 0;
  const std::vector<unsigned> newIndex = equalPositionGroups(m);
  t_IndexArray kept;
  kept.allocate(N);
  for (unsigned v = 0; v < N; ++v) {
    // By increasing index: the last vertex of each group stays.
    kept[int(newIndex[v])] = v;
  }
  // For newIndex {1, 0, 1}, kept is now {1, 2}: group 0 keeps vertex 1, and in group 1 vertex 2
  // has replaced vertex 0.
  kept.truncate(m);
  reorderVerticesAndTruncate(kept);
  std::cerr << "before: " << N << " after: " << m << std::endl;
  remapTriangles(*this, newIndex);
}

// Sorts the vertices along one axis and slides the window lo..hi over them, so that distances are
// measured only within the window. label[v] holds the lowest vertex number v has been given so
// far; the labels left at the end name the kept vertices, and newIndex sends each old vertex to
// the rank of its label.
void TriangleMesh::mergeVertices(float radius, unsigned /*n*/)
{
  const unsigned N = numVertices();
  const Geometry::AAB<3, float> box = bbox();
  const Tuple<float, 3> e = box.maxs - box.mins;
  int axis = 0;
  for (int k = 1; k < 3; ++k) {
    if (e.data()[k] >= e.data()[axis]) {
      axis = k;
    }
  }
  struct t_Proj
  {
    float proj;
    unsigned index;
  };
  std::vector<t_Proj> list(N);
  for (unsigned v = 0; v < N; ++v) {
    list[v] = {posAt(v).data()[axis], v};
  }
  std::sort(list.begin(), list.end(), [](const t_Proj &a, const t_Proj &b) {
    if (floatLess(a.proj, b.proj)) {
      return true;
    }
    if (floatLess(b.proj, a.proj)) {
      return false;
    }
    return a.index < b.index;
  });
  std::vector<unsigned> label(N);
  for (unsigned v = 0; v < N; ++v) {
    label[v] = v;
  }
  const float r2 = radius * radius;
  CppHelpers::Console::progressTextInit(N);
  unsigned lo = 0, hi = 0;
  for (unsigned q = 0; q < N; ++q) {
    CppHelpers::Console::progressTextUpdate();
    const unsigned v = list[q].index;
    const Tuple<float, 3> P = posAt(label[v]);
    const float pd = P.data()[axis];
    while (lo < N - 1 && list[lo].proj < pd - radius) {
      ++lo;
    }
    // lo and hi only advance, so moving the window costs at most N steps each over the whole
    // sweep; the limit N - 1 keeps the inclusive loop below inside the list.
    while (hi < N - 1 && list[hi].proj < pd + radius) {
      ++hi;
    }
    for (unsigned k = lo; k <= hi; ++k) {
      const unsigned w = list[k].index;
      const Tuple<float, 3> d = P - posAt(label[w]);
      // The comparison is strict, so a radius of 0 welds nothing, not even equal positions.
      if (Math::dot(d, d) < r2) {
        label[w] = std::min(label[w], v);
      }
    }
  }
  CppHelpers::Console::progressTextEnd();
  // Distinct labels in ascending order are the kept vertices.
  std::vector<char> isLabel(N, 0);
  for (unsigned v = 0; v < N; ++v) {
    isLabel[label[v]] = 1;
  }
  std::vector<unsigned> rank(N, 0);
  t_IndexArray kept;
  kept.allocate(N);
  unsigned m = 0;
  for (unsigned v = 0; v < N; ++v) {
    if (isLabel[v]) {
      rank[v] = m;
      kept[int(m++)] = v;
    }
  }
  kept.truncate(m);
  reorderVerticesAndTruncate(kept);
  std::vector<unsigned> newIndex(N);
  for (unsigned v = 0; v < N; ++v) {
    newIndex[v] = rank[label[v]];
  }
  remapTriangles(*this, newIndex);
}

// ---- Orientation ----------------------------------------------------------

namespace {

struct t_EdgeEntry
{
  unsigned a, b; // vertex indices, a < b
  unsigned tri;
};

// Leaves tri out, so that the triangles on one edge compare equal and equal_range returns them
// together.
inline bool edgeLess(const t_EdgeEntry &x, const t_EdgeEntry &y)
{
  return x.a != y.a ? x.a < y.a : x.b < y.b;
}

inline void reverse(TriangleMesh::t_Triangle &t)
{
  // Exchanging two corners flips the winding yet keeps the same three undirected edges, so the
  // edge table stays valid while triangles are being turned.
  std::swap(t.x, t.z);
}

} // namespace

// Builds a sorted table of edges, then floods breadth-first from each seed across edges held by
// exactly two triangles. Only the seed's winding is decided from positions; the triangles reached
// from it take theirs from the neighbour that reached them, by comparing the direction of the
// shared edge.
void TriangleMesh::reorientTriangles()
{
  const unsigned T = numTriangles();
  if (T == 0) {
    return;
  }
  // Undirected edge -> triangles holding it, in triangle order (a stable
  // sort of all edges stands in for an ordered map of lists).
  std::vector<t_EdgeEntry> edges;
  edges.reserve(size_t(T) * 3);
  for (unsigned t = 0; t < T; ++t) {
    const t_Triangle &tri = triangleAt(t);
    for (int c = 0; c < 3; ++c) {
      unsigned a = tri.data()[c], b = tri.data()[(c + 1) % 3];
      edges.push_back({std::min(a, b), std::max(a, b), t});
    }
  }
  std::stable_sort(edges.begin(), edges.end(), edgeLess);
  auto trianglesOf = [&edges](unsigned a, unsigned b) {
    t_EdgeEntry key = {std::min(a, b), std::max(a, b), 0};
    return std::equal_range(edges.begin(), edges.end(), key, edgeLess);
  };

  // Seeds: the unvisited triangle with the strictly lowest corner z, the
  // first one on ties.  Triangles sorted once by (lowest z, index) give the
  // seeds in order as the visited set grows.  Corners whose z is NaN or not
  // below the largest float never qualify; a part without a qualifying
  // corner is seeded at its first triangle, after all others.
  struct t_SeedKey
  {
    bool qualifies;
    float z;
    unsigned tri;
  };
  std::vector<t_SeedKey> seeds(T);
  for (unsigned t = 0; t < T; ++t) {
    float z = FLT_MAX;
    for (int c = 0; c < 3; ++c) {
      const float pz = posAt(triangleAt(t).data()[c]).z;
      if (pz < z) {
        z = pz;
      }
    }
    seeds[t] = {z < FLT_MAX, z, t};
  }
  std::sort(seeds.begin(), seeds.end(), [](const t_SeedKey &a, const t_SeedKey &b) {
    if (a.qualifies != b.qualifies) {
      return a.qualifies;
    }
    if (a.qualifies && a.z != b.z) {
      return a.z < b.z;
    }
    return a.tri < b.tri;
  });

  std::vector<char> visited(T, 0);
  std::deque<unsigned> queue;
  for (const t_SeedKey &seedKey : seeds) {
    const unsigned seed = seedKey.tri;
    if (visited[seed]) {
      continue;
    }
    t_Triangle &st = triangleAt(seed);
    const t_Pos &A = posAt(st.x), &B = posAt(st.y), &C = posAt(st.z);
    // The left side is the z component of the normal; positive means the seed faces up, so it is
    // turned to face down. A vertical or degenerate seed gives 0 and stays as it is.
    if ((B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x) > 0) {
      reverse(st);
    }
    visited[seed] = 1;
    queue.push_back(seed);
    while (!queue.empty()) {
      const unsigned t = queue.front();
      queue.pop_front();
      const t_Triangle tri = triangleAt(t);
      for (int c = 0; c < 3; ++c) {
        const unsigned s = tri.data()[c], e = tri.data()[(c + 1) % 3];
        auto range = trianglesOf(s, e);
        if (range.second - range.first != 2) {
          continue; // border or non-manifold edge
        }
        for (auto it = range.first; it != range.second; ++it) {
          const unsigned o = it->tri;
          // Skips t itself, which is already marked, and neighbours whose winding is settled.
          // Marking before queueing keeps a triangle from being queued twice.
          if (visited[o]) {
            continue;
          }
          visited[o] = 1;
          t_Triangle &ot = triangleAt(o);
          for (int k = 0; k < 3; ++k) {
            // Neighbours of matching orientation run their shared edge in opposite directions.
            // Beside (0, 1, 2), triangle (0, 1, 3) also runs from 0 to 1, so it becomes (3, 1, 0),
            // which runs from 1 to 0.
            if (ot.data()[k] == s && ot.data()[(k + 1) % 3] == e) {
              reverse(ot);
              break;
            }
          }
          queue.push_back(o);
        }
      }
    }
  }
}

} // namespace Mesh
} // namespace LibOrn
