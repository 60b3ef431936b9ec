#include "LibOrn/Geometry/ConvexHull.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/WorkBound.h"

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace LibOrn {
namespace Geometry {

std::mutex g_QhullLock;

namespace {

// The Qhull run of this thread while qh_new_qhull works, for qh_malloc.
thread_local qhT *s_Running = nullptr;

// Where Qhull's report of a run stopped at a bound goes.
FILE *quietStream()
{
  static FILE *s_Quiet = std::fopen("/dev/null", "w");
  return s_Quiet;
}

} // namespace

} // namespace Geometry
} // namespace LibOrn

// Qhull's allocator, which its users may replace (its usermem_r.c): Qhull
// calls it for every new block of its memory, thousands of times while a
// large hull grows, and has no other way out of a long build.  Once the
// time bound of the work in force (LibOrn::System::WorkBound) has passed,
// it refuses the block, and Qhull leaves the build through its own error
// exit, as for memory it cannot get; ConvexHullEngine::run then raises the
// bound's error.  Outside Qhull's protected region it never refuses (Qhull
// would end the process).
extern "C" void *qh_malloc(size_t size)
{
  qhT *qh = LibOrn::Geometry::s_Running;
  if (qh != nullptr && !qh->NOerrexit &&
      LibOrn::System::WorkBound::passed(LibOrn::System::WorkBound::current())) {
    FILE *quiet = LibOrn::Geometry::quietStream();
    if (quiet != nullptr) {
      qh->ferr = quiet;
      qh->qhmem.ferr = quiet;
    }
    return nullptr;
  }
  return std::malloc(size);
}

namespace LibOrn {
namespace Geometry {

namespace {

// Frees Qhull's state however run leaves (normal end, Qhull error, or an
// exception while copying the result) and clears the engine's pointer.
struct t_QhullSession
{
  qhT *qh;
  qhT **owner;
  ~t_QhullSession()
  {
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0, totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
    *owner = nullptr;
  }
};

// Whether a face already has the wanted orientation about the centroid c:
// a positive cross product about c (2D), a positive triple product (3D).
bool hullFaceTurnsOutward(const std::vector<Math::v2d> &v, const Math::v2i &f, const Math::v2d &c)
{
  const Math::v2d a = v[size_t(f.x)] - c;
  const Math::v2d b = v[size_t(f.y)] - c;
  return a.x * b.y - b.x * a.y > 0.0;
}
bool hullFaceTurnsOutward(const std::vector<Math::v3d> &v, const Math::v3i &f, const Math::v3d &c)
{
  const Math::v3d a = v[size_t(f.x)] - c;
  const Math::v3d b = v[size_t(f.y)] - c;
  const Math::v3d w = v[size_t(f.z)] - c;
  return Math::dot(Math::cross(a, b), w) > 0.0;
}

} // namespace

template <int T_D> void ConvexHullEngine<T_D>::run(const std::vector<t_Point> &pts)
{
  if (pts.size() > size_t(INT_MAX) / size_t(T_D)) {
    throw Errors::Fatal("ConvexHullEngine::run - %zu points are more than Qhull can take", pts.size());
  }
  std::vector<coordT> coords(pts.size() * size_t(T_D));
  for (size_t i = 0; i < pts.size(); ++i) {
    for (int d = 0; d < T_D; ++d) {
      coords[i * size_t(T_D) + size_t(d)] = pts[i].data()[d];
    }
  }
  // A null array would make Qhull read nothing, but it wants a pointer.
  coordT none[T_D] = {};
  coordT *array = coords.empty() ? none : coords.data();

  std::lock_guard<std::mutex> lock(g_QhullLock);
  std::unique_ptr<qhT> state(new qhT);
  qhT *qh = state.get();
  qh_zero(qh, stderr);
  m_Qh = qh;
  t_QhullSession session{qh, &m_Qh};
  char options[] = "qhull Qt";
  s_Running = qh;
  const int code = qh_new_qhull(qh, T_D, int(pts.size()), array, False, options, nullptr, stderr);
  s_Running = nullptr;
  if (code != 0) {
    System::WorkBound::check(); // stopped at the bound: its own error
    throw Errors::Fatal("Qhull error: ");
  }
  System::WorkBound::check();
  extractHull(pts);
  reorientFaces();
}

template <int T_D> void ConvexHullEngine<T_D>::extractHull(const std::vector<t_Point> &pts)
{
  qhT *qh = m_Qh;
  vertexT *vertex;
  facetT *facet;
  size_t numVertices = 0, numFacets = 0;
  FORALLvertices
  {
    ++numVertices;
  }
  FORALLfacets
  {
    ++numFacets;
  }
  std::vector<t_Point> vertices(numVertices);
  std::vector<int> indexMap(numVertices);
  std::vector<t_Face> faces(numFacets);
  std::vector<int> inverse(pts.size(), -1);

  size_t i = 0;
  FORALLvertices
  {
    const int id = qh_pointid(qh, vertex->point);
    orn_assert(id >= 0 && size_t(id) < pts.size());
    vertices[i] = pts[size_t(id)];
    indexMap[i] = id;
    inverse[size_t(id)] = int(i);
    ++i;
  }
  size_t k = 0;
  FORALLfacets
  {
    vertexT **vertexp;
    int c = 0;
    FOREACHvertex_(facet->vertices)
    {
      orn_assert(c < T_D);
      const int v = inverse[size_t(qh_pointid(qh, vertex->point))];
      orn_assert_func(v != -1, "inverse_map[qh_pointid(qh,vertex->point)] != -1", __FILE__, __LINE__);
      faces[k].data()[c++] = v;
    }
    orn_assert(c == T_D);
    ++k;
  }
  m_Vertices.swap(vertices);
  m_IndexMap.swap(indexMap);
  m_Faces.swap(faces);
}

template <int T_D> void ConvexHullEngine<T_D>::reorientFaces()
{
  if (m_Vertices.empty()) {
    return;
  }
  t_Point c(0.0);
  for (const t_Point &v : m_Vertices) {
    c += v;
  }
  c /= double(m_Vertices.size());
  for (t_Face &f : m_Faces) {
    if (!hullFaceTurnsOutward(m_Vertices, f, c)) {
      std::swap(f.x, f.y);
    }
  }
}

template class ConvexHullEngine<2>;
template class ConvexHullEngine<3>;

} // namespace Geometry
} // namespace LibOrn
