// Adhesion aids of the first layer: the lines of one raft island, the brim
// (loops around the first layer with content) and the raft (line layers
// under the part).

#include "libfdm/BrimRaftBuilder.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libslicer/SlicingPlan.h"

#include <algorithm>
#include <cmath>

using LibOrn::Memory::Pointer::AutoPtr;

// The result stays below the spacing, which must be positive. Corners 50 mm apart with spacing 1
// give n = 51 and a gap of about 0.98; a diagonal shorter than the spacing is halved.
float computeGap(const LibOrn::Math::Tuple<float, 2> &a, const LibOrn::Math::Tuple<float, 2> &b,
                 float spacing)
{
  const float D = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
  const float n = std::floor(D / spacing) + 1.0f;
  return D / std::max(n, 2.0f);
}

// Tries the vertical edge of the chosen side first and moves to the horizontal edge when the line
// leaves the rectangle before reaching it. With A = (0, 0), B = (10, 10), slope -1 and c = 4, side
// false finds y = -6 at x = 10 and so returns (4, 0), while side true returns (0, 4). The slope
// must not be zero, and the line must cross the rectangle.
LibOrn::Math::Tuple<float, 2> findPoint(const bool &side, const float &c, const float &slope,
                                        const LibOrn::Math::Tuple<float, 2> &A,
                                        const LibOrn::Math::Tuple<float, 2> &B)
{
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  if (!side) {
    const float y = c + slope * B.x;
    return y >= A.y ? v2f(B.x, y) : v2f((A.y - c) / slope, A.y);
  }
  const float y = c + slope * A.x;
  return B.y >= y ? v2f(A.x, y) : v2f((B.y - c) / slope, B.y);
}

namespace {

// The outer contours (first-level children) of an offset tree.
void outerContours(const ClipperLib::PolyTree &tree, ClipperLib::Paths &out)
{
  // Holes sit one level deeper in the tree and are dropped. Contours are appended, so the caller
  // passes an empty list.
  for (const ClipperLib::PolyNode *c : tree.Childs) {
    if (!c->Contour.empty()) {
      out.push_back(c->Contour);
    }
  }
}

} // namespace

t_BrimRaftParameters brimRaftParameters(const MetricsFDM &settings, double arcTolerance)
{
  t_BrimRaftParameters p;
  p.xyMMPerInt = settings.xy_mm_per_int;
  p.arcTolerance = arcTolerance;
  p.nozzles = nozzlesOf(settings);
  p.curvedSlicing = settings.curved_slicing;
  p.genShield = settings.gen_shield;
  p.brimDistanceToPrintMM = settings.brim_distance_to_print_mm;
  p.brimNumContours = settings.brim_num_contours;
  p.raftExtruder = settings.raft_extruder;
  p.raftLayers = settings.raft_layers;
  p.raftTopLayers = settings.raft_top_layers;
  p.raftMinSize = settings.raft_min_size;
  p.raftXYMarginMM = settings.raft_xy_margin_mm;
  p.raftLayerHeightMM = settings.raft_layer_height_mm;
  p.raftTopLayerHeightMM = settings.raft_top_layer_height_mm;
  p.raftLinesSpacingMM = settings.raft_lines_spacing_mm;
  p.raftTopLinesSpacingMM = settings.raft_top_lines_spacing_mm;
  p.raftOffsetMM = settings.raft_offset_mm;
  p.raftSpeedMultiplier = settings.raft_speed_multiplier;
  return p;
}

