#pragma once
// Joins the pieces of an infill pattern (short open polylines that meet end
// to end) into long continuous walks, and turns the walks into filament
// tool paths with per-vertex flow.
//
// The nozzle walks each connected network depth first and travels every
// piece twice, out and back.  In normal mode the outward pass carries flow 0
// and the return pass flow 1, so every piece is printed once, and a walk is
// cut where a non-depositing stretch would be longer than the brush's
// backtrack length ("max_backtrack_len_mm_"); the gap is left to the travel
// planner.  In two-pass mode ("continuous_double_height_") both passes
// deposit half the flow, the return pass half a layer lower.
//
// Units: integer slice units (xy_mm_per_int mm); during planning the third
// coordinate of a walk point is its pass (+1 out, -1 back, 0 where clipping
// created the point).  A plain value object, one per fill:
// never shared between threads.

#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <map>
#include <set>
#include <utility>
#include <vector>

class MetricsFDM;

// What the planner reads of a brush's settings (keys end in the brush
// number), read once per run by infillPathParameters.
struct t_InfillPathParameters
{
  int tool = 0;                 // "infill_extruder_", 0..63: the tool of the paths
  float flowMultiplier = 1.0f;  // "flow_multiplier_", >= 0
  float speedMultiplier = 1.0f; // "speed_multiplier_", >= 0
  float maxBacktrackMm = 10.0f; // "max_backtrack_len_mm_": longest stretch without material kept in a path
  bool forceBacktrack = false;  // "force_backtrack_": slice 0 is never cut
  bool twoPass = false;         // "continuous_double_height_": never cut
  float gridStepMm = 0.001f;    // "xy_mm_per_int", > 0
};

// The record of `brush` (0..255, assertion otherwise).
t_InfillPathParameters infillPathParameters(const MetricsFDM &settings, int brush);

class CellularInfillPathPlanner
{
public:
  // Adds one group of pieces (each with at least one point; empty pieces
  // are ignored).  Pieces of different calls are never joined; the walks of
  // this call follow those of earlier calls.
  void addPaths(const ClipperLib::Paths &pieces);
  // Appends one infill path per walk (or per piece of a cut walk) to
  // node->paths, with the tool and multipliers of `parameters`.  slice:
  // slice index (slice 0 with forceBacktrack never cuts); thickness: slice
  // height, mm.  A non-empty `clip` (closed polygons) first clips the
  // walks.  A null node throws the pointer check's Fatal.
  void output(const t_InfillPathParameters &parameters, int slice, double thickness,
              LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node, const ClipperLib::Paths &clip) const;
  // The same with the settings of `brush` (0..255): tool
  // "infill_extruder_", multipliers "flow_multiplier_" and
  // "speed_multiplier_".  `metrics` must not be null (assertion).
  void output(const MetricsFDM *metrics, int slice, double thickness,
              LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node, int brush,
              const ClipperLib::Paths &clip) const;

  // The joined walks (pass markers in the third coordinate).
  const ClipperLib::Paths &walks() const { return m_Walks; }

  // Deeper networks are split into several walks (bounded stack).
  static const int c_MaxDepth = 512;

private:
  typedef std::pair<ClipperLib::cInt, ClipperLib::cInt> t_Key;
  typedef std::map<t_Key, std::set<std::pair<bool, int>>> t_Graph;

  void traverseGraph(const t_Key &node, const ClipperLib::Paths &pieces, const t_Graph &graph,
                     std::set<t_Key> &visited, std::vector<bool> &used, ClipperLib::Paths &walks, int &depth);

  ClipperLib::Paths m_Walks;
};

// The step the filament adaptors of the multi-group patterns share: appends
// to node->children, per group in order, a node of type e_Infill with the
// node's brush, extruder and level, `surface` as its surface and the
// planner's paths of that group (a group that yields no path still leaves
// its empty child).  A null node throws the pointer check's Fatal.
void appendGroupNodes(const t_InfillPathParameters &parameters, int slice, double thickness,
                      LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node, const ClipperLib::Paths &surface,
                      const std::vector<ClipperLib::Paths> &groups);
