#pragma once
// The internal cavity a filament job asks for through its settings
// ("gen_cavity", "cavity_brush", "cavity_tearing_method",
// "cavity_num_iterations"), or none.

#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Cavity.h"

class FilamentSlicerSettings;

// Null when "gen_cavity" is off or the job asks for 0 nested cavities.
LibOrn::Memory::Pointer::AutoPtr<Cavity> makeCavity(const FilamentSlicerSettings &s);
