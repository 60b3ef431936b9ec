#pragma once
// The records of the patterns read from the settings that both processes
// declare (MetricsAM and its registry), for the filament and the resin
// adaptors, which call them once per run in prepareInfill and add what
// only their process knows (the cell size of the cellular patterns).
// Keys end in the brush number (0..255, assertion otherwise); a setting
// the settings do not declare is a programming error (assertion).

#include "libinfiller/CustomInfiller.h"
#include "libinfiller/FromImageLabelInfiller.h"
#include "libinfiller/HierarchicalInfiller.h"
#include "libinfiller/InfillSetting.h"
#include "libinfiller/PhasorPlateInfiller.h"
#include "libinfiller/PolyFoamInfiller.h"
#include "libinfiller/ProgressiveInfiller.h"

#include <string>

class MetricsAM;

// The copy of the setting "<prefix><brush>" (a float or a field setting).
t_InfillSetting brushInfillSetting(const MetricsAM &settings, const char *prefix, int brush);

t_ProgressiveParameters progressiveParameters(const MetricsAM &settings, int brush);
t_HierarchicalParameters hierarchicalParameters(const MetricsAM &settings, int brush);
t_ImageLabelParameters imageLabelParameters(const MetricsAM &settings, int brush);
// cellSizeMm: the process's grid cell of the cellular patterns, > 0.
t_CellularParameters cellularParameters(const MetricsAM &settings, int brush, float cellSizeMm);
t_PolyFoamParameters polyFoamParameters(const MetricsAM &settings, int brush, float cellSizeMm);
t_PhasorParameters phasorParameters(const MetricsAM &settings, int brush, float cellSizeMm);
// The parameters of the custom infiller `name` (its folder's name).
t_CustomParameters customParameters(const MetricsAM &settings, int brush, const std::string &name,
                                    float cellSizeMm);
