#include "libdlp/ImageSlicer/ResinLayerGeometry.h"

#include <algorithm>
#include <cmath>

namespace ResinLayers {

namespace {

ClipperLib::cInt roundedScaled(ClipperLib::cInt c, double s)
{
  return ClipperLib::cInt(std::floor(double(c) * s + 0.5));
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

void growBox(const std::vector<t_LayerPolygons> &layers, t_PixelBox &box)
{
  for (const t_LayerPolygons &layer : layers) {
    for (const t_BrushPolygon &bp : layer) {
      for (const ClipperLib::IntPoint &p : bp.first) {
        box.addPoint(LibOrn::Math::Tuple<int, 2>(int(p.X), int(p.Y)));
      }
    }
  }
}

void scale(std::vector<t_LayerPolygons> &layers, double s)
{
  for (t_LayerPolygons &layer : layers) {
    for (t_BrushPolygon &bp : layer) {
      for (ClipperLib::IntPoint &p : bp.first) {
        p.X = roundedScaled(p.X, s);
        p.Y = roundedScaled(p.Y, s);
      }
    }
  }
}

double fitScale(double w, double h, double rx, double ry)
{
  if (w <= rx && h <= ry) {
    return 1.0;
  }
  return std::min(rx / w, ry / h);
}

ZoneBuilder::ZoneBuilder(const std::vector<t_LayerPolygons> &layers) : m_Layers(layers) {}

const ClipperLib::Paths &ZoneBuilder::material(int L)
{
  auto it = m_Material.find(L);
  if (it != m_Material.end()) {
    return it->second;
  }
  ClipperLib::Clipper c;
  for (const t_BrushPolygon &bp : m_Layers[size_t(L)]) {
    c.AddPath(bp.first, ClipperLib::ptSubject, true);
  }
  ClipperLib::Paths u;
  c.Execute(ClipperLib::ctUnion, u, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return m_Material.emplace(L, std::move(u)).first->second;
}

ClipperLib::Paths ZoneBuilder::core(int L, int n)
{
  ClipperLib::Paths core = material(L);
  for (int k = L - n; k <= L + n && !core.empty(); ++k) {
    if (k == L) {
      continue;
    }
    ClipperLib::Clipper c;
    c.AddPaths(core, ClipperLib::ptSubject, true);
    c.AddPaths(material(k), ClipperLib::ptClip, true);
    ClipperLib::Paths next;
    c.Execute(ClipperLib::ctIntersection, next, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    core.swap(next);
  }
  return core;
}

std::map<int, ClipperLib::Paths> ZoneBuilder::zones(int L, const std::function<double(int)> &wall,
                                                    const std::function<int(int)> &cover)
{
  std::map<int, ClipperLib::Paths> result;
  const int N = int(m_Layers.size());
  std::map<int, ClipperLib::Paths> regions;
  for (const t_BrushPolygon &bp : m_Layers[size_t(L)]) {
    regions[bp.second].push_back(bp.first);
  }
  std::map<int, ClipperLib::Paths> cores; // by cover layers
  int widest = 0;
  for (auto &r : regions) {
    const int n = std::max(0, cover(r.first));
    widest = std::max(widest, n);
    if (L < n || L > N - 1 - n) {
      continue;
    }
    auto c = cores.find(n);
    if (c == cores.end()) {
      c = cores.emplace(n, core(L, n)).first;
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
  // An upward walk never asks again for layers below the next window.
  while (!m_Material.empty() && m_Material.begin()->first < L + 1 - widest) {
    m_Material.erase(m_Material.begin());
  }
  return result;
}

} // namespace ResinLayers
