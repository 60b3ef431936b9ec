// The optimiser's phases, passes, marker editing and read-back.

#include "libsynthesizer/OptimizerGPU.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace lblsfsyn {

namespace {

// Voxels covered by one work group in the passes started through dispatchSingle.
const int c_GroupSize = 128;
// Texture units of optimize2 and sampleNeighbours.
enum e_Unit
{
  // The values are the unit numbers themselves. The first two must stay 0 and 1, since Optimize
  // binds these textures through GL_TEXTURE0 and GL_TEXTURE1.
  e_ExemplarUnit,
  e_FillUnit,
  e_NeighbourUnit,
  e_PlaneUnit,
  e_LayerUnit,
  e_VoxelUnit,
  e_StateUnit,
  e_NeighbourListUnit,
  e_OrientationUnit
};

} // namespace

// glFinish holds the CPU until the GPU is done; the barrier makes shader writes visible to
// whatever reads the buffers next, be it a shader, a texel fetch or a read-back.
void Optimizer::waitAndBarrier()
{
  glFinish();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void Optimizer::dispatchSingle(int count)
{
  // Rounds up, so 300 voxels take (300 + 127) / 128 = 3 groups. The last group reaches past the
  // range, which is why callers also pass the exact count in u_size or u_voxelCount.
  const int groups = (count + c_GroupSize - 1) / c_GroupSize;
  if (groups > 0) {
    glDispatchCompute(GLuint(groups), 1, 1);
  }
  waitAndBarrier();
}

// Only the ratio b / a is used, as the texture scale: (128, 64) gives 0.5. As the divisor, a must
// not be 0.
void Optimizer::SetMeasures(int a, int b)
{
  measureA_ = a;
  measureB_ = b;
}

// Clears choices and markers and deals new seeds. The fixed srand argument makes runs repeatable,
// but it also restarts the process-wide rand sequence. It does nothing in the GPU phase, where End
// would replace the host states anyway.
void Optimizer::ResetStates()
{
  if (gpuPhase_) {
    return;
  }
  std::srand(0);
  for (VoxelState &s : states_) {
    s.choice = t_Choice(-1, -1);
    s.marker = 0;
    s.randomSeed = uint32_t(std::rand());
  }
}

// Fixes the root's choice by hand, as an alternative to Randomize(1). A choice out of range is
// ignored and leaves the active level as it was.
void Optimizer::SetRoot(const t_Choice &choice)
{
  if (gpuPhase_ || levels_.empty()) {
    return;
  }
  if (choice.x >= 0 && choice.x < planeCount_ && choice.y >= 0 && choice.y < layerCount_) {
    states_[size_t(levels_[0].offset)].choice = choice;
    activeLevel_ = 0;
  }
}

// Clears the frozen and mode bits and keeps the solid bit. Only the host states change, so this
// belongs in the CPU phase: End overwrites them from the buffer.
void Optimizer::ResetMarkers()
{
  for (VoxelState &s : states_) {
    s.marker &= ~7;
  }
}

void Optimizer::StrictMode()
{
  for (VoxelState &s : states_) {
    // 4 is mode 2 shifted into bits 1-2. The frozen bit is cleared too, while the solid bit stays.
    s.marker = (s.marker & ~7) | 4;
  }
}

void Optimizer::ClearVoxelBehaviour(Marker::Behaviour b)
{
  if (gpuPhase_ || levels_.empty()) {
    return;
  }
  const RangeDescriptor finest = levels_.back();
  for (int32_t g = finest.offset; g < finest.offset + finest.count; ++g) {
    // Bit 0 is replaced by that of b, while the other bits of b are only added. A marker of 4 with
    // b = 1 becomes 5, and b = 0 just unfreezes the voxel.
    states_[size_t(g)].marker = (states_[size_t(g)].marker & ~1) | b;
  }
}

// Keys are indices within the finest level in its sorted order, and the given word replaces the
// whole marker. A key out of range throws, and entries handled before it stay written.
void Optimizer::MarkVoxels(const std::unordered_map<int, Marker> &markers)
{
  if (gpuPhase_) {
    return;
  }
  std::cout << "LevelDescriptor size" << levels_.size() << std::endl;
  if (levels_.empty()) {
    return;
  }
  const RangeDescriptor finest = levels_.back();
  for (const auto &entry : markers) {
    if (entry.first < 0 || entry.first >= finest.count) {
      throw LibOrn::Errors::Fatal("[Optimizer::MarkVoxels] voxel %d is outside the finest level (%d voxels)",
                                  entry.first, finest.count);
    }
    states_[size_t(finest.offset + entry.first)].marker = entry.second.value;
  }
}

// Carries the finest level's markers up to the given level, so that coarser passes can tell which
// regions to rework, then unfreezes what lies below those regions.
void Optimizer::PropagateMarkersToLevel(int level)
{
  if (gpuPhase_ || levels_.empty() || level < 0) {
    return;
  }
  const int finest = int(levels_.size()) - 1;
  for (int k = finest - 1; k >= level; --k) {
    const RangeDescriptor range = levels_[size_t(k)];
    for (int32_t g = range.offset; g < range.offset + range.count; ++g) {
      int mode = 0;
      for (int32_t c : tree_[size_t(g)].children) {
        mode = std::max(mode, (states_[size_t(c)].marker >> 1) & 3);
      }
      int32_t &marker = states_[size_t(g)].marker;
      // With no marked child the voxel is frozen with mode 0. Otherwise it gets 12, which is solid
      // (8) plus strict (4) and not frozen. Children marked 0 and 2 have modes 0 and 1, so their
      // parent becomes 12, and the level above then reads mode 2 from it.
      marker = (tree_[size_t(g)].children.empty() || mode == 0) ? ((marker & ~7) | 1) : 12;
    }
  }
  // Going from coarse to fine lets the unfreezing spread through the whole subtree, including
  // unmarked siblings of a marked voxel.
  for (int k = level; k <= finest; ++k) {
    const RangeDescriptor range = levels_[size_t(k)];
    for (int32_t g = range.offset; g < range.offset + range.count; ++g) {
      if ((states_[size_t(g)].marker & 1) == 0) {
        for (int32_t c : tree_[size_t(g)].children) {
          states_[size_t(c)].marker &= ~1;
        }
      }
    }
  }
}

// The level can only be lowered here, to redo finer levels from a coarser one. Raising it takes
// Upsample, which gives the new level its states.
void Optimizer::SetActiveLevel(int level)
{
  if (level >= 0 && level <= activeLevel_) {
    activeLevel_ = level;
  }
}

// Uploads the host states and enters the GPU phase. Without voxels, planes or layers it returns
// quietly, and the passes then do nothing either. Calling it again without End would overwrite the
// GPU's results with older host states.
void Optimizer::Begin()
{
  if (levels_.empty() || planeCount_ == 0 || layerCount_ == 0) {
    return;
  }
  statesBuffer_.Write(states_.data(), states_.size(), 0);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  LIBORN_GL_CHECK_ERROR;
  // Binding points 0 to 7 stay in place for the whole phase, and End releases them. Point 8 is
  // used only within Optimize.
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, voxelsBuffer_.GetBufferId());
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, statesBuffer_.GetBufferId());
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, parentsBuffer_.GetBufferId());
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, neighborsBuffer_.GetBufferId());
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, planesBuffer_.GetBufferId());
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, layersBuffer_.GetBufferId());
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 6, uvsBuffer_.GetBufferId());
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, vectorfieldBuffer_.GetBufferId());
  gpuPhase_ = true;
}

