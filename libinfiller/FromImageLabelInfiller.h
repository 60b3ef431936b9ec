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

#include "libinfiller/CellularInfillPathPlanner.h"
#include "libinfiller/Infiller.h"

#include <memory>

#include <string>
#include <vector>

class FromImageLabelInfiller : public virtual Infiller
{
public:
  // Fatal "Custom infiller image file 'cells.png' not found in <folder>"
  // when the folder has no such file.
  explicit FromImageLabelInfiller(const std::string &folder);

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
  int m_NumSlices = 0;
  float m_ProcessingExtent[2] = {0.0f, 0.0f};
  float m_MmPerPixel = 1.0f;
  std::string m_ImagePath;
  std::vector<ClipperLib::Paths> m_CellPaths;
};

// The filament adaptor: the prepared pattern, joined by the planner and
// clipped to the surface, in the surface's node.
class FromImageLabelInfiller_fdm : public FDMInfiller, public FromImageLabelInfiller
{
public:
  explicit FromImageLabelInfiller_fdm(const std::string &folder) : FromImageLabelInfiller(folder) {}
  // False (nothing added) when dense at z; else true.
  bool infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                           LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node,
                           const ClipperLib::Paths &surface) override;

private:
  // The walks of the pattern, the same on every slice: joined once.
  std::unique_ptr<CellularInfillPathPlanner> m_Planner;
};
