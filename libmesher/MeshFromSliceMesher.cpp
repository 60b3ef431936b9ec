/*
 * Builds a closed mesh from slice contours by joining walls and caps along shared vertices.
 * makeMesh() runs one phase after another over the slices: clean the contours, split them where
 * they meet within a slice and between neighbours, then emit walls, top caps and bottom caps, and
 * last assemble the mesh. Splitting comes before any triangle, so that walls and caps use the same
 * points. vertexId() welds them by position and level, and the triangles hold only its ids until
 * assemble() turns these into coordinates.
 */
#include "libmesher/MeshFromSliceMesher.h"

#include "libcsg/PositionMesh.h"

#include "libcore/Geom2D.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/Triangulate.h"
#include "LibOrn/Geometry/Contour.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace Console = LibOrn::CppHelpers::Console;

MeshFromSliceMesher::MeshFromSliceMesher()
    : FromSliceMesher("meshed_mesher", "Mesh slices", "Produces a watertight mesh with the slices", 7)
{
}

MeshFromSliceMesher::~MeshFromSliceMesher() {}

bool MeshFromSliceMesher::makeMesh(const t_Slices &slices)
{
  if (m_Step < 2 || m_Step > 8) {
    throw LibOrn::Errors::Fatal("Unknown step when making mesh");
  }
  const int N = int(slices.size());
  // Each of phases 2 to 7 takes one call per slice and a closing call, and phase 8 takes one: 10
  // slices need 6 * 11 + 1 = 67 calls. With no slices, only the closing calls run before
  // assemble().
  m_PhaseCount = N;
  if (m_Step == 8) {
    assemble();
    m_PhaseIndex = 0;
    m_Step = 0;
    return true;
  }
  if (m_PhaseIndex == 0) {
    // The first call of a phase.
    if (m_Step == 2) {
      m_Contours.assign(size_t(N), std::vector<t_Contour>());
    } else if (m_Step == 3) {
      // Phases 3 and 4 share this bar and each advance it once per slice, hence 2 * N; it is
      // closed at the end of phase 4.
      Console::progressBarInit(unsigned(2 * N));
      m_TopContours.assign(size_t(N), std::vector<t_Contour>());
      m_BottomContours.assign(size_t(N), std::vector<t_Contour>());
    }
  }
  if (m_PhaseIndex < N) {
    const int s = m_PhaseIndex++;
    switch (m_Step) {
    case 2:
      prepareSlice(s, slices[s]);
      break;
    case 3:
      splitWithinSlice(s);
      break;
    case 4:
      splitBetweenSlices(s);
      break;
    case 5:
      wallsOfSlice(s);
      break;
    case 6:
      // The top of slice s and the bottom of slice s + 1 lie on the same level, s + 1. The last
      // slice has nothing above it, so its top is capped whole.
      cap(m_TopContours[size_t(s)], m_UnionCaps && s < N - 1 ? &m_BottomContours[size_t(s + 1)] : nullptr,
          s + 1, false);
      break;
    default:
      cap(m_BottomContours[size_t(s)], m_UnionCaps && s > 0 ? &m_TopContours[size_t(s - 1)] : nullptr, s,
          true);
      break;
    }
    return false;
  }
  // Closing call of the phase.
  if (m_Step == 2) {
    Console::progressTextEnd();
    std::cerr << std::endl;
  } else if (m_Step == 4) {
    Console::progressBarEnd();
  }
  m_PhaseIndex = 0;
  ++m_Step;
  return false;
}

float MeshFromSliceMesher::makeMeshProgress()
{
  if (m_PhaseCount == 0 || m_Step < 2 || m_Step > 8) {
    return 0.0f;
  }
  // Phase 4 at slice 5 of 10, with 7 phases, gives (2 + 0.5) / 7, about 0.36.
  return (float(m_Step - 2) + float(m_PhaseIndex) / float(m_PhaseCount)) / float(m_NumPhases);
}

void MeshFromSliceMesher::reset()
{
  FromSliceMesher::reset();
  m_Contours.clear();
  m_TopContours.clear();
  m_BottomContours.clear();
  m_Triangles.clear();
  // The map and the counter must be cleared together: ids are handed out as 0, 1, 2 and so on, and
  // assemble() uses them as positions in the vertex array.
  m_Pt_ids.clear();
  m_Next_id = 0;
  m_PhaseIndex = 0;
  m_PhaseCount = 0;
  // Goes back to the default, so a caller's choice has to be set again after a reset().
  m_UnionCaps = true;
}

