#pragma once
// The staged pipeline that turns a sliced filament (FDM) scene into the
// layers of the print.
//
// Input: for every slice of the slicing plan, the closed contours of every
// brush present in it (brush 0..255 -> ClipperLib::Paths, outer contours
// counter-clockwise, holes clockwise, no repeated closing point), in grid
// units of xy_mm_per_int mm counted from the processing box's minimum
// corner.  Output: m_Layers, the Layers of the print from the lowest raft
// layer to the top, each with its Paths in printing order.
//
//   ToolpathProcessor tp(&metrics, externalSupports, internalSupports, cavity);
//   tp.m_SupportExtruder = ...;                 // the "support_extruder" setting
//   ToolpathProcessor::Step *st = tp.start(slices, processingBox, tightBox, plan);
//   while (!tp.step(st)) { progress: currentProcessStepDescription(st), ... }
//   tp.done(&st);                               // prints the stage timings
//   use tp.m_Layers
//
// Every step() call does one bounded piece of work (a batch of slices of a
// per-slice stage, or one call of a whole-run stage).  The stages are the
// records of stageTable(), in the order they run; Step::stage is an index
// into it (numProcessingSteps() = the table's size means done).  Ordering
// goes from the top slice down, each layer built backwards in time; the
// finalizing stage turns layers, their paths and every path round.
// A LibOrn::Errors::Fatal raised by a stage sets m_Error and
// m_ErrorMessage, moves the run to its end and is thrown on; the Step can
// still be handed to done().
//
// Hooks for subsystems built elsewhere, all optional: the infiller factory
// (m_InfillerFactory; the built-in one lays simple lines), the overhang
// detection of external supports (m_OverhangDetector), the colour-mixing
// pass (m_ColourMixing) and the curved-slicing height field
// (m_CurvedHeightField).
//
// Settings: start() fills, from the settings object, a record of what each
// stage reads (m_Stages, and the pass objects m_ShieldTower ... their own)
// and the per-layer values of every brush at each slice's middle height
// (m_BrushLayers, which a slice's context copies); the stages read
// nothing else of the settings.  The settings object itself goes only to
// the interfaces made for it (infillers, supports, cavity, post-processing
// plug-ins).
//
// Threads: one run at a time per processor, driven from one thread.  The
// slices of a batch, and the slices of the whole-run stages that handle
// each slice alone, are processed side by side on m_Threads threads
// (LibOrn/System/Parallel.h); every slice writes only what belongs to it,
// so the layers are the same whatever the number of threads.  The ordering
// carries its state from slice to slice: it places seams and orders paths
// one slice after the other, and builds the travel obstacles and routes the
// travels of its batch side by side.
// The file layout: ToolpathProcessor.cpp (pipeline), ...Infillers.cpp
// (per-brush infillers, post-processing, extruders), ...Slice.cpp (slice
// processing), ...Covers.cpp, ...BridgesIroning.cpp, ...ThinFeatures.cpp,
// ...Infill.cpp (infill dispatch), ...SinglePath.cpp (narrow regions),
// ShieldTowerBuilder, BrimRaftBuilder (raft lines, brim and raft),
// ...Ordering.cpp, PathOrdering.cpp (tree walk), SeamPlacer,
// TravelPlanner, ...Supports.cpp (support and cavity stages),
// SpiralLayers and ...Spiral.cpp (spiralize stage, finishing passes).

#include "BrivoInterface/IPostProcessingPlugin.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libcore/OverhangPoint.h"
#include "libcore/SegmentTree.h"
#include "libfdm/BrimRaftBuilder.h"
#include "libfdm/Cavity.h"
#include "libfdm/CurrentPos.h"
#include "libfdm/FDMInfiller.h"
#include "libfdm/Layer.h"
#include "libfdm/Nozzles.h"
#include "libfdm/OverhangDetectorFDM.h"
#include "libfdm/Path.h"
#include "libfdm/PathOrdering.h"
#include "libfdm/PathSimplify.h"
#include "libfdm/SeamPlacer.h"
#include "libfdm/ShieldTowerBuilder.h"
#include "libfdm/SpiralLayers.h"
#include "libfdm/SupportStructure.h"
#include "libfdm/SupportsParameters.h"
#include "libfdm/ToolPathTree.h"
#include "libfdm/TravelPlanner.h"

#include <clipper/clipper.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class EnumerableSettings;
class MetricsFDM;
class SlicingPlan;
struct t_MixingParameters;

// The height field of a curved slicing plan: W x H unsigned values stored
// row after row; value v stands for v / 2^24 of the processing box's height.
struct t_CurvedHeightField
{
  int width = 0;                    // W >= 1
  int height = 0;                   // H >= 1
  double cellSizeMM = 1.0;          // > 0
  const uint32_t *values = nullptr; // W * H values, not owned

  // Whether the record holds a field to read.
  bool usable() const { return width >= 1 && height >= 1 && values != nullptr && cellSizeMM > 0.0; }
  // The value of cell (gx, gy), clamped into the grid (usable() fields only).
  uint32_t at(int gx, int gy) const
  {
    gx = gx < 0 ? 0 : (gx >= width ? width - 1 : gx);
    gy = gy < 0 ? 0 : (gy >= height ? height - 1 : gy);
    return values[size_t(gy) * size_t(width) + size_t(gx)];
  }
};

