#pragma once
// The filament infiller of an infill type, as the tool-path generator
// creates one main and one fallback infiller per brush from
// "infill_type_<b>" and "infill_type_fallback_<b>".

#include "libinfiller/Infiller.h"

#include "LibOrn/Memory/AutoPtr.h"

class MetricsFDM;

// A new infiller that also answers FDMInfiller, for infill type `type` (an
// index of the "infill_type_" choices of `metrics`).  "Automatic" (0) and
// "Progressive" (1) give the progressive infiller.  Types whose pattern this
// build does not have (the GPU, custom folder and plug-in infillers) fall
// back to the progressive infiller with a yellow notice on standard error,
// once per type and process, so the print keeps its sparse infill.  The
// infiller is not configured (setMetrics and the rest are the caller's).
LibOrn::Memory::Pointer::AutoPtr<Infiller> createFDMInfiller(const MetricsFDM &metrics, int type);