int MeshFromSliceMesher::vertexId(const t_Point &p, int k)
{
  // emplace() leaves an existing entry alone, so a point already known on level k returns its
  // first id and the counter stays put. This is what joins slice 2's top to slice 3's bottom: both
  // ask for level 3.
  const auto it = m_Pt_ids.emplace(LibOrn::Math::Tuple<int, 3>(p.x, p.y, k), m_Next_id);
  if (it.second) {
    ++m_Next_id;
  }
  return it.first->second;
}

void MeshFromSliceMesher::prepareSlice(int s, const std::vector<Slicer::s_contour> &contours)
{
  for (const Slicer::s_contour &c : contours) {
    if (c.points.size() < 2) {
      continue;
    }
    t_Contour simple;
    LibOrn::Geometry::Contour::simplify(c.points, simple, 1.41f);
    if (Geom2D::isContourFlat(simple)) {
      continue;
    }
    for (t_Point &p : simple) {
      // 32-bit fixed point: beyond this the shift (and the differences the
      // predicates form) would overflow.
      if (std::abs(p.x) >= c_MaxUnits || std::abs(p.y) >= c_MaxUnits) {
        throw LibOrn::Errors::Fatal(
            "[MeshFromSliceMesher] contour point (%d, %d) of slice %d is beyond %d pixels "
            "from the scene's corner: use a larger pixel size",
            p.x, p.y, s, c_MaxUnits);
      }
      // Multiplies instead of shifting, as coordinates may be negative. The added low bits leave
      // room for crossing points between pixels; assemble() divides by the same factor.
      p = t_Point(p.x * (1 << m_FixedShift), p.y * (1 << m_FixedShift));
    }
    t_Contour self, split;
    // The contour is split against itself, so that places where it meets itself become points of
    // its own.
    contourSplit(simple, simple, self, split, int64_t(1) << m_SnapExponent);
    m_Contours[size_t(s)].push_back(split);
  }
}

void MeshFromSliceMesher::splitWithinSlice(int s)
{
  Console::progressBarUpdate();
  std::vector<t_Contour> &cs = m_Contours[size_t(s)];
  const int64_t snap = int64_t(1) << m_SnapExponent;
  for (size_t i = 0; i < cs.size(); ++i) {
    t_Contour c = cs[i];
    // Each pair is split once: for three contours (0,1), (0,2), (1,2). Both sides keep their new
    // points, so contour 1 already carries those from contour 0 when it meets contour 2.
    for (size_t j = i + 1; j < cs.size(); ++j) {
      t_Contour first, second;
      contourSplit(cs[j], c, first, second, snap);
      cs[j].swap(first);
      c.swap(second);
    }
    cs[i].swap(c);
  }
  // From here on, only these copies gain points. m_Contours stays as the common set that
  // wallsOfSlice() looks up in both.
  m_TopContours[size_t(s)] = cs;
  m_BottomContours[size_t(s)] = cs;
}

void MeshFromSliceMesher::splitBetweenSlices(int s)
{
  Console::progressBarUpdate();
  if (!m_UnionCaps) {
    return;
  }
  const int N = int(m_Contours.size());
  const int64_t snap = int64_t(1) << m_SnapExponent;
  // Splits every contour of one set against every contour of the other and stores the new points
  // in both, so the two sides of a level have matching vertices. Otherwise a point on one side
  // could lie in the middle of an edge on the other and leave a crack.
  auto splitSets = [snap](std::vector<t_Contour> &mine, std::vector<t_Contour> &theirs) {
    for (t_Contour &c : mine) {
      t_Contour copy = c;
      for (t_Contour &d : theirs) {
        t_Contour first, second;
        contourSplit(d, copy, first, second, snap);
        d.swap(first);
        copy.swap(second);
      }
      c.swap(copy);
    }
  };
  if (s > 0) {
    splitSets(m_BottomContours[size_t(s)], m_TopContours[size_t(s - 1)]);
  }
  if (s < N - 2) {
    splitSets(m_TopContours[size_t(s)], m_BottomContours[size_t(s + 1)]);
  }
}

