#pragma once
// The synthesizer front end: voxelises a mesh surface at 2^levels cells per
// side, runs the multi-level optimiser over it with an exemplar image, and
// writes the result as an occupancy grid (one byte per cell, 0 solid, 255
// empty) and a colour grid (three bytes per cell), optionally thickening the
// shell inward.  init and synthesize may be repeated on one object.
// Main thread with a current OpenGL 4.3 context.

#include "libsynthesizer/Optimizer.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Cell hash of the thickening: x 73856093 ^ y 471943 ^ z 83492791 (32-bit wrap).
uint32_t hashFunc3D(int x, int y, int z);

class Synthesizer
{
public:
  typedef LibOrn::Memory::Array::Array3D<LibOrn::Math::Tuple<unsigned char, 1>> t_Occupancy;
  typedef LibOrn::Memory::Array::Array3D<LibOrn::Math::Tuple<unsigned char, 3>> t_Colours;

  struct Voxel
  {
    int32_t x, y, z;
    LibOrn::Math::Tuple<float, 3> normal;
    uint8_t solid;
    LibOrn::Math::Tuple<unsigned char, 3> color;
  };

  struct VoxelPickState
  {
    bool flagA = false, flagB = false;
    int32_t valueA = 0, valueB = 0;
    float weight = 1.0f;
    std::unordered_map<int, int32_t> picks;
    std::unordered_map<int, int> indexOfId_;
    std::vector<int> ids_;
  };

  // Priority of a cell in ThickenSurface: fewer steps first, then the cell
  // most directly behind its source, then solid sources, then low sources.
  struct Score
  {
    double distance;
    float alignment;
    uint8_t solid;
    int32_t source;
    bool operator<(const Score &o) const;
  };

  Synthesizer();
  ~Synthesizer();
  Synthesizer(const Synthesizer &) = delete;
  Synthesizer &operator=(const Synthesizer &) = delete;

  // Voxelises the mesh (Fatal for a null mesh or one without triangles) and
  // loads the exemplar (Fatal "loadImage<> - Image format mismatch! (...)"
  // for one that is not 8-bit RGB), reduced to black and white unless
  // keepColours.
  void init(LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> mesh,
            const std::string &exemplarFile, int levels, bool keepColours);
  void LoadTexture(const std::string &file, float borderSize, bool binarize);
  void SwitchLevel(int level);
  void synthesize();
  std::vector<Voxel> RetrieveVoxelsFromOptimizer();
  static std::vector<Voxel> ThickenSurface(const std::vector<Voxel> &voxels, int resolution, float thickness);
  // Grids of 2^levels cells per side; either may be null.
  void dump(LibOrn::Memory::Pointer::AutoPtr<t_Occupancy> occupancy,
            LibOrn::Memory::Pointer::AutoPtr<t_Colours> colours, float thickness);
  // The voxels as a MagicaVoxel ".vox" file (written under a temporary name
  // and renamed); Fatal naming the file when it cannot be written.
  void dumpVoxelsInFile(const std::string &fileName);
  // The .vox bytes of a voxel list (coordinates reduced to bytes).
  static std::vector<uint8_t> voxBytes(const std::vector<Voxel> &voxels);

  int Levels() const { return levels_; }
  lblsfsyn::Optimizer &GetOptimizer() { return *optimizer_; }
  const LibOrn::Image::ImageRGB *Exemplar() const { return exemplar_.isNull() ? nullptr : exemplar_.raw(); }
  // Levels and Optimize calls per level of the schedule (levels 1 to 9).
  std::vector<int> iterations_;
  std::vector<float> randomness_;

private:
  VoxelPickState pickState_;
  std::unordered_set<int> solidMarks_;
  std::unordered_set<int> spareMarks_;
  float measureA_;
  float measureB_;
  float borderSize_;
  LibOrn::Memory::Pointer::AutoPtr<lblsfsyn::Optimizer> optimizer_;
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Image::ImageRGB> exemplar_;
  int levels_;
  lblsfsyn::Optimizer::OptimizationSetting setting_;
};
