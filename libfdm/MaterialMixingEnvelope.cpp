// Colour mixing: the smallest simplex around a layer's colours, in their
// principal coordinates.  Only simplices whose facets lie on facet planes of
// the colours' convex hull are tried, so each candidate holds every colour;
// a candidate must also keep its corners printable (inside the simplex of
// the pure filaments).

#include "libfdm/MaterialMixing.h"

#include "LibOrn/Geometry/Svg.h"
#include "LibOrn/Math/PCA.h"

#include <libqhull_r/qhull_ra.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>

namespace {

// Slack of the inside test, in principal coordinates: a point up to this far outside a boundary
// still passes, so a corner lying on the boundary is not lost to rounding.
const double c_Tolerance = 0.01;

} // namespace

// Projects the N unit vectors and the origin, and returns N + 1 rows, each a unit normal followed
// by an offset o; a point x is inside where normal · x >= o. The sign of the offset is the reverse
// of the hull planes below, which test normal · x + offset >= 0.
std::vector<std::vector<double>> MaterialMixing::barycentricHalfSpaces(const LibOrn::Math::BatchPCA &pca,
                                                                       bool print)
{
  const unsigned N = pca.dimension();
  std::vector<std::vector<double>> V;
  for (unsigned j = 0; j <= N; ++j) {
    NEWMAT::ColumnVector corner(static_cast<int>(N));
    corner = 0.0;
    if (j < N) {
      corner.element(int(j)) = 1.0;
    }
    if (print) {
      std::cerr << "unit vec: ";
      for (unsigned k = 0; k < N; ++k) {
        std::cerr << corner.element(int(k)) << ",";
      }
      std::cerr << std::endl;
    }
    const NEWMAT::ColumnVector y = pca.project(corner);
    std::vector<double> v(N, 0.0);
    for (unsigned k = 0; k < N && int(k) < y.Nrows(); ++k) {
      v[k] = y.element(int(k));
    }
    V.push_back(v);
  }
  // The plane through `from`, facing `to`. If the two coincide, the row is all zeros and accepts
  // every point.
  auto halfSpace = [N](const std::vector<double> &to, const std::vector<double> &from) {
    std::vector<double> h(N + 1, 0.0);
    double len = 0.0;
    for (unsigned k = 0; k < N; ++k) {
      h[k] = to[k] - from[k];
      len += h[k] * h[k];
    }
    len = std::sqrt(len);
    double o = 0.0;
    for (unsigned k = 0; k < N; ++k) {
      h[k] = len > 0.0 ? h[k] / len : 0.0;
      o += h[k] * from[k];
    }
    h[N] = o;
    return h;
  };
  std::vector<std::vector<double>> H;
  // The edges meeting at the origin are perpendicular to each other, so the edge towards corner t
  // is also the normal of the facet opposite that corner. This holds only while the projection
  // keeps right angles.
  for (unsigned t = 0; t < N; ++t) {
    H.push_back(halfSpace(V[t], V[N]));
  }
  std::vector<double> c(N, 0.0);
  for (unsigned t = 0; t < N; ++t) {
    for (unsigned k = 0; k < N; ++k) {
      c[k] += V[t][k] / double(N);
    }
  }
  // The last facet goes through the N unit corners; the line from their centroid to the origin is
  // its normal. For N = 2 and an unchanged projection, c = (0.5, 0.5) gives normal (-0.707,
  // -0.707) and offset -0.707, that is x + y <= 1.
  H.push_back(halfSpace(V[N], c));
  return H;
}

// Each row must hold at least its offset, the last entry. Only the first d coordinates are
// compared, and an empty list accepts every point. For the row (1, 0, 0), x = -0.005 passes and x
// = -0.02 fails.
bool MaterialMixing::insideHalfSpaces(const std::vector<std::vector<double>> &halfSpaces, const double *x,
                                      unsigned d)
{
  for (const std::vector<double> &h : halfSpaces) {
    const unsigned N = unsigned(h.size()) - 1;
    double s = 0.0;
    for (unsigned k = 0; k < d && k < N; ++k) {
      s += h[k] * x[k];
    }
    if (s < h[N] - c_Tolerance) {
      return false;
    }
  }
  return true;
}

