/*
 * Turns the colour cells of an image into one line pattern used on every slice. The constructor
 * only checks that the file exists; prepareInfill decodes it, traces the borders between labels,
 * scales them to grid units and repeats them over the extent stored by setCoordSpaces, so that
 * call and the parameters must come first. generateInfill copies m_CellPaths and moves the copy to
 * the surface, so slices do not affect one another.
 */
#include "libinfiller/FromImageLabelInfiller.h"

#include "libinfiller/LabelBorders.h"

#include "libcore/CellularMap.h"
#include "libcore/PathTools.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Image/Image.h"
#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/System/File.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <memory>

using ClipperLib::Paths;

FromImageLabelInfiller::FromImageLabelInfiller(const std::string &folder,
                                               const t_ImageLabelParameters &parameters)
    : FromImageLabelInfiller(folder)
{
  m_Parameters = parameters;
}

FromImageLabelInfiller::FromImageLabelInfiller(const std::string &folder) : m_ImagePath(folder + "/cells.png")
{
  if (!LibOrn::System::File::exists(m_ImagePath.c_str())) {
    throw LibOrn::Errors::Fatal("Custom infiller image file 'cells.png' not found in %s", folder.c_str());
  }
}

void FromImageLabelInfiller::setCoordSpaces(const v3f &, const v3f &processingSize, const v3f &, const v3f &,
                                            const v3f &, const v3f &)
{
  m_ProcessingExtent[0] = processingSize.x;
  m_ProcessingExtent[1] = processingSize.y;
}

namespace {

typedef LibOrn::Memory::Array::Array2D<int> t_Labels;

// The labels of the image (R x 65536 + G x 256 + B); a 64 x 64 single label
// for an image without pixels.
t_Labels loadLabels(const std::string &path, float &mmPerPixel)
{
  t_Labels labels;
  std::unique_ptr<LibOrn::Image::ImageRGB> img;
  try {
    img.reset(LibOrn::Image::loadImage<LibOrn::Image::ImageRGB>(path.c_str()));
  } catch (const LibOrn::Errors::Fatal &) {
    std::cerr << "[CustomInfiller] an error ocurred processing image '" << path << "'" << std::endl;
    mmPerPixel = 1.0f;
    throw;
  }
  // Tested before the 2 x 2 minimum, which would throw for these images too. The 64 mm tile that
  // results gives prepareInfill a non-zero size to divide by.
  if (img->w() == 0 || img->h() == 0) {
    labels.allocate(64, 64);
    for (uint32_t i = 0; i < labels.size(); ++i) {
      labels.raw()[i] = 0;
    }
    mmPerPixel = 1.0f;
    return labels;
  }
  if (img->w() < 2 || img->h() < 2) {
    mmPerPixel = 1.0f;
    throw LibOrn::Errors::Fatal(
        "[CustomInfiller] '%s': an image of %u x %u pixels; the cell borders need at least "
        "2 x 2",
        path.c_str(), img->w(), img->h());
  }
  labels.allocate(img->w(), img->h());
  for (uint32_t y = 0; y < img->h(); ++y) {
    for (uint32_t x = 0; x < img->w(); ++x) {
      const auto &p = img->pixel(x, y);
      // Pixels share a label only when all three channels match: (1, 2, 3) gives 66051, and the
      // largest label, 16777215, fits an int.
      labels.at(int(x), int(y)) = int(p[0]) * 65536 + int(p[1]) * 256 + int(p[2]);
    }
  }
  return labels;
}

} // namespace

