/*
 * Turns boxes, matrices, reduced words and fragment lists into the frames, sizes, clip planes and
 * measurements that dexel sampling works with. The functions share no mutable state; results pass
 * from one to the next through the caller. orthoProjection() and processingBox() are inverses, the
 * box from tightBoxFromWords() is what framedBox() widens, and pixelVolume() yields the per-pixel
 * terms whose sums volumeAndCOM() converts to millimetres. Stored depth grows toward low z, so
 * code that goes between depth and z has to reverse the direction.
 */
#include "libcsg/DexelArithmetic.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Math/Vector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Dexel {

// ---- Per-brush expressions ----

std::string csgBody(const std::map<int, std::string> &expressions)
{
  std::string body = "int val = empty;\n";
  // The last assignment that holds wins, so the lowest number has to be written last. With brushes
  // 0 and 2 both true, val becomes 2 and then 0.
  for (std::map<int, std::string>::const_reverse_iterator it = expressions.rbegin(); it != expressions.rend();
       ++it) {
    body += "val = (" + it->second + ") ? " + std::to_string(it->first) + " : val;\n";
  }
  body += "return val;\n";
  return body;
}

std::string definesText(int n)
{
  return "#define N " + std::to_string(n == 0 ? 1 : n) + "\n";
}

int definesCount(const std::string &text)
{
  // The prefix "#define N " is 10 characters long, and stoi stops at the newline. A count of 0
  // does not survive the round trip: definesText(0) reads back as 1.
  return std::stoi(text.substr(10));
}

// ---- Projections and boxes ----

void zNearFar(const t_Matrix &P, float &zNear, float &zFar)
{
  // With near 1 and far 3, P[2][2] is -2 and P[2][3] is -3, which gives -3 / -3 = 1 and -3 / -1 =
  // 3.
  if (P.at(3, 2) < 0.0f) {
    zNear = P.at(2, 3) / (P.at(2, 2) - 1.0f);
    zFar = P.at(2, 3) / (P.at(2, 2) + 1.0f);
  } else {
    // These are not real distances: clipPlanes() uses them as the clip w of its points, and w is 1
    // under an orthographic projection.
    zNear = 1.0f;
    zFar = 1.0f;
  }
}

t_Matrix orthoProjection(const t_Box &box)
{
  const float l = box.mins.x, r = box.maxs.x;
  const float b = box.mins.y, t = box.maxs.y;
  const float n = box.mins.z, f = box.maxs.z;
  t_Matrix P;
  P.at(0, 0) = 2.0f / (r - l);
  P.at(0, 3) = -(r + l) / (r - l);
  P.at(1, 1) = 2.0f / (t - b);
  P.at(1, 3) = -(t + b) / (t - b);
  P.at(2, 2) = 2.0f / (f - n);
  P.at(2, 3) = -(f + n) / (f - n);
  P.at(3, 3) = 1.0f;
  return P;
}

t_Box processingBox(const t_Matrix &P)
{
  const t_Matrix &mat = P;
  orn_assert(mat.at(3, 2) == 0.0f);
  t_Box box;
  for (int a = 0; a < 3; ++a) {
    // Solves for the coordinate that projects to -1; the full range of 2 then spans 2 / P[a][a]. A
    // side from 2 to 6 has scale 0.5 and offset -2, so min = -(-2 + 1) / 0.5 = 2 and max = 2 + 4 =
    // 6.
    box.mins.data()[a] = -(P.at(a, 3) + 1.0f) / P.at(a, a);
    box.maxs.data()[a] = box.mins.data()[a] + 2.0f / P.at(a, a);
  }
  return box;
}

bool emptyOnSomeAxis(const t_Box &box)
{
  for (int a = 0; a < 3; ++a) {
    // Written as a negated "less than" so that a NaN bound also counts as empty.
    if (!(box.mins.data()[a] < box.maxs.data()[a])) {
      return true;
    }
  }
  return false;
}

namespace {

// A box from its corners without the emptiness check of the constructor
// (framing goes on with the empty tight box of an empty scene).
t_Box corners(const t_Point &mins, const t_Point &maxs)
{
  t_Box box;
  box.mins = mins;
  box.maxs = maxs;
  return box;
}

} // namespace

