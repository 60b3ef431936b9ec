#pragma once
// Scenes, meshes and measures shared by the slicer tests and benchmarks.

#include "libslicer/DexelRecordWalk.h"
#include "libslicer/Slicer.h"
#include "libslicer/SlicingPlan.h"

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <string>
#include <vector>

namespace SlicerTest {

typedef LibOrn::Geometry::AAB<3, float> t_Box;
typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Math::Tuple<float, 3> t_Point;
typedef std::vector<std::vector<Slicer::s_contour>> t_Slices;

t_Box box(const t_Point &mins, const t_Point &maxs);

// ---- Scene nodes (meshes in the node's frame) ----
t_CSGTreeHandle meshNode(LibOrn::Mesh::TriangleMesh *mesh, const std::string &key = "");
// node with m applied after its own transform.
t_CSGTreeHandle placed(t_CSGTreeHandle node, const t_Matrix &m);
t_CSGTreeHandle brush(t_CSGTreeHandle child, int b);
// Axis-aligned box between two corners (a mesh node, hash "box").
t_CSGTreeHandle boxMesh(const t_Point &mins, const t_Point &maxs);
// Sphere of radius r about centre, from the cube grid of level n.
t_CSGTreeHandle sphereMesh(float r, int n, const t_Point &centre);
// Torus about the z axis: ring radius R, tube radius r.
t_CSGTreeHandle torusMesh(float R, float r, int steps, int segments, const t_Point &centre);
// Tube of inner radius a, outer radius b, height h, standing on centre.
t_CSGTreeHandle washerMesh(float a, float b, float h, int steps, const t_Point &centre);
// ---- Damaged meshes, as users' files bring them ----
// Torus about the z axis standing on z = 0, centred on the origin: ring
// radius R, tube radius r, `steps` quads around the axis and `segments`
// around the tube, two triangles each (quad (i, j) gives triangles 2 (i
// segments + j) and the next), counter-clockwise seen from outside.
LibOrn::Mesh::TriangleMesh *torusTriangles(float R, float r, int steps, int segments);
// Half-width of the torus's section at height z (0 outside the tube): the
// section is the annulus between radii R - w and R + w.
double torusHalfWidth(float R, float r, double z);
// `count` distinct numbers below n, the same for the same seed.
std::vector<unsigned> seededPick(unsigned count, unsigned n, unsigned seed);
// A copy of m without the listed triangles / with them turned inside out.
LibOrn::Mesh::TriangleMesh *withoutTriangles(const LibOrn::Mesh::TriangleMesh &m,
                                             const std::vector<unsigned> &gone);
LibOrn::Mesh::TriangleMesh *withFlippedTriangles(const LibOrn::Mesh::TriangleMesh &m,
                                                 const std::vector<unsigned> &flipped);
// m twice over in one mesh (a shell repeated, as exports of merged parts
// leave them).
LibOrn::Mesh::TriangleMesh *shellTwice(const LibOrn::Mesh::TriangleMesh &m);
// Every triangle with corners of its own, each moved by up to `jitter` mm
// (seeded): a soup whose shared corners differ by rounding.
LibOrn::Mesh::TriangleMesh *unwelded(const LibOrn::Mesh::TriangleMesh &m, float jitter, unsigned seed);
// Area (units^2) of `op` applied to the two polygon sets, non-zero rule.
double clippedArea(const ClipperLib::Paths &a, const ClipperLib::Paths &b, ClipperLib::ClipType op);
// Whether (x, y) lies in the torus's section at height z, grown by tol mm.
bool inTorusSection(float R, float r, double x, double y, double z, double tol);
// Area (mm^2) of the contours, in units of u mm about the torus's axis,
// that lies outside its section at height z grown by tol mm.
double areaOutsideTorusSection(const std::vector<Slicer::s_contour> &contours, double u, float R, float r,
                               double z, double tol);
// The box [0, x] x [0, y] x [0, z] with only its top, bottom and one side
// wall (y = 0): no plane between its faces cuts a closed outline.
LibOrn::Mesh::TriangleMesh *boxWithOneWall(float x, float y, float z);
// A part standing on the bed 30 mm left of (x -30 at its axis) a wide
// cap 5 mm high, a slice of a ball of radius 40 (footprint radius 19.4
// about the origin), both in brush 0.  With curved slicing the cap's top
// sinks a taller part below its own top by about the cap's drop.
t_CSGTreeHandle besideACap(t_CSGTreeHandle part);

// The transformed box of a scene's leaves.
t_Box sceneBox(const t_CSGTreeHandle &tree);

// ---- Measures ----
// Shoelace area (units^2) of a closed polygon; a repeated last point adds
// nothing.  Positive counter-clockwise.
double signedArea(const std::vector<LibOrn::Math::Tuple<int, 2>> &points);
// Sum of the signed areas of the contours of one brush (all brushes: -1).
double sliceArea(const std::vector<Slicer::s_contour> &contours, int brush = -1);
int countContours(const std::vector<Slicer::s_contour> &contours, bool counterClockwise);
// Every point of every contour, as text, for comparing outputs.
std::string describe(const std::vector<Slicer::s_contour> &contours);
t_Slices contoursOf(const Slicer &slicer);

// Bytes the process holds from the C heap (mallinfo2: in use, mapped
// blocks included), the GL driver's buffers among them.
size_t heapBytes();

// ---- Hand-made dexel records (the CPU side of the dexel slicer) ----

// A voxel grid of brushes: nx x ny columns of nz layers between zmin and
// zmax; c_NoBrush is empty.
struct t_Voxels
{
  int nx = 0, ny = 0, nz = 0;
  double zmin = 0.0, zmax = 1.0;
  std::vector<uint32_t> cells;
  t_Voxels(int x, int y, int z, double lo, double hi);
  uint32_t &at(int x, int y, int z) { return cells[size_t(x + nx * (y + ny * z))]; }
  uint32_t at(int x, int y, int z) const { return cells[size_t(x + nx * (y + ny * z))]; }
  // Stored depth of height z (0 at zmax, 2^24 at zmin).
  uint32_t depthOf(double z) const;
  // Fills layers [z0, z1) of columns [x0, x1) x [y0, y1).
  void fill(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t b);
};

// Resolved record lists of a res x res tile whose pixel (0, 0) is voxel
// column (gx0, gy0), laid out as the dexel buffer maps them: each column
// from its deepest record, a change between two brushes as an end one
// depth unit below the next start.
struct t_FakeRecords
{
  int res = 0;
  std::vector<uint32_t> words;
  t_FakeRecords(const t_Voxels &v, int gx0, int gy0, int res);
  // A column given as raw (depth, facing, brush) records, deepest first.
  void setColumn(int x, int y, const std::vector<LibOrn::Math::Tuple<uint32_t, 3>> &records);
  unsigned int first(unsigned int x, unsigned int y) const { return words[x + y * unsigned(res)]; }
  unsigned int next(unsigned int r) const { return words[r]; }
  unsigned int depthRaw(unsigned int r) const { return words[r + 1] >> 1; }
  unsigned int data(unsigned int r) const { return words[r + 2]; }
};

// The dexel slicer's CPU stages over a voxel grid cut in tiles of tileRes:
// edges of every tile (collected on `threads`), then the contours of every
// slice.  `perSliceSets`: each slice's edges in a DexelEdgeSet of its own,
// every insertion made in the walk's order (the reference of the runs of
// DexelSliceEdges).  `edgeBytes`, when given, gets the bytes the edges held
// after the last tile.
t_Slices sliceVoxels(const t_Voxels &v, int tileRes, const SlicingPlan &plan, std::string *warnings = nullptr,
                     int threads = 1, bool perSliceSets = false, size_t *edgeBytes = nullptr);

} // namespace SlicerTest