void FromImageLabelInfiller::prepareInfill(int brush)
{
  const t_ImageLabelParameters &bp = m_Parameters;
  // Set before loading, because loadLabels overwrites it with 1 mm when the image has no pixels or
  // fails.
  m_MmPerPixel = bp.mmPerPixel;
  const t_Labels labels = loadLabels(m_ImagePath, m_MmPerPixel);
  const float g = bp.gridStepMm;

  Paths lines = labelBorders(labels, [&](const CellularMap::v2i &c) {
    // Rounds to the nearest grid step: corner 3 at 0.0123 mm per pixel on a 0.001 mm grid is 36.9,
    // stored as 37.
    return ClipperLib::IntPoint(ClipperLib::cInt(std::floor(float(c.x) * m_MmPerPixel / g + 0.5f)),
                                ClipperLib::cInt(std::floor(float(c.y) * m_MmPerPixel / g + 0.5f)), 0);
  });
  PathTools::simplify(lines, 1.414f * m_MmPerPixel / g);

  const float Tx = float(labels.xsize()) * m_MmPerPixel, Ty = float(labels.ysize()) * m_MmPerPixel;
  // The loops include nx and ny, one tile more than the extent needs, because a positive offset
  // pulls the tiling back by less than one tile. A 100 mm extent with 30 mm tiles gives nx = 4, so
  // five columns span 150 mm.
  const int nx = int(std::ceil(m_ProcessingExtent[0] / Tx)), ny = int(std::ceil(m_ProcessingExtent[1] / Ty));
  const float ax = bp.offsetXMm / Tx, ay = bp.offsetYMm / Ty;
  const float ox = (ax - std::trunc(ax)) * Tx, oy = (ay - std::trunc(ay)) * Ty;
  Paths tiled;
  for (int ty = 0; ty <= ny; ++ty) {
    for (int tx = 0; tx <= nx; ++tx) {
      const ClipperLib::cInt dx = ClipperLib::cInt((float(tx) * Tx - ox) / g);
      const ClipperLib::cInt dy = ClipperLib::cInt((float(ty) * Ty - oy) / g);
      for (const ClipperLib::Path &l : lines) {
        ClipperLib::Path moved(l);
        for (ClipperLib::IntPoint &p : moved) {
          p.X += dx;
          p.Y += dy;
        }
        tiled.push_back(moved);
      }
    }
  }
  m_CellPaths.push_back(tiled);
}

bool FromImageLabelInfiller::generateInfill(int slice, float z, double thickness, int brush,
                                            const Paths &surface, std::vector<Paths> &out)
{
  out = m_CellPaths;
  ClipperLib::cInt sx = LLONG_MAX, sy = LLONG_MAX, cx = LLONG_MAX, cy = LLONG_MAX;
  for (const ClipperLib::Path &c : surface) {
    for (const ClipperLib::IntPoint &p : c) {
      sx = std::min(sx, p.X);
      sy = std::min(sy, p.Y);
    }
  }
  for (const Paths &g : out) {
    for (const ClipperLib::Path &c : g) {
      for (const ClipperLib::IntPoint &p : c) {
        cx = std::min(cx, p.X);
        cy = std::min(cy, p.Y);
      }
    }
  }
  // An untouched LLONG_MAX means that the surface or the pattern has no point; the copied pattern
  // is then returned unmoved.
  if (sx == LLONG_MAX || cx == LLONG_MAX) {
    return true;
  }
  const t_ImageLabelParameters &bp = m_Parameters;
  const float g = bp.gridStepMm;
  const ClipperLib::cInt offx = ClipperLib::cInt(bp.offsetXMm / g);
  const ClipperLib::cInt offy = ClipperLib::cInt(bp.offsetYMm / g);
  const float w = bp.beadWidthMm;
  const ClipperLib::cInt h = ClipperLib::cInt(std::floor(w / g + 0.5f) * 0.5f);
  // Subtracting cx and cy cancels the shift made while tiling. With sx = 1000, h = 200, offx = 50
  // and cx = 10, dx is 1140 and the leftmost point lands on 1150.
  const ClipperLib::cInt dx = sx + h - offx - cx, dy = sy + h - offy - cy;
  for (Paths &grp : out) {
    for (ClipperLib::Path &c : grp) {
      for (ClipperLib::IntPoint &p : c) {
        p.X += dx;
        p.Y += dy;
      }
    }
  }
  return true;
}