// Steps through the ascending k-subsets of 1..n in lexicographic order. `done` is true on entry to
// start and becomes true again after the last subset: n = 4, k = 3 gives 123, 124, 134, 234, then
// done. The first subset is written without a look at n, so the caller must ensure n >= k.
void MaterialMixing::combination_next(int n, int k, int *combination, bool &done)
{
  if (done) {
    for (int i = 0; i < k; ++i) {
      combination[i] = i + 1;
    }
    done = false;
    return;
  }
  int i = k - 1;
  // Position i can rise no higher than n - k + i + 1, or the entries after it would run out of
  // numbers. From 124 the 4 is at its limit, so the 2 becomes 3 and the tail restarts at 4: 134.
  while (i >= 0 && combination[i] == n - k + i + 1) {
    --i;
  }
  if (i < 0) {
    done = true;
    return;
  }
  ++combination[i];
  for (int j = i + 1; j < k; ++j) {
    combination[j] = combination[j - 1] + 1;
  }
}

// Appends one row per hull facet, its unit normal and offset, turned so that normal · x + offset
// >= 0 on the colours' side. Returns the hull's area and volume; if qhull fails, both are FLT_MAX
// and `planes` is left as it was.
std::pair<float, float> MaterialMixing::qhull_convex_hull_equations(const std::vector<t_Point> &points, int d,
                                                                    std::vector<std::vector<double>> &planes)
{
  std::vector<coordT> coords(points.size() * size_t(d));
  for (size_t i = 0; i < points.size(); ++i) {
    for (int k = 0; k < d; ++k) {
      coords[i * size_t(d) + size_t(k)] = points[i](k);
    }
  }
  coordT none[5] = {};
  qhT state;
  qhT *qh = &state;
  // The reentrant qhull needs its state cleared before the first call that uses it.
  qh_zero(qh, nullptr);
  // FA makes qhull compute the total area and volume read below; QJ joggles the input, so the
  // planes can be slightly off the given points.
  char options[] = "qhull Qx n FA QJ";
  const int code = qh_new_qhull(qh, d, int(points.size()), coords.empty() ? none : coords.data(), False,
                                options, nullptr, nullptr);
  std::pair<float, float> result(FLT_MAX, FLT_MAX);
  if (code != 0) {
    std::cerr << "Error QHull" << std::endl;
  } else {
    // The mean of the hull's vertices lies inside the hull, so its side of a facet tells which way
    // is inward.
    std::vector<double> c(size_t(d), 0.0);
    size_t count = 0;
    vertexT *vertex;
    facetT *facet;
    FORALLvertices
    {
      for (int k = 0; k < d; ++k) {
        c[size_t(k)] += vertex->point[k];
      }
      ++count;
    }
    for (double &v : c) {
      v /= double(std::max<size_t>(1, count));
    }
    FORALLfacets
    {
      std::vector<double> plane(size_t(d) + 1);
      double side = facet->offset;
      for (int k = 0; k < d; ++k) {
        plane[size_t(k)] = facet->normal[k];
        side += facet->normal[k] * c[size_t(k)];
      }
      plane[size_t(d)] = facet->offset;
      if (side < 0.0) {
        // Negating normal and offset together keeps the same plane. With the centre at (0, 0), (1,
        // 0, -1) gives side -1 and becomes (-1, 0, 1), which is positive for x < 1.
        for (double &v : plane) {
          v = -v;
        }
      }
      planes.push_back(plane);
    }
    result = std::make_pair(float(qh->totarea), float(qh->totvol));
  }
  // Facets and vertices live in qhull's memory, so this has to follow the copying above. The long
  // blocks go first, then the short ones, after a failed run too.
  qh_freeqhull(qh, !qh_ALL);
  int curlong = 0, totlong = 0;
  qh_memfreeshort(qh, &curlong, &totlong);
  if (curlong != 0 || totlong != 0) {
    std::cerr << "qhull internal warning: did not free " << totlong << " bytes of long memory" << std::endl;
  }
  return result;
}

