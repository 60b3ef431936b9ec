#pragma once
// Colour mixing for printers whose nozzle mixes 2 to 5 filaments, or whose
// extruders serve as the base filaments.  The painted "micro_mixing_field"
// asks, point by point, for a share of each base filament; every layer is
// printed again as K micro-layers (K <= number of base filaments), each of
// one fixed base mixture, whose flow and height vary along the paths so
// that the material summed over the layer follows the field.
//
// The finalizing stage builds one object per run and calls run() once on
// the ordered layers (bottom first, extruders assigned).  The steps, each in
// its own file:
//   MaterialMixing.cpp          applicability, the field, colour samples
//                               and the tearing of a path per micro-layer;
//   MaterialMixingShares.cpp    base mixtures of a layer and the share of
//                               each micro-layer at every sample, then the
//                               order of the micro-layers against the layer
//                               below;
//   MaterialMixingEnvelope.cpp  the smallest simplex around the colours;
//   MaterialMixingAssembly.cpp  the shield parts, pieces and travels that
//                               replace each layer's paths.

#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Layer.h"
#include "libfdm/Path.h"
#include "libfdm/PathOrdering.h"

#include <Eigen/Dense>
#include <clipper/clipper.hpp>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class MetricsFDM;
class SegmentTree;

namespace LibOrn {
namespace Math {
class BatchPCA;
}
namespace SvgHelpers {
class Svg;
}
} // namespace LibOrn

// What colour mixing reads: the painted field and where it lies, and the
// settings of the micro-layers.  The defaults are the settings' own, on a
// grid of 0.001 mm.
struct t_MixingParameters
{
  typedef LibOrn::Memory::Array::Array3D<LibOrn::Math::Tuple<unsigned char, 4>> t_Grid;

  // The painted cells of "micro_mixing_field"; null or empty: every point
  // asks for the default (no share of any filament).  Shared, read-only.
  std::shared_ptr<const t_Grid> field;
  // Print millimetres (x, y, z of a layer's top) to the field's unit cube.
  LibOrn::Math::Matrix4x4<float> fieldTransform;
  int numBaseFilaments = 2;      // 1..5
  float xyMMPerInt = 0.001f;     // mm per grid unit, > 0
  float nozzleDiameterMM = 0.4f; // of extruder 0: the sampling step, and half the joining distance
  bool enableOptimizer = true;   // material_mixing_enable_optimizer
  float minRatio = 0.07f;        // mixing_ratio_min_threshold, 0..1
  float wipeLengthMM = 0.0f;     // mixing_wipe_length_mm, >= 0
  // Base filaments on separate extruders (extruder_count > 1 on a mixing
  // printer): each micro-layer prints with the extruder of its largest
  // share.
  bool toolChoice = false;
  // How far inside a perimeter its pieces are entered and left: the
  // retract_perimeter_safety_distance_mm when retract_inwards_perimeter_end
  // is on, else 0 (mm).
  float insideDistanceMM = 1.2f;
  bool enableZLift = false; // enable_z_lift: travels between micro-layers may lift
  // The base filament the raft prints from (0..numBaseFilaments-1): the
  // raft_extruder when the base filaments are separate extruders, else
  // the first.
  int raftFilament = 0;
  t_PathOrderParameters ordering;
};

// The record of the settings for a print whose processing box starts at
// `printOrigin` (mm; x, y of the box and the plan's bottom): true when
// "micro_mixing_field" holds a grid over a box of positive size on all
// three axes; false, `out` untouched, otherwise.  More than 5 base
// filaments is an assertion ("numBase <= 5").
bool mixingParameters(const MetricsFDM &settings, const LibOrn::Math::Tuple<float, 3> &printOrigin,
                      t_MixingParameters &out);

class MaterialMixing
{
public:
  typedef LibOrn::Math::Tuple<float, 5> t_Mix;
  typedef LibOrn::Math::Tuple<float, 3> v3f;
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  typedef LibOrn::Memory::Pointer::AutoPtr<Path> t_PathPtr;
  typedef LibOrn::Memory::Pointer::AutoPtr<Layer> t_LayerPtr;
  typedef t_MixingParameters::t_Grid t_Grid;
  typedef std::map<int, ClipperLib::Paths> t_BrushPaths;
  typedef Eigen::VectorXd t_Point;

  // The painted grid over a box; the grid is not owned.
  struct ControlField
  {
    const t_Grid *grid = nullptr;
    v3f mins, maxs;
    LibOrn::Math::Tuple<float, 4> defaultValue;
    // The four channels at p, 0..1: cell i taken at its lower corner,
    // indices clamped to the grid; the default value for an empty grid.
    LibOrn::Math::Tuple<float, 4> trilinear(const v3f &p) const;
  };

  struct t_path_nfo
  {
    bool uses_mixing = false;
    std::vector<std::pair<int, float>> samples; // (segment, parameter along it)
    std::vector<t_Mix> colors;                  // wanted base-filament shares, sum 1
    std::vector<t_Mix> mix_ratios;              // share of each micro-layer, sum 1
  };

