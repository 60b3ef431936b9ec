// The deposition-track store: bead geometry, instance meshes, the instance
// arrays and their instanced draws.

#include "libfdm/PathsPreviewers/DepositionTrackRendering.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLShader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

const double c_Pi = 3.14159265358979323846;
// The sphere mesh's vertices on the cube grid's face centres lie at radius
// 1, its flattest facets nearer: cos(pi / 8) keeps the bead inside the
// cylinder it joins.
const double c_SphereScale = 0.9238795325112867;

typedef DepositionTrackRendering::v3f v3f;
typedef DepositionTrackRendering::t_Matrix t_Matrix;

// The GPU mesh of a renderer (buffers, counts).
template <class T> const auto &descriptorOf(const T &renderer)
{
  return renderer.gpuMesh()->descriptor();
}

// Binds a mesh's vertex array with its positions (attribute 0) and indices.
template <class T> const auto &bindShape(const T &renderer)
{
  const auto &d = descriptorOf(renderer);
  glBindVertexArray(d.vao);
  glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
  glEnableVertexAttribArray(0);
  // The last argument is a byte offset into the bound buffer, passed as a pointer as GL asks;
  // stride 0 means tightly packed floats.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void *>(size_t(d.offsets[0])));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.ibo);
  return d;
}

void unbindShape()
{
  // The vertex array goes first: the index buffer binding is part of its state, and binding index
  // buffer 0 while it is still bound would strip the mesh of its indices.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

} // namespace

// ---- One instanced mesh ----------------------------------------------------------------------

DepositionTrackRendering::InstancingMeshAttributes::InstancingMeshAttributes(t_Mesh *mesh)
{
  // The constructor takes over the mesh and frees it on return, or if a step here throws, so
  // m_MeshRenderer can count on it only until then.
  std::unique_ptr<t_Mesh> owned(mesh);
  m_MeshRenderer = std::make_shared<t_MeshRenderer>(mesh);
  // Slots 0 to 6 hold layer, extruder, type, matrix, colour, thickness and height, as
  // attributeBuffering fills them. Needs a current GL context.
  glGenBuffers(7, m_Buffers);
}

DepositionTrackRendering::InstancingMeshAttributes::~InstancingMeshAttributes()
{
  glDeleteBuffers(7, m_Buffers);
}

// All the arrays grow together, so index i means the same bead in each of them; the matrices take
// 16 floats per bead, from 16 * i on.
void DepositionTrackRendering::InstancingMeshAttributes::append(unsigned layer, unsigned extruder,
                                                                unsigned type, const t_Matrix &transform,
                                                                const v4f &color, const v2f &thickness,
                                                                const v2f &height)
{
  a_layer.push_back(layer);
  a_extruder.push_back(extruder);
  a_type.push_back(type);
  // GL reads matrices column by column, so the transpose is stored and later passed on without
  // GL's own transposition. The named copy also keeps both data() pointers below in one live
  // object.
  const t_Matrix columns = transform.transpose();
  a_mmatrix.insert(a_mmatrix.end(), columns.data(), columns.data() + 16);
  a_color.push_back(color);
  a_thickness.push_back(thickness);
  a_height.push_back(height);
  ++m_NumInstances;
}

void DepositionTrackRendering::InstancingMeshAttributes::clear()
{
  a_layer.clear();
  a_extruder.clear();
  a_type.clear();
  a_mmatrix.clear();
  a_color.clear();
  a_thickness.clear();
  a_height.clear();
  m_LayerFirstInstance.clear();
  m_NumInstances = 0;
  m_SupportStructureLastInstanceID = 0;
}

// ---- The store ----------------------------------------------------------------------------------

DepositionTrackRendering::DepositionTrackRendering()
    : m_CurrentDepositionColor(0.0f, 0.0f, 0.0f), m_SphereInstances(shape_sphere(1.0f, 12 / 2)),
      m_CylinderInstances(shape_cylinder(1.0f, 1.0f, 1.0f, 12))
{
  // These point at the object's own members, so a memberwise copy of the object would still refer
  // to the original's meshes.
  m_MeshInstances = {&m_SphereInstances, &m_CylinderInstances};
}