namespace {

// The d + 1 corners of the simplex bounded by the planes of a combination;
// false when the planes do not meet in a point.
bool simplexCorners(unsigned d, const std::vector<std::vector<double>> &planes,
                    const std::vector<int> &combination, std::vector<MaterialMixing::t_Point> &corners)
{
  corners.clear();
  // Subset j leaves out plane d - j of the combination, so that corner j
  // lies on every plane but the (d + 1 - j)-th.
  for (unsigned j = 0; j <= d; ++j) {
    // For d = 2 and planes a, b, c, corner 0 is where a and b meet, corner 1 a and c, corner 2 b
    // and c.
    const unsigned left = d - j;
    Eigen::MatrixXd A(d, d);
    Eigen::VectorXd b(d);
    unsigned row = 0;
    for (unsigned i = 0; i <= d; ++i) {
      if (i == left) {
        continue;
      }
      const std::vector<double> &p = planes[size_t(combination[i] - 1)];
      for (unsigned k = 0; k < d; ++k) {
        A(row, k) = p[k];
      }
      b(row) = -p[d];
      ++row;
    }
    // Parallel planes, for instance, leave the matrix singular. The caller must then ignore
    // `corners`, which may be partly filled.
    Eigen::FullPivLU<Eigen::MatrixXd> lu(A);
    if (!lu.isInvertible()) {
      return false;
    }
    corners.push_back(lu.solve(b));
  }
  return true;
}

// Whether every corner is printable and lies on the inner side of the
// plane it is not on.
bool cornersAcceptable(unsigned d, const std::vector<std::vector<double>> &planes,
                       const std::vector<int> &combination,
                       const std::vector<std::vector<double>> &halfSpaces,
                       const std::vector<MaterialMixing::t_Point> &corners)
{
  for (unsigned j = 0; j <= d; ++j) {
    if (!MaterialMixing::insideHalfSpaces(halfSpaces, corners[j].data(), d)) {
      return false;
    }
    // The same index as the plane left out when corner j was solved; the two must stay in step. A
    // corner behind that plane means the simplex lies across it from the colours. For x >= 0, y >=
    // 0 and 0.707x + 0.707y - 0.354 >= 0, the corner (0, 0) gives -0.354 and the triangle is
    // refused.
    const std::vector<double> &p = planes[size_t(combination[d - j] - 1)];
    float side = float(p[d]);
    for (unsigned k = 0; k < d; ++k) {
      side += float(p[k]) * float(corners[j](k));
    }
    if (side < 0.0f) {
      return false;
    }
  }
  return true;
}

// The volume of the simplex, 0 when it is degenerate.
float simplexVolume(unsigned d, const std::vector<MaterialMixing::t_Point> &corners)
{
  Eigen::MatrixXf M(d + 1, d + 1);
  for (unsigned j = 0; j <= d; ++j) {
    for (unsigned k = 0; k < d; ++k) {
      M(k, j) = float(corners[j](k));
    }
    M(d, j) = 1.0f;
  }
  // Written as a negated comparison so that a NaN determinant counts as degenerate too.
  if (!(std::fabs(M.partialPivLu().determinant()) > 1e-9f)) {
    return 0.0f;
  }
  Eigen::MatrixXf E(d, d);
  for (unsigned j = 1; j <= d; ++j) {
    for (unsigned k = 0; k < d; ++k) {
      E(k, j - 1) = float(corners[j](k) - corners[0](k));
    }
  }
  // tgamma(d + 1) is d!. The corners (0, 0), (1, 0), (0, 1) give 1 / 2 = 0.5.
  return float(std::fabs(E.determinant()) / std::tgamma(double(d) + 1.0));
}

void drawEnvelope(LibOrn::SvgHelpers::Svg &svg, const std::vector<MaterialMixing::t_Point> &points,
                  const std::vector<std::vector<double>> &halfSpaces,
                  const std::vector<MaterialMixing::t_Point> &envelope)
{
  svg.setProperties("#00FF00", "#00FF00", 1.0f);
  for (const MaterialMixing::t_Point &p : points) {
    svg.addCircle(float(p(0) * 200.0), float(p(1) * 200.0), 1.0f);
  }
  // Each boundary of the printable colours, and the same line moved in by
  // the tolerance, over [-1, 1] along its direction.
  for (const std::vector<double> &h : halfSpaces) {
    if (h.size() < 3) {
      continue;
    }
    for (int inner = 0; inner < 2; ++inner) {
      const double o = h.back() + (inner ? 0.01 : 0.0);
      svg.setProperties(inner ? "#F0F0F0" : "#000000", "none", 1.0f);
      svg.startPath();
      for (double t = -1.0; t <= 1.0; t += 2.0) {
        // With a unit normal, h * o is the line's point nearest the origin and (-h[1], h[0]) its
        // direction. For (1, 0) and o = 0.5 the line runs from (0.5, -1) to (0.5, 1), before
        // scaling.
        svg.addPoint(float((h[0] * o - h[1] * t) * 200.0), float((h[1] * o + h[0] * t) * 200.0));
      }
      svg.endPath(true);
    }
  }
  svg.setProperties("#FF00FF", "none", 2.0f);
  svg.startPath();
  for (const MaterialMixing::t_Point &p : envelope) {
    svg.addPoint(float(p(0) * 200.0), float(p(1) * 200.0));
  }
  svg.endPath(true);
}

} // namespace

