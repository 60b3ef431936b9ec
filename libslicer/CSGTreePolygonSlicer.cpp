#include "libslicer/CSGTreePolygonSlicer.h"
#include "libslicer/GapClosing.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_tessellated.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/Contour.h"
#include "LibOrn/System/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <unordered_map>

using LibOrn::Memory::Pointer::AutoPtr;
using LibOrn::Mesh::TriangleMesh;

namespace {

CSGTreePolygonSlicer_Step *polygonStep(Slicer::Step *s)
{
  CSGTreePolygonSlicer_Step *st = dynamic_cast<CSGTreePolygonSlicer_Step *>(s);
  orn_assert(st != nullptr);
  return st;
}

// The contours in the output frame (shifted by -ox, -oy), each simplified
// within half a unit: the points that lie on a chord at the output's
// resolution go, and no dropped point strays further from the result.
// (Clipper's CleanPolygons chains its removals along a finely tessellated
// arc until the chords cut a millimetre into the section.)  Contours left
// with fewer than three points go.
ClipperLib::Paths simplifiedInFrame(const ClipperLib::Paths &paths, int64_t ox, int64_t oy)
{
  ClipperLib::Paths out;
  std::vector<LibOrn::Math::Tuple<int, 2>> ring, simple;
  for (const ClipperLib::Path &path : paths) {
    ring.clear();
    for (const ClipperLib::IntPoint &p : path) {
      ring.push_back(LibOrn::Math::Tuple<int, 2>(int(p.X - ox), int(p.Y - oy)));
    }
    LibOrn::Geometry::Contour::simplifyDP(ring, simple, 0.5f);
    if (simple.size() < 3) {
      continue;
    }
    ClipperLib::Path q;
    q.reserve(simple.size());
    for (const auto &p : simple) {
      q.push_back(ClipperLib::IntPoint(p.x, p.y));
    }
    out.push_back(std::move(q));
  }
  return out;
}

// Closes gaps narrower than 2d in the simplified polygons Q of one brush
// (a closing: grown by d, shrunk back) and appends them to `out`.
void closeGaps(int brush, const ClipperLib::Paths &Q, float d, std::vector<Slicer::s_contour> &out)
{
  ClipperLib::Paths R;
  GapClosing::close(Q, double(d), R);
  for (const ClipperLib::Path &path : R) {
    Slicer::s_contour c;
    c.brush = brush;
    c.points.reserve(path.size());
    for (const ClipperLib::IntPoint &p : path) {
      c.points.push_back(LibOrn::Math::Tuple<int, 2>(int(p.X), int(p.Y)));
    }
    out.push_back(std::move(c));
  }
}

} // namespace

CSGTreePolygonSlicer_Step::~CSGTreePolygonSlicer_Step()
{
  // A run abandoned while a mesh was being sliced.
  delete mesh_step;
}

int CSGTreePolygonSlicer::isApplicable(t_CSGTreeHandle tree) const
{
  std::vector<t_CSGTreeHandle> nodes;
  CSGTreeVisitor::getDescendants(tree, nodes);
  int count = 0;
  for (const t_CSGTreeHandle &n : nodes) {
    if (n.isNull() || !n->isPrimitive()) {
      continue;
    }
    if (dynamic_cast<CSGTree_mesh *>(n.raw()) != nullptr ||
        dynamic_cast<CSGTree_tessellated *>(n.raw()) != nullptr) {
      ++count;
    } else if (n->type() != "<empty>") {
      return -1;
    }
  }
  return count;
}

Slicer::Step *CSGTreePolygonSlicer::start(const SlicingPlan *plan, t_CSGTreeHandle &tree,
                                          LibOrn::Math::Tuple<float, 3> origin)
{
  orn_assert(plan != nullptr);
  m_Warnings.clear();
  CSGTreePolygonSlicer_Step *st = new CSGTreePolygonSlicer_Step();
  st->plan = plan;
  st->tree = tree;
  st->origin = origin;
  return st;
}

void CSGTreePolygonSlicer::run(const SlicingPlan *plan, t_CSGTreeHandle &tree,
                               LibOrn::Math::Tuple<float, 3> origin)
{
  Slicer::Step *s = start(plan, tree, origin);
  finishRun(s);
}

void CSGTreePolygonSlicer::buildScene(CSGTreePolygonSlicer_Step &st)
{
  const LibOrn::Math::Matrix4x4<float> identity;
  st.scene = std::make_shared<CSGTreePolygonSlicer_CSGScene>();
  st.scene->m_Tree = st.tree;
  st.scene->assignIds(st.tree, identity);
  CSGTreePolygonSlicer_CSGScene::computeTransforms(st.tree, st.transforms, identity);
  orn_assert(st.transforms.size() == st.scene->m_Meshes.size());
  std::unordered_map<const TriangleMesh *, size_t> uses;
  for (const auto &m : st.scene->m_Meshes) {
    ++uses[m.raw()];
  }
  st.mesh_shared.clear();
  for (const auto &m : st.scene->m_Meshes) {
    st.mesh_shared.push_back(uses[m.raw()] > 1 ? 1 : 0);
  }
  for (size_t i = 0; i < st.scene->m_Meshes.size(); ++i) {
    st.mesh_slicers.emplace_back(new TriangleMeshPolygonSlicer());
    // The points of flat walls that only split a straight stretch go:
    // they would stand a little off their line once rounded.
    st.mesh_slicers.back()->m_DropStraightPoints = true;
  }
  st.phase = 1;
  st.primitive = 0;
}

