#include "libdlp/ImageSlicer/ResinLayerGeometry.h"

#include "libdlp/ImageSlicer/PixelErosion.h"
#include "libdlp/ImageSlicer/PixelRings.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ResinLayers {

namespace {

ClipperLib::cInt roundedScaled(ClipperLib::cInt c, double s)
{
  return ClipperLib::cInt(std::floor(double(c) * s + 0.5));
}

bool samePath(const ClipperLib::Path &a, const ClipperLib::Path &b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](const ClipperLib::IntPoint &p, const ClipperLib::IntPoint &q) {
                                              return p.X == q.X && p.Y == q.Y;
                                            });
}

bool samePaths(const ClipperLib::Paths &a, const ClipperLib::Paths &b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), samePath);
}

// True when a wall of w units surely leaves no inner region in the union of
// `region`: every outer ring lies in a box narrower than 2w on one side
// (less two units a side for the offset's arcs and rounding, which may
// leave a point a little nearer than w to the outline), and no two of those
// boxes overlap, so that no part of the union is wider.  The offset of such
// a wall costs more the thicker it is, and gives nothing.
bool wallFillsRegion(const ClipperLib::Paths &region, double w)
{
  const double narrowest = 2.0 * w - 4.0;
  struct t_Box
  {
    ClipperLib::cInt x0, y0, x1, y1;
  };
  std::vector<t_Box> boxes;
  for (const ClipperLib::Path &p : region) {
    if (p.empty() || !ClipperLib::Orientation(p)) {
      continue; // holes take away only
    }
    t_Box b{p[0].X, p[0].Y, p[0].X, p[0].Y};
    for (const ClipperLib::IntPoint &q : p) {
      b.x0 = std::min(b.x0, q.X);
      b.y0 = std::min(b.y0, q.Y);
      b.x1 = std::max(b.x1, q.X);
      b.y1 = std::max(b.y1, q.Y);
    }
    if (double(std::min(b.x1 - b.x0, b.y1 - b.y0)) >= narrowest) {
      return false;
    }
    boxes.push_back(b);
  }
  std::sort(boxes.begin(), boxes.end(), [](const t_Box &a, const t_Box &b) { return a.x0 < b.x0; });
  // Boxes sorted by their left sides: one overlaps a later one only if
  // that one starts before it ends.
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size() && boxes[j].x0 <= boxes[i].x1; ++j) {
      if (boxes[j].y0 <= boxes[i].y1 && boxes[i].y0 <= boxes[j].y1) {
        return false;
      }
    }
  }
  return true;
}

// Walls wider than this, in pixels, around outlines of pixel edges with at
// least c_CostlyCorners corners: their offset is made only for a core
// that is not empty.  Each corner of a staircase of pixel edges gives the
// offset an arc as wide as the wall, and the arcs of a wall of tens of
// pixels cross those of hundreds of neighbours: the offset then costs many
// times the meetings of the core (which layers alike share), and a thin
// shell under thick covers has no core in most layers.
const double c_CostlyWall = 16.0;
const size_t c_CostlyCorners = 64;

bool costlyOffset(const ClipperLib::Paths &outlines, double w)
{
  if (w <= c_CostlyWall) {
    return false;
  }
  size_t corners = 0;
  for (const ClipperLib::Path &p : outlines) {
    for (size_t i = 0; i < p.size(); ++i) {
      const ClipperLib::IntPoint &a = p[i], &b = p[i + 1 == p.size() ? 0 : i + 1];
      if (a.X != b.X && a.Y != b.Y) {
        return false; // not along the pixels' edges
      }
    }
    corners += p.size();
  }
  return corners >= c_CostlyCorners;
}

// The regions whose erosion's grid stays within a few tens of megabytes
// (three bytes a pixel): a wider one keeps the offset, slow but small.
const uint64_t c_ErodedPixels = uint64_t(1) << 24;

