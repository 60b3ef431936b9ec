#pragma once
// Seams: where each perimeter of a slice starts (on sharp, supported
// corners near the seams of the slice above, or where a painted seam field
// says; aligned on the slice below in spiral mode), and the points where
// the nozzle enters a path.  The seams of the slice above are the state of
// one run: begin() forgets them, then placeSeams() takes the slices from the
// top down, as the ordering does.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Nozzles.h"
#include "libfdm/Path.h"
#include "libfdm/ToolPathTree.h"
#include "libfdm/TravelPlanner.h"

#include <clipper/clipper.hpp>

#include <memory>
#include <vector>

class MetricsFDM;

// A painted seam field: texels x fastest, then y, then z, over a box in mm
// of the print; a red byte above 0.75 x 255 asks for a seam there.
struct t_SeamField
{
  LibOrn::Memory::Array::Array3D<LibOrn::Math::Tuple<unsigned char, 4>> texels; // not empty
  LibOrn::Geometry::AAB<3, float> boxMM;
};

// What seam placement reads.  The defaults are the settings' own, on a
// grid of 0.001 mm.
struct t_SeamParameters
{
  float xyMMPerInt = 0.001f; // mm per grid unit, > 0
  t_Nozzles nozzles;
  // retract_inwards_perimeter_end: a perimeter is entered and left at a
  // point inside it, up to twice retract_perimeter_safety_distance_mm
  // (mm, >= 0) from its seam (never on a spiral slice).
  bool retractInwards = true;
  float safetyDistanceMM = 1.2f;
  // seam_location_field when painted; null otherwise.  Shared, read-only.
  std::shared_ptr<const t_SeamField> field;
};

// The record of the settings (the seam field copied when painted).
t_SeamParameters seamParameters(const MetricsFDM &settings);

class SeamPlacer
{
public:
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  typedef LibOrn::Memory::Pointer::AutoPtr<Path> t_PathPtr;
  typedef LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> t_TreePtr;
  typedef TravelPlanner::TravelData TravelData;

  explicit SeamPlacer(const t_SeamParameters &params = t_SeamParameters()) : m_Params(params) {}

  // Which vertices of each perimeter (tree order) lie on the area the
  // supports hold, where an outer seam may go; empty for perimeters that
  // get no outer seam, and for all of them when `noOuterSeams` (a spiral
  // slice, or a painted seam field).  It depends neither on the slice
  // above nor on shared counted objects, so slices may be prepared side by
  // side.
  struct t_Supported
  {
    std::vector<std::vector<char>> perPerimeter;
  };

  // Forgets the seams of the previous run.
  void begin();
  t_Supported supportedVertices(bool noOuterSeams, const t_TreePtr &tree,
                                const ClipperLib::Paths &supportSurfaces) const;
  // A seam field is painted: seams then follow it.
  bool seamFieldPainted() const;
  // Turns the perimeters of the slice's tree to start at their seams, near
  // the seams of the slice placed before; remembers the new seams.
  void placeSeams(int slice, bool spiral, v2f origin, double bottomZ, const t_TreePtr &tree,
                  const ClipperLib::Paths &supportSurfaces);
  // The same with the slice's supportedVertices prepared.
  void placeSeams(int slice, bool spiral, v2f origin, double bottomZ, const t_TreePtr &tree,
                  const t_Supported &supported);
  // The seams of the slice placed last (one per perimeter, tree order).
  const std::vector<v2i> &seams() const { return m_Zippers; }

  // placeSeams with the seams above given: zippers (empty on entry)
  // receives the start of every perimeter.  Inner perimeters get a free
  // start instead of a seam.
  void determinePerimeterZippers(int slice, bool spiral, v2f origin, double bottomZ, t_TreePtr tree,
                                 const std::vector<v2i> &previous, const ClipperLib::Paths &supportSurfaces,
                                 std::vector<v2i> &zippers) const;
  void determinePerimeterZippers(int slice, bool spiral, v2f origin, double bottomZ, t_TreePtr tree,
                                 const std::vector<v2i> &previous, const t_Supported &supported,
                                 std::vector<v2i> &zippers) const;
  // Where the nozzle enters the path: its first vertex, moved inside for
  // perimeters that retract inwards, and ahead of the line for bridges.
  v2i determinePathStart(t_PathPtr path, bool spiral, const TravelData &td) const;
  // A point inside the perimeter near its start, at most 2 x distanceMM
  // away along the inward normal.
  v2i startPointInside(const t_PathPtr &path, const TravelData &td, float distanceMM) const;

private:
  t_SeamParameters m_Params;
  std::vector<v2i> m_Zippers; // of the slice placed last
};
