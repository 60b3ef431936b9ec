#pragma once
// The "Quivaro" infill: lines whose direction follows a smooth field over
// the print bed and whose spacing follows the density.  The field is a grid
// of kernels over the processing box optimised by Quivaro; its stripe image
// (two pixels per kernel cell) is traced into lines, clipped to each
// surface and simplified.  The directions come, in this order, from the
// slope of the curved layers (with a curved plan), an image
// ("quivaro_image_field_": grey 0 is 0, 255 is pi; transparent pixels are
// free), or "phasor_infill_theta_" (a constant, per-layer values, or a
// painted field restricted where "quivaro_restricted_infill_direction_" is
// painted).  The field is optimised once per job, or once per slice when the
// density (or, without plan or image, the direction) varies with height.
//
// Main thread only: the optimiser draws with the program's GL context (also
// needed when a used infiller is destroyed).

#include "lib/libquivaro/Quivaro.h"
#include "libinfiller/InfillSetting.h"
#include "libinfiller/Infiller.h"

#include <string>

class CurvedSlicingPlan;

// What the direction-field lines read of a brush's settings (keys end in
// the brush number).
struct t_QuivaroParameters
{
  float gridStepMm = 0.001f; // xy_mm_per_int, > 0
  float pixelSizeMm = 0.05f; // xy_mm_per_pixel: with a curved plan a kernel cell is two pixels
  // The nozzle of the infill extruder: the frequency; lines of a curved
  // plan shorter than two of them are dropped.
  float nozzleMm = 0.4f;
  float cellNozzleMm = 0.4f;   // the brush's extruder's: without a plan a cell is 1/4 of it
  float curvedAngleDeg = 0.0f; // "curved_slicing_xy_angle", degrees: turns the slope directions
  std::string imageField;      // "quivaro_image_field_": an image of directions, empty for none
  // "infill_percentage_", percent; "phasor_infill_theta_", degrees:
  // constant, per height or a field.
  t_InfillSetting density = t_InfillSetting::percent(20.0f);
  t_InfillSetting direction = t_InfillSetting::degrees(0.0f);
  // "quivaro_restricted_infill_direction_": a painted field, its texels at
  // most half bright where the direction constrains; without a field the
  // fill value decides everywhere.
  t_InfillSetting restriction;
};

class QuivaroInfiller : public virtual Infiller
{
public:
  explicit QuivaroInfiller(const CurvedSlicingPlan *plan);
  QuivaroInfiller(const CurvedSlicingPlan *plan, const t_QuivaroParameters &parameters);
  ~QuivaroInfiller() override;

  // The record the next prepareInfill and the slices read.
  void setParameters(const t_QuivaroParameters &parameters) { m_Parameters = parameters; }

  void setCoordSpaces(const v3f &processingMin, const v3f &processingSize, const v3f &tightMin,
                      const v3f &tightSize, const v3f &contoursMin, const v3f &contoursSize) override;
  void setNumSlices(int) override {}
  // Sizes the grid, sets the frequency and the constraints, and optimises
  // once when nothing varies with height.  Fatal for a missing image file
  // or one that is not 8-bit RGB or RGBA.
  void prepareInfill(int brush) override;
  // Re-optimises for the slice's height unless the field is static.
  void prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z, double thickness,
                             int brush) override;
  // One group of the field's lines inside `surface` (none when no line
  // remains); always true.
  bool generateInfill(int slice, float z, double thickness, int brush, const ClipperLib::Paths &surface,
                      std::vector<ClipperLib::Paths> &out) override;
  void terminateInfill(int) override {}

  // The plan's height-field cell under a slice point, and its height (mm
  // below the field's highest point).  A plan must be present.
  LibOrn::Math::Tuple<int, 2> path2Field(ClipperLib::IntPoint p) const;
  float heightAt(ClipperLib::IntPoint p) const;
  // mm of one raw unit of the plan's field.  A plan must be present.
  double fieldUnitMM() const;

  // How many times the field was optimised (for tests and statistics).
  int optimisations() const { return m_Optimisations; }
  // The field's lines over the whole box, in grid units (traced once per
  // optimisation).
  const ClipperLib::Paths &fieldLines();

  t_QuivaroParameters m_Parameters;
  const CurvedSlicingPlan *m_Plan;
  v3f m_Extent = v3f(0.0f), m_Origin = v3f(0.0f);
  double m_CellSize = 0.0;
  int m_GridW = 0, m_GridH = 0;
  double m_ImageFactor = 2.0;
  float m_NozzleDiameter = 0.0f;
  bool m_Static = false;
  Quivaro m_Quivaro;

private:
  double frequency(double density) const;
  void constraintsFromSlope();
  void constraintsFromImage(const std::string &path);
  void constraintsFromField(float z, double thickness);
  void optimise();

  int m_Optimisations = 0;
  bool m_LinesValid = false;
  ClipperLib::Paths m_Lines;
};
