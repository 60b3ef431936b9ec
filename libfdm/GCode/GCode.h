#pragma once
// The G-code writer: turns the layers of a filament job into a G-code file
// through the selected printer's profile script "printer.lua".
//
// The writer formats no machine command of its own.  It loads printer.lua
// into a Lua state of its own, keeps the print's data in Lua globals and
// calls one profile function per event (layer start, move, retraction,
// temperature, fan, extruder change ...); the profile writes the text
// through `output`.  A profile that declares its moves to be the common
// Marlin ones lets the writer write them itself, line for line the same
// (GCodeBuiltinMoves.h): the moves are most of the file.  The layers go to a body file first ("<file>.body-"
// and six random characters); after the last layer the final file is
// assembled under a temporary name (profile header with the totals of the
// whole print, build stamp, thumbnails, settings comments, body, footer) and
// renamed over the output, so a failed job never leaves a truncated G-code
// file behind, and several programs writing one output at once never share
// a file: the output is the whole file of one of them.  Only a regular file
// is replaced: a folder, device, FIFO or link of the output's name is
// refused before anything is written.
//
// Caller protocol: construct, startWriting once, then stepWriting once per
// job step (one layer each) while it returns true.  A LibOrn::Errors::Fatal
// from stepWriting ends the job with its message; the writer has aborted
// itself by then.  Each writer owns its profile state, its output and its
// temporary files, so several jobs may write at the same time, their steps
// interleaved on the main thread (the printer settings scripts and the
// console progress display are not made for threads).
//
// The writer reads the print settings only from its record
// (t_GCodeParameters, filled once per job) and reaches the settings object
// only through what the job hands it for the profile's Lua state and the
// settings comments (GCodeProfileSettings).
//
// Units: positions sent to the profile are millimetres in printer space
// (z never below 0), speeds are mm/s inside the writer and mm/min in
// `set_feedrate`, E is the absolute filament position of each extruder in
// mm, temperatures are degrees Celsius, times seconds.

#include "libfdm/GCode/GCodeBuiltinMoves.h"
#include "libfdm/GCode/GCodeParameters.h"
#include "libfdm/GCode/GCodeProfileSettings.h"
#include "libfdm/Layer.h"
#include "libfdm/PrinterProfileLua.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct lua_State;
class LuaNames;

// The length of a move of (dx, dy) mm.  Printer coordinates are far from
// overflow, so the plain square root serves (std::hypot, which guards
// against it, costs several times more, once per segment of the print).
inline double planarLength(double dx, double dy)
{
  return std::sqrt(dx * dx + dy * dy);
}

// The writer hosts the profile's functions (PrinterProfileHost): its output
// file, its printer folder and the error a function leaves pending.
class GCode : private PrinterProfileHost
{
public:
  static const int MAX_EXTRUDERS = c_GCodeExtruders;

  typedef LibOrn::Memory::Pointer::AutoPtr<Layer> t_LayerPtr;
  typedef std::shared_ptr<const LibOrn::Image::ImageRGB> t_Thumbnail;
  typedef LibOrn::Math::Tuple<float, 2> t_Vec2;

  // A planned temperature change: at `time` (s on the print-time clock)
  // extruder `extruder` is set to `temperature` (degrees C).
  struct heating_event
  {
    float time;
    int extruder;
    float temperature;
  };

  // A point of a segment produced by the flow dampener: printer mm, and the
  // filament (mm, may be negative) added to the move that ends there.
  struct t_SubPoint
  {
    double x, y, extra;
  };

  // The dampening of one printing path (lengths along the path, mm; the
  // amount withheld by its end, mm of filament).
  struct t_Dampening
  {
    float path_len_mm = 0.0f;
    float dampening_len_start = 0.0f;
    float dampening_len_end = 0.0f;
    float e_end = 0.0f;
  };

