#pragma once
// The plan of the laser job: one slice 0.2 mm thick centred on the cutting
// height, so the slicer cuts the scene exactly at that height.

#include "libslicer/SlicingPlan.h"

class SingleSliceSlicingPlan : public SlicingPlan
{
public:
  // The slice (0, 0) when its cut height lies in zmin < m_Z <= zmax (mm),
  // the convention of every plan; (1, -1) otherwise, NaN included.
  std::pair<int, int> getSliceRange(double zmin, double zmax) const override;

  float m_Thickness = 0.2f; // mm
  float m_Z = 0.0f;         // cut height, mm
};

class SingleSliceSlicingPlanner : public SlicingPlanner
{
public:
  // One slice from z - 0.1 to z + 0.1 mm (z finite).
  explicit SingleSliceSlicingPlanner(float z);
  const SlicingPlan *getSlicingPlan() const override { return &m_Plan; }

  SingleSliceSlicingPlan m_Plan;
};