// True when the node and all its descendants hold no path.
bool isEmpty(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &node);
// Dumps a tree to standard error (one "-" per depth level before each line).
void debugPrintTree(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &node, int depth);

// ---- What the stages read of the settings ---------------------------------------
// One record per stage of the processor, filled by start() once per run
// (the builders sit in the stages' files); a stage's test fills its record
// directly.  The defaults are the settings' own (the test printer's: 0.4 mm
// nozzles on a grid of 0.001 mm, so a nozzle width is 400 grid units).
// Per-brush entries are indexed by brush, 0..255 (every vector below holds
// 256); lengths are in mm unless named otherwise.

// The per-layer values of one brush at a slice's middle height
// (EnumerableSettings::valueAtHeight of the brush's key there).
struct t_BrushLayer
{
  double printPerimeter = 1.0; // print_perimeter_: > 0.5 lays the perimeter loop
  double flow = 1.0;           // flow_multiplier_
  double shellFlow = 1.0;      // shell_flow_multiplier_
  bool fillTinyGaps = true;    // fill_tiny_gaps_ not 0
  bool curvedCovers = false;   // enable_curved_covers_ rounds above 0: concentric covers
  float numShells = 1.0f;      // num_shells_
  bool offsetContours = false; // contour_offset_mm_ not 0, or given per layer
  double contourOffset = 0.0;  // contour_offset_mm_, grid units
};

// Slice processing: the groups, perimeters and shells of a slice, the
// inside of its last loops and its ironing nodes.
struct t_SliceParameters
{
  struct t_Brush
  {
    int extruder = 0;              // 0..63
    int infillExtruder = 0;        // 0..63
    float width = 400.0f;          // nozzle of `extruder`, grid units
    float speedMultiplier = 1.0f;  // speed_multiplier_
    bool isSupport = false;        // is_support_: support loops, no thin walls, no ironing
    bool printedFirst = false;     // printed_first_: a group of its own
    float coverThicknessMM = 1.2f; // cover_thickness_mm_: bridges are looked for above 0
    bool enableIroning = false;    // enable_ironing_
    int ironingType = 0;           // ironing_type_: 0 zig-zag passes, else concentric rings
    int ironingPasses = 2;         // ironing_nb_passes_, >= 1
  };
  std::vector<t_Brush> brushes = std::vector<t_Brush>(256);
  // enable_fit_single_path: walls too thin for a loop print as single lines.
  bool fitSinglePath = true;
};

// Covers, top covers, support surfaces and true surfaces.
struct t_CoverParameters
{
  struct t_Brush
  {
    int extruder = 0;                // 0..63
    bool printPerimeter = true;      // print_perimeter_ (stored): neighbours shrink by a nozzle
    bool differentTopBottom = false; // enable_different_top_bottom_covers_
    float thicknessMM = 1.2f;        // cover_thickness_mm_
    float topThicknessMM = 1.2f;     // cover_thickness_top_mm_
    float bottomThicknessMM = 1.2f;  // cover_thickness_bottom_mm_
    float filterDiameterMM = 0.0f;   // cover_filter_diameter_mm_: narrower cover parts go
  };
  std::vector<t_Brush> brushes = std::vector<t_Brush>(256);
  t_Nozzles nozzles;
  float xyMMPerInt = 0.001f;
  // support_overhang_overlap_fraction (at height 0), 0..1: how far the
  // support surfaces reach past the slice below, in support widths.
  double supportOverlapFraction = 0.5;
  float supportWidth = 400.0f; // nozzle of the support extruder, grid units
};

// Bridge detection, ironing surfaces and ironing passes.
struct t_BridgeIroningParameters
{
  struct t_Brush
  {
    int extruder = 0;                // 0..63
    float width = 400.0f;            // nozzle of `extruder`, grid units
    bool enableIroning = false;      // enable_ironing_
    int ironingType = 0;             // ironing_type_: 0 zig-zag, else concentric
    bool ironingOnlyTop = true;      // ironing_only_top_
    float ironingThicknessMM = 0.2f; // ironing_thickness_mm_
    float lineSpacingMM = 0.1f;      // ironing_line_spacing_mm_, > 0
    float ironingFlow = 0.1f;        // ironing_flow_
    float zOffsetMM = 0.0f;          // ironing_z_offset_mm_
    float speedMMs = 20.0f;          // ironing_speed_mm_per_sec_
    bool differentTopBottom = false; // enable_different_top_bottom_covers_
    float coverThicknessMM = 1.2f;   // cover_thickness_mm_
    float topThicknessMM = 1.2f;     // cover_thickness_top_mm_
  };
  std::vector<t_Brush> brushes = std::vector<t_Brush>(256);
  float xyMMPerInt = 0.001f;
  float printSpeedMMs = 40.0f; // print_speed_mm_per_sec, > 0
  // "micro_mixing_field" holds a field over a box of positive size: no
  // ironing then.
  bool mixingField = false;
};

// Thin features and thin walls.
struct t_ThinParameters
{
  struct t_Brush
  {
    int extruder = 0;             // 0..63
    float width = 400.0f;         // nozzle of `extruder`, grid units
    float speedMultiplier = 1.0f; // speed_multiplier_
  };
  std::vector<t_Brush> brushes = std::vector<t_Brush>(256);
  float xyMMPerInt = 0.001f;
  float thickeningRatio = 1.25f; // thickening_ratio: the width thin features grow to, in nozzles
};