// The region shrunk by w >= 0, null when nothing is left: by Clipper's
// round offset, which the layers have always been made with, or, for a
// wall thicker than c_ErodedWall around a staircase of pixel edges, by an
// erosion on the pixels.  The offset sets an arc at every corner of a
// staircase, and its cost grows with the wall's width times the arcs that
// cross (hundreds of neighbours' at a thick wall), while the erosion's
// grows with the region's pixels only.  The two draw the inner edge up to a
// pixel apart: Clipper's arcs are chords within a quarter pixel of the
// circle and its points are rounded to whole pixels, so that here and there
// it lights a pixel up to a pixel nearer the outline than the wall, or
// leaves out one up to half a pixel beyond it, where the erosion lights
// exactly the pixels whose centres lie at least w from the outside.  So
// walls up to c_ErodedWall, every wall most prints ask for, light the
// pixels they always lit, and only thicker ones, whose offsets cost many
// times the rest of their layers, are eroded; an outline with few corners
// keeps the offset at any width, being cheap to offset.
std::shared_ptr<const ClipperLib::Paths> offsetInwards(const ClipperLib::Paths &outlines, double w)
{
  ClipperLib::Paths inner;
  if (w > c_ErodedWall && costlyOffset(outlines, w) && boxPixels(outlines) <= c_ErodedPixels) {
    inner = erodedPixels(outlines, w);
  } else {
    ClipperLib::ClipperOffset off(2.0, 0.25);
    off.AddPaths(outlines, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    off.Execute(inner, -(w > 0.0 ? w : 0.0));
  }
  if (inner.empty()) {
    return nullptr;
  }
  return std::make_shared<const ClipperLib::Paths>(std::move(inner));
}

} // namespace

ClipperLib::IntPoint t_UnitsToPixels::operator()(ClipperLib::cInt x, ClipperLib::cInt y) const
{
  if (scale == 1.0) {
    return ClipperLib::IntPoint(x + dx, y + dy, 0);
  }
  return ClipperLib::IntPoint(roundedScaled(x + dx, scale), roundedScaled(y + dy, scale), 0);
}

void simplifyContours(const std::vector<Slicer::s_contour> &contours, t_LayerPolygons &out,
                      const t_UnitsToPixels &map)
{
  ClipperLib::Path path;
  ClipperLib::Paths simple;
  PixelRings rings;
  for (const Slicer::s_contour &c : contours) {
    if (c.points.size() < 3) {
      continue;
    }
    path.clear();
    path.reserve(c.points.size());
    for (const auto &p : c.points) {
      path.push_back(map(p[0], p[1]));
    }
    // The GPU slicer's contours walk the pixels' edges: their polygons are
    // the union's without its strictly-simple pass, which costs more than
    // all the rest of a layer on outlines with many pixel steps.
    const PixelRings::e_Walk walk = rings.simplify(path, simple);
    if (walk == PixelRings::e_Walk::e_NotAPixelWalk) {
      ClipperLib::SimplifyPolygon(path, simple, ClipperLib::pftEvenOdd);
    }
    // The union gives the region within the contour, outlines
    // counter-clockwise and holes clockwise (a pocket where an outline
    // touches itself round it): a hole's region is taken away, every
    // polygon turned, or it would silently become material under the
    // non-zero rule.
    const bool hole = walk == PixelRings::e_Walk::e_NotAPixelWalk ? !ClipperLib::Orientation(path)
                                                                  : walk == PixelRings::e_Walk::e_Hole;
    for (ClipperLib::Path &s : simple) {
      if (hole) {
        ClipperLib::ReversePath(s);
      }
      out.push_back(t_BrushPolygon(std::move(s), c.brush));
    }
  }
}

bool sameZones(const std::map<int, ClipperLib::Paths> &a, const std::map<int, ClipperLib::Paths> &b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto &p, const auto &q) {
           return p.first == q.first && samePaths(p.second, q.second);
         });
}

PackedLayer::PackedLayer(const t_LayerPolygons &polygons)
{
  size_t points = 0;
  for (const t_BrushPolygon &bp : polygons) {
    points += bp.first.size();
  }
  m_XY.reserve(2 * points);
  m_Ends.reserve(polygons.size());
  m_Brushes.reserve(polygons.size());
  auto narrow = [](ClipperLib::cInt c) {
    if (c < ClipperLib::cInt(INT32_MIN) || c > ClipperLib::cInt(INT32_MAX)) {
      throw LibOrn::Errors::Fatal("[ImageSlicer] a layer point at %lld pixels lies beyond the layers' reach",
                                  (long long)c);
    }
    return int32_t(c);
  };
  for (const t_BrushPolygon &bp : polygons) {
    for (const ClipperLib::IntPoint &p : bp.first) {
      m_XY.push_back(narrow(p.X));
      m_XY.push_back(narrow(p.Y));
    }
    m_Ends.push_back(uint32_t(m_XY.size() / 2));
    m_Brushes.push_back(bp.second);
  }
}

