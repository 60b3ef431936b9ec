/*
 * Judges triangle meshes by position: corners with exactly equal coordinates become one vertex,
 * and edges, fans and crossings are then counted on those vertex numbers. The statistics number
 * the corners after placing them, while the topology and crossing checks share one welding step
 * that also drops facets with repeated corners. Crossing pairs are first narrowed by a grid and by
 * bounding boxes, then decided by signs of volumes without a tolerance. A second opinion comes
 * from running admesh as a child process and picking numbers out of its printed report. No state
 * is kept between calls.
 */
#include "MeshChecks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <unordered_map>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace MeshChecks {

t_Stats stats(const LibOrn::Mesh::TriangleMesh &mesh, const LibOrn::Math::Matrix4x4<float> &placement)
{
  typedef LibOrn::Math::Tuple<float, 3> t_P;
  t_Stats s;
  // Keyed by the placed position, so corners that the placement rounds to the same coordinates
  // become one vertex.
  std::map<t_P, unsigned> ids;
  std::map<std::pair<unsigned, unsigned>, int> directed;
  s.triangles = mesh.numTriangles();
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    const LibOrn::Mesh::TriangleMesh::t_Triangle &tri = mesh.triangleAt(t);
    t_P p[3];
    unsigned id[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = placement.mulPoint(mesh.posAt(tri.data()[k]));
      // The size before insertion is the next free number; for a known position emplace inserts
      // nothing and returns the earlier number.
      id[k] = ids.emplace(p[k], unsigned(ids.size())).first->second;
    }
    // Equal corners decide this, not the area: a facet with three distinct corners on one line
    // goes on and adds zero area. Skipped facets still count in s.triangles.
    if (id[0] == id[1] || id[1] == id[2] || id[0] == id[2]) {
      ++s.degenerate;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      // Neighbours turned the same way run along their common edge in opposite directions, so a
      // closed, oriented mesh has a->b once and b->a once. A flipped neighbour shows up as a->b
      // twice.
      ++directed[std::make_pair(id[k], id[(k + 1) % 3])];
    }
    const double ax = p[0].x, ay = p[0].y, az = p[0].z;
    const double bx = p[1].x - ax, by = p[1].y - ay, bz = p[1].z - az;
    const double cx = p[2].x - ax, cy = p[2].y - ay, cz = p[2].z - az;
    const double nx = by * cz - bz * cy, ny = bz * cx - bx * cz, nz = bx * cy - by * cx;
    s.area += 0.5 * std::sqrt(nx * nx + ny * ny + nz * nz);
    // Signed volume of the tetrahedron from the origin to the facet. Corners (1,0,0), (0,1,0),
    // (0,0,1) give the normal (1,1,1) and add 1/6. The sum is independent of the origin's place
    // only when the mesh is closed.
    s.volume += (ax * nx + ay * ny + az * nz) / 6.0;
  }
  for (const auto &e : directed) {
    if (e.second > 1) {
      ++s.overusedEdges;
    }
    if (directed.find(std::make_pair(e.first.second, e.first.first)) == directed.end()) {
      ++s.openEdges;
    }
  }
  return s;
}

namespace {

typedef std::array<double, 3> t_V;
typedef std::array<unsigned, 3> t_Tri;

// Vertices welded by exact position; degenerate facets dropped.
struct t_Welded
{
  std::vector<t_V> points;
  std::vector<t_Tri> tris;
};

// Positions must match to the last bit to be joined. Points of dropped facets stay in the list, so
// a point may belong to no facet.
t_Welded weld(const LibOrn::Mesh::TriangleMesh &mesh)
{
  t_Welded w;
  std::map<LibOrn::Math::Tuple<float, 3>, unsigned> ids;
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    t_Tri tri;
    for (int k = 0; k < 3; ++k) {
      const LibOrn::Math::Tuple<float, 3> &p = mesh.posAt(mesh.triangleAt(t).data()[k]);
      // The number offered is the index the point gets from the push_back below, which keeps ids
      // and w.points in step.
      auto it = ids.emplace(p, unsigned(w.points.size()));
      if (it.second) {
        w.points.push_back(t_V{p.x, p.y, p.z});
      }
      tri[size_t(k)] = it.first->second;
    }
    if (tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2]) {
      w.tris.push_back(tri);
    }
  }
  return w;
}