namespace {

// Primitive i's mesh placed in the world; false for a degenerate placement
// (or no mesh), which has no slices.  A mirroring placement reverses the
// triangles' winding: the mesh slicer then turns the contours back.
bool placedPrimitive(const CSGTreePolygonSlicer_Step &st, size_t i, AutoPtr<TriangleMesh> &world,
                     bool &mirrored)
{
  const LibOrn::Math::Matrix4x4<float> &W = st.transforms[i];
  const CSGTreePolygonSlicer_CSGScene::t_MeshPtr &source = st.scene->m_Meshes[i];
  const float d = W.det();
  if (source.isNull() || !(std::fabs(d) > 1e-6f)) {
    return false;
  }
  if (!st.mesh_shared[i] && W == LibOrn::Math::Matrix4x4<float>()) {
    world = source; // in place already, and the mesh slicer only reads it
  } else {
    world = AutoPtr<TriangleMesh>(source->clone());
    transformMesh(world, W);
  }
  mirrored = d < 0.0f;
  return true;
}

} // namespace

int CSGTreePolygonSlicer::threads() const
{
  return m_Threads > 0 ? m_Threads : LibOrn::System::Parallel::defaultThreads();
}

void CSGTreePolygonSlicer::slicePrimitiveStep(CSGTreePolygonSlicer_Step &st)
{
  const int P = int(st.mesh_slicers.size());
  const int T = threads();
  if (T > 1 && st.primitive < P && st.mesh_step == nullptr) {
    const int first = st.primitive, count = std::min(P - first, 2 * T);
    LibOrn::System::Parallel::forEach(count, T, [this, &st, first, T](int k) {
      const size_t i = size_t(first + k);
      TriangleMeshPolygonSlicer &ms = *st.mesh_slicers[i];
      *ms.fpMMPerInt() = m_MMPerInt;
      ms.m_Threads = T;
      AutoPtr<TriangleMesh> world;
      bool mirrored = false;
      if (placedPrimitive(st, i, world, mirrored)) {
        ms.run(st.plan, world, mirrored);
      }
    });
    for (int k = 0; k < count; ++k) {
      m_Warnings += st.mesh_slicers[size_t(first + k)]->m_Warnings;
    }
    st.primitive += count;
  } else if (st.primitive < P) {
    TriangleMeshPolygonSlicer &ms = *st.mesh_slicers[size_t(st.primitive)];
    *ms.fpMMPerInt() = m_MMPerInt;
    ms.m_Threads = T;
    if (st.mesh_step != nullptr) {
      if (ms.step(st.mesh_step)) {
        ms.done(&st.mesh_step);
        m_Warnings += ms.m_Warnings;
        ++st.primitive;
      }
    } else {
      AutoPtr<TriangleMesh> world;
      bool mirrored = false;
      if (placedPrimitive(st, size_t(st.primitive), world, mirrored)) {
        st.mesh_step = ms.start(st.plan, world, mirrored);
      } else {
        // Degenerate placement (or no mesh): no slices, nothing to add.
        ++st.primitive;
      }
    }
  }
  if (st.primitive == P) {
    st.phase = 2;
    st.slice = 0;
    st.slice_contours.resize(size_t(st.plan->numSlices()));
  }
}