void Optimizer::End()
{
  glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
  if (gpuPhase_) {
    // This has to come first, as the pass needs the bindings released below and returns at once
    // when gpuPhase_ is false.
    UpdateUVs();
  }
  for (int b = 7; b >= 0; --b) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(b), 0);
  }
  // The read-back happens in the CPU phase as well, so End then discards host edits that Begin has
  // not uploaded.
  if (statesBuffer_.IsValid() && !states_.empty()) {
    states_ = statesBuffer_.Read<VoxelState>(states_.size());
  }
  if (uvsBuffer_.IsValid() && !uvs_.empty()) {
    uvs_ = uvsBuffer_.Read<t_Vec2>(uvs_.size());
  }
  gpuPhase_ = false;
  glFinish();
}

// Recomputes the UVs from the root to the active level. Finer levels are left out, as their
// choices are not current.
void Optimizer::UpdateUVs()
{
  if (!gpuPhase_) {
    return;
  }
  const float s = GetTextureScale();
  shaders_->updateResult.begin();
  shaders_->updateResult.u_textureScale.set(s, s);
  for (int k = 0; k <= activeLevel_ && size_t(k) < levels_.size(); ++k) {
    shaders_->updateResult.u_resolution.set(1 << k);
    shaders_->updateResult.u_offset.set(levels_[size_t(k)].offset);
    shaders_->updateResult.u_size.set(levels_[size_t(k)].count);
    dispatchSingle(levels_[size_t(k)].count);
  }
  shaders_->updateResult.end();
}

