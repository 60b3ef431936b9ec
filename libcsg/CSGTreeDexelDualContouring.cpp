#include "libcsg/CSGTreeDexelDualContouring.h"

#include "libcsg/FacetCrossings.h"
#include "libcsg/PositionMesh.h"

#include "libcsgtree/CSGTree_mesh.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

typedef CSGTreeDexelMesher::t_Cell t_DCCell;
typedef LibOrn::Math::Tuple<double, 3> t_DCPoint;

const t_DCCell CSGTreeDexelDualContouring::edge_neighbors[12][4] = {
    {t_DCCell(0, 0, 0), t_DCCell(0, 0, -1), t_DCCell(0, -1, -1), t_DCCell(0, -1, 0)},
    {t_DCCell(0, 0, 0), t_DCCell(0, 0, -1), t_DCCell(1, 0, -1), t_DCCell(1, 0, 0)},
    {t_DCCell(0, 0, 0), t_DCCell(0, 0, -1), t_DCCell(0, 1, -1), t_DCCell(0, 1, 0)},
    {t_DCCell(0, 0, 0), t_DCCell(0, 0, -1), t_DCCell(-1, 0, -1), t_DCCell(-1, 0, 0)},
    {t_DCCell(0, 0, 0), t_DCCell(0, 0, 1), t_DCCell(0, -1, 1), t_DCCell(0, -1, 0)},
    {t_DCCell(0, 0, 0), t_DCCell(0, 0, 1), t_DCCell(1, 0, 1), t_DCCell(1, 0, 0)},
    {t_DCCell(0, 0, 0), t_DCCell(0, 0, 1), t_DCCell(0, 1, 1), t_DCCell(0, 1, 0)},
    {t_DCCell(0, 0, 0), t_DCCell(0, 0, 1), t_DCCell(-1, 0, 1), t_DCCell(-1, 0, 0)},
    {t_DCCell(0, 0, 0), t_DCCell(-1, 0, 0), t_DCCell(-1, -1, 0), t_DCCell(0, -1, 0)},
    {t_DCCell(0, 0, 0), t_DCCell(1, 0, 0), t_DCCell(1, -1, 0), t_DCCell(0, -1, 0)},
    {t_DCCell(0, 0, 0), t_DCCell(1, 0, 0), t_DCCell(1, 1, 0), t_DCCell(0, 1, 0)},
    {t_DCCell(0, 0, 0), t_DCCell(-1, 0, 0), t_DCCell(-1, 1, 0), t_DCCell(0, 1, 0)}};

namespace {

// The three edges leaving a cube's origin corner (along x, y, z); every
// grid edge is met once, by the cube whose origin is its lower cell.
const int c_FaceEdges[3] = {0, 3, 8};
// The lower cell of those edges is corner 0: edge 3 runs from corner 3 to
// corner 0, so its lower end is its second corner.
const bool c_LowerIsFirst[3] = {true, false, true};
// Direction, along the edge's axis, of the right-hand normal of the
// quadrilateral q0 q1 q2 q3 of edge_neighbors.
const int c_QuadNormalSign[3] = {-1, +1, +1};

} // namespace

CSGTreeDexelDualContouring::CSGTreeDexelDualContouring()
    : CSGTreeDexelSampledMesher(
          "dual_contouring", "Dual contouring",
          "Constructs a mesh from the scene using the dual contouring method (SIGGRAPH, 2002)", 6)
{
}

CSGTreeDexelDualContouring::~CSGTreeDexelDualContouring() {}

bool CSGTreeDexelDualContouring::run(t_CSGTreeHandle tree, float voxelSizeMM, t_CSGTreeHandle &output)
{
  bool finished = false;
  if (runSharedStep(tree, voxelSizeMM, output, finished)) {
    return finished;
  }
  switch (m_Step) {
  case 4:
    stepVertices();
    return false;
  case 5:
    stepMesh(voxelSizeMM);
    return false;
  case 6:
    stepOutput(output);
    return true;
  default:
    throw LibOrn::Errors::Fatal("Unknown step when making mesh");
  }
}

float CSGTreeDexelDualContouring::progress()
{
  return stepProgress(m_Step);
}

void CSGTreeDexelDualContouring::reset()
{
  resetSampling();
  m_Triangles.clear();
  m_Vertices.clear();
}

