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

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
// contour's brush.  The polygons of a contour running counter-clockwise
// keep the union's orientation (outlines counter-clockwise, holes such as
// a pocket the contour closes round where it touches itself clockwise);
// those of a contour running clockwise (a hole) are each turned, so that
// under the non-zero rule every hole stays a hole.  Contours of fewer than three points
// give nothing.  A contour that walks the pixels' edges a unit step at a
// time (the GPU slicer's) gets the union's polygons without its
// strictly-simple pass (PixelRings.h), in a time that grows as a sort's.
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

// Walls thicker than this, in pixels (4.5 mm at the default printer's
// 0.04725 mm pixels), around staircases of pixel edges are eroded on the
// pixels instead of offset: their inner edge may lie a pixel from the
// offset's, never nearer the outline than the wall.
constexpr double c_ErodedWall = 96.0;

// The zones of each brush in layer L of `layers` (L in 0 .. N - 1): the
// brush's region (non-zero union of its polygons) shrunk by its wall
// (wall(brush) pixels, >= 0, round joins; beyond c_ErodedWall around
// pixel-edge outlines, the pixels whose centres lie at least the wall from
// the outside), intersected with the material
// (all brushes) of every layer from L - n to L + n, n = cover(brush) layers
// (>= 0).  A brush within n layers of the first or the last layer has no
// zone, nor has a brush whose zone is empty: both are left out.
//
// The material common to the 2n + 1 layers around L (the core) is kept as
// running intersections over blocks of 2n + 1 layers (a block's suffixes
// downwards from its top, and one prefix upwards from its bottom): any such
// run of layers is the suffix of the block it starts in met with the
// prefix of the next, so a core costs a few Clipper passes whatever n is.
// A brush whose wall leaves no inner region needs no core, nor, when each
// of its parts is narrower than twice its wall, even the offset.  Layers
// alike share their material, their inner regions and, where their cores
// are the same too, their zones; a meeting of equal sets is no pass.
//
// Built for a walk upwards: what lies below the next layer's core is
// dropped as the walk goes.  `layers` must outlive the builder and stay
// unchanged.  With `threads` above 1 the zones are made for a few layers
// ahead at once, side by side (the result is the same): then wall and cover
// must answer the same at every call.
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
  // What is material in every layer from L - n to L + n, which must all be
  // layers (Fatal otherwise).
  ClipperLib::Paths core(int L, int n);
  // The Clipper passes (unions, offsets, intersections) made so far.
  uint64_t passes() const { return m_Passes; }
  // The offsets of walls among them.
  uint64_t offsets() const { return m_Offsets; }

private:
  typedef std::shared_ptr<const ClipperLib::Paths> t_Shared;
  // How far the running intersections for cores of n layers around have
  // got (blocks of w = 2n + 1 layers, the first at layer 0): the suffixes
  // of one block, made from its top down to suffixLow, and the prefix of
  // one block, made from its bottom up to prefixHigh.
  struct t_Fold
  {
    int suffixBlock = -1, suffixLow = 0;
    int prefixBlock = -1, prefixHigh = -1;
  };
  struct t_Window
  {
    t_Fold at;
    // suffix[k - the block's first layer]: the material common to layers k
    // .. the block's top.
    std::vector<t_Shared> suffix;
    // The material common to the block's first layers up to at.prefixHigh.
    t_Shared prefix;
  };
  // The two running intersections whose meeting is a core (the second null
  // when the core is a whole block, the first alone).
  typedef std::pair<t_Shared, t_Shared> t_CoreParts;
  // The inner region of a brush in a layer: made, or (its outlines kept)
  // to be made only if a core asks for it.
  struct t_Region
  {
    t_Shared inner;   // null: none (the wall leaves nothing), or not made yet
    t_Shared outline; // not null while the offset is not made
  };
  // The regions of a layer's brushes that may have a zone, by brush.
  typedef std::map<int, t_Region> t_Regions;
  // One inner region waiting for its core: that of `brush` in the regions
  // of the batch's layer `head`.
  struct t_Inner
  {
    int brush, n, head;
  };

  // The material of the layers given (ascending, within the layers) not
  // cached yet, made side by side; layers alike share it.
  void cacheMaterial(const std::vector<int> &layers);
  const t_Shared &cachedMaterial(int L);
  // A meets B (a pass, unless one is empty or both are the same), on any
  // thread.
  t_Shared meet(const t_Shared &a, const t_Shared &b) const;
  // The steps that bring the folds `at` to the cores of n layers around
  // each of Ls, in order: suffix(k, top) as layer k joins the suffixes (top:
  // it starts them, its block entered), prefix(k, bottom) as it joins the
  // prefix, and core(i) once both serve the core of Ls[i].
  template <class t_Suffix, class t_Prefix, class t_Core>
  static void walkFolds(t_Fold &at, int n, const std::vector<int> &Ls, t_Suffix suffix, t_Prefix prefix,
                        t_Core core);
  // The parts of the cores of layers Ls (ascending, each window within the
  // layers), their materials made side by side first.
  std::vector<t_CoreParts> coreParts(int n, const std::vector<int> &Ls);
  t_Shared joined(const t_CoreParts &parts) const
  {
    return parts.second ? meet(parts.first, parts.second) : parts.first;
  }
  // Adds to `regions` the inner regions of the brushes of layer `first`
  // that may have a zone in a layer from `first` to `last` (layers the same
  // as `first`) and that it does not hold yet (any thread).  The offset of
  // a thick wall around pixel-edge outlines waits for a core that is not
  // empty.
  void innerRegions(int first, int last, const t_Wall &wall, const t_Cover &cover, t_Regions &regions) const;
  // Drops what no layer from `next` up asks for in an upward walk.
  void forgetBelow(int next);

  const t_PackedLayers &m_Layers;
  const int m_Threads;
  const t_Shared m_Nothing;
  std::map<int, t_Shared> m_Material;
  std::map<int, t_Window> m_Windows; // by n
  // Zones made ahead: those of layers m_AheadFirst, m_AheadFirst + 1, ...
  int m_AheadFirst = 0;
  std::vector<t_Zones> m_Ahead;
  // The inner regions of the last layer made, for a next layer the same.
  int m_KeptLayer = -1;
  t_Regions m_Kept;
  // The zones of the last batch: each the meeting of an inner region and a
  // core, for a next batch that meets the same.
  struct t_Meeting
  {
    t_Shared region, core, zone;
  };
  std::vector<t_Meeting> m_Met;
  mutable std::atomic<uint64_t> m_Passes{0}, m_Offsets{0};
};

} // namespace ResinLayers
