#pragma once
// A job's size told from the part's box and the service's settings before
// its heavy work starts.  A setting off by orders of magnitude (a layer
// height typed in metres, a pixel of a micron, a part scaled a thousand
// times) would otherwise keep a job slicing for hours or fill the memory
// before anything is written; checked first, it fails at once with the
// setting's name and value.  The bounds lie far above any real print, so
// that only such mistakes meet them.

#include <string>

class JobSize
{
public:
  // Layers (slices) of one job: a 1 m tall part at 1 micron.
  static constexpr double c_MaxLayers = 1e6;
  // Pixels of one layer's grid (2^31): a 2.3 m square at 0.05 mm.
  static constexpr double c_MaxPixelsPerLayer = 2147483648.0;
  // Voxels of a volume sampled at once (2^34): a 2048 x 2048 x 4096 grid.
  static constexpr double c_MaxVoxels = 17179869184.0;
  // Squares as wide as a bead that cover one layer: a 1 m square bed
  // filled with 0.1 mm beads.
  static constexpr double c_MaxBeadCellsPerLayer = 1e8;
  // How many times the printer's bed a part may measure along an axis: a
  // part a little larger is only reported, one this much larger is not a
  // print for that printer.
  static constexpr double c_MaxBedRatio = 10.0;
  // How many times thinner than the pixel a cured layer may be: real resin
  // layers are at most a few times thinner than the printer's pixel.
  static constexpr double c_MaxPixelToLayerRatio = 20.0;
  // Shapes one job evaluates: the scene is evaluated as one expression,
  // whose compilation grows faster than the number of its shapes (5,000
  // take about a minute), so a script emitting a million shapes would
  // never finish.
  static constexpr double c_MaxShapes = 10000.0;
  // Raft layers under one part: a thick raft has ten or so.
  static constexpr double c_MaxRaftLayers = 100.0;
  // How far a brush's contours may be moved, out or in (mm): shrinkage is
  // made up for with a fraction of a millimetre, a part thickened on
  // purpose by a few; a part grown by more is not the one modelled.
  static constexpr double c_MaxContourOffset = 100.0;

  // `service`: the name the errors start with, in brackets.
  explicit JobSize(const std::string &service);

  // Each check below records its refusal when none was recorded before, so
  // that the first rule broken is the one reported.  Lengths are mm; a step
  // that is not a positive number, or an extent that is not finite, refuses
  // (the estimate is not a number).

  // `height` sliced at `thickness` (setting `key`).
  JobSize &layers(const std::string &key, double thickness, double height);
  // A `width` x `depth` layer at `pixel` per side (setting `key`).
  JobSize &pixelsPerLayer(const std::string &key, double pixel, double width, double depth);
  // A `width` x `depth` x `height` volume at `voxel` per side (setting `key`).
  JobSize &voxels(const std::string &key, double voxel, double width, double depth, double height);
  // A `width` x `depth` layer covered by squares of `bead` per side (the
  // nozzle's bead, setting `key`): the number of beads laid over it is of
  // that order, and the tool-path work with it.
  JobSize &beadCellsPerLayer(const std::string &key, double bead, double width, double depth);
  // The part's `extent` along `axis` ("x", "y" or "z") against the bed's
  // size there (setting `key`); a bed size of 0 or less bounds nothing.
  JobSize &withinBed(const std::string &key, double bedSize, const char *axis, double extent);
  // A tool `width` mm wide (setting `key`, a nozzle) against the bed's
  // narrowest side `bedSize` (setting `bedKey`): wider, it lays nothing on
  // the bed.  A bed size of 0 or less leaves `widest` (the widest bed a
  // machine can have) as the bound; a width that is not finite refuses.
  JobSize &narrowerThanBed(const std::string &key, double width, const std::string &bedKey, double bedSize,
                           double widest);

  // A `layer` mm thick against the printer's `pixel` mm (settings
  // `layerKey`, `pixelKey`): a layer far thinner than the pixel cures
  // nothing a printer can show, and multiplies the layers to hold.
  JobSize &layerAgainstPixel(const std::string &layerKey, double layer, const std::string &pixelKey,
                             double pixel);

  // The scene's `count` shapes (leaves of its tree).
  JobSize &shapes(double count);

  // A raft of `count` layers under the part (setting `key`, a whole number).
  JobSize &raftLayers(const std::string &key, double count);
  // A brush's contours moved by `offset` mm, out or in (setting `key`).
  JobSize &contourOffset(const std::string &key, double offset);

  bool refused() const { return !m_Why.empty(); }
  // The first refusal, empty while none: "[FilamentSlicer]
  // z_layer_height_mm 1e-07 would give 1.0e8 layers over the part's 10 mm
  // (at most 1000000)".
  const std::string &why() const { return m_Why; }
  // Throws a LibOrn::Errors::Fatal with why() when refused.
  void throwIfRefused() const;

  // `v` with one decimal and its power of ten ("1.0e8", "4.2e-3"); "inf"
  // or "nan" for those.
  static std::string scientific(double v);

private:
  // Records "<service> <key> <value> would give <estimate> <what> over the
  // part's <over> (at most <limit>)" unless `estimate` is within `limit`.
  void check(const std::string &key, double value, double estimate, const char *what, const std::string &over,
             double limit);

  std::string m_Service;
  std::string m_Why;
};