// Hands the choices of level - 1 down to this level, which becomes the active one. With level 2
// active, 3 is accepted and 4 ignored, because its parents have not been processed; 1 is accepted
// too and steps back.
void Optimizer::Upsample(int level)
{
  if (!gpuPhase_ || level <= 0 || level >= int(levels_.size()) || level > activeLevel_ + 1) {
    return;
  }
  timer_->start();
  shaders_->upsample2.begin();
  shaders_->upsample2.u_offset.set(levels_[size_t(level)].offset);
  shaders_->upsample2.u_size.set(levels_[size_t(level)].count);
  dispatchSingle(levels_[size_t(level)].count);
  shaders_->upsample2.end();
  const uint64_t ns = timer_->stopNanoseconds();
  LIBORN_GL_CHECK_ERROR;
  activeLevel_ = level;
  // Rounds up to whole milliseconds, so 2000001 ns count as 3. The other passes round down.
  totals_.upsampleMs += (ns + 999999) / 1000000;
}

void Optimizer::Randomize(float randomness)
{
  if (!gpuPhase_) {
    return;
  }
  // Before any level is active, only a randomness of exactly 1 is accepted, and it opens the root
  // level. A smaller value would have no earlier choice to vary.
  if (randomness == 1.0f && activeLevel_ == -1) {
    activeLevel_ = 0;
  } else if (activeLevel_ < 0) {
    return;
  }
  const RangeDescriptor range = levels_[size_t(activeLevel_)];
  timer_->start();
  auto &p = shaders_->randomize2;
  p.begin();
  p.u_randomness.set(randomness);
  p.u_normalDeviationAngle.set(normalDeviationAngle_);
  p.u_voxelOffset.set(range.offset);
  p.u_voxelCount.set(range.count);
  p.u_planeCount.set(planeCount_);
  p.u_layerCount.set(layerCount_);
  dispatchSingle(range.count);
  p.end();
  LIBORN_GL_CHECK_ERROR;
  totals_.randomizeMs += timer_->stopNanoseconds() / 1000000;
}

