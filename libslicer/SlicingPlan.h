#pragma once
// Slicing plans: the horizontal slices a scene is cut into, and the planners
// that build them from the scene's box.
//
// A plan lists its slices as (bottom, top) heights in millimetres, in
// increasing height, each bottom equal to the previous top.  Slicers make one
// contour list per slice, cut at the slice's mid-height, and ask the plan
// which slices a height interval covers.  A planner owns its plan; the plan
// lives exactly as long as its planner.

#include "libcore/SlicePosition.h"

#include "LibOrn/Math/AAB.h"

#include <string>
#include <utility>
#include <vector>

class SlicingPlan
{
public:
  virtual ~SlicingPlan() {}
  // The slices whose mid-height c lies in zmin < c <= zmax (mm): (first,
  // last) with last < first when none does.  Indices are not clamped into
  // the plan: callers that need indices of slices clamp them.
  virtual std::pair<int, int> getSliceRange(double zmin, double zmax) const = 0;

  int numSlices() const { return int(m_Slices.size()); }

  std::vector<t_slice_position> m_Slices;
};

// Names slices of a plan for a message: "3 layer(s), at z = 3.40, 3.80,
// 5.40 mm", each by its top above the plan's first bottom (the height a
// printer's layer is known by), in the order given, at most a dozen named
// and the rest counted ("... mm and 5 more").  Indices must lie in the plan.
std::string describeLayers(const SlicingPlan &plan, const std::vector<int> &slices);

// Slices of one thickness from a first height: slice i spans
// [m_Z0 + i t, m_Z0 + (i + 1) t] as accumulated by the planner.
class UniformSlicingPlan : public SlicingPlan
{
public:
  // first = round((zmin - m_Z0) / t), last = round((zmax - m_Z0) / t) - 1,
  // halves away from zero; results beyond the int range saturate.
  std::pair<int, int> getSliceRange(double zmin, double zmax) const override;

  double m_Z0 = 0.0;        // bottom of slice 0, mm
  double m_Thickness = 0.0; // mm
};

// Slices of any thickness, as listed by the planner.
class AdaptiveSlicingPlan : public SlicingPlan
{
public:
  // The slice enclosing z (mm): 0 below the first slice (and for NaN), the
  // last one at or above the last top.  An empty plan gives 0.
  int locateSliceEnclosing(float z) const;
  // first = the slice enclosing zmin, plus one when zmin is at or above its
  // mid-height; last = the slice enclosing zmax, minus one when zmax is
  // below its mid-height.  first lies in 0 .. n, last in -1 .. n - 1; an
  // empty plan gives (0, -1).
  std::pair<int, int> getSliceRange(double zmin, double zmax) const override;

  double m_Z0 = 0.0; // bottom of the planner's box, mm
};

class SlicingPlanner
{
public:
  virtual ~SlicingPlanner() {}
  // The planner's own plan, valid while the planner lives.
  virtual const SlicingPlan *getSlicingPlan() const = 0;
};

class UniformSlicingPlanner : public SlicingPlanner
{
public:
  // Slices of thickness t (mm) from the box's bottom until the box's top is
  // reached: ceil(height / t) slices, the last top up to one thickness above
  // the box.  A flat or empty box, or a thickness that is not a positive
  // finite number, gives a plan without slices.  Fatal
  // "[UniformSlicingPlanner] ..." when the count exceeds c_MaxSlices.
  UniformSlicingPlanner(const LibOrn::Geometry::AAB<3, float> &box, double thickness);
  const SlicingPlan *getSlicingPlan() const override { return &m_Plan; }

  // Ten million slices: 2 km at 0.2 mm, far beyond any printer.
  static constexpr long long c_MaxSlices = 10000000;

protected:
  UniformSlicingPlan m_Plan;
};

class AdaptiveSlicingPlanner : public SlicingPlanner
{
public:
  // Copies the slices, which must start at the box's bottom and touch (each
  // bottom equal to the previous top, exactly): the assertion
  // "slices[s].bottom == prev_top" ends the program otherwise, as callers
  // build these lists themselves.  Prints "[AdaptiveSlicingPlanner] num
  // slices = N" on standard error.
  AdaptiveSlicingPlanner(const LibOrn::Geometry::AAB<3, float> &box,
                         const std::vector<t_slice_position> &slices);
  const SlicingPlan *getSlicingPlan() const override { return &m_Plan; }

protected:
  AdaptiveSlicingPlan m_Plan;
};