namespace {

// The rows of the vertex fit: one per crossing (n . x = n . (p - m)), then
// three of weight 0.3 drawing x towards 0, the mass point m.
void fitSystem(const std::vector<DualContouring::t_intersect> &crossings, const t_DCPoint &m,
               Eigen::MatrixXd &A, Eigen::VectorXd &b)
{
  const int rows = int(crossings.size()) + 3;
  A.resize(rows, 3);
  b.resize(rows);
  int r = 0;
  for (const DualContouring::t_intersect &c : crossings) {
    A(r, 0) = c.nrm.x;
    A(r, 1) = c.nrm.y;
    A(r, 2) = c.nrm.z;
    b(r) = c.nrm.x * (c.pos.x - m.x) + c.nrm.y * (c.pos.y - m.y) + c.nrm.z * (c.pos.z - m.z);
    ++r;
  }
  for (int k = 0; k < 3; ++k, ++r) {
    A.row(r).setZero();
    A(r, k) = 0.3;
    b(r) = 0.0;
  }
}

} // namespace

t_DCPoint CSGTreeDexelDualContouring::solveVertex(const std::vector<t_intersect> &crossings,
                                                  const t_DCPoint &m)
{
  Eigen::MatrixXd A;
  Eigen::VectorXd b;
  fitSystem(crossings, m, A, b);
  const Eigen::VectorXd x = A.colPivHouseholderQr().solve(b);
  return t_DCPoint(m.x + x(0), m.y + x(1), m.z + x(2));
}

t_DCPoint CSGTreeDexelDualContouring::solveVertexInBox(const std::vector<t_intersect> &crossings,
                                                       const t_DCPoint &m, const t_DCPoint &lo,
                                                       const t_DCPoint &hi)
{
  Eigen::MatrixXd A;
  Eigen::VectorXd b;
  fitSystem(crossings, m, A, b);
  const double low[3] = {lo.x - m.x, lo.y - m.y, lo.z - m.z}, high[3] = {hi.x - m.x, hi.y - m.y, hi.z - m.z};
  // The fit is convex: its best point in the box is the best free fit of
  // one of the 27 ways to pin each coordinate (free, at its low bound, at
  // its high bound) that stays in the box.  The free fit comes first, and
  // stands when it is in the box.
  double best = std::numeric_limits<double>::infinity();
  Eigen::Vector3d bestX(0.0, 0.0, 0.0);
  for (int code = 0; code < 27; ++code) {
    const int pin[3] = {code % 3, (code / 3) % 3, code / 9};
    Eigen::Vector3d x(0.0, 0.0, 0.0);
    int freeAxes[3], numFree = 0;
    for (int a = 0; a < 3; ++a) {
      if (pin[a] == 0) {
        freeAxes[numFree++] = a;
      } else {
        x(a) = pin[a] == 1 ? low[a] : high[a];
      }
    }
    if (numFree > 0) {
      Eigen::MatrixXd Af(A.rows(), numFree);
      for (int k = 0; k < numFree; ++k) {
        Af.col(k) = A.col(freeAxes[k]);
      }
      const Eigen::VectorXd xf = Af.colPivHouseholderQr().solve(b - A * x);
      for (int k = 0; k < numFree; ++k) {
        x(freeAxes[k]) = xf(k);
      }
    }
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
      inside = inside && x(a) >= low[a] && x(a) <= high[a];
    }
    if (!inside) {
      continue;
    }
    const double residual = (A * x - b).squaredNorm();
    if (code == 0 || residual < best) {
      best = residual;
      bestX = x;
      if (code == 0) {
        break;
      }
    }
  }
  // Rounding must not carry a pinned coordinate out of the box.
  t_DCPoint v(m.x + bestX(0), m.y + bestX(1), m.z + bestX(2));
  for (int a = 0; a < 3; ++a) {
    v[a] = std::min(std::max(v[a], lo[a]), hi[a]);
  }
  return v;
}

t_DCPoint CSGTreeDexelDualContouring::massPoint(const t_Cell &o, int disputed,
                                                std::vector<t_intersect> &found) const
{
  found.clear();
  t_DCPoint sum(0.0, 0.0, 0.0);
  double count = 0.0;
  for (int e = 0; e < 12; ++e) {
    const t_Cell p = o + edge_coords[e].first, q = o + edge_coords[e].second;
    for (int order = 0; order < 2; ++order) {
      auto it = m_Crossings.find(order == 0 ? t_Edge(p, q) : t_Edge(q, p));
      if (it != m_Crossings.end()) {
        found.push_back(it->second);
        sum += it->second.pos;
        count += 1.0;
      }
    }
  }
  if (found.empty()) {
    for (int e = 0; e < 12; ++e) {
      const int c0 = edge_corners[e].first, c1 = edge_corners[e].second;
      const bool d0 = ((disputed >> c0) & 1) != 0, d1 = ((disputed >> c1) & 1) != 0;
      if (d0) {
        sum += cellCentre(o, c0);
        count += 1.0;
      }
      if (d1) {
        sum += cellCentre(o, c1);
        count += 1.0;
        if (d0) {
          sum += (cellCentre(o, c0) + cellCentre(o, c1)) * 0.5;
          count += 1.0;
        }
      }
    }
  }
  return count > 0.0 ? sum / count : t_DCPoint(o.x + 0.5, o.y + 0.5, o.z + 0.5);
}

