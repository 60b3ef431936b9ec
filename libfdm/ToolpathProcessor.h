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
#include "libfdm/OverhangDetectorFDM.h"
#include "libfdm/Path.h"
#include "libfdm/PathOrdering.h"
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

// The height field of a curved slicing plan: W x H unsigned values stored
// row after row; value v stands for v / 2^24 of the processing box's height.
struct t_CurvedHeightField
{
  int width = 0;                    // W >= 1
  int height = 0;                   // H >= 1
  double cellSizeMM = 1.0;          // > 0
  const uint32_t *values = nullptr; // W * H values, not owned
};

// True when the node and all its descendants hold no path.
bool isEmpty(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &node);
// Dumps a tree to standard error (one "-" per depth level before each line).
void debugPrintTree(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &node, int depth);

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
  // A replacement of the colour-mixing pass: (settings, layers rewritten in
  // place, slice contours of every layer by brush, transform from print coordinates to the field's unit cube,
  // number of base filaments 2..5).
  typedef std::function<void(const MetricsFDM *, std::vector<t_LayerPtr> &, const std::vector<t_BrushPaths> &,
                             const LibOrn::Math::Matrix4x4<float> &, int)>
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

  // What slice processing reads besides the settings and the run's
  // regions: the slice, its heights, each brush's shell count at its middle
  // height, and the infillers prepared for it.  One per slice being
  // processed, so that slices go side by side.
  struct t_SliceContext
  {
    int slice = 0;
    double bottomZ = 0.0;               // mm
    double thickness = 0.0;             // mm
    double centerZ = 0.0;               // mm
    std::map<int, float> numShells;     // per brush
    t_InfillerSet *infillers = nullptr; // not owned; null only where no fill asks for one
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
  // for it (given back by releaseSliceContext).  Safe from several threads.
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
  t_PathPtr travelPath(int slice, double z, const CurrentPos &from, const v2i &to, PathType type, int tool,
                       const t_RetractRule &rule, const TravelData &td) const
  {
    return m_Travel.travelPath(slice, z, from, to, type, tool, rule, td);
  }
  t_PathPtr travelPath_delayed(int slice, double z, const CurrentPos &from, const v2i &to, PathType type,
                               int tool, const t_RetractRule &rule, std::vector<t_travel_call> &calls,
                               int index) const
  {
    return m_Travel.travelPath_delayed(slice, z, from, to, type, tool, rule, calls, index);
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
  // at least 1.
  int m_RouterExpansionLimit = 4000;

  // The passes that keep settings or state of their own, called from the
  // stage table.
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
  // Offsets the contours of brushes with a contour offset (start step 3).
  void offsetBrushContours(t_SliceArray &slices, const SlicingPlan *plan);
  // Tower moves of an extruder change (ordering).
  CurrentPos placeChangeMoves(const SlicingPlan *plan, int slice, const t_LayerPtr &layer,
                              const CurrentPos &cur, const TravelData &td,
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