void MeshFromSliceMesher::wallsOfSlice(int s)
{
  const std::vector<t_Contour> &cs = m_Contours[size_t(s)];
  for (size_t k = 0; k < cs.size(); ++k) {
    const t_Contour &C = cs[k];
    const t_Contour &T = m_TopContours[size_t(s)][k];
    const t_Contour &B = m_BottomContours[size_t(s)][k];
    std::vector<int> top(T.size()), bottom(B.size());
    for (size_t n = 0; n < T.size(); ++n) {
      // Slice s spans levels s to s + 1, so N slices use N + 1 levels.
      top[n] = vertexId(T[n], s + 1);
    }
    for (size_t n = 0; n < B.size(); ++n) {
      bottom[n] = vertexId(B[n], s);
    }
    if (C.size() <= 1) {
      continue;
    }
    size_t i = 0, j = 0;
    // Walks from each stored point to the next and adds no segment back to the start, so a contour
    // must repeat its first point at the end for its wall to close.
    for (size_t l = 1; l < C.size(); ++l) {
      size_t i2 = i + 1, j2 = j + 1;
      // Finds the next original point in each copy; the points skipped over are those added by the
      // splits. Starting after i and j lets a repeated first point match at the end.
      while (i2 < T.size() && T[i2] != C[l]) {
        ++i2;
      }
      while (j2 < B.size() && B[j2] != C[l]) {
        ++j2;
      }
      if (i2 >= T.size() || j2 >= B.size()) {
        // The copies only ever gain points, so this is an internal error.
        throw LibOrn::Errors::Fatal(
            "[MeshFromSliceMesher] the wall of contour %zu of slice %d lost point %zu", k, s, l);
      }
      // Two fans fill the strip and share the diagonal from bottom[j] to top[i2]. With no added
      // points they give two triangles; one extra point on top gives three.
      for (size_t p = i; p < i2; ++p) {
        m_Triangles.push_back(LibOrn::Math::Tuple<int, 3>(bottom[j], top[p + 1], top[p]));
      }
      for (size_t q = j; q < j2; ++q) {
        m_Triangles.push_back(LibOrn::Math::Tuple<int, 3>(top[i2], bottom[q], bottom[q + 1]));
      }
      i = i2;
      j = j2;
    }
  }
}

void MeshFromSliceMesher::cap(const std::vector<t_Contour> &own, const std::vector<t_Contour> *neighbour,
                              int k, bool flip)
{
  std::vector<t_Contour> all = own;
  if (neighbour != nullptr) {
    for (const t_Contour &c : *neighbour) {
      // Reversing the neighbour makes its winding cancel this slice's where the two overlap (1 - 1
      // = 0), so no cap is laid inside the solid.
      all.push_back(t_Contour(c.rbegin(), c.rend()));
    }
  }
  LibOrn::GLHelpers::t_triangulate_nfo result;
  // A cap the tessellator refuses contributes nothing; the run goes on.
  LibOrn::GLHelpers::triangulate(all, result, 1);
  std::vector<t_CapTriangle> triangles;
  for (const std::vector<LibOrn::Math::Tuple<double, 4>> &t : result.triangles) {
    t_CapTriangle tri;
    for (size_t c = 0; c < 3; ++c) {
      // Contour coordinates are whole numbers that a double holds exactly, so the cast restores
      // the same point and vertexId() finds the id the wall used.
      tri[c] = t_Point(int(t[c].x), int(t[c].y));
    }
    triangles.push_back(tri);
  }
  removeSlivers(triangles);
  for (const t_CapTriangle &t : triangles) {
    int ids[3];
    for (int c = 0; c < 3; ++c) {
      ids[c] = vertexId(t[size_t(c)], k);
    }
    // Walls run their lower edges along the contour and their upper edges against it. A bottom cap
    // therefore needs the opposite winding to a top cap for shared edges to run in opposite
    // directions.
    if (flip) {
      std::swap(ids[0], ids[1]);
    }
    m_Triangles.push_back(LibOrn::Math::Tuple<int, 3>(ids[0], ids[1], ids[2]));
  }
}