void CSGTreeDexelDualContouring::stepVertices()
{
  // Cube numbers: positions in the ordered set.
  const std::vector<t_Cell> cubes(m_ActiveCubes.begin(), m_ActiveCubes.end());
  auto numberOf = [&cubes](const t_Cell &c) -> long {
    auto it = std::lower_bound(cubes.begin(), cubes.end(), c);
    return (it != cubes.end() && !(c < *it)) ? long(it - cubes.begin()) : -1;
  };
  m_Vertices.resize(cubes.size());
  m_MassPoints.resize(cubes.size());
  m_NonManifold = 0;
  std::vector<t_intersect> found;
  for (size_t n = 0; n < cubes.size(); ++n) {
    checkBoundEvery(n);
    const t_Cell &o = cubes[n];
    m_Vertices[n] = m_MassPoints[n] = t_Vertex(float(o.x) + 0.5f, float(o.y) + 0.5f, float(o.z) + 0.5f);
    int values[8];
    int disputed = 0;
    const int index = cubeCase(o, disputed);
    if (index == 0 || index == 255) {
      continue;
    }
    for (int c = 0; c < 8; ++c) {
      values[c] = ((index >> c) & 1) != 0 ? 1 : -1;
    }
    if (index == 0x41 || index == 0x82 || index == 0x14 || index == 0x28) {
      ++m_NonManifold;
    }
    // The fit stays in the cube (between the centres of its corner cells):
    // a vertex that leaves it, drawn along a crease or into a neck, folds
    // the facets of the neighbouring cubes through one another.
    const t_DCPoint m = massPoint(o, disputed, found);
    const t_DCPoint lo(o.x + 0.5, o.y + 0.5, o.z + 0.5), hi(o.x + 1.5, o.y + 1.5, o.z + 1.5);
    const t_DCPoint v = solveVertexInBox(found, m, lo, hi);
    m_Vertices[n] = t_Vertex(float(v.x), float(v.y), float(v.z));
    m_MassPoints[n] = t_Vertex(float(m.x), float(m.y), float(m.z));

    for (int f = 0; f < 3; ++f) {
      const int e = c_FaceEdges[f];
      const int c0 = edge_corners[e].first, c1 = edge_corners[e].second;
      if (values[c0] == values[c1]) {
        continue;
      }
      long q[4];
      bool complete = true;
      for (int k = 0; k < 4; ++k) {
        q[k] = numberOf(o + edge_neighbors[e][k]);
        complete = complete && q[k] >= 0;
      }
      // A neighbour without a vertex (the vote and the recorded crossings
      // disagree around the edge) leaves the quadrilateral out.
      if (!complete) {
        continue;
      }
      const bool lowerInside = values[c_LowerIsFirst[f] ? c0 : c1] > 0;
      const bool forward = (c_QuadNormalSign[f] > 0) == lowerInside;
      const unsigned a = unsigned(q[0]), b = unsigned(q[1]), c = unsigned(q[2]), d = unsigned(q[3]);
      if (forward) {
        m_Triangles.push_back(t_Triangle(a, b, c));
        m_Triangles.push_back(t_Triangle(a, c, d));
      } else {
        m_Triangles.push_back(t_Triangle(a, c, b));
        m_Triangles.push_back(t_Triangle(a, d, c));
      }
    }
  }
  const size_t pulled = untangle(cubes);
  std::cerr << m_Vertices.size() << " vertices" << std::endl;
  std::cerr << m_NonManifold << " non manifold vertices" << std::endl;
  std::cerr << m_Triangles.size() << " triangles" << std::endl;
  std::cerr << pulled << " vertices pulled back to untangle facets" << std::endl;
  m_MassPoints.clear();
  m_Step = 5;
}

