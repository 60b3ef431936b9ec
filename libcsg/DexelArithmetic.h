#pragma once
// The CPU side of the dexel buffer's arithmetic, free of OpenGL: the text of
// the per-brush csg() body, framing projections and boxes, the sampling
// resolution, the record-table regrowth rule, the clip planes of a
// primitive's screen rectangle, the measurement sums, and CPU references of
// the per-pixel walks (resolve events, volume steps) that the GPU programs
// run.  DexelBuffer uses these; tests check them without a GL context.
//
// Conventions: matrices act on column vectors, P[r][c] = P.at(r, c).
// Stored depth q is 24-bit (c_MaxDepth = 2^24), larger is nearer the low z
// side of the processing box.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Dexel {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Geometry::AAB<3, float> t_Box;
typedef LibOrn::Math::Tuple<float, 3> t_Point;
typedef LibOrn::Math::Tuple<float, 4> t_Plane;

const uint32_t c_MaxDepth = 16777216u; // 2^24, MAX_DEPTH of the shaders
const int c_EmptyBrush = 256;          // `empty` of the shaders: no brush

// ---- Per-brush expressions ----

// The body of csg(): "int val = empty;\n", one "val = (E) ? b : val;\n" per
// brush from the highest brush number down, "return val;\n"; so csg()
// returns the lowest brush whose expression holds, or empty.
std::string csgBody(const std::map<int, std::string> &expressions);
// "#define N <n>\n", with 1 for n = 0 (GLSL arrays need a size >= 1).
std::string definesText(int n);
// The number after "#define N " (std::out_of_range / std::invalid_argument
// for texts that definesText does not write).
int definesCount(const std::string &text);

// ---- Projections and boxes ----

// Near and far distances of P: from P[2][3], P[2][2] when P is perspective
// (P[3][2] < 0), else 1 and 1.
void zNearFar(const t_Matrix &P, float &zNear, float &zFar);
// Orthographic projection of the box without negating z: window depth 0 at
// box.mins.z, 1 at box.maxs.z.  The box must have positive extents.
t_Matrix orthoProjection(const t_Box &box);
// The box an orthographic projection maps onto the buffer (assertion
// "mat.at(2, 3) == 0.0f" on the perspective row: P[3][2] must be 0).
t_Box processingBox(const t_Matrix &P);
// True when min >= max on some axis (no volume to frame or keep).
bool emptyOnSomeAxis(const t_Box &box);
// The final frame of a scene: square in x and y around the tight box (side
// the larger tight extent), z from the scene box widened by 1 mm each side.
t_Box squareFrame(const t_Box &tight, const t_Box &scene);
// What the final frame of a scene must hold, from the tight box measured at
// resolution R in the processing box pb: the tight box, widened in x and y
// by half a pixel on each side that does not reach pb (a surface may lie up
// to half a pixel past the pixel centres that found it).  A side on pb's
// edge stays exact: nothing lies beyond the scene box, so an axis-aligned
// part keeps its faces on pixel edges.  z is left as it is.
t_Box framedBox(const t_Box &tight, const t_Box &pb, unsigned R);
// The scene box widened by 1 mm in z, the frame populations are made in.
t_Box sceneFrame(const t_Box &scene);

// Cells of a voxel size that samplingResolution lets go before rounding up:
// far below any real part of a pixel, far above float rounding of a box.
const double c_ResolutionSlack = 1e-3;
// Pixels per side for a voxel size (mm > 0) over the box's larger xy
// extent, rounded up (to even when asked) once more than c_ResolutionSlack
// of a cell is left over; at or above maxViewport (the smaller
// GL_MAX_VIEWPORT_DIMS) it becomes maxViewport - 2.  A non-positive result
// is an internal error (assertion).
int samplingResolution(float voxelSizeMM, const t_Box &box, bool even, int maxViewport);

// The tight box from the six reduced words [min x, min y, min q, max x,
// max y, max q] at resolution R within processing box pb: from the lowest
// pixel's lower edge to the highest pixel's upper edge (pixels are sampled
// at their centres, so both sides are off by at most half a pixel, and an
// axis-aligned face on a pixel edge is found exactly), one depth unit beyond
// the surfaces.  Words of an empty scene (2^24, 2^24, 2^24, 0, 0, 0) give
// min > max.
t_Box tightBoxFromWords(const uint32_t words[6], unsigned R, const t_Box &pb);

// ---- Record-table regrowth ----

// Pixels of R x R over frame (x and y) that box covers, in fractions.
double boxPixels(const t_Box &box, const t_Box &frame, int R);
// Area in mm^2 of one of R x R pixels over the box's x and y extents.
double pixelArea(const t_Box &box, int R);
// Records a population with pixels of area `to` is expected to need, from
// one of the same surfaces that inserted `inserted` records with pixels of
// area `from`, with a fifth more room as the regrowth gives.  0 when either
// area is not positive.
uint64_t expectedRecords(unsigned inserted, double from, double to);

