// One layer's paths become profile calls: travels (with their lift),
// retractions and primes, feed rates, extruder changes, and printing moves
// whose filament position the writer computes.

#include "libfdm/GCode/GCode.h"
#include "libfdm/GCode/LuaNames.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <map>
#include <string_view>

using LibOrn::Errors::Fatal;

namespace {

// Turns the paths of one layer into calls of the printer profile, keeping position, filament use
// and print time up to date. writeLayerSlice walks the paths in order, changes extruder, sends due
// temperatures and moves to each path's start, then hands over to writeTravelPath or
// writePrintingPath, which return the nozzle position by reference. Path and vertex values are
// only recorded in m_Pending and reach Lua when the next profile function is looked up, so a
// recorded path must stay alive until then. E positions are absolute and accumulate per tool,
// which ties the result to the order of the moves.
struct t_LayerPoint
{
  double x, y;
};

t_LayerPoint toPoint(const GCode::t_Vec2 &v)
{
  return {double(v[0]), double(v[1])};
}

double pointDistance(const t_LayerPoint &a, const t_LayerPoint &b)
{
  return planarLength(a.x - b.x, a.y - b.y);
}

// Builds a table from an ordered (name -> value) map and sets it as global
// `global` of `names`.
void setAttributeTable(const LuaNames &names, int global, const std::map<std::string, double> &values)
{
  lua_State *L = names.state();
  lua_createtable(L, 0, int(values.size()));
  // The map's sorted order fixes the order of insertion, on which the order of a Lua traversal can
  // depend.
  for (const auto &kv : values) {
    lua_pushlstring(L, kv.first.data(), kv.first.size());
    lua_pushnumber(L, kv.second);
    lua_settable(L, -3);
  }
  names.setFromTop(global);
}

// True when every name of an attribute table is one of `builtin`.
bool onlyNamed(const std::unordered_map<std::string, int> &table,
               std::initializer_list<std::string_view> builtin)
{
  // An empty table passes, so a path without named attributes takes the short way in both writers
  // below.
  for (const auto &entry : table) {
    const std::string_view name(entry.first);
    if (std::none_of(builtin.begin(), builtin.end(), [&](std::string_view b) { return name == b; })) {
      return false;
    }
  }
  return true;
}

bool hasPerVertexAttributes(const Path &path)
{
  return !path.m_Flow.empty() || !path.m_ZOffset.empty() || !path.m_Slope.empty() ||
         !path.m_PerVertexAttribs.empty();
}

} // namespace

// Height below the layer's top for a share of the path done, in ten steps. With thickness 0.2, a
// share of 0.25 rounds up to step 3 and gives -0.14; a share of 0 already stands on step 1 with
// -0.18, and a share of 1 gives 0.
double GCode::spiralRampOffset(double thickness, double share)
{
  const double steps = 10.0;
  // The tolerance keeps a share that is a whole tenth in its last bits on
  // that tenth.
  const double level = std::ceil(share * steps - 1e-9);
  return -thickness * (1.0 - std::max(1.0, std::min(steps, level)) / steps);
}

// Records only; nothing is written to Lua here. A later path replaces the record, so a path during
// which no profile function is called costs no Lua work.
void GCode::setPathGlobals(const Path &path, float length_mm)
{
  m_Pending.due = true;
  m_Pending.path = &path;
  m_Pending.pathLength = length_mm;
  m_Pending.attributesDue = true;
  m_Pending.attributesPath = &path;
}

// Only the latest vertex is kept. The path's own record is left alone, so both can be pending
// together.
void GCode::setVertexAttributes(const Path &path, int vertex)
{
  m_Pending.due = true;
  m_Pending.vertexDue = true;
  m_Pending.vertexPath = &path;
  m_Pending.vertex = vertex;
}

