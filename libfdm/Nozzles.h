#pragma once
// The nozzle of every extruder as the toolpath passes read it: its
// diameter in mm and its width on the contour grid.  A part of several
// passes' settings records, filled once per run.

#include <vector>

class MetricsFDM;

struct t_Nozzles
{
  static const int c_NumExtruders = 64;

  // Diameter of each extruder's nozzle, mm (> 0); 0.4 by default.
  std::vector<float> mm = std::vector<float>(c_NumExtruders, 0.4f);
  // The same in grid units (mm / xy_mm_per_int); 400 by default (0.4 mm
  // on a grid of 0.001 mm).
  std::vector<float> width = std::vector<float>(c_NumExtruders, 400.0f);

  // Width of `extruder` (0..63; the assertion "extruder > -1 && extruder <
  // c_NumExtruders" otherwise), grid units.
  float widthOf(int extruder) const;
  // Diameter of `extruder` (0..63, the same assertion), mm.
  float mmOf(int extruder) const;
};

// The nozzles of the settings' 64 extruders, widths as
// MetricsFDM::getNozzleDiameterFP_f gives them.
t_Nozzles nozzlesOf(const MetricsFDM &settings);