void DepositionTrackRendering::changeCurrentLayerNumber(unsigned layer)
{
  // selection() looks layers up by position in m_LayerFirstInstance, so after a clear the calls
  // must run 0, 1, 2 and so on. A layer without beads still needs its call: 10 spheres in layer 0
  // and none in layer 1 give 0, 10, 10.
  orn_assert(layer == m_CurrentLayerNumber + 1 || layer == 0);
  m_CurrentLayerNumber = layer;
  for (InstancingMeshAttributes *m : m_MeshInstances) {
    m->m_LayerFirstInstance.push_back(m->m_NumInstances);
  }
}

void DepositionTrackRendering::changeDepositionType(unsigned type)
{
  // The type is written to an 8-bit channel of the g-buffer, as the extruder is, so 255 is the
  // largest id that fits.
  orn_assert(type < 256);
  m_CurrentDepositionType = type;
}

void DepositionTrackRendering::changeExtruderId(unsigned extruder)
{
  orn_assert(extruder < 256);
  m_CurrentExtruderId = extruder;
}

void DepositionTrackRendering::changeDepositionColor(const v3f &rgb)
{
  // Beads added earlier keep their colour, since each instance stores its own.
  m_CurrentDepositionColor = rgb;
}

void DepositionTrackRendering::changeDepositionAlpha(float alpha)
{
  m_CurrentDepositionAlpha = alpha;
}

// Call this in layer 0, after the beads of the support structure and before the others:
// selection() shows everything up to the mark in full when layer 0 is the last layer, and applies
// the percentage only to what follows.
void DepositionTrackRendering::setSupportStructureLastInstanceID()
{
  for (InstancingMeshAttributes *m : m_MeshInstances) {
    m->m_SupportStructureLastInstanceID = m->m_NumInstances;
  }
}

// Each line adds a sphere at either end and one cylinder between them. The fixed two-to-one ratio
// lets the same percentage of a layer cut both meshes at about the same line.
void DepositionTrackRendering::addDepositionLine(const v3f &a, const v3f &b, const v2f &thickness,
                                                 const v2f &width)
{
  const double tA = thickness[0], tB = thickness[1];
  const v3f a2(a[0], a[1], float(double(a[2]) + tA / 2.0));
  const v3f b2(b[0], b[1], float(double(b[2]) + tB / 2.0));
  // Half-height and squashed radius of each end's cross-section.
  auto end = [](double t, double w, double &h, double &R) {
    // The radius of a round strand with the cross-section t * w. For t = 0.2 and w = 0.4, r is
    // about 0.16, h is capped at 0.1 and R comes out near 0.208. A bead narrower than about 0.785
    // t stays round, with h = r.
    const double r = std::sqrt(t * w / c_Pi);
    h = std::min(r, t / 2.0);
    R = disk_squashed_radius(r, h);
  };
  double hA, RA, hB, RB;
  end(tA, width[0], hA, RA);
  end(tB, width[1], hB, RB);
  const v4f colour(m_CurrentDepositionColor[0], m_CurrentDepositionColor[1], m_CurrentDepositionColor[2],
                   m_CurrentDepositionAlpha);
  auto sphere = [&](const v3f &p, const v3f &top, double h, double R, const v2f &t, const v2f &height) {
    // The bead hangs from its top: the centre lies h below it. With h = t / 2 that is the height
    // of p itself; a round bead, with a smaller h, sits higher.
    const t_Matrix m = t_Matrix::translation(v3f(p[0], p[1], float(double(top[2]) - h))) *
                       t_Matrix::scale(float(R * c_SphereScale));
    m_SphereInstances.append(m_CurrentLayerNumber, m_CurrentExtruderId, m_CurrentDepositionType, m, colour, t,
                             height);
  };
  // A sphere fills only the component of its own end, the first here and the second for b; the
  // cylinder fills both.
  sphere(a, a2, hA, RA, v2f(float(tA), 0.0f), v2f(a2[2], 0.0f));
  // One scale serves the whole cylinder, so where the ends differ it takes the larger radius and
  // the larger drop. The drop is the leftmost factor and therefore applies last, straight down in
  // world space whatever the line's direction.
  const float Rmax = float(std::max(RA, RB));
  const t_Matrix cylinder = t_Matrix::translation(v3f(0.0f, 0.0f, -float(std::max(hA, hB)))) *
                            alignAlongSegment(a2, b2) * t_Matrix::scale(v3f(Rmax, Rmax, 1.0f));
  m_CylinderInstances.append(m_CurrentLayerNumber, m_CurrentExtruderId, m_CurrentDepositionType, cylinder,
                             colour, v2f(float(tA), float(tB)), v2f(a2[2], b2[2]));
  sphere(b, b2, hB, RB, v2f(0.0f, float(tB)), v2f(0.0f, b2[2]));
}