// Runs one optimisation pass over the active level. For each run, sampleNeighbours fills the
// neighbour table and optimize2 then reads it to choose new states.
void Optimizer::Optimize(const OptimizationSetting &setting)
{
  if (!gpuPhase_ || activeLevel_ < 0) {
    return;
  }
  // The voxels of a batch never read each other's states, so a batch may
  // be optimised in runs; each run first tabulates its neighbours.
  const std::vector<RangeDescriptor> runs = tableRuns(activeLevel_);
  // Buffers may have new storage since the last pass: every view is
  // attached for the pass and detached after it.
  const struct
  {
    BufferTexture &view;
    const qel::OpenGL::Buffer &buffer;
    GLenum format;
    e_Unit unit;
  } views[] = {{*neighbourTable_, neighbourTableBuffer_, GL_RGBA32F, e_NeighbourUnit},
               {*planeTable_, planesBuffer_, GL_RGBA32F, e_PlaneUnit},
               {*layerTable_, layersBuffer_, GL_RGBA32F, e_LayerUnit},
               {*voxelTable_, voxelsBuffer_, GL_RGBA32I, e_VoxelUnit},
               {*stateTable_, statesBuffer_, GL_RGBA32I, e_StateUnit},
               {*neighbourList_, neighborsBuffer_, GL_R32I, e_NeighbourListUnit},
               {*orientationTable_, vectorfieldBuffer_, GL_RGBA32F, e_OrientationUnit}};
  GLint texels = 0;
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &texels);
  for (const auto &v : views) {
    // Sizes are counted in texels of 16 bytes, or 4 for GL_R32I. Checking before the timer starts
    // and anything is bound means that a failure leaves no GL state behind.
    const uint64_t records = v.buffer.GetSize() / (v.format == GL_R32I ? 4 : 16);
    if (records > uint64_t(texels)) {
      throw LibOrn::Errors::Fatal(
          "[Optimizer::Optimize] %llu records are more than a buffer texture holds (%d)",
          (unsigned long long)records, int(texels));
    }
  }
  timer_->start();
  const int t = GetTextureIndex(activeLevel_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, t >= 0 && colorTextures_[size_t(t)] ? colorTextures_[size_t(t)]->id : 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, t >= 0 && fillTextures_[size_t(t)] ? fillTextures_[size_t(t)]->id : 0);
  glActiveTexture(GL_TEXTURE0);
  for (const auto &v : views) {
    v.view.attach(v.buffer, v.format);
    v.view.bind(v.unit);
  }
  // The table is bound twice: as a storage buffer for writing and, through its view, as a buffer
  // texture for reading.
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 8, neighbourTableBuffer_.GetBufferId());
  LIBORN_GL_CHECK_ERROR;
  const float s = GetTextureScale();
  // The uniforms both programs share.
  auto shared = [&](auto &program) {
    program.u_exemplar.set(int(e_ExemplarUnit));
    program.u_examplarFill.set(int(e_FillUnit));
    program.u_planeTable.set(int(e_PlaneUnit));
    program.u_layerTable.set(int(e_LayerUnit));
    program.u_voxelTable.set(int(e_VoxelUnit));
    program.u_stateTable.set(int(e_StateUnit));
    program.u_neighbourList.set(int(e_NeighbourListUnit));
    program.u_textureScale.set(s, s);
    program.u_planeCount.set(planeCount_);
    program.u_layerCount.set(layerCount_);
    program.u_resolution.set(1 << activeLevel_);
  };
  auto &q = shaders_->sampleNeighbours;
  q.begin();
  shared(q);
  q.end();
  auto &p = shaders_->optimize2;
  p.begin();
  shared(p);
  p.u_neighbourTable.set(int(e_NeighbourUnit));
  p.u_orientationTable.set(int(e_OrientationUnit));
  p.u_borderSize.set(borderSize_);
  p.u_normalDeviationAngle.set(normalDeviationAngle_);
  // Dividing by the sum makes the weights add up to 1, so only their proportions matter: impacts
  // of 2, 1 and 1 with the rest 0 become 0.5, 0.25 and 0.25. The sum must not be 0.
  const float sum = setting.colorImpact + setting.featureDistanceImpact + setting.normalImpact +
                    setting.histogramImpact + setting.borderImpact + setting.orientationImpact;
  p.u_colorImpact.set(setting.colorImpact / sum);
  p.u_featureDistanceImpact.set(setting.featureDistanceImpact / sum);
  p.u_normalImpact.set(setting.normalImpact / sum);
  p.u_histogramImpact.set(setting.histogramImpact / sum);
  p.u_borderImpact.set(setting.borderImpact / sum);
  p.u_orientationImpact.set(setting.orientationImpact / sum);
  p.end();
  LIBORN_GL_CHECK_ERROR;
  // Uniforms keep their values between dispatches, so only the range and the base change per run.
  // Batches go one after another, and a later batch sees the choices made by the earlier ones.
  for (const RangeDescriptor &run : runs) {
    // Start of the first voxel's list in the neighbour array. The lists of a run are contiguous,
    // so subtracting this base makes table positions start at 0 for every run.
    const int32_t base = neighborArray_[2 * size_t(run.offset) + 1];
    q.begin();
    q.u_offset.set(run.offset);
    q.u_size.set(run.count);
    q.u_tableBase.set(base);
    dispatchSingle(run.count);
    q.end();
    p.begin();
    p.u_offset.set(run.offset);
    p.u_size.set(run.count);
    p.u_tableBase.set(base);
    // One work group per voxel here, not one per 128 as in dispatchSingle.
    glDispatchCompute(GLuint(run.count), 1, 1);
    waitAndBarrier();
    p.end();
  }
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 8, 0);
  for (const auto &v : views) {
    BufferTexture::unbind(v.unit);
    // Detaching keeps the views from holding on to storage that a buffer replaces later.
    v.view.detach();
  }
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  totals_.optimizeMs += timer_->stopNanoseconds() / 1000000;
  LIBORN_GL_CHECK_ERROR;
}

// Walks each batch and opens a new run when the next voxel would exceed the cap. With a cap of 10
// and voxels of 2, 1 and 1 neighbours, the needs are 6, 3 and 3 texels: the first two share a run
// of 9 and the third starts another.
std::vector<Optimizer::RangeDescriptor> Optimizer::tableRuns(int level)
{
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &limit);
  const int64_t cap = std::min<int64_t>(tableTexels_, limit);
  std::vector<RangeDescriptor> runs;
  // Starts at 1 so that the table gets storage even if no voxel has a neighbour, as at the root.
  int64_t largest = 1;
  for (const RangeDescriptor &batch : batches_[size_t(level)]) {
    int64_t texels = 0;
    for (int32_t g = batch.offset; g < batch.offset + batch.count; ++g) {
      const int64_t own = 3 * int64_t(neighborArray_[2 * size_t(g)]);
      // The first test keeps runs from crossing batches. A voxel too large for the cap still gets
      // a run of its own.
      if (g == batch.offset || texels + own > cap) {
        runs.push_back(RangeDescriptor{g, 0});
        texels = 0;
      }
      ++runs.back().count;
      texels += own;
      largest = std::max(largest, texels);
    }
  }
  // The storage only grows, so smaller levels reuse it.
  if (neighbourTableBuffer_.GetSize() < uint64_t(largest) * sizeof(t_Vec4)) {
    neighbourTableBuffer_.Resize<t_Vec4>(uint64_t(largest));
  }
  return runs;
}

