/*
 * Turns a field of directions into infill lines. prepareInfill lays a grid of kernels over the box
 * from setCoordSpaces, gives m_Quivaro its frequency and angles, and optimises at once when
 * nothing changes with height; otherwise prepareInfillForSlice optimises for each slice.
 * generateInfill clips the traced stripe borders to a surface. Those borders are cached in m_Lines
 * until optimise() marks them stale, so a static field is traced once for all its slices. The box
 * has to be set before prepareInfill, which reads it.
 */
#include "libinfiller/QuivaroInfiller.h"

#include "libinfiller/CellularInfillerContext.h"
#include "libinfiller/LabelBorders.h"

#include "libcore/PathTools.h"
#include "libslicer/CurvedSlicing.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Image/Image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>

using ClipperLib::Paths;
using LibOrn::Math::Tuple;
using LibOrn::Memory::Pointer::AutoPtr;

// The plan is borrowed: it is not deleted here and has to outlive the infiller. Null selects the
// image or the direction setting instead.
QuivaroInfiller::QuivaroInfiller(const CurvedSlicingPlan *plan) : m_Plan(plan) {}

QuivaroInfiller::QuivaroInfiller(const CurvedSlicingPlan *plan, const t_QuivaroParameters &parameters)
    : m_Parameters(parameters), m_Plan(plan)
{
}

QuivaroInfiller::~QuivaroInfiller() = default;

void QuivaroInfiller::setCoordSpaces(const v3f &processingMin, const v3f &processingSize, const v3f &,
                                     const v3f &, const v3f &, const v3f &)
{
  m_Origin = processingMin;
  m_Extent = processingSize;
}

// Scales the density by its setting's range and by the box width in nozzles. For 100 mm, a 0.4 mm
// nozzle and 20 in a range of 0 to 100: pi * 250 * 0.2, about 157. m_NozzleDiameter must already
// be set.
double QuivaroInfiller::frequency(double density) const
{
  double lo, hi;
  settingValueRange(m_Parameters.density.record, lo, hi);
  return M_PI * (double(m_Extent.x) / double(m_NozzleDiameter)) * (density / (hi - lo));
}

// Frequency and angles must be in place before this call. Clearing m_LinesValid makes the next
// fieldLines() trace the new field; without it, slices would keep the previous lines.
void QuivaroInfiller::optimise()
{
  m_Quivaro.run(m_GridW, m_GridH);
  ++m_Optimisations;
  m_LinesValid = false;
}

void QuivaroInfiller::prepareInfill(int brush)
{
  const t_QuivaroParameters &q = m_Parameters;
  m_NozzleDiameter = q.nozzleMm;
  const std::string &image = q.imageField;

  // Without a plan, a 0.4 mm nozzle gives cells of 0.1 mm, so a box 100 mm wide has 1000 kernels
  // across.
  m_CellSize = m_Plan != nullptr ? double(q.pixelSizeMm) * 2.0 : double(q.cellNozzleMm) * 2.0 * 0.125;
  // At least one kernel: a box narrower than half a cell still has a field.
  m_GridW = std::max(1, int(std::lround(double(m_Extent.x) / m_CellSize)));
  m_GridH = std::max(1, int(std::lround(double(m_Extent.y) / m_CellSize)));
  m_Quivaro.m_Freq = frequency(q.density.atHeight(0.0));

  if (m_Plan != nullptr) {
    constraintsFromSlope();
  } else if (image.empty()) {
    const t_InfillSetting &d = q.direction;
    if (d.perHeight() || d.hasField()) {
      // m_Static stays false here, which is what makes prepareInfillForSlice set the angles and
      // optimise.
      return; // optimised per slice
    }
    m_Quivaro.m_UseAngles = 0;
    m_Quivaro.m_Angle = float(M_PI * d.atHeight(0.0) / 180.0);
  } else {
    constraintsFromImage(image);
  }
  // A density per height needs a new frequency at each slice, so optimising here would be wasted;
  // the angles set above are kept for the slices.
  if (!q.density.perHeight()) {
    optimise();
    m_Static = true;
  }
}