// Works in mm to lay one continuous zigzag over a box around the island, then clips it in grid
// units. The points are appended without marks between pieces; addRaftLayers() reads them back in
// pairs, one pair per line.
void BrimRaftBuilder::createRaft(bool direction, const ClipperLib::Paths &island, std::vector<v2i> &out,
                                 float spacingMM) const
{
  const float xy = m_Params.xyMMPerInt;
  LibOrn::Geometry::AAB<2, float> bb = PathTools::bbox_f(island);
  // The negated test also rejects a NaN spacing.
  if (bb.isEmpty() || !(spacingMM > 0.0f)) {
    return;
  }
  // One mm of margin puts the box sides outside the island, so the links that run along them are
  // clipped away and the diagonals remain.
  bb.enlarge(1.0f / xy);
  const float x0 = bb.mins.x * xy, y0 = bb.mins.y * xy, x1 = bb.maxs.x * xy, y1 = bb.maxs.y * xy;
  const float cx = (x0 + x1) / 2.0f, cy = (y0 + y1) / 2.0f;
  // The minimum size widens only the box, and with it the diagonal that computeGap() divides; the
  // lines are still cut to the island.
  const float hx = std::max(m_Params.raftMinSize, x1 - x0) / 2.0f;
  const float hy = std::max(m_Params.raftMinSize, y1 - y0) / 2.0f;
  const v2f lo(cx - hx, cy - hy), hi(cx + hx, cy + hy);
  const float g = computeGap(lo, hi, spacingMM);
  // Lines at 45 degrees that lie g apart differ by g times the square root of 2 in their intercept
  // c, which is what the loop advances.
  const float delta = g * 1.4142135f;
  float slope, c, cE;
  v2f A, B, S, E, v;
  // Either way c sweeps from the corner S to the corner E, starting one step in; cE is the
  // intercept at E and v the unit vector of the sweep.
  if (direction) {
    slope = -1.0f;
    A = lo;
    B = hi;
    S = lo;
    E = hi;
    c = lo.x + lo.y + delta;
    cE = hi.x + hi.y;
    v = v2f(0.70710677f, 0.70710677f);
  } else {
    slope = 1.0f;
    A = v2f(hi.x, lo.y);
    B = v2f(lo.x, hi.y);
    S = v2f(hi.x, lo.y);
    E = v2f(lo.x, hi.y);
    c = lo.y - hi.x + delta;
    cE = hi.y - lo.x;
    v = v2f(-0.70710677f, 0.70710677f);
  }
  ClipperLib::Path Z;
  auto add = [&Z, xy](const v2f &p) {
    Z.push_back(ClipperLib::IntPoint(ClipperLib::cInt(p.x / xy), ClipperLib::cInt(p.y / xy), 0));
  };
  add(S);
  bool side = false;
  // A line count far beyond any raft means a spacing too fine to be meant.
  const float lines = (cE - c) / delta;
  // The loop below ends only when c reaches cE, and a float stops growing when the step is too
  // small for it. The negated test also catches NaN.
  if (!(lines < 4.0e6f)) {
    return;
  }
  for (;;) {
    add(findPoint(side, c, slope, A, B));
    add(findPoint(!side, c, slope, A, B));
    c += delta;
    // Stops once c is within a hundredth of a step of the far corner, so rounding in the repeated
    // additions does not yield an extra line of almost no length.
    if (0.01f * delta > cE - c) {
      break;
    }
    // Swapping sides starts the next line at the edge where this one ended.
    side = !side;
  }
  add(findPoint(side, c, slope, A, B));
  add(E);

  ClipperLib::Clipper clipper;
  clipper.AddPath(Z, ClipperLib::ptSubject, false);
  clipper.AddPaths(island, ClipperLib::ptClip, true);
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd);
  ClipperLib::Paths pieces;
  ClipperLib::OpenPathsFromPolyTree(tree, pieces);
  // Clipper does not promise to return the pieces in drawing order. Sorting their first points
  // along the sweep, farthest first, puts neighbouring lines next to each other again, which the
  // short links in addRaftLayers() rely on.
  std::sort(pieces.begin(), pieces.end(), [&v](const ClipperLib::Path &a, const ClipperLib::Path &b) {
    return v.x * float(a.front().X) + v.y * float(a.front().Y) >
           v.x * float(b.front().X) + v.y * float(b.front().Y);
  });
  for (const ClipperLib::Path &p : pieces) {
    for (const ClipperLib::IntPoint &q : p) {
      out.push_back(v2i(int(q.X), int(q.Y)));
    }
  }
}

void BrimRaftBuilder::bedFootprint(const t_Trees &trees, int numSlices, int first, uint32_t excludedTypes,
                                   ClipperLib::Paths &out) const
{
  if (!m_Params.curvedSlicing) {
    ToolpathCommon::layerFootprint(trees[first], out, excludedTypes);
    return;
  }
  // Curved layers each reach down to the bed at their rim, so every slice
  // meets the bed somewhere: the adhesion aids ring the part's whole shadow,
  // where no later layer prints over them.
  out.clear();
  // With curved slicing `first` plays no part. Slices with neither children nor paths add nothing
  // and are skipped.
  for (int s = 0; s < numSlices; ++s) {
    if (trees[s]->children.empty() && trees[s]->paths.empty()) {
      continue;
    }
    ClipperLib::Paths F, joined;
    ToolpathCommon::layerFootprint(trees[s], F, excludedTypes);
    PathTools::pathunion(out, F, joined);
    out.swap(joined);
  }
}