// Returns the hull's volume, the lower bound, and not that of the envelope found. If no candidate
// is accepted for d > 1, `envelope` keeps what it held.
float MaterialMixing::simplicial_envelope(unsigned d, const std::vector<t_Point> &points,
                                          std::vector<t_Point> &envelope, unsigned maxIterations,
                                          const LibOrn::Math::BatchPCA &pca, LibOrn::SvgHelpers::Svg *svg)
{
  // On a line the interval from least to greatest value is already the smallest simplex. `points`
  // must not be empty, and the two ends are appended to `envelope`.
  if (d == 1) {
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (const t_Point &p : points) {
      lo = std::min(lo, float(p(0)));
      hi = std::max(hi, float(p(0)));
    }
    t_Point a(1), b(1);
    a(0) = lo;
    b(0) = hi;
    envelope.push_back(a);
    envelope.push_back(b);
    return hi - lo;
  }
  std::vector<std::vector<double>> planes;
  const float hullVolume = qhull_convex_hull_equations(points, int(d), planes).second;
  const std::vector<std::vector<double>> halfSpaces = barycentricHalfSpaces(pca, true);
  std::srand(24049);
  std::mt19937 twister(24049);
  // The search may stop early, and neighbouring combinations share most of their planes; shuffling
  // varies which are tried first. The fixed seed keeps the order the same from run to run.
  std::shuffle(planes.begin(), planes.end(), twister);
  std::cout << "* Tight lower bound volume = " << hullVolume << std::endl;
  std::cout << "* Number planes = " << planes.size() << std::endl;
  float best = FLT_MAX;
  unsigned count = 0;
  std::vector<int> combination(d + 1);
  std::vector<t_Point> corners;
  bool done = true;
  const int P = int(planes.size());
  if (P >= int(d + 1)) {
    for (combination_next(P, int(d + 1), combination.data(), done); !done;
         combination_next(P, int(d + 1), combination.data(), done)) {
      if (simplexCorners(d, planes, combination, corners) &&
          cornersAcceptable(d, planes, combination, halfSpaces, corners)) {
        const float volume = simplexVolume(d, corners);
        // A simplex around the hull cannot be smaller than it, so a lesser volume is a numerical
        // failure. Among equal volumes the first one stays.
        if (volume > 0.0f && volume < best && volume >= hullVolume) {
          envelope.assign(corners.begin(), corners.end());
          best = volume;
        }
      }
      // Refused combinations count towards the limit as well; the best envelope so far is kept.
      if (count > maxIterations) {
        std::cout << "* Max iterations reached" << std::endl;
        break;
      }
      ++count;
    }
  }
  std::cout << "* Min volume = " << best << std::endl;
  if (svg != nullptr && d == 2) {
    drawEnvelope(*svg, points, halfSpaces, envelope);
  }
  return hullVolume;
}
