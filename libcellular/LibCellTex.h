#pragma once
// LibCellTex: cells spread over the surface of a shape on the GPU.  Surface
// samples (fragments of a triangle mesh rasterised from three axes, or points
// in GPU buffers) are normalised into the unit cube; a
// two-level tree of grid cells gets one site per occupied leaf cell; Lloyd
// steps move each site to the mean of the samples nearest to it and fit a
// plane to them.  Usage: Reset, Buildtree, Iter (a number of times),
// GetCentroids.  Every operation needs the OpenGL context current (main
// thread).
//
// After the build the samples are captured once, grouped by leaf cell
// (unless there are more than m_MaxCapturedSamples), and the steps run over
// chunks of them: each chunk keeps only the neighbour sites that can be
// nearest to some point of its box and sums its samples per site before
// the atomic additions.  The sums are those of the raster program bit for
// bit; the raster program draws the samples in every step when they are
// not captured.
//
// The passes draw a quad into a render target only to run fragment
// programs; all results go through image load/store on five buffers:
// the tree node pool, the site counter, the node counter, the per-site
// accumulation records (11 int32, 16.16 fixed point) and the site records
// (7 floats: centre, normal, farthest sample distance).

#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/GPUMesh/MeshRenderer.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <memory>
#include <utility>
#include <vector>

class LibCellTex
{
public:
  struct t_centroid
  {
    float center[3]; // unit cube of the tree
    float normal[3]; // unit length ((0, 0, 1) where the samples span no plane)
    float farthest;  // farthest sample, in the box's units over the fill factor
  };
  typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::GLHelpers::GLTexBuffer> t_BufferPtr;
  typedef std::vector<std::pair<t_BufferPtr, int>> t_Fragments;
  typedef LibOrn::Geometry::AAB<3, float> t_Box;
  typedef LibOrn::Mesh::MeshRenderer<LibOrn::Mesh::MVF_POSITION<float, 3>> t_MeshRenderer;
  typedef LibOrn::Memory::Pointer::AutoPtr<t_MeshRenderer> t_MeshPtr;

  // Mesh: a position-only GPU mesh; trsf places it in the frame of box (the
  // shape's box after trsf).  Every triangle is rasterised, in m_NumTiles^2
  // tiles of the render target, from the axis its normal is closest to; each
  // fragment is one sample.  A null mesh gives a generator without samples
  // (the sample-buffer constructor starts with it).  The box and the density
  // as below.
  LibCellTex(t_MeshPtr mesh, const t_Box &box, float density, const LibOrn::Math::Matrix4x4<float> &trsf);
  // Samples: buffers of three R32F floats per point, in the frame of box,
  // with their point counts.  The density sets the levels and the fill
  // factor (levelsOf).  A box that is empty or of zero extent has no finite
  // normalisation: Fatal "[LibCellTex] the sample box is empty or has no
  // extent".  Compiles the programs.
  LibCellTex(const t_Box &box, float density, const t_Fragments &fragments);
  ~LibCellTex();
  LibCellTex(const LibCellTex &) = delete;
  LibCellTex &operator=(const LibCellTex &) = delete;

  // The root level p0 and the fill factor g of a density: p0 = 3 + clamp(
  // trunc(density) - 1, 0, 2); g = 0.35 + 0.65 clamp(density - a, 0, 1).
  static void levelsOf(float density, int &rootLevelPow, float &scale);

  // (Re)creates the buffers and zeroes the counters and the root node.
  void Reset();
  // Inserts every sample; one site per occupied leaf cell; captures the
  // samples; then Update.
  // Prints "allocated node memory = N bytes" and "m_NumCentroids = N".
  // More sites than the site pool holds: Fatal "[LibCellTex] N cells
  // exceed the pool of M sites (use a lower density)"; likewise for nodes.
  void Buildtree();
  void Raster();
  void Update();
  // Zeroes the first `bytes` bytes (all of it when negative).
  void Clear(LibOrn::GLHelpers::GLTexBuffer &buffer, int bytes);
  // Clear of the accumulation records, the Lloyd sums (over the captured
  // samples, else Raster), Update.
  void Iter();
  // The sites (site i + 1 at i), the matrix from the unit cube back to the
  // box's frame, and the radius scale (1).
  void GetCentroids(LibOrn::Memory::Array::Array<t_centroid> &sites, LibOrn::Math::Matrix4x4<float> &trsf,
                    float &scale);