void BrimRaftBuilder::addBrim(const t_Trees &trees, int numSlices, const ClipperLib::Paths &towerFootprint,
                              const ClipperLib::Paths &shieldFootprint) const
{
  const t_BrimRaftParameters &m = m_Params;
  const double arc = m.arcTolerance;
  int s = 0;
  while (s < numSlices && trees[s]->children.empty()) {
    ++s;
  }
  // Nothing to ring: no slice has content.
  if (s >= numSlices) {
    return;
  }
  const t_TreePtr &root = trees[s];
  // The extruder of the root's last child sets the nozzle and the loop width for the whole brim,
  // so it must be a real index.
  const int b = root->children.back()->extruder;
  orn_assert(b > -1);
  const float xy = m.xyMMPerInt;
  const float wb = m.nozzles.widthOf(b);
  ClipperLib::Paths F, K;
  bedFootprint(trees, numSlices, s, e_Shield, F);
  ClipperLib::CleanPolygons(F, arc);
  // Offset in grid units: a distance of 1 mm plus a 0.4 mm nozzle on a 0.001 mm grid gives about
  // 1400.
  const float d = (m.brimDistanceToPrintMM + m.nozzles.mmOf(b)) / xy;
  // With a positive distance only outer contours are kept, so holes get no loops. Otherwise the
  // offset's hole contours stay in K and are ringed as well.
  if (m.brimDistanceToPrintMM > 0.0f) {
    ClipperLib::PolyTree tree;
    PathTools::pathoffset(F, d, tree, ClipperLib::jtRound, arc);
    outerContours(tree, K);
  } else {
    PathTools::pathoffset(F, d, K, ClipperLib::jtRound, arc);
  }
  ClipperLib::CleanPolygons(K, arc);
  if (!towerFootprint.empty()) {
    ClipperLib::Paths grown, meet;
    // Grows the first loop by the full reach of the brim, 1600 units for 4 loops of width 400. If
    // that touches the tower, its footprint joins K, and the loops run around both instead of
    // across the tower.
    PathTools::pathoffset(K, wb * float(m.brimNumContours), grown, ClipperLib::jtMiter, 0.25);
    PathTools::pathintersection(grown, towerFootprint, meet);
    if (!meet.empty()) {
      ClipperLib::Paths joined;
      PathTools::pathunion(K, towerFootprint, joined);
      K.swap(joined);
    }
  }
  if (m.brimNumContours < 1) {
    return;
  }
  ClipperLib::Paths shrunkShield;
  if (m.genShield) {
    PathTools::pathoffset(shieldFootprint, -wb, shrunkShield, ClipperLib::jtMiter, 0.25);
  }
  for (int k = 0; k < m.brimNumContours; ++k) {
    for (const ClipperLib::Path &c : K) {
      if (c.size() < 2) {
        continue;
      }
      if (!m.genShield) {
        std::vector<Path::t_Vertex> pts;
        PathTools::from_clipper(c, pts);
        // Clipper leaves the closing edge of a polygon implicit; the repeated first point makes it
        // explicit for the cyclic path.
        pts.push_back(pts.front());
        root->paths.push_back(t_PathPtr(new Path(pts, e_Brim, -1, 0, true, 1.0f, 1.0f)));
        continue;
      }
      ClipperLib::Paths pieces;
      PathTools::pathclipping(ClipperLib::Paths(1, c), shieldFootprint, shrunkShield, pieces);
      for (const ClipperLib::Path &piece : pieces) {
        if (piece.size() < 2) {
          continue;
        }
        std::vector<Path::t_Vertex> pts;
        PathTools::from_clipper(piece, pts);
        // Clipping can cut a loop into open pieces. A piece counts as closed only when its ends
        // coincide and it has more than two points.
        const bool cyclic = pts.front() == pts.back() && pts.size() > 2;
        root->paths.push_back(t_PathPtr(new Path(pts, e_Brim, -1, 0, cyclic, 1.0f, 1.0f)));
      }
    }
    // Each loop is offset from the one before it, so loops run from the inside out, one width
    // apart.
    ClipperLib::Paths grown;
    PathTools::pathoffset(K, wb, grown, ClipperLib::jtRound, arc);
    ClipperLib::CleanPolygons(grown, arc);
    K.swap(grown);
  }
}

