#pragma once
// The three steps that both dexel meshers begin with, and the corner vote:
//   1. frame the scene in a cube padded by one voxel on each side and
//      prepare a dexel buffer of one pixel per voxel;
//   2. dexelize the scene along each of the three axes, record each pixel's
//      runs of inside and outside cells in one BitBrickGrid per axis, and
//      every place where the surface crosses an edge between two cells;
//   3. collect the cubes around a recorded crossing (the active cubes).
// A corner of a cube is inside when the majority of the three samplings say
// so; sampling along three axes means that the sampling looking along an
// edge sees every crossing of that edge.
//
// T_Crossing is the record kept per crossed edge; t_CrossingMaker<T> builds
// it from the pixel's centre line and depth (and the packed normal).
// Positions are in cell units: cell k spans [k, k + 1), its sample at
// k + 0.5; the cube of cells starts at m_Center - m_CubeSize / 2 (mm).

#include "libcore/BitBrickGrid.h"
#include "libcsg/CSGTreeDexelMesher.h"
#include "libcsg/DexelSampling.h"

#include "libcsg/DexelBuffer.h"
#include "libcsgtree/CSGTree.h"
#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/WorkBound.h"

#include <iostream>
#include <map>
#include <set>
#include <vector>

template <class T_Crossing> struct t_CrossingMaker;

