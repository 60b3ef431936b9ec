/*
 * Slices a scene by rendering it tile by tile into one reused dexel buffer, collecting each tile's
 * edges per slice, and then contouring the slices in parallel. start() checks the input, sizes
 * grid and buffer and returns a step object holding the state of the run. step() then alternates
 * between rendering and collecting until the last tile, and afterwards completes one slice per
 * call until it returns true. The edges in the step are the link between the two phases:
 * contouring must not begin before every tile has added its own, and the dexel buffer is dropped
 * in between.
 */
#include "libslicer/CSGTreeDexelSlicer.h"

#include "libslicer/CurvedSlicing.h"
#include "libslicer/DexelContours.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

// The loader, with the optional extensions that units drawing through the
// base library's buffers request.
#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/System/Parallel.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

// The mapped records of a dexel buffer, as DexelWalk reads them.
struct t_MappedRecords
{
  const DexelBuffer *buffer;
  unsigned int first(unsigned int x, unsigned int y) const { return buffer->cpuFirstFragment(x, y); }
  unsigned int next(unsigned int r) const { return buffer->cpuNextFragment(r); }
  unsigned int depthRaw(unsigned int r) const { return buffer->cpuFragmentDepthRaw(r); }
  unsigned int data(unsigned int r) const { return buffer->cpuFragmentDataRaw(r); }
};

// The casts of null and of a step of another type both give null, which the assertion stops here.
CSGTreeDexelSlicer_Step *dexelStep(Slicer::Step *s)
{
  CSGTreeDexelSlicer_Step *st = dynamic_cast<CSGTreeDexelSlicer_Step *>(s);
  orn_assert(st != nullptr);
  return st;
}

// A box with a minimum above its maximum counts as empty; a flat one, with both equal, passes.
bool finiteBox(const CSGTreeDexelSlicer::t_Box &b)
{
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(b.mins.data()[i]) || !std::isfinite(b.maxs.data()[i]) ||
        b.mins.data()[i] > b.maxs.data()[i]) {
      return false;
    }
  }
  return true;
}

// Tiles are square, so the smaller of the two limits decides. Needs a current OpenGL context.
int maxViewportSide()
{
  vorl::requireContext();
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  return std::min(dims[0], dims[1]);
}

} // namespace

// Snaps the lower corner down to a multiple of p and makes the grid square, wide enough for the
// largest extent, height included. For p = 0.5 and a part spanning x 1.2 to 3.9, y 0.1 to 1 and z
// 0 to 2, the corner is (1, 0), the extent 2.9 and the grid 6 pixels, so the box covers x 1 to 4
// and y 0 to 3.
CSGTreeDexelSlicer::t_Box CSGTreeDexelSlicer::samplingBox(float p, const t_Box &tight, int &pixels)
{
  const double pd = double(p);
  const double minx = pd * std::floor(double(tight.mins.x) / pd);
  const double miny = pd * std::floor(double(tight.mins.y) / pd);
  const double extent = std::max({double(tight.maxs.x) - minx, double(tight.maxs.y) - miny,
                                  double(tight.maxs.z) - double(tight.mins.z)});
  double n = std::max(1.0, std::ceil(extent / pd));
  // Rounding of the quotient must never leave the maximum outside (grids
  // too large to use are refused by the caller anyway).
  while (n <= double(c_MaxGridRes) &&
         (float(minx + n * pd) < tight.maxs.x || float(miny + n * pd) < tight.maxs.y)) {
    n += 1.0;
  }
  // Limited to one above the maximum before the conversion, as a huge double does not fit an int.
  // The value still exceeds the maximum, so start() refuses it.
  pixels = n > double(c_MaxGridRes) + 1.0 ? c_MaxGridRes + 1 : int(n);
  t_Box box;
  box.mins = LibOrn::Math::Tuple<float, 3>(float(minx), float(miny), tight.mins.z);
  box.maxs = LibOrn::Math::Tuple<float, 3>(float(minx + n * pd), float(miny + n * pd), tight.maxs.z);
  return box;
}

// The upper edge of tile i and the lower edge of tile i + 1 come from the same expression, so
// neighbours leave no gap between them.
CSGTreeDexelSlicer::t_Box CSGTreeDexelSlicer::tileBox(const t_Box &sampling, int tileRes, float p, int i,
                                                      int j)
{
  const float side = float(tileRes) * p;
  t_Box tile;
  tile.mins = LibOrn::Math::Tuple<float, 3>(sampling.mins.x + float(i) * side,
                                            sampling.mins.y + float(j) * side, sampling.mins.z);
  tile.maxs = LibOrn::Math::Tuple<float, 3>(sampling.mins.x + float(i + 1) * side,
                                            sampling.mins.y + float(j + 1) * side, sampling.maxs.z);
  return tile;
}