// Single paths along narrow regions.
struct t_SinglePathParameters
{
  struct t_Brush
  {
    int extruder = 0;              // 0..63
    float speedMultiplier = 1.0f;  // speed_multiplier_
    float filterDiameterMM = 0.0f; // cover_filter_diameter_mm_
  };
  std::vector<t_Brush> brushes = std::vector<t_Brush>(256);
  t_Nozzles nozzles; // the width is the node's extruder's
  float xyMMPerInt = 0.001f;
};

// Infill dispatch: sparse, gap, dense, remainder, covers and bridges.
struct t_InfillParameters
{
  struct t_Brush
  {
    int extruder = 0;                    // 0..63: covers, bridges
    int infillExtruder = 0;              // 0..63: other dense lines
    float width = 400.0f;                // nozzle of `extruder`, grid units
    float speedMultiplier = 1.0f;        // speed_multiplier_
    float coverFlowMultiplier = 1.0f;    // cover_flow_multiplier_
    float bridgingFlowMultiplier = 1.2f; // bridging_flow_multiplier_
    bool strictCoverOrdering = false;    // enable_zigzag_cover_strict_ordering_
    float strictCoverAngleDeg = 0.0f;    // zigzag_cover_strict_ordering_angle_, degrees
    bool preserveStrictOrdering = false; // preserve_zigzag_strict_ordering_
  };
  std::vector<t_Brush> brushes = std::vector<t_Brush>(256);
  bool fitSinglePath = true; // enable_fit_single_path: gaps get single paths first
  bool genBridges = true;    // gen_bridges
};

// Layer assembly and the tree walk of the ordering stage.
struct t_LayerOrderParameters
{
  t_PathOrderParameters paths;
  t_SimplifyLimits simplify;
  // printed_first_ per brush (0 or 1): the brush prints before anything
  // else of its extruder.
  std::vector<char> printedFirst = std::vector<char>(256, 0);
  bool alternateBrushes = false; // alternate_brushes: each brush on every other slice
  bool genTower = false;         // gen_tower: extruder changes prime on the tower (its place: m_ShieldTower)
  bool skipEndTravel = false;    // skip_end_travel: the last layer printed ends without a travel
};

// The pipeline's own: which stages run, and what the finishing passes read.
struct t_PipelineParameters
{
  bool thinFeatures = false;   // process_thin_features
  bool avoidTopCovers = false; // travel_avoid_top_covers: the top covers stage runs
  bool genShield = false;      // gen_shield
  bool genTower = false;       // gen_tower
  bool addBrim = true;         // add_brim
  bool autoSpiralize = true;   // auto_spiralize
  bool addRaft = false;        // add_raft
  int raftExtruder = 0;        // raft_extruder, 0..63
  bool mixing = false;         // colour mixing runs (MetricsFDM::mixingWillBeUsed)
  bool curvedSlicing = false;  // curved_slicing
  // The plan's slices over the part's box, from slice 0: the slices a
  // curved plan appends above them (to reach the tops its field lifts,
  // printed bent down to where they are) get neither shield nor tower.
  int partSlices = std::numeric_limits<int>::max();
  float xyMMPerInt = 0.001f;
  t_Nozzles nozzles;
};

// The records of the processor's own stages.
struct t_StageParameters
{
  t_PipelineParameters pipeline;
  t_SliceParameters slice;
  t_CoverParameters covers;
  t_BridgeIroningParameters bridgesIroning;
  t_ThinParameters thin;
  t_SinglePathParameters singlePath;
  t_InfillParameters infill;
  t_LayerOrderParameters ordering;
};

// The builders, each reading the settings once (support extruder 0..63;
// widest nozzle of the run in grid units).
t_SliceParameters sliceParameters(const MetricsFDM &settings);
t_CoverParameters coverParameters(const MetricsFDM &settings, int supportExtruder);
t_BridgeIroningParameters bridgeIroningParameters(const MetricsFDM &settings);
t_ThinParameters thinParameters(const MetricsFDM &settings);
t_SinglePathParameters singlePathParameters(const MetricsFDM &settings);
t_InfillParameters infillParameters(const MetricsFDM &settings);
t_LayerOrderParameters layerOrderParameters(const MetricsFDM &settings, float maxNozzleDiameter);
t_PipelineParameters pipelineParameters(const MetricsFDM &settings);
t_StageParameters stageParameters(const MetricsFDM &settings, int supportExtruder, float maxNozzleDiameter);
// The per-layer values of `brush` (0..255) at height z (mm).
t_BrushLayer brushLayerAt(const MetricsFDM &settings, int brush, double z);
// The per-layer values of `brushes` (each 0..255) at the middle height of
// every slice of `plan`: element i maps each brush to its values on slice i.
std::vector<std::map<int, t_BrushLayer>> brushLayerTable(const MetricsFDM &settings, const SlicingPlan &plan,
                                                         const std::set<int> &brushes);

struct t_ToolpathStage;