t_LayerPolygons PackedLayer::unpack() const
{
  t_LayerPolygons out(m_Brushes.size());
  size_t p = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].second = m_Brushes[i];
    ClipperLib::Path &path = out[i].first;
    path.reserve(m_Ends[i] - p);
    for (; p < m_Ends[i]; ++p) {
      path.push_back(ClipperLib::IntPoint(m_XY[2 * p], m_XY[2 * p + 1], 0));
    }
  }
  return out;
}

void growBox(const t_PixelBox &part, t_PixelBox &box)
{
  if (!part.isEmpty()) {
    box.addPoint(part.mins);
    box.addPoint(part.maxs);
  }
}

void growBox(const t_LayerPolygons &layer, t_PixelBox &box)
{
  for (const t_BrushPolygon &bp : layer) {
    for (const ClipperLib::IntPoint &p : bp.first) {
      box.addPoint(LibOrn::Math::Tuple<int, 2>(int(p.X), int(p.Y)));
    }
  }
}

void scale(t_LayerPolygons &layer, double s)
{
  for (t_BrushPolygon &bp : layer) {
    for (ClipperLib::IntPoint &p : bp.first) {
      p.X = roundedScaled(p.X, s);
      p.Y = roundedScaled(p.Y, s);
    }
  }
}

void scale(t_PixelBox &box, double s)
{
  if (box.isEmpty()) {
    return;
  }
  for (int i = 0; i < 2; ++i) {
    box.mins[i] = int(roundedScaled(box.mins[i], s));
    box.maxs[i] = int(roundedScaled(box.maxs[i], s));
  }
}

double fitScale(double w, double h, double rx, double ry)
{
  if (w <= rx && h <= ry) {
    return 1.0;
  }
  return std::min(rx / w, ry / h);
}

ZoneBuilder::ZoneBuilder(const t_PackedLayers &layers, int threads)
    : m_Layers(layers), m_Threads(std::max(1, threads)),
      m_Nothing(std::make_shared<const ClipperLib::Paths>())
{
}

