// The shield (closed loops around the whole print on every layer) and the
// prime tower (a rectangle beside the print that every extruder primes
// into).

#include "libfdm/ShieldTowerBuilder.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/ConvexHull.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/PathStorage.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <cmath>

namespace {

// The convex hull of every vertex of `polys` as one polygon; the input
// unchanged when it has no proper hull (fewer than three points, all on a
// line).
void convexHullOf(ClipperLib::Paths &polys)
{
  std::vector<LibOrn::Geometry::ConvexHullEngine<2>::t_Point> pts;
  for (const ClipperLib::Path &p : polys) {
    for (const ClipperLib::IntPoint &q : p) {
      pts.push_back(LibOrn::Geometry::ConvexHullEngine<2>::t_Point(double(q.X), double(q.Y)));
    }
  }
  if (pts.size() < 3) {
    return;
  }
  LibOrn::Geometry::ConvexHullEngine<2> engine;
  try {
    engine.run(pts);
  } catch (const LibOrn::Errors::BoundStop &) {
    throw; // the job's stop, not a hull that cannot be made
  } catch (const LibOrn::Errors::Fatal &) {
    return;
  }
  // The faces are counter-clockwise segments: chain them from the first.
  const auto &faces = engine.getFaces();
  const auto &verts = engine.getVertices();
  if (faces.empty()) {
    return;
  }
  // Successor table: each face stores the vertex that follows its start, with -1 where no face
  // starts, so faces in any order can be walked as one ring.
  std::vector<int> next(verts.size(), -1);
  for (const auto &f : faces) {
    next[size_t(f.x)] = f.y;
  }
  ClipperLib::Path hull;
  int v = faces.front().x;
  for (size_t guard = 0; guard <= verts.size(); ++guard) {
    hull.push_back(ClipperLib::IntPoint(ClipperLib::cInt(std::llround(verts[size_t(v)].x)),
                                        ClipperLib::cInt(std::llround(verts[size_t(v)].y)), 0));
    v = next[size_t(v)];
    if (v < 0 || v == faces.front().x) {
      break;
    }
  }
  polys.assign(1, hull);
}

} // namespace

const t_ShieldTowerParameters::t_Slice &t_ShieldTowerParameters::at(int slice) const
{
  orn_assert(slice > -1 && slice < int(slices.size()));
  return slices[size_t(slice)];
}

t_ShieldTowerParameters shieldTowerParameters(const MetricsFDM &settings, const SlicingPlan &plan,
                                              double arcTolerance, float maxNozzleDiameter)
{
  t_ShieldTowerParameters p;
  p.xyMMPerInt = settings.xy_mm_per_int;
  p.arcTolerance = arcTolerance;
  p.maxNozzleDiameter = maxNozzleDiameter;
  p.nozzles = nozzlesOf(settings);
  p.genShield = settings.gen_shield;
  p.shieldDistanceMM = settings.shield_distance_to_part_mm;
  p.shieldNumContours = settings.shield_num_contours;
  p.shieldBrimNumContours = settings.shield_brim_num_contours;
  p.mixing = settings.mixingWillBeUsed();
  p.mixCount = settings.extruder_mix_count[0] != nullptr ? *settings.extruder_mix_count[0] : 1;
  p.extruderCount = settings.extruder_count;
  p.purgeVolumeMM3 = settings.extruder_purge_volume_mm3;
  p.minLayerTime = settings.enable_min_layer_time;
  p.minLayerTimeMethod = settings.min_layer_time_method;
  const EnumerableSettings::t_setting_nfo *time = settings.findSetting("min_layer_time_sec");
  const EnumerableSettings::t_setting_nfo *speed = settings.findSetting("print_speed_mm_per_sec");
  orn_assert(time != nullptr);
  orn_assert(speed != nullptr);
  p.slices.resize(plan.m_Slices.size());
  for (size_t i = 0; i < plan.m_Slices.size(); ++i) {
    // Settings that vary with height are sampled once per slice at its middle: a slice from 0.2 to
    // 0.4 mm reads them at 0.3.
    const double z = (plan.m_Slices[i].bottom + plan.m_Slices[i].top) * 0.5;
    p.slices[i].minLayerTimeSec = EnumerableSettings::valueAtHeight(z, *time);
    p.slices[i].printSpeedMMs = EnumerableSettings::valueAtHeight(z, *speed);
  }
  p.towerSideXMM = settings.tower_side_x_mm;
  p.towerSideYMM = settings.tower_side_y_mm;
  p.towerBrimNumContours = settings.tower_brim_num_contours;
  p.towerAtLocation = settings.tower_at_location;
  p.towerLocationMM =
      LibOrn::Math::Tuple<float, 2>(settings.tower_location_x_mm, settings.tower_location_y_mm);
  p.bedSizeMM = LibOrn::Math::Tuple<float, 2>(settings.bed_size_x_mm, settings.bed_size_y_mm);
  p.bedPartOffsetMM =
      LibOrn::Math::Tuple<float, 2>(settings.bed_part_offset_x_mm, settings.bed_part_offset_y_mm);
  return p;
}

