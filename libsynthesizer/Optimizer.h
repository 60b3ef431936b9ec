#pragma once
// The multi-level GPU optimiser of by-example surface synthesis.  Every
// voxel of a voxel hierarchy (finest level first in one global list, the
// root last) gets a choice (projection plane, texture layer); the exemplar
// seen through the choices covers the surface.  Host lists mirror the GPU
// buffers record for record.
//
// Use: InitExemplar, InitVoxels, InitPlanes (any order), ResetStates,
// SetRoot, Begin, Randomize(1), then per level Upsample, Randomize,
// Optimize..., End, and read back with GetVoxels / GetUVs / GetChoices.
// Main thread with a current OpenGL 4.3 context.

#include "libsynthesizer/DebugRenderer.h"
#include "libsynthesizer/SynthBuffer.h"
#include "libsynthesizer/SynthesisTypes.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace lblsfsyn {

// Index 0..31 of the highest set bit of v (as 32 unsigned bits), -1 for 0.
int highestBitSet(int v);
// Set bits among the 32 bits of v.
int bitCount(int v);
// ((i mod n) + n) mod n.
int sampleRepeat(int i, int n);

class Optimizer
{
public:
  typedef LibOrn::Image::Image_generic<unsigned char, 3> t_ColorImage;
  typedef LibOrn::Image::Image_generic<float, 1> t_FillImage;
  typedef LibOrn::Math::Tuple<int, 2> t_Choice;

  struct VoxelState
  {
    t_Choice choice; // (plane, layer); (-1, -1) for none
    uint32_t randomSeed;
    int32_t marker;
  };
  static_assert(sizeof(VoxelState) == 16, "GPU layout");

  // Marker word: bit 0 frozen, bits 1-2 mode (0 plain, 1 fill-guided,
  // 2 strict), bit 3 solid.
  struct Marker
  {
    typedef int32_t Behaviour;
    int32_t value;
  };

  struct RangeDescriptor
  {
    int32_t offset;
    int32_t count;
  };

  struct TreeNode
  {
    int32_t parent = -1;
    std::vector<int32_t> children;
    std::vector<int32_t> neighbors;
  };

  struct OptimizationSetting
  {
    float colorImpact;
    float featureDistanceImpact;
    float orientationImpact;
    float borderImpact;
    float normalImpact;
    float histogramImpact;
  };

  // Byte and time totals of the run so far.
  struct Totals
  {
    uint64_t voxelBytes = 0, exemplarBytes = 0, planeBytes = 0, layerBytes = 0, spareBytes = 0;
    uint64_t upsampleMs = 0, randomizeMs = 0, optimizeMs = 0;
  };

  Optimizer();
  ~Optimizer();
  Optimizer(const Optimizer &) = delete;
  Optimizer &operator=(const Optimizer &) = delete;

  // ---- Exemplar, hierarchy, planes (host side, then uploaded)
  // Colour and fill pyramids (each level the 2 x 2 average of the previous
  // one) and their textures.  Fatal for an empty exemplar or fill image.
  void InitExemplar(const t_ColorImage &exemplar, const t_FillImage &fill, float borderSize);
  // The hierarchy of levels finest..0 over the voxels of the 2^finest grid.
  // Fatal for an empty list or a negative level.
  void InitVoxels(const std::vector<Voxel2> &voxels, int finest);
  void InitPlanes();
  void AdjustPlanes();
  void InitVectorfield(const t_Vec3 &direction);
  void InitVectorfield(const std::vector<t_Vec3> &directions);

  // ---- Editing (CPU phase unless stated)
  void SetMeasures(int a, int b);
  void ResetStates();
  void SetRoot(const t_Choice &choice);
  void ResetMarkers();
  void StrictMode();
  void ClearVoxelBehaviour(Marker::Behaviour b);
  void MarkVoxels(const std::unordered_map<int, Marker> &markers);
  void PropagateMarkersToLevel(int level);
  void SetActiveLevel(int level);

  // ---- Phases and passes
  void Begin();
  void End();
  void Upsample(int level);
  void Randomize(float randomness);
  void Optimize(const OptimizationSetting &setting);
  void UpdateUVs();
  void Record(int id);
  // Puts the states recorded under id back (through End/Begin in the GPU
  // phase); nothing for an unknown id.
  void MatchRecord(int id);

  // The most texels (16 bytes each, three a neighbour) of the neighbour
  // table that one run of a batch fills, at least one voxel's worth
  // whatever the limit; 2^21 (32 MB) by default.  The voxels of a batch
  // never read each other's states, so smaller limits only cut batches
  // into more runs.
  void SetTableTexelLimit(int64_t texels) { tableTexels_ = texels; }