t_Box squareFrame(const t_Box &tight, const t_Box &scene)
{
  // A tight box of x 0..10 and y 0..4 has its centre at (5, 2) and h = 5, giving x 0..10 and y
  // -3..7.
  const float cx = (tight.mins.x + tight.maxs.x) / 2.0f;
  const float cy = (tight.mins.y + tight.maxs.y) / 2.0f;
  const float h = std::max(tight.maxs.x - tight.mins.x, tight.maxs.y - tight.mins.y) / 2.0f;
  return corners(t_Point(cx - h, cy - h, scene.mins.z - 1.0f), t_Point(cx + h, cy + h, scene.maxs.z + 1.0f));
}

t_Box framedBox(const t_Box &tight, const t_Box &pb, unsigned R)
{
  // Widening could give a slightly inverted box a positive extent, so an empty box is returned
  // untouched.
  if (emptyOnSomeAxis(tight)) {
    return tight;
  }
  t_Box box = tight;
  for (int a = 0; a < 2; ++a) {
    // With pb from 0 to 100 and R = 100 a pixel is 1 wide: a tight min of 20 becomes 19.5, while a
    // tight min of 0 stays 0.
    const double pixel = (double(pb.maxs[a]) - double(pb.mins[a])) / double(R);
    // Words of the edge pixels give the edges themselves up to rounding.
    const double touch = pixel * 1e-3;
    if (double(tight.mins[a]) - double(pb.mins[a]) > touch) {
      box.mins[a] = float(double(tight.mins[a]) - pixel / 2);
    }
    if (double(pb.maxs[a]) - double(tight.maxs[a]) > touch) {
      box.maxs[a] = float(double(tight.maxs[a]) + pixel / 2);
    }
  }
  return box;
}

t_Box sceneFrame(const t_Box &scene)
{
  return corners(t_Point(scene.mins.x, scene.mins.y, scene.mins.z - 1.0f),
                 t_Point(scene.maxs.x, scene.maxs.y, scene.maxs.z + 1.0f));
}

int samplingResolution(float voxelSizeMM, const t_Box &box, bool even, int maxViewport)
{
  const float extent = std::max(box.maxs.y - box.mins.y, box.maxs.x - box.mins.x);
  // Rounding of the box corners (a part far from the origin) must not add a
  // pixel to a whole number of voxels: the pixels would no longer tile the
  // part's sides exactly.
  const double cells = std::ceil(double(extent / voxelSizeMM) - c_ResolutionSlack);
  // Beyond the viewport limit the value is replaced anyway; this keeps the
  // conversion to int defined for huge or infinite ratios.
  int n = cells >= double(maxViewport) ? maxViewport : int(cells);
  // Rounding to even comes before the limit test because it can reach the limit itself: with a
  // limit of 16384, 16383 becomes 16384 and is then cut to 16382.
  if (even) {
    n = ((n + 1) / 2) * 2;
  }
  if (n >= maxViewport) {
    n = maxViewport - 2;
  }
  // Reached, for example, when the extent is under a thousandth of a voxel, since the slack then
  // brings the cell count down to 0.
  if (!(n > 0)) {
    orn_assert(false);
  }
  return n;
}

t_Box tightBoxFromWords(const uint32_t words[6], unsigned R, const t_Box &pb)
{
  const double r = double(R);
  const double depthUnits = double(c_MaxDepth);
  // The largest q is the surface nearest low z, so words[5] gives the min z and words[2] the max
  // z. The words are converted to double before subtracting because 0xFFFFFF - 2^24, which an
  // empty scene produces, would wrap around in unsigned arithmetic.
  const double a[3] = {double(words[0]) / r, double(words[1]) / r,
                       (double(0xFFFFFFu) - double(words[5]) - 1.0) / depthUnits};
  const double b[3] = {(double(words[3]) + 1.0) / r, (double(words[4]) + 1.0) / r,
                       (double(0xFFFFFFu) - double(words[2]) + 1.0) / depthUnits};
  t_Box box;
  for (int i = 0; i < 3; ++i) {
    const double lo = pb.mins.data()[i];
    const double ext = double(pb.maxs.data()[i]) - lo;
    box.mins.data()[i] = float(lo + ext * a[i]);
    box.maxs.data()[i] = float(lo + ext * b[i]);
  }
  return box;
}

// ---- Record-table regrowth ----

