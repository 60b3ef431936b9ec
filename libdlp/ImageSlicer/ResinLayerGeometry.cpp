#include "libdlp/ImageSlicer/ResinLayerGeometry.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Parallel.h"

#include <algorithm>
#include <cmath>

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
  for (const Slicer::s_contour &c : contours) {
    if (c.points.size() < 3) {
      continue;
    }
    path.clear();
    path.reserve(c.points.size());
    for (const auto &p : c.points) {
      path.push_back(map(p[0], p[1]));
    }
    // The union that simplifies returns every polygon counter-clockwise:
    // a hole would silently become material under the non-zero rule.
    const bool hole = !ClipperLib::Orientation(path);
    simple.clear();
    ClipperLib::SimplifyPolygon(path, simple, ClipperLib::pftEvenOdd);
    for (ClipperLib::Path &s : simple) {
      if (hole == ClipperLib::Orientation(s)) {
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
    : m_Layers(layers), m_Threads(std::max(1, threads))
{
}

void ZoneBuilder::cacheMaterial(int first, int last)
{
  first = std::max(first, 0);
  last = std::min(last, int(m_Layers.size()) - 1);
  std::vector<int> missing;
  for (int L = first; L <= last; ++L) {
    if (m_Material.count(L) == 0) {
      missing.push_back(L);
    }
  }
  std::vector<ClipperLib::Paths> made(missing.size());
  LibOrn::System::Parallel::forEach(int(missing.size()), m_Threads, [&](int i) {
    ClipperLib::Clipper c;
    for (const t_BrushPolygon &bp : m_Layers[size_t(missing[size_t(i)])].unpack()) {
      c.AddPath(bp.first, ClipperLib::ptSubject, true);
    }
    c.Execute(ClipperLib::ctUnion, made[size_t(i)], ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  });
  for (size_t i = 0; i < missing.size(); ++i) {
    m_Material.emplace(missing[i], std::move(made[i]));
  }
}

const ClipperLib::Paths &ZoneBuilder::material(int L)
{
  cacheMaterial(L, L);
  return m_Material.at(L);
}

ClipperLib::Paths ZoneBuilder::core(int L, int n)
{
  cacheMaterial(L - n, L + n);
  return cachedCore(L, n);
}

ClipperLib::Paths ZoneBuilder::cachedCore(int L, int n) const
{
  ClipperLib::Paths core = m_Material.at(L);
  for (int k = L - n; k <= L + n && !core.empty(); ++k) {
    // A layer the same as the core so far leaves it as it is (walls that
    // go straight up give long runs of equal layers).
    if (k == L || samePaths(m_Material.at(k), core)) {
      continue;
    }
    ClipperLib::Clipper c;
    c.AddPaths(core, ClipperLib::ptSubject, true);
    c.AddPaths(m_Material.at(k), ClipperLib::ptClip, true);
    ClipperLib::Paths next;
    c.Execute(ClipperLib::ctIntersection, next, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    core.swap(next);
  }
  return core;
}

int ZoneBuilder::widestCover(int L, const t_Cover &cover) const
{
  const int N = int(m_Layers.size());
  int widest = -1;
  for (const int brush : m_Layers[size_t(L)].brushes()) {
    const int n = std::max(0, cover(brush));
    if (n <= L && L <= N - 1 - n) {
      widest = std::max(widest, n);
    }
  }
  return widest;
}

ZoneBuilder::t_Zones ZoneBuilder::cachedZones(int L, const t_Wall &wall, const t_Cover &cover) const
{
  t_Zones result;
  const int N = int(m_Layers.size());
  std::map<int, ClipperLib::Paths> regions;
  for (t_BrushPolygon &bp : m_Layers[size_t(L)].unpack()) {
    regions[bp.second].push_back(std::move(bp.first));
  }
  std::map<int, ClipperLib::Paths> cores; // by cover layers
  for (auto &r : regions) {
    const int n = std::max(0, cover(r.first));
    if (L < n || L > N - 1 - n) {
      continue;
    }
    auto c = cores.find(n);
    if (c == cores.end()) {
      c = cores.emplace(n, cachedCore(L, n)).first;
    }
    if (c->second.empty()) {
      continue;
    }
    const double w = wall(r.first);
    ClipperLib::Paths inner;
    ClipperLib::ClipperOffset off(2.0, 0.25);
    off.AddPaths(r.second, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    off.Execute(inner, -(w > 0.0 ? w : 0.0));
    if (inner.empty()) {
      continue;
    }
    ClipperLib::Clipper clip;
    clip.AddPaths(inner, ClipperLib::ptSubject, true);
    clip.AddPaths(c->second, ClipperLib::ptClip, true);
    ClipperLib::Paths zone;
    clip.Execute(ClipperLib::ctIntersection, zone, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    if (!zone.empty()) {
      result[r.first] = std::move(zone);
    }
  }
  return result;
}

ZoneBuilder::t_Zones ZoneBuilder::zones(int L, const t_Wall &wall, const t_Cover &cover)
{
  const int ahead = L - m_AheadFirst;
  if (ahead < 0 || ahead >= int(m_Ahead.size())) {
    // A few layers per thread, so that each batch keeps every thread busy.
    const int count = std::max(1, std::min(m_Threads > 1 ? 2 * m_Threads : 1, int(m_Layers.size()) - L));
    int widest = -1;
    for (int k = L; k < L + count; ++k) {
      widest = std::max(widest, widestCover(k, cover));
    }
    if (widest >= 0) {
      cacheMaterial(L - widest, L + count - 1 + widest);
    }
    m_Ahead.assign(size_t(count), t_Zones());
    m_AheadFirst = L;
    LibOrn::System::Parallel::forEach(count, m_Threads,
                                      [&](int i) { m_Ahead[size_t(i)] = cachedZones(L + i, wall, cover); });
    // An upward walk never asks again for layers below the next window.
    const int next = L + count;
    const int keep = next < int(m_Layers.size()) ? next - std::max(0, widestCover(next, cover)) : next;
    while (!m_Material.empty() && m_Material.begin()->first < keep) {
      m_Material.erase(m_Material.begin());
    }
  }
  return m_Ahead[size_t(L - m_AheadFirst)];
}

} // namespace ResinLayers