namespace {

// The brushes of one slice; the lowest brush number keeps the area where
// brushes overlap.  A brush's own polygons may still overlap (a mesh of
// overlapping shells): they are read by the non-zero rule, so that an
// overlap stays material.  True when any area is left.
bool evaluateSlice(const CSGTreePolygonSlicer_Step &st, int slice, std::map<int, ClipperLib::Paths> &brushes)
{
  std::set<int> clean;
  csgSlice(st.tree, slice, -1, *st.scene, st.mesh_slicers, brushes, LibOrn::Math::Matrix4x4<float>(), &clean);
  ClipperLib::Paths acc;
  bool any = false;
  for (auto it = brushes.begin(); it != brushes.end(); ++it) {
    ClipperLib::Paths &P = it->second;
    // The first brush loses nothing: one Clipper result already is what
    // the non-zero pass would make of it.
    if (it == brushes.begin() && clean.count(it->first) != 0) {
      if (std::next(it) != brushes.end()) {
        acc = P;
      }
      any = any || !P.empty();
      continue;
    }
    ClipperLib::Clipper minus;
    minus.AddPaths(P, ClipperLib::ptSubject, true);
    minus.AddPaths(acc, ClipperLib::ptClip, true);
    // The area taken so far matters only to the brushes after this one.
    const bool last = std::next(it) == brushes.end();
    ClipperLib::Clipper plus;
    if (!last) {
      plus.AddPaths(acc, ClipperLib::ptSubject, true);
      plus.AddPaths(P, ClipperLib::ptClip, true);
    }
    minus.Execute(ClipperLib::ctDifference, P, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    if (!last) {
      plus.Execute(ClipperLib::ctUnion, acc, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    any = any || !P.empty();
  }
  return any;
}

} // namespace

void CSGTreePolygonSlicer::evaluateSlices(CSGTreePolygonSlicer_Step &st)
{
  const int T = threads();
  const int count = std::min(st.plan->numSlices() - st.slice, T > 1 ? 4 * T : 1);
  std::vector<char> any(size_t(std::max(0, count)), 0);
  const int first = st.slice;
  const float u = m_MMPerInt;
  const int64_t ox = int64_t(std::floor(double(st.origin.x) / double(u)));
  const int64_t oy = int64_t(std::floor(double(st.origin.y) / double(u)));
  const float d = c_GapClosingMM / u;
  // Each slice reads and then lets go of its own primitive contours, and
  // keeps only its finished contours (a third of the memory of the
  // polygons it was evaluated in).
  LibOrn::System::Parallel::forEach(count, T, [&st, &any, first, ox, oy, d](int k) {
    const int slice = first + k;
    std::map<int, ClipperLib::Paths> brushes;
    any[size_t(k)] = evaluateSlice(st, slice, brushes) ? 1 : 0;
    for (const std::unique_ptr<TriangleMeshPolygonSlicer> &ms : st.mesh_slicers) {
      if (uint32_t(slice) < ms->m_Contours.size()) {
        std::vector<Slicer::s_contour>().swap(ms->m_Contours[uint32_t(slice)]);
      }
    }
    std::vector<Slicer::s_contour> &out = st.slice_contours[size_t(slice)];
    for (auto &entry : brushes) {
      closeGaps(entry.first, simplifiedInFrame(entry.second, ox, oy), d, out);
      ClipperLib::Paths().swap(entry.second);
    }
  });
  for (int k = 0; k < count; ++k) {
    if (st.first_non_empty < 0 && any[size_t(k)] != 0) {
      st.first_non_empty = first + k;
    }
  }
  st.slice += count;
}

void CSGTreePolygonSlicer::emit(CSGTreePolygonSlicer_Step &st)
{
  if (st.first_non_empty < 0) {
    throw LibOrn::Errors::Fatal("All slices are empty after applying CSG operators");
  }
  const int n = st.plan->numSlices() - st.first_non_empty;
  resetContours(n);
  for (int i = 0; i < n; ++i) {
    m_Contours[uint32_t(i)].swap(st.slice_contours[size_t(st.first_non_empty + i)]);
  }
}

bool CSGTreePolygonSlicer::step(Slicer::Step *s)
{
  CSGTreePolygonSlicer_Step &st = *polygonStep(s);
  switch (st.phase) {
  case 0:
    buildScene(st);
    return false;
  case 1:
    slicePrimitiveStep(st);
    return false;
  case 2:
    if (st.slice < st.plan->numSlices()) {
      evaluateSlices(st);
    }
    if (st.slice < st.plan->numSlices()) {
      return false;
    }
    st.phase = 3;
    emit(st);
    return true;
  default:
    orn_assert(false);
    return true;
  }
}

void CSGTreePolygonSlicer::done(Slicer::Step **s)
{
  deleteStep(s);
}

int CSGTreePolygonSlicer::currentProcessingStep(Slicer::Step *s)
{
  return polygonStep(s)->phase == 2 ? 1 : 0;
}

std::string CSGTreePolygonSlicer::currentProcessStepDescription(Slicer::Step *s)
{
  switch (polygonStep(s)->phase) {
  case 1:
    return "slicing primitives";
  case 2:
    return "performing CSG";
  default:
    return "";
  }
}

float CSGTreePolygonSlicer::currentProcessStepProgress(Slicer::Step *s)
{
  const CSGTreePolygonSlicer_Step &st = *polygonStep(s);
  if (st.phase == 1) {
    const int P = int(st.mesh_slicers.size());
    if (P == 0) {
      return 0.0f;
    }
    float p = 0.0f;
    if (st.mesh_step != nullptr && st.primitive < P) {
      p = st.mesh_slicers[size_t(st.primitive)]->currentProcessStepProgress(st.mesh_step);
    }
    return (float(st.primitive) + p) / float(P);
  }
  if (st.phase == 2) {
    const int n = st.plan->numSlices();
    return n > 0 ? float(st.slice) / float(n) : 0.0f;
  }
  return 0.0f;
}