  int numCentroids() const { return m_NumCentroids; }
  // Samples captured by the last Buildtree (0: none, the steps draw them).
  int numCapturedSamples() const { return m_NumSamples; }
  // Reads one int32 of a buffer (tests).
  int readInt(LibOrn::GLHelpers::GLTexBuffer &buffer, int index);
  // Reads `count` int32 from entry `index` on.
  void readInts(LibOrn::GLHelpers::GLTexBuffer &buffer, int index, int count, int *values);

  t_MeshPtr m_Mesh;
  t_Fragments m_InputFragments;
  int m_NumCentroids = 0;
  float m_RandomSeed = 1.0f;
  t_Box m_Box;
  LibOrn::Math::Matrix4x4<float> m_Trsf;
  LibOrn::Math::Matrix4x4<float> m_BoxTrsf;
  float m_Scale = 1.0f;
  LibOrn::GLHelpers::GLTexBuffer m_Centroids;
  LibOrn::GLHelpers::GLTexBuffer m_CentroidsTree;
  LibOrn::GLHelpers::GLTexBuffer m_NextCentroid;
  LibOrn::GLHelpers::GLTexBuffer m_NodeAllocator;
  LibOrn::GLHelpers::GLTexBuffer m_AccumCenter;
  // The captured samples: per site its sample count, then its next slot
  // (site 0: samples of no site); three floats per sample, grouped by site;
  // per chunk its first sample and count; per chunk the box of its samples
  // and the sites of the 27 cells around its cell (33 int32).
  LibOrn::GLHelpers::GLTexBuffer m_SiteSlots;
  LibOrn::GLHelpers::GLTexBuffer m_Samples;
  LibOrn::GLHelpers::GLTexBuffer m_Chunks;
  LibOrn::GLHelpers::GLTexBuffer m_ChunkCells;
  int m_NumSamples = 0;
  int m_NumChunks = 0;
  // Samples per chunk: fewer give tighter boxes and more fragments to share
  // out, more give fewer atomic additions.
  int m_ChunkSize = 64;
  // Past this many samples (12 bytes each) nothing is captured.
  int m_MaxCapturedSamples = 1 << 24;
  int m_CentroidsPoolSize = 1000000;
  unsigned m_NodePoolSizeMB = 33554432; // bytes
  int m_NumTiles = 1;
  int m_RootLevelPow = 3;
  int m_LeafLevelPow = 2;
  int m_Resolution = s_DefaultResolution;

  // The render target side new generators start with: a mesh's samples are
  // its fragments at this resolution over the unit cube, so the cost of the
  // build and of every step grows with its square.
  static int s_DefaultResolution;

private:
  struct t_Context;
  // Binds a render target of at least n x n and sets the viewport to n x n.
  void beginSurface(int n);
  void endSurface();
  void drawQuad();
  // On the current build or raster program (a generated class of glsl/).
  template <class T_Program> void setLevels(T_Program &shader);
  // Draws the mesh from its three views per tile, or every sample buffer
  // (unit 3), with the current build or raster program.
  template <class T_Program> void drawSamples(T_Program &shader);
  void init(const t_Box &box, float density);
  // Counts (store false) or stores the samples per site.
  void drawCapture(bool store);
  // Fills the sample buffers after the build (or leaves them empty).
  void captureSamples();
  void releaseSamples();
  // The Lloyd sums over the captured samples.
  void accumulate();
  // One fragment per chunk with the current chunk program (a generated
  // class of glsl/), the chunk buffers bound on units 5 to 7.
  template <class T_Program> void drawChunks(T_Program &shader, GLenum chunkCellsAccess);

  std::unique_ptr<t_Context> m_Context;
};