t_V sub(const t_V &a, const t_V &b)
{
  return t_V{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Sign of the volume of (a, b, c, d): > 0 when d lies above the plane of
// a, b, c turning counter-clockwise.
int orient(const t_V &a, const t_V &b, const t_V &c, const t_V &d)
{
  const t_V u = sub(b, a), v = sub(c, a), w = sub(d, a);
  const double det = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                     u[2] * (v[0] * w[1] - v[1] * w[0]);
  // Zero means the computed volume is exactly 0; no tolerance widens it, which is why a parallel
  // near miss does not count as contact.
  return det > 0.0 ? 1 : (det < 0.0 ? -1 : 0);
}

// Whether the closed segment pq meets the closed facet abc (a segment in
// the facet's plane is not looked for).
bool segmentMeetsFacet(const t_V &p, const t_V &q, const t_V &a, const t_V &b, const t_V &c)
{
  const int sp = orient(a, b, c, p), sq = orient(a, b, c, q);
  // Both ends strictly on one side, or both in the plane, end the test. A single end in the plane
  // goes on, so a mere touch can count.
  if (sp * sq > 0 || (sp == 0 && sq == 0)) {
    return false;
  }
  // The line pq passes through the facet when it turns the same way around all three edges; both
  // signs are accepted because pq may run either way, and zero means it touches an edge's line.
  // For the facet (0,0,0), (2,0,0), (0,2,0) and pq from (0.5,0.5,-1) to (0.5,0.5,1) the
  // determinants are 2, 4 and 2, so they meet.
  const int e0 = orient(p, q, a, b), e1 = orient(p, q, b, c), e2 = orient(p, q, c, a);
  const bool noneNegative = e0 >= 0 && e1 >= 0 && e2 >= 0, nonePositive = e0 <= 0 && e1 <= 0 && e2 <= 0;
  return noneNegative || nonePositive;
}

bool facetsMeet(const t_Welded &w, const t_Tri &s, const t_Tri &t)
{
  // sAt and tAt hold the last match found and have a clear meaning only when exactly one corner is
  // shared.
  int shared = 0, sAt = -1, tAt = -1;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (s[size_t(i)] == t[size_t(j)]) {
        ++shared;
        sAt = i;
        tAt = j;
      }
    }
  }
  auto P = [&w](unsigned v) -> const t_V & { return w.points[v]; };
  if (shared == 0) {
    // Both directions are needed: a large facet can be pierced by an edge of a small one while
    // none of its own edges touches the small one.
    for (int k = 0; k < 3; ++k) {
      if (segmentMeetsFacet(P(s[size_t(k)]), P(s[size_t((k + 1) % 3)]), P(t[0]), P(t[1]), P(t[2])) ||
          segmentMeetsFacet(P(t[size_t(k)]), P(t[size_t((k + 1) % 3)]), P(s[0]), P(s[1]), P(s[2]))) {
        return true;
      }
    }
    return false;
  }
  if (shared == 1) {
    // Away from the common corner, the facets can only meet where the edge
    // opposite that corner of one facet passes through the other.
    const t_V &s1 = P(s[size_t((sAt + 1) % 3)]), &s2 = P(s[size_t((sAt + 2) % 3)]);
    const t_V &t1 = P(t[size_t((tAt + 1) % 3)]), &t2 = P(t[size_t((tAt + 2) % 3)]);
    return segmentMeetsFacet(s1, s2, P(t[0]), P(t[1]), P(t[2])) ||
           segmentMeetsFacet(t1, t2, P(s[0]), P(s[1]), P(s[2]));
  }
  // Facets in different planes with two common corners meet only along the line through them,
  // which is the shared edge.
  return false;
}