// Uploads a snapshot of the arrays, so it must run again after beads are added and before
// performAllInstancing draws them. The set-up is recorded in each mesh's vertex array, which
// bindShape binds again for the draw.
void DepositionTrackRendering::attributeBuffering(int aLayer, int aExtruder, int aType, int aColor,
                                                  int aHeight, int aThickness, int aMMatrix)
{
  for (InstancingMeshAttributes *m : m_MeshInstances) {
    orn_assert(m != nullptr);
    if (m->m_NumInstances == 0) {
      continue;
    }
    glBindVertexArray(descriptorOf(*m->m_MeshRenderer).vao);
    auto upload = [&](int slot, const void *data, size_t bytes) {
      glBindBuffer(GL_ARRAY_BUFFER, m->m_Buffers[slot]);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    };
    auto integers = [&](int slot, int location, const std::vector<unsigned> &values) {
      // A negative location means the program does not use the attribute, so nothing is uploaded
      // for it.
      if (location < 0) {
        return;
      }
      upload(slot, values.data(), values.size() * sizeof(unsigned));
      glEnableVertexAttribArray(GLuint(location));
      glVertexAttribIPointer(GLuint(location), 1, GL_UNSIGNED_INT, 4, nullptr);
      // Divisor 1 advances the value once per instance instead of once per vertex.
      glVertexAttribDivisor(GLuint(location), 1);
    };
    auto floats = [&](int slot, int location, const void *data, size_t bytes, int components) {
      if (location < 0) {
        return;
      }
      upload(slot, data, bytes);
      glEnableVertexAttribArray(GLuint(location));
      glVertexAttribPointer(GLuint(location), components, GL_FLOAT, GL_FALSE, 4 * components, nullptr);
      glVertexAttribDivisor(GLuint(location), 1);
    };
    integers(0, aLayer, m->a_layer);
    integers(1, aExtruder, m->a_extruder);
    integers(2, aType, m->a_type);
    if (aMMatrix >= 0) {
      upload(3, m->a_mmatrix.data(), m->a_mmatrix.size() * sizeof(float));
      // A mat4 attribute takes four consecutive locations, one per column: 64 bytes from one
      // instance to the next, with column i starting at byte 16 * i.
      for (int i = 0; i < 4; ++i) {
        glEnableVertexAttribArray(GLuint(aMMatrix + i));
        glVertexAttribPointer(GLuint(aMMatrix + i), 4, GL_FLOAT, GL_FALSE, 64,
                              reinterpret_cast<const void *>(size_t(16 * i)));
        glVertexAttribDivisor(GLuint(aMMatrix + i), 1);
      }
    }
    floats(4, aColor, m->a_color.data(), m->a_color.size() * sizeof(v4f), 4);
    floats(5, aThickness, m->a_thickness.data(), m->a_thickness.size() * sizeof(v2f), 2);
    floats(6, aHeight, m->a_height.data(), m->a_height.size() * sizeof(v2f), 2);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
  }
}

// Turns a layer range into a run of instances, with the last layer cut to the percentage. With
// first instances 0, 10, 30 and 50 in total, layers 1 to 2 at 50 percent give first = 10 and count
// = 20 + 10 = 30. A layer never announced makes at() throw.
void DepositionTrackRendering::selection(const InstancingMeshAttributes &m, int firstLayer, int lastLayer,
                                         double percentage, unsigned &first, unsigned &count)
{
  const std::vector<unsigned> &F = m.m_LayerFirstInstance;
  const unsigned lastFirst = F.at(size_t(lastLayer));
  first = F.at(size_t(firstLayer));
  // The newest layer has no successor, so it ends at the instance total.
  const unsigned end = size_t(lastLayer) + 1 < F.size() ? F[size_t(lastLayer) + 1] : m.m_NumInstances;
  // Layer 0 starts at instance 0, so the mark is also the number of structure beads. With 10 beads
  // in the layer, 4 of them structure, 50 percent shows 4 + 3 = 7.
  const int64_t s = lastLayer == 0 ? int64_t(m.m_SupportStructureLastInstanceID) : 0;
  const int64_t inLast = int64_t(end) - int64_t(lastFirst) - s;
  // The cast truncates: half of 5 cylinders is 2.
  const int64_t partial =
      int64_t(static_cast<long double>(inLast) * (static_cast<long double>(percentage) / 100.0L));
  // Guards the unsigned result against a reversed range: with the numbers above, layers 2 to 1 at
  // 50 percent come to 10 - 30 + 10 = -10, which gives 0.
  count = unsigned(std::max<int64_t>(0, int64_t(lastFirst) - int64_t(first) + s + partial));
}

