// The resin job's support stage ("gen_supports"): every rendered layer is
// recorded as one slab of a fine voxel grid (one cell per layer pixel), the
// lowest cells of downward-facing surfaces become anchors, the grid is
// brought down to "max_voxelization_res" cells per axis for the pillar and
// bridge synthesis, its segments are drawn back into a fine support mask,
// and the mask is painted into the layer images (grown by the grid's
// margin) wherever they are still empty.

#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"

#include "libdlp/ImageSlicer/ImageSlicer.h"

#include "libpillars/PillarsBridges.h"

#include "libservices/Environment.h"
#include "libservices/ServiceHost.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Application.h"
#include "LibOrn/System/File.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <unordered_map>

namespace {

typedef std::array<int64_t, 3> t_GridPoint;

// The anchors chosen so far, bucketed by cubes of the filter radius so that
// "is one closer than r" looks at 27 buckets instead of every anchor.
class AnchorFilter
{
public:
  explicit AnchorFilter(double r) : m_R2(r * r), m_Cell(std::max<int64_t>(1, int64_t(std::ceil(r)))) {}

  bool nearOne(const t_GridPoint &p) const
  {
    if (m_R2 <= 0.0) {
      return false;
    }
    const t_GridPoint c = cellOf(p);
    for (int64_t dz = -1; dz <= 1; ++dz) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dx = -1; dx <= 1; ++dx) {
          const auto it = m_Buckets.find(keyOf({{c[0] + dx, c[1] + dy, c[2] + dz}}));
          if (it == m_Buckets.end()) {
            continue;
          }
          for (const t_GridPoint &q : it->second) {
            const double ex = double(q[0] - p[0]), ey = double(q[1] - p[1]), ez = double(q[2] - p[2]);
            if (ex * ex + ey * ey + ez * ez < m_R2) {
              return true;
            }
          }
        }
      }
    }
    return false;
  }
  void add(const t_GridPoint &p)
  {
    if (m_R2 > 0.0) {
      m_Buckets[keyOf(cellOf(p))].push_back(p);
    }
  }

private:
  t_GridPoint cellOf(const t_GridPoint &p) const { return {{p[0] / m_Cell, p[1] / m_Cell, p[2] / m_Cell}}; }
  // Cells of one grid axis are below 2^21 (a grid axis fits in 32 bits and a
  // cell is at least one voxel, but layers and pixels stay far below 2^20).
  static uint64_t keyOf(const t_GridPoint &c)
  {
    return (uint64_t(c[0] + 1) & 0x1FFFFF) | ((uint64_t(c[1] + 1) & 0x1FFFFF) << 21) |
           ((uint64_t(c[2] + 1) & 0x1FFFFF) << 42);
  }

  double m_R2;
  int64_t m_Cell;
  std::unordered_map<uint64_t, std::vector<t_GridPoint>> m_Buckets;
};

} // namespace

void ImageSlicerProcessor::prepareSupports(int W, int H)
{
  const ImageSlicer &s = *m_ImageSlicer;
  m_LiftLayers = int(std::ceil(double(s.lift_distance_mm) / double(s.z_layer_height_mm)));
  m_SupportBorder = int(std::ceil(2.0 * double(s.pillar_width_mm) * double(m_PixelsPerMM)));
  if (!s.gen_supports) {
    return;
  }
  const int64_t b2 = 2 * int64_t(m_SupportBorder);
  const int64_t Z = int64_t(m_Slices.size()) + 1 + (s.lift_print ? m_LiftLayers : 0);
  m_VoxelGridSize = {{uint32_t(W + 2 * b2), uint32_t(H + 2 * b2), uint32_t(Z)}};
  const uint64_t cells = PillarsBridges::voxelCount(m_VoxelGridSize);
  // Two bits per cell; a grid the machine cannot hold is refused before it
  // is allocated.
  if (cells > uint64_t(1) << 40) {
    throw LibOrn::Errors::Fatal(
        "[ImageSlicer] supports: a voxel grid of %u x %u x %u cells is too large: raise "
        "the pillar width or slice a smaller part",
        m_VoxelGridSize[0], m_VoxelGridSize[1], m_VoxelGridSize[2]);
  }
  m_Voxels.assign(size_t(cells));
  if (s.lift_print) {
    for (int i = 0; i < m_LiftLayers; ++i) {
      m_Images.push_back(t_Layer(uint32_t(W), uint32_t(H)));
    }
  }
}

void ImageSlicerProcessor::recordSupportLayer(int L, const t_Layer &image)
{
  const uint64_t X = m_VoxelGridSize[0], Y = m_VoxelGridSize[1];
  const uint64_t b2 = 2 * uint64_t(m_SupportBorder);
  const uint64_t z = uint64_t(L) + (m_ImageSlicer->lift_print ? uint64_t(m_LiftLayers) : 0);
  orn_assert(image.w() + 2 * b2 == X && image.h() + 2 * b2 == Y && z < m_VoxelGridSize[2]);
  const unsigned char *p = static_cast<const unsigned char *>(image.raw());
  for (uint64_t r = 0; r < image.h(); ++r) {
    const size_t row = size_t(b2 + X * (r + b2 + Y * z));
    for (uint64_t c = 0; c < image.w(); ++c) {
      if (p[r * image.w() + c] != 0) {
        m_Voxels.part[row + size_t(c)] = true;
      }
    }
  }
}

