#pragma once
// From the contours of one slice to closed laser paths: each brush's
// regions are grown by half the beam width, so the beam's edge runs on the
// part's outline (outer boundaries move out, holes shrink), and every
// resulting polygon becomes one path with its brush's speed and power.

#include "liblzcut/LaserGCode.h"
#include "liblzcut/MetricsLzcut.h"
#include "libslicer/Slicer.h"

#include <clipper/clipper.hpp>

#include <map>
#include <vector>

// The contours of one slice, per brush in ascending brush order and in
// input order within a brush, each simplified (Douglas-Peucker, 1.41
// units: the staircase of the pixel grid goes, corners stay) into a closed
// Clipper path with Z = 0.  A contour that simplifies to no area (a speck
// or a hair-line of the grid, narrower than the beam) is dropped: cutting
// round it would only scar the part.  `out` is replaced.
void simplifyLaserSlice(const std::vector<Slicer::s_contour> &contours,
                        std::map<int, ClipperLib::Paths> &out);

// Paths of every brush, ascending brush number, each brush's polygons in
// the order Clipper's offsetter returns them.  `slice` maps a brush (0 ..
// 255; others are refused with LibOrn::Errors::Fatal) to its closed
// polygons in integer units of m.xy_mm_per_pixel mm, outer contours and
// holes of opposite orientations.  Points come out in mm (X, Y times the
// unit; Z ignored) with the first point repeated at the end.  A brush whose
// offset is empty gives no path.  m.xy_mm_per_pixel must be above 0
// (LibOrn::Errors::Fatal otherwise).
std::vector<s_laser_path> buildLaserPaths(const std::map<int, ClipperLib::Paths> &slice,
                                          const MetricsLzcut &m);