void DepositionTrackRendering::performAllInstancing(int firstLayer, int lastLayer, float percentage)
{
  for (InstancingMeshAttributes *m : m_MeshInstances) {
    orn_assert(m != nullptr);
    if (m->m_NumInstances == 0) {
      continue;
    }
    unsigned first = 0, count = 0;
    selection(*m, firstLayer, lastLayer, percentage, first, count);
    const auto &d = bindShape(*m->m_MeshRenderer);
    // The base instance offsets the attributes that have a divisor, so a range in the middle is
    // drawn without touching the buffers.
    glDrawElementsInstancedBaseInstance(d.primType, d.numIndices, GL_UNSIGNED_INT, nullptr, GLsizei(count),
                                        first);
    unbindShape();
  }
}

// Draws the same selection one bead per call, feeding uniforms straight from the CPU arrays, so it
// does not depend on attributeBuffering. The percentage counts only with partialLastLayer;
// otherwise the last layer is drawn whole.
void DepositionTrackRendering::performAllRendering(int uLayer, int uExtruder, int uType, int uColor,
                                                   int uHeight, int uThickness, int uMMatrix, int firstLayer,
                                                   int lastLayer, int percentage, bool partialLastLayer)
{
  for (InstancingMeshAttributes *m : m_MeshInstances) {
    orn_assert(m != nullptr);
    if (m->m_NumInstances == 0) {
      continue;
    }
    unsigned first = 0, count = 0;
    selection(*m, firstLayer, lastLayer, partialLastLayer ? double(percentage) : 100.0, first, count);
    const auto &d = bindShape(*m->m_MeshRenderer);
    for (unsigned i = first; i < first + count; ++i) {
      glUniform1ui(uLayer, m->a_layer[i]);
      glUniform1ui(uExtruder, m->a_extruder[i]);
      glUniform1ui(uType, m->a_type[i]);
      glUniform4fv(uColor, 1, &m->a_color[i][0]);
      glUniform2fv(uHeight, 1, &m->a_height[i][0]);
      glUniform2fv(uThickness, 1, &m->a_thickness[i][0]);
      glUniformMatrix4fv(uMMatrix, 1, GL_FALSE, &m->a_mmatrix[size_t(i) * 16]);
      glDrawElements(d.primType, d.numIndices, GL_UNSIGNED_INT, nullptr);
    }
    unbindShape();
  }
}

// The layer starts are emptied too, so changeCurrentLayerNumber(0) has to come before new beads
// are drawn. The GL buffers keep their old contents until the next attributeBuffering, but with
// zero instances both draw methods skip the meshes.
void DepositionTrackRendering::clearAllInstancing()
{
  for (InstancingMeshAttributes *m : m_MeshInstances) {
    m->clear();
  }
  m_CurrentLayerNumber = 0;
  m_CurrentExtruderId = 0;
  m_CurrentDepositionType = 0;
  m_CurrentDepositionColor = v3f(0.0f, 0.0f, 0.0f);
  m_CurrentDepositionAlpha = 1.0f;
}

// ---- Bead geometry ------------------------------------------------------------------------------

double DepositionTrackRendering::disk_area(double r)
{
  return c_Pi * r * r;
}

// The part of a disc beyond a chord at distance d from the centre: sector minus triangle. It is 0
// at d = r and half the disc at d = 0; d > r gives NaN, which disk_squashed_radius relies on.
double DepositionTrackRendering::disk_cap_area(double r, double d)
{
  return r * r * std::acos(d / r) - d * std::sqrt(r * r - d * d);
}