// Takes each kernel's direction from the horizontal part of the surface normal at its centre,
// turned by curvedAngleDeg. Kernels outside the surface mask keep e_None and are left free.
void QuivaroInfiller::constraintsFromSlope()
{
  const CurvedSlicingPlan &plan = *m_Plan;
  CurvedSlicingPlan::t_Gradient gradient;
  plan.gradientField(gradient, fieldUnitMM());
  m_Quivaro.m_Angles.assign(size_t(m_GridW) * size_t(m_GridH), {0.0f, Quivaro::e_None});
  const double a = double(m_Parameters.curvedAngleDeg) * M_PI / 180.0;
  const int res = plan.resolution();
  for (int j = 0; j < m_GridH && res > 0; ++j) {
    for (int i = 0; i < m_GridW; ++i) {
      const double x = double(m_Origin.x) + (i + 0.5) * double(m_Extent.x) / m_GridW;
      const double y = double(m_Origin.y) + (j + 0.5) * double(m_Extent.y) / m_GridH;
      // Clamped because the processing box may reach beyond the plan's field; kernels there use
      // the nearest edge cell.
      const int fx = std::min(std::max(int((x - double(plan.m_Origin.x)) / plan.m_PixelSizeMM), 0), res - 1);
      const int fy = std::min(std::max(int((y - double(plan.m_Origin.y)) / plan.m_PixelSizeMM), 0), res - 1);
      auto &entry = m_Quivaro.m_Angles[size_t(i) + size_t(j) * size_t(m_GridW)];
      if (plan.m_SurfaceMask.size() == 0 || plan.m_SurfaceMask.at(fx, fy) == 0) {
        continue;
      }
      const Tuple<float, 2> g = gradient.size() > 0 ? gradient.at(fx, fy) : Tuple<float, 2>(0.0f);
      const double len = std::sqrt(double(g.x) * g.x + double(g.y) * g.y + 1.0);
      const double nx = -g.x / len, ny = -g.y / len, nz = 1.0 / len;
      const double h = std::hypot(nx, ny);
      const double hx = h > 1e-9 ? nx / h : 0.0, hy = h > 1e-9 ? ny / h : 0.0;
      // Nearly flat spots have no reliable slope direction and stay free. The limit is a tilt of
      // about 5.7 degrees: a gradient of (0.2, 0) gives nz = 0.981 and constrains, (0.05, 0) gives
      // 0.999 and does not.
      if (nz <= 0.995) {
        entry = {float(std::atan2(hy, hx) + a), Quivaro::e_Angle};
      } else {
        entry = {float(a), Quivaro::e_None};
      }
    }
  }
  m_Quivaro.m_UseAngles = 1;
}