std::optional<ImageSlicerProcessor::t_Layers> ImageSlicerProcessor::stepSupports()
{
  // Wall time of each phase, summed over its steps, for the closing line.
  struct t_PhaseClock
  {
    double &seconds;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~t_PhaseClock()
    {
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  };
  const t_PhaseClock clock{m_SupportSeconds[size_t(std::min(std::max(m_SupportPhase, 0), 3))]};
  switch (m_SupportPhase) {
  case 0:
    findOverhangs();
    return std::nullopt;
  case 1:
    synthesiseSupports();
    return std::nullopt;
  case 2:
    drawSupportSegment();
    return std::nullopt;
  case 3:
    if (m_SupportImageIndex == m_Images.size()) {
      m_SupportMask = std::vector<bool>();
      char line[200];
      snprintf(line, sizeof(line),
               "[ImageSlicer] supports: %zu segments; overhangs %.2f s, synthesis %.2f s, elements %.2f s, "
               "painting %.2f s",
               m_SegmentIndex, m_SupportSeconds[0], m_SupportSeconds[1], m_SupportSeconds[2],
               m_SupportSeconds[3]);
      std::cout << line << std::endl;
      return m_Images;
    }
    paintSupports(m_SupportImageIndex++);
    return std::nullopt;
  default:
    orn_assert(false && "support phase out of 0 .. 3");
    return std::nullopt;
  }
}

void ImageSlicerProcessor::findOverhangs()
{
  const ImageSlicer &s = *m_ImageSlicer;
  const int64_t X = m_VoxelGridSize[0], Y = m_VoxelGridSize[1], Z = m_VoxelGridSize[2];
  const std::vector<bool> &part = m_Voxels.part;
  const auto index = [X, Y](int64_t x, int64_t y, int64_t z) { return size_t(x + X * (y + Y * z)); };
  const double c_Pi = 3.14159265358979323846;
  const double threshold = std::cos((90.0 - double(s.overhang_angle)) * c_Pi / 180.0);
  // Overhangs are looked for from the print's first layer on (with lift) or
  // above the lift distance (without).  A cell of the lowest slab rests on
  // the plate: nothing below it to support.
  const int64_t z0 = std::max<int64_t>(1, int64_t(s.lift_distance_mm / s.z_layer_height_mm));
  AnchorFilter chosen(double(s.filter_radius_mm) * double(m_PixelsPerMM));
  // Only every second cell in x and y: those with X - x and Y - y odd.
  const int64_t x0 = (X - 1) % 2, y0 = (Y - 1) % 2;
  for (int64_t z = z0; z < Z; ++z) {
    for (int64_t y = y0; y < Y; y += 2) {
      for (int64_t x = x0; x < X; x += 2) {
        const size_t i = index(x, y, z);
        if (!part[i] || part[i - size_t(X * Y)] || chosen.nearOne({{x, y, z}})) {
          continue;
        }
        // Which way the surface faces: from the mean of the solid cells of
        // the 7-cell window around the candidate to the mean of its empty ones.
        double empty[3] = {0, 0, 0}, solid[3] = {0, 0, 0};
        int64_t numEmpty = 0, numSolid = 0;
        for (int64_t wz = std::max<int64_t>(z, 3) - 3; wz < std::min(z + 4, Z); ++wz) {
          for (int64_t wy = std::max<int64_t>(y, 3) - 3; wy < std::min(y + 4, Y); ++wy) {
            for (int64_t wx = std::max<int64_t>(x, 3) - 3; wx < std::min(x + 4, X); ++wx) {
              double *sum = part[index(wx, wy, wz)] ? solid : empty;
              sum[0] += double(wx);
              sum[1] += double(wy);
              sum[2] += double(wz);
              ++(part[index(wx, wy, wz)] ? numSolid : numEmpty);
            }
          }
        }
        if (numEmpty == 0 || numSolid == 0) {
          continue;
        }
        double d[3], length = 0.0;
        for (int a = 0; a < 3; ++a) {
          d[a] = empty[a] / double(numEmpty) - solid[a] / double(numSolid);
          length += d[a] * d[a];
        }
        length = std::sqrt(length);
        if (length > 0.0 && -d[2] / length > threshold) {
          m_Voxels.anchor[i] = true;
          chosen.add({{x, y, z}});
        }
      }
    }
  }
  // With inner supports off the grid holds the solid cross-sections,
  // recorded one cell per pixel at (2b, 2b) where phase 3 paints them, so
  // the synthesis sees the part exactly where it is printed.
  PillarsBridges::scaledGridSize(m_VoxelGridSize, s.max_voxelization_res, m_ScaledGridSize,
                                 m_VoxelScaleFactor);
  m_ScaledVoxels.assign(size_t(PillarsBridges::voxelCount(m_ScaledGridSize)), std::make_pair(false, false));
  m_ScaledToOriginal.clear();
  PillarsBridges::scaleVoxels(m_VoxelGridSize, m_Voxels, m_VoxelScaleFactor, m_ScaledGridSize, m_ScaledVoxels,
                              m_ScaledToOriginal);
  m_Voxels = PillarsBridges::t_OccupancyBits();
  m_SupportPhase = 1;
}

std::string ImageSlicerProcessor::supportExemplarFolder() const
{
  if (!m_ImageSlicer->m_SupportExemplarFolder.empty()) {
    return m_ImageSlicer->m_SupportExemplarFolder;
  }
  return std::string(LibOrn::System::Application::executablePath()) + "../assets";
}

std::string ImageSlicerProcessor::supportWorkFolder() const
{
  const ServiceHost *app = m_ImageSlicer->m_Application;
  if (app != nullptr && app->serviceMode()) {
    return LibOrn::System::File::systemTemporaryFolder();
  }
  return Environment::getAppDataPath();
}

void ImageSlicerProcessor::synthesiseSupports()
{
  const PillarsBridges::t_Voxel &o = m_VoxelGridSize, &c = m_ScaledGridSize;
  std::cout << "[ImageSlicer] supports: original voxel grid size (" << o[0] << ", " << o[1] << ", " << o[2]
            << ")\n"
            << "[ImageSlicer] supports: scaled   voxel grid size (" << c[0] << ", " << c[1] << ", " << c[2]
            << ")" << std::endl;
  m_SupportSegments.clear();
  PillarsBridges::SupportStructurteCalculation(m_ScaledVoxels, m_ScaledGridSize, m_SupportSegments,
                                               supportWorkFolder(), supportExemplarFolder());
  m_SegmentIndex = 0;
  m_SupportGridSize = m_VoxelGridSize;
  m_SupportMask.assign(size_t(PillarsBridges::voxelCount(m_SupportGridSize)), false);
  m_ScaledVoxels = PillarsBridges::t_Occupancy();
  m_SupportPhase = 2;
}

void ImageSlicerProcessor::drawSupportSegment()
{
  const ImageSlicer &s = *m_ImageSlicer;
  if (m_SegmentIndex < m_SupportSegments.size()) {
    const PillarsBridges::t_SupportSegment f = PillarsBridges::segmentOnFineGrid(
        m_SupportSegments[m_SegmentIndex], m_ScaledGridSize, m_VoxelScaleFactor, m_ScaledToOriginal);
    PillarsBridges::generateSupportElement(&s, m_PixelsPerMM, f.start, f.end, f.type, m_SupportGridSize,
                                           m_SupportMask);
    ++m_SegmentIndex;
    return;
  }
  const size_t X = m_SupportGridSize[0], Y = m_SupportGridSize[1];
  if (s.lift_print && s.gen_raft && X != 0 && Y != 0 && m_SupportGridSize[2] != 0) {
    // A raft over the whole footprint of the grid in the lowest layer.
    std::fill(m_SupportMask.begin(), m_SupportMask.begin() + std::ptrdiff_t(X * Y), true);
  }
  m_SupportSegments = PillarsBridges::t_SupportSegments();
  m_ScaledToOriginal.clear();
  m_SupportImageIndex = 0;
  m_SupportPhase = 3;
}

void ImageSlicerProcessor::paintSupports(size_t i)
{
  const t_LayerPtr expanded = m_Images.layer(i);
  const t_Layer &image = *expanded;
  const size_t X = m_SupportGridSize[0], Y = m_SupportGridSize[1];
  const size_t b2 = 2 * size_t(m_SupportBorder);
  orn_assert(image.w() + 2 * b2 == X && image.h() + 2 * b2 == Y && i < m_SupportGridSize[2]);
  t_LayerPtr grown = std::make_shared<t_Layer>(uint32_t(X), uint32_t(Y));
  unsigned char *out = static_cast<unsigned char *>(grown->raw());
  std::memset(out, 0, X * Y);
  const unsigned char *in = static_cast<const unsigned char *>(image.raw());
  for (size_t r = 0; r < image.h(); ++r) {
    std::memcpy(out + (r + b2) * X + b2, in + r * image.w(), image.w());
  }
  const unsigned char support = (unsigned char)(m_ImageSlicer->depositionValue("support"));
  const size_t layer = X * Y * i;
  for (size_t k = 0; k < X * Y; ++k) {
    if (out[k] == 0 && m_SupportMask[layer + k]) {
      out[k] = support;
    }
  }
  m_Images.replace(i, *grown);
}
