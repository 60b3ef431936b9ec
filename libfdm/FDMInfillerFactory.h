#pragma once
// The filament infiller of an infill type, as the toolpath processor creates
// one main and one fallback infiller per brush from "infill_type_<b>" and
// "infill_type_fallback_<b>" (install it as the processor's
// m_InfillerFactory).

#include "libfdm/FDMInfiller.h"

#include "LibOrn/Memory/AutoPtr.h"

class MetricsFDM;
class SlicingPlan;

// A new infiller that also answers FDMInfiller, for infill type `type` (an
// index of the "infill_type_" choices of `metrics`) of a brush whose
// density is a 3D field or not, in a run along `plan` (may be null):
//   "Automatic": cubic cells for a field density, else progressive lines;
//   "Progressive": varying lines for a field density, else progressive;
//   "Cubic": cubic cells; "Polyfoam": the foam;
//   a custom folder: its shader, else its cell image (Fatal "Custom
//   infiller image file 'cells.png' not found in <folder>" with neither);
//   a shader that cannot be used is the shader's Fatal (a pass count over
//   CustomInfiller::c_MaxPasses names the file), also beside a cell image;
//   a plug-in: the host of its pattern object (Fatal naming the plug-in
//   when it makes none).
//   "Phasor": the phasor plates; "Quivaro": the direction-field lines,
//   with `plan` as their curved plan when "curved_slicing" is on (Fatal
//   when it is not a curved plan then);
// types past every list fall back to the
// progressive infiller with a yellow notice on standard error, once per
// type and process.  The infiller is not configured (setMetrics and the
// rest are the caller's).
LibOrn::Memory::Pointer::AutoPtr<Infiller> createFDMInfiller(const MetricsFDM &metrics, int type,
                                                             bool densityIsField, const SlicingPlan *plan);

// The factory of a run over `metrics` (which must outlive it).
t_InfillerFactory fdmInfillerFactory(const MetricsFDM &metrics);
