// How fast each path prints, the part-cooling fan, idle temperatures and
// their reheating, extruder changes, mixing ratios and the moves themselves.

#include "libfdm/GCode/GCode.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

// Bounds declared for every print-speed setting (mm/s): a segment speed
// derived from its flow stays within them.
const double c_MinSegmentSpeed = 1.0;
const double c_MaxSegmentSpeed = 10000.0;

// The standard heap functions keep the greatest element at the front. Ordering by later time makes
// the earliest event the greatest, so the front of m_HeatingEvents is the next one due. Code that
// pops from the heap has to use this same comparison.
bool laterHeatingEvent(const GCode::heating_event &a, const GCode::heating_event &b)
{
  return a.time > b.time;
}

} // namespace

// ---- Speeds ------------------------------------------------------------------------------

float GCode::selectPathSpeed(int l, const Path &p) const
{
  // The type is a set of bits and the first matching branch wins, so the order of the tests is
  // part of the rule. Travels keep their speed even on layer 0, and there every other path takes
  // firstLayerSpeed whatever its kind. A path with both cover and infill bits prints at
  // coverSpeed.
  const uint32_t t = p.getPathType();
  const t_GCodeLayerValues &r = layerValues(l);
  double v = 0.0;
  if (t & e_Travel) {
    v = m_Params.machine.travelSpeed;
  } else if (l == 0) {
    v = m_Params.machine.firstLayerSpeed;
  } else if (t & e_Cover) {
    v = r.coverSpeed;
  } else if (t & (e_Infill | e_GapFill | e_Shell)) {
    v = r.printSpeed;
  } else if (t & e_Bridge) {
    v = r.perimeterSpeed;
  } else if (t & e_Support) {
    v = r.supportSpeed;
  } else if (t & (e_Raft | e_Brim | e_Shield | e_Tower | e_Ironing)) {
    v = r.printSpeed;
  } else if (t & e_Perimeter) {
    v = std::max(r.perimeterSpeed, 1.0);
  } else {
    throw LibOrn::Errors::Fatal("[GCode] Layer %d holds a path of unknown kind (type bits %u)", l,
                                unsigned(t));
  }
  return float(v * p.m_SpeedMul);
}

// pathFeed and the result are in mm/min, while the settings are in mm/s, hence the factors of 60.
// With exponent 3, a flow of 0.5 gives a ratio of 2 and 8 times the path feed: 1800 becomes 14400,
// or 12000 under a micro-layer limit of 200 mm/s.
double GCode::segmentFeedRate(int l, double flow, double pathFeed, float speedMul, bool microMixing) const
{
  const t_GCodeMachine &machine = m_Params.machine;
  const double sMax = microMixing ? double(machine.microLayerSpeed) : c_MaxSegmentSpeed;
  const double base = (machine.alternateBrushes && l > 0) ? 0.5 : 1.0;
  if (flow > 0.1) {
    // Most segments have the flow of their layer's brushes: a ratio of 1,
    // whose every power is 1.
    const double ratio = base / flow;
    const double exponent = double(machine.widthSpeedExponent);
    const double feed = (ratio == 1.0 ? 1.0 : std::pow(ratio, exponent)) * pathFeed;
    return std::min(std::max(feed, c_MinSegmentSpeed * 60.0), sMax * 60.0);
  }
  // Flows of 0.1 or less skip the power, which would grow without bound as the flow nears 0, and
  // go straight to the upper limit. Without micro-mixing, a segment of zero flow is paced like a
  // travel.
  if (microMixing || flow > 0.0) {
    return sMax * 60.0;
  }
  return double(machine.travelSpeed) * speedMul * 60.0;
}

double GCode::machineFeed(double feed) const
{
  const double top = double(m_Params.machine.maxFeedRate) * 60.0;
  return top > 0.0 ? std::min(feed, top) : feed;
}

double GCode::extrusionFeed(double feed, double mm3PerMM) const
{
  // Both limits can only lower the feed. At 12 mm^3/s, a bead of 0.2 mm^3 per mm allows 60 mm/s,
  // so a feed of 6000 mm/min comes back as 3600. A zero volume per mm skips the second limit and
  // avoids the division.
  feed = machineFeed(feed);
  const double volume = double(m_Params.machine.maxVolumetricFlow);
  if (volume > 0.0 && mm3PerMM > 0.0) {
    feed = std::min(feed, volume / mm3PerMM * 60.0);
  }
  return feed;
}

float GCode::estimatedPathPrintTime_sec(int l, const Path &p) const
{
  const float s = selectPathSpeed(l, p);
  return s > 0.0f ? pathLength_mm(p) / s : 0.0f;
}

// Sums path times from path p of layer l, itself included, up to the first path of the extruder.
// The result is 0 when path p already uses it, and -1 with layerOfUse at -1 when nothing later
// does. p may equal the number of paths: the search then starts on the next layer.
float GCode::estimatedTimeBeforeNextExtruderUse_sec(int extruder, int l, int p, int &layerOfUse) const
{
  layerOfUse = -1;
  float sum = 0.0f;
  for (int li = l; li < int(m_Layers->size()); ++li) {
    const auto &paths = layer(li).getPaths();
    for (int pi = (li == l ? p : 0); pi < int(paths.size()); ++pi) {
      const int t = checkedTool(li, pi);
      if (t == extruder) {
        layerOfUse = li;
        return sum;
      }
      sum += estimatedPathPrintTime_sec(li, *paths[size_t(pi)]);
    }
  }
  return -1.0f;
}

