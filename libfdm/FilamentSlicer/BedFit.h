#pragma once
// Whether a print stays on its printer's bed: the extruding paths of every
// layer, placed where the G-code writer puts them, against the bed's
// rectangle (or disc) and its height.  The part is placed by the bed part
// offset, and the brim, raft, shield, tower and supports reach past it, so
// the scene's box alone cannot tell.

#include "libfdm/Layer.h"

#include "LibOrn/Memory/AutoPtr.h"

#include <string>
#include <vector>

// The bed and where the print lies on it.
struct t_BedPlacement
{
  double xyMMPerInt = 0.001; // mm per grid unit of the paths, > 0
  // Bed mm of grid point (0, 0): a vertex p prints at xyMMPerInt * p + shift
  // (the writer's placement: the print's centre at the bed's centre, moved
  // by the bed part offset).
  double shiftX = 0.0, shiftY = 0.0;
  double sizeX = 0.0, sizeY = 0.0, sizeZ = 0.0; // mm; the bed spans 0..size
  // The bed is the disc of diameter sizeX centred on the rectangle.
  bool circular = false;
};

// What of the print leaves the bed, per feature ("part", "brim", "raft",
// "shield", "prime tower", "supports"), named by the edge crossed and by how
// far its paths' centre lines go past it: "brim: 0.39 mm past x 0, 0.39 mm
// past x 223; part: 5.00 mm above z 205" (mm, two decimals, at least 0.01).
// Heights count from the bottom of the first layer, as the writer's do.
// Empty when every extruding path lies on the bed, within half of the
// writer's 0.001 mm.  Travels are not measured; layers without paths are
// skipped.  One pass over the vertices.
std::string bedExcess(const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> &layers,
                      const t_BedPlacement &bed);