// Tests x and y only, with one pixel of margin. A scene box that is empty or not finite tells
// nothing, so the tile is then kept.
bool CSGTreeDexelSlicer::tileMeetsScene(const t_Box &tile, const t_Box &scene_box, float p)
{
  if (!finiteBox(scene_box)) {
    return true;
  }
  for (int i = 0; i < 2; ++i) {
    if (scene_box.maxs.data()[i] + p < tile.mins.data()[i] ||
        scene_box.mins.data()[i] - p > tile.maxs.data()[i]) {
      return false;
    }
  }
  return true;
}

void CSGTreeDexelSlicer::chooseTiles(int pixels, float p, float tile_size_mm, int maxTileRes, int &tileRes,
                                     int &numTiles)
{
  maxTileRes = std::max(1, maxTileRes);
  tileRes = pixels;
  if (tile_size_mm > 0.0f) {
    const double t = std::ceil(double(tile_size_mm) / double(p));
    tileRes = t > double(maxTileRes) ? maxTileRes : int(t);
  }
  tileRes = std::max(1, std::min(tileRes, maxTileRes));
  numTiles = std::max(1, (pixels + tileRes - 1) / tileRes);
}

// Takes sets out of `edges` in slice order up to s and keeps them until released, so a slice below
// m_TakenFirst can no longer be asked for. The merge step gathers pointers to several sets before
// using them, so adding a set must not move the earlier ones.
DexelEdgeSet &CSGTreeDexelSlicer_Step::sliceEdges(int s)
{
  orn_assert(s >= m_TakenFirst);
  while (m_TakenFirst + int(m_Taken.size()) <= s) {
    m_Taken.emplace_back();
    edges.take(m_TakenFirst + int(m_Taken.size()) - 1, m_Taken.back());
  }
  return m_Taken[size_t(s - m_TakenFirst)];
}

// Drops the sets of contoured slices, so memory shrinks as contouring advances. Call it only when
// nothing uses those sets any more.
void CSGTreeDexelSlicer_Step::releaseTakenBelow(int s)
{
  while (m_TakenFirst < s && !m_Taken.empty()) {
    m_Taken.pop_front();
    ++m_TakenFirst;
  }
}

