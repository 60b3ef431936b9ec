#pragma once
// The records of the infill patterns for a filament printer: what only the
// filament settings know (the cell size of the cellular patterns, the
// direction-field lines' nozzles and curved layers), and the hand-over the
// filament adaptors make in prepareInfill.

#include "libfdm/InfillPathPlanner.h"
#include "libinfiller/QuivaroInfiller.h"

class CustomInfiller;
class FromImageLabelInfiller;
class HierarchicalInfiller;
class Infiller;
class MetricsFDM;
class PhasorPlateInfiller;
class PolyFoamInfiller;
class ProgressiveInfiller;
class VaryingInfiller;

// The grid cell (mm) of the cellular patterns of `brush` (0..255): the
// nozzle of its extruder / (5 x "celullar_infill_sampling_quality_multiplier",
// taken as at least 1).
float cellularCellSizeFDM(const MetricsFDM &settings, int brush);

// The direction-field record of `brush` (0..255).  Fatal "[QuivaroInfiller]
// the setting '<key>' is not declared" for a setting it reads that the
// settings lack.
t_QuivaroParameters quivaroParameters(const MetricsFDM &settings, int brush);

// The filament settings the infiller was given (setMetrics); assertion
// "mfdm != nullptr" when there are none or they are not filament settings.
const MetricsFDM &fdmSettingsOf(const Infiller &infiller);

// Hand `infiller` the record of `brush` read from its filament settings
// (fdmSettingsOf) and return the path planner's record of the brush.
t_InfillPathParameters setFDMParameters(ProgressiveInfiller &infiller, int brush);
t_InfillPathParameters setFDMParameters(HierarchicalInfiller &infiller, int brush);
t_InfillPathParameters setFDMParameters(FromImageLabelInfiller &infiller, int brush);
t_InfillPathParameters setFDMParameters(PolyFoamInfiller &infiller, int brush);
t_InfillPathParameters setFDMParameters(VaryingInfiller &infiller, int brush);
t_InfillPathParameters setFDMParameters(PhasorPlateInfiller &infiller, int brush);
t_InfillPathParameters setFDMParameters(CustomInfiller &infiller, int brush);
t_InfillPathParameters setFDMParameters(QuivaroInfiller &infiller, int brush);