// A due flag with a null path asks for an empty table, which removes the values of an earlier
// path. The pending path globals are not touched.
void GCode::clearAttributeGlobals()
{
  m_Pending.due = true;
  m_Pending.vertexDue = true;
  m_Pending.vertexPath = nullptr;
  m_Pending.attributesDue = true;
  m_Pending.attributesPath = nullptr;
}

void GCode::givePendingGlobals()
{
  const t_PendingGlobals p = m_Pending;
  // The record is copied and cleared first, so each change is written once and the next call
  // starts with nothing due.
  m_Pending = t_PendingGlobals();
  if (p.path != nullptr) {
    writePathGlobals(*p.path, p.pathLength);
  }
  if (p.attributesDue) {
    writePathAttributes(p.attributesPath);
  }
  if (p.vertexDue) {
    writeVertexAttributes(p.vertexPath, p.vertex);
  }
}

// Writes every flag, false ones included, so that none survives from the path before. The type is
// a set of bits, and several flags may be true at once.
void GCode::writePathGlobals(const Path &path, float length_mm)
{
  const uint32_t t = path.getPathType();
  const LuaNames &g = *m_PathGlobals;
  g.setNumber(g_FlowMultiplier, path.m_FlowMul);
  g.setNumber(g_SpeedMultiplier, path.m_SpeedMul);
  g.setBool(g_IsPerimeter, (t & e_Perimeter) != 0);
  g.setBool(g_IsOuterPerimeter, (t & e_OuterPerimeter) != 0);
  g.setBool(g_IsShell, (t & e_Shell) != 0);
  g.setBool(g_IsInfill, (t & e_Infill) != 0);
  g.setBool(g_IsBrim, (t & e_Brim) != 0);
  g.setBool(g_IsRaft, (t & e_Raft) != 0);
  g.setBool(g_IsShield, (t & e_Shield) != 0);
  g.setBool(g_IsTower, (t & e_Tower) != 0);
  g.setBool(g_IsSupport, (t & e_Support) != 0);
  g.setBool(g_IsBridge, (t & e_Bridge) != 0);
  g.setBool(g_IsTravel, (t & e_Travel) != 0);
  g.setBool(g_IsCover, (t & e_Cover) != 0);
  g.setBool(g_IsIroning, (t & e_Ironing) != 0);
  g.setBool(g_IsGapfill, (t & e_GapFill) != 0);
  g.setNumber(g_Length, length_mm);
}

void GCode::writePathAttributes(const Path *path)
{
  // A null path skips this branch and ends with an empty map, hence an empty table.
  if (path != nullptr && onlyNamed(path->m_Attribs, {c_PathFlowName, c_PathSpeedName})) {
    // The common case, without a map: the two multipliers only (a path
    // made from a plug-in's also lists them among its own attributes).
    lua_State *L = m_LuaState;
    const LuaNames &names = *m_PathGlobals;
    lua_createtable(L, 0, 2);
    names.pushName(k_FlowMultiplier);
    lua_pushnumber(L, path->m_FlowMul);
    lua_rawset(L, -3);
    names.pushName(k_SpeedMultiplier);
    lua_pushnumber(L, path->m_SpeedMul);
    lua_rawset(L, -3);
    names.setFromTop(g_PathAttributes);
    return;
  }
  std::map<std::string, double> values;
  if (path != nullptr) {
    std::vector<std::string> names;
    path->getPathAttributes(names);
    for (const std::string &n : names) {
      const int idx = path->getPathAttributeIndex(n);
      // A listed name without an index is left out of the table instead of being given a made-up
      // value.
      if (idx < 0) {
        continue;
      }
      double v = 0.0;
      path->getPathAttributeValue(idx, v);
      values.emplace(n, v);
    }
  }
  setAttributeTable(*m_PathGlobals, g_PathAttributes, values);
}

