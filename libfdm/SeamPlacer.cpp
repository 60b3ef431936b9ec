// Seams of the perimeters of a slice (on sharp, supported corners near the
// seams of the slice above, or where a painted seam field says), spiral
// alignment, and the points where the nozzle enters a path.

#include "libfdm/SeamPlacer.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"

#include <algorithm>
#include <cmath>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

typedef LibOrn::Math::Tuple<int, 2> v2i;
typedef LibOrn::Math::Tuple<float, 2> v2f;

// Makes the vertex of `perim` nearest to the seam above its first vertex
// (inserting the nearest point of the outline when it falls between two).
void alignSpiralSeam(const AutoPtr<Path> &perim, const v2i &seam)
{
  float dist = 0.0f;
  int k = 0;
  const v2f q = PathTools::closestPointOnPath(seam, perim->outline(), dist, k);
  // Only the outline is edited below, so offsets or flows kept per vertex would end up on the
  // wrong vertices.
  orn_assert(perim->m_ZOffset.empty());
  orn_assert(perim->m_Flow.empty());
  std::vector<Path::t_Vertex> &v = perim->outline();
  if (v.size() < 2) {
    return;
  }
  // The closing copy of the first vertex comes off before the ring is rotated; the new first
  // vertex is appended again at the end.
  v.pop_back();
  const int n = int(v.size());
  auto near = [&q](const v2i &p) {
    return std::sqrt((q.x - float(p.x)) * (q.x - float(p.x)) + (q.y - float(p.y)) * (q.y - float(p.y))) <
           0.001f;
  };
  // k names the segment that holds q, so its two ends are tried before a vertex is inserted. The
  // modulo wraps the last segment: with 4 vertices and k = 3 the ends are 3 and 0, and an
  // insertion goes to the end of the list.
  int first;
  if (near(v[size_t(k % n)])) {
    first = k % n;
  } else if (near(v[size_t((k + 1) % n)])) {
    first = (k + 1) % n;
  } else {
    v.insert(v.begin() + (k % n) + 1, v2i(int(q.x), int(q.y)));
    first = (k % n) + 1;
  }
  std::rotate(v.begin(), v.begin() + first, v.end());
  v.push_back(v.front());
}

// Geometric seam scores: large at sharp corners, near 0 along straight or
// gently curved stretches (the n stored vertices smoothed as a ring).
std::vector<float> cornerScores(const std::vector<Path::t_Vertex> &v)
{
  const size_t n = v.size();
  std::vector<v2f> P(n), Q(n);
  for (size_t i = 0; i < n; ++i) {
    P[i] = v2f(float(v[i].x), float(v[i].y));
  }
  // Each pass mixes half of a vertex with a quarter of each neighbour, read from the copy Q so
  // that the visiting order does not matter. This flattens small jitter that would otherwise score
  // as corners.
  for (int pass = 0; pass < 5; ++pass) {
    Q = P;
    for (size_t i = 0; i < n; ++i) {
      const v2f &a = Q[(i + n - 1) % n], &b = Q[(i + 1) % n];
      P[i] = v2f(0.5f * Q[i].x + 0.25f * (a.x + b.x), 0.5f * Q[i].y + 0.25f * (a.y + b.y));
    }
  }
  std::vector<float> scores(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const v2f &a = P[(i + n - 1) % n], &b = P[(i + 1) % n];
    const float cx = b.x - a.x, cy = b.y - a.y;
    const float chord = std::sqrt(cx * cx + cy * cy);
    // A zero-length chord (neighbours that coincide) carries no corner.
    if (!(chord > 0.0f)) {
      continue;
    }
    // Distance of the vertex from the line through its neighbours, divided by the chord once more
    // below so that the score does not depend on size: a right angle with legs of 1 has chord
    // 1.414 and distance 0.707, hence 0.5.
    const float distToLine = std::fabs(cx * (P[i].y - a.y) - cy * (P[i].x - a.x)) / chord;
    scores[i] = distToLine / chord;
    orn_assert(scores[i] >= 0);
  }
  return scores;
}

// The highest score among the vertices `allowed` admits (strictly higher
// replaces, so the first of equals wins); -1 when none is admitted.
template <class F> int bestVertex(const std::vector<float> &scores, F allowed)
{
  float best = -1.0f;
  int at = -1;
  for (size_t i = 0; i < scores.size(); ++i) {
    if (allowed(i) && scores[i] > best) {
      best = scores[i];
      at = int(i);
    }
  }
  return at;
}

} // namespace