  // The writer of a job.  layers: every layer of the job, bottom first, not
  // empty; the vector must outlive the writer.  parameters: the settings
  // the writer reads, with one entry of its per-layer table per layer, or
  // none (every layer then reads eachLayer; another length is refused by an
  // assertion); profile: the settings' side of the profile state and of the
  // settings comments (not null).  center: model-space xy (mm) placed at the
  // bed centre; gridOrigin: model-space xy (mm) of integer grid point
  // (0, 0).  usedBrushes: brushes of the print (settings comments).
  // firstLayer and layerCount choose the layers written: firstLayer is
  // clamped to the last layer; a negative count writes up to the last layer.
  // allowOsIo gives the profile Lua's `os` and `io` libraries.  Thumbnails
  // (32 x 32 and 400 x 300 RGB previews) may be null.
  GCode(const std::vector<t_LayerPtr> &layers, t_GCodeParameters parameters,
        std::shared_ptr<GCodeProfileSettings> profile, t_Vec2 center, t_Vec2 gridOrigin,
        const std::set<int> &usedBrushes, unsigned firstLayer, int layerCount, bool allowOsIo,
        t_Thumbnail smallThumbnail, t_Thumbnail largeThumbnail);
  // An enslaved writer: no layers; opens `fileName` (Fatal when it cannot)
  // as the output and gives the profile state to *receiver (not null), for a
  // component that calls the profile itself.  The writer keeps owning the
  // state: destroying it closes the state.
  GCode(t_GCodeParameters parameters, std::shared_ptr<GCodeProfileSettings> profile, const char *fileName,
        lua_State **receiver);
  ~GCode();
  GCode(const GCode &) = delete;
  GCode &operator=(const GCode &) = delete;

  // ---- Job --------------------------------------------------------------------
  // Prepares the profile and writes the extruder set-up into the body file.
  // False, with a message on standard error and the writer aborted, when
  // nothing is printed or the start fails; startError() then says why.  A
  // stop at a bound (LibOrn::Errors::BoundStop) aborts the writer and is
  // passed on without a word: the job's runner reports it, once.
  bool startWriting(const char *fileName);
  // Why the last startWriting returned false (the message of its Fatal, or
  // that nothing is printed); empty after a start that succeeded.
  const std::string &startError() const { return m_StartError; }
  // Writes the next layer; after the last one assembles the final file and
  // returns false.  A Fatal (missing callback, profile error that ends the
  // writing, unwritable file) aborts the writer and is passed on, after
  // "GCode production failed: " and its message on standard error (a stop
  // at a bound without them).
  bool stepWriting();
  // Closes everything and deletes the body and temporary files; the output
  // file is left as it was before the job.
  void abortWriting();

  // Index of the next layer to write (-1 when not writing), and the range.
  int writingLayer() const { return m_WritingLayer; }
  int firstLayer() const { return m_FirstLayer; }
  int lastLayer() const { return m_LastLayer; }

  // The settings the writer reads.
  const t_GCodeParameters &parameters() const { return m_Params; }

  // ---- Statistics, valid after the job -------------------------------------------
  const std::vector<int> &extruders() const { return m_Extruders; }
  float printTime_sec() const { return m_PrintTime_sec; }
  float travelTime_sec() const { return m_TravelTime_sec; }
  float primeRetractTime_sec() const { return m_PrimeRetractTime_sec; }
  // Filament fed by `extruder` (0..63), mm.
  double filamentLength_mm(int extruder) const { return m_FilamentLength.at(size_t(extruder)); }
  const std::array<double, MAX_EXTRUDERS> &filamentLengths() const { return m_FilamentLength; }

  // ---- Geometry and rules (used by the layer loop; public for tests) -------------
  // Grid point to printer mm: xy_mm_per_int * p - center + bed size / 2.
  t_Vec2 pix2mm(LibOrn::Math::Tuple<int, 2> p) const;
  // Length in mm of a path's polyline (0 below two vertices).
  float pathLength_mm(const Path &path) const;
  // pathLength_mm of path p of layer l, computed once while l is the layer
  // asked for (the layer being written: its paths' lengths are asked for by
  // the layer's time, the dampening, the globals and the moves).
  float layerPathLength_mm(int l, int p) const;
  // Speed (mm/s) of path `p` of layer `l` (speed multiplier included).
  float selectPathSpeed(int l, const Path &p) const;
  // Feed rate (mm/min) of a segment of a printing path of layer `l` with flow
  // `flow` >= 0, path feed rate `pathFeed` (mm/min) and speed multiplier
  // `speedMul`; `microMixing` selects the micro-layer speed limit.
  double segmentFeedRate(int l, double flow, double pathFeed, float speedMul, bool microMixing) const;
  // `feed` (mm/min) within the printer's maximum feed rate.
  double machineFeed(double feed) const;
  // `feed` (mm/min) of an extruding move that lays `mm3PerMM` cubic
  // millimetres per millimetre, slowed to the printer's maximum feed rate
  // and maximum volumetric flow.
  double extrusionFeed(double feed, double mm3PerMM) const;
  // Printing time (s) from path `p` of layer `l` (included) until extruder
  // `extruder` is used again; -1 when it is not.  `layerOfUse` gets the
  // layer of that use (-1 when none).
  float estimatedTimeBeforeNextExtruderUse_sec(int extruder, int l, int p, int &layerOfUse) const;
  float estimatedPathPrintTime_sec(int l, const Path &p) const;
  // Distance (mm) along the run of printing paths of layer `l` that ends
  // before / starts at printing path `p`, capped at `max`.  A run is broken
  // by a travel longer than 3 nozzle diameters.
  float distanceFromStartOfContinuousSequence(int l, int p, float max) const;
  float distanceToEndOfContinuousSequence(int l, int p, float max) const;
  // The point of segment pOut..pIn (pOut farther than dist from pLast, pIn
  // within it; pOut != pIn) at dist from pLast within xy_mm_per_int, found
  // by bisection (the first midpoint when it is close enough).
  t_Vec2 findLastValidPoint(t_Vec2 pOut, t_Vec2 pIn, t_Vec2 pLast, float dist) const;
  // Whether travel path `p` of layer `l` must retract for `extruder`.
  bool shouldRetractPrinting(int l, int p, int extruder) const;