// Replaces the whole vertex table, so a column that this path lacks cannot keep a value from
// another path.
void GCode::writeVertexAttributes(const Path *path, int vertex)
{
  if (path != nullptr &&
      onlyNamed(path->m_PerVertexAttribs, {c_PathFlowName, c_PathZOffsetName, c_PathSlopeName})) {
    // Only the built-in columns: the table of their values at the vertex,
    // filled in the order of their names, as from the map below.
    orn_assert(vertex >= 0 && size_t(vertex) < path->outline().size());
    const size_t v = size_t(vertex);
    lua_State *L = m_LuaState;
    const LuaNames &names = *m_PathGlobals;
    lua_createtable(L, 0,
                    int(!path->m_Flow.empty()) + int(!path->m_Slope.empty()) + int(!path->m_ZOffset.empty()));
    // A column is either empty or read at the vertex's index, so a filled one needs an entry for
    // each outline point.
    if (!path->m_Flow.empty()) {
      names.pushName(k_FlowMultiplier);
      lua_pushnumber(L, double(path->m_Flow[v]));
      lua_rawset(L, -3);
    }
    if (!path->m_Slope.empty()) {
      names.pushName(k_Slope);
      lua_pushnumber(L, path->m_Slope[v]);
      lua_rawset(L, -3);
    }
    if (!path->m_ZOffset.empty()) {
      names.pushName(k_ZOffset);
      lua_pushnumber(L, path->m_ZOffset[v]);
      lua_rawset(L, -3);
    }
    names.setFromTop(g_VertexAttributes);
    return;
  }
  std::map<std::string, double> values;
  if (path != nullptr && hasPerVertexAttributes(*path)) {
    std::vector<std::string> names;
    path->getPerVertexAttributes(names);
    for (const std::string &n : names) {
      const int idx = path->getPerVertexAttributeIndex(n);
      if (idx < 0) {
        continue;
      }
      double v = 0.0;
      path->getPerVertexAttributeValue(idx, vertex, v);
      values.emplace(n, v);
    }
  }
  setAttributeTable(*m_PathGlobals, g_VertexAttributes, values);
}

