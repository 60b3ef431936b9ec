#pragma once
// The parameter set of the laser cutter: beam width and bed size, the
// height at which the scene is cut, cutting and travel speeds, the
// discretization step of the slicer, and a power and a speed multiplier
// for each of the 256 brushes.  Every value lives in a public member named
// after its setting key, which the laser job reads directly; the registry
// reaches the same storage by key (panel, scripts, settings files).
//
// The registry keeps pointers into this object and into m_Brushes: the
// object must not move after construction, and m_Brushes keeps its 256
// entries for the object's whole life.

#include "libcore/Metrics.h"

#include <ostream>
#include <string>
#include <vector>

class MetricsLzcut : public virtual Metrics
{
public:
  // Number of brushes, and so of per-brush entries (indices 0 .. 255).
  static const int c_NumBrushes = 256;

  // Multipliers of one brush.
  struct t_Brush
  {
    float power_multiplier = 1.0f; // laser power "S" of its cuts, 0 .. 2 ("flow_multiplier_<n>")
    float speed_multiplier = 1.0f; // factor on cut_speed_mm_per_sec, 0 .. 10 ("speed_multiplier_<n>")
  };

  // Declares the 8 global settings (groups "Cutter", "Processing",
  // "Slicing") and 2 per brush (groups "Brush_0" .. "Brush_255").  Throws
  // LibOrn::Errors::Fatal when no home folder can be found (Metrics).
  MetricsLzcut();
  ~MetricsLzcut() override;

  // "lasercutter.lua", whatever the settings hold.
  std::string getSettingsFileName() override;

  // Reads the per-user file "lasercutter.lua" when it exists, so the
  // settings of the last job come back at the next program start.  A file
  // that cannot be read is reported on standard error naming it, and the
  // values it did not set stay as they were; never throws.
  void loadUserSettings();

  // Writes the 16 lines "key : \t value" of the 8 global settings and of
  // the multipliers of brushes 0 to 3, each ended by std::endl, with the
  // stream's current floating-point format.
  void printParams(std::ostream &out) const;

  // Brush 0 .. 255 (the caller checks the range).
  const t_Brush &brush(int b) const { return m_Brushes[size_t(b)]; }

  std::vector<t_Brush> m_Brushes; // exactly c_NumBrushes entries

  // Lengths in mm, speeds in mm/s.
  float xy_mm_per_pixel = 0.025f;         // slicer resolution, >= 0.001
  float z_slicing_height_mm = 0.1f;       // cut height above the bottom of the scene, 0.005 .. 1000
  float travel_speed_mm_per_sec = 120.0f; // 1 .. 200
  float cut_speed_mm_per_sec = 5.0f;      // 1 .. 200
  float perimeter_mm_per_sec = 20.0f;     // fill speed of engraving, 1 .. 200 (shown and stored, unused)
  float beam_diameter_mm = 0.1f;          // focused beam width: cuts run half of it outside parts
  float bed_size_x_mm = 400.0f;           // >= 0
  float bed_size_y_mm = 400.0f;           // >= 0

protected:
  // Bounds the registry points at.
  float m_XYMin = 0.001f; // a zero step would stall the slicer and divide the offset by 0
  float m_ZMin = 0.005f;
  float m_ZMax = 1000.0f;
  float m_PowerMin = 0.0f;
  float m_PowerMax = 2.0f;
  float m_SpeedMultMin = 0.0f;
  float m_SpeedMultMax = 10.0f;
  float m_TravelMin = 1.0f;
  float m_TravelMax = 200.0f;
  float m_CutMin = 1.0f;
  float m_CutMax = 200.0f;
  float m_PerimeterMin = 1.0f;
  float m_PerimeterMax = 200.0f;
};
