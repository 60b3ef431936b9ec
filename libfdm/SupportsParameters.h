#pragma once
// The settings the supports and the processor's support and cavity stages
// read, gathered once per run into plain records: each support pass
// declares its record and its builder in its own header (the overhang
// detector, the wing, rib and bridge supports); the builders are
// implemented here, the only support file that reads the settings.  The
// supports' settings belong to the filament service, which this library
// cannot see: they are found by key, with the fallback each pass states.
//
// Units: nozzle widths in mm and in slice grid units (xy_mm_per_int mm).

class EnumerableSettings;
class MetricsFDM;

namespace SupportsParameters {

// The value of `key` at height 0, or `fallback` when settings is null, the
// key is not declared or its record holds no value (no variable and no key
// values).
float settingValue(const EnumerableSettings *settings, const char *key, float fallback);

// The extruder printing supports ("support_extruder", 0 when absent),
// checked against the extruders the printer has: a Fatal error naming the
// setting when it lies outside 0 .. extruder_count - 1.
int supportExtruder(const MetricsFDM &settings);
// Its nozzle diameter in grid units and in mm (the grid value times
// xy_mm_per_int, in float).
float supportNozzleGrid(const MetricsFDM &settings);
float supportNozzleMm(const MetricsFDM &settings);

} // namespace SupportsParameters

// What the processor's support and cavity stages read: the eraser around
// the part and the support paths' width and flow, and the extruder of the
// cavity's brush.  The defaults are those of a 0.4 mm nozzle on a 0.001 mm
// grid.
struct t_SupportStagesParameters
{
  float xyMmPerInt = 0.001f;    // mm per grid unit, > 0
  float supportNozzle = 400.0f; // nozzle of the support paths' extruder, grid units, > 0
  // "support_flow_multiplier" at height 0 (1 when absent); below 0 prints as 0.
  float flowMultiplier = 1.0f;
  // "support_eraser_distance": the gap kept to the part beyond half a
  // nozzle, mm; below 0 the clearance is 1.5 nozzles.
  float eraserDistanceMm = 0.0f;
  bool shield = false;    // "gen_shield": every support node keeps the area it covers
  int cavityExtruder = 0; // "extruder_" of the cavity's brush, 0..63
};

// supportExtruder: the extruder of the support paths, 0..63 (the metrics'
// assertion otherwise); cavityBrush: the cavity's brush, 0..255, or -1
// without a cavity (cavityExtruder stays 0).
t_SupportStagesParameters supportStagesParameters(const MetricsFDM &settings, int supportExtruder,
                                                  int cavityBrush);
