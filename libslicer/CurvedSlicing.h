#pragma once
// Curved slicing: layers that follow the part's top surface.
//
// The bend is one height field over the slicing grid, shared by every
// layer: per pixel, how far below the highest point of the top surface the
// surface lies there.  The dexel slicer lowers every depth of a pixel by its
// height (which lifts the material so that the top becomes flat), slices
// flat, and the tool-path stage lowers each vertex back by the field.
//
// Height units: raw depth units of the box the field was made over (its
// z extent H mm): a raw value r is r * H / 2^24 mm; 2^24 marks a pixel
// without surface before the field is complete.  Smaller values lie higher.
//
// Where the top surface is too steep, broken or absent the field is filled
// in by a sparse least-squares solve of the normal equations (a Cholesky
// factor over a minimum-degree ordering, or for large fills conjugate
// gradients with a coarse and an incomplete factor), and a last pass caps
// its slope.  Diagnostics go to standard error.  Main thread only (the
// read-back drives the GPU).

#include "libslicer/SlicingPlan.h"

#include "libcsg/DexelBuffer.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <cstdint>

// A uniform plan that also carries the height field of the whole job.
class CurvedSlicingPlan : public UniformSlicingPlan
{
public:
  typedef LibOrn::Memory::Array::Array2D<int32_t> t_Heights;
  typedef LibOrn::Memory::Array::Array2D<unsigned char> t_Mask;
  typedef LibOrn::Memory::Array::Array2D<LibOrn::Math::Tuple<float, 2>> t_Gradient;

  // The raw value of a pixel without any surface.
  static constexpr int32_t c_NoSurface = 16777216;

  // Replaces `out` by the central-difference gradient of the field, times
  // scale / pixel size: out.at(x, y) = (d/dx, d/dy), indices clamped into
  // the grid (one-sided but still halved at the border).  With scale = H /
  // 2^24 the result is the slope in mm per mm.  An empty field gives an
  // empty `out`.
  void gradientField(t_Gradient &out, double scale) const;

  // Pixels per side of the field (0 until it is prepared).
  int resolution() const { return int(m_Heights.xsize()); }
  // The height of pixel (x, y), clamped into the grid; 0 without a field.
  uint32_t heightAt(int x, int y) const;
  // mm that the field's raw values span (one raw unit is this / 2^24); 0
  // until the field is prepared.
  double fieldHeightMM() const { return double(m_FieldTop) - double(m_FieldBottom); }

  LibOrn::Math::Tuple<float, 2> m_Origin; // mm, lower corner of pixel (0, 0)
  t_Heights m_Heights;                    // at(x, y), rows are y
  double m_PixelSizeMM = 0.0;
  // 1 where the height is the scene's (or was left alone), 0 where the
  // least-squares solution filled it in.
  t_Mask m_SurfaceMask;
  // The z range (mm) of the field's raw values: the box it was made over,
  // its top raised as far as the field lifts any part's top above it (the
  // dexel slicer samples this range).
  float m_FieldBottom = 0.0f, m_FieldTop = 0.0f;
  // Slices appended above the planned ones to reach the raised top.
  int m_RaisedSlices = 0;
};

// The planner of curved jobs: a uniform plan (as UniformSlicingPlanner
// builds it over the box) whose field prepareCurvedSlicing fills later.
class CurvedSlicingPlanner : public UniformSlicingPlanner
{
public:
  CurvedSlicingPlanner(const LibOrn::Geometry::AAB<3, float> &box, double thickness);
  const SlicingPlan *getSlicingPlan() const override { return &m_Curved; }
  CurvedSlicingPlan &curvedPlan() { return m_Curved; }

private:
  CurvedSlicingPlan m_Curved;
};

// Fills plan's field from the scene in `buffer` (which already holds it):
// numTiles x numTiles tiles of tileRes pixels over `box` (the dexel
// slicer's sampling box, whose z range gives the raw units), pixel size in
// mm, maxSlope the largest height change per horizontal distance that the
// layers follow.  Each tile is rendered, resolved and its top surfaces read
// back; then completeCurvedHeights and raiseCurvedPlan, so that the plan
// reaches every lifted top (slices a previous preparation appended are
// dropped first).  A slope of 0 or less follows nothing: the field is all 0
// (flat layers) at once, without reading the scene back.
// Fatal "[prepareCurvedSlicing] could
// not allocate enough memory for curved slicing." when the grid does not
// fit; render errors propagate (the plan is then half filled and unusable).
void prepareCurvedSlicing(LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> buffer, int numTiles, int tileRes,
                          const LibOrn::Geometry::AAB<3, float> &box, double pixelSizeMM, double maxSlope,
                          CurvedSlicingPlan *plan);

// The CPU half of the preparation, on a field that holds the raw top height
// of every covered pixel and c_NoSurface elsewhere (plan.m_PixelSizeMM set,
// zExtentMM the height H of the box the raw values span): connected smooth
// regions ("found N connected components."), least-squares fill of the
// rest with one offset per further component ("- comp k offset: x"), the
// field normalised so that its smallest height is 0, then its slope capped
// at 2 thr raw units per pixel, thr = floor(p * maxSlope * 2^24 / H).  A
// field without any covered pixel becomes all 0 (flat layers).  A fill of
// up to directUnknowns unknowns (0 or more) is factorised whole, a larger
// one solved iteratively to the same heights in a fraction of the memory
// (tests lower the bound to compare the two).  Fatal when the solve fails.
// Returns how far (raw units, 0 or more) the field lifts the top of some
// covered pixel above the box's top: the largest height less the pixel's
// own top over the covered pixels.  Where one part sets the top and the
// fill sinks another one's surface below its own top, lifting that part
// flat carries its top beyond the box.
constexpr int c_CurvedDirectUnknowns = 40000;
int64_t completeCurvedHeights(CurvedSlicingPlan &plan, double zExtentMM, double maxSlope,
                              int directUnknowns = c_CurvedDirectUnknowns);

// Sets the field's z range to zBottom .. zTop (mm, the box its raw values
// were made over) and, when rise (raw units, as completeCurvedHeights
// returns it) is above 0, raises that top: uniform slices are appended
// (counted in m_RaisedSlices) until the last one ends above every lifted
// top, with a few raw units to spare, the range's top becomes that slice's
// top and the heights are rescaled to the taller range (rounded to whole
// units).  A plan without slices or thickness keeps its slices.  Fatal
// "[prepareCurvedSlicing] ..." when the raise needs more slices than a
// uniform plan may hold.
void raiseCurvedPlan(CurvedSlicingPlan &plan, float zBottom, float zTop, int64_t rise);