void BrimRaftBuilder::addRaftLayers(const SlicingPlan *plan, const t_Trees &trees, int numSlices,
                                    const ClipperLib::Paths &towerFootprint,
                                    std::vector<t_LayerPtr> &layers) const
{
  const t_BrimRaftParameters &m = m_Params;
  const double arc = m.arcTolerance;
  const int r = m.raftExtruder;
  orn_assert(r > -1);
  const float xy = m.xyMMPerInt;
  const float nr = m.nozzles.mmOf(r);
  // Lines are never laid closer than one nozzle diameter: a spacing of 0.3 with a 0.4 mm nozzle
  // becomes 0.4.
  const float St = std::max(nr, m.raftTopLinesSpacingMM), Sb = std::max(nr, m.raftLinesSpacingMM);
  const float margin = (nr + m.raftXYMarginMM) / xy;
  const double bottom0 = plan->m_Slices.front().bottom;
  double zb = 0.0, zw = 0.0;
  // `layers` must run from top to bottom: the last entry is taken as the lowest, and the raft
  // continues from its underside.
  if (!layers.empty()) {
    const t_LayerPtr &lowest = layers.back();
    zb = lowest->zTopBuildSpace() - lowest->thickness();
    zw = lowest->zTopWorldSpace() - lowest->thickness();
  }
  double zm = bottom0 - double(m.raftLayerHeightMM) / 2.0;

  ClipperLib::Paths F, O;
  bedFootprint(trees, numSlices, 0, e_Raft, F);
  ClipperLib::CleanPolygons(F, arc);
  ClipperLib::PolyTree grown;
  PathTools::pathoffset(F, margin, grown, ClipperLib::jtRound, arc);
  outerContours(grown, O);
  ClipperLib::CleanPolygons(O, arc);
  std::vector<ClipperLib::Paths> islands;
  for (const ClipperLib::Path &c : O) {
    islands.push_back(ClipperLib::Paths(1, c));
  }
  if (!towerFootprint.empty()) {
    const ClipperLib::Paths &T = towerFootprint;
    ClipperLib::Paths meet;
    PathTools::pathintersection(T, O, meet);
    if (meet.empty()) {
      islands.push_back(T);
    } else {
      // The merged outlines replace the earlier islands; keeping both would print the shared area
      // twice.
      ClipperLib::Paths joined;
      PathTools::pathunion(O, T, joined);
      islands.clear();
      for (const ClipperLib::Path &c : joined) {
        islands.push_back(ClipperLib::Paths(1, c));
      }
    }
  }
  if (m.raftLayers < 1) {
    return;
  }
  bool direction = true;
  for (int k = 0; k < m.raftLayers; ++k) {
    // Flipping the direction makes the lines of each layer cross those of the layer above at a
    // right angle.
    direction = !direction;
    float spacing, flow;
    double h;
    if (k < m.raftTopLayers) {
      spacing = St;
      h = m.raftTopLayerHeightMM;
      flow = 1.0f;
      // The gap to the part is taken once, above the first raft layer. With a part bottom at 0, a
      // gap of 0.2 and top layers of 0.1, the tops in build space are -0.2, -0.3 and -0.4.
      if (k == 0) {
        zb -= m.raftOffsetMM;
        zw -= m.raftOffsetMM;
        zm = bottom0 - h / 2.0 - double(m.raftOffsetMM);
      }
    } else if (k == m.raftLayers - 1) {
      spacing = 2.0f * Sb;
      h = m.raftLayerHeightMM;
      flow = 1.2f;
    } else {
      spacing = Sb;
      h = m.raftLayerHeightMM;
      flow = 1.0f;
    }
    t_LayerPtr layer(new Layer());
    // The square of three spacings in grid units: 0.8 mm on a 0.001 mm grid allows links shorter
    // than 2400 units. Doubles keep the squares from overflowing an int.
    const double linkSq = 9.0 * double(spacing) * double(spacing) / (double(xy) * double(xy));
    const float speed = std::max(0.0f, m.raftSpeedMultiplier);
    for (const ClipperLib::Paths &island : islands) {
      std::vector<v2i> pts;
      createRaft(direction, island, pts, spacing);
      for (size_t l = 0; l + 1 < pts.size(); l += 2) {
        if (l > 0) {
          const v2i &a = pts[l - 1], &b = pts[l];
          const double dx = double(b.x) - double(a.x), dy = double(b.y) - double(a.y);
          // A short hop to the next line is printed as raft; a longer one, as across a notch in
          // the island, becomes a travel. Each island starts without a link from the one before.
          if (dx * dx + dy * dy < linkSq) {
            layer->addPath(t_PathPtr(new Path({a, b}, e_Raft, r, -1, false, flow, speed)));
          } else {
            layer->addPath(t_PathPtr(new Path({a, b}, e_Travel, r, -1, false, 1.0f, 1.0f)));
          }
        }
        layer->addPath(t_PathPtr(new Path({pts[l], pts[l + 1]}, e_Raft, r, -1, false, flow, speed)));
      }
    }
    // Raft layers count down from -1, which keeps their ids apart from slice indexes, which start
    // at 0.
    layer->m_SliceId = -(k + 1);
    layer->m_ZTopBuildSpace = zb;
    layer->m_Thickness = h;
    layer->m_ZMidWorldSpace = zm;
    layer->m_ZTopWorldSpace = zw;
    layer->m_Spiral = false;
    layers.push_back(layer);
    // The heights move down only after the layer has stored them, since zb and zw are the tops of
    // the layer being built.
    zb -= h;
    zm -= h;
    zw -= h;
  }
}