double boxPixels(const t_Box &box, const t_Box &frame, int R)
{
  double covered = 1.0;
  for (int a = 0; a < 2; ++a) {
    const double lo = std::max(double(box.mins[a]), double(frame.mins[a]));
    const double hi = std::min(double(box.maxs[a]), double(frame.maxs[a]));
    const double extent = double(frame.maxs[a]) - double(frame.mins[a]);
    // Without overlap on one axis the whole area is 0. Otherwise a box of 2..4 on both axes in a
    // frame of 0..10 with R = 100 covers 20 * 20 = 400 pixels.
    if (!(hi > lo) || !(extent > 0.0)) {
      return 0.0;
    }
    covered *= (hi - lo) / extent * double(R);
  }
  return covered;
}

double pixelArea(const t_Box &box, int R)
{
  const double r = double(R);
  return (double(box.maxs.x) - double(box.mins.x)) / r * ((double(box.maxs.y) - double(box.mins.y)) / r);
}

uint64_t expectedRecords(unsigned inserted, double from, double to)
{
  if (!(from > 0.0 && to > 0.0)) {
    return 0;
  }
  // Record count scales inversely with pixel area: 1000 records at area 4 predict 1000 * 4 * 1.2 =
  // 4800 at area 1.
  const double n = double(inserted) * (from / to) * 1.2;
  // Beyond any table: the caller caps it anyway.
  return n >= 1e18 ? uint64_t(1e18) : uint64_t(n);
}

bool regrownRecordCount(unsigned needed, unsigned maxRecords, unsigned &n)
{
  // Only the bare need is tested against the maximum, not the enlarged count. A need of 900 with a
  // maximum of 1000 succeeds with n = 1000 although 1080 was wanted. On failure n is left
  // unchanged.
  if (maxRecords < needed) {
    return false;
  }
  const float grown = float(needed) * 1.2f;
  const double capped = std::min(double(maxRecords), double(grown));
  n = unsigned(capped);
  return true;
}

// ---- Population ----

LibOrn::Math::Tuple<float, 2> project(const t_Matrix &m, const t_Point &p)
{
  // w is not tested here; clipPlanes() rejects corners with w <= 0 before it calls this.
  const float w = m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 2) * p.z + m.at(3, 3);
  const float x = m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 2) * p.z + m.at(0, 3);
  const float y = m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 2) * p.z + m.at(1, 3);
  return LibOrn::Math::Tuple<float, 2>(x / w, y / w);
}

namespace {

t_Point unproject(const t_Matrix &W, float a, float b, float c, float d)
{
  // The result's w is dropped without dividing, so the input must be scaled to come back with w =
  // 1. That is why clipPlanes() multiplies its near points by zn and its far points by zf.
  const LibOrn::Math::Tuple<float, 4> r = W.mul(LibOrn::Math::Tuple<float, 4>(a, b, c, d));
  return t_Point(r.x, r.y, r.z);
}

t_Plane plane(const t_Point &n, float d, bool flip)
{
  // For the plane n . p = d, flip keeps the side where n . p >= d, and no flip keeps n . p <= d.
  return flip ? t_Plane(n.x, n.y, n.z, -d) : t_Plane(-n.x, -n.y, -n.z, d);
}

} // namespace