class ToolpathProcessor
{
public:
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  typedef LibOrn::Math::Tuple<double, 2> v2d;
  typedef LibOrn::Geometry::AAB<2, int> t_Box2i;
  typedef LibOrn::Geometry::AAB<3, float> t_Box3f;
  typedef LibOrn::Memory::Pointer::AutoPtr<Path> t_PathPtr;
  typedef LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> t_TreePtr;
  typedef LibOrn::Memory::Pointer::AutoPtr<Layer> t_LayerPtr;
  typedef std::map<int, ClipperLib::Paths> t_BrushPaths;
  typedef LibOrn::Memory::Array::Array<t_BrushPaths> t_SliceArray;
  typedef LibOrn::Memory::Array::Array<ClipperLib::Paths> t_SlicePaths;
  typedef LibOrn::Memory::Array::Array<t_TreePtr> t_Trees;
  typedef std::vector<std::shared_ptr<BrivoInterface::IPath>> t_IPathList;
  typedef TravelPlanner::t_RetractRule t_RetractRule;

  // Detection of the points an external support structure must hold:
  // (xy_mm_per_int, processing box minimum x y in mm, the detection's
  // record of the settings, trees, supported surfaces per slice, plan,
  // points out, structure inside).
  typedef std::function<void(float, v2f, const t_OverhangDetectorParameters &, const t_Trees &,
                             const t_SlicePaths &, const SlicingPlan *, std::vector<t_overhang_point> &,
                             bool)>
      t_OverhangDetector;
  // A replacement of the colour-mixing pass: (its settings, with the field,
  // the transform from print coordinates to the field's unit cube and the
  // number of base filaments 2..5; layers rewritten in place; slice
  // contours of every layer by brush).
  typedef std::function<void(const t_MixingParameters &, std::vector<t_LayerPtr> &,
                             const std::vector<t_BrushPaths> &)>
      t_ColourMixing;

  typedef TravelPlanner::TravelData TravelData;
  typedef TravelPlanner::t_travel_call t_travel_call;

  // The main and the fallback infiller of every brush of a run.  A slice
  // being processed holds one set alone: infillers keep the state of the
  // slice they were prepared for.
  struct t_InfillerSet
  {
    std::map<int, LibOrn::Memory::Pointer::AutoPtr<Infiller>> main;
    std::map<int, LibOrn::Memory::Pointer::AutoPtr<Infiller>> fallback;
  };

  // What slice processing reads besides the stages' records and the run's
  // regions: the slice, its heights, each brush's per-layer values at its
  // middle height, and the infillers prepared for it.  One per slice being
  // processed, so that slices go side by side.
  struct t_SliceContext
  {
    int slice = 0;
    double bottomZ = 0.0;                // mm
    double thickness = 0.0;              // mm
    double centerZ = 0.0;                // mm
    std::map<int, t_BrushLayer> brushes; // per brush of the run
    t_InfillerSet *infillers = nullptr;  // not owned; null only where no fill asks for one

    // The values of `brush`, one the run prints (the assertion "it !=
    // brushes.end()" otherwise).
    const t_BrushLayer &brush(int brush) const;
  };

  // The state of one run.
  class Step
  {
  public:
    const SlicingPlan *plan = nullptr;
    t_SliceArray *slices = nullptr; // the caller's input, changed in place
    std::vector<t_BrushPaths> covers;
    std::vector<t_BrushPaths> ironingSurfaces;
    t_SlicePaths supportSurfaces;
    t_SlicePaths trueSurfaces;
    std::vector<ClipperLib::Paths> topCovers;
    t_Trees trees;
    CurrentPos position;
    t_Box2i box;
    std::set<int> extruders;
    v2f origin;
    t_Box3f tightBox;
    t_Box3f processingBox;
    bool travelFlag = false; // the prime tower has started
    int stage = 0;           // index into stageTable(); its size once the run is over
    int layer = 0;           // the slice a per-slice stage is at
    int num_slices = 0;
    bool supportStarted = false;
    ClipperLib::Paths shieldFootprint;
    // ms per stage name, from the start of a stage's first call to the end
    // of its last; a stage its condition skipped has no entry.
    std::map<std::string, int> timings;
    // Clock mark of the current stage's first call; -1 before it.
    long long stageStart = -1;

    int timing(const std::string &stageName) const;
  };

  // Destination of a path: the vertex it is entered at, whether against its
  // stored direction, and the cost of getting there.
  struct t_Destination
  {
    int index = 0;
    bool reversed = false;
    double cost = 0.0;
  };

  // Each pointer may be null.  metrics must outlive the processor.
  ToolpathProcessor(MetricsFDM *metrics, LibOrn::Memory::Pointer::AutoPtr<SupportStructure> externalSupports,
                    LibOrn::Memory::Pointer::AutoPtr<SupportStructure> internalSupports,
                    LibOrn::Memory::Pointer::AutoPtr<Cavity> cavity);
  ~ToolpathProcessor();
  ToolpathProcessor(const ToolpathProcessor &) = delete;
  ToolpathProcessor &operator=(const ToolpathProcessor &) = delete;

