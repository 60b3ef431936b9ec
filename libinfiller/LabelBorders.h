#pragma once
// The borders between the cells of a label image as polylines: each border
// chain of CellularMap walked from its start corner, every pixel corner
// mapped by the caller (to grid units).  Chains without an edge are left
// out.  The image must be at least 2 x 2 (CellularMap throws Fatal).

#include "libcore/CellularMap.h"

#include <clipper/clipper.hpp>

#include <functional>

ClipperLib::Paths labelBorders(const CellularMap::t_Labels &labels,
                               const std::function<ClipperLib::IntPoint(const CellularMap::v2i &)> &corner);
