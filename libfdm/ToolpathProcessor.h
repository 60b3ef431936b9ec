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
// Every step() call does one bounded piece of work (one slice of a
// per-slice stage, or one whole-array stage).  Stages, by value:
//   0 ironing surfaces, 1 thin features, 2 covers, 3 support surfaces,
//   4 top covers, 5 toolpaths (slice processing), 6 cavity,
//   7 inner support surfaces, 8 external supports, 9 internal supports,
//   10 shield, 11 brim, 12 spiralize, 13 ordering (top slice down, each
//   layer built backwards in time), 14 raft, 15 finalizing (reverses the
//   layers, their paths and every path, assigns extruders, mixing and
//   curved-slicing passes), 16 done.
// A LibOrn::Errors::Fatal raised by a stage sets m_Error and
// m_ErrorMessage, moves the run to stage 16 and is thrown on; the Step can
// still be handed to done().
//
// Hooks for subsystems built elsewhere, all optional: the infiller factory
// (m_InfillerFactory; the built-in one lays simple lines), the overhang
// detection of external supports (m_OverhangDetector), the colour-mixing
// pass (m_ColourMixing) and the curved-slicing height field
// (m_CurvedHeightField).
//
// Threads: one run at a time per thread; everything on the caller's thread.
// The file layout: ToolpathProcessor.cpp (pipeline), ...Infillers.cpp
// (per-brush infillers, post-processing, extruders), ...Slice.cpp (slice
// processing), ...Covers.cpp, ...BridgesIroning.cpp, ...ThinFeatures.cpp,
// ...Infill.cpp (infill dispatch), ...SinglePath.cpp (narrow regions),
// ...ShieldTower.cpp, ...Raft.cpp (raft lines, brim and raft stages),
// ...Ordering.cpp, PathOrdering.cpp (tree walk), ...Seams.cpp,
// ...Travel.cpp, ...Supports.cpp (support and cavity stages),
// ...Spiral.cpp (spiralize and finishing passes).

#include "BrivoInterface/IPostProcessingPlugin.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libcore/OverhangPoint.h"
#include "libcore/SegmentTree.h"
#include "libfdm/Cavity.h"
#include "libfdm/CurrentPos.h"
#include "libfdm/Layer.h"
#include "libfdm/Path.h"
#include "libfdm/SupportStructure.h"
#include "libfdm/ToolPathTree.h"
#include "libinfiller/Infiller.h"

#include <clipper/clipper.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class EnumerableSettings;
class MetricsFDM;
class SlicingPlan;

// The height field of a curved slicing plan: W x H unsigned values stored
// row after row; value v stands for v / 2^24 of the processing box's height.
struct t_CurvedHeightField
{
  int width = 0;               // W >= 1
  int height = 0;              // H >= 1
  double cellSizeMM = 1.0;     // > 0
  const uint32_t *values = nullptr;  // W * H values, not owned
};

// True when the node and all its descendants hold no path.
bool isEmpty(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &node);
// Dumps a tree to standard error (one "-" per depth level before each line).
void debugPrintTree(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &node, int depth);

// The retraction rule of the ordering: settings, slice index, middle height
// of the slice (mm), the travel polyline, whether the router reported a
// crossing, the state the travel starts from, its end, and the type of the
// path it leads to -> true when the travel retracts.  Reads
// "travel_max_length_without_retract" at that height, and "support_retract"
// (must be declared: assertion "false") between two support paths.
bool shouldRetract(const MetricsFDM *metrics, int slice, double z, const std::vector<LibOrn::Math::Tuple<int, 2>> &pts,
                   bool crossed, const CurrentPos &from, LibOrn::Math::Tuple<int, 2> to, PathType type);

// Acceptance filter of segment-tree queries on travel obstacles: true
// unless the segment belongs to set 1 (the inside offsets).
bool intersect_all_but_inner(void *segmentRef);