size_t CSGTreeDexelDualContouring::untangle(const std::vector<t_Cell> &cubes)
{
  // Each vertex steps down, only where its facets meet others: the fit in
  // its cube, then the mass point of its crossings, then the centre of its
  // cube.  With every vertex at the centre of its cube the facets are the
  // faces of a cubical complex, which never cross, so the loop ends; each
  // round steps down at least one vertex.
  enum e_Place
  {
    e_Fit = 0,
    e_MassPoint = 1,
    e_CubeCentre = 2
  };
  std::vector<unsigned char> place(m_Vertices.size(), e_Fit);
  std::vector<char> suspects; // empty: every facet, at first
  std::vector<char> moved(m_Vertices.size(), 0);
  // Near misses count: the vertices are rounded again when scaled to
  // millimetres and placed in the scene.
  const double tolerance = 1e-4 + 8.0 * double(std::numeric_limits<float>::epsilon()) * double(m_Resolution);
  size_t pulled = 0;
  for (;;) {
    LibOrn::System::WorkBound::check(); // a round over every facet
    const std::vector<char> crossing =
        FacetCrossings::crossingFacets(m_Vertices, m_Triangles, suspects, tolerance, 2.0);
    std::fill(moved.begin(), moved.end(), 0);
    bool any = false;
    for (size_t t = 0; t < m_Triangles.size(); ++t) {
      if (!crossing[t]) {
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        const unsigned v = m_Triangles[t][k];
        if (moved[v] || place[v] == e_CubeCentre) {
          continue;
        }
        pulled += place[v] == e_Fit ? 1 : 0;
        ++place[v];
        const t_Cell &o = cubes[v];
        m_Vertices[v] = place[v] == e_MassPoint
                            ? m_MassPoints[v]
                            : t_Vertex(float(o.x) + 1.0f, float(o.y) + 1.0f, float(o.z) + 1.0f);
        moved[v] = 1;
        any = true;
      }
    }
    if (!any) {
      break;
    }
    suspects.assign(m_Triangles.size(), 0);
    for (size_t t = 0; t < m_Triangles.size(); ++t) {
      for (int k = 0; k < 3; ++k) {
        suspects[t] = suspects[t] || moved[m_Triangles[t][k]];
      }
    }
  }
  return pulled;
}

void CSGTreeDexelDualContouring::stepMesh(float voxelSizeMM)
{
  m_Mesh = t_MeshPtr();
  if (!m_Triangles.empty()) {
    t_PositionMesh *mesh = newPositionMesh(unsigned(m_Vertices.size()), unsigned(m_Triangles.size()));
    m_Mesh = t_MeshPtr(mesh);
    for (size_t i = 0; i < m_Vertices.size(); ++i) {
      mesh->posAt(unsigned(i)) = m_Vertices[i] * voxelSizeMM;
    }
    for (size_t t = 0; t < m_Triangles.size(); ++t) {
      mesh->triangleAt(unsigned(t)) = m_Triangles[t];
    }
  }
  m_Step = 6;
}

void CSGTreeDexelDualContouring::stepOutput(t_CSGTreeHandle &output)
{
  if (!m_Mesh.isNull()) {
    CSGTree_mesh *leaf = new CSGTree_mesh(m_Mesh, "iso", false, "");
    leaf->m_Transform = cubePlacement();
    output = t_CSGTreeHandle(leaf);
  } else {
    output = t_CSGTreeHandle(new CSGTree());
  }
  m_Mesh = t_MeshPtr();
  m_Step = 0;
}

LibOrn::Math::Matrix4x4<float> alignAlongSegment(const LibOrn::Math::Tuple<float, 3> &a,
                                                 const LibOrn::Math::Tuple<float, 3> &b)
{
  const LibOrn::Math::Tuple<float, 3> d = b - a;
  const float L = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  LibOrn::Math::Tuple<float, 3> u(0.0f, 0.0f, 0.0f);
  if (L > 1e-9f) {
    u = d / L;
  }
  const float h = std::sqrt(d.x * d.x + d.y * d.y);
  const float phi = h > 1e-9f ? std::atan2(d.x / h, d.y / h) : std::atan2(0.0f, 0.0f);
  const float theta = std::atan2(u.z, std::sqrt(u.x * u.x + u.y * u.y));
  const float cp = std::cos(phi), sp = std::sin(phi), ct = std::cos(theta), st = std::sin(theta);
  const LibOrn::Math::Tuple<float, 3> X(cp, -sp, 0.0f);
  const LibOrn::Math::Tuple<float, 3> Y(-sp * st, -cp * st, ct);
  const LibOrn::Math::Tuple<float, 3> Z(-L * sp * ct, -L * cp * ct, -L * st);
  const LibOrn::Math::Tuple<float, 3> T = (a + b) * 0.5f;
  return LibOrn::Math::Matrix4x4<float>(X.x, Y.x, Z.x, T.x, X.y, Y.y, Z.y, T.y, X.z, Y.z, Z.z, T.z, 0, 0, 0,
                                        1);
}