bool clipPlanes(const t_Matrix &P, const t_Matrix &V, const t_Matrix &M, const t_Box &box, bool flip,
                t_Plane planes[4])
{
  if (box.isEmpty()) {
    return false;
  }
  const t_Matrix PVM = P * V * M;
  float x0 = std::numeric_limits<float>::max(), y0 = x0;
  float x1 = -std::numeric_limits<float>::max(), y1 = x1;
  for (int c = 0; c < 8; ++c) {
    const t_Point p((c & 1) ? box.maxs.x : box.mins.x, (c & 2) ? box.maxs.y : box.mins.y,
                    (c & 4) ? box.maxs.z : box.mins.z);
    const float w = PVM.at(3, 0) * p.x + PVM.at(3, 1) * p.y + PVM.at(3, 2) * p.z + PVM.at(3, 3);
    if (!(w > 0.0f)) {
      return false; // a corner at or behind the eye: no meaningful rectangle
    }
    const LibOrn::Math::Tuple<float, 2> s = project(PVM, p);
    x0 = std::min(x0, s.x);
    x1 = std::max(x1, s.x);
    y0 = std::min(y0, s.y);
    y1 = std::max(y1, s.y);
  }
  float zn = 1.0f, zf = 1.0f;
  zNearFar(P, zn, zf);
  // The model matrix is left out of this inverse: it shapes the rectangle through PVM, but the
  // planes have to apply to points it has already transformed.
  const t_Matrix W = (P * V).inverse();
  // A to D are the near corners, counted from bottom left through bottom right; F, G and H are the
  // far ones from bottom right. The far bottom left corner is not computed because no plane needs
  // it.
  const t_Point A = unproject(W, zn * x0, zn * y0, -zn, zn);
  const t_Point B = unproject(W, zn * x1, zn * y0, -zn, zn);
  const t_Point C = unproject(W, zn * x1, zn * y1, -zn, zn);
  const t_Point D = unproject(W, zn * x0, zn * y1, -zn, zn);
  const t_Point F = unproject(W, zf * x1, zf * y0, zf, zf);
  const t_Point G = unproject(W, zf * x1, zf * y1, zf, zf);
  const t_Point H = unproject(W, zf * x0, zf * y1, zf, zf);
  using LibOrn::Math::cross;
  using LibOrn::Math::dot;
  using LibOrn::Math::normalize;
  // With a view that does not mirror, these normals point out of the rectangle under a perspective
  // projection and into it under orthoProjection(), which does not negate z. The caller's flip has
  // to match, or the planes keep the outside.
  const t_Point nL = normalize(cross(D - A, H - A));
  const t_Point nR = normalize(cross(B - C, G - C));
  const t_Point nT = normalize(cross(C - D, G - D));
  const t_Point nB = normalize(cross(F - A, B - A));
  planes[0] = plane(nL, dot(nL, A), flip);
  planes[1] = plane(nR, dot(nR, C), flip);
  planes[2] = plane(nT, dot(nT, D), flip);
  planes[3] = plane(nB, dot(nB, A), flip);
  return true;
}

float orientationValue(const t_Matrix &T)
{
  const float det3 = T.at(0, 0) * (T.at(1, 1) * T.at(2, 2) - T.at(1, 2) * T.at(2, 1)) -
                     T.at(0, 1) * (T.at(1, 0) * T.at(2, 2) - T.at(1, 2) * T.at(2, 0)) +
                     T.at(0, 2) * (T.at(1, 0) * T.at(2, 1) - T.at(1, 1) * T.at(2, 0));
  // T and -T describe the same homogeneous transform, and negating T also negates det3. The factor
  // T[3][3] cancels that, so both give the same sign.
  return T.at(3, 3) * det3;
}

// ---- Measurements ----

LibOrn::Math::Tuple<double, 4> volumeAndCOM(const t_VolumeSums &sums, unsigned R, const t_Box &pb)
{
  // J serves as the pixel side in both x and y, so pb has to be square in those axes. The returned
  // tuple holds the volume in x and the centre in y, z and w.
  const double J = (double(pb.maxs.x) - double(pb.mins.x)) / double(R);
  const double I = (double(pb.maxs.z) - double(pb.mins.z)) / double(c_VolumeDepthSteps);
  const double n = double(sums.n);
  LibOrn::Math::Tuple<double, 4> r(I * J * J * n, 0.0, 0.0, 0.0);
  // Without samples the averages would divide by zero. With pb.mins.x = 0, J = 0.1 and a mean
  // index of 20, the centre is 0.1 * 20.5 = 2.05.
  if (sums.n >= 1) {
    // Each sample stands for its pixel and its depth step: their centres,
    // half a cell past the indices summed.
    r.y = double(pb.mins.x) + J * (double(sums.sx) / n + 0.5);
    r.z = double(pb.mins.y) + J * (double(sums.sy) / n + 0.5);
    r.w = double(pb.mins.z) + I * (double(sums.sz) / n + 0.5);
  }
  return r;
}

void pixelVolume(const std::vector<uint32_t> &depths, uint32_t &steps, uint32_t &moment)
{
  uint32_t last = c_MaxDepth;
  uint32_t inside = 0;
  steps = 0;
  moment = 0;
  for (uint32_t d : depths) {
    if (inside == 1) {
      // Each end is shifted before subtracting, so touching runs add up to exactly the steps of
      // their union. Depths 16774656 and 16773632 become 65526 and 65522, a length of 4. The list
      // must run from large to small depth, or this subtraction wraps.
      const uint32_t len = (last >> c_VolumeDepthShift) - (d >> c_VolumeDepthShift);
      steps += len;
      const uint32_t mid = (c_MaxDepth - 1u - (last + d) / 2u) >> c_VolumeDepthShift;
      moment += len * mid;
    }
    // Crossings alternate between entering and leaving, so a last depth without a partner adds
    // nothing.
    inside = 1 - inside;
    last = d;
  }
}