Slicer::Step *CSGTreeDexelSlicer::start(float pixel_size_mm, const SlicingPlan *plan, t_CSGTreeHandle &tree,
                                        const t_Box &model_box, const t_Box &tight_box, bool curved,
                                        float curved_slope, float tile_size_mm)
{
  // The negated comparison also refuses NaN, and isfinite() refuses infinity.
  if (!(pixel_size_mm > 0.0f) || !std::isfinite(pixel_size_mm)) {
    throw LibOrn::Errors::Fatal("[CSGTreeDexelSlicer] the pixel size must be a positive number of mm, not %g",
                                double(pixel_size_mm));
  }
  if (plan == nullptr) {
    throw LibOrn::Errors::Fatal("[CSGTreeDexelSlicer] no slicing plan");
  }
  if (!finiteBox(tight_box)) {
    throw LibOrn::Errors::Fatal("[CSGTreeDexelSlicer] nothing to slice: the box of the scene is empty");
  }
  CurvedSlicingPlan *cplan = nullptr;
  if (curved) {
    // The plan is the caller's and outlives the run; its field is filled
    // here, before the first tile, as part of the run.
    cplan = const_cast<CurvedSlicingPlan *>(dynamic_cast<const CurvedSlicingPlan *>(plan));
    if (cplan == nullptr) {
      throw LibOrn::Errors::Fatal("[CSGTreeDexelSlicer] curved slicing needs a curved slicing plan");
    }
  }
  m_MMPerInt = pixel_size_mm;

  int pixels = 0;
  t_Box sampling = samplingBox(pixel_size_mm, tight_box, pixels);
  int tileRes = 1;
  int numTiles = 1;
  chooseTiles(pixels, pixel_size_mm, tile_size_mm, std::min(c_MaxTileRes, maxViewportSide() - 2), tileRes,
              numTiles);
  // Multiplied in 64 bits, since the product of two ints could overflow before the comparison.
  if (int64_t(numTiles) * int64_t(tileRes) > int64_t(c_MaxGridRes)) {
    throw LibOrn::Errors::Fatal(
        "[CSGTreeDexelSlicer] %.1f mm at %g mm per pixel needs more than %d pixels per side: "
        "raise the pixel size",
        double(sampling.maxs.x - sampling.mins.x), double(pixel_size_mm), c_MaxGridRes);
  }

  AutoPtr<DexelBuffer> buffer(new DexelBuffer());
  buffer->initialize(16, 16);
  buffer->setModel(DexelBuffer::t_Matrix());
  buffer->setViewportOffset(0, 0);
  buffer->context()->m_Tree = tree;
  // Read only through the resolve on the processor, which sorts each list,
  // the tiles' lists need no order: most fragments take a slot of their
  // pixel where a sorted insertion walks the list.  A curved run reads
  // them on the GPU.
  buffer->onSceneChanged(cplan == nullptr ? DexelBuffer::e_PushedLists : DexelBuffer::e_SortedLists);
  if (cplan != nullptr) {
    // Before the run is sized: the field may add slices above the part,
    // and its raw units then span the taller range, which the tiles sample.
    prepareCurvedSlicing(buffer, numTiles, tileRes, sampling, double(pixel_size_mm), double(curved_slope),
                         cplan);
    sampling.maxs.z = cplan->m_FieldTop;
  }

  // The table is made once, for the tile expected to need most.
  const t_Box sceneBox = buffer->context()->getBoundingBox(DexelBuffer::t_Matrix());
  uint64_t most = 0;
  for (int j = 0; j < numTiles; ++j) {
    for (int i = 0; i < numTiles; ++i) {
      const t_Box tile = tileBox(sampling, tileRes, pixel_size_mm, i, j);
      if (tileMeetsScene(tile, sceneBox, pixel_size_mm)) {
        most = std::max(most, buffer->expectedTileRecords(tile, tileRes));
      }
    }
  }
  buffer->setScreenRes(tileRes);
  buffer->reserveTileRecords(most);

  // The object can be used for several runs, so results and counters of the previous one are
  // cleared before the first tile.
  resetContours(plan->numSlices());
  m_Warnings.clear();
  m_GridOrigin = LibOrn::Math::Tuple<float, 2>(sampling.mins.x, sampling.mins.y);
  m_PeakEdgeCount = 0;
  m_PeakEdgeBytes = 0;
  m_OpenColumns = 0;
  m_RenderedTiles = 0;
  m_DroppedSlices.clear();

  // The caller gets this step as a plain pointer and gives it back through done().
  CSGTreeDexelSlicer_Step *st = new CSGTreeDexelSlicer_Step();
  st->num_tiles = numTiles;
  st->tile_res = tileRes;
  st->model_box = model_box;
  st->sampling_box = sampling;
  st->scene_box = sceneBox;
  st->dexels = buffer;
  st->pixel_size = pixel_size_mm;
  st->plan = plan;
  st->edges.reset(plan->numSlices());
  if (cplan != nullptr) {
    // Tile-local pixels at the tile the run is on when the walk asks.
    st->depth_offset = [st, cplan](LibOrn::Math::Tuple<int, 2> px) {
      return cplan->heightAt(st->tile_i * st->tile_res + px.x, st->tile_j * st->tile_res + px.y);
    };
  }
  return st;
}

// Does a whole run in one call, from the same start() that callers use when they step through it
// themselves.
void CSGTreeDexelSlicer::run(float pixel_size_mm, const SlicingPlan *plan, t_CSGTreeHandle &tree,
                             const t_Box &model_box, const t_Box &tight_box, bool curved, float curved_slope,
                             float tile_size_mm)
{
  Slicer::Step *s =
      start(pixel_size_mm, plan, tree, model_box, tight_box, curved, curved_slope, tile_size_mm);
  finishRun(s);
}