  // ---- The pipeline (ToolpathProcessor.cpp) ------------------------------------
  // Prepares a run over `slices` (one map per plan slice; changed in place by
  // the contour offsets and thin features; must outlive the run).  An input
  // without slices gives a Step that finishes with no layer.
  Step *start(t_SliceArray &slices, const t_Box3f &processingBox, const t_Box3f &tightBox,
              const SlicingPlan *plan);
  // Fills the records of the stages and of the pass objects (m_Stages,
  // m_BrushLayers, m_ShieldTower ... m_Seams) from the settings for a run
  // over `plan` printing `brushes` (0..255), with the arc tolerance, widest
  // nozzle, support extruder and router bound as they stand.  start() calls
  // it; a test of a stage alone may.
  void setupPasses(const SlicingPlan &plan, const std::set<int> &brushes);
  // The stages in the order they run.
  static const std::vector<t_ToolpathStage> &stageTable();
  // The next piece of work; true once the run is over.
  bool step(Step *st);
  // Prints the stage timings, terminates and drops the infillers, deletes
  // *st and nulls it.  A null *st only drops the infillers.
  void done(Step **st);
  // start, step until done, done, under the timer "complete production".
  void run(t_SliceArray &slices, const t_Box3f &processingBox, const t_Box3f &tightBox,
           const SlicingPlan *plan);
  int numProcessingSteps(Step *st) const;
  int currentProcessingStep(Step *st) const { return st->stage; }
  std::string currentProcessStepDescription(Step *st) const;
  // 0 .. 1 within the current stage.
  float currentProcessStepProgress(Step *st) const;
  // With the minimum layer time on, turns on the shield (method 1) or the
  // tower (method 0) it relies on, with a warning; returns "".
  static std::string applyPreconditions(MetricsFDM *metrics);
  // Why colour mixing cannot run with these settings, or "".
  static std::string checkPreconditions(const MetricsFDM *metrics);

  // ---- Per-brush infillers, post-processing, extruders (...Infillers.cpp) ----
  // Makes `sets` infiller sets (one per slice processed at once, at least
  // one) for the brushes of the run; only one, and the run on one thread,
  // when an infiller must fill on the main thread.
  void setupInfillers(const std::set<int> &brushes, int numSlices, const t_Box3f &processingBox,
                      const t_Box3f &tightBox, const SlicingPlan *plan, int sets = 1);
  static bool fillsOnAnyThread(const t_InfillerSet &set);
  // The context of `slice` of the plan, with a free infiller set prepared
  // for it (given back by releaseSliceContext) and the brushes' per-layer
  // values of m_BrushLayers.  Safe from several threads.
  t_SliceContext acquireSliceContext(const SlicingPlan *plan, int slice, const t_Box2i &box,
                                     const t_BrushPaths &contours);
  void releaseSliceContext(t_SliceContext &sc);
  // A slice context held for a scope.
  class HeldSliceContext
  {
  public:
    HeldSliceContext(ToolpathProcessor &tp, const SlicingPlan *plan, int slice, const t_Box2i &box,
                     const t_BrushPaths &contours)
        : m_Processor(tp), m_Context(tp.acquireSliceContext(plan, slice, box, contours))
    {
    }
    ~HeldSliceContext() { m_Processor.releaseSliceContext(m_Context); }
    HeldSliceContext(const HeldSliceContext &) = delete;
    HeldSliceContext &operator=(const HeldSliceContext &) = delete;
    const t_SliceContext &context() const { return m_Context; }

  private:
    ToolpathProcessor &m_Processor;
    t_SliceContext m_Context;
  };
  void setupPostProcessors();
  // Copies the per-layer values of slice `slice` of m_BrushLayers into the
  // context (none when the table has no such slice).
  void resolveBrushLayers(t_SliceContext &sc) const;
  // Gives every path without a tool (-1) the tool of the nearest path with
  // one before it (the first tool found for those before any, 0 when none).
  void assignExtruders();

  // ---- Slice processing (...Slice.cpp) -----------------------------------------
  t_TreePtr processSlice(const t_SliceContext &sc, t_BrushPaths &contours, t_BrushPaths &covers,
                         t_BrushPaths &ironing, const ClipperLib::Paths &supportSurfaces);

  // ---- Covers and surfaces (...Covers.cpp) ---------------------------------------
  void computeCovers(const SlicingPlan *plan, int slice, const t_SliceArray &contours, t_BrushPaths &covers);
  void computeTopCovers(const t_SliceArray &contours, std::vector<ClipperLib::Paths> &out);
  void computeSupportSurfaces(const t_SliceArray &contours, t_SlicePaths &out);
  void computeTrueSurface(const t_TreePtr &node, ClipperLib::Paths &out);
  void computeTrueSurfaces(const t_Trees &trees, t_SlicePaths &out);
  void computeLayerFootprint(const t_TreePtr &root, ClipperLib::Paths &out, uint32_t excludedTypes);

  // ---- Bridges and ironing (...BridgesIroning.cpp) -------------------------------
  void detectBridges(int slice, const ClipperLib::PolyTree &area, std::vector<ClipperLib::Paths> &regions,
                     std::vector<float> &angles);
  void computeIroningSurfaces(const SlicingPlan *plan, int slice, const t_SliceArray &contours,
                              t_BrushPaths &ironing);
  void ironingSurface(int slice, t_TreePtr node, int brush, const ClipperLib::Paths &surfaces);

  // ---- Thin features (...ThinFeatures.cpp) -------------------------------------
  void processThinFeatures(int slice, t_BrushPaths &contours);
  void processThinFeatures_surface(const ClipperLib::Paths &surface, ClipperLib::Paths &out, int brush);