void QuivaroInfiller::constraintsFromImage(const std::string &path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    throw LibOrn::Errors::Fatal("[QuivaroInfiller::prepareInfill] image '%s' does not exist!", path.c_str());
  }
  m_Quivaro.m_Angles.assign(size_t(m_GridW) * size_t(m_GridH), {0.0f, Quivaro::e_None});
  std::unique_ptr<LibOrn::Image::Image> img(LibOrn::Image::loadImage(path.c_str()));
  const auto *rgba = dynamic_cast<const LibOrn::Image::ImageRGBA *>(img.get());
  const auto *rgb = dynamic_cast<const LibOrn::Image::ImageRGB *>(img.get());
  // A null image also ends here, since dynamic_cast of a null pointer is null.
  if (rgba == nullptr && rgb == nullptr) {
    throw LibOrn::Errors::Fatal(
        "[QuivaroInfiller::prepareInfill] image '%s' must be RGB with alpha channel optional", path.c_str());
  }
  const int w = int(img->w()), h = int(img->h());
  // Fitted to the grid's width, centred vertically; the image's first row
  // at the top (largest y).
  const int H = int(double(h) / double(w) * m_GridW);
  // Negative when the image is taller than the grid, which crops it equally at top and bottom. A
  // 200 x 100 image on a 100 x 100 grid gives H = 50 and o = 25: row 75 reads the image's first
  // row, row 25 its last, and rows outside 25 to 75 stay free.
  const int o = (m_GridH - H) / 2;
  for (int j = std::max(0, o); j <= std::min(m_GridH - 1, (H + m_GridH) / 2) && H > 0; ++j) {
    for (int i = 0; i < m_GridW; ++i) {
      const double u = double(i) / m_GridW, v = double(m_GridH - j - o) / H;
      const int px = std::min(std::max(int(w * u), 0), w - 1);
      const int py = std::min(std::max(int(h * v), 0), h - 1);
      double grey;
      bool constrained = true;
      if (rgba != nullptr) {
        const auto &p = rgba->pixel(uint32_t(px), uint32_t(py));
        grey = (double(p[0]) + p[1] + p[2]) / 3.0;
        // Alpha 128 and above constrains, 127 and below leaves the kernel free.
        constrained = double(p[3]) / 255.0 >= 0.5;
      } else {
        const auto &p = rgb->pixel(uint32_t(px), uint32_t(py));
        grey = (double(p[0]) + p[1] + p[2]) / 3.0;
      }
      m_Quivaro.m_Angles[size_t(i) + size_t(j) * size_t(m_GridW)] = {
          float(grey * M_PI / 255.0), constrained ? Quivaro::e_Angle : Quivaro::e_None};
    }
  }
  m_Quivaro.m_UseAngles = 1;
}

// Samples the painted direction at each kernel's centre, two layer thicknesses above z, and maps
// the sample from 0..1 to the setting's range: 0.25 in a range of 0 to 360 is 90 degrees.
void QuivaroInfiller::constraintsFromField(float z, double thickness)
{
  const t_InfillSetting &d = m_Parameters.direction;
  const t_InfillSetting &r = m_Parameters.restriction;
  double lo, hi;
  settingValueRange(d.record, lo, hi);
  m_Quivaro.m_Angles.assign(size_t(m_GridW) * size_t(m_GridH), {0.0f, Quivaro::e_None});
  const bool unrestricted = !r.hasField() && r.record.rare().field_fill_values[0] >= 0.5f;
  for (int j = 0; j < m_GridH; ++j) {
    for (int i = 0; i < m_GridW; ++i) {
      const v3f p(m_Origin.x + (float(i) + 0.5f) * m_Extent.x / float(m_GridW),
                  m_Origin.y + (float(j) + 0.5f) * m_Extent.y / float(m_GridH), z + float(2.0 * thickness));
      const double angle = (lo + (hi - lo) * d.atPosition(p)) * M_PI / 180.0;
      // A painted restriction constrains at 0.5 or below, whereas the fill value used without a
      // field constrains at 0.5 or above.
      const bool constrained = r.hasField() ? r.atPosition(p) <= 0.5 : unrestricted;
      m_Quivaro.m_Angles[size_t(i) + size_t(j) * size_t(m_GridW)] = {
          float(angle), constrained ? Quivaro::e_Angle : Quivaro::e_None};
    }
  }
  m_Quivaro.m_UseAngles = 1;
}

void QuivaroInfiller::prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z,
                                            double thickness, int brush)
{
  if (m_Static) {
    return;
  }
  const t_InfillSetting &d = m_Parameters.direction;
  const t_InfillSetting &density = m_Parameters.density;
  m_Quivaro.m_Freq = frequency(density.atHeight(density.perHeight() ? double(z) : 0.0));
  // If neither branch applies, the angles from prepareInfill stay and only the frequency changes.
  if (d.hasField()) {
    constraintsFromField(z, thickness);
  } else if (d.perHeight()) {
    m_Quivaro.m_UseAngles = 0;
    m_Quivaro.m_Angle = float(d.atHeight(double(z)) * M_PI / 180.0);
  }
  optimise();
}