void MeshFromSliceMesher::assemble()
{
  orn_assert(m_Next_id == int(m_Pt_ids.size()));
  m_Mesh = t_MeshPtr();
  if (m_Pt_ids.empty() || m_Triangles.empty()) {
    throw LibOrn::Errors::Fatal("[MeshFromSliceMesher] no contour is left in any of the %d slices: there is "
                                "nothing to mesh",
                                int(m_Contours.size()));
  }
  t_PositionMesh *mesh = newPositionMesh(unsigned(m_Next_id), unsigned(m_Triangles.size()));
  m_Mesh = t_MeshPtr(mesh);
  const int N = int(m_Contours.size());
  const double unit = double(1 << m_FixedShift);
  for (const auto &entry : m_Pt_ids) {
    const LibOrn::Math::Tuple<int, 3> &key = entry.first;
    const LibOrn::Math::Tuple<float, 2> xy = contourPointMM(key.x / unit, key.y / unit);
    // Levels 0 to N - 1 take the bottom of their slice; level N has no slice above and takes the
    // top of the last one.
    const double z = key.z < N ? sliceBottom(key.z) : sliceTop(N - 1);
    mesh->posAt(unsigned(entry.second)) = LibOrn::Math::Tuple<float, 3>(xy.x, xy.y, float(z));
  }
  for (size_t t = 0; t < m_Triangles.size(); ++t) {
    mesh->triangleAt(unsigned(t)) = LibOrn::Mesh::TriangleMesh::t_Triangle(m_Triangles[t]);
  }
}

// Removes zero-area triangles without opening cracks. Just dropping one would leave its middle
// vertex on the neighbour's long edge, so that neighbour is split at the vertex instead.
void MeshFromSliceMesher::removeSlivers(std::vector<t_CapTriangle> &triangles)
{
  typedef std::pair<t_Point, t_Point> t_DirectedEdge;
  // Maps each directed edge to the triangle that holds it; a neighbour is found by looking up the
  // edge reversed. It must be kept current after each split.
  std::map<t_DirectedEdge, size_t> owner;
  std::vector<bool> removed(triangles.size(), false);
  auto record = [&owner, &triangles](size_t t) {
    for (size_t c = 0; c < 3; ++c) {
      owner[t_DirectedEdge(triangles[t][c], triangles[t][(c + 1) % 3])] = t;
    }
  };
  for (size_t t = 0; t < triangles.size(); ++t) {
    record(t);
  }
  // Each fix removes one sliver and may make at most two new ones.
  size_t budget = 4 * triangles.size() + 16;
  for (size_t t = 0; t < triangles.size() && budget > 0; ++t, --budget) {
    // A copy, because the push_back() below may move the array.
    const t_CapTriangle tri = triangles[t];
    if (removed[t] || Geom2D::triangleArea(tri[0], tri[1], tri[2]) != 0) {
      continue;
    }
    // The middle vertex m: strictly inside the segment of the other two.
    size_t k = 3;
    for (size_t c = 0; c < 3 && k == 3; ++c) {
      if (Geom2D::inBetween(tri[c], tri[(c + 1) % 3], tri[(c + 2) % 3])) {
        k = c;
      }
    }
    if (k == 3) {
      continue; // repeated points: nothing to split
    }
    const t_Point m = tri[k], u = tri[(k + 1) % 3], w = tri[(k + 2) % 3];
    // The neighbour holds the long edge u -> w reversed: (w, u, x).
    const auto it = owner.find(t_DirectedEdge(w, u));
    // With no other triangle across the long edge there is nothing to split, and the sliver stays.
    if (it == owner.end() || removed[it->second] || it->second == t) {
      continue;
    }
    const size_t n = it->second;
    t_CapTriangle other = triangles[n];
    while (!(other[0] == w && other[1] == u)) {
      std::rotate(other.begin(), other.begin() + 1, other.end());
    }
    const t_Point x = other[2];
    removed[t] = true;
    owner.erase(t_DirectedEdge(u, w));
    owner.erase(t_DirectedEdge(w, u));
    // With u (0,0), w (4,0), m (2,0) and x (2,-3), the neighbour of area 6 becomes two triangles
    // of area 3. The sliver's short edges pass to them with their direction unchanged.
    triangles[n] = t_CapTriangle{w, m, x};
    triangles.push_back(t_CapTriangle{m, u, x});
    removed.push_back(false);
    record(n);
    record(triangles.size() - 1);
    // The new triangles are examined in turn (n again if it lies behind).
    if (n < t) {
      // The loop's ++t brings this back to n. For n = 0 the unsigned value wraps around and
      // returns to 0.
      t = n - 1;
    }
  }
  // Packs in place: kept never passes t, so no triangle is overwritten before it is read.
  size_t kept = 0;
  for (size_t t = 0; t < triangles.size(); ++t) {
    if (!removed[t]) {
      triangles[kept++] = triangles[t];
    }
  }
  triangles.resize(kept);
}