void GCode::writeLayerSlice(int l)
{
  const Layer &lay = layer(l);
  // FLT_MAX marks the position as unknown while the layer is being written; an empty layer leaves
  // it so. The real end position is stored after the last path.
  m_CurrentPos = t_Vec2(FLT_MAX, FLT_MAX);
  const auto &paths = lay.getPaths();
  if (paths.empty()) {
    return;
  }
  const t_GCodeMachine &machine = m_Params.machine;
  const bool microMixing = m_Params.extruders.microMixingField && machine.multiMaterialPrinter &&
                           m_Params.extruders.mixCount[size_t(m_CurrentTool)] > 1;
  double cx = 0.0, cy = 0.0;
  // The nozzle is taken to stand where the previous layer's last path ends, or at the origin when
  // there is none. The first travel distance depends on this.
  if (l >= 1) {
    const auto &prev = layer(l - 1).getPaths();
    if (!prev.empty() && !prev.back()->outline().empty()) {
      const t_Vec2 v = pix2mm(prev.back()->outline().back());
      cx = v[0];
      cy = v[1];
    }
  }
  clearAttributeGlobals();
  // The height for travels without offsets of their own; each printing path updates it to the
  // height of its last move.
  double baseZ = machine.curvedSlicing ? m_LastZ : m_CurrentZ;
  const double travelFeed = machineFeed(machine.travelSpeed * 60.0);

  for (int p = 0; p < int(paths.size()); ++p) {
    const Path &path = *paths[size_t(p)];
    if (path.outline().empty()) {
      throw Fatal("[GCode] Layer %d, path %d has no vertex", l, p);
    }
    const int tool = path.getTool();
    if (tool >= MAX_EXTRUDERS) {
      checkedTool(l, p);
    }
    // A negative tool means that the path names none and keeps the selected extruder.
    if (tool >= 0 && tool != m_CurrentTool) {
      swap(l, p, tool, cx, cy, machine.curvedSlicing ? m_LastZ : m_CurrentZ);
    }
    // A heap with the earliest event in front; code that adds events must use the same ordering.
    // Times are checked between paths, so an event due in the middle of a path is sent after it.
    while (!m_HeatingEvents.empty() && m_PrintTime_sec > m_HeatingEvents.front().time) {
      const heating_event ev = m_HeatingEvents.front();
      std::pop_heap(m_HeatingEvents.begin(), m_HeatingEvents.end(),
                    [](const heating_event &a, const heating_event &b) { return a.time > b.time; });
      m_HeatingEvents.pop_back();
      callProfile("set_extruder_temperature", {double(ev.extruder), double(ev.temperature)});
    }
    // Recorded before the move to the path's start, so that this move already sees the new path's
    // globals.
    setPathGlobals(path, layerPathLength_mm(l, p));

    const t_LayerPoint p0 = toPoint(pix2mm(path.outline()[0]));
    const double d = planarLength(p0.x - cx, p0.y - cy);
    // Gaps within one coordinate unit count as touching, and spiral layers run on without a
    // connecting move.
    if (d > machine.xyMMPerInt && !lay.isSpiral()) {
      const int nozzleTool = tool >= 0 ? tool : m_CurrentTool;
      // With a 0.4 mm nozzle, gaps above 1.6 mm retract first. No prime is needed here, because
      // writePrintingPath primes before it extrudes.
      if (d > 4.0 * m_Params.extruders.nozzleDiameter[size_t(nozzleTool)] &&
          (path.getPathType() & e_Tower) == 0) {
        retract();
      }
      setFeedrate(travelFeed);
      const double z = path.m_ZOffset.empty() ? baseZ : m_CurrentZ + path.m_ZOffset[0];
      move_xyz(p0.x, p0.y, z);
      // Feeds are in mm per minute, hence the 60: 30 mm at 9000 take 0.2 s.
      const float dt = float(d * 60.0 / travelFeed);
      m_PrintTime_sec += dt;
      m_TravelTime_sec += dt;
    }
    // The loops over a path start at vertex 1, so this is the only place where vertex 0 is
    // recorded.
    if (path.isCustom()) {
      setVertexAttributes(path, 0);
    }
    if (path.isTravel()) {
      cx = p0.x;
      cy = p0.y;
      if (!lay.isSpiral()) {
        writeTravelPath(l, p, cx, cy, baseZ, microMixing);
      }
    } else {
      cx = p0.x;
      cy = p0.y;
      writePrintingPath(l, p, cx, cy, baseZ, microMixing);
    }
  }
  m_CurrentPos = t_Vec2(float(cx), float(cy));
}