  // ---- Read-back
  std::vector<Voxel2> GetVoxels(int level) const;
  std::vector<t_Vec2> GetUVs(int level) const;
  std::vector<t_Choice> GetChoices(int level) const;
  t_Choice GetChoice(int index, int level) const;
  std::vector<int> GetChoiceIds(int level) const;
  int IdFromChoice(const t_Choice &choice) const;
  t_Choice ChoiceFromId(int id) const;
  std::vector<int> GetPlaneChoices(int level) const;
  std::vector<Plane> GetPlanes() const;
  Plane GetPlane(int i) const { return planes_[size_t(i)]; }
  std::vector<Layer> GetLayers() const;
  Layer GetLayer(int i) const { return layers_[size_t(i)]; }
  int GetTextureIndex(int level) const;
  t_ColorImage GetColorImage(int level) const;
  t_FillImage GetFillImage(int level) const;
  float GetTextureScale() const { return (1.0f / float(measureA_)) * float(measureB_); }

  // ---- Inspection
  int ActiveLevel() const { return activeLevel_; }
  bool InGPUPhase() const { return gpuPhase_; }
  int PlaneCount() const { return planeCount_; }
  int LayerCount() const { return layerCount_; }
  const std::vector<RangeDescriptor> &Levels() const { return levels_; }
  const std::vector<std::vector<RangeDescriptor>> &Batches() const { return batches_; }
  const std::vector<TreeNode> &Tree() const { return tree_; }
  const std::vector<t_Vec4> &Vectorfield() const { return vectorfield_; }
  const std::vector<VoxelState> &States() const { return states_; }
  std::vector<VoxelState> &States() { return states_; }
  const std::vector<int32_t> &NeighborArray() const { return neighborArray_; }
  size_t ColorPyramidSize() const { return colorPyramid_.size(); }
  size_t TextureSlots() const { return colorTextures_.size(); }
  bool HasColorTexture(size_t slot) const
  {
    return slot < colorTextures_.size() && colorTextures_[slot] != nullptr;
  }
  const t_ColorImage &ColorPyramid(size_t k) const { return *colorPyramid_[k]; }
  const t_FillImage &FillPyramid(size_t k) const { return *fillPyramid_[k]; }
  const Totals &GetTotals() const { return totals_; }
  qel::Visualization::DebugRenderer &Debug() { return *debugRenderer_; }

  struct Texture;
  struct BufferTexture;
  struct Programs;
  class Timer;

private:
  void dispatchSingle(int count);
  void waitAndBarrier();
  // The batches of a level cut into runs of voxels whose neighbour table
  // fits the table's texel limit; makes the table's storage large enough.
  std::vector<RangeDescriptor> tableRuns(int level);

  LibOrn::Memory::Pointer::AutoPtr<qel::Visualization::DebugRenderer> debugRenderer_;
  Totals totals_;
  int activeLevel_;
  bool gpuPhase_;
  int neighborhoodSize_;
  int planeCount_;
  int layerCount_;
  float normalDeviationAngle_;

  std::unique_ptr<Timer> timer_;
  qel::OpenGL::Buffer voxelsBuffer_, vectorfieldBuffer_, statesBuffer_, parentsBuffer_, neighborsBuffer_,
      planesBuffer_, layersBuffer_, uvsBuffer_;
  std::vector<std::shared_ptr<Texture>> colorTextures_;
  std::vector<std::shared_ptr<Texture>> fillTextures_;
  std::unique_ptr<Programs> shaders_;
  // Per neighbour of the voxels of one run of a batch, what the costs of
  // optimize2 take from it whatever the candidate (sampleNeighbours).
  qel::OpenGL::Buffer neighbourTableBuffer_;
  int64_t tableTexels_;
  std::unique_ptr<BufferTexture> neighbourTable_, planeTable_, layerTable_, voxelTable_, stateTable_,
      neighbourList_, orientationTable_;

  std::vector<std::vector<RangeDescriptor>> batches_;
  std::vector<RangeDescriptor> levels_;
  std::vector<Voxel2> voxels_;
  std::vector<t_Vec4> vectorfield_;
  std::vector<t_Vec2> uvs_;
  std::vector<VoxelState> states_;
  std::vector<TreeNode> tree_;
  std::vector<int32_t> neighborArray_;
  std::vector<Plane> planes_;
  std::vector<Layer> layers_;
  std::vector<std::shared_ptr<t_ColorImage>> colorPyramid_;
  std::vector<std::shared_ptr<t_FillImage>> fillPyramid_;
  float borderSize_;
  std::unordered_map<int, std::vector<VoxelState>> records_;
  int measureA_;
  int measureB_;
};

} // namespace lblsfsyn