// ---- Temperatures ----------------------------------------------------------------------------

void GCode::pushHeatingEvent(float time, int extruder, float temperature)
{
  m_HeatingEvents.push_back({time, extruder, temperature});
  std::push_heap(m_HeatingEvents.begin(), m_HeatingEvents.end(), laterHeatingEvent);
}

void GCode::manageTemperatureForExtruder(int l, int p)
{
  const t_GCodeCooling &cooling = m_Params.cooling;
  if (!cooling.activeTemperatureControl) {
    return;
  }
  const int x = m_CurrentTool;
  const double rate = cooling.heatingRate[size_t(x)];
  const double idle = cooling.idleTemperature[size_t(x)];
  int useLayer = -1;
  const double t = estimatedTimeBeforeNextExtruderUse_sec(x, l, p, useLayer);
  // Covers an extruder that is not used again, one needed at once, and a rate that cannot be
  // divided by. It goes to idle with no reheating event.
  if (t <= 0.0 || useLayer < 0 || !(rate > 0.0)) {
    callProfile("set_extruder_temperature", {double(x), idle});
    return;
  }
  const double tNow = layerValues(l).temperature[size_t(x)];
  const double tNext = layerValues(useLayer).temperature[size_t(x)];
  const double heat = std::fabs(tNext - idle) / rate;
  // There is time to cool fully and heat up again, with cooling taken to be as fast as heating. At
  // 2 degrees/s, between 205 and 100 degrees, each way takes 52.5 s, so t must exceed 105 s;
  // heating then starts 52.5 s before the next use.
  if (t > heat + std::fabs(tNow - idle) / rate) {
    callProfile("set_extruder_temperature", {double(x), idle});
    pushHeatingEvent(float(m_PrintTime_sec + t - heat), x, float(tNext));
  } else {
    // The gap is too short for that, so half is left for cooling and half for heating. With t = 40
    // s, a rate of 2 and a target of 205, the extruder waits at 165 and is heated from 20 s on,
    // which gains the missing 40 degrees.
    const double wait = std::max(idle, tNext - rate * t / 2.0);
    callProfile("set_extruder_temperature", {double(x), wait});
    pushHeatingEvent(float(m_PrintTime_sec + t / 2.0), x, float(tNext));
  }
}

// ---- Extruders -------------------------------------------------------------------------------

void GCode::swap(int l, int p, int extruder, double x, double y, double z)
{
  // This must come before m_CurrentTool changes, since it cools the extruder being left. The
  // search starts at p + 1, so path p is not counted.
  manageTemperatureForExtruder(l, p + 1);
  retract();
  setFeedrate(machineFeed(m_Params.machine.travelSpeed * 60.0));
  callProfile("swap_extruder", {double(m_CurrentTool), double(extruder), x, y, z});
  m_CurrentTool = extruder;
  const t_GCodeExtruders &extruders = m_Params.extruders;
  if (extruders.mixCount[size_t(extruder)] > 1) {
    set_mixing_ratios(extruder, extruders.mixRatios[size_t(extruder)].data());
  }
  callProfile("set_and_wait_extruder_temperature",
              {double(extruder), layerValues(l).temperature[size_t(extruder)]});
  // m_CurrentTool is already the new extruder here, so this call concerns that one, whereas the
  // first retract concerned the old. Both come before the move to the start point.
  retract();
  move_xyz(x, y, z);
}

// Unlike swap, this neither retracts, moves nor touches temperatures; it only tells the profile,
// sends the ratios of a mixing nozzle and records the tool.
void GCode::select_extruder(int extruder)
{
  callProfile("select_extruder", {double(extruder)});
  const t_GCodeExtruders &extruders = m_Params.extruders;
  if (extruders.mixCount[size_t(extruder)] > 1) {
    set_mixing_ratios(extruder, extruders.mixRatios[size_t(extruder)].data());
  }
  m_CurrentTool = extruder;
}

void GCode::set_mixing_ratios(int extruder, const float ratios[5])
{
  for (int i = 0; i < 5; ++i) {
    m_MixingRatios[size_t(extruder)][size_t(i)] = ratios[i];
  }
  // The settings keep the count within 1..5; anything else is ours to fix.
  const int n = m_Params.extruders.mixCount[size_t(extruder)];
  orn_assert(n <= Path::t_Ratios::e_Size);
  // Lua expects the function on the stack below its arguments, so it is pushed before the table is
  // created.
  pushProfileFunction("set_mixing_ratios");
  lua_State *L = m_LuaState;
  // The last ratio completes the sum to 1, whatever was given for it.
  lua_createtable(L, std::max(n, 0), 0);
  // With three inputs given as 0.3, 0.3 and 0.3, the last is sent as 0.4. A single input is sent
  // as 1. m_MixingRatios keeps the ratios as given, not the completed ones.
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double r = i < n - 1 ? double(ratios[i]) : 1.0 - sum;
    sum += r;
    lua_pushnumber(L, r);
    lua_rawseti(L, -2, i);
  }
  finishProfileCall("set_mixing_ratios", 1);
}