  // ---- Infill dispatch (...Infill.cpp) ----------------------------------------------
  void infillSurface_sparse(const t_SliceContext &sc, t_TreePtr node, int brush);
  void infillGap(const t_SliceContext &sc, t_TreePtr node, int brush, bool infill, bool cover, bool fallback);
  void infillSurface_dense(const t_SliceContext &sc, t_TreePtr node, int brush, bool infill, bool cover,
                           bool fallback);
  void infillRemainder(const t_SliceContext &sc, const ClipperLib::Paths &surface, float halfWidth,
                       const ClipperLib::Paths &closed, const ClipperLib::Paths &open, t_TreePtr node,
                       int brush, bool cover);
  void infillCover(const t_SliceContext &sc, const ClipperLib::Paths &guide, t_TreePtr node, int brush);
  bool infillBridge(const t_SliceContext &sc, const ClipperLib::Paths &anchors, t_TreePtr node, int brush,
                    float angle);

  // ---- Single-path fill of narrow regions (...SinglePath.cpp) ------------------
  void processSkeletonFeatures(const t_SliceContext &sc, int brush, ClipperLib::Paths &out, t_TreePtr node,
                               bool cover, bool fallback);
  // One line along the middle of a narrow region: its simplified points (a
  // loop repeats its first point at the end), and the mean and largest
  // local width over the nozzle width.
  struct t_MiddleLine
  {
    std::vector<v2i> points;
    float mean = 0.0f;
    float max = 0.0f;
    bool loop = false;
  };
  // The middle lines of the closed contours `narrow` (grid units), measured
  // between facing walls at most 2.25 w apart (w: nozzle width in grid
  // units); loops enclosing no more than a square of half a width are left
  // out.
  void traceMiddleLines(const ClipperLib::Paths &narrow, double w, std::vector<t_MiddleLine> &lines) const;

  // ---- Thin walls (...ThinWalls.cpp) ----------------------------------------------
  // The parts of `contours` (one brush) narrower than two lines become one
  // line each, as wide as the wall, stored in `node`; their bands leave
  // `contours`, which keeps what perimeters print as loops.
  void processThinWalls(const t_SliceContext &sc, int brush, ClipperLib::Paths &contours, t_TreePtr node);

  // ---- Shield and prime tower (ShieldTowerBuilder) ---------------------------------
  // This and the seam, travel and raft sections forward to the pass objects
  // (m_ShieldTower ...), under the names the ordering and callers use.
  void generateShield(const SlicingPlan *plan, t_Trees &trees, ClipperLib::Paths &out)
  {
    m_ShieldTower.generateShield(plan, trees, out);
  }
  void computeTowerOutline(const std::set<int> &extruders, t_Box2i box, ClipperLib::Paths &out) const
  {
    m_ShieldTower.computeTowerOutline(extruders, box, out);
  }
  void computeTowerFootprint(const std::set<int> &extruders, t_Box2i box, ClipperLib::Paths &out) const
  {
    m_ShieldTower.computeTowerFootprint(extruders, box, out);
  }
  void computeTowerPaths(int slice, const ClipperLib::Paths &outline, int rank,
                         const std::set<int> &extruders, ClipperLib::Paths &out) const
  {
    m_ShieldTower.computeTowerPaths(slice, outline, rank, extruders, out);
  }
  v2i bed2part(const t_Box2i &box, v2f p) const { return m_ShieldTower.bed2part(box, p); }

  // ---- Raft lines, brim and raft stages (BrimRaftBuilder) ---------------------------
  void createRaft(bool direction, const ClipperLib::Paths &island, std::vector<v2i> &out,
                  float spacingMM) const
  {
    m_BrimRaft.createRaft(direction, island, out, spacingMM);
  }
  void stageBrim(Step *st);
  void stageRaft(Step *st);

  // ---- Ordering (...Ordering.cpp, PathOrdering.cpp) ---------------------------------
  // The layer of a slice: builds its travel obstacles, orders its paths
  // (orderLayer) and routes the travels put off to the end of the layer.
  t_LayerPtr orderToolPaths(const SlicingPlan *plan, int slice, bool spiral, t_Box2i box,
                            const std::set<int> &extruders, t_TreePtr tree,
                            const ClipperLib::Paths &topCovers, const CurrentPos &from, CurrentPos &out,
                            bool &towerStarted, std::vector<t_travel_call> &delayed);
  // The paths of one run of a layer, ordered but not laid into the layer
  // yet: the second pass over their open groups (improveOpenOrder's, which
  // keeps where each group ends) and the run's travels are left to
  // assembleRuns.  Nothing ordered after the run depends on them, so the
  // layers of a batch are assembled side by side.
  struct t_PendingRun
  {
    CurrentPos from; // the nozzle before the run
    CurrentPos to;   // and after it
    std::vector<t_PathPtr> paths;
    std::vector<t_OpenGroup> groups; // in `paths`
  };
  typedef std::vector<t_PendingRun> t_PendingRuns;