// In the GPU phase, End followed by Begin fetches the current states first. An id used before is
// overwritten. The active level is not recorded.
void Optimizer::Record(int id)
{
  if (gpuPhase_) {
    End();
    Begin();
  }
  records_[id] = states_;
}

void Optimizer::MatchRecord(int id)
{
  auto it = records_.find(id);
  if (it == records_.end()) {
    return;
  }
  const bool wasGPU = gpuPhase_;
  if (wasGPU) {
    End();
  }
  // A record taken with a different number of voxels no longer fits, and the states then stay as
  // they are. The swap comes after End, which would overwrite it, and before Begin, which uploads
  // it.
  if (it->second.size() == states_.size()) {
    states_ = it->second;
  }
  if (wasGPU) {
    Begin();
  }
}

namespace {

void checkLevel(const std::vector<Optimizer::RangeDescriptor> &levels, int level, const char *what)
{
  if (level < 0 || size_t(level) >= levels.size()) {
    throw LibOrn::Errors::Fatal("[Optimizer::%s] level %d does not exist (%d levels)", what, level,
                                int(levels.size()));
  }
}

template <class T> std::vector<T> slice(const std::vector<T> &all, const Optimizer::RangeDescriptor &r)
{
  return std::vector<T>(all.begin() + r.offset, all.begin() + r.offset + r.count);
}

} // namespace

// The read-back methods copy one level out of the host lists. States and UVs are those of the last
// End, so in the GPU phase they lag behind the passes run since.
std::vector<Voxel2> Optimizer::GetVoxels(int level) const
{
  checkLevel(levels_, level, "GetVoxels");
  return slice(voxels_, levels_[size_t(level)]);
}

std::vector<t_Vec2> Optimizer::GetUVs(int level) const
{
  checkLevel(levels_, level, "GetUVs");
  return slice(uvs_, levels_[size_t(level)]);
}

std::vector<Optimizer::t_Choice> Optimizer::GetChoices(int level) const
{
  checkLevel(levels_, level, "GetChoices");
  std::vector<t_Choice> out;
  for (const VoxelState &s : slice(states_, levels_[size_t(level)])) {
    out.push_back(s.choice);
  }
  return out;
}

Optimizer::t_Choice Optimizer::GetChoice(int index, int level) const
{
  checkLevel(levels_, level, "GetChoice");
  if (index < 0 || index >= levels_[size_t(level)].count) {
    throw LibOrn::Errors::Fatal("[Optimizer::GetChoice] voxel %d is outside level %d", index, level);
  }
  return states_[size_t(levels_[size_t(level)].offset + index)].choice;
}

std::vector<int> Optimizer::GetChoiceIds(int level) const
{
  std::vector<int> out;
  for (const t_Choice &c : GetChoices(level)) {
    // Ids count the layers plane by plane. With 16384 layers the choice (2, 5) is 5 + 2 * 16384 =
    // 32773, and ChoiceFromId undoes this by division and remainder. A voxel without a choice
    // gives -1.
    out.push_back(c.x == -1 || c.y == -1 ? -1 : c.y + c.x * layerCount_);
  }
  return out;
}

int Optimizer::IdFromChoice(const t_Choice &c) const
{
  return (c.x >= 0 && c.x < planeCount_ && c.y >= 0 && c.y < layerCount_) ? c.y + c.x * layerCount_ : -1;
}

Optimizer::t_Choice Optimizer::ChoiceFromId(int id) const
{
  if (id < 0 || layerCount_ == 0 || id >= planeCount_ * layerCount_) {
    return t_Choice(-1, -1);
  }
  return t_Choice(id / layerCount_, id % layerCount_);
}

std::vector<int> Optimizer::GetPlaneChoices(int level) const
{
  std::vector<int> out;
  for (const t_Choice &c : GetChoices(level)) {
    out.push_back(c.x);
  }
  return out;
}

// Reads the GPU buffer, whereas GetPlane reads the host list; InitPlanes and AdjustPlanes write
// both.
std::vector<Plane> Optimizer::GetPlanes() const
{
  std::vector<Plane> out = planesBuffer_.Read<Plane>(size_t(planeCount_));
  LIBORN_GL_CHECK_ERROR;
  return out;
}

std::vector<Layer> Optimizer::GetLayers() const
{
  std::vector<Layer> out = layersBuffer_.Read<Layer>(size_t(layerCount_));
  LIBORN_GL_CHECK_ERROR;
  return out;
}

} // namespace lblsfsyn