// Adds the edges of the tile just rendered to the step's set. There are two ways: events resolved
// on the processor, or, for curved runs and when the host resolve cannot begin, the resolved
// buffer read through CPU access.
void CSGTreeDexelSlicer::collectEdges(CSGTreeDexelSlicer_Step &st)
{
  if (st.tile_records == 0) {
    // A tile beside the part (the grid is square and most parts are not).
    return;
  }
  DexelBuffer &buffer = *st.dexels;
  const t_Box pb = buffer.getProcessingBoxMM();
  const int res = int(buffer.getStaxelRes());
  const int threads = LibOrn::System::Parallel::defaultThreads();
  DexelWalk::t_TileFrame frame;
  frame.res = res;
  // Position of the tile in the whole grid, so that edges from different tiles share one set of
  // pixel coordinates.
  frame.gx0 = st.tile_i * st.tile_res;
  frame.gy0 = st.tile_j * st.tile_res;
  frame.zmin = double(pb.mins.z);
  frame.zmax = double(pb.maxs.z);
  // The events are made on the processor, band by band as the walk comes
  // to them: they need neither the software renderer's pass over every
  // pixel nor a second table, and the raw table stays for the next tile.
  Dexel::HostResolver resolver;
  // A curved run has a depth offset and goes to the other branch. Both branches pass the same
  // 0.001f; a change to one belongs in the other too.
  if (!st.depth_offset && buffer.beginHostResolve(0.001f, resolver)) {
    try {
      m_OpenColumns += DexelWalk::collectResolvedTileEdges<Dexel::HostEvents>(resolver, frame, *st.plan,
                                                                              st.edges, threads);
    } catch (...) {
      // Ends the resolve before the error goes on, so the buffer is not left in that state. The
      // CPU access below is treated the same way.
      buffer.endHostResolve();
      throw;
    }
    buffer.endHostResolve();
  } else {
    buffer.resolveSelf(0.001f);
    buffer.beginCPUAccess();
    try {
      const t_MappedRecords records{&buffer};
      m_OpenColumns +=
          DexelWalk::collectTileEdges(records, frame, *st.plan, &st.depth_offset, st.edges, threads);
    } catch (...) {
      buffer.endCPUAccess();
      throw;
    }
    buffer.endCPUAccess();
  }

  // Measured after each tile, while the edges of all slices are still held.
  m_PeakEdgeCount = std::max(m_PeakEdgeCount, st.edges.sliceEdgeCount());
  m_PeakEdgeBytes = std::max(m_PeakEdgeBytes, st.edges.bytes());
}

// Goes through the tiles row by row, for two per side (0,0), (1,0), (0,1), (1,1), and then
// switches to merging.
void CSGTreeDexelSlicer::advanceTile(CSGTreeDexelSlicer_Step &st)
{
  st.current = CSGTreeDexelSlicer_Step::e_Dexelize;
  ++st.tile_i;
  if (st.tile_i < st.num_tiles) {
    return;
  }
  st.tile_i = 0;
  ++st.tile_j;
  if (st.tile_j < st.num_tiles) {
    return;
  }
  st.tile_i = -1;
  st.tile_j = -1;
  st.slice = 0;
  st.current = CSGTreeDexelSlicer_Step::e_Merge;
  // Contouring works from the edges alone, so the step lets go of the buffer here. Nothing in the
  // merge state may use st.dexels.
  st.dexels = AutoPtr<DexelBuffer>();
  LibOrn::GLHelpers::releaseDeletedBuffers();
}