// Finds by bisection the disc that, cut flat at h above and below its centre, keeps the area of a
// full disc of radius r. The kept area grows with the radius, so halving works. The search stops
// at 10 r and returns that where an extremely flat bead would need more; r = 0 returns 0 at once.
double DepositionTrackRendering::disk_squashed_radius(double r, double h)
{
  const double target = disk_area(r);
  double lo = 0.0, hi = 10.0 * r;
  // Below h the cap is not a number and the comparison fails: lo rises, so
  // the result is never below h.
  while (std::fabs(hi - lo) > 1e-6) {
    const double mid = (lo + hi) / 2.0;
    const double area = disk_area(mid) - 2.0 * disk_cap_area(mid, h);
    if (area > target) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

// Carries a cylinder standing on the origin with height 1 onto the segment. The factors act from
// right to left: stretch to L, centre, lay along Y, tilt by the pitch, turn by the yaw, move to
// the midpoint.
t_Matrix DepositionTrackRendering::alignAlongSegment(const v3f &a, const v3f &b)
{
  const v3f d = b - a;
  const float L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Coinciding points would divide by zero; with u zero the matrix just flattens the mesh to no
  // length.
  const v3f u = L > 1e-9f ? v3f(d[0] / L, d[1] / L, d[2] / L) : v3f(0.0f, 0.0f, 0.0f);
  const float e = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  // Measured from the Y axis, hence x before y: a line along +X has a yaw of 90 degrees. A
  // vertical line has no heading and takes 0, leaving the pitch to raise it.
  const float yaw = e > 1e-9f ? std::atan2(d[0] / e, d[1] / e) : std::atan2(0.0f, 0.0f);
  const float pitch = std::atan2(u[2], std::sqrt(u[0] * u[0] + u[1] * u[1]));
  const v3f m((a[0] + b[0]) / 2.0f, (a[1] + b[1]) / 2.0f, (a[2] + b[2]) / 2.0f);
  const v3f X(1.0f, 0.0f, 0.0f), Z(0.0f, 0.0f, 1.0f);
  return t_Matrix::translation(m) * t_Matrix::rotation(Z, -yaw) * t_Matrix::rotation(X, pitch) *
         t_Matrix::rotation(X, float(c_Pi / 2.0)) * t_Matrix::translation(v3f(0.0f, 0.0f, -L / 2.0f)) *
         t_Matrix::scale(v3f(1.0f, 1.0f, L));
}

// ---- Instance meshes ------------------------------------------------------------------------------

DepositionTrackRendering::t_Mesh *DepositionTrackRendering::shape_cube_grid(int Nx, int Ny)
{
  orn_assert(Nx >= 3);
  orn_assert(Ny >= 3);
  // Lattice points (i, j, k), i < Nx, j < Ny, k < Nx, shared by the faces
  // that meet on them.
  const int N[3] = {Nx, Ny, Nx};
  // -1 marks a lattice point without a vertex, and points inside the cube stay that way. For 7 by
  // 7, 218 of the 343 points lie on the surface.
  std::vector<int> index(size_t(N[0]) * size_t(N[1]) * size_t(N[2]), -1);
  std::vector<v3f> pts;
  auto at = [&](int i, int j, int k) -> int & {
    return index[(size_t(k) * size_t(N[1]) + size_t(j)) * size_t(N[0]) + size_t(i)];
  };
  auto add = [&](int i, int j, int k) {
    int &slot = at(i, j, k);
    if (slot < 0) {
      slot = int(pts.size());
      pts.push_back(v3f(float(i) / float(N[0] - 1), float(j) / float(N[1] - 1), float(k) / float(N[2] - 1)));
    }
  };
  static const int c_Corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                      {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
  // Corners come first and so become vertices 0 to 7; the later passes meet them again, and add()
  // ignores repeats.
  for (const auto &c : c_Corners) {
    add(c[0] * (N[0] - 1), c[1] * (N[1] - 1), c[2] * (N[2] - 1));
  }
  // Each face: the fixed axis and side, then the row and column axes chosen
  // so that row x column points out of the cube.
  struct t_Face
  {
    int axis, side, row, col;
  };
  static const t_Face c_Faces[6] = {{2, 0, 1, 0}, {2, 1, 0, 1}, {1, 0, 0, 2},
                                    {1, 1, 2, 0}, {0, 0, 2, 1}, {0, 1, 1, 2}};
  auto point = [&](const t_Face &f, int r, int c, int p[3]) {
    p[f.axis] = f.side * (N[f.axis] - 1);
    p[f.row] = r;
    p[f.col] = c;
  };
  auto onEdge = [&](const int p[3]) {
    int border = 0;
    for (int a = 0; a < 3; ++a) {
      // Two coordinates at their limits put a point on an edge, three on a corner; one alone is
      // inside a face.
      border += p[a] == 0 || p[a] == N[a] - 1 ? 1 : 0;
    }
    return border >= 2;
  };
  // Edge vertices, then face vertices.
  for (int pass = 0; pass < 2; ++pass) {
    for (const t_Face &f : c_Faces) {
      for (int r = 0; r < N[f.row]; ++r) {
        for (int c = 0; c < N[f.col]; ++c) {
          int p[3];
          point(f, r, c, p);
          if (onEdge(p) == (pass == 0)) {
            add(p[0], p[1], p[2]);
          }
        }
      }
    }
  }
  std::vector<LibOrn::Math::Tuple<unsigned, 3>> tris;
  for (const t_Face &f : c_Faces) {
    auto v = [&](int r, int c) {
      int p[3];
      point(f, r, c, p);
      return unsigned(at(p[0], p[1], p[2]));
    };
    for (int r = 0; r + 1 < N[f.row]; ++r) {
      for (int c = 0; c + 1 < N[f.col]; ++c) {
        // Both triangles share the diagonal from (r, c) to (r + 1, c + 1) and wind from row
        // towards column, so with the axes chosen above they face outwards.
        tris.push_back(LibOrn::Math::Tuple<unsigned, 3>(v(r, c), v(r + 1, c + 1), v(r, c + 1)));
        tris.push_back(LibOrn::Math::Tuple<unsigned, 3>(v(r, c), v(r + 1, c), v(r + 1, c + 1)));
      }
    }
  }
  t_Mesh *mesh = new t_Mesh();
  mesh->allocate(unsigned(pts.size()), unsigned(tris.size()), 0);
  orn_assert(pts.size() == mesh->numVertices());
  for (unsigned i = 0; i < mesh->numVertices(); ++i) {
    mesh->posAt(i) = pts[i];
  }
  unsigned t = 0;
  for (; t < tris.size(); ++t) {
    mesh->triangleAt(t) = tris[t];
  }
  orn_assert(t == mesh->numTriangles());
  return mesh;
}

DepositionTrackRendering::t_Mesh *DepositionTrackRendering::shape_sphere(float r, int n)
{
  if (n % 2 == 0) {
    ++n; // an odd grid puts a vertex on each face's centre
  }
  t_Mesh *mesh = shape_cube_grid(n, n);
  for (unsigned i = 0; i < mesh->numVertices(); ++i) {
    // Moves the cube's centre to the origin. Every vertex lies on the surface, so l is at least
    // 0.5 and the division below is sound; the triangles keep their outward winding.
    const v3f p = mesh->posAt(i) - v3f(0.5f, 0.5f, 0.5f);
    const float l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    mesh->posAt(i) = v3f(r * p[0] / l, r * p[1] / l, r * p[2] / l);
  }
  return mesh;
}

DepositionTrackRendering::t_Mesh *DepositionTrackRendering::shape_cylinder(float r0, float r1, float h, int n)
{
  t_Mesh *mesh = new t_Mesh();
  // The wall takes 2n triangles and each cap n - 2, together 4n - 4: for n = 12, 24 vertices and
  // 44 triangles.
  mesh->allocate(unsigned(2 * n), unsigned(4 * n - 4), 0);
  const float pi = float(c_Pi);
  std::vector<v3f> pts;
  for (int k = 0; k < n; ++k) {
    const float theta = 2.0f * pi * float(k) / float(n);
    // The rings interleave: even indices lie at height 0, odd ones at h.
    pts.push_back(v3f(r0 * std::cos(theta), r0 * std::sin(theta), 0.0f));
    pts.push_back(v3f(r1 * std::cos(theta), r1 * std::sin(theta), h));
  }
  orn_assert(pts.size() == mesh->numVertices());
  for (unsigned i = 0; i < mesh->numVertices(); ++i) {
    mesh->posAt(i) = pts[i];
  }
  const unsigned m = unsigned(2 * n);
  unsigned t = 0;
  auto tri = [&](unsigned a, unsigned b, unsigned c) {
    // The remainder closes the ring: for n = 12 the last wall step, i = 22, uses vertices 22, 0
    // and 1.
    mesh->triangleAt(t++) = LibOrn::Math::Tuple<unsigned, 3>(a % m, b % m, c % m);
  };
  for (unsigned i = 0; i + 2 <= m; i += 2) {
    tri(i, i + 2, i + 3);
    tri(i, i + 3, i + 1);
  }
  // The caps are fans around vertex 0 below and vertex 1 above, starting with (4, 2, 0) and (1, 3,
  // 5). Their opposite winding turns one down and the other up.
  for (unsigned A = 4; A + 2 <= m; A += 2) {
    tri(A, A - 2, 0);
    tri(1, A - 1, A + 1);
  }
  orn_assert(t == mesh->numTriangles());
  return mesh;
}
