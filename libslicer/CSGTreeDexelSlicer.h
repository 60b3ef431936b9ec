#pragma once
// The GPU slicer of any CSG scene.
//
// The scene is rendered from above into a dexel buffer over a square grid of
// pixels of the given size, one square tile at a time; the resolved depth
// records of neighbouring pixel columns tell where each brush's material
// begins and ends along z, which gives, per slice of the plan, directed
// unit edges along the pixel boundaries (DexelRecordWalk.h); the edges of
// each slice are then chained into closed contours (DexelContours.h).
//
// Output frame: integer vertex (X, Y) lies at gridOriginMM() + (X, Y) *
// pixel size, mm; gridOriginMM() is the tight box's minimum corner floored
// to a multiple of the pixel size (samplingBox()).  Contours hold their
// brush's material on their left: outer boundaries counter-clockwise, holes
// clockwise (x right, y up); each repeats its first point at its end.
// Within a slice contours come in the order of their smallest edge (lowest
// x, then lowest y), brushes intermixed.  Every slice of the plan has an
// entry, empty ones included.
//
// Open meshes: a pixel column that meets a surface it never leaves (a facet
// missing above) is read as empty above its last closed span, so that every
// slice's edges close; m_Warnings then gets one "open surfaces" line.
// Contours that still cannot close are bridged or dropped with a warning
// (DexelContours.h); droppedSlices() lists the slices that lost one.
//
// Stages: per tile, "slicing" (render, then read back), then per slice
// "contouring".  Each step() does one render, one read-back or one slice;
// the CPU work runs side by side on LibOrn::System::Parallel's threads (the
// rows of a tile's read-back, and a few slices contoured ahead at once),
// with the same edges, contours and reports whatever the threads.  OpenGL
// is called only on the thread that owns its context.
//
// Memory: from the first tile to its contouring, a slice's edges are held
// as runs over the slices a wall spans (DexelSliceEdges.h), so a tall part
// costs little more than a short one; the dexel buffer goes once the last
// tile is read; and a caller that sets a slice sink takes each slice's
// contours as they come instead of all of them at the end.

#include "libslicer/DexelEdgeSet.h"
#include "libslicer/DexelRecordWalk.h"
#include "libslicer/DexelSliceEdges.h"
#include "libslicer/Slicer.h"
#include "libslicer/SlicingPlan.h"

#include "libcsg/DexelBuffer.h"
#include "libcsgtree/CSGTree.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

class CSGTreeDexelSlicer_Step : public Slicer::Step
{
public:
  enum e_Stage : int
  {
    e_Dexelize = 0,
    e_CollectEdges = 1,
    e_Merge = 2
  };
  typedef LibOrn::Geometry::AAB<3, float> t_Box;

  e_Stage current = e_Dexelize;
  int tile_i = 0;    // tile column (x); -1 once the tiles are done
  int tile_j = 0;    // tile row (y); -1 once the tiles are done
  int slice = -1;    // slice being contoured; -1 before contouring
  int contoured = 0; // slices [0, contoured) are contoured (a few ahead of `slice`)
  int num_tiles = 1; // tiles per side
  int tile_res = 1;  // pixels per tile side
  // Records the current tile's rendering inserted: none, and the tile
  // holds no material, so it has no edges to read back.
  int tile_records = 0;
  t_Box model_box; // as given to start (kept for the caller)
  t_Box sampling_box;
  // The box of every primitive of the scene, mm: a tile that lies beside it
  // has no fragment to insert and is not rendered.
  t_Box scene_box;
  // Released once the last tile is read: contouring needs no GPU memory.
  LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> dexels;
  float pixel_size = 0.0f; // mm
  const SlicingPlan *plan = nullptr;
  // Per tile-local pixel depth offset; empty unless curved slicing.
  DexelWalk::t_DepthOffset depth_offset;
  // The directed boundary edges of every slice of the plan not taken out
  // for contouring yet.
  DexelSliceEdges edges;
  // Those of slice s (s >= `slice`, the contouring not past it), taken out
  // of `edges` with the slices before it when they were not yet: the
  // contouring takes each slice so, and a test may look at a slice's
  // edges, or take some out, before the slice is contoured.
  DexelEdgeSet &sliceEdges(int s);
  // Releases the edges taken out for the slices below s.
  void releaseTakenBelow(int s);

private:
  std::deque<DexelEdgeSet> m_Taken; // slices m_TakenFirst, m_TakenFirst + 1, ...
  int m_TakenFirst = 0;
};

class CSGTreeDexelSlicer : public Slicer
{
public:
  typedef LibOrn::Geometry::AAB<3, float> t_Box;

  // A tile is never rendered at more pixels per side than this (nor beyond
  // the GL viewport): larger grids are cut into more tiles, so that one
  // tile's fragment table stays within the dexel buffer's limits.
  static constexpr int c_MaxTileRes = 2048;
  // Pixels per side of the whole grid: vertex coordinates are 16-bit and a
  // topology repair may step 17 units beyond the grid.
  static constexpr int c_MaxGridRes = 32766 - 17;

  CSGTreeDexelSlicer() {}
  ~CSGTreeDexelSlicer() override {}

