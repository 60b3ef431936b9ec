#pragma once
// The CPU geometry of the resin layers, on the integer grid of the layer
// images (one unit = one pixel): the slicer's contours brought to that grid
// and turned into simple polygons per brush, the pixel box and the fit, and
// the infill zones of a layer (the interior of
// each brush that lies farther than its wall from the outline and farther
// than the cover thickness from every top and bottom surface).
//
// Orientation matters: outer boundaries run counter-clockwise and holes
// clockwise (x right, y up), as the slicers give them; the non-zero rule
// then reads the material of a layer from its polygon list.

#include "libslicer/Slicer.h"

#include "LibOrn/Math/AAB.h"

#include "clipper/clipper.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace ResinLayers {

// One simple polygon of a layer and the brush (0..255) it belongs to.
typedef std::pair<ClipperLib::Path, int> t_BrushPolygon;
typedef std::vector<t_BrushPolygon> t_LayerPolygons;
typedef LibOrn::Geometry::AAB<2, int> t_PixelBox;

// Slicer units to layer pixels: each coordinate c of a point becomes
// floor((c + d) s + 1/2), d = dx or dy.  Rounding to the nearest pixel
// boundary lights a pixel exactly when its centre lies inside, so no edge
// moves by more than half a pixel, and none moves at all when s = 1.
struct t_UnitsToPixels
{
  double scale = 1.0;
  ClipperLib::cInt dx = 0, dy = 0;
  ClipperLib::IntPoint operator()(ClipperLib::cInt x, ClipperLib::cInt y) const;
};

// Appends the simple polygons of each contour, its points mapped by `map`
// and then simplified alone under the even-odd rule (a self-intersecting
// contour gives several, a contour that rounding flattened none), with the
// contour's brush.  A contour running clockwise (a hole) gives clockwise
// polygons, so that holes stay holes.  Contours of fewer than three points
// give nothing.
void simplifyContours(const std::vector<Slicer::s_contour> &contours, t_LayerPolygons &out,
                      const t_UnitsToPixels &map = t_UnitsToPixels());

// The same zones (x and y of every point, in order) of the same brushes.
bool sameZones(const std::map<int, ClipperLib::Paths> &a, const std::map<int, ClipperLib::Paths> &b);

// The polygons of a layer as the job keeps them between its stages: x and y
// of every point in 32 bits, a third of a Clipper point (whose third
// coordinate the resin layers leave at 0).
class PackedLayer
{
public:
  PackedLayer() = default;
  // Fatal for a coordinate beyond 32 bits.
  explicit PackedLayer(const t_LayerPolygons &polygons);
  t_LayerPolygons unpack() const;
  bool empty() const { return m_Brushes.empty(); }
  // The brush of each polygon, in order.
  const std::vector<int> &brushes() const { return m_Brushes; }
  bool operator==(const PackedLayer &o) const
  {
    return m_Brushes == o.m_Brushes && m_Ends == o.m_Ends && m_XY == o.m_XY;
  }
  bool operator!=(const PackedLayer &o) const { return !(*this == o); }

private:
  std::vector<int32_t> m_XY;    // x0, y0, x1, y1, ...
  std::vector<uint32_t> m_Ends; // end of each polygon's points in m_XY, in points
  std::vector<int> m_Brushes;
};
typedef std::vector<PackedLayer> t_PackedLayers;

// Grows `box` by every point of every polygon (by `part`, when not empty).
void growBox(const t_PixelBox &part, t_PixelBox &box);
void growBox(const t_LayerPolygons &layer, t_PixelBox &box);
// x = floor(x s + 1/2), y = floor(y s + 1/2) for every point (s > 0).
void scale(t_LayerPolygons &layer, double s);
// The same for the box's corners: the rounding keeps the points' order, so
// the box of a layer scaled is its box scaled.
void scale(t_PixelBox &box, double s);

// The scale that brings w x h units within the printer's resolution rx x ry:
// 1 when both fit, else min(rx / w, ry / h).
double fitScale(double w, double h, double rx, double ry);

// The zones of each brush in layer L of `layers` (L in 0 .. N - 1): the
// brush's region (non-zero union of its polygons) shrunk by its wall
// (wall(brush) pixels, >= 0, round joins), intersected with the material
// (all brushes) of every layer from L - n to L + n, n = cover(brush) layers
// (>= 0).  A brush within n layers of the first or the last layer has no
// zone, nor has a brush whose zone is empty: both are left out.  Material
// unions are cached, so the builder is meant to walk the layers upwards;
// `layers` must outlive it and stay unchanged.  With `threads` above 1 the
// zones are made for a few layers ahead at once, side by side (the result
// is the same): then wall and cover must answer the same at every call.
class ZoneBuilder
{
public:
  typedef std::map<int, ClipperLib::Paths> t_Zones;
  typedef std::function<double(int)> t_Wall;
  typedef std::function<int(int)> t_Cover;

  explicit ZoneBuilder(const t_PackedLayers &layers, int threads = 1);
  t_Zones zones(int L, const t_Wall &wall, const t_Cover &cover);
  // The material of layer L (all brushes, non-zero), cached.
  const ClipperLib::Paths &material(int L);
  // What is material in every layer from L - n to L + n (within the layers).
  ClipperLib::Paths core(int L, int n);

private:
  // Caches the material of the layers first .. last (clamped to the layers)
  // not cached yet, made side by side.
  void cacheMaterial(int first, int last);
  // core() and zones() over cached material only (any thread).
  ClipperLib::Paths cachedCore(int L, int n) const;
  t_Zones cachedZones(int L, const t_Wall &wall, const t_Cover &cover) const;
  // The widest cover of the brushes of layer L that may have a zone there
  // (-1: none may).
  int widestCover(int L, const t_Cover &cover) const;

  const t_PackedLayers &m_Layers;
  const int m_Threads;
  std::map<int, ClipperLib::Paths> m_Material;
  // Zones made ahead: those of layers m_AheadFirst, m_AheadFirst + 1, ...
  int m_AheadFirst = 0;
  std::vector<t_Zones> m_Ahead;
};

} // namespace ResinLayers