template <class T_Crossing> class CSGTreeDexelSampledMesher : public CSGTreeDexelMesher
{
public:
  typedef std::map<t_Edge, T_Crossing> t_Crossings;

  int m_Resolution = 0;
  DexelSampling::t_Point m_Center;
  float m_CubeSize = 0.0f;
  LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> m_DexelBuffer;
  uint32_t m_CellDepth = 0;
  uint32_t m_HalfCellDepth = 0;
  t_Crossings m_Crossings;
  BitBrickGrid m_Grids[3];
  std::set<t_Cell> m_ActiveCubes;

  CSGTreeDexelSampledMesher(const char *name, const char *label, const char *description, int numPhases)
      : CSGTreeDexelMesher(name, label, description, numPhases)
  {
  }

  // Performs step 1, 2 or 3 of run() and answers true, with `finished` what
  // run() returns; false for any other step.
  bool runSharedStep(t_CSGTreeHandle tree, float voxelSizeMM, t_CSGTreeHandle &output, bool &finished)
  {
    finished = false;
    switch (m_Step) {
    case 1:
      finished = stepFrame(tree, voxelSizeMM, output);
      return true;
    case 2:
      stepSample();
      return true;
    case 3:
      stepActiveCubes();
      return true;
    default:
      return false;
    }
  }

  // Step 1.  True (step unchanged, output an empty node) when the scene
  // bounds nothing; otherwise frames the buffer and moves to step 2.
  bool stepFrame(t_CSGTreeHandle tree, float voxelSizeMM, t_CSGTreeHandle &output)
  {
    const CSGTree::t_BBox box = CSGTreeVisitor::bbox(tree);
    if (!(box.mins.x < box.maxs.x && box.mins.y < box.maxs.y && box.mins.z < box.maxs.z)) {
      output = t_CSGTreeHandle(new CSGTree());
      return true;
    }
    t_CSGTreeHandle wrapped(new CSGTree_brush(tree, 0));
    setBrushesCSGTree(wrapped, 0);
    DexelSampling::t_Box tight;
    m_DexelBuffer = DexelBuffer::prepareDexelizeTreeNode(wrapped, tight);
    if (m_DexelBuffer.isNull()) {
      output = t_CSGTreeHandle(new CSGTree());
      return true;
    }
    const DexelSampling::t_SamplingFrame frame =
        DexelSampling::samplingFrame(m_DexelBuffer->getProcessingBoxMM(), voxelSizeMM);
    setFrame(frame);
    m_DexelBuffer->setPerspective(DexelSampling::cubeProjection(m_CubeSize));
    DexelSampling::printFrame(std::cerr, frame);
    m_DexelBuffer->setScreenRes(m_Resolution);
    m_Step = 2;
    return false;
  }

  void setFrame(const DexelSampling::t_SamplingFrame &frame)
  {
    m_CubeSize = frame.cubeSize;
    m_Center = frame.center;
    m_Resolution = frame.resolution;
    m_CellDepth = frame.cellDepth;
    m_HalfCellDepth = frame.halfCellDepth;
  }

  // Step 2: the three axis samplings.  Fatal "Out of GPU memory" when the
  // buffer cannot hold the fragments of an axis.
  void stepSample()
  {
    initGrids();
    std::vector<DexelSampling::t_Fragment> fragments;
    for (int axis = 0; axis < 3; ++axis) {
      LibOrn::System::WorkBound::check(); // an axis's population is a chunk
      m_DexelBuffer->setModel(DexelSampling::axisModel(axis, m_CubeSize, m_Center));
      if (!m_DexelBuffer->populate(false)) {
        throw LibOrn::Errors::Fatal("Out of GPU memory");
      }
      m_DexelBuffer->resolveSelf(0.001f);
      m_DexelBuffer->beginCPUAccess();
      try {
        for (int j = 0; j < m_Resolution; ++j) {
          LibOrn::System::WorkBound::check(); // a row of columns is a chunk
          for (int i = 0; i < m_Resolution; ++i) {
            fragments.clear();
            for (unsigned f = m_DexelBuffer->cpuFirstFragment(unsigned(i), unsigned(j)); f != 0;
                 f = m_DexelBuffer->cpuNextFragment(f)) {
              fragments.push_back(DexelSampling::t_Fragment{m_DexelBuffer->cpuFragmentDepthRaw(f),
                                                            m_DexelBuffer->cpuFragmentDataRaw(f)});
            }
            sampleColumn(axis, i, j, fragments);
          }
        }
      } catch (...) {
        m_DexelBuffer->endCPUAccess();
        throw;
      }
      m_DexelBuffer->endCPUAccess();
    }
    printGridMemory();
    m_Step = 3;
  }

  void initGrids()
  {
    for (BitBrickGrid &g : m_Grids) {
      g.init(m_Resolution, m_Resolution, m_Resolution);
    }
  }

  void printGridMemory() const
  {
    const uint64_t bytes =
        uint64_t(m_Grids[0].byteSize()) + uint64_t(m_Grids[1].byteSize()) + uint64_t(m_Grids[2].byteSize());
    std::cerr << "grid memory : "
              << LibOrn::CppHelpers::printByteSize(uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFull)))
              << std::endl;
  }

  // The pixel walk of column (i, j) seen along axis: writes every cell of
  // the column into grid `axis` and records the column's crossings.
  void sampleColumn(int axis, int i, int j, const std::vector<DexelSampling::t_Fragment> &fragments)
  {
    DexelSampling::columnTransitions(fragments, m_CellDepth, m_HalfCellDepth, m_Transitions);
    BitBrickGrid &grid = m_Grids[axis];
    bool inside = false;
    int p = 0;
    for (const DexelSampling::t_Transition &t : m_Transitions) {
      // From a resolution of 2947 on, the rounding of the cell depth leaves
      // more than half a cell at the far end: the boundary can pass the
      // resolution by one, and the writes must stay in the grid.
      const int b = int(std::min<uint32_t>(t.boundary, uint32_t(m_Resolution)));
      DexelSampling::fillColumn(grid, axis, i, j, p, b, inside);
      inside = !inside;
      recordCrossing(axis, i, j, int(t.boundary), t);
      p = std::max(p, b);
    }
    DexelSampling::fillColumn(grid, axis, i, j, p, m_Resolution, inside);
  }

  void recordCrossing(int axis, int i, int j, int b, const DexelSampling::t_Transition &t)
  {
    const t_Edge key =
        orient(DexelSampling::viewToGrid(axis, i, j, b - 1), DexelSampling::viewToGrid(axis, i, j, b));
    if (m_Crossings.find(key) == m_Crossings.end()) {
      m_Crossings.emplace(key, t_CrossingMaker<T_Crossing>::make(axis, i, j, t.depth, m_Resolution, t.data));
    }
  }

  // Step 3.
  void stepActiveCubes()
  {
    const int last = m_Resolution - 1;
    size_t visited = 0;
    for (const auto &entry : m_Crossings) {
      checkBoundEvery(visited++);
      const t_Cell &a = entry.first.first;
      const t_Cell &b = entry.first.second;
      const int e = a.x != b.x ? 0 : (a.y != b.y ? 1 : 2);
      int lo[3] = {-1, -1, -1};
      int hi[3] = {0, 0, 0};
      hi[e] = 1;
      for (int dz = lo[2]; dz <= hi[2]; ++dz) {
        for (int dy = lo[1]; dy <= hi[1]; ++dy) {
          for (int dx = lo[0]; dx <= hi[0]; ++dx) {
            const t_Cell o(a.x + dx, a.y + dy, a.z + dz);
            if (o.x >= 0 && o.y >= 0 && o.z >= 0 && o.x < last && o.y < last && o.z < last) {
              m_ActiveCubes.insert(o);
            }
          }
        }
      }
    }
    std::cerr << "num active :" << m_ActiveCubes.size() << std::endl;
    m_Step = 4;
  }

  // The job's time bound, asked once every c_ChunkCells cells of a loop over
  // the scene's cells (a step meshes the whole scene).
  static const size_t c_ChunkCells = 4096;
  static void checkBoundEvery(size_t cell)
  {
    if (cell % c_ChunkCells == 0) {
      LibOrn::System::WorkBound::check();
    }
  }

  // The vote of corner c (0..7) of the cube at origin o: +1 inside, -1
  // outside; disputed when the three samplings do not agree.
  int cornerVote(const t_Cell &o, int c, bool &disputed) const
  {
    const t_Cell &d = corners[c];
    const int x = o.x + d.x, y = o.y + d.y, z = o.z + d.z;
    const int n = int(m_Grids[0].get(x, y, z)) + int(m_Grids[1].get(x, y, z)) + int(m_Grids[2].get(x, y, z));
    disputed = n == 1 || n == 2;
    return n >= 2 ? 1 : -1;
  }

  // The case index of the cube at o (bit c set when corner c votes inside)
  // with the disputed flags of its corners (bit c).
  int cubeCase(const t_Cell &o, int &disputedBits) const
  {
    int index = 0;
    disputedBits = 0;
    for (int c = 0; c < 8; ++c) {
      bool disputed = false;
      if (cornerVote(o, c, disputed) > 0) {
        index |= 1 << c;
      }
      if (disputed) {
        disputedBits |= 1 << c;
      }
    }
    return index;
  }

  // The point of edge e of cube o when no crossing was recorded there: the
  // centre of the disputed corner's cell, the midpoint of both when both are
  // disputed; false when neither is.
  bool disputedEdgePoint(const t_Cell &o, int e, int disputedBits, DexelSampling::t_PointD &point) const
  {
    const int c0 = edge_corners[e].first, c1 = edge_corners[e].second;
    const bool d0 = (disputedBits >> c0) & 1, d1 = (disputedBits >> c1) & 1;
    if (!d0 && !d1) {
      return false;
    }
    const DexelSampling::t_PointD p0 = cellCentre(o, c0), p1 = cellCentre(o, c1);
    point = d0 && d1 ? (p0 + p1) * 0.5 : (d0 ? p0 : p1);
    return true;
  }

  static DexelSampling::t_PointD cellCentre(const t_Cell &o, int c)
  {
    const t_Cell &d = corners[c];
    return DexelSampling::t_PointD(o.x + d.x + 0.5, o.y + d.y + 0.5, o.z + d.z + 0.5);
  }

  // The crossing recorded on edge e of cube o (either key order), or null.
  const T_Crossing *findCrossing(const t_Cell &o, int e) const
  {
    const t_Cell p = o + edge_coords[e].first, q = o + edge_coords[e].second;
    auto it = m_Crossings.find(t_Edge(p, q));
    if (it == m_Crossings.end()) {
      it = m_Crossings.find(t_Edge(q, p));
    }
    return it == m_Crossings.end() ? nullptr : &it->second;
  }

  // The translation that places cell-unit positions times the voxel size
  // into the scene: m_Center - m_CubeSize / 2 on each axis.
  DexelSampling::t_Matrix cubePlacement() const
  {
    const float h = m_CubeSize / 2.0f;
    return DexelSampling::t_Matrix::translation(m_Center - DexelSampling::t_Point(h, h, h));
  }

  void resetSampling()
  {
    m_Crossings.clear();
    m_ActiveCubes.clear();
  }

private:
  std::vector<DexelSampling::t_Transition> m_Transitions;
};
