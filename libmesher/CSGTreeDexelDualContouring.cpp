/*
 * Turns a scene sampled on a grid into a triangle mesh by dual contouring: one vertex per active
 * cube, and two triangles for a grid edge whose ends lie on different sides of the surface. The
 * work is spread over repeated calls of run, with m_Step recording where to resume. The shared
 * sampling steps supply m_ActiveCubes and m_Crossings, from which vertices and triangles, then a
 * mesh, then the output tree are made. Positions stay in grid units until the mesh is filled. A
 * separate helper builds the matrix that lays a unit z segment along a given one.
 */
#include "libmesher/CSGTreeDexelDualContouring.h"

#include "libmesher/PositionMesh.h"

#include "libcsgtree/CSGTree_mesh.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

typedef CSGTreeDexelMesher::t_Cell t_DCCell;
typedef LibOrn::Math::Tuple<double, 3> t_DCPoint;

// Row e lists the four cubes around edge e as offsets from the current cube, which comes first.
// They go round the edge in a ring, so joining their vertices in this order gives a quadrilateral
// that does not cross itself. Changing a row's direction would flip its normal and break the match
// with c_QuadNormalSign.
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
  : CSGTreeDexelSampledMesher("dual_contouring", "Dual contouring",
                              "Constructs a mesh from the scene using the dual contouring method (SIGGRAPH, 2002)", 6)
{
}

CSGTreeDexelDualContouring::~CSGTreeDexelDualContouring() {}

// Does one step per call and returns true once output is set, so the caller repeats it until then.
// When the shared step has handled the call, finished carries the answer; otherwise m_Step goes
// from 4 to 5 to 6.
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

float CSGTreeDexelDualContouring::progress() { return stepProgress(m_Step); }

void CSGTreeDexelDualContouring::reset()
{
  resetSampling();
  // stepVertices appends to this list without clearing it, so triangles left here would end up in
  // the next mesh.
  m_Triangles.clear();
  m_Vertices.clear();
}

// Finds the point that best fits the tangent planes of the crossings by least squares, solving for
// the offset x from the mass point m. With no crossings the result is m itself.
t_DCPoint CSGTreeDexelDualContouring::solveVertex(const std::vector<t_intersect> &crossings, const t_DCPoint &m)
{
  const int rows = int(crossings.size()) + 3;
  Eigen::MatrixXd A(rows, 3);
  Eigen::VectorXd b(rows);
  int r = 0;
  for (const t_intersect &c : crossings) {
    A(r, 0) = c.nrm.x;
    A(r, 1) = c.nrm.y;
    A(r, 2) = c.nrm.z;
    // The distance from m to the crossing's plane along its normal. Measuring from m makes the
    // extra rows below pull towards m and not towards the grid's origin.
    b(r) = c.nrm.x * (c.pos.x - m.x) + c.nrm.y * (c.pos.y - m.y) + c.nrm.z * (c.pos.z - m.z);
    ++r;
  }
  for (int k = 0; k < 3; ++k, ++r) {
    A.row(r).setZero();
    // These rows keep the system at full rank when the normals agree, as on a flat face, where the
    // vertex could otherwise slide freely. The price is a small pull: one plane 0.5 above m gives
    // 0.5 / (1 + 0.09), about 0.46.
    A(r, k) = 0.3;
    b(r) = 0.0;
  }
  const Eigen::VectorXd x = A.colPivHouseholderQr().solve(b);
  return t_DCPoint(m.x + x(0), m.y + x(1), m.z + x(2));
}