  // ---- Profile state (tests) ---------------------------------------------------
  // This writer's profile state; null while it is not writing.
  lua_State *luaState() const { return m_LuaState; }
  // False makes the next startWriting call the profile for every move even
  // when it declares built-in moves (the two files must be the same).
  void allowBuiltinMoves(bool allowed) { m_BuiltinMovesAllowed = allowed; }
  // Whether the writer currently writes the moves itself.
  bool writesBuiltinMoves() const { return m_BuiltinMoves; }
  // Closes this writer's profile state (no effect when none is open).
  void terminate_lua();

  // The wall time one call of a profile function may take (seconds; 0 or
  // less: none), beside the job's own time bound: a callback is a few
  // lines, and one that runs this long loops.  Process-wide; tests lower it.
  static double s_ProfileCallSeconds;

private:
  // ---- Lua interface (GCodeLua.cpp) -------------------------------------------
  void init_lua(const std::string &fileName);
  void set_lua_globals(lua_State *L);
  // Calls profile function `name` with numeric arguments.  A missing
  // function is a Fatal; so is one that fails, naming it, the file and the
  // line (profileCallFailed).  Each call is bounded: the memory of the
  // state's budget (LuaBudget, when the state has one), s_ProfileCallSeconds
  // and the job's time bound in force on this thread (WorkBound); past that
  // bound no call is made (its Fatal).
  void callProfile(const char *name, std::initializer_list<double> args);
  // The two halves of a call with other arguments: push the function (Fatal
  // when missing), push the arguments, then call.
  void pushProfileFunction(const char *name);
  void finishProfileCall(const char *name, int nargs);
  // Runs the call pushed (function and nargs arguments) under the bounds,
  // keeping `results` results; false with Lua's message on the stack.
  bool protectedProfileCall(int nargs, int results, int &status);
  // The Fatal of a failed call of `name` (status and message of the
  // protected call, the message on top of the stack): a Fatal of a function
  // the profile called first, then the bound that stopped it, then the
  // Lua error.
  [[noreturn]] void profileCallFailed(const char *name, int status);
  // The same for `prime` and `retract`: the new filament position.
  double callProfileForNumber(const char *name, std::initializer_list<double> args);
  bool profileHasFunction(const char *name) const;
  // After a profile call: the moves' state the profile may have changed.
  void afterProfileCall();
  // Chooses between the built-in moves and the profile's functions once
  // printer.lua has run.
  void chooseMoves();
  void setGlobalNumber(const char *name, double v);
  void setGlobalBool(const char *name, bool v);
  // The globals given for every path (writePathGlobals and the attribute
  // tables) and the built-in keys of those tables, in the order init_lua
  // lists their names to m_PathGlobals.
  enum e_PathGlobal
  {
    g_FlowMultiplier,
    g_SpeedMultiplier,
    g_IsPerimeter,
    g_IsOuterPerimeter,
    g_IsShell,
    g_IsInfill,
    g_IsBrim,
    g_IsRaft,
    g_IsShield,
    g_IsTower,
    g_IsSupport,
    g_IsBridge,
    g_IsTravel,
    g_IsCover,
    g_IsIroning,
    g_IsGapfill,
    g_Length,
    g_PathAttributes,
    g_VertexAttributes,
    k_FlowMultiplier,
    k_SpeedMultiplier,
    k_ZOffset,
    k_Slope
  };
  void setGlobalTable(const char *name, const double *values, int count);
  // f, ff and fff write the digits of the built-in moves.
  size_t formatNumber(double v, int digits, char *out) const override;
  // Raises the Fatal that a function of the profile (`file`) left pending
  // while the interpreter ran.
  void raisePendingFatal();

