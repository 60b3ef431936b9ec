#pragma once
// The base of the infills computed on the GPU as a field of cells: for each
// surface a fragment program paints every cell of a grid laid over the
// surface with a label colour; the image is read back, the borders between
// labels are traced into polylines (CellularMap) and the polylines inside
// the surface become the infill.  A subclass picks the pattern (a shader
// variant or custom code), binds its settings and sets per-pass uniforms;
// each render pass yields one group of paths.
//
// Main thread only: every operation but the coordinate setters needs the
// program's GL context.

#include "libinfiller/CellularInfillerContext.h"
#include "libinfiller/InfillSetting.h"
#include "libinfiller/Infiller.h"

#include <vector>

// What the cellular base reads of a brush's settings.
struct t_CellularParameters
{
  // The side of a grid cell, > 0: for filament the nozzle of the brush's
  // extruder / (5 x "celullar_infill_sampling_quality_multiplier"), for
  // resin the infill line thickness / 5.
  float cellSizeMm = 0.08f;
  float gridStepMm = 0.001f; // xy_mm_per_int, > 0
  // "infill_percentage_", percent: constant, per height or a field.
  t_InfillSetting density = t_InfillSetting::percent(20.0f);
};

class CellularInfiller : public virtual Infiller
{
public:
  typedef LibOrn::Memory::Array::Array2D<int> t_Labels;

  ~CellularInfiller() override;

  // The record of the base, which the next prepareInfill and the slices
  // read (the patterns' own records hold one).
  void setCellularParameters(const t_CellularParameters &parameters) { m_Cellular = parameters; }
  const t_CellularParameters &cellularParameters() const { return m_Cellular; }

  // Hooks: before the program is compiled (a variant switch, custom code);
  // after it (bind settings between begin and end, fill the texture list);
  // the number of passes (asked before every pass); per pass, with the
  // program bound and the grid uniforms set.  `context` is always the
  // brush's CellularInfillerContext.
  virtual void setupContext_preShader(void *context, int brush) {}
  virtual void setupContext_postShader(void *context, int brush) {}
  virtual int numPasses() const = 0;
  virtual void setupPass(void *context, int pass, int slice, float z, int brush) = 0;

  // Creates the brush's context: hooks, program, quad.
  void prepareInfill(int brush) override;
  // Releases the context (assertion "m_Context != NULL" without one).
  void terminateInfill(int brush) override;
  void setNumSlices(int count) override { m_NumSlices = count; }
  // Keeps x, y of the processing box origin (grid coordinates count from it).
  void setCoordSpaces(const v3f &processingMin, const v3f &, const v3f &, const v3f &, const v3f &,
                      const v3f &) override;
  void prepareInfillForSlice(int, const LibOrn::Geometry::AAB<2, int> &, float, double, int) override {}
  // Appends one group per pass that yields clipped paths, stopping at the
  // first pass that yields none.  True with no group when the density at z
  // is below 5 % (not for a field); false when the surface's grid is at
  // most one cell wide or high (an empty surface included).
  bool generateInfill(int slice, float z, double thickness, int brush, const ClipperLib::Paths &surface,
                      std::vector<ClipperLib::Paths> &out) override;

  // The traced borders of a label image, as polylines on the grid:
  // corner (x, y) maps to round((x cell + minX - originX) / step), and
  // likewise for y.  Tests feed it label images of their own.
  static ClipperLib::Paths traceLabels(const t_Labels &labels, float cell, float minX, float minY,
                                       float originX, float originY, float step);
  // Clips polylines to a surface (even-odd) and simplifies them by
  // cell x 1.414 / step grid units.
  static ClipperLib::Paths clipToSurface(const ClipperLib::Paths &lines, const ClipperLib::Paths &surface,
                                         float cell, float step);

  CellularInfillerContext *context() const { return m_Context; }

protected:
  t_CellularParameters m_Cellular;
  int m_NumSlices = 0;
  float m_Origin[2] = {0.0f, 0.0f};
  CellularInfillerContext *m_Context = nullptr;
};