  // The layer of a slice with the obstacles `td` of its tree: travels that
  // are put off are left in `delayed` for processTravels.  With `pending`,
  // runs that no plug-in post-processes are left there for assembleRuns
  // (the layer then gets them in order after what it holds); the result is
  // the same either way.
  t_LayerPtr orderLayer(const SlicingPlan *plan, int slice, bool spiral, t_Box2i box,
                        const std::set<int> &extruders, t_TreePtr tree, const TravelData &td,
                        const CurrentPos &from, CurrentPos &out, bool &towerStarted,
                        std::vector<t_travel_call> &delayed, t_PendingRuns *pending = nullptr);
  // Lays the pending runs into the layer, in order, and empties the list.
  void assembleRuns(const SlicingPlan *plan, const t_LayerPtr &layer, bool spiral, const TravelData &td,
                    t_PendingRuns &runs, std::vector<t_travel_call> &delayed);
  CurrentPos addToLayerAndTravel(const SlicingPlan *plan, const t_LayerPtr &layer, const CurrentPos &from,
                                 const t_IPathList &ordered, bool spiral, const TravelData &td,
                                 std::vector<t_travel_call> &delayed);
  // With `pending`, the ordered paths go there (the originals, with their
  // open groups) instead of copies into `out`.
  CurrentPos orderToolPaths_recurse(const t_LayerPtr &layer, bool spiral, const TravelData &td,
                                    const t_TreePtr &node, const CurrentPos &from, t_IPathList &out,
                                    t_PendingRun *pending = nullptr);
  CurrentPos orderToolPaths_AddPaths(const t_LayerPtr &layer, bool spiral, const TravelData &td,
                                     t_TreePtr node, const CurrentPos &from, t_IPathList &out,
                                     t_PendingRun *pending = nullptr);

  // ---- Seams and path starts (SeamPlacer) ---------------------------------------
  void determinePerimeterZippers(int slice, bool spiral, v2f origin, double bottomZ, t_TreePtr tree,
                                 const std::vector<v2i> &previous, const ClipperLib::Paths &supportSurfaces,
                                 std::vector<v2i> &zippers)
  {
    m_Seams.determinePerimeterZippers(slice, spiral, origin, bottomZ, tree, previous, supportSurfaces,
                                      zippers);
  }
  v2i determinePathStart(t_PathPtr path, bool spiral, const TravelData &td) const
  {
    return m_Seams.determinePathStart(path, spiral, td);
  }
  v2i startPointInside(const t_PathPtr &path, const TravelData &td, float distanceMM) const
  {
    return m_Seams.startPointInside(path, td, distanceMM);
  }

  // ---- Travels (TravelPlanner) ----------------------------------------------------------
  void buildTravelData(const t_TreePtr &tree, const ClipperLib::Paths &topCovers, TravelData &td) const
  {
    m_Travel.buildTravelData(tree, topCovers, td);
  }
  bool travelPath_core(int slice, v2i from, v2i to, const TravelData &td, std::vector<v2i> &out) const
  {
    return m_Travel.travelPath_core(slice, from, to, td, out);
  }
  t_PathPtr travelPath(int slice, const CurrentPos &from, const v2i &to, PathType type, int tool,
                       const t_RetractRule &rule, const TravelData &td) const
  {
    return m_Travel.travelPath(slice, from, to, type, tool, rule, td);
  }
  t_PathPtr travelPath_delayed(int slice, const CurrentPos &from, const v2i &to, PathType type, int tool,
                               const t_RetractRule &rule, std::vector<t_travel_call> &calls, int index) const
  {
    return m_Travel.travelPath_delayed(slice, from, to, type, tool, rule, calls, index);
  }
  void processTravels(const t_LayerPtr &layer, const TravelData &td, std::vector<t_travel_call> &calls) const
  {
    m_Travel.processTravels(layer, td, calls);
  }

  // ---- Support and cavity stages (...Supports.cpp) --------------------------------
  // Both return true once their stage is finished.
  bool stageCavity(Step *st);
  bool stageSupports(Step *st, const LibOrn::Memory::Pointer::AutoPtr<SupportStructure> &structure);

  // ---- Spiral and finishing passes (...Spiral.cpp) --------------------------------
  void stageSpiralize(Step *st, int slice);
  void colourMixingPass(Step *st);
  // Gives every path of m_Layers the height offsets and slopes of the field;
  // paths on raft layers, brim, shield and tower keep their layer's flat
  // height (zero offsets).
  void curvedSlicingPass(const t_CurvedHeightField &field, const t_Box3f &processingBox);
  // After the pass: lifts the bent paths so that the lowest bent extrusion
  // lies at the first part layer's height and no travel goes below it.
  void settleCurvedLayersOnBed();
  static bool printsFlat(const Layer &layer, const Path &path);
  // ---- Curved plans under supports and shields (...Spiral.cpp) ------------------
  // The slices are cut from the part lifted by the field: slice `slice` of
  // `plan` bends down by the field's lift and, where the lift exceeds its
  // middle's height above the plan's bottom, would print below the bed.
  // That region (closed polygons on the grid of the contours, cells of the
  // field as squares, the border cells reaching the grid's own size beyond
  // it; empty without curved slicing or a field) goes into `out`.  Hb: the
  // processing box's height (mm), the field's unit.
  void curvedBelowBed(const SlicingPlan &plan, int slice, double Hb, ClipperLib::Paths &out) const;
  // The field's lift at grid point p (mm), 0 without curved slicing or field.
  double curvedLiftMM(v2i p, double Hb) const;
  // The overhang points a structure outside the part can hold under curved
  // layers: those at least one layer above the bed their slice bends down
  // to (the lifted part's underside above the bed is no overhang).
  void dropCurvedPointsOnTheBed(const SlicingPlan &plan, double Hb,
                                std::vector<t_overhang_point> &points) const;
  // Removes the shield loops of the slices above the last one that holds
  // anything of the print, and of slice partSlices and above: the curved
  // plan's top slice may hold only the shield's narrowing above the part,
  // and its flat loops on the slices raised above the part's box would
  // stand over nothing, above every top.
  static void trimShieldAbovePrint(t_Trees &trees, int partSlices);

