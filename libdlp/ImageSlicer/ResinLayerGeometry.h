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

// Grows `box` by every point of every polygon.
void growBox(const std::vector<t_LayerPolygons> &layers, t_PixelBox &box);
// x = floor(x s + 1/2), y = floor(y s + 1/2) for every point (s > 0).
void scale(std::vector<t_LayerPolygons> &layers, double s);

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
// `layers` must outlive it and stay unchanged.
class ZoneBuilder
{
public:
  explicit ZoneBuilder(const std::vector<t_LayerPolygons> &layers);
  std::map<int, ClipperLib::Paths> zones(int L, const std::function<double(int)> &wall,
                                         const std::function<int(int)> &cover);
  // The material of layer L (all brushes, non-zero), cached.
  const ClipperLib::Paths &material(int L);
  // What is material in every layer from L - n to L + n (within the layers).
  ClipperLib::Paths core(int L, int n);

private:
  const std::vector<t_LayerPolygons> &m_Layers;
  std::map<int, ClipperLib::Paths> m_Material;
};

} // namespace ResinLayers