  // ---- Layer loop (GCode.cpp) ----------------------------------------------------
  void initMembers();
  // Per-extruder arrays and times of a new job.
  void initMembersForJob();
  void listTools();
  // A start that cannot go on: says why, aborts, and returns false.
  bool refuseStart(const std::string &why);
  void writeLayerStart(int l);
  void writeLayerEnd(int l);
  // Whether anything is printed after the end of layer l: a later written
  // layer, or the flat pass that closes a spiral stretch.
  bool printsAfterLayerEnd(int l) const;
  bool nextLayerIsSpiral(int l) const;
  void updatePerLayerSettingsForLayer(int l);
  void writeCommentLine(const std::string &text);
  void writeHeader();
  void writeFooter();
  void openOutput(const std::string &file);
  // Opens the final file under a new temporary name beside m_FileName
  // (m_OutputTemp); Fatal when it cannot.
  void openTemporaryOutput();
  void closeOutput();
  // Fatal naming m_FileName when the finished file may not take its name
  // (a folder, device, FIFO or link bears it).
  void checkOutputReplaceable() const;
  // Tool of path `p` of layer `l`, refused with a Fatal outside 0..63.
  int checkedTool(int l, int p) const;

  // ---- Final file (GCodeAssembly.cpp) --------------------------------------------
  void finishWriting();
  void printSummary() const;
  void writeThumbnail(const LibOrn::Image::ImageRGB &image);

  // ---- Layer emission (GCodeLayer.cpp) -------------------------------------------
  void writeLayerSlice(int l);
  void writeTravelPath(int l, int p, double &cx, double &cy, double &baseZ, bool microMixing);
  void writePrintingPath(int l, int p, double &cx, double &cy, double &baseZ, bool microMixing);
  // The path's globals (path_is_..., path_length, path_attributes) and a
  // vertex's vertex_attributes, given to the profile before its next call
  // (givePendingGlobals): between two calls the profile sees only the last
  // values, and with the built-in moves whole paths pass without a call.
  void setPathGlobals(const Path &path, float length_mm);
  void setVertexAttributes(const Path &path, int vertex);
  // vertex_attributes and path_attributes become empty tables (the
  // path_... values stay).
  void clearAttributeGlobals();
  void givePendingGlobals();
  void writePathGlobals(const Path &path, float length_mm);
  void writePathAttributes(const Path *path);
  void writeVertexAttributes(const Path *path, int vertex);

  // Height (mm, <= 0) below the layer's top of a spiral ramp's vertex at
  // `share` (0..1) of the layer's path.  The ramp rises in tenths of the
  // layer: finer steps fall below the Z resolution of many printers, and
  // each one would read as a layer of its own.  Rounded up, so the nozzle
  // never dips towards the loop below; the first tenth is the ramp's start.
  static double spiralRampOffset(double thickness, double share);

  // ---- Minimum layer time by slowing down (GCodeLayerTime.cpp) -------------------
  // Chooses m_LayerSlowDown for layer `l` from its estimated printing time.
  void planLayerSlowDown(int l);
  // The factor (at most 1) applied to the feed rates of a printing path
  // whose own speed is `speed` mm/s: the layer's, but never below the
  // slowest speed allowed.
  double pathSlowDown(double speed) const;

  // ---- Filament (GCodeFilament.cpp) --------------------------------------------------
  // Length (mm, capped at max) of printing paths from path `from` of layer
  // `l` walking by `step` (+1 or -1) until a travel longer than 3 nozzle
  // diameters or the end of the layer.
  float continuousRunLength(int l, int from, int step, float max) const;
  // Retracts (or primes) the current extruder through the profile, counting
  // the time at the extruder's retract (or priming) speed.
  void moveFilament(bool retracting);
  void retract();
  void prime();
  void dampenerReset();
  t_Dampening dampening(int l, int p, bool microMixing);
  // Splits the segment c..q into sub-points with their extra filament.
  void dampenSegment(const t_Dampening &d, double cx, double cy, double qx, double qy, double alongAtQ,
                     double remaining, std::vector<t_SubPoint> &out);