// The raft's line spacing across the rectangle of corners a and b (mm): the
// diagonal divided by max(2, floor(diagonal / spacing) + 1).
float computeGap(const LibOrn::Math::Tuple<float, 2> &a, const LibOrn::Math::Tuple<float, 2> &b, float spacing);
// The end, on one side (false: the side of B.x / A.y, true: the side of A.x
// / B.y), of the part of the line y = c + slope x inside the rectangle with
// the corners A and B (mm).
LibOrn::Math::Tuple<float, 2> findPoint(const bool &side, const float &c, const float &slope,
                                        const LibOrn::Math::Tuple<float, 2> &A,
                                        const LibOrn::Math::Tuple<float, 2> &B);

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
  typedef std::function<bool(const MetricsFDM *, int, double, const std::vector<v2i> &, bool, const CurrentPos &, v2i,
                             PathType)>
    t_RetractRule;

  // Detection of the points an external support structure must hold:
  // (xy_mm_per_int, processing box minimum x y in mm, settings, trees,
  // supported surfaces per slice, plan, points out, structure inside).
  typedef std::function<void(float, v2f, const EnumerableSettings *, const t_Trees &, const t_SlicePaths &,
                             const SlicingPlan *, std::vector<t_overhang_point> &, bool)>
    t_OverhangDetector;
  // The colour-mixing pass: (settings, layers rewritten in place, covers of
  // every slice, transform from print coordinates to the field's unit cube,
  // number of base filaments 2..5).
  typedef std::function<void(const MetricsFDM *, std::vector<t_LayerPtr> &, const std::vector<t_BrushPaths> &,
                             const LibOrn::Math::Matrix4x4<float> &, int)>
    t_ColourMixing;

  // Obstacles of the travels of one slice (built per layer by the ordering).
  struct TravelData
  {
    // One polygon edge: from vertex `vertex` of polygon `path` of set `set`
    // to the next vertex (cyclically).
    struct t_SegmentRef
    {
      int set = 0;
      int path = 0;
      int vertex = 0;
    };
    // 0 perimeters (simplified by 0.25 w), 1 perimeters offset by -0.75 w,
    // 2 perimeters offset by +2 w, 3 the avoided top covers.
    ClipperLib::Paths contours[4];
    // Sized once; the tree points into it.
    std::vector<t_SegmentRef> segments;
    // Index in `segments` of the first edge of each polygon, per set.
    std::vector<size_t> firstSegment[4];
    SegmentTree tree;
  };

  // A travel whose routing is put off to the end of its layer.
  struct t_travel_call
  {
    int slice = 0;
    double z = 0.0;  // mm, middle height of the slice
    CurrentPos from;
    v2i to;
    PathType type = PathType(0);  // of the path the travel leads to
    int tool = -1;
    t_RetractRule rule;
    int index = 0;  // placeholder position in the layer
  };

  // The state of one run.
  class Step
  {
  public:
    const SlicingPlan *plan = nullptr;
    t_SliceArray *slices = nullptr;  // the caller's input, changed in place
    std::vector<t_BrushPaths> covers;
    std::vector<t_BrushPaths> ironingSurfaces;
    t_SlicePaths supportSurfaces;
    t_SlicePaths trueSurfaces;
    std::vector<ClipperLib::Paths> topCovers;
    t_Trees trees;
    std::vector<bool> spiralized;  // allocated by the spiralize stage
    CurrentPos position;
    std::vector<v2i> zippers;
    t_Box2i box;
    std::set<int> extruders;
    v2f origin;
    t_Box3f tightBox;
    t_Box3f processingBox;
    bool travelFlag = false;  // the prime tower has started
    std::vector<t_travel_call> delayedTravels;
    int stage = 0;
    int layer = 0;
    int num_slices = 0;
    bool supportStarted = false;
    ClipperLib::Paths footprint;
    ClipperLib::Paths shieldFootprint;
    // ms: thin features, covers, support surfaces, top covers, toolpaths,
    // shield, ordering.
    int timings[7] = {0, 0, 0, 0, 0, 0, 0};
    // Clock marks of the timings (not part of the results).
    long long stageStart = 0;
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
  Step *start(t_SliceArray &slices, const t_Box3f &processingBox, const t_Box3f &tightBox, const SlicingPlan *plan);
  // The next piece of work; true once the run is at stage 16.
  bool step(Step *st);
  // Prints the stage timings, terminates and drops the infillers, deletes
  // *st and nulls it.  A null *st only drops the infillers.
  void done(Step **st);
  // start, step until done, done, under the timer "complete production".
  void run(t_SliceArray &slices, const t_Box3f &processingBox, const t_Box3f &tightBox, const SlicingPlan *plan);
  int numProcessingSteps(Step *st) const { return 16; }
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
  void setupInfillers(const std::set<int> &brushes, int numSlices, const t_Box3f &processingBox,
                      const t_Box3f &tightBox, const SlicingPlan *plan);
  void setupPostProcessors();
  // Gives every path without a tool (-1) the tool of the nearest path with
  // one before it (the first tool found for those before any, 0 when none).
  void assignExtruders();

  // ---- Slice processing (...Slice.cpp) -----------------------------------------
  t_TreePtr processSlice(int slice, t_BrushPaths &contours, t_BrushPaths &covers, t_BrushPaths &ironing,
                         const ClipperLib::Paths &supportSurfaces);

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
  void infillSurface_sparse(int slice, t_TreePtr node, int brush);
  void infillGap(int slice, t_TreePtr node, int brush, bool infill, bool cover, bool fallback);
  void infillSurface_dense(int slice, t_TreePtr node, int brush, bool infill, bool cover, bool fallback);
  void infillRemainder(int slice, const ClipperLib::Paths &surface, float halfWidth, const ClipperLib::Paths &closed,
                       const ClipperLib::Paths &open, t_TreePtr node, int brush, bool cover);
  void infillCover(int slice, const ClipperLib::Paths &guide, t_TreePtr node, int brush);
  bool infillBridge(int slice, const ClipperLib::Paths &anchors, t_TreePtr node, int brush, float angle);

  // ---- Single-path fill of narrow regions (...SinglePath.cpp) ------------------
  void processSkeletonFeatures(int slice, int brush, ClipperLib::Paths &out, t_TreePtr node, bool cover, bool fallback);

  // ---- Shield and prime tower (...ShieldTower.cpp) ------------------------------------
  void generateShield(const SlicingPlan *plan, t_Trees &trees, ClipperLib::Paths &out);
  void computeTowerOutline(const std::set<int> &extruders, t_Box2i box, ClipperLib::Paths &out) const;
  void computeTowerFootprint(const std::set<int> &extruders, t_Box2i box, ClipperLib::Paths &out) const;
  void computeTowerPaths(int slice, const ClipperLib::Paths &outline, int rank, const std::set<int> &extruders,
                         ClipperLib::Paths &out) const;

  // ---- Raft lines, brim and raft stages (...Raft.cpp) ------------------------------
  void createRaft(bool direction, const ClipperLib::Paths &island, std::vector<v2i> &out, float spacingMM) const;
  void stageBrim(Step *st);
  void stageRaft(Step *st);

  // ---- Ordering (...Ordering.cpp, PathOrdering.cpp) ---------------------------------
  t_LayerPtr orderToolPaths(const SlicingPlan *plan, int slice, bool spiral, t_Box2i box,
                            const std::set<int> &extruders, t_TreePtr tree, const ClipperLib::Paths &topCovers,
                            const CurrentPos &from, CurrentPos &out, bool &towerStarted,
                            std::vector<t_travel_call> &delayed);
  CurrentPos addToLayerAndTravel(const SlicingPlan *plan, const t_LayerPtr &layer, const CurrentPos &from,
                                 const t_IPathList &ordered, bool spiral, const TravelData &td,
                                 std::vector<t_travel_call> &delayed);
  CurrentPos orderToolPaths_recurse(const t_LayerPtr &layer, bool spiral, const TravelData &td,
                                    const t_TreePtr &node, const CurrentPos &from, t_IPathList &out);
  CurrentPos orderToolPaths_AddPaths(const t_LayerPtr &layer, bool spiral, const TravelData &td, t_TreePtr node,
                                     const CurrentPos &from, t_IPathList &out);

  // ---- Seams and path starts (...Seams.cpp) ---------------------------------------
  void determinePerimeterZippers(int slice, bool spiral, v2f origin, double bottomZ, t_TreePtr tree,
                                 const std::vector<v2i> &previous, const ClipperLib::Paths &supportSurfaces,
                                 std::vector<v2i> &zippers);
  v2i determinePathStart(t_PathPtr path, bool spiral, const TravelData &td) const;
  v2i startPointInside(const t_PathPtr &path, const TravelData &td, float distanceMM) const;

  // ---- Travels (...Travel.cpp) ----------------------------------------------------------
  // The obstacles of a slice: perimeters of the nodes two levels below the
  // root, their inside and outside offsets, and the avoided top covers.
  void buildTravelData(const t_TreePtr &tree, const ClipperLib::Paths &topCovers, TravelData &td) const;
  // A travel polyline from `from` to `to` (both included) around the
  // contours; true when it crosses contours (also when no route was found
  // within the router's bounds: then out is [from, to]).
  bool travelPath_core(int slice, v2i from, v2i to, const TravelData &td, std::vector<v2i> &out) const;
  t_PathPtr travelPath(int slice, double z, const CurrentPos &from, const v2i &to, PathType type, int tool,
                       const t_RetractRule &rule, const TravelData &td) const;
  t_PathPtr travelPath_delayed(int slice, double z, const CurrentPos &from, const v2i &to, PathType type, int tool,
                               const t_RetractRule &rule, std::vector<t_travel_call> &calls, int index) const;
  void processTravels(const t_LayerPtr &layer, const TravelData &td, std::vector<t_travel_call> &calls) const;
  // A bed position (mm) as a grid point of the part: the box centre plus the
  // position relative to the bed centre, the part offset taken back so that
  // the G-code writer's part-to-bed conversion lands on the bed position.
  v2i bed2part(const t_Box2i &box, v2f p) const;

  // ---- Support and cavity stages (...Supports.cpp) --------------------------------
  void stageCavity(Step *st);
  void stageSupports(Step *st, const LibOrn::Memory::Pointer::AutoPtr<SupportStructure> &structure);

  // ---- Spiral and finishing passes (...Spiral.cpp) --------------------------------
  bool canBeSpiralized(int slice, const ClipperLib::Paths &previous, const t_TreePtr &tree, ClipperLib::Paths &out);
  void stageSpiralize(Step *st);
  void colourMixingPass(Step *st);
  // Gives every path of m_Layers the height offsets and slopes of the field.
  void curvedSlicingPass(const t_CurvedHeightField &field, const t_Box3f &processingBox);

  // ---- Fields ---------------------------------------------------------------------------
  MetricsFDM *m_Metrics;
  LibOrn::Memory::Pointer::AutoPtr<SupportStructure> m_ExternalSupports;
  LibOrn::Memory::Pointer::AutoPtr<SupportStructure> m_InternalSupports;
  int m_SupportExtruder = 0;
  LibOrn::Memory::Pointer::AutoPtr<Cavity> m_Cavity;
  bool m_Error = false;
  std::string m_ErrorMessage;
  std::vector<t_LayerPtr> m_Layers;
  t_Box2i m_ContoursBox;
  v2f m_WorldOrigin;
  double m_ArcTolerance = 0.25;     // grid units
  float m_MaxNozzleDiameter = 0.0f; // grid units
  double m_SliceBottomZ = 0.0;      // mm
  double m_SliceThickness = 0.0;    // mm
  std::map<int, LibOrn::Memory::Pointer::AutoPtr<Infiller>> m_InfillersPerBrush;
  std::map<int, LibOrn::Memory::Pointer::AutoPtr<Infiller>> m_FallbackInfillersPerBrush;
  std::map<int, float> m_NumShellsPerBrush;
  std::vector<std::pair<BrivoInterface::IPostProcessingPlugin *,
                        std::unique_ptr<BrivoInterface::IPostProcessingInterface>>>
    m_PostProcessors;
  double m_SliceCenterZ = 0.0;  // mm

  // Hooks (see the top of this file).
  t_InfillerFactory m_InfillerFactory;
  t_OverhangDetector m_OverhangDetector;
  t_ColourMixing m_ColourMixing;
  const t_CurvedHeightField *m_CurvedHeightField = nullptr;

  // Largest number of search states the travel router expands for one
  // travel before it gives up and travels straight (reported as crossing);
  // at least 1.
  int m_RouterExpansionLimit = 4000;

private:
  void stepStage(Step *st);
  void stageToolpaths(Step *st);
  void stageOrdering(Step *st);
  void stageFinalizing(Step *st);
  // Offsets the contours of brushes with a contour offset (start step 3).
  void offsetBrushContours(t_SliceArray &slices, const SlicingPlan *plan);
  // Tower moves of an extruder change (ordering).
  CurrentPos placeChangeMoves(const SlicingPlan *plan, int slice, const t_LayerPtr &layer, const CurrentPos &cur,
                              const TravelData &td, const ClipperLib::Paths &towerOutline, int childExtruder,
                              const std::set<int> &extruders, t_Box2i box, bool &towerStarted, int &towerUses,
                              bool &brimMade);
};
