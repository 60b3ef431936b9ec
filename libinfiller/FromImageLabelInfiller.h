#pragma once
// Infill from a user-drawn cell image: the folder's "cells.png" is an RGB
// image in which every colour is one cell; the borders between colours
// become the infill lines.  The pattern is scaled by the brush's
// "labeling_mm_per_pixel_", tiled over the processing area, shifted by
// "labeling_x_offset_mm_" / "labeling_y_offset_mm_", and the same on every
// layer (the labels extruded vertically).
//
// Lengths are grid units (xy_mm_per_int mm) from the processing box's
// minimum corner unless given in mm.

#include "libinfiller/Infiller.h"

#include <string>
#include <vector>

// What the cell image infill reads of a brush's settings.
struct t_ImageLabelParameters
{
  float mmPerPixel = 0.01f;  // "labeling_mm_per_pixel_", > 0: the size of an image pixel
  float offsetXMm = 0.0f;    // "labeling_x_offset_mm_": shift of the pattern
  float offsetYMm = 0.0f;    // "labeling_y_offset_mm_"
  float beadWidthMm = 0.4f;  // the pattern's wall (infillerWallThickness_mm), > 0
  float gridStepMm = 0.001f; // xy_mm_per_int, > 0
};

class FromImageLabelInfiller : public virtual Infiller
{
public:
  // Fatal "Custom infiller image file 'cells.png' not found in <folder>"
  // when the folder has no such file.
  explicit FromImageLabelInfiller(const std::string &folder);
  FromImageLabelInfiller(const std::string &folder, const t_ImageLabelParameters &parameters);

  // The record the next prepareInfill and the slices read.
  void setParameters(const t_ImageLabelParameters &parameters) { m_Parameters = parameters; }

  void setNumSlices(int count) override { m_NumSlices = count; }
  // Keeps x, y of the processing box's size.
  void setCoordSpaces(const v3f &, const v3f &processingSize, const v3f &, const v3f &, const v3f &,
                      const v3f &) override;
  // Loads the image and appends the brush's tiled border pattern to
  // m_CellPaths.  An image of no pixel gives no line; one narrower or lower
  // than 2 pixels (the borders need 2 x 2 labels) and one that is not 8-bit
  // RGB raise Fatal naming the file.
  void prepareInfill(int brush) override;
  void terminateInfill(int) override {}
  void prepareInfillForSlice(int, const LibOrn::Geometry::AAB<2, int> &, float, double, int) override {}
  // Replaces `out` with the pattern moved so that its lower-left corner lies
  // half a bead inside the surface's, less the offset; nothing is clipped.
  bool generateInfill(int slice, float z, double thickness, int brush, const ClipperLib::Paths &surface,
                      std::vector<ClipperLib::Paths> &out) override;

  const std::vector<ClipperLib::Paths> &cellPaths() const { return m_CellPaths; }

protected:
  t_ImageLabelParameters m_Parameters;
  int m_NumSlices = 0;
  float m_ProcessingExtent[2] = {0.0f, 0.0f};
  float m_MmPerPixel = 1.0f;
  std::string m_ImagePath;
  std::vector<ClipperLib::Paths> m_CellPaths;
};