  struct t_layer_nfo
  {
    std::vector<t_path_nfo> paths;
    std::vector<t_Mix> mixtures; // base mixture of each micro-layer, print order
    int num_micro_layers = 0;
  };

  // Whether the settings allow mixing, and whether it will run (a field is
  // painted): the metrics hold the rules.
  static bool couldBeUsed(const MetricsFDM *m);
  static bool willBeUsed(const MetricsFDM *m);

  // The base filaments (params.numBaseFilaments, 1..5; assertion
  // otherwise), the field and its transform come from the record.
  explicit MaterialMixing(const t_MixingParameters &params);

  // Replaces every layer's paths by its micro-layers; contours: the slice
  // contours of each layer by brush (same order as layers).  The leading
  // layers under the part (negative slice numbers: the raft) are not
  // mixed: they keep their paths, printed from m_Params.raftFilament, and
  // the first part layer is entered from where they end.  Fatal "no shield
  // contours at layer <i> (empty slicing result?)" for a part layer (i
  // counted from the first one) without shield paths.
  void run(std::vector<t_LayerPtr> &layers, const std::vector<t_BrushPaths> &contours);

  // ---- Steps (public for the tests) -------------------------------------------------
  void preparePaths(std::vector<t_LayerPtr> &layers, const std::vector<t_BrushPaths> &contours);
  void samplePath(double z, const SegmentTree &perimeters, const ClipperLib::Paths &polygons,
                  const t_PathPtr &path, t_path_nfo &nfo) const;
  t_Mix mixingField(const v3f &p, const SegmentTree &perimeters, const ClipperLib::Paths &polygons) const;
  void solve_base_mixtures(std::vector<t_LayerPtr> &layers);
  bool inside_barycentric_space(unsigned d, const std::vector<t_Mix> &colors,
                                const LibOrn::Math::BatchPCA &pca) const;
  // The share of each of the layer's micro-layers that makes `color`.
  t_Mix solveShares(const t_layer_nfo &layer, const t_Mix &color, float threshold) const;
  void solve_ordering(std::vector<t_LayerPtr> &layers);
  double evaluateOrdering(int layer, const std::vector<int> &ordering, const std::vector<double> &below,
                          const std::vector<double> &current) const;
  static double baseMixtureVolumeInLayer(const t_layer_nfo &layer, int mixture);
  void tearPath(bool toolChoice, const t_LayerPtr &layer, int layerIndex, int micro, const t_PathPtr &path,
                const t_path_nfo &nfo, std::vector<t_PathPtr> &pieces) const;
  // Rewrites every layer's paths, the first one entered from m_EntryPoint.
  void produceMicroLayers(std::vector<t_LayerPtr> &layers);

  // ---- Geometry helpers ---------------------------------------------------------------
  static v2f tangentAt(const t_PathPtr &path, int k, bool forward);
  static v2i startPointInside(const t_PathPtr &contour, const t_PathPtr &path, int k, float d, float s);
  // Per-vertex z offsets of a travel rising from za towards zb, less zc.
  static void addSmoothZToPath(t_PathPtr path, double za, double zb, double zc);
  // The index of the largest share of a mixture among the first n (first on ties).
  static int largestShare(const t_Mix &mix, int n);

  // ---- Simplicial envelope (MaterialMixingEnvelope.cpp) ---------------------------
  // Appends to envelope the vertices of the smallest simplex, with facets on
  // the points' hull planes, that holds the points and stays printable;
  // returns the volume of the points' hull (their extent for d = 1).
  static float simplicial_envelope(unsigned d, const std::vector<t_Point> &points,
                                   std::vector<t_Point> &envelope, unsigned maxIterations,
                                   const LibOrn::Math::BatchPCA &pca, LibOrn::SvgHelpers::Svg *svg);
  // One plane (unit normal then offset, inside positive) per hull facet;
  // (area, volume), both FLT_MAX after a Qhull failure.
  static std::pair<float, float> qhull_convex_hull_equations(const std::vector<t_Point> &points, int d,
                                                             std::vector<std::vector<double>> &planes);
  // The next k-subset of 1..n in lexicographic order (1-based).
  static void combination_next(int n, int k, int *combination, bool &done);
  // The half-spaces (unit normal of N values, then offset) of the printable
  // colours, projected by the analysis.
  static std::vector<std::vector<double>> barycentricHalfSpaces(const LibOrn::Math::BatchPCA &pca,
                                                                bool print);
  static bool insideHalfSpaces(const std::vector<std::vector<double>> &halfSpaces, const double *x,
                               unsigned d);

  // The settings; the base filaments and the transform start from it (the
  // tests change them here).
  t_MixingParameters m_Params;
  int m_NumBaseFilaments = 0;
  int m_NumMicroLayers = -1;
  ControlField m_Field; // over m_Params.rare().field
  LibOrn::Math::Matrix4x4<float> m_FieldTransform;
  std::vector<t_layer_nfo> m_Layers;
  // Where the nozzle stands before the first mixed layer (the raft's last
  // point, grid units); INT_MAX, INT_MAX: nowhere yet.
  v2i m_EntryPoint;
};