// Two sweeps build the loops. Going up, each slice's outline is grown and joined with the outline
// below shrunk by half a width, so the shield narrows gradually. Going down, each outline takes in
// the one above, so the outlines do not get smaller towards the bed; the loops are then stored in
// the slice's own tree as e_Shield paths.
void ShieldTowerBuilder::generateShield(const SlicingPlan *plan, t_Trees &trees, ClipperLib::Paths &out) const
{
  const t_ShieldTowerParameters &m = m_Params;
  const double arc = m.arcTolerance;
  const bool M = m.mixing;
  const bool L = m.minLayerTime && m.minLayerTimeMethod == 1;
  const double xy = double(m.xyMMPerInt);
  const int n = int(trees.size());
  auto extruderOf = [&trees](int i) {
    const t_TreePtr &root = trees[i];
    if (root.isNull() || root->children.empty()) {
      return 0;
    }
    const int e = root->children.back()->extruder;
    orn_assert(e > -1);
    return e;
  };
  std::vector<ClipperLib::Paths> O(static_cast<size_t>(n));
  ClipperLib::Paths R;
  for (int i = 0; i < n; ++i) {
    const int e = extruderOf(i);
    const double wmm = double(m.nozzles.mmOf(e));
    const double wg = wmm / xy;
    ClipperLib::Paths F;
    if (!trees[i].isNull()) {
      for (const t_TreePtr &c : trees[i]->children) {
        F.insert(F.end(), c->surface.begin(), c->surface.end());
        for (const t_TreePtr &cc : c->children) {
          F.insert(F.end(), cc->surface.begin(), cc->surface.end());
        }
      }
    }
    if (M) {
      convexHullOf(F);
    }
    ClipperLib::Paths A, B, shrunk;
    PathTools::pathunion(F, ClipperLib::Paths(), A);
    ClipperLib::CleanPolygons(A, arc);
    // With a 0.4 mm nozzle and a distance of 2 mm, the outline lies 2.4 mm outside the print.
    PathTools::pathoffset(A, float((wmm + double(m.shieldDistanceMM)) / xy), B, ClipperLib::jtRound, arc);
    ClipperLib::CleanPolygons(B, arc);
    PathTools::pathclosing(B, float(4.0 * wg), ClipperLib::jtRound, arc);
    // R is the finished outline of the slice below, empty for slice 0.
    PathTools::pathoffset(R, float(-0.5 * wg), shrunk, ClipperLib::jtRound, arc);
    PathTools::pathunion(B, shrunk, O[size_t(i)]);
    ClipperLib::CleanPolygons(O[size_t(i)], arc);
    R = O[size_t(i)];
  }
  out = n > 0 ? O[0] : ClipperLib::Paths();
  for (int i = n - 1; i >= 0; --i) {
    ClipperLib::Paths P;
    if (i == n - 1) {
      P = O[size_t(i)];
    } else {
      // O[i + 1] already holds everything above it, so one union is enough to cover all higher
      // slices.
      PathTools::pathunion(O[size_t(i + 1)], O[size_t(i)], P);
    }
    O[size_t(i)] = P;
    if (P.empty()) {
      continue;
    }
    const int e = extruderOf(i);
    const double wmm = double(m.nozzles.mmOf(e));
    const t_slice_position &sp = plan->m_Slices[size_t(i)];
    int N = m.shieldNumContours;
    if (M) {
      const double len = PathTools::lengthOfPaths(P) * xy;
      const int k = m.mixCount;
      const double f = k <= 1 ? double(m.extruderCount) : double(k + 1);
      const double h = sp.top - sp.bottom;
      // Enough loops to purge: one loop holds h * len * wmm of material, of which a share of 1 / f
      // is counted. A 0.2 mm slice, a 300 mm outline and a 0.4 mm width give 24 mm3; with f = 2
      // that counts as 12, so a purge of 30 needs 2.5 loops, rounded up to 3.
      N = std::max(1, int(std::ceil(double(m.purgeVolumeMM3) / ((h * len * wmm) / f))));
    }
    float speed = 1.0f;
    if (L) {
      // Slows the loops until they last the minimum layer time: 2 loops of 150 mm at 60 mm/s take
      // 5 s, so for a minimum of 10 s the factor is 0.5. It is capped at 1.
      const double v =
          double(N) * PathTools::lengthOfPaths(P) * xy / m.at(i).minLayerTimeSec / m.at(i).printSpeedMMs;
      speed = float(std::min(1.0, v));
    }
    if (i == 0) {
      N += m.shieldBrimNumContours;
      if (N < 1) {
        break;
      }
    } else if (N <= 0) {
      continue;
    }
    for (int k = 0; k < N; ++k) {
      // Stored first, then grown by one width: the first loop keeps the shield distance and the
      // others nest around it.
      PathTools::storeInPaths(P, trees[i]->paths, true, -1, e_Shield, 1.0f, std::max(0.0f, speed), arc);
      ClipperLib::Paths grown;
      PathTools::pathoffset(P, float(wmm / xy), grown, ClipperLib::jtRound, arc);
      ClipperLib::CleanPolygons(grown, arc);
      P.swap(grown);
    }
  }
}