void voxelGrid(const t_Box &box, const t_Box &pb, unsigned R, int first[3], int count[3])
{
  const float W = std::max(pb.maxs.x - pb.mins.x, pb.maxs.y - pb.mins.y);
  for (int a = 0; a < 3; ++a) {
    const float lo = roundf((box.mins.data()[a] - pb.mins.data()[a]) * float(R) / W);
    const float hi = roundf((box.maxs.data()[a] - pb.mins.data()[a]) * float(R) / W);
    first[a] = int(lo);
    // Counts are differences of rounded indices, so boxes that share a face meet without gap or
    // overlap. With pb starting at 0, R = 100 and W = 10, a side from 2 to 4.04 gives first 20 and
    // count 20.
    count[a] = int(hi - lo);
  }
}

uint64_t voxelCapacity(int nx, int ny, int nz)
{
  // A negative count would turn into a huge number when cast to uint64_t.
  if (nx <= 0 || ny <= 0 || nz <= 0) {
    return 0;
  }
  const uint64_t n = uint64_t(nx) * uint64_t(ny) * uint64_t(nz);
  return std::min(n, c_MaxVoxelRecords);
}

uint64_t fragmentCapacity(unsigned N)
{
  // Ten insertions give s = 4 and room for 25. The square is taken in 64 bits because it can pass
  // 2^32 for N near the top of its range.
  uint64_t s = uint64_t(std::ceil(std::sqrt(double(N))));
  return (s + 1) * (s + 1);
}

// ---- CPU reference of the resolve walk ----

std::vector<t_Event> resolveList(const std::vector<t_RawRecord> &records, const std::vector<int> &csgIds,
                                 int numCSGIds, uint32_t filterDepth, const t_CSGFunction &csg)
{
  std::vector<t_Event> out;
  std::vector<int> counters(size_t(std::max(numCSGIds, 1)), 0);
  // Starts far enough out that the first record, at any depth up to c_MaxDepth, opens a group.
  // Both states are still empty then, so nothing is emitted.
  uint64_t depth = uint64_t(c_MaxDepth) + filterDepth + 1;
  uint32_t prevData = 0;
  int prevInside = c_EmptyBrush;
  int inside = c_EmptyBrush;
  // The end of the old brush comes first, one unit nearer than the start of the new one. A change
  // from brush 3 to 5 at depth 1000 gives an end at 1001 and a start at 1000.
  auto emit = [&]() {
    const uint32_t upper = prevData & 0xFFFF0000u;
    const uint32_t g = uint32_t(std::min<uint64_t>(depth, c_MaxDepth - 1));
    if (prevInside != c_EmptyBrush) {
      out.push_back(t_Event{std::min(g + 1u, c_MaxDepth - 1u), 0u, uint32_t(prevInside) | upper});
    }
    if (inside != c_EmptyBrush) {
      out.push_back(t_Event{g, 1u, uint32_t(inside) | upper});
    }
  };
  for (const t_RawRecord &r : records) {
    // The window is measured from the group's first record, not the previous one. With filterDepth
    // 10 and a group opened at 1000, depth 990 still joins it and 989 opens the next. Faces that
    // cancel within a group leave no event.
    if (uint64_t(r.depth) + filterDepth < depth) {
      if (prevInside != inside) {
        emit();
      }
      // Must run before this record is counted, so that prevInside holds the state in front of the
      // new group.
      prevInside = inside;
      prevData = r.data;
      depth = r.depth;
    }
    const uint32_t prim = r.data & 0xFFFFu;
    const int id = prim < csgIds.size() ? csgIds[prim] : -1;
    if (id >= 0 && id < numCSGIds) {
      counters[size_t(id)] += r.facing == 1 ? 1 : -1;
    }
    inside = csg(counters);
  }
  // Groups are emitted when the next one opens, so the last one has to be emitted here.
  if (prevInside != inside) {
    emit();
  }
  return out;
}

} // namespace Dexel
