#pragma once
// What the G-code writer reads of the print settings, as plain records: the
// printer and its motion, retraction and priming, temperatures and fan,
// extruders and mixing, and the values that change with the height, one
// entry per layer of the job.
//
// A filament job fills them once from its settings (gcodeParameters,
// GCodeParametersFDM.h); a test writes the few fields it needs over the
// defaults, which are those of fresh filament settings.  The writer never
// changes them.  Per-extruder arrays are indexed by extruder (0..63).
//
// Units: lengths mm, speeds mm/s, temperatures degrees Celsius, rates
// degrees Celsius per second, times seconds, fan speed percent.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

#include <array>
#include <string>
#include <vector>

// The number of extruders of the writer's per-extruder arrays.
constexpr int c_GCodeExtruders = 64;

template <class T> using t_PerExtruder = std::array<T, c_GCodeExtruders>;

// The five ratios of a mixing nozzle's inputs (each 0..1).
typedef LibOrn::Math::Tuple<float, 5> t_GCodeRatios;

// The printer and how it moves.
struct t_GCodeMachine
{
  // The selected printer ("[none]" without one) and its folder (absolute,
  // where printer.lua and the files of `file` are; "" without a printer).
  std::string printerName = "[none]";
  std::string printerFolder;
  std::string slicerVersion; // the program's version text (`slicer_version`)
  float xyMMPerInt = 0.001f; // grid step of the paths, mm; > 0
  float bedSizeX = 100.0f, bedSizeY = 100.0f;
  bool curvedSlicing = false; // layers follow a height field: z starts at the last z sent
  // Limits of every move (0: none): mm/s, and mm^3/s of extruded filament.
  float maxFeedRate = 150.0f;
  float maxVolumetricFlow = 12.0f;
  float travelSpeed = 120.0f;
  float firstLayerSpeed = 20.0f;     // every printing path of layer 0
  float microLayerSpeed = 200.0f;    // highest segment speed with micro-mixing
  float widthSpeedExponent = 3.0f;   // segment speed = path speed x (1 / flow)^exponent
  bool alternateBrushes = false;     // above layer 0 every bead is laid twice as thick
  bool multiMaterialPrinter = false; // several extruders, or one that mixes
  bool enableZLift = false;          // retracting travels lift by zLift
  float zLift = 0.6f;                // otherwise extruder changes lift by swapZLift
  float swapZLift = 0.6f;
  float zLiftSpeed = 10.0f;              // 0: the travel speed
  bool enableMinLayerTime = false;       // minLayerTime of t_GCodeLayerValues
  int minLayerTimeMethod = 0;            // 2: the profile's `wait`; 0 and 1 act in the paths
  bool minLayerTimeSlowDown = false;     // short layers print slower first
  float minLayerTimeSlowestSpeed = 5.0f; // never below this
};

// Retraction, priming and the flow dampener of paths with their own ratios.
struct t_GCodeRetraction
{
  t_PerExtruder<float> length;     // 0: travels never retract
  t_PerExtruder<float> speed;      // mm/s, time of a retraction
  t_PerExtruder<float> primeSpeed; // mm/s, time of a priming
  float dampenerStart = 1.0f;      // length along a run's start giving back
  float dampenerEnd = 1.0f;        // length along a run's end withholding
  float dampenerLength = 3.0f;     // filament withheld over a whole end length
  float cycleGap = -1.0f;          // closed paths stop this short; < 0: a third of the nozzle

  t_GCodeRetraction()
  {
    length.fill(0.0f);
    speed.fill(40.0f);
    primeSpeed.fill(40.0f);
  }
};

// Temperatures and the part-cooling fan.
struct t_GCodeCooling
{
  typedef LibOrn::Memory::Array::Array3D<LibOrn::Math::Tuple<unsigned char, 4>> t_Field;

  bool enableFan = true;
  bool enableFanFirstLayer = false;
  float fanOnBridges = 100.0f;
  // A painted fan field (x fastest, byte 0 of a texel / 255 is the share of
  // full speed) over its box in model space; empty: the per-layer fanSpeed.
  t_Field fanField;
  LibOrn::Geometry::AAB<3, float> fanFieldBox;
  // Idle extruders cool down and are heated back in time.
  bool activeTemperatureControl = false;
  t_PerExtruder<float> heatingRate;
  t_PerExtruder<float> idleTemperature;
  // The extruders whose temperature changes with the height: set again at
  // every layer start.
  t_PerExtruder<bool> temperaturePerHeight;

  t_GCodeCooling()
  {
    heatingRate.fill(2.0f);
    idleTemperature.fill(100.0f);
    temperaturePerHeight.fill(false);
  }
};

// Nozzles, filaments and mixing.
struct t_GCodeExtruders
{
  t_PerExtruder<float> nozzleDiameter;   // > 0
  t_PerExtruder<float> filamentDiameter; // > 0
  t_PerExtruder<int> mixCount;           // inputs of a mixing nozzle, 1..5; above 1 ratios are sent
  t_PerExtruder<t_GCodeRatios> mixRatios;
  // The extruders whose ratios change with the height (mixRatios of
  // t_GCodeLayerValues).
  t_PerExtruder<bool> mixRatiosPerHeight;
  bool microMixingField = false; // a mixing field is painted: micro-layer mode

  t_GCodeExtruders()
  {
    nozzleDiameter.fill(0.4f);
    filamentDiameter.fill(1.75f);
    mixCount.fill(1);
    mixRatios.fill(t_GCodeRatios(1.0f, 0.0f, 0.0f, 0.0f, 0.0f)); // all of the first input
    mixRatiosPerHeight.fill(false);
  }
};

// A setting that printer.lua declared and that has per-height values: it is
// given to the profile at each layer as the global `name`.
struct t_GCodeProfileSetting
{
  enum e_Kind
  {
    e_Number,  // a number
    e_Integer, // a number truncated towards zero
    e_Boolean  // true unless the value is 0
  };
  std::string name;
  e_Kind kind = e_Number;
};

// The values of one layer, at its middle height.
struct t_GCodeLayerValues
{
  double printSpeed = 40.0; // infill, gap fill, shells, raft, brim, shield, tower, ironing
  double perimeterSpeed = 30.0;
  double coverSpeed = 30.0;
  double supportSpeed = 40.0; // the print speed without the filament service's own
  double fanSpeed = 100.0;    // without a painted fan field
  double minLayerTime = 3.0;  // s
  t_PerExtruder<double> temperature;
  // Per extruder when some extruder's ratios change with the height, else
  // empty.
  std::vector<t_GCodeRatios> mixRatios;
  // One value per profileSettings entry of t_GCodeParameters, in its order.
  std::vector<double> profileValues;

  t_GCodeLayerValues() { temperature.fill(205.0); }
};

struct t_GCodeParameters
{
  t_GCodeMachine machine;
  t_GCodeRetraction retraction;
  t_GCodeCooling cooling;
  t_GCodeExtruders extruders;
  std::vector<t_GCodeProfileSetting> profileSettings;
  // One entry per layer of the job, in its order; empty: every layer has
  // eachLayer.  Any other length is refused by the writer.
  std::vector<t_GCodeLayerValues> layers;
  t_GCodeLayerValues eachLayer;
};