namespace {

// The seam of one outer perimeter: a sharp corner on the supported area,
// near a seam of the slice above when a corner there is nearly as sharp, or
// where the painted seam field says; a perimeter without dominant corners
// is left free.
void chooseOuterSeam(const AutoPtr<Path> &p, const std::vector<char> &supported,
                     const std::vector<v2i> &previous, const t_SeamField *field, float xy, v2f origin,
                     double bottomZ)
{
  const bool fieldSet = field != nullptr;
  // 10 mm in grid units. Distances are compared squared in 64 bits, because the square of a
  // print-wide difference does not fit an int.
  const int64_t r = int64_t(10.0f / xy);
  const std::vector<Path::t_Vertex> &v = p->outline();
  const size_t n = v.size();
  std::vector<bool> A(n, false), B(n, false);
  bool anyA = false, anyB = false;
  std::vector<float> scores;
  bool useField = fieldSet;
  if (useField) {
    const auto &f = field->texels;
    const auto &box = field->boxMM;
    const int sx = int(f.xsize()), sy = int(f.ysize()), sz = int(f.zsize());
    auto cell = [](float t, float lo, float hi, int count) {
      const int i = int(float(count) * (t - lo) / (hi - lo));
      return std::max(0, std::min(count - 1, i));
    };
    scores.assign(n, 0.0f);
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      const float X = float(v[i].x) * xy + origin.x, Y = float(v[i].y) * xy + origin.y;
      const int ix = cell(X, box.mins.x, box.maxs.x, sx), iy = cell(Y, box.mins.y, box.maxs.y, sy);
      const int iz = cell(float(bottomZ), box.mins.z, box.maxs.z, sz);
      const float red =
          float(f.raw()[(size_t(iz) * size_t(sy) + size_t(iy)) * size_t(sx) + size_t(ix)].x) / 255.0f;
      if (red > 0.75f) {
        scores[i] = 1.0f;
        any = true;
      }
    }
    // When no vertex falls on a painted texel the corner scores are used after all; A and B then
    // stay empty, so support and the seams above have no say.
    useField = any;
  }
  if (!useField) {
    if (!fieldSet) {
      for (size_t i = 0; i < n && i < supported.size(); ++i) {
        A[i] = supported[i] != 0;
        if (A[i]) {
          anyA = true;
          for (const v2i &z : previous) {
            const int64_t dx = int64_t(z.x) - v[i].x, dy = int64_t(z.y) - v[i].y;
            if (dx * dx + dy * dy < r * r) {
              B[i] = true;
              anyB = true;
              break;
            }
          }
        }
      }
    }
    scores = cornerScores(v);
  }
  // Asks whether a few corners hold most of the score. k is where the ascending running sum passes
  // half the total: 11 equal scores give k = 5 and 5 / 10 = 0.5, under 0.6, so the start is left
  // free; one corner among ten zeros gives k = 10 and a ratio of 1. If all scores are 0, k stays n
  // and the seam branch is taken.
  std::vector<float> sorted = scores;
  std::sort(sorted.begin(), sorted.end());
  double total = 0.0;
  for (float s : sorted) {
    total += s;
  }
  size_t k = n;
  double running = 0.0;
  for (size_t i = 0; i < n; ++i) {
    running += sorted[i];
    if (running > 0.5 * total) {
      k = i;
      break;
    }
  }
  if (n < 2 || double(k) / double(n - 1) < 0.6) {
    p->m_PathType |= e_FreeStart;
  } else {
    // Supported vertices are preferred, but when there are none every vertex is admitted, so an
    // outline without support can still get a seam.
    const int best = bestVertex(scores, [&](size_t i) { return !anyA || A[i]; });
    int chosen = best;
    if (anyB) {
      const int near = bestVertex(scores, [&](size_t i) { return bool(B[i]); });
      // A corner near an old seam wins if it has over 90 percent of the best score: against 0.5 a
      // score of 0.46 is taken, 0.44 is not.
      if (near >= 0 && best >= 0 && scores[size_t(near)] > 0.9f * scores[size_t(best)]) {
        chosen = near;
      }
    }
    if (chosen >= 0 && p->isCyclic() && n > 1) {
      // The last stored vertex of a closed outline repeats the first, so index n - 1 wraps to 0.
      p->rotate(chosen % int(n - 1));
    }
  }
}

} // namespace