// Writes a travel, flat, at its own heights, or with a ramp up and down at its ends. baseZ is read
// but not changed, so later travels keep the height of the last print move.
void GCode::writeTravelPath(int l, int p, double &cx, double &cy, double &baseZ, bool microMixing)
{
  const Path &path = *layer(l).getPaths()[size_t(p)];
  const uint32_t tp = path.getPathType();
  const bool r = (tp & e_NoRetract) == 0 && shouldRetractPrinting(l, p, m_CurrentTool);
  // A prime request wins over a retraction. Both calls do nothing when the filament is already in
  // that state.
  if (tp & e_Prime) {
    prime();
  } else if (r) {
    retract();
  }
  const t_GCodeMachine &machine = m_Params.machine;
  // Outside curved slicing only the micro-layers of a mixed print leave the
  // nozzle below its layer's top, next to what the layer printed up to it:
  // a travel without heights of its own, lifted or not, goes from the top.
  const double fromZ = machine.curvedSlicing ? baseZ : std::max(baseZ, m_CurrentZ);
  const double travelFeed = machineFeed(machine.travelSpeed * 60.0);
  setFeedrate(travelFeed);
  const double L = layerPathLength_mm(l, p);
  double liftSpeed = machineFeed(machine.zLiftSpeed * 60.0);
  // A lift speed of zero means that the lift runs at travel speed.
  if (liftSpeed == 0.0) {
    liftSpeed = travelFeed;
  }
  double h = machine.enableZLift ? machine.zLift : machine.swapZLift;
  // Capping h at half the length makes the test below fail for travels of twice the lift or less:
  // a 1 mm travel with a lift of 0.6 gets h = 0.5 and stays flat.
  h = std::min(h, L / 2.0);
  const bool lifted = (tp & e_SwapTravel) != 0 && L > 2.0 * h;
  // With micro mixing the ramp comes down to the layer's height, or to the last one in curved
  // slicing, even when the travel began higher.
  const double zEnd = microMixing ? (machine.curvedSlicing ? m_LastZ : m_CurrentZ) : fromZ;
  const auto &o = path.outline();
  // Phase 0 climbs, 1 stays level and 2 descends. The ramps change height by 1 mm per mm
  // travelled.
  int phase = 0;
  double sPrev = 0.0;
  t_LayerPoint a = toPoint(pix2mm(o[0]));
  for (size_t i = 1; i < o.size(); ++i) {
    setVertexAttributes(path, int(i));
    const t_LayerPoint b = toPoint(pix2mm(o[i]));
    const double segLen = pointDistance(a, b);
    const double s = sPrev + segLen;
    // The point of this segment at distance `at` along the travel.
    auto along = [&](double at) {
      // A segment without length yields its end point instead of dividing by zero.
      const double f = segLen > 0.0 ? std::max(0.0, std::min(1.0, (at - sPrev) / segLen)) : 1.0;
      return t_LayerPoint{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
    };
    double z = fromZ;
    // Heights given by the path replace the lift altogether.
    if (!path.m_ZOffset.empty()) {
      z = m_CurrentZ + path.m_ZOffset[i];
    } else if (lifted) {
      // The three phases are tested in turn, not as alternatives, since one segment may pass
      // through all. For L = 10 and h = 0.5 a single segment gives points at 0.5 and 9.5, both at
      // fromZ + h, and then its end at zEnd.
      if (phase == 0) {
        setFeedrate(liftSpeed);
        if (s > h) {
          // When the previous vertex lies exactly at h, the top of the ramp has been written
          // already and needs no extra point.
          if (sPrev < h) {
            const t_LayerPoint m = along(h);
            move_xyz(m.x, m.y, fromZ + h);
          }
          phase = 1;
        } else {
          z = fromZ + s;
        }
      }
      if (phase == 1) {
        setFeedrate(travelFeed);
        // The descent starts in the segment that enters the last h; segments without length cannot
        // start it.
        if (L - s < h && s > sPrev) {
          const t_LayerPoint m = along(L - h);
          move_xyz(m.x, m.y, fromZ + h);
          phase = 2;
        } else {
          z = fromZ + h;
        }
      }
      if (phase == 2) {
        setFeedrate(liftSpeed);
        z = zEnd + (L - s);
      }
    }
    move_xyz(b.x, b.y, z);
    const float dt = float(segLen * 60.0 / travelFeed);
    m_PrintTime_sec += dt;
    m_TravelTime_sec += dt;
    sPrev = s;
    a = b;
  }
  cx = a.x;
  cy = a.y;
}

// Prints one path from (cx, cy), which must be its first point. The order matters: the dampener is
// settled, ratios are set, filament is primed, and only then does extruder_start run.
void GCode::writePrintingPath(int l, int p, double &cx, double &cy, double &baseZ, bool microMixing)
{
  const Layer &lay = layer(l);
  const Path &path = *lay.getPaths()[size_t(p)];
  const double v = selectPathSpeed(l, path);
  const double slow = pathSlowDown(v);
  const double F = v * slow * 60.0;
  const int tool = path.getTool();
  // Filament is booked on this tool below, so a path for another extruder must not get this far. A
  // negative tool fails here too.
  if (tool != m_CurrentTool) {
    throw Fatal("[GCode] Layer %d, path %d prints with extruder %d while extruder %d is selected", l, p, tool,
                m_CurrentTool);
  }
  const t_GCodeLayerValues &values = layerValues(l);
  const t_GCodeExtruders &extruders = m_Params.extruders;
  if (!microMixing && extruders.mixRatiosPerHeight[size_t(tool)]) {
    set_mixing_ratios(tool, values.mixRatios[size_t(tool)].data());
  }
  // Must come before the path's ratios are set: it may push out filament withheld under the old
  // ones.
  const t_Dampening damp = dampening(l, p, microMixing);
  const double L = damp.path_len_mm;
  if (microMixing) {
    set_mixing_ratios(tool, path.m_MixRatios.ratios);
  }
  prime();
  double curFeed = machineFeed(F);
  setFeedrate(curFeed);
  callProfile("extruder_start", {});

  const auto &o = path.outline();
  const int n = int(o.size());
  int last = n - 1;
  const t_LayerPoint p0 = {cx, cy};
  t_LayerPoint pEnd = toPoint(pix2mm(o[size_t(last)]));
  // A closed path stops short of its start by the gap, so that its end does not print over its
  // beginning. Spiral layers stay closed.
  if (path.isCyclic() && !lay.isSpiral() && n > 1) {
    if (pointDistance(pEnd, p0) >= 1e-3) {
      throw Fatal("[GCode] Layer %d, path %d is marked closed but does not end at its start", l, p);
    }
    double gap = m_Params.retraction.cycleGap;
    // Written this way to catch NaN as well as negative values; a 0.4 mm nozzle then gets a gap of
    // about 0.13 mm.
    if (!(gap >= 0.0)) {
      gap = extruders.nozzleDiameter[size_t(tool)] / 3.0;
    }
    // Walks back from the end to the last vertex outside the gap; the path is cut between it and
    // the next one. A loop lying wholly within the gap finds none and is printed in full.
    for (int i = n - 2; i >= 0; --i) {
      const t_LayerPoint vi = toPoint(pix2mm(o[size_t(i)]));
      if (pointDistance(vi, p0) > gap) {
        const t_Vec2 found = findLastValidPoint(pix2mm(o[size_t(i)]), pix2mm(o[size_t(i + 1)]),
                                                pix2mm(o[size_t(last)]), float(gap));
        pEnd = toPoint(found);
        last = i + 1;
        break;
      }
    }
  }
  // A path of a single point prints nothing, but extruder_stop still has to match the
  // extruder_start above.
  if (last <= 0) {
    callProfile("extruder_stop", {});
    cx = p0.x;
    cy = p0.y;
    return;
  }

  const bool alternate = m_Params.machine.alternateBrushes && l > 0;
  const bool bridge = (path.getPathType() & e_Bridge) != 0;
  const bool ironing = (path.getPathType() & e_Ironing) != 0;
  const double fd = extruders.filamentDiameter[size_t(tool)];
  const double filamentArea = M_PI * (fd / 2.0) * (fd / 2.0);
  // Filament length per mm of path: bead cross-section over filament cross-section. A 0.2 mm
  // layer, 0.4 mm nozzle and 1.75 mm filament give 0.08 / 2.405, about 0.033.
  const double ePerMM = lay.thickness() * extruders.nozzleDiameter[size_t(tool)] / filamentArea;
  const bool perVertex = hasPerVertexAttributes(path);
  t_LayerPoint c = p0;
  double alongPath = 0.0;
  for (int i = 1; i <= last; ++i) {
    // Without per-vertex values one record for the path is enough: it clears the table left by the
    // previous path.
    if (perVertex || i == 1) {
      setVertexAttributes(path, i);
    }
    const t_LayerPoint vi = toPoint(pix2mm(o[size_t(i)]));
    const t_LayerPoint q = i == last ? pEnd : vi;
    // Measured to the vertex, not to the shortened end q, so that alongPath matches L, which was
    // measured over the whole outline.
    const double seg = pointDistance(vi, c);
    alongPath += seg;
    const double remaining = L - alongPath;
    setFanSpeed(l, lay, bridge, c.x, c.y, vi.x, vi.y);
    // The share of the path done at this vertex; the two sums of segment
    // lengths may differ in their last bits.
    const double interp = L > 0.0 ? std::min(1.0, alongPath / L) : 1.0;
    double zOffset = 0.0;
    // Offsets of the path's own take precedence over the spiral ramp.
    if (!path.m_ZOffset.empty()) {
      zOffset = path.m_ZOffset[size_t(i)];
    } else if (m_SpiralState == 1 || m_SpiralState == 2) {
      zOffset = spiralRampOffset(lay.thickness(), interp);
    }
    double flow = (alternate ? 2.0 : 1.0) * path.m_FlowMul;
    if (!path.m_Flow.empty()) {
      flow *= path.m_Flow[size_t(i)];
    }
    double feed = 0.0;
    // State 1 raises the flow from nothing to full along the path and state 3 lowers it again. The
    // feed stays at F, so the changing flow does not enter into the choice of speed.
    if (m_SpiralState == 1 || m_SpiralState == 3) {
      flow *= m_SpiralState == 1 ? interp : 1.0 - interp;
      feed = F;
    } else {
      // The negated test also stops on NaN, which a plain comparison with zero would let through.
      if (!(flow >= 0.0)) {
        throw Fatal("[GCode] Layer %d, path %d has a negative flow (%g) at vertex %d", l, p, flow, i);
      }
      feed = segmentFeedRate(l, flow, F, path.m_SpeedMul, microMixing);
      // Ironing ignores the flow when choosing its speed, but keeps the path's multiplier and the
      // layer's slow-down.
      if (ironing) {
        feed = values.printSpeed * path.m_SpeedMul * slow * 60.0;
      }
    }
    // Splits the segment where dampening starts or stops; without dampening the only sub-point is
    // q. The buffer is cleared on each call.
    dampenSegment(damp, c.x, c.y, q.x, q.y, alongPath, remaining, m_SubPoints);
    t_LayerPoint a = c;
    for (const t_SubPoint &sp : m_SubPoints) {
      const t_LayerPoint b = {sp.x, sp.y};
      const double len = pointDistance(a, b);
      // The extra is negative while filament is withheld: 10 mm at 0.033 with an extra of -0.1
      // feed 0.23 instead of 0.33.
      const double dE = ePerMM * len * flow + sp.extra;
      // Thin beads speed up and wide ones slow down, but never past what the
      // machine moves and melts: the move is slowed instead.
      const double moveFeed = extrusionFeed(feed, len > 0.0 ? dE * filamentArea / len : 0.0);
      // The feed is sent only when it changes, so curFeed must follow each setFeedrate call in
      // this loop.
      if (moveFeed != curFeed) {
        setFeedrate(moveFeed);
        curFeed = moveFeed;
      }
      // Updated before the move, because move_xyze is given the absolute position to reach.
      m_ExtruderE[size_t(tool)] += dE;
      m_FilamentLength[size_t(tool)] += dE;
      move_xyze(b.x, b.y, m_CurrentZ + zOffset, m_ExtruderE[size_t(tool)]);
      if (moveFeed > 0.0) {
        m_PrintTime_sec += float(len * 60.0 / moveFeed);
      }
      a = b;
    }
    // The next travel starts from the height really printed, offset included.
    baseZ = m_CurrentZ + zOffset;
    c = q;
  }
  callProfile("extruder_stop", {});
  cx = c.x;
  cy = c.y;
}