  // ---- Machine (GCodeMachine.cpp) ----------------------------------------------------
  void setFanSpeed(int l, const Layer &layer);
  void setFanSpeed(int l, const Layer &layer, bool bridge, double ax, double ay, double bx, double by);
  double fanFieldValue(const Layer &layer, double x, double y) const;
  void manageTemperatureForExtruder(int l, int p);
  void swap(int l, int p, int extruder, double x, double y, double z);
  void select_extruder(int extruder);
  void set_mixing_ratios(int extruder, const float ratios[5]);
  void setFeedrate(double feed);
  void move_xyz(double x, double y, double z);
  void move_xyze(double x, double y, double z, double e);
  void move_e(double e);
  void pushHeatingEvent(float time, int extruder, float temperature);

  // The per-height values of layer `l`.
  const t_GCodeLayerValues &layerValues(int l) const
  {
    return m_Params.layers.empty() ? m_Params.eachLayer : m_Params.layers[size_t(l)];
  }
  const Layer &layer(int l) const { return *(*m_Layers)[size_t(l)]; }
  // Refuses (an assertion) a record whose tables do not fit the layers.
  void checkParameters() const;

  // ---- Members ---------------------------------------------------------------------
  t_GCodeParameters m_Params;
  // Declared before the state it closes.
  std::shared_ptr<GCodeProfileSettings> m_Profile;
  std::vector<int> m_Extruders;
  int m_CurrentTool = 0;
  std::set<int> m_UsedBrushes;
  std::array<bool, MAX_EXTRUDERS> m_Retracted;
  std::array<double, MAX_EXTRUDERS> m_ExtruderE;
  std::array<double, MAX_EXTRUDERS> m_FilamentLength;
  std::array<float, MAX_EXTRUDERS> m_EDampener;
  std::array<std::array<float, 5>, MAX_EXTRUDERS> m_MixingRatios;
  t_Vec2 m_BoxMin, m_BoxMax;
  t_Vec2 m_CurrentPos;
  float m_PrintTime_sec = 0.0f;
  float m_TravelTime_sec = 0.0f;
  float m_PrimeRetractTime_sec = 0.0f;
  float m_LayerStartTime_sec = 0.0f;
  double m_LayerSlowDown = 1.0; // of the layer being written
  double m_ZOrigin = 0.0;
  double m_CurrentZ = 0.0;
  double m_LastZ = 0.0;
  float m_FanSpeed = 0.0f;
  std::vector<heating_event> m_HeatingEvents; // a heap, earliest on top
  t_Vec2 m_GridOrigin;
  t_Vec2 m_Center;
  std::vector<t_LayerPtr> m_OwnLayers;
  const std::vector<t_LayerPtr> *m_Layers = nullptr;
  int m_FirstLayer = 0;
  int m_LastLayer = -1;
  int m_WritingLayer = -1;
  int m_SpiralState = 0; // 0 none, 1 first spiral layer, 2 spiral, 3 final flat pass
  std::string m_FileName;
  std::string m_StartError;
  bool m_Enslaved = false;
  bool m_AllowOsIo = false;
  t_Thumbnail m_ThumbnailSmall;
  t_Thumbnail m_ThumbnailLarge;
  // The cache of layerPathLength_mm: the layer (-1: none) and a length per
  // path, negative until computed.
  mutable int m_LengthsLayer = -1;
  mutable std::vector<float> m_PathLengths;
  // What setPathGlobals, setVertexAttributes and clearAttributeGlobals left
  // for the profile's next call; a null path stands for an empty table.
  struct t_PendingGlobals
  {
    bool due = false;           // any of the three below
    const Path *path = nullptr; // path_... values of this path
    float pathLength = 0.0f;    // its length, mm
    bool attributesDue = false;
    const Path *attributesPath = nullptr;
    bool vertexDue = false;
    const Path *vertexPath = nullptr;
    int vertex = 0;
  };
  t_PendingGlobals m_Pending;
  // Scratch of the segment loop, kept to avoid an allocation per segment.
  std::vector<t_SubPoint> m_SubPoints;

  // The moves written without the profile (chooseMoves).
  GCodeBuiltinMoves m_Moves;
  bool m_BuiltinMoves = false;
  bool m_BuiltinMovesAllowed = true;

  // The profile's state; m_Output (PrinterProfileHost) is the open output,
  // the body or the final file.
  lua_State *m_LuaState = nullptr;
  // The names of the per-path globals, interned in m_LuaState.
  std::unique_ptr<LuaNames> m_PathGlobals;
  // Name of the final file while it is being assembled (temporary name,
  // unique to this writer).
  std::string m_OutputTemp;
  // The body file of the layers (temporary name beside the output, unique
  // to this writer: programs writing the same output at once each have one).
  std::string m_BodyName;
  // The folders made for the output, gone again unless it lands there.
  LibOrn::System::File::OutputFolders m_Folders;
};
