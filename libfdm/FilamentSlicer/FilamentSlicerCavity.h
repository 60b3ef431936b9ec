#pragma once
// The internal cavity a filament job asks for through its settings
// ("gen_cavity", "cavity_brush", "cavity_tearing_method",
// "cavity_num_iterations"), or none.

#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Cavity.h"

#include <set>
#include <string>

class FilamentSlicerSettings;

// Whether the settings ask for a cavity: "gen_cavity" on and at least one
// nested cavity.
bool cavityAskedFor(const FilamentSlicerSettings &s);
// Null when no cavity is asked for.
LibOrn::Memory::Pointer::AutoPtr<Cavity> makeCavity(const FilamentSlicerSettings &s);
// Why a job cannot make the cavity asked for, "" when it can (or none is
// asked for): "cavity_brush" names a brush that is not among
// `sceneBrushes` (the brush numbers 0 .. 255 the scene emits), which would
// print the part solid without a word.
std::string cavityBrushProblem(const FilamentSlicerSettings &s, const std::set<int> &sceneBrushes);
