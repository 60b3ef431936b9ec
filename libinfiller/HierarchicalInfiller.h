#pragma once
// The adaptive cubic infill: space is cut into cells by three families of
// parallel planes inclined at 45 degrees to the bed, in a hierarchy of five
// levels, each halving the cell size of the one above.  Once per brush the
// infiller decides which cells exist from the brush's density (constant,
// per height or a painted 3D field): where the density is high the lattice
// is fine.  Each slice then cuts the planes and keeps the pieces that bound
// existing cells; since the planes are inclined the pattern shifts from
// layer to layer and closes into 3D cells.
//
// Positions are mm in the frame of the processing box; slice contours and
// paths are grid units (xy_mm_per_int mm) from its minimum corner.

#include "libinfiller/InfillSetting.h"
#include "libinfiller/Infiller.h"

#include "LibOrn/Math/Tuple.h"

#include <set>

// Addresses the cells of one level of the lattice: for a slope b and a
// cell size a, cell (i, j, k) of p = (x, y, z) mm is
//   i = floor((x + b z) / a), j = floor((x - y - b z) / (1.41 a)),
//   k = floor((x + y - b z) / (1.41 a)).
// A plain value; init before use.
class CellularInfillLocator
{
public:
  typedef LibOrn::Math::Tuple<float, 3> v3f;
  typedef LibOrn::Math::Tuple<int, 3> v3i;

  // The spacing factor of families 1 and 2 (deliberately 1.41, not sqrt 2:
  // the cells of every stored print depend on it).
  static constexpr float c_DiagonalFactor = 1.41f;

  void init(float cellSize, float slope);
  // The cell containing p (floor on each family).
  v3i enclosingCell(const v3f &p) const;
  // The sample point of cell c: 0.5 mm from the plane of each family at
  // (index + h) x spacing, h = +0.5 for an index >= 0 and -0.5 below.
  v3f cellCenter(const v3i &c) const;

  float cellSize() const { return m_CellSize; }

private:
  // Plane m: N[m] . p = D[m] + N[m].x * spacing(m) * index.
  float m_D[3] = {0.0f, 0.0f, 0.0f};
  v3f m_N[3];
  float m_CellSize = 1.0f;
  // Inverse of the matrix whose rows are the three normals.
  float m_Inverse[3][3] = {{0.0f}};
};

// What the cubic cells read of a brush's settings.
struct t_HierarchicalParameters
{
  float beadWidthMm = 0.4f;  // the pattern's wall (infillerWallThickness_mm), > 0
  float gridStepMm = 0.001f; // xy_mm_per_int, > 0
  // "infill_percentage_", percent: constant, per height or a field.
  t_InfillSetting density = t_InfillSetting::percent(20.0f);
};

class HierarchicalInfiller : public virtual Infiller
{
public:
  typedef LibOrn::Math::Tuple<int, 4> v4i;

  HierarchicalInfiller() {}
  explicit HierarchicalInfiller(const t_HierarchicalParameters &parameters) : m_Parameters(parameters) {}

  // The record the next prepareInfill and the slices read.
  void setParameters(const t_HierarchicalParameters &parameters) { m_Parameters = parameters; }

  // Levels of the hierarchy; level l has cells of m_CellSize / 2^l.
  static const int c_NumLevels = 5;

  void setNumSlices(int count) override { m_NumSlices = count; }
  // Keeps the processing box [processingMin, processingMin + processingSize].
  void setCoordSpaces(const v3f &processingMin, const v3f &processingSize, const v3f &, const v3f &,
                      const v3f &, const v3f &) override;
  // Decides the cells from the record's density, over the processing box
  // or, for a field, the field's box.  Prints its time and the working box on standard error.
  void prepareInfill(int brush) override;
  void terminateInfill(int) override {}
  void prepareInfillForSlice(int, const LibOrn::Geometry::AAB<2, int> &, float, double, int) override {}
  // Appends one group: the plane pieces of the slice at height z that bound
  // existing cells, clipped to `surface` (even-odd).  No group below 5 %
  // (unless a field).  Always true.
  bool generateInfill(int slice, float z, double thickness, int brush, const ClipperLib::Paths &surface,
                      std::vector<ClipperLib::Paths> &out) override;

  // The target level of a cell of density `percent` %: round(-log2(1 - d)),
  // the finest level for full density (never the undefined conversion of
  // an infinite value); below 0 for a negative density.
  static int targetLevel(double oneMinusDensity);

  float cellSize() const { return m_CellSize; }
  const std::set<v4i> &cells() const { return m_Cells; }

protected:
  t_HierarchicalParameters m_Parameters;
  int m_NumSlices = 0;
  LibOrn::Geometry::AAB<3, float> m_Box;
  float m_CellSize = 0.0f;
  std::set<v4i> m_Cells;
  // Finest level holding a cell (-1 before prepareInfill): lines of deeper
  // levels are off everywhere and are not walked.
  int m_DeepestLevel = -1;
};