  // ---- Fields ---------------------------------------------------------------------------
  MetricsFDM *m_Metrics;
  LibOrn::Memory::Pointer::AutoPtr<SupportStructure> m_ExternalSupports;
  LibOrn::Memory::Pointer::AutoPtr<SupportStructure> m_InternalSupports;
  int m_SupportExtruder = 0;
  LibOrn::Memory::Pointer::AutoPtr<Cavity> m_Cavity;
  t_SupportStagesParameters m_SupportStages; // made by the cavity and support stages as they start
  bool m_Error = false;
  std::string m_ErrorMessage;
  std::vector<t_LayerPtr> m_Layers;
  t_Box2i m_ContoursBox;
  v2f m_WorldOrigin;
  double m_ArcTolerance = 0.25;     // grid units
  float m_MaxNozzleDiameter = 0.0f; // grid units
  // The threads a run uses (read by start()); 0: as many as
  // LibOrn::System::Parallel::defaultThreads() says.
  int m_Threads = 0;
  // The infiller sets of the run, and those no slice holds.
  std::vector<std::unique_ptr<t_InfillerSet>> m_InfillerSets;
  std::vector<t_InfillerSet *> m_FreeInfillerSets;
  std::vector<std::pair<BrivoInterface::IPostProcessingPlugin *,
                        std::unique_ptr<BrivoInterface::IPostProcessingInterface>>>
      m_PostProcessors;

  // Hooks (see the top of this file).
  t_InfillerFactory m_InfillerFactory;
  t_OverhangDetector m_OverhangDetector;
  t_ColourMixing m_ColourMixing;
  const t_CurvedHeightField *m_CurvedHeightField = nullptr;

  // Largest number of search states the travel router expands for one
  // travel before it gives up and travels straight (reported as crossing);
  // at least 1.  Read by start().
  int m_RouterExpansionLimit = 4000;

  // The records of the stages and the per-layer values of the run's
  // brushes (one map per slice), both filled by start().
  t_StageParameters m_Stages;
  std::vector<std::map<int, t_BrushLayer>> m_BrushLayers;

  // The passes that keep settings or state of their own, called from the
  // stage table; start() gives each its record.
  ShieldTowerBuilder m_ShieldTower;
  BrimRaftBuilder m_BrimRaft;
  SpiralLayers m_Spiral;
  TravelPlanner m_Travel;
  SeamPlacer m_Seams;

private:
  // Runs the current stage's share of work and moves on when it is done.
  void stepStage(Step *st);
  // The threads of the current run (m_Threads resolved by start()).
  int runThreads() const { return m_RunThreads; }
  // Orders the `count` slices from `top` down (the ordering stage's batch).
  void stageOrderingBatch(Step *st, int top, int count);
  void finishStage(Step *st, bool skipped);
  void stageToolpaths(Step *st, int slice);
  void stageFinalizing(Step *st);
  // Offsets the contours of brushes with a contour offset (start step 3),
  // as m_BrushLayers says.
  void offsetBrushContours(t_SliceArray &slices);
  // Tower moves of an extruder change (ordering).
  CurrentPos placeChangeMoves(int slice, const t_LayerPtr &layer, const CurrentPos &cur, const TravelData &td,
                              const ClipperLib::Paths &towerOutline, int childExtruder,
                              const std::set<int> &extruders, t_Box2i box, bool &towerStarted, int &towerUses,
                              bool &brimMade);

  int m_RunThreads = 1;
  std::mutex m_InfillerSetsMutex; // guards m_FreeInfillerSets while slices run
};

// One stage of the toolpath pipeline.  A per-slice stage does a batch of
// slices per step() call; a whole-run stage is called until its work
// returns true.  A stage whose condition is false takes one call that does
// nothing.
//
// e_EachSlice stages only write what belongs to their slice and read
// everything else (what earlier stages made), so the slices of a batch go
// side by side; the stages that carry state from one slice to the next say
// in which order they go, and handle one slice per call unless they do
// their batch themselves (batchWork).
struct t_ToolpathStage
{
  enum e_Scope
  {
    e_WholeRun,
    e_EachSlice,
    e_SlicesUpwards,
    e_SlicesDownwards
  };
  typedef ToolpathProcessor::Step t_Step;
  typedef void (*t_SliceWork)(ToolpathProcessor &, t_Step &, int slice);
  // `count` slices from `first` on, in the stage's direction.
  typedef void (*t_BatchWork)(ToolpathProcessor &, t_Step &, int first, int count);
  typedef bool (*t_RunWork)(ToolpathProcessor &, t_Step &);
  typedef bool (*t_Condition)(const ToolpathProcessor &);
  typedef float (*t_Progress)(const ToolpathProcessor &, const t_Step &);

  const char *name;        // unique; keys the timings
  const char *description; // the progress text
  e_Scope scope;
  t_SliceWork sliceWork;           // per-slice scopes
  t_RunWork runWork;               // e_WholeRun: true once the stage is finished
  t_Condition condition;           // null: always runs
  t_Progress progress;             // null: slice counter / slice count
  t_BatchWork batchWork = nullptr; // per-slice scopes, instead of sliceWork

  bool perSlice() const { return scope != e_WholeRun; }
};
