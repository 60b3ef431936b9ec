#pragma once
// The filament infiller of an infill type, as the toolpath processor creates
// one main and one fallback infiller per brush from "infill_type_<b>" and
// "infill_type_fallback_<b>" (install it as the processor's
// m_InfillerFactory).

#include "libinfiller/Infiller.h"

#include "LibOrn/Memory/AutoPtr.h"

class MetricsFDM;
class SlicingPlan;

// A new infiller that also answers FDMInfiller, for infill type `type` (an
// index of the "infill_type_" choices of `metrics`) of a brush whose
// density is a 3D field or not, in a run along `plan` (may be null).
// "Automatic" (0) and "Progressive" (1) with a plain density give the
// progressive infiller.  Every pattern this build does not have (the GPU,
// custom folder and plug-in infillers, the patterns of field densities)
// falls back to the progressive infiller with a yellow notice on standard
// error, once per type and process, so the print keeps its sparse infill.
// The infiller is not configured (setMetrics and the rest are the caller's).
LibOrn::Memory::Pointer::AutoPtr<Infiller> createFDMInfiller(const MetricsFDM &metrics, int type, bool densityIsField,
                                                             const SlicingPlan *plan);

// The factory of a run over `metrics` (which must outlive it).
t_InfillerFactory fdmInfillerFactory(const MetricsFDM &metrics);
