#pragma once
// Convex hulls of point sets in two (D = 2) or three (D = 3) dimensions,
// computed by the reentrant Qhull library with triangulated output.
//
// After run(): the hull vertices, the faces as index tuples into the vertex
// list (segments in 2D, triangles in 3D) and, per hull vertex, the index of
// the input point it came from.  Faces are oriented about the centroid of
// the hull vertices: 2D segments run counter-clockwise (x right, y up);
// every 3D triangle (A, B, C) has (B - A) x (C - A) pointing outward.
//
// Runs of all engines of the process are serialised by g_QhullLock; an
// engine itself is not locked (do not read it while it runs).

#include "LibOrn/Math/Tuple.h"

#include <mutex>
#include <vector>

struct qhT;

namespace LibOrn {
namespace Geometry {

// Held around every Qhull run in the process.
extern std::mutex g_QhullLock;

template <int T_D> class ConvexHullEngine
{
  static_assert(T_D == 2 || T_D == 3, "hulls are computed in 2D or 3D");

public:
  typedef Math::Tuple<double, T_D> t_Point;
  typedef Math::Tuple<int, T_D> t_Face;

  ConvexHullEngine() = default;
  ConvexHullEngine(const ConvexHullEngine &) = delete;
  ConvexHullEngine &operator=(const ConvexHullEngine &) = delete;

  // Computes the hull of pts and replaces the three lists.  Throws Fatal
  // "Qhull error: " (after Qhull's own diagnostic on standard error) when
  // Qhull fails: fewer than D + 1 points, all points collinear (2D) or
  // coplanar (3D), non-finite coordinates; the lists then keep their
  // previous contents.  More points than an int counts throw Fatal too.
  void run(const std::vector<t_Point> &pts);

  const std::vector<t_Point> &getVertices() const { return m_Vertices; }
  const std::vector<t_Face> &getFaces() const { return m_Faces; }
  const std::vector<int> &getIndexMap() const { return m_IndexMap; }

private:
  // Copies Qhull's vertices and facets into the lists (Qhull's own order).
  void extractHull(const std::vector<t_Point> &pts);
  // Orients every face about the centroid of the hull vertices.
  void reorientFaces();

  std::vector<t_Point> m_Vertices;
  std::vector<t_Face> m_Faces;
  std::vector<int> m_IndexMap;
  qhT *m_Qh = nullptr; // set only while run works
};

extern template class ConvexHullEngine<2>;
extern template class ConvexHullEngine<3>;

} // namespace Geometry
} // namespace LibOrn