// Does one unit of work: render a tile, collect its edges, or complete a slice. Returns true once
// the last slice is done.
bool CSGTreeDexelSlicer::step(Slicer::Step *s)
{
  CSGTreeDexelSlicer_Step &st = *dexelStep(s);
  switch (st.current) {
  case CSGTreeDexelSlicer_Step::e_Dexelize: {
    const float p = st.pixel_size;
    const t_Box tile = tileBox(st.sampling_box, st.tile_res, p, st.tile_i, st.tile_j);
    // Reset first, so that a skipped tile does not keep the count of the one before;
    // collectEdges() relies on 0 to do nothing.
    st.tile_records = 0;
    if (tileMeetsScene(tile, st.scene_box, p)) {
      st.tile_records = DexelBuffer::dexelizeTreeNodeSub(st.dexels, tile, st.tile_res);
      ++m_RenderedTiles;
    }
    st.current = CSGTreeDexelSlicer_Step::e_CollectEdges;
    return false;
  }
  case CSGTreeDexelSlicer_Step::e_CollectEdges:
    collectEdges(st);
    advanceTile(st);
    return false;
  case CSGTreeDexelSlicer_Step::e_Merge: {
    const int n = st.plan->numSlices();
    // Covers a plan without slices, and a further call after the end.
    if (st.slice >= n) {
      return true;
    }
    // The count is complete only once all tiles are collected, and testing for slice 0 reports it
    // a single time.
    if (st.slice == 0 && m_OpenColumns > 0) {
      m_Warnings += "open surfaces: " + std::to_string(m_OpenColumns) +
                    " pixel column(s) read as empty above their last closed span\n";
    }
    // The slices' edges are apart: when slice `slice` has not been
    // contoured yet, it and the next few are contoured side by side, and
    // what they report is gathered in slice order, as one after the other
    // would give it.  Each step still completes one slice.
    if (st.slice >= st.contoured) {
      const int threads = LibOrn::System::Parallel::defaultThreads();
      const int first = st.slice;
      // With 4 threads and 20 slices the batches hold 8, 8 and 4. They are contoured in the calls
      // for slices 0, 8 and 16, while the calls between only advance the counter, so the time per
      // call is uneven.
      const int count = std::min(n - first, std::max(1, 2 * threads));
      std::vector<std::string> warnings(static_cast<size_t>(count)), repairs(static_cast<size_t>(count));
      std::vector<int> dropped(static_cast<size_t>(count), 0);
      std::vector<DexelEdgeSet *> sets(static_cast<size_t>(count));
      // Done before the threads start, because sliceEdges() changes the shared list of taken sets.
      // Inside the loop each index then touches only its own entries.
      for (int k = 0; k < count; ++k) {
        sets[size_t(k)] = &st.sliceEdges(first + k);
      }
      LibOrn::System::Parallel::forEach(count, threads, [&](int k) {
        const int slice = first + k;
        dropped[size_t(k)] = contourSliceEdges(*sets[size_t(k)], slice, m_Contours[slice],
                                               warnings[size_t(k)], &repairs[size_t(k)]);
        // The sink runs on the threads of the loop, so it may be called for several slices at once
        // and in any order.
        if (m_SliceSink) {
          m_SliceSink(slice, m_Contours[slice]);
        }
      });
      // Only after forEach() has returned, since the threads work on these sets.
      st.releaseTakenBelow(first + count);
      // Back on the calling thread, so m_Warnings and m_DroppedSlices need no lock and keep slice
      // order.
      for (int k = 0; k < count; ++k) {
        if (!repairs[size_t(k)].empty()) {
          std::cerr << repairs[size_t(k)] << std::flush;
        }
        m_Warnings += warnings[size_t(k)];
        if (dropped[size_t(k)] > 0) {
          m_DroppedSlices.push_back(first + k);
        }
      }
      st.contoured = first + count;
    }
    ++st.slice;
    return st.slice >= n;
  }
  }
  orn_assert(st.current == CSGTreeDexelSlicer_Step::e_Merge);
  return true;
}

void CSGTreeDexelSlicer::done(Slicer::Step **s)
{
  deleteStep(s);
}

// Rendering and collecting count as one stage, 0; contouring is stage 1. The descriptions below
// follow the same split.
int CSGTreeDexelSlicer::currentProcessingStep(Slicer::Step *s)
{
  return dexelStep(s)->current == CSGTreeDexelSlicer_Step::e_Merge ? 1 : 0;
}

std::string CSGTreeDexelSlicer::currentProcessStepDescription(Slicer::Step *s)
{
  switch (dexelStep(s)->current) {
  case CSGTreeDexelSlicer_Step::e_Dexelize:
  case CSGTreeDexelSlicer_Step::e_CollectEdges:
    return "slicing";
  case CSGTreeDexelSlicer_Step::e_Merge:
    return "contouring";
  }
  return "";
}

float CSGTreeDexelSlicer::currentProcessStepProgress(Slicer::Step *s)
{
  const CSGTreeDexelSlicer_Step &st = *dexelStep(s);
  switch (st.current) {
  case CSGTreeDexelSlicer_Step::e_Dexelize:
  case CSGTreeDexelSlicer_Step::e_CollectEdges: {
    const int n = st.num_tiles;
    // Divides by the index of the last tile, so that tile shows 1. With 3 tiles per side, tile (1,
    // 2) is number 7 of 8, or 0.875. A single tile stays at 0.
    const int span = n * n - 1;
    return span > 0 ? std::min(1.0f, float(n * st.tile_j + st.tile_i) / float(span)) : 0.0f;
  }
  case CSGTreeDexelSlicer_Step::e_Merge: {
    const int span = st.plan->numSlices() - 1;
    // After the final step `slice` equals the number of slices, one more than the span, hence the
    // limit of 1.
    return span > 0 ? std::min(1.0f, float(st.slice) / float(span)) : 0.0f;
  }
  }
  return 0.0f;
}