void ZoneBuilder::cacheMaterial(const std::vector<int> &layers)
{
  std::vector<int> missing;
  for (const int L : layers) {
    if (m_Material.count(L) == 0 && (missing.empty() || missing.back() != L)) {
      missing.push_back(L);
    }
  }
  // A layer the same as the one below it (cached, or made here) is left
  // null and shares that one's material afterwards.
  std::vector<t_Shared> made(missing.size());
  LibOrn::System::Parallel::forEach(int(missing.size()), m_Threads, [&](int i) {
    const int L = missing[size_t(i)];
    const bool belowKnown =
        L > 0 && ((i > 0 && missing[size_t(i) - 1] == L - 1) || m_Material.count(L - 1) != 0);
    if (belowKnown && m_Layers[size_t(L)] == m_Layers[size_t(L) - 1]) {
      return;
    }
    ClipperLib::Clipper c;
    for (const t_BrushPolygon &bp : m_Layers[size_t(L)].unpack()) {
      c.AddPath(bp.first, ClipperLib::ptSubject, true);
    }
    ClipperLib::Paths material;
    c.Execute(ClipperLib::ctUnion, material, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ++m_Passes;
    made[size_t(i)] = std::make_shared<const ClipperLib::Paths>(std::move(material));
  });
  for (size_t i = 0; i < missing.size(); ++i) {
    m_Material[missing[i]] = made[i] ? made[i] : m_Material.at(missing[i] - 1);
  }
}

const ZoneBuilder::t_Shared &ZoneBuilder::cachedMaterial(int L)
{
  if (m_Material.count(L) == 0) {
    cacheMaterial({L});
  }
  return m_Material.at(L);
}

const ClipperLib::Paths &ZoneBuilder::material(int L)
{
  return *cachedMaterial(L);
}

ZoneBuilder::t_Shared ZoneBuilder::meet(const t_Shared &a, const t_Shared &b) const
{
  if (a->empty() || b->empty()) {
    return m_Nothing;
  }
  // Walls that go straight up give long runs of equal layers.
  if (a == b || samePaths(*a, *b)) {
    return a;
  }
  ClipperLib::Clipper c;
  c.AddPaths(*a, ClipperLib::ptSubject, true);
  c.AddPaths(*b, ClipperLib::ptClip, true);
  ClipperLib::Paths both;
  c.Execute(ClipperLib::ctIntersection, both, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  ++m_Passes;
  return both.empty() ? m_Nothing : std::make_shared<const ClipperLib::Paths>(std::move(both));
}

template <class t_Suffix, class t_Prefix, class t_Core>
void ZoneBuilder::walkFolds(t_Fold &at, int n, const std::vector<int> &Ls, t_Suffix suffix, t_Prefix prefix,
                            t_Core core)
{
  const int w = 2 * n + 1;
  for (size_t i = 0; i < Ls.size(); ++i) {
    const int a = Ls[i] - n, b = Ls[i] + n, A = a / w, B = b / w;
    if (A != at.suffixBlock) {
      at.suffixBlock = A;
      at.suffixLow = A * w + w;
    }
    while (at.suffixLow > a) {
      --at.suffixLow;
      suffix(at.suffixLow, at.suffixLow == A * w + w - 1);
    }
    // A window starting a block is that block: its suffix alone.
    if (a % w != 0) {
      // Started anew in a block entered, or below where it got to.
      if (B != at.prefixBlock || b < at.prefixHigh) {
        at.prefixBlock = B;
        at.prefixHigh = B * w - 1;
      }
      while (at.prefixHigh < b) {
        ++at.prefixHigh;
        prefix(at.prefixHigh, at.prefixHigh == B * w);
      }
    }
    core(i);
  }
}

std::vector<ZoneBuilder::t_CoreParts> ZoneBuilder::coreParts(int n, const std::vector<int> &Ls)
{
  const int N = int(m_Layers.size());
  for (const int L : Ls) {
    if (L - n < 0 || L + n >= N) {
      throw LibOrn::Errors::Fatal(
          "[ImageSlicer] the core of layer %d, %d layers each way, leaves the %d layers", L, n, N);
    }
  }
  std::vector<t_CoreParts> parts(Ls.size());
  if (n == 0) {
    cacheMaterial(Ls);
    for (size_t i = 0; i < Ls.size(); ++i) {
      parts[i].first = cachedMaterial(Ls[i]);
    }
    return parts;
  }
  t_Window &win = m_Windows[n];
  const int w = 2 * n + 1;
  // The layers the folds read, made side by side first.
  std::vector<int> reads;
  t_Fold ahead = win.at;
  auto read = [&reads](int k, bool) { reads.push_back(k); };
  walkFolds(ahead, n, Ls, read, read, [](size_t) {});
  std::sort(reads.begin(), reads.end());
  cacheMaterial(reads);
  walkFolds(
      win.at, n, Ls,
      [&](int k, bool top) {
        const int first = k - k % w;
        if (top) {
          win.suffix.assign(size_t(w), t_Shared());
        }
        const t_Shared &m = cachedMaterial(k);
        win.suffix[size_t(k - first)] = top ? m : meet(win.suffix[size_t(k + 1 - first)], m);
      },
      [&](int k, bool bottom) {
        const t_Shared &m = cachedMaterial(k);
        win.prefix = bottom ? m : meet(win.prefix, m);
      },
      [&](size_t i) {
        const int a = Ls[i] - n;
        parts[i].first = win.suffix[size_t(a % w)];
        if (a % w != 0) {
          parts[i].second = win.prefix;
        }
      });
  return parts;
}

ClipperLib::Paths ZoneBuilder::core(int L, int n)
{
  return *joined(coreParts(std::max(0, n), {L})[0]);
}

void ZoneBuilder::innerRegions(int first, int last, const t_Wall &wall, const t_Cover &cover,
                               t_Regions &regions) const
{
  const int N = int(m_Layers.size());
  std::map<int, ClipperLib::Paths> outlines;
  for (t_BrushPolygon &bp : m_Layers[size_t(first)].unpack()) {
    outlines[bp.second].push_back(std::move(bp.first));
  }
  for (auto &r : outlines) {
    const int n = std::max(0, cover(r.first));
    // Zoned only in layers n or more away from both ends.
    if (std::max(first, n) > std::min(last, N - 1 - n) || regions.count(r.first) != 0) {
      continue;
    }
    t_Region &region = regions[r.first];
    const double w = wall(r.first);
    if (wallFillsRegion(r.second, w)) {
      continue;
    }
    if (costlyOffset(r.second, w)) {
      region.outline = std::make_shared<const ClipperLib::Paths>(std::move(r.second));
      continue;
    }
    region.inner = offsetInwards(r.second, w);
    ++m_Passes;
    ++m_Offsets;
  }
}

void ZoneBuilder::forgetBelow(int next)
{
  int keep = next;
  for (auto &entry : m_Windows) {
    const int n = entry.first, w = 2 * n + 1;
    t_Window &win = entry.second;
    t_Fold &at = win.at;
    const int a = std::max(0, next - n), A = a / w;
    if (at.suffixBlock >= 0 && at.suffixBlock < A) {
      at.suffixBlock = -1;
      win.suffix.clear();
    }
    if (at.suffixBlock == A && at.suffixLow < a) {
      for (int k = at.suffixLow; k < a; ++k) {
        win.suffix[size_t(k - A * w)].reset();
      }
      // The suffixes below are made again from the one at a if asked for.
      at.suffixLow = a;
    }
    // Once the suffixes of a's block reach a, its material has served.
    keep = std::min(keep, at.suffixBlock == A && at.suffixLow <= a ? (A + 1) * w : a);
  }
  while (!m_Material.empty() && m_Material.begin()->first < keep) {
    m_Material.erase(m_Material.begin());
  }
}

ZoneBuilder::t_Zones ZoneBuilder::zones(int L, const t_Wall &wall, const t_Cover &cover)
{
  const int ahead = L - m_AheadFirst;
  if (ahead < 0 || ahead >= int(m_Ahead.size())) {
    const int N = int(m_Layers.size());
    // A few layers per thread, so that each batch keeps every thread busy.
    const int count = std::max(1, std::min(m_Threads > 1 ? 2 * m_Threads : 1, N - L));
    // A run of layers alike offsets its outlines once, at its first layer;
    // the batch's first layer goes on with the last one made when alike.
    std::vector<int> head(static_cast<size_t>(count)), last(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      head[size_t(i)] =
          i > 0 && m_Layers[size_t(L + i)] == m_Layers[size_t(L + i) - 1] ? head[size_t(i) - 1] : i;
      last[size_t(head[size_t(i)])] = L + i;
    }
    std::vector<t_Regions> regions(static_cast<size_t>(count));
    if (L > 0 && m_KeptLayer == L - 1 && m_Layers[size_t(L)] == m_Layers[size_t(L) - 1]) {
      regions[0] = std::move(m_Kept);
    }
    LibOrn::System::Parallel::forEach(count, m_Threads, [&](int i) {
      if (head[size_t(i)] == i) {
        innerRegions(L + i, last[size_t(i)], wall, cover, regions[size_t(i)]);
      }
    });
    std::vector<std::vector<t_Inner>> inner(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      for (const auto &r : regions[size_t(head[size_t(i)])]) {
        const int n = std::max(0, cover(r.first));
        if ((r.second.inner || r.second.outline) && L + i >= n && L + i <= N - 1 - n) {
          inner[size_t(i)].push_back(t_Inner{r.first, n, head[size_t(i)]});
        }
      }
    }
    // Only the layers with an inner region ask for their cores.
    std::map<int, std::vector<int>> asking; // by n: the layers
    for (int i = 0; i < count; ++i) {
      for (const t_Inner &in : inner[size_t(i)]) {
        std::vector<int> &layers = asking[in.n];
        if (layers.empty() || layers.back() != L + i) {
          layers.push_back(L + i);
        }
      }
    }
    // Each core met once, each zone made once: layers alike with the same
    // core share them.
    typedef std::pair<const void *, const void *> t_Key;
    std::map<t_Key, size_t> coreOf, zoneOf;
    std::vector<t_CoreParts> uniqueParts;
    std::vector<std::map<int, size_t>> layerCores(static_cast<size_t>(count)); // by n
    for (const auto &ask : asking) {
      const std::vector<t_CoreParts> p = coreParts(ask.first, ask.second);
      for (size_t j = 0; j < p.size(); ++j) {
        const auto c = coreOf.emplace(t_Key(p[j].first.get(), p[j].second.get()), uniqueParts.size());
        if (c.second) {
          uniqueParts.push_back(p[j]);
        }
        layerCores[size_t(ask.second[j] - L)][ask.first] = c.first->second;
      }
    }
    std::vector<t_Shared> cores(uniqueParts.size());
    LibOrn::System::Parallel::forEach(int(cores.size()), m_Threads,
                                      [&](int j) { cores[size_t(j)] = joined(uniqueParts[size_t(j)]); });
    // The offsets that waited, for the regions that meet a core.
    std::vector<std::pair<t_Region *, int>> waiting; // the region, its brush
    for (int i = 0; i < count; ++i) {
      for (const t_Inner &in : inner[size_t(i)]) {
        t_Region &r = regions[size_t(in.head)].at(in.brush);
        if (r.outline && !cores[layerCores[size_t(i)].at(in.n)]->empty()) {
          waiting.emplace_back(&r, in.brush);
        }
      }
    }
    std::sort(waiting.begin(), waiting.end());
    waiting.erase(std::unique(waiting.begin(), waiting.end()), waiting.end());
    LibOrn::System::Parallel::forEach(int(waiting.size()), m_Threads, [&](int j) {
      t_Region &r = *waiting[size_t(j)].first;
      r.inner = offsetInwards(*r.outline, wall(waiting[size_t(j)].second));
      r.outline.reset();
      ++m_Passes;
      ++m_Offsets;
    });
    m_Kept = regions[size_t(head[size_t(count) - 1])];
    m_KeptLayer = L + count - 1;
    std::vector<std::pair<t_Shared, t_Shared>> meetings;                                     // region, core
    std::vector<std::vector<std::pair<int, size_t>>> layerZones(static_cast<size_t>(count)); // brush, zone
    for (int i = 0; i < count; ++i) {
      for (const t_Inner &in : inner[size_t(i)]) {
        const t_Shared &region = regions[size_t(in.head)].at(in.brush).inner;
        const t_Shared &core = cores[layerCores[size_t(i)].at(in.n)];
        if (!region || core->empty()) {
          continue;
        }
        const auto z = zoneOf.emplace(t_Key(region.get(), core.get()), meetings.size());
        if (z.second) {
          meetings.emplace_back(region, core);
        }
        layerZones[size_t(i)].emplace_back(in.brush, z.first->second);
      }
    }
    // The zones the last batch made already, then the others.
    std::vector<t_Shared> made(meetings.size());
    for (size_t j = 0; j < meetings.size(); ++j) {
      for (const t_Meeting &m : m_Met) {
        if (m.region == meetings[j].first && m.core == meetings[j].second) {
          made[j] = m.zone;
        }
      }
    }
    LibOrn::System::Parallel::forEach(int(made.size()), m_Threads, [&](int j) {
      if (made[size_t(j)]) {
        return;
      }
      ClipperLib::Clipper clip;
      clip.AddPaths(*meetings[size_t(j)].first, ClipperLib::ptSubject, true);
      clip.AddPaths(*meetings[size_t(j)].second, ClipperLib::ptClip, true);
      ClipperLib::Paths zone;
      clip.Execute(ClipperLib::ctIntersection, zone, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      ++m_Passes;
      made[size_t(j)] = std::make_shared<const ClipperLib::Paths>(std::move(zone));
    });
    m_Met.clear();
    for (size_t j = 0; j < meetings.size(); ++j) {
      m_Met.push_back(t_Meeting{meetings[j].first, meetings[j].second, made[j]});
    }
    m_Ahead.assign(size_t(count), t_Zones());
    m_AheadFirst = L;
    for (int i = 0; i < count; ++i) {
      for (const auto &bz : layerZones[size_t(i)]) {
        if (!made[bz.second]->empty()) {
          m_Ahead[size_t(i)][bz.first] = *made[bz.second];
        }
      }
    }
    forgetBelow(L + count);
  }
  return m_Ahead[size_t(L - m_AheadFirst)];
}

} // namespace ResinLayers