  // Starts a run over `tree` along `plan` (not owned; it must outlive the
  // run) and returns its state, which the caller owns until done().
  //  pixel_size_mm  side of a pixel in x and y, mm, > 0 and finite; also the
  //                 millimetres per integer unit of the output;
  //  model_box      recorded in the run state only;
  //  tight_box      the box of the material, mm: it fixes the grid and the z
  //                 range;
  //  curved, curved_slope  curved slicing: `plan` must then be a
  //                 CurvedSlicingPlan, whose height field is prepared here
  //                 (prepareCurvedSlicing, slope limit curved_slope; it may
  //                 append slices to the plan and raise the z range sampled
  //                 above the tight box) and lowers every depth of its pixel
  //                 while slicing;
  //  tile_size_mm   side of a processing tile, mm; 0 or less: one tile over
  //                 everything (cut further when above c_MaxTileRes).
  // Fatal "[CSGTreeDexelSlicer] ..." for a pixel size that is not a positive
  // number, an empty or non-finite tight box, a missing plan, a curved run
  // on a plan that is not curved, or a grid of more than c_MaxGridRes
  // pixels per side; the curved preparation's errors propagate.
  Slicer::Step *start(float pixel_size_mm, const SlicingPlan *plan, t_CSGTreeHandle &tree,
                      const t_Box &model_box, const t_Box &tight_box, bool curved, float curved_slope,
                      float tile_size_mm);
  // start(), step() until done, done(), in one call.
  void run(float pixel_size_mm, const SlicingPlan *plan, t_CSGTreeHandle &tree, const t_Box &model_box,
           const t_Box &tight_box, bool curved, float curved_slope, float tile_size_mm);

  // Called, when set, with the contours of each slice as soon as they are
  // final, before m_Contours keeps them: on a worker thread, a few slices of
  // one step side by side (each slice once, each call writing only what
  // belongs to its slice).  It may take them, leaving the vector empty, so
  // that the contours of a whole run are never held at once.  Set it before
  // start(); an exception it throws ends the run as a step's error.
  typedef std::function<void(int slice, std::vector<Slicer::s_contour> &contours)> t_SliceSink;
  void setSliceSink(t_SliceSink sink) { m_SliceSink = std::move(sink); }

  // Render errors (Fatal "Out of GPU memory, please reduce tile size.")
  // propagate; the run state then only goes to done().
  bool step(Slicer::Step *s) override;
  void done(Slicer::Step **s) override;
  static int staticNumProcessingSteps() { return 2; }
  int numProcessingSteps() override { return staticNumProcessingSteps(); }
  // 0 during the tiles, 1 while contouring.
  int currentProcessingStep(Slicer::Step *s) override;
  // "slicing" during the tiles, "contouring" while contouring.
  std::string currentProcessStepDescription(Slicer::Step *s) override;
  // Tiles done / (tiles - 1), or slices done / (slices - 1); 0 when there is
  // a single tile or slice.
  float currentProcessStepProgress(Slicer::Step *s) override;
  float *fpMMPerInt() override { return &m_MMPerInt; }

  // The square sampling box of a tight box at pixel size p (mm): minimum x
  // and y floored to multiples of p; side the smallest multiple of p that
  // reaches the tight box's maximum in x and y and is at least its height;
  // z as the tight box.  `pixels` receives the pixels per side.
  static t_Box samplingBox(float p, const t_Box &tight, int &pixels);

  // Tiles over a grid of `pixels` per side: tile_size_mm / p rounded up
  // pixels per tile side (the whole grid when tile_size_mm <= 0), at most
  // maxTileRes (and at least 1), and as many tiles per side as cover the
  // grid.
  static void chooseTiles(int pixels, float p, float tile_size_mm, int maxTileRes, int &tileRes,
                          int &numTiles);

  // Whether a tile (mm) may hold a fragment of primitives within scene_box:
  // their boxes meet once widened by a pixel p on each side in x and y.  An
  // empty or non-finite scene box may meet anything.
  static bool tileMeetsScene(const t_Box &tile, const t_Box &scene_box, float p);
  // Tile (i, j) of tileRes pixels of p mm over the sampling box (mm).
  static t_Box tileBox(const t_Box &sampling, int tileRes, float p, int i, int j);

  // Minimum corner (mm) of the integer grid of the last start.
  LibOrn::Math::Tuple<float, 2> gridOriginMM() const { return m_GridOrigin; }
  // Largest number of edges (collected edges, before the seams between
  // tiles cancel, an edge counted once for each slice it belongs to), and
  // of bytes, that the edges of the last run held at once, measured after
  // each tile.
  size_t peakEdgeCount() const { return m_PeakEdgeCount; }
  size_t peakEdgeBytes() const { return m_PeakEdgeBytes; }
  // Slices of the last run (plan indices, ascending) in which a contour
  // could not be closed and was dropped (see contourSliceEdges): a dropped
  // hole leaves its area filled, a dropped outline its area empty.
  const std::vector<int> &droppedSlices() const { return m_DroppedSlices; }
  // Pixel columns of the last run that met an open surface and were read as
  // empty above it (DexelWalk::t_ClosedColumns).
  size_t openColumns() const { return m_OpenColumns; }
  // Tiles of the last run that were rendered (those beside the scene are not).
  int renderedTiles() const { return m_RenderedTiles; }

  float m_MMPerInt = 0.0f;

private:
  void collectEdges(CSGTreeDexelSlicer_Step &st);
  void advanceTile(CSGTreeDexelSlicer_Step &st);

  LibOrn::Math::Tuple<float, 2> m_GridOrigin;
  t_SliceSink m_SliceSink;
  size_t m_PeakEdgeCount = 0;
  size_t m_PeakEdgeBytes = 0;
  size_t m_OpenColumns = 0;
  int m_RenderedTiles = 0;
  std::vector<int> m_DroppedSlices;
};