// The reference is to m_Lines, whose content is replaced by the first call after another
// optimise().
const Paths &QuivaroInfiller::fieldLines()
{
  if (m_LinesValid) {
    return m_Lines;
  }
  const int W = int(m_GridW * m_ImageFactor), H = int(m_GridH * m_ImageFactor);
  const AutoPtr<LibOrn::Image::ImageRGBA> img = m_Quivaro.getFieldAsImage(W, H);
  CellularMap::t_Labels labels;
  labels.allocate(uint32_t(W), uint32_t(H));
  for (uint32_t i = 0; i < labels.size(); ++i) {
    const auto &c = (&img->pixel(0, 0))[i];
    // Packs the four colour bytes into one label, so two pixels share a label exactly when their
    // colours are equal and borders fall where the colour changes.
    labels.raw()[i] =
        int(uint32_t(c[0]) | (uint32_t(c[1]) << 8) | (uint32_t(c[2]) << 16) | (uint32_t(c[3]) << 24));
  }
  const double step = double(m_Parameters.gridStepMm);
  const double pixel = m_CellSize / m_ImageFactor;
  // Points are relative to the box's corner, not to the bed. With 0.05 mm pixels and a 0.001 mm
  // grid, pixel corner 3 lies at 150.
  m_Lines = W >= 2 && H >= 2 ? labelBorders(labels,
                                            [&](const CellularMap::v2i &c) {
                                              return ClipperLib::IntPoint(
                                                  ClipperLib::cInt(std::floor(c.x * pixel / step + 0.5)),
                                                  ClipperLib::cInt(std::floor(c.y * pixel / step + 0.5)), 0);
                                            })
                             : Paths();
  m_LinesValid = true;
  return m_Lines;
}

bool QuivaroInfiller::generateInfill(int slice, float z, double thickness, int brush, const Paths &surface,
                                     std::vector<Paths> &out)
{
  const float step = m_Parameters.gridStepMm;
  Paths clipped;
  PathTools::clipLinesByRegion(fieldLines(), surface, clipped);
  // Clipping can leave short scraps; with a 0.4 mm nozzle, pieces under 0.8 mm are dropped,
  // measured before simplification.
  if (m_Plan != nullptr) {
    const double shortest = 2.0 * double(m_Parameters.nozzleMm);
    clipped.erase(
        std::remove_if(clipped.begin(), clipped.end(),
                       [&](const ClipperLib::Path &p) { return PathTools::pathLength(p, step) < shortest; }),
        clipped.end());
  }
  // 1.5 image pixels in grid units, enough to smooth the pixel steps: 75 for 0.05 mm pixels on a
  // 0.001 mm grid.
  PathTools::simplify(clipped, float(1.5 * (m_CellSize / m_ImageFactor) / double(step)));
  if (!clipped.empty()) {
    out.push_back(clipped);
  }
  return true;
}

Tuple<int, 2> QuivaroInfiller::path2Field(ClipperLib::IntPoint p) const
{
  orn_assert(m_Plan != nullptr);
  const double s = double(m_Parameters.gridStepMm);
  // Slice points are relative to the processing box, so its origin is added before the plan's is
  // subtracted.
  const double x = double(m_Origin.x) + double(p.X) * s, y = double(m_Origin.y) + double(p.Y) * s;
  return Tuple<int, 2>(int((x - double(m_Plan->m_Origin.x)) / m_Plan->m_PixelSizeMM),
                       int((y - double(m_Plan->m_Origin.y)) / m_Plan->m_PixelSizeMM));
}

float QuivaroInfiller::heightAt(ClipperLib::IntPoint p) const
{
  const Tuple<int, 2> c = path2Field(p);
  return float(double(m_Plan->heightAt(c[0], c[1])) * fieldUnitMM());
}

double QuivaroInfiller::fieldUnitMM() const
{
  // A prepared plan knows the range its raw values span (the sampled part,
  // raised where the field lifts a top above it); a plan made by hand is
  // taken over the processing box.
  const double range = m_Plan->fieldHeightMM() > 0.0 ? m_Plan->fieldHeightMM() : double(m_Extent.z);
  // The raw values span 2^24 steps: over a range of 50 mm, a raw value of 8388608 is 25 mm.
  return std::ldexp(range, -24);
}
