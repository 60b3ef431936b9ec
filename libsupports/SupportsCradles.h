#pragma once
// Cradles: short horizontal bars hung a little below groups of neighbouring
// overhang points, each point held by a connector down to its bar.  An
// incremental search in the style of the services: cradles_start prepares
// it, each cradles_step places at most one cradle, cradles_done hands the
// points that got none back to the caller.  The wing supports use it, and
// any other generator may (the bridge supports hang their scaffold under
// the same cradles).
//
// Units: point positions and the bars' x, y in slice grid units; heights
// (bar z, connectors) in mm above the bottom of the first slice; connectors
// scaled by the parameters' scale and offset (grid units to mm).

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libcore/OverhangPoint.h"

#include <clipper/clipper.hpp>

#include <utility>
#include <vector>

class SlicingPlan;
struct CradlesStep;

struct CradleParameters
{
  int num_directions = 4;               // directions over 180 degrees, >= 1
  LibOrn::Math::Tuple<float, 3> scale;  // grid units to mm for connectors
  LibOrn::Math::Tuple<float, 3> offset; // added after scaling
  float max_length_mm = 30.0f;          // a group spans less than this along its bar
  float max_gap_mm = 4.0f;              // neighbours of a group at most this far apart along the bar
  float min_connector_height = 2.0f;    // the bar lies at least this far below its lowest point
  float max_connector_height = 6.0f;    // with the minimum: the height band of one group
  float nozzle_diameter = 0.4f;         // mm, lengthening of short bars
};

// A strut from an overhang point down to its bar (mm).
struct t_connector
{
  LibOrn::Math::Tuple<float, 3> supported; // the overhang point
  LibOrn::Math::Tuple<float, 3> base;      // its foot on the bar
  LibOrn::Math::Tuple<float, 2> dir;       // the point's path direction
  int cradle = -1;                         // index in the caller's cradle list; -1: none
};

typedef std::pair<LibOrn::Math::Tuple<float, 3>, LibOrn::Math::Tuple<float, 3>> t_cradle;

// contours: per slice, the areas a bar must not cross.  required: the
// points to hold, pairwise distinct in (x, y, slice) (assertion); the lists
// are the caller's and must outlive the search.
CradlesStep *cradles_start(LibOrn::Memory::Pointer::AutoPtr<CradleParameters> params, float mmPerInt,
                           const SlicingPlan *plan,
                           const LibOrn::Memory::Array::Array<ClipperLib::Paths> &contours,
                           std::vector<t_overhang_point> &required, std::vector<t_cradle> &cradles,
                           std::vector<LibOrn::Memory::Pointer::AutoPtr<t_connector>> &connectors);
// True when no point waits any more; otherwise places at most one cradle.
bool cradles_step(CradlesStep *step);
// 1 - waiting / given.
float cradles_progress(const CradlesStep *step);
// The points without cradle go back into the caller's required list; the
// step is freed and *step set to null.
void cradles_done(CradlesStep **step);

// The bar of a group of points (grid units, z as given) for direction k of n.
void computeCradleExtremities(int k, int n, float mmPerInt, float nozzle,
                              std::vector<t_overhang_point>::const_iterator first,
                              std::vector<t_overhang_point>::const_iterator last, float z,
                              LibOrn::Math::Tuple<float, 3> &A, LibOrn::Math::Tuple<float, 3> &B);