void ShieldTowerBuilder::computeTowerOutline(const std::set<int> &extruders, t_Box2i box,
                                             ClipperLib::Paths &out) const
{
  const int c = int(extruders.size());
  const t_ShieldTowerParameters &m = m_Params;
  const int g = int(m.maxNozzleDiameter);
  // A nozzle below one grid unit would make the band 0, and the divisions by it would fail.
  if (c == 0 || g <= 0) {
    return;
  }
  const double u = double(m.xyMMPerInt);
  const int band = c * g;
  // Each side is cut down to whole bands of one line per extruder, so the interleaved lines of
  // computeTowerPaths fit evenly: 2 extruders at 400 units make a band of 800, and 15 mm on a
  // 0.001 mm grid becomes 14400 units.
  const int X = (int(double(m.towerSideXMM) / u) / band) * band;
  const int Y = (int(double(m.towerSideYMM) / u) / band) * band;
  int d = g;
  if (m.genShield) {
    const double K = double(m.shieldNumContours + m.shieldBrimNumContours);
    d += int(std::ceil((K * double(m.maxNozzleDiameter) * u + double(m.shieldDistanceMM)) / u));
  }
  const int hx = X / 2, hy = Y / 2;
  const int b = int(double(m.towerBrimNumContours) * double(m.maxNozzleDiameter));
  v2i centre;
  if (m.towerAtLocation) {
    centre = bed2part(box, m.towerLocationMM);
  } else {
    // Beyond the box's minimum corner in both axes, with half the side and the brim added so that
    // the brim too stays d away.
    centre = v2i(box.mins.x - d - hx - b, box.mins.y - d - hy - b);
  }
  const ClipperLib::cInt cx = centre.x, cy = centre.y;
  // The corner order matters: computeTowerPaths takes r[0] as the minimum corner, r[1] for the
  // largest y and r[2] for the largest x.
  out.push_back(
      ClipperLib::Path{ClipperLib::IntPoint(cx - hx, cy - hy), ClipperLib::IntPoint(cx - hx, cy + hy),
                       ClipperLib::IntPoint(cx + hx, cy + hy), ClipperLib::IntPoint(cx + hx, cy - hy)});
}

void ShieldTowerBuilder::computeTowerFootprint(const std::set<int> &extruders, t_Box2i box,
                                               ClipperLib::Paths &out) const
{
  ClipperLib::Paths outline;
  computeTowerOutline(extruders, box, outline);
  PathTools::pathoffset(outline,
                        float(double(m_Params.towerBrimNumContours + 1) * double(m_Params.maxNozzleDiameter)),
                        out, ClipperLib::jtMiter, 0.25);
}