// After an overflow that needed `needed` records at a resolution holding at
// most `maxRecords`: false when even the maximum is too small; else true
// with n = min(max, trunc(needed * 1.2f)).
bool regrownRecordCount(unsigned needed, unsigned maxRecords, unsigned &n);

// ---- Population ----

// Perspective projection of p by m (x, y divided by w).
LibOrn::Math::Tuple<float, 2> project(const t_Matrix &m, const t_Point &p);
// The four clip planes (left, right, top, bottom) that keep exactly the
// points whose projection by PVM falls in the screen rectangle of box.
// Planes live in the space that PV maps to clip space (after the model
// matrix), as (a, b, c, d) keeping a x + b y + c z + d >= 0; `flip` is the
// builder's orientation flag (set for this system's orthographic frames).
// False, planes untouched, when the rectangle cannot be formed: an empty
// box (min > max on an axis) or a corner at or behind the eye (w <= 0).
bool clipPlanes(const t_Matrix &P, const t_Matrix &V, const t_Matrix &M, const t_Box &box, bool flip,
                t_Plane planes[4]);
// Sign of the orientation of a transform: T[3][3] times the determinant of
// its upper-left 3 x 3 block (negative for mirroring transforms).
float orientationValue(const t_Matrix &T);

// ---- Measurements ----

// Depth steps of the volume pass: the stored depth shifted right by
// c_VolumeDepthShift, 65536 steps over the processing box's depth (a step
// is about 0.1 um for a 7 mm deep box).  Per pixel the steps (<= 2^16) and
// their moment (< 2^32) fit the pass's 32-bit words.  Coupled with the
// shift in csg_volume_compute.glsl.
const int c_VolumeDepthShift = 8;
const uint32_t c_VolumeDepthSteps = c_MaxDepth >> c_VolumeDepthShift;

// Scene-wide sums of the per-pixel volume words, in 64 bits.
struct t_VolumeSums
{
  uint64_t n = 0;  // depth steps inside
  uint64_t sx = 0; // sum of x * steps
  uint64_t sy = 0; // sum of y * steps
  uint64_t sz = 0; // sum of steps * middle step
  void addPixel(unsigned x, unsigned y, uint32_t steps, uint32_t moment)
  {
    n += steps;
    sx += uint64_t(x) * steps;
    sy += uint64_t(y) * steps;
    sz += moment;
  }
};
// (volume mm^3, centre x, y, z mm) from the sums at resolution R in the
// processing box pb; the centre is (0, 0, 0) without any step.  Samples
// count at the centres of their pixels and depth steps.
LibOrn::Math::Tuple<double, 4> volumeAndCOM(const t_VolumeSums &sums, unsigned R, const t_Box &pb);
// CPU reference of one pixel of the volume pass over a resolved list of
// stored depths (front to back): steps inside and their depth moment.
void pixelVolume(const std::vector<uint32_t> &depths, uint32_t &steps, uint32_t &moment);

// First pixel or voxel index (roundf((c - pb.min) R / W)) of the box's min
// corner and the counts nx, ny, nz (max index - min index); W is the
// processing box's larger xy side, z uses the same step.
void voxelGrid(const t_Box &box, const t_Box &pb, unsigned R, int first[3], int count[3]);
// Largest voxel buffer: 43,690,666 records of 12 bytes, just under 500 MiB.
const uint64_t c_MaxVoxelRecords = 43690666ull;
// Records a voxel pass over an nx x ny x nz grid starts with: one per voxel
// (no overflow for any int counts), capped at c_MaxVoxelRecords.
uint64_t voxelCapacity(int nx, int ny, int nz);
// Points getFragments makes room for after N insertions: (ceil(sqrt N) + 1)^2.
uint64_t fragmentCapacity(unsigned N);

// ---- CPU reference of the resolve walk ----

// One raw record: stored depth, facing (1 enters), CSG id counted.
struct t_RawRecord
{
  uint32_t depth;
  uint32_t facing;
  uint32_t data; // normal bits 16..31, primitive id 0..15
};
// One resolved event.
struct t_Event
{
  uint32_t depth;
  uint32_t facing; // 1 start, 0 end
  uint32_t data;   // brush 0..15, normal bits of the group's first record
  bool operator==(const t_Event &o) const { return depth == o.depth && facing == o.facing && data == o.data; }
};
// The brush at a point from the per-CSG-id counters (the csg() body).
typedef std::function<int(const std::vector<int> &counters)> t_CSGFunction;
// Resolves one pixel's raw list (front to back) as the resolve pass does:
// csgIds maps a primitive id to its CSG id, ids at or beyond numCSGIds
// are ignored, filterDepth is the window in stored depth units.
std::vector<t_Event> resolveList(const std::vector<t_RawRecord> &records, const std::vector<int> &csgIds,
                                 int numCSGIds, uint32_t filterDepth, const t_CSGFunction &csg);

} // namespace Dexel