// Skips one blank-separated token after the label, the colon, then reads numbers up to the wanted
// column, counted from 0. "Facets reversed : 3" gives 3 for column 0, and a missing label gives
// -1.
long readCount(const std::string &text, const std::string &label, int column)
{
  const size_t at = text.find(label);
  if (at == std::string::npos) {
    return -1;
  }
  std::istringstream in(text.substr(at + label.size()));
  std::string colon;
  long v = -1;
  in >> colon;
  for (int c = 0; c <= column; ++c) {
    in >> v;
  }
  return v;
}

} // namespace

t_Topology topology(const LibOrn::Mesh::TriangleMesh &mesh)
{
  const t_Welded w = weld(mesh);
  t_Topology r;
  std::map<std::pair<unsigned, unsigned>, int> edges;
  std::vector<std::vector<std::pair<unsigned, unsigned>>> links(w.points.size());
  for (const t_Tri &t : w.tris) {
    for (size_t k = 0; k < 3; ++k) {
      const unsigned a = t[k], b = t[(k + 1) % 3], c = t[(k + 2) % 3];
      // The smaller index goes first so that both directions fall on one entry; the turning of the
      // facets plays no part here.
      ++edges[std::make_pair(std::min(a, b), std::max(a, b))];
      // With k over all three corners, each corner of the facet receives the edge opposite to it.
      links[a].push_back(std::make_pair(b, c));
    }
  }
  for (const auto &e : edges) {
    // An edge in one facet, such as a rim, counts just like an edge in three.
    r.nonManifoldEdges += e.second != 2 ? 1 : 0;
  }
  // The link of a vertex (the far edges of its facets) is one connected
  // chain when the facets around it form a single fan.
  for (const auto &link : links) {
    std::map<unsigned, unsigned> parent;
    // Union-find over the far vertices, shortening the path as it climbs. Vertices must be in
    // parent before the call, since operator[] would otherwise add them with parent 0.
    std::function<unsigned(unsigned)> root = [&](unsigned v) {
      while (parent[v] != v) {
        v = parent[v] = parent[parent[v]];
      }
      return v;
    };
    for (const auto &e : link) {
      parent.emplace(e.first, e.first);
      parent.emplace(e.second, e.second);
      parent[root(e.first)] = root(e.second);
    }
    size_t fans = 0;
    // Each connected piece keeps one vertex that is its own parent, so counting those counts the
    // fans. A point without facets has none and is not reported.
    for (const auto &p : parent) {
      fans += p.first == p.second ? 1 : 0;
    }
    r.nonManifoldVertices += fans > 1 ? 1 : 0;
  }
  return r;
}