void ShieldTowerBuilder::computeTowerPaths(int slice, const ClipperLib::Paths &outline, int rank,
                                           const std::set<int> &extruders, ClipperLib::Paths &out) const
{
  orn_assert(!outline.empty() && outline.front().size() == 4);
  // A single extruder needs no interleaving and just draws the rectangle, closed by repeating its
  // first corner.
  if (extruders.size() == 1) {
    out = outline;
    out.back().push_back(out.back().front());
    return;
  }
  if (extruders.empty()) {
    return;
  }
  const ClipperLib::Path &r = outline.front();
  const ClipperLib::IntPoint &p0 = r[0], &p1 = r[1], &p2 = r[2];
  float W = m_Params.nozzles.mmOf(0);
  for (int e : extruders) {
    W = std::max(W, m_Params.nozzles.mm[size_t(e)]);
  }
  // Line pitch in grid units from the widest nozzle, at least 1 because a step of 0 would keep the
  // loops below from ending.
  const ClipperLib::cInt t = std::max<ClipperLib::cInt>(
      1, ClipperLib::cInt(std::floor(double(W) / double(m_Params.xyMMPerInt) + 0.5)));
  const ClipperLib::cInt c = ClipperLib::cInt(extruders.size());
  bool reversed = false;
  // Extruders take turns: with 2 extruders and t = 400, rank 0 draws at offsets 0, 800, 1600 and
  // rank 1 at 400, 1200, 2000. Even slices run along y and odd ones along x, so the layers cross;
  // half a pitch is added at each line end.
  if (slice % 2 == 0) {
    for (ClipperLib::cInt x = p0.X + rank * t; x <= p2.X; x += c * t) {
      ClipperLib::Path line{ClipperLib::IntPoint(x, p0.Y - t / 2), ClipperLib::IntPoint(x, p1.Y + t / 2)};
      if (reversed) {
        std::reverse(line.begin(), line.end());
      }
      reversed = !reversed;
      out.push_back(line);
    }
  } else {
    for (ClipperLib::cInt y = p0.Y + rank * t; y <= p1.Y; y += c * t) {
      ClipperLib::Path line{ClipperLib::IntPoint(p0.X - t / 2, y), ClipperLib::IntPoint(p2.X + t / 2, y)};
      if (reversed) {
        std::reverse(line.begin(), line.end());
      }
      reversed = !reversed;
      out.push_back(line);
    }
  }
  // The drawing order flips every two slices: 0 and 1 start from the high side, 2 and 3 from the
  // low side. The whole list is reversed, so lines already in out on entry would move too.
  if ((slice / 2) % 2 == 0) {
    std::reverse(out.begin(), out.end());
  }
}

float ShieldTowerBuilder::towerSpeed(int slice, const ClipperLib::Paths &lines) const
{
  const t_ShieldTowerParameters &m = m_Params;
  float r = 1.0f;
  if (m.minLayerTime && m.minLayerTimeMethod == 0) {
    double L = 0.0;
    for (const ClipperLib::Path &p : lines) {
      L += PathTools::pathLength(p, m.xyMMPerInt);
    }
    // Share of the minimum time that the lines fill: 240 mm at 60 mm/s last 4 s, so with a minimum
    // of 10 s the factor is 0.4. This acts for method 0 and the shield's slowing for method 1, so
    // the two do not add up.
    const double q = (L / m.at(slice).minLayerTimeSec) / m.at(slice).printSpeedMMs;
    if (q < 1.0) {
      r = float(std::max(0.0, q));
    }
  }
  return r;
}

ShieldTowerBuilder::v2i ShieldTowerBuilder::bed2part(const t_Box2i &box, v2f p) const
{
  // The bed centre corresponds to the box centre: on a 200 mm bed without part offset, x = 150
  // lies 50 mm to the right of it, 50000 units at 0.001 mm.
  const t_ShieldTowerParameters &m = m_Params;
  const float xy = m.xyMMPerInt;
  // The part-to-bed conversion of the layers adds the part offset: taking
  // it back here makes the two conversions inverse.
  const int x = (box.mins.x + box.maxs.x) / 2 +
                int(std::roundf((p.x - m.bedSizeMM.x / 2.0f - m.bedPartOffsetMM.x) / xy));
  const int y = (box.mins.y + box.maxs.y) / 2 +
                int(std::roundf((p.y - m.bedSizeMM.y / 2.0f - m.bedPartOffsetMM.y) / xy));
  return v2i(x, y);
}