t_SeamParameters seamParameters(const MetricsFDM &settings)
{
  t_SeamParameters p;
  p.xyMMPerInt = settings.xy_mm_per_int;
  p.nozzles = nozzlesOf(settings);
  p.retractInwards = settings.retract_inwards_perimeter_end;
  p.safetyDistanceMM = settings.retract_perimeter_safety_distance_mm;
  const EnumerableSettings::t_setting_nfo *field = settings.findSetting("seam_location_field");
  if (field != nullptr && field->hasField()) {
    std::shared_ptr<t_SeamField> f = std::make_shared<t_SeamField>();
    f->texels = field->rare().field;
    f->boxMM = field->rare().field_box_mm;
    p.field = f;
  }
  return p;
}

bool SeamPlacer::seamFieldPainted() const
{
  return m_Params.field != nullptr;
}

// Adds one entry per perimeter, even for those it then skips. determinePerimeterZippers finds its
// entry by counting, so both loops must keep the same order and the same filter.
SeamPlacer::t_Supported SeamPlacer::supportedVertices(bool noOuterSeams, const t_TreePtr &tree,
                                                      const ClipperLib::Paths &supportSurfaces) const
{
  t_Supported out;
  for (const t_TreePtr &C : tree->children) {
    ClipperLib::Paths allowed;
    bool offset = false;
    for (const t_TreePtr &G : C->children) {
      for (const t_PathPtr &p : G->paths) {
        if ((p->m_PathType & e_Perimeter) == 0) {
          continue;
        }
        out.perPerimeter.emplace_back();
        if (noOuterSeams || (p->m_PathType & e_OuterPerimeter) == 0) {
          continue;
        }
        if (!offset) {
          // Shrinking by half the bead width keeps a bead centred on an admitted vertex over the
          // supports. The result depends on C alone, so the first outer perimeter computes it and
          // the others of C reuse it.
          PathTools::pathoffset(supportSurfaces, -0.5f * m_Params.nozzles.widthOf(C->extruder), allowed,
                                ClipperLib::jtMiter, 0.25);
          offset = true;
        }
        const std::vector<Path::t_Vertex> &v = p->outline();
        std::vector<char> &inside = out.perPerimeter.back();
        inside.resize(v.size());
        for (size_t i = 0; i < v.size(); ++i) {
          inside[i] =
              PathTools::pointInPolygon(ClipperLib::IntPoint(v[i].x, v[i].y, 0), allowed, false) ? 1 : 0;
        }
      }
    }
  }
  return out;
}

void SeamPlacer::determinePerimeterZippers(int slice, bool spiral, v2f origin, double bottomZ, t_TreePtr tree,
                                           const std::vector<v2i> &previous,
                                           const ClipperLib::Paths &supportSurfaces,
                                           std::vector<v2i> &zippers) const
{
  determinePerimeterZippers(slice, spiral, origin, bottomZ, tree, previous,
                            supportedVertices(spiral || seamFieldPainted(), tree, supportSurfaces), zippers);
}

void SeamPlacer::determinePerimeterZippers(int slice, bool spiral, v2f origin, double bottomZ, t_TreePtr tree,
                                           const std::vector<v2i> &previous, const t_Supported &supported,
                                           std::vector<v2i> &zippers) const
{
  (void)slice;
  orn_assert(zippers.empty());
  const float xy = m_Params.xyMMPerInt;
  size_t perimeter = 0;
  for (const t_TreePtr &C : tree->children) {
    for (const t_TreePtr &G : C->children) {
      for (const t_PathPtr &p : G->paths) {
        if ((p->m_PathType & e_Perimeter) == 0) {
          continue;
        }
        orn_assert(perimeter < supported.perPerimeter.size());
        const std::vector<char> &inside = supported.perPerimeter[perimeter++];
        if (spiral) {
          if (!previous.empty()) {
            alignSpiralSeam(p, previous.front());
          }
        } else if ((p->m_PathType & e_OuterPerimeter) == 0) {
          p->m_PathType |= e_FreeStart;
        } else {
          chooseOuterSeam(p, inside, previous, m_Params.field.get(), xy, origin, bottomZ);
        }
        // Read after the turn, so it is the final start. Inner perimeters add theirs too, which
        // keeps one entry per perimeter.
        zippers.push_back(p->outline().front());
      }
    }
  }
}