// ---- Fan -----------------------------------------------------------------------------------------

void GCode::setFanSpeed(int l, const Layer &lay)
{
  const t_GCodeCooling &cooling = m_Params.cooling;
  if (!cooling.enableFan) {
    return;
  }
  double v = 0.0;
  // On layer 0 with the fan held off, v stays 0 and is still sent, even when a fan field exists.
  if (l > 0 || cooling.enableFanFirstLayer) {
    if (cooling.fanField.size() > 0) {
      return; // the segments set it
    }
    v = layerValues(l).fanSpeed;
    // A speed of -1 or below leaves the fan as it is. The negated test also catches a NaN.
    if (!(v > -1.0)) {
      return;
    }
  }
  m_FanSpeed = float(v);
  callProfile("set_fan_speed", {v});
}

// Returns the share of full speed, 0..1, of the texel holding the point. The field must not be
// empty, which the caller tests first.
double GCode::fanFieldValue(const Layer &lay, double x, double y) const
{
  const auto &f = m_Params.cooling.fanField;
  const auto &bx = m_Params.cooling.fanFieldBox;
  const double p[3] = {x - m_Params.machine.bedSizeX / 2.0 + m_Center[0] + m_GridOrigin[0],
                       y - m_Params.machine.bedSizeY / 2.0 + m_Center[1] + m_GridOrigin[1],
                       lay.zMidWorldSpace()};
  const long long size[3] = {(long long)f.xsize(), (long long)f.ysize(), (long long)f.zsize()};
  long long idx[3];
  for (int a = 0; a < 3; ++a) {
    const double lo = bx.mins.data()[a], hi = bx.maxs.data()[a];
    // Maps the box onto the texel grid: in a box from 0 to 100 with 50 texels, position 30 gives
    // 15. A box without extent on an axis uses texel 0.
    double c = hi > lo ? (p[a] - lo) * double(size[a]) / (hi - lo) : 0.0;
    if (!(c == c)) {
      c = 0.0;
    }
    // The clamp comes before the cast because converting an out-of-range double to an integer is
    // undefined. Points outside the box then take the nearest border texel.
    c = std::max(-1.0, std::min(c, double(size[a])));
    idx[a] = std::max(0LL, std::min((long long)c, size[a] - 1));
  }
  return f.raw()[size_t((idx[2] * size[1] + idx[1]) * size[0] + idx[0])][0] / 255.0;
}

void GCode::setFanSpeed(int l, const Layer &lay, bool bridge, double ax, double ay, double bx, double by)
{
  const t_GCodeCooling &cooling = m_Params.cooling;
  if (!cooling.enableFan) {
    return;
  }
  double v = 0.0;
  if (l > 0 || cooling.enableFanFirstLayer) {
    if (bridge) {
      v = cooling.fanOnBridges;
    } else if (cooling.fanField.size() > 0) {
      // The mean of the two end points, as a percentage: shares of 0.2 and 0.6 give 40. Texels
      // between the ends are not looked at.
      v = (fanFieldValue(lay, ax, ay) + fanFieldValue(lay, bx, by)) / 2.0 * 100.0;
    } else {
      v = layerValues(l).fanSpeed;
    }
    if (!(v > -1.0)) {
      return;
    }
  }
  // The comparison is made in float because m_FanSpeed is one: a double such as 33.3 would differ
  // from its stored value and be sent again for every segment.
  if (float(v) != m_FanSpeed) {
    m_FanSpeed = float(v);
    callProfile("set_fan_speed", {v});
  }
}

// ---- Moves ---------------------------------------------------------------------------------------

void GCode::setFeedrate(double feed)
{
  if (m_BuiltinMoves) {
    m_Moves.setFeedrate(feed);
  } else {
    callProfile("set_feedrate", {feed});
  }
}

void GCode::move_xyz(double x, double y, double z)
{
  // Negative heights and NaN become 0. m_LastZ records the height after this correction, so it
  // matches what is sent.
  if (!(z > 0.0)) {
    z = 0.0;
  }
  m_LastZ = z;
  if (m_BuiltinMoves) {
    m_Moves.travel(x, y, z, m_Output);
  } else {
    callProfile("move_xyz", {x, y, z});
  }
}

void GCode::move_xyze(double x, double y, double z, double e)
{
  if (!(z > 0.0)) {
    z = 0.0;
  }
  m_LastZ = z;
  if (m_BuiltinMoves) {
    m_Moves.extrude(x, y, z, e, m_Output);
  } else {
    callProfile("move_xyze", {x, y, z, e});
  }
}

// Moves filament only, so m_LastZ stays as the last move left it.
void GCode::move_e(double e)
{
  if (m_BuiltinMoves) {
    m_Moves.extrudeOnly(e, m_Output);
  } else {
    callProfile("move_e", {e});
  }
}
