#pragma once
// CSGTreeDexelDistanceField: the signed distance to the surface of a CSG
// scene on a cubic voxel grid, one byte per voxel, with the matrix placing
// the grid in the scene.  The solid is read from dexels along the three
// axes; every surface crossing becomes a seed; a jump flood on the GPU
// gives every voxel its nearest seed; the distance to it, signed by a
// majority vote of the three axis samplings, is encoded as
//   0                          no seed (no surface found)
//   trunc(128 + v), 255        outside, v = distance mm x scale (255 from 127 on)
//   trunc(128 - v), 1          inside (1 from 127 on)
// so 128 is the surface from both sides.
//
// The jump-flooding programs (three variants, one per search mode) and the
// unit quad are shared by every object: init() after the OpenGL context
// exists, terminate() before it goes.  Main thread only.

#include "libcsgtree/CSGTreeTypes.h"

#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"

#include "AutoBindShader/csg_volume_jump_flooding.h"

#include <vector>

class CSGTreeDexelDistanceField
{
public:
  typedef LibOrn::Math::Tuple<float, 3> t_Seed;
  typedef LibOrn::Memory::Array::Array3D<int> t_FloodGrid;
  typedef LibOrn::Memory::Array::Array3D<LibOrn::Math::Tuple<unsigned char, 1>> t_Bytes;
  typedef AutoBindShader::Shader<AutoBindShader::csg_volume_jump_flooding_precompiled> t_JfaProgram;

  struct t_JfaContext
  {
    t_JfaProgram m_Jfa3D;
    t_JfaProgram m_JfaZ;
    t_JfaProgram m_JfaXY;
  };

  // The search of the flood: along z only (wins), in the xy plane only, or
  // (both clear) in 3D.  The stored distance is always the 3D distance to
  // the seed found.
  bool m_OnlyZ = false;
  bool m_OnlyXY = false;

  static t_JfaContext *s_Context;
  static LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleQuad> s_SimpleQuad;

  // Compiles the three variants and creates the quad (the first flood does
  // it when nobody did); a second call is a programming error (assertion
  // "s_Context == NULL").
  static void init();
  // Releases them (assertion "s_Context != NULL" without init).
  static void terminate();

  // The field of tree wrapped in a brush node numbered brush.  Exactly one
  // of voxSizeMM and resolution is non-zero on entry (assertions
  // otherwise):
  //  - voxel-size form (voxSizeMM > 0): border voxels of margin around the
  //    solid (negative: ceil(max(1, vs) / vs) + 1); out is cut to the
  //    solid's voxels plus the border; resolution receives the grid size;
  //  - resolution form (resolution > 0): border ignored; out is the whole
  //    res^3 grid; voxSizeMM receives the voxel size.
  // scale: byte units per mm.  matrix: output-local mm to world mm.
  // Errors: Fatal "Invalid pointer !" for an empty scene, "Out of GPU
  // memory", std::bad_array_new_length for grids above 536,870,911 voxels
  // (before any GPU pass); out and the sizes are then left as they were.
  void run(t_CSGTreeHandle tree, int brush, int border, t_Bytes &out, LibOrn::Math::Matrix4x4<float> &matrix,
           float &voxSizeMM, int &resolution, float scale);
  // Voxel-size form with brush 0 and scale 32: a CSGTree_volume of the
  // bytes (threshold 0.5, voxel size on all three axes) placed by the
  // matrix.
  t_CSGTreeHandle run(t_CSGTreeHandle tree, float voxSizeMM, int border);

  // Replaces every cell (-1 or a seed index) by the index of its nearest
  // seed under the search mode, by jump flooding on the GPU.  Seeds are in
  // grid coordinates (cell (x, y, z) has its centre at (x + .5, y + .5,
  // z + .5)).  Nothing happens without seeds.  Needs init().  A buffer the
  // GPU cannot map throws Fatal; GL errors throw GLException; everything
  // made here is released either way.
  void jfa_gpu(t_FloodGrid &grid, const std::vector<t_Seed> &seeds);
  // The same scheme on the CPU, in place (a seed may travel further within
  // one pass than on the GPU); one "." per pass on standard error.
  void jfa_cpu(t_FloodGrid &grid, const std::vector<t_Seed> &seeds);

  // The strides of the flood over a grid whose largest size is m: the
  // largest power of two not above m, halving down to 1; none for m <= 0.
  static std::vector<int> strides(int m);
  // The byte of a voxel at distance distMM (>= 0) inside or outside.
  static unsigned char encode(double distMM, float scale, bool inside);
  // The automatic border of the voxel-size form for voxels of vs mm.
  static int automaticBorder(float vs);
  // Largest number of flood cells (a resolution of 812).
  static const uint64_t c_MaxCells = 536870911ull;
};
