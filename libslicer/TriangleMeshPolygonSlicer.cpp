#include "libslicer/TriangleMeshPolygonSlicer.h"

#include "libslicer/SectionStitcher.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Parallel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <sstream>

using LibOrn::Math::Tuple;
using LibOrn::Memory::Pointer::AutoPtr;
using LibOrn::Mesh::TriangleMesh;

const char *const TriangleMeshPolygonSlicer::c_ErrorMessage =
    "Polygonal slicer failed to complete due to errors in the mesh.\n"
    "Either try the 'Discrete' slicing algorithm or repair the mesh.";

namespace {

typedef Tuple<float, 3> t_Pos;

TriangleMeshPolygonSlicer_Step *meshStep(Slicer::Step *s)
{
  TriangleMeshPolygonSlicer_Step *st = dynamic_cast<TriangleMeshPolygonSlicer_Step *>(s);
  orn_assert(st != nullptr);
  return st;
}

// The base library's tuple text: "(" then the values separated by ",", ")".
template <typename T, int N> std::string tupleText(const Tuple<T, N> &t)
{
  std::ostringstream s;
  s << "(";
  for (int i = 0; i < N; ++i) {
    s << (i > 0 ? "," : "") << t.data()[i];
  }
  s << ")";
  return s.str();
}

[[noreturn]] void meshError(const std::string &diagnostic)
{
  std::cerr << diagnostic;
  throw LibOrn::Errors::Fatal("%s", TriangleMeshPolygonSlicer::c_ErrorMessage);
}

// The diagnostic of a triangle crossed `count` times by the plane z of
// slice r.
[[noreturn]] void crossingError(double z, int r, const TriangleMesh &mesh, unsigned t, int count)
{
  const TriangleMesh::t_Triangle &tri = mesh.triangleAt(t);
  std::ostringstream s;
  s << "ERROR z = " << z << " slice = " << r << " "
    << "tri = " << tupleText(tri) << " num i. = " << count << "\n";
  for (int k = 0; k < 3; ++k) {
    s << tupleText(mesh.posAt(tri.data()[k])) << "\n";
  }
  meshError(s.str());
}

bool finitePos(const t_Pos &p)
{
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// roundf(v / u) as an int; Fatal when it leaves the int range.
int toUnits(float v, float u)
{
  const float q = roundf(v / u);
  if (!(q > -2147483520.0f && q < 2147483520.0f)) {
    throw LibOrn::Errors::Fatal(
        "[TriangleMeshPolygonSlicer] a vertex at %g mm lies outside the integer range at %g mm "
        "per unit",
        double(v), double(u));
  }
  return int(q);
}

// Drops from a closed ring the points that lie within eps (mm) of the
// segment from the point kept before them to the one after: where a flat
// wall's facets meet, as on the diagonal of a quad cut in two, the section
// runs straight on, and the crossing would only stand between its two ends
// (rounded to the unit, a little off their line, and so kept by later
// simplification at some heights and not at others).  A ring with no point
// off the line of its neighbours is left as it is.
void dropStraightPoints(std::vector<Tuple<float, 2>> &ring, double eps)
{
  const size_t n = ring.size();
  if (n < 4) {
    return;
  }
  auto offLine = [eps](const Tuple<float, 2> &p, const Tuple<float, 2> &a, const Tuple<float, 2> &b) {
    const double abx = double(b.x) - a.x, aby = double(b.y) - a.y;
    const double apx = double(p.x) - a.x, apy = double(p.y) - a.y;
    const double l2 = abx * abx + aby * aby;
    double t = l2 > 0.0 ? (apx * abx + apy * aby) / l2 : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    const double dx = apx - t * abx, dy = apy - t * aby;
    return dx * dx + dy * dy >= eps * eps;
  };
  size_t start = n;
  for (size_t i = 0; i < n && start == n; ++i) {
    if (offLine(ring[i], ring[(i + n - 1) % n], ring[(i + 1) % n])) {
      start = i;
    }
  }
  if (start == n) {
    return;
  }
  std::vector<Tuple<float, 2>> kept;
  kept.reserve(n);
  kept.push_back(ring[start]);
  for (size_t k = 1; k < n; ++k) {
    const Tuple<float, 2> &p = ring[(start + k) % n], &next = ring[(start + k + 1) % n];
    if (offLine(p, kept.back(), next)) {
      kept.push_back(p);
    }
  }
  if (kept.size() >= 3) {
    ring.swap(kept);
  }
}

// The slices the plane of a triangle spanning [zmin, zmax] may cross,
// widened by one slice on each side against rounding of the range.
std::pair<int, int> reachedSlices(const SlicingPlan &plan, float zmin, float zmax)
{
  const std::pair<int, int> range = plan.getSliceRange(zmin, zmax);
  return std::make_pair(int(std::max<int64_t>(0, int64_t(range.first) - 1)),
                        int(std::min<int64_t>(int64_t(plan.numSlices()) - 1, int64_t(range.second) + 1)));
}

} // namespace

t_MeshEdgeId edgeId(uint32_t a, uint32_t b)
{
  return b < a ? t_MeshEdgeId(b, a) : t_MeshEdgeId(a, b);
}

Slicer::Step *TriangleMeshPolygonSlicer::start(const SlicingPlan *plan, AutoPtr<TriangleMesh> &mesh,
                                               bool flip)
{
  orn_assert(plan != nullptr);
  m_Flip = flip;
  m_Warnings.clear();
  TriangleMeshPolygonSlicer_Step *st = new TriangleMeshPolygonSlicer_Step();
  st->plan = plan;
  st->mesh = mesh;
  st->segments_per_slice.resize(size_t(plan->numSlices()));
  return st;
}

void TriangleMeshPolygonSlicer::run(const SlicingPlan *plan, AutoPtr<TriangleMesh> &mesh, bool flip)
{
  Slicer::Step *s = start(plan, mesh, flip);
  finishRun(s);
}

void TriangleMeshPolygonSlicer::intersect(TriangleMeshPolygonSlicer_Step &st)
{
  const TriangleMesh &mesh = *st.mesh;
  const SlicingPlan &plan = *st.plan;
  const int n = plan.numSlices();
  const unsigned numTriangles = mesh.numTriangles();
  // First, in triangle order: the mesh's errors, the slices each triangle
  // reaches (none for a triangle with two equal corners) and room for every
  // segment a slice may get, so that the lists never grow piece by piece.
  std::vector<std::pair<int, int>> reach(numTriangles, std::make_pair(0, -1));
  std::vector<uint32_t> bound(size_t(n), 0);
  for (unsigned t = 0; t < numTriangles; ++t) {
    const TriangleMesh::t_Triangle &tri = mesh.triangleAt(t);
    if (tri.x >= mesh.numVertices() || tri.y >= mesh.numVertices() || tri.z >= mesh.numVertices()) {
      meshError("ERROR tri = " + tupleText(tri) + " refers to a vertex beyond the " +
                std::to_string(mesh.numVertices()) + " of the mesh\n");
    }
    const t_Pos p[3] = {mesh.posAt(tri.x), mesh.posAt(tri.y), mesh.posAt(tri.z)};
    if (p[0] == p[1] || p[0] == p[2] || p[1] == p[2]) {
      continue;
    }
    if (!finitePos(p[0]) || !finitePos(p[1]) || !finitePos(p[2])) {
      crossingError(std::nan(""), -1, mesh, t, 0);
    }
    reach[t] = reachedSlices(plan, std::min({p[0].z, p[1].z, p[2].z}), std::max({p[0].z, p[1].z, p[2].z}));
    for (int r = reach[t].first; r <= reach[t].second; ++r) {
      ++bound[size_t(r)];
    }
  }
  uint64_t total = 0;
  for (int r = 0; r < n; ++r) {
    st.segments_per_slice[size_t(r)].reserve(bound[size_t(r)]);
    total += bound[size_t(r)];
  }
  unsigned groups = 0;
  const std::vector<unsigned> at = mesh.equalPositionGroups(groups);
  // Then the segments of the slices in [first, last], in triangle order.
  auto cut = [&st, &mesh, &plan, &reach, &at, numTriangles](int first, int last) {
    for (unsigned t = 0; t < numTriangles; ++t) {
      const int r0 = std::max(first, reach[t].first), r1 = std::min(last, reach[t].second);
      if (r0 > r1) {
        continue;
      }
      const TriangleMesh::t_Triangle &tri = mesh.triangleAt(t);
      const t_Pos p[3] = {mesh.posAt(tri.x), mesh.posAt(tri.y), mesh.posAt(tri.z)};
      const uint32_t v[3] = {at[tri.x], at[tri.y], at[tri.z]};
      for (int r = r0; r <= r1; ++r) {
        const double z = (plan.m_Slices[size_t(r)].bottom + plan.m_Slices[size_t(r)].top) / 2.0;
        Tuple<float, 2> pts[2];
        t_MeshEdgeId ids[2];
        int count = 0;
        for (int k = 0; k < 3; ++k) {
          const t_Pos &a = p[k];
          const t_Pos &b = p[(k + 1) % 3];
          const bool descends = b.z < a.z;
          const int slot = descends ? 1 : 0;
          const t_Pos &lo = descends ? b : a;
          const t_Pos &hi = descends ? a : b;
          if (double(lo.z) < z && z <= double(hi.z)) {
            const double f = (z - double(lo.z)) / (double(hi.z) - double(lo.z));
            pts[slot] = Tuple<float, 2>(float(double(lo.x) * (1.0 - f) + double(hi.x) * f),
                                        float(double(lo.y) * (1.0 - f) + double(hi.y) * f));
            ids[slot] = edgeId(v[k], v[(k + 1) % 3]);
            ++count;
          }
        }
        if (count == 0) {
          continue;
        }
        if (count != 2) {
          crossingError(z, r, mesh, t, count);
        }
        st.segments_per_slice[size_t(r)].push_back(t_SectionSegment{pts[1], pts[0], ids[1], ids[0]});
      }
    }
  };
  // A large mesh is cut side by side, each range of slices by one task
  // that walks all triangles: the lists of a slice come out in the same
  // order as one pass over the triangles would give.
  const int threads = std::max(1, m_Threads);
  if (threads == 1 || total < c_SegmentsPerTask) {
    cut(0, n - 1);
    return;
  }
  const int tasks =
      int(std::min<uint64_t>({uint64_t(n), uint64_t(4 * threads), total / c_SegmentsPerTask + 1}));
  LibOrn::System::Parallel::forEach(tasks, threads, [&cut, n, tasks](int k) {
    cut(int(int64_t(n) * k / tasks), int(int64_t(n) * (k + 1) / tasks) - 1);
  });
}

void TriangleMeshPolygonSlicer::stitch(TriangleMeshPolygonSlicer_Step &st)
{
  const float u = m_MMPerInt;
  if (!(u > 0.0f) || !std::isfinite(u)) {
    throw LibOrn::Errors::Fatal(
        "[TriangleMeshPolygonSlicer] the unit must be a positive number of mm, not %g", double(u));
  }
  const int n = st.plan->numSlices();
  resetContours(n);
  // Slices are stitched side by side, each into its own place; what they
  // report is gathered afterwards in slice order.
  struct t_Stitched
  {
    bool closed = true;
    int joined = 0, bridged = 0;
  };
  std::vector<t_Stitched> stitched(static_cast<size_t>(n));
  LibOrn::System::Parallel::forEach(n, m_Threads, [this, &st, &stitched, u](int r) {
    std::vector<t_SectionSegment> &segments = st.segments_per_slice[size_t(r)];
    t_Section section = SectionStitcher::stitch(segments);
    std::vector<t_SectionSegment>().swap(segments);
    std::vector<Slicer::s_contour> contours;
    contours.reserve(section.contours.size());
    for (std::vector<Tuple<float, 2>> &ring : section.contours) {
      if (m_DropStraightPoints) {
        dropStraightPoints(ring, 0.1 * double(u));
      }
      Slicer::s_contour c;
      c.points.reserve(ring.size());
      for (const Tuple<float, 2> &p : ring) {
        c.points.push_back(Tuple<int, 2>(toUnits(p.x, u), toUnits(p.y, u)));
      }
      contours.push_back(std::move(c));
    }
    m_Contours[r] = std::move(contours);
    stitched[size_t(r)] = t_Stitched{section.closed, section.joined, section.bridged};
  });
  std::vector<int> unclosed;
  int repairedSlices = 0, joined = 0, bridged = 0;
  for (int r = 0; r < n; ++r) {
    const t_Stitched &section = stitched[size_t(r)];
    if (!section.closed) {
      std::cerr << r << "] WARNING: open contour that cannot be closed\n";
      unclosed.push_back(r);
    }
    if (section.joined + section.bridged > 0) {
      ++repairedSlices;
      joined += section.joined;
      bridged += section.bridged;
    }
  }
  if (!unclosed.empty()) {
    throw LibOrn::Errors::Fatal("%s", openMeshMessage(*st.plan, unclosed).c_str());
  }
  if (repairedSlices > 0) {
    m_Warnings += "open mesh: " + std::to_string(joined + bridged) + " gap(s) closed in " +
                  std::to_string(repairedSlices) + " slice(s)\n";
  }
}

std::string TriangleMeshPolygonSlicer::openMeshMessage(const SlicingPlan &plan,
                                                       const std::vector<int> &slices)
{
  return "Polygonal slicer: the mesh is open and its contours cannot be closed in " +
         describeLayers(plan, slices) + ".\nEither try the 'Discrete' slicing algorithm or repair the mesh.";
}

bool TriangleMeshPolygonSlicer::step(Slicer::Step *s)
{
  TriangleMeshPolygonSlicer_Step &st = *meshStep(s);
  switch (st.phase) {
  case 0:
    intersect(st);
    st.phase = 1;
    return false;
  case 1:
    stitch(st);
    st.phase = 2;
    return false;
  case 2:
    if (m_Flip) {
      for (uint32_t r = 0; r < m_Contours.size(); ++r) {
        for (Slicer::s_contour &c : m_Contours[int(r)]) {
          std::reverse(c.points.begin(), c.points.end());
        }
      }
    }
    st.phase = 4;
    return true;
  default:
    orn_assert(false);
    return true;
  }
}

void TriangleMeshPolygonSlicer::done(Slicer::Step **s)
{
  deleteStep(s);
}

int TriangleMeshPolygonSlicer::currentProcessingStep(Slicer::Step *s)
{
  return meshStep(s)->phase;
}

std::string TriangleMeshPolygonSlicer::currentProcessStepDescription(Slicer::Step *s)
{
  switch (meshStep(s)->phase) {
  case 0:
    return "intersecting slices";
  case 1:
    return "stitching slices";
  case 2:
    return "swapping slice";
  default:
    return "";
  }
}

float TriangleMeshPolygonSlicer::currentProcessStepProgress(Slicer::Step *s)
{
  return float(meshStep(s)->phase) / 3.0f;
}