SeamPlacer::v2i SeamPlacer::determinePathStart(t_PathPtr path, bool spiral, const TravelData &td) const
{
  const std::vector<Path::t_Vertex> &v = path->outline();
  v2i entry = v.front();
  if ((path->m_PathType & e_Perimeter) != 0) {
    orn_assert(path->getTool() > -1);
    if (m_Params.retractInwards && !spiral) {
      entry = startPointInside(path, td, m_Params.safetyDistanceMM);
    }
  }
  if ((path->m_PathType & e_Bridge) != 0 && v.size() >= 2) {
    // n points from the second vertex back past the first, so the nozzle enters 1.1 widths before
    // the line: one running to +x from (1000, 0) with a width of 400 is entered at (560, 0).
    const v2f n = LibOrn::Math::normalize_safe(v2f(float(v[0].x - v[1].x), float(v[0].y - v[1].y)));
    const float step = 1.1f * m_Params.nozzles.widthOf(path->getTool());
    entry = v2i(int(float(entry.x) + step * n.x), int(float(entry.y) + step * n.y));
  }
  return entry;
}

SeamPlacer::v2i SeamPlacer::startPointInside(const t_PathPtr &path, const TravelData &td,
                                             float distanceMM) const
{
  const std::vector<Path::t_Vertex> &v = path->outline();
  orn_assert(path->outline().front() == path->outline().back());
  const float xy = m_Params.xyMMPerInt;
  // The normal is the tangent turned by a quarter, with the sign switched for a reversed path so
  // that it keeps its side: (1, 0) unreversed and (-1, 0) reversed both give (0, 1).
  const CurrentPos::v2f t = posAndTangentAt(-1, path, 0, true).dir;
  const double nx = path->m_Reversed ? t.y : -t.y, ny = path->m_Reversed ? -t.x : t.x;
  const double reach = 2.0 * double(distanceMM) / double(xy);
  const v2i &v0 = v.front();
  double qx = double(v0.x) + reach * nx, qy = double(v0.y) + reach * ny;
  const ClipperLib::Paths &inside = td.contours[0];
  const v2i R((v0.x + int(qx)) / 2, (v0.y + int(qy)) / 2);
  if (PathTools::pointInPolygon(ClipperLib::IntPoint(R.x, R.y, 0), inside, false)) {
    return R;
  }
  double px = double(v0.x), py = double(v0.y);
  const double eps = 0.001 / double(xy);
  // Bisection between p, the seam or the last point found inside, and q. The first midpoint is
  // about R, already found outside, so q marks the outside from then on. The gap halves each time:
  // 2400 units take 12 rounds to come within 0.001 mm on a 0.001 mm grid.
  while (std::sqrt((px - qx) * (px - qx) + (py - qy) * (py - qy)) > eps) {
    const double mx = 0.5 * (px + qx), my = 0.5 * (py + qy);
    if (PathTools::pointInPolygon(ClipperLib::IntPoint(ClipperLib::cInt(mx), ClipperLib::cInt(my), 0), inside,
                                  false)) {
      px = mx;
      py = my;
    } else {
      qx = mx;
      qy = my;
    }
  }
  // Halfway between the seam and the last inside point, to keep off the far wall: room for 600
  // units gives an entry 300 from the seam.
  return v2i((int(px) + v0.x) / 2, (int(py) + v0.y) / 2);
}

void SeamPlacer::begin()
{
  m_Zippers.clear();
}

void SeamPlacer::placeSeams(int slice, bool spiral, v2f origin, double bottomZ, const t_TreePtr &tree,
                            const ClipperLib::Paths &supportSurfaces)
{
  placeSeams(slice, spiral, origin, bottomZ, tree,
             supportedVertices(spiral || seamFieldPainted(), tree, supportSurfaces));
}

void SeamPlacer::placeSeams(int slice, bool spiral, v2f origin, double bottomZ, const t_TreePtr &tree,
                            const t_Supported &supported)
{
  std::vector<v2i> zippers;
  // Every perimeter may be compared with all seams above, so the new ones gather in their own list
  // and replace the old at the end. A slice without perimeters leaves the list empty for the next.
  determinePerimeterZippers(slice, spiral, origin, bottomZ, tree, m_Zippers, supported, zippers);
  m_Zippers.swap(zippers);
}