void CSGTreeDexelDualContouring::stepVertices()
{
  // Cube numbers: positions in the ordered set.
  const std::vector<t_Cell> cubes(m_ActiveCubes.begin(), m_ActiveCubes.end());
  // Gives a cube's position in the sorted list, or -1 if it is not active. The binary search
  // relies on the set's order being that of operator<.
  auto numberOf = [&cubes](const t_Cell &c) -> long {
    auto it = std::lower_bound(cubes.begin(), cubes.end(), c);
    return (it != cubes.end() && !(c < *it)) ? long(it - cubes.begin()) : -1;
  };
  m_Vertices.resize(cubes.size());
  m_NonManifold = 0;
  std::vector<t_intersect> found;
  for (size_t n = 0; n < cubes.size(); ++n) {
    const t_Cell &o = cubes[n];
    // Cubes wholly inside or outside keep this centre, so that vertex numbers go on matching cube
    // numbers.
    m_Vertices[n] = t_Vertex(float(o.x) + 0.5f, float(o.y) + 0.5f, float(o.z) + 0.5f);
    int values[8];
    int disputed = 0;
    const int index = cubeCase(o, disputed);
    if (index == 0 || index == 255) {
      continue;
    }
    for (int c = 0; c < 8; ++c) {
      values[c] = ((index >> c) & 1) != 0 ? 1 : -1;
    }
    // Two inside corners at opposite ends of a cube diagonal, such as corners 0 and 6 for 0x41:
    // two separate pieces of surface share the one vertex. They are only counted.
    if (index == 0x41 || index == 0x82 || index == 0x14 || index == 0x28) {
      ++m_NonManifold;
    }
    // Mass point of the recorded crossings, else of the disputed corners.
    found.clear();
    t_DCPoint sum(0.0, 0.0, 0.0);
    double count = 0.0;
    for (int e = 0; e < 12; ++e) {
      const t_Cell p = o + edge_coords[e].first, q = o + edge_coords[e].second;
      // Crossings are keyed by direction, so an edge may hold one each way, and both count.
      for (int order = 0; order < 2; ++order) {
        auto it = m_Crossings.find(order == 0 ? t_Edge(p, q) : t_Edge(q, p));
        if (it != m_Crossings.end()) {
          found.push_back(it->second);
          sum += it->second.pos;
          count += 1.0;
        }
      }
    }
    // A disputed corner is added once for each of its three edges, and an edge with both ends
    // disputed adds its midpoint. One such corner alone gives 3c / 3 = c; two adjacent ones
    // average to their midpoint.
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
    const t_DCPoint m = count > 0.0 ? sum / count : t_DCPoint(o.x + 0.5, o.y + 0.5, o.z + 0.5);
    const t_DCPoint v = solveVertex(found, m);
    m_Vertices[n] = t_Vertex(float(v.x), float(v.y), float(v.z));

    for (int f = 0; f < 3; ++f) {
      const int e = c_FaceEdges[f];
      const int c0 = edge_corners[e].first, c1 = edge_corners[e].second;
      if (values[c0] == values[c1]) {
        continue;
      }
      long q[4];
      bool complete = true;
      for (int k = 0; k < 4; ++k) {
        // Numbers are fixed before the loop, so a triangle may refer to a cube whose vertex is
        // computed later.
        q[k] = numberOf(o + edge_neighbors[e][k]);
        complete = complete && q[k] >= 0;
      }
      // A neighbour without a vertex (the vote and the recorded crossings
      // disagree around the edge) leaves the quadrilateral out.
      if (!complete) {
        continue;
      }
      const bool lowerInside = values[c_LowerIsFirst[f] ? c0 : c1] > 0;
      // Picks the winding that makes the normal point from inside to outside. On the x edge the
      // listed order faces -x, so with the lower end inside it is reversed to face +x.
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
  std::cerr << m_Vertices.size() << " vertices" << std::endl;
  std::cerr << m_NonManifold << " non manifold vertices" << std::endl;
  std::cerr << m_Triangles.size() << " triangles" << std::endl;
  m_Step = 5;
}

void CSGTreeDexelDualContouring::stepMesh(float voxelSizeMM)
{
  // A null mesh is how stepOutput learns that there are no triangles and returns an empty tree.
  m_Mesh = t_MeshPtr();
  if (!m_Triangles.empty()) {
    t_PositionMesh *mesh = newPositionMesh(unsigned(m_Vertices.size()), unsigned(m_Triangles.size()));
    m_Mesh = t_MeshPtr(mesh);
    for (size_t i = 0; i < m_Vertices.size(); ++i) {
      // Scales grid units to millimetres. Unused vertices are copied too, so the triangle indices
      // stay valid as they are.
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
  // Back to the start, so the next call of run begins a new job.
  m_Step = 0;
}

// Maps the z axis from 0.5 to -0.5 onto the segment from a to b, keeping lengths across it. For a
// = (0,0,0) and b = (0,0,10), Z is (0,0,-10) and T is (0,0,5), so (0,0,0.5) lands on a.
LibOrn::Math::Matrix4x4<float> alignAlongSegment(const LibOrn::Math::Tuple<float, 3> &a,
                                                 const LibOrn::Math::Tuple<float, 3> &b)
{
  const LibOrn::Math::Tuple<float, 3> d = b - a;
  const float L = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  LibOrn::Math::Tuple<float, 3> u(0.0f, 0.0f, 0.0f);
  // For coincident points u stays zero and Z all but vanishes, so the matrix flattens its input
  // and cannot usefully be inverted.
  if (L > 1e-9f) {
    u = d / L;
  }
  const float h = std::sqrt(d.x * d.x + d.y * d.y);
  // A vertical segment has no heading in the xy plane; the angle becomes 0 instead of dividing by
  // zero.
  const float phi = h > 1e-9f ? std::atan2(d.x / h, d.y / h) : std::atan2(0.0f, 0.0f);
  const float theta = std::atan2(u.z, std::sqrt(u.x * u.x + u.y * u.y));
  const float cp = std::cos(phi), sp = std::sin(phi), ct = std::cos(theta), st = std::sin(theta);
  const LibOrn::Math::Tuple<float, 3> X(cp, -sp, 0.0f);
  const LibOrn::Math::Tuple<float, 3> Y(-sp * st, -cp * st, ct);
  const LibOrn::Math::Tuple<float, 3> Z(-L * sp * ct, -L * cp * ct, -L * st);
  const LibOrn::Math::Tuple<float, 3> T = (a + b) * 0.5f;
  // The arguments run row by row, which makes X, Y, Z and T the columns.
  return LibOrn::Math::Matrix4x4<float>(X.x, Y.x, Z.x, T.x, X.y, Y.y, Z.y, T.y, X.z, Y.z, Z.z, T.z, 0, 0, 0, 1);
}