size_t crossingFacetPairs(const LibOrn::Mesh::TriangleMesh &mesh)
{
  const t_Welded w = weld(mesh);
  if (w.tris.empty()) {
    return 0;
  }
  // Grid cells about twice the mean facet extent.
  std::vector<t_V> lo(w.tris.size()), hi(w.tris.size());
  t_V boxLo{1e300, 1e300, 1e300}, boxHi{-1e300, -1e300, -1e300};
  double extent = 0.0;
  for (size_t i = 0; i < w.tris.size(); ++i) {
    lo[i] = hi[i] = w.points[w.tris[i][0]];
    for (unsigned v : w.tris[i]) {
      for (size_t a = 0; a < 3; ++a) {
        lo[i][a] = std::min(lo[i][a], w.points[v][a]);
        hi[i][a] = std::max(hi[i][a], w.points[v][a]);
      }
    }
    for (size_t a = 0; a < 3; ++a) {
      boxLo[a] = std::min(boxLo[a], lo[i][a]);
      boxHi[a] = std::max(boxHi[a], hi[i][a]);
      extent += (hi[i][a] - lo[i][a]) / 3.0;
    }
  }
  // The extent is averaged over the three axes and all facets; the lower bound keeps the cell size
  // away from zero for minute facets.
  const double cell = std::max(2.0 * extent / double(w.tris.size()), 1e-9);
  auto cellOf = [&](double x, size_t a) { return long(std::floor((x - boxLo[a]) / cell)); };
  std::unordered_map<long long, std::vector<unsigned>> grid;
  // Indices start at 0 because boxLo is subtracted, and cells have distinct keys as long as y and
  // z stay below 1048576.
  auto key = [](long x, long y, long z) { return (((long long)x * 1048576LL) + y) * 1048576LL + z; };
  for (size_t i = 0; i < w.tris.size(); ++i) {
    for (long x = cellOf(lo[i][0], 0); x <= cellOf(hi[i][0], 0); ++x) {
      for (long y = cellOf(lo[i][1], 1); y <= cellOf(hi[i][1], 1); ++y) {
        for (long z = cellOf(lo[i][2], 2); z <= cellOf(hi[i][2], 2); ++z) {
          // A facet is listed in every cell its box covers, so two neighbours may meet in several
          // lists.
          grid[key(x, y, z)].push_back(unsigned(i));
        }
      }
    }
  }
  size_t pairs = 0;
  for (const auto &entry : grid) {
    const std::vector<unsigned> &in = entry.second;
    for (size_t m = 0; m < in.size(); ++m) {
      for (size_t n = m + 1; n < in.size(); ++n) {
        const unsigned i = in[m], j = in[n];
        bool overlap = true;
        long first[3];
        for (size_t a = 0; a < 3; ++a) {
          overlap = overlap && lo[i][a] <= hi[j][a] && lo[j][a] <= hi[i][a];
          // The larger of the two lower bounds is where the common box begins, and both facets are
          // listed in that cell. If they cover cells 0 to 3 and 2 to 5 along x, they meet in 2 and
          // 3 but are counted in 2.
          first[a] = cellOf(std::max(lo[i][a], lo[j][a]), a);
        }
        // A pair is weighed in the first cell its boxes share only.
        if (overlap && key(first[0], first[1], first[2]) == entry.first &&
            facetsMeet(w, w.tris[i], w.tris[j])) {
          ++pairs;
        }
      }
    }
  }
  return pairs;
}

t_Admesh admesh(const std::string &stlPath)
{
  t_Admesh r;
  int pipeFd[2];
  if (pipe(pipeFd) != 0) {
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  std::string program = "admesh";
  std::string file = stlPath;
  char *argv[] = {&program[0], &file[0], nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "admesh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go before reading, or read() would never report the
  // end of the output.
  close(pipeFd[1]);
  if (rc != 0) {
    close(pipeFd[0]);
    return r;
  }
  char buffer[4096];
  ssize_t n;
  // The pipe is drained before waitpid; waiting first could hang both sides once a long report
  // fills the pipe.
  while ((n = read(pipeFd[0], buffer, sizeof(buffer))) > 0) {
    r.output.append(buffer, size_t(n));
  }
  close(pipeFd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.facets = readCount(r.output, "Number of facets", 0);
  r.disconnectedFacets = readCount(r.output, "Total disconnected facets", 0);
  r.facetsReversed = readCount(r.output, "Facets reversed", 0);
  r.backwardsEdges = readCount(r.output, "Backwards edges", 0);
  r.normalsFixed = readCount(r.output, "Normals fixed", 0);
  const size_t v = r.output.find("Volume   :");
  if (v != std::string::npos) {
    // The label is 10 characters long, and stod skips the blanks after it.
    r.volume = std::stod(r.output.substr(v + 10));
  }
  return r;
}

std::string fileBytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace MeshChecks
