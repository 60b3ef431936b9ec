/*
 * Builds a one-slice plan around the cut height and answers range queries with that slice's index
 * pair or with an inverted, hence empty, range.
 */
#include "liblzcut/LaserSlicePlan.h"

std::pair<int, int> SingleSliceSlicingPlan::getSliceRange(double zmin, double zmax) const
{
  const double z = double(m_Z);
  if (zmin < z && z <= zmax) {
    return std::make_pair(0, 0);
  }
  return std::make_pair(1, -1);
}

SingleSliceSlicingPlanner::SingleSliceSlicingPlanner(float z)
{
  m_Plan.m_Z = z;
  t_slice_position s;
  // Single-precision constants, sums held in double.
  s.bottom = double(z) - double(0.1f);
  s.top = s.bottom + double(m_Plan.m_Thickness);
  m_Plan.m_Slices.push_back(s);
}
