#pragma once
// The colours of the kinds of deposit in the service previews (shell, cover,
// infill, support, ...), shared by the job panels and their legends.  The
// table belongs with the service protocol; it lives here until the
// application's processor base carries it.

#include "LibOrn/Math/Tuple.h"

#include <map>
#include <string>

// Kind name -> RGB (0..1): the 16 kinds "Cover", "Shell", "Infill",
// "Gapfill", "Travel", "Retract", "Brim", "Raft", "Spiral", "Seam",
// "Bridge", "Support", "Ironing", "Perimeter", "Tower", "Shield".
const std::map<std::string, LibOrn::Math::Tuple<float, 3>> &resinPreviewColours();
