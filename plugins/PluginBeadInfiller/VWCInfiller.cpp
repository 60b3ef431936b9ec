/*
 * Turns the contours of a slice region into closed bead paths and hands back what the beads leave
 * uncovered. prepareInfill takes over the host settings, prepareInfillForSlice reads the widths
 * and the grid scale, and generateInfill then runs fillRegion for a region. fillRegion builds the
 * medial-axis graph and shrinks it step by step, converting the samples of a step into paths
 * before the next one. Overridden settings live in a process-wide table with a count per key, and
 * releaseSaved writes them back when the last holder lets go.
 */
#include "plugins/PluginBeadInfiller/VWCInfiller.h"

#include "plugins/PluginBeadInfiller/MATBuilder.h"
#include "plugins/PluginBeadInfiller/VariableWidthContouring.h"

#include "BrivoInterface/EnumerableSettingsInterface.h"
#include "BrivoInterface/Path.h"

#include "LibOrn/Errors/Fatal.h"

#include <cmath>
#include <iostream>
#include <map>
#include <stdexcept>

namespace {

typedef BrivoInterface::EnumerableSettingsInterface Registry;
typedef std::unique_ptr<Registry::SettingInterface> Handle;

const unsigned int c_Perimeter = 1u << 2, c_Infill = 1u << 3, c_Shell = 1u << 5;

// A pre-job value of an overridden host setting, shared by every infiller
// of the process that overrides it.
struct t_Saved
{
  // Number of infillers holding this value; the host setting is written back when it drops to
  // zero.
  int count = 0;
  // Tells which one of b, i and f carries the saved value.
  Registry::e_Type type = Registry::e_None;
  bool b = false;
  int i = 0;
  float f = 0.0f;
};

std::map<std::pair<const Registry *, std::string>, t_Saved> &savedSettings()
{
  static std::map<std::pair<const Registry *, std::string>, t_Saved> s_Saved;
  return s_Saved;
}

// A null registry gives an empty handle, so callers need to test the handle alone.
Handle setting(const Registry *r, const std::string &key)
{
  return r == nullptr ? Handle() : r->getSettingByName(key);
}

Handle required(const Registry *r, const std::string &key, const char *message)
{
  Handle h = setting(r, key);
  if (!h) {
    // The message goes in as an argument, not as the format, so a percent sign in it has no
    // effect.
    throw LibOrn::Errors::Fatal("%s", message);
  }
  return h;
}

// Rounds to the nearest grid point. At 1/4096 mm per unit, 1.5 mm becomes 6144.
ClipperLib::IntPoint toGrid(const V2 &p, double mmPerUnit)
{
  return ClipperLib::IntPoint(ClipperLib::cInt(std::llround(p.x / mmPerUnit)),
                              ClipperLib::cInt(std::llround(p.y / mmPerUnit)), 0);
}

} // namespace

void printPaths(const std::vector<std::vector<ClipperLib::IntPoint>> &paths)
{
  for (const auto &p : paths) {
    std::cerr << p.size() << "\n";
    for (const ClipperLib::IntPoint &q : p) {
      std::cerr << q.X << " " << q.Y << "\n";
    }
  }
  std::cerr.flush();
}

VWCInfiller::~VWCInfiller()
{
  // A job that ended without terminateInfill must not leave the user's
  // settings overridden.
  try {
    // An exception leaving a destructor would end the process, so a failed restore is dropped
    // here.
    releaseSaved();
  } catch (...) {
  }
}

// Looks the keys up in m_HeldIn, the registry in which the counts were taken, rather than in
// m_Settings. m_Held is emptied at the end, so a second call does nothing.
void VWCInfiller::releaseSaved()
{
  auto &saved = savedSettings();
  for (const std::string &key : m_Held) {
    auto it = saved.find(std::make_pair(m_HeldIn, key));
    if (it == saved.end()) {
      continue;
    }
    if (--it->second.count > 0) {
      continue;
    }
    // Copied because erase invalidates the iterator. With the entry gone, the next prepareInfill
    // reads the host value afresh.
    const t_Saved s = it->second;
    saved.erase(it);
    Handle h = setting(m_HeldIn, key);
    if (!h) {
      continue;
    }
    switch (s.type) {
    case Registry::e_Bool:
      h->setValue(s.b);
      break;
    case Registry::e_Int:
      h->setValue(s.i);
      break;
    default:
      h->setValue(s.f);
      break;
    }
  }
  m_Held.clear();
  m_HeldIn = nullptr;
}

void VWCInfiller::prepareInfill(int brush)
{
  // This threshold is global to the process, so it applies to the sampling of every infiller that
  // runs afterwards.
  Sampling::len_threshold = 0.01;
  // Drops the counts of an earlier prepareInfill first; otherwise a repeated call would count this
  // object twice and the settings would never be given back.
  releaseSaved();
  const std::string b = std::to_string(brush);
  const Registry *r = m_Settings;
  bool replace = false;
  required(r, "vwc_overtakes_brivo_" + b, "Missing setting vwc_overtakes_brivo_")->getValue(replace);
  m_ReplacesPerimeters = replace;
  if (!replace) {
    return;
  }
  struct t_Override
  {
    std::string key;
    std::string message;
    Registry::e_Type type;
    // Held as a double for all three types; the type decides whether it is written as a bool, an
    // int or a float.
    double value;
  };
  const std::vector<t_Override> overrides = {
      {"path_priority_use_default", "Missing setting path_priority_use_default", Registry::e_Bool, 0},
      {"path_priority_perimeter", "Missing setting path_priority_perimeter", Registry::e_Int, 2},
      {"path_priority_shell", "Missing setting path_priority_shell", Registry::e_Int, 3},
      {"path_priority_infill", "Missing setting path_priority_infill", Registry::e_Int, 4},
      {"path_priority_bridge", "Missing setting path_priority_bridge", Registry::e_Int, 1},
      {"cover_thickness_mm_" + b, "Missing setting cover_thickness_mm_X", Registry::e_Float, 0.0},
      {"print_perimeter_" + b, "Missing setting print_perimeter_X", Registry::e_Bool, 0},
      {"num_shells_" + b, "Missing setting num_shells_X", Registry::e_Int, 0}};
  // All handles are fetched before anything is saved or changed, so a missing setting throws while
  // the host settings are still untouched.
  std::vector<Handle> handles;
  for (const t_Override &o : overrides) {
    handles.push_back(required(r, o.key, o.message.c_str()));
  }
  auto &saved = savedSettings();
  m_HeldIn = r;
  for (size_t k = 0; k < overrides.size(); ++k) {
    t_Saved &s = saved[std::make_pair(r, overrides[k].key)];
    // Only the first holder reads the host value, since later ones would read the override. If
    // path_priority_infill was 7, the first infiller saves 7 and sets 4, and the second merely
    // raises the count to 2; the first release leaves 4 in place and the last restores 7.
    if (s.count++ == 0) {
      s.type = overrides[k].type;
      switch (s.type) {
      case Registry::e_Bool:
        handles[k]->getValue(s.b);
        break;
      case Registry::e_Int:
        handles[k]->getValue(s.i);
        break;
      default:
        handles[k]->getValue(s.f);
        break;
      }
    }
    m_Held.push_back(overrides[k].key);
  }
  for (size_t k = 0; k < overrides.size(); ++k) {
    switch (overrides[k].type) {
    case Registry::e_Bool:
      handles[k]->setValue(overrides[k].value != 0.0);
      break;
    case Registry::e_Int:
      handles[k]->setValue(int(overrides[k].value));
      break;
    default:
      handles[k]->setValue(float(overrides[k].value));
      break;
    }
  }
}

void VWCInfiller::terminateInfill(int)
{
  if (m_ReplacesPerimeters) {
    releaseSaved();
  }
}

void VWCInfiller::prepareInfillForSlice(int, const LibOrn::Geometry::AAB<2, int> &, float, double, int brush)
{
  const std::string b = std::to_string(brush);
  const Registry *r = m_Settings;
  const char *fdmOnly = "This plugin is only for FDM";
  required(r, "infill_extruder_" + b, fdmOnly)->getValue(m_Extruder);
  float nozzle = 0.0f;
  // The nozzle key contains the extruder number, so the extruder has to be read first.
  required(r, "nozzle_diameter_mm_" + std::to_string(m_Extruder), fdmOnly)->getValue(nozzle);
  m_Nozzle = nozzle;
  required(r, "vwc_num_beads_" + b, fdmOnly)->getValue(m_BeadCount);
  Handle minH = required(r, "vwc_bead_min_width_mm_" + b, "Fatality kill (VWC min)");
  float minW = 0.0f;
  minH->getValue(minW);
  Handle maxH = required(r, "vwc_bead_max_width_mm_" + b, "Fatality kill (VWC max)");
  float maxW = 0.0f;
  maxH->getValue(maxW);
  double mn = minW, mx = maxW;
  const double n = m_Nozzle;
  // Brings the minimum into [0.75 n, n] and then the maximum into [2 mn, 3 n], writing changed
  // values back to the host. As mn is at most n by then, raising the maximum to 2 mn cannot pass 3
  // n. With a 0.4 nozzle, a minimum of 0.2 becomes 0.3 and a maximum of 0.5 becomes 0.6.
  if (mn < 0.75 * n) {
    mn = 0.75 * n;
    minH->setValue(float(mn));
  }
  if (mn > n) {
    mn = n;
    minH->setValue(float(mn));
  }
  if (mx > 3 * n) {
    mx = 3 * n;
    maxH->setValue(float(mx));
  }
  if (2 * mn > mx) {
    mx = 2 * mn;
    maxH->setValue(float(mx));
  }
  m_MinWidth = mn;
  m_MaxWidth = mx;
  float mmPerInt = 0.0f;
  required(r, "xy_mm_per_int", "Missing setting")->getValue(mmPerInt);
  m_MmPerUnit = mmPerInt;
}

// Results gather in local lists and reach the caller's lists only on success, so a region that
// fails halfway adds no paths. Besides VWCInconsistency it catches std::out_of_range, which the
// circle lookups of the sampling code throw; other exceptions pass through.
bool VWCInfiller::generateInfill(int slice, float, double, int, const ClipperLib::Paths &surface,
                                 std::vector<std::unique_ptr<BrivoInterface::IPath>> &paths, bool &,
                                 ClipperLib::Paths &fallback)
{
  std::vector<std::unique_ptr<BrivoInterface::IPath>> made;
  ClipperLib::Paths rest;
  std::string abandoned;
  bool result = false;
  try {
    result = fillRegion(slice, surface, made, rest);
  } catch (const VWCInconsistency &e) {
    abandoned = e.what;
  } catch (const std::out_of_range &e) {
    abandoned = e.what();
  }
  if (!abandoned.empty()) {
    // The region is given up as a whole: no partial ring of it is printed.
    std::cerr << "[Variable-width contouring] slice " << slice << ": " << abandoned
              << ": region left to the fallback infiller" << std::endl;
    fallback.insert(fallback.end(), surface.begin(), surface.end());
    // True although no bead was made, because the whole surface has been handed to the fallback.
    return true;
  }
  for (auto &p : made) {
    paths.push_back(std::move(p));
  }
  fallback.insert(fallback.end(), rest.begin(), rest.end());
  return result;
}

bool VWCInfiller::fillRegion(int slice, const ClipperLib::Paths &surface,
                             std::vector<std::unique_ptr<BrivoInterface::IPath>> &made,
                             ClipperLib::Paths &rest)
{
  ClipperLib::Paths cleaned = surface;
  // The distance is in grid units, as the contours are converted to millimetres later.
  ClipperLib::CleanPolygons(cleaned, 1.415);
  MATGraph graph;
  const MATBuildResult built = buildMATGraphWithBOOST(graph, cleaned, m_MmPerUnit);
  if (built == MATBuildResult::CoordinatesTooLarge) {
    std::cerr << "[Variable-width contouring] slice " << slice
              << ": region refused, its coordinates do not fit 32 bits" << std::endl;
    return false;
  }
  if (built == MATBuildResult::NoInfiniteEdge) {
    std::cerr << "[Variable-width contouring] slice " << slice
              << ": region refused, its Voronoi diagram has no edge to infinity" << std::endl;
    return false;
  }
  graph.debugCheck();
  if (graph.vertices.empty()) {
    return false;
  }
  const double maxRadius = m_MaxWidth / 2, minRadius = m_MinWidth / 2;
  VariableWidthContouring vwc;
  vwc.graph = &graph;
  vwc.maxRadius = maxRadius;
  vwc.minRadius = minRadius;
  vwc.containmentRatio = m_ContainmentRatio;
  // The contouring object keeps a pointer to working, while kept is a snapshot that
  // samplePrintPath reads beside it.
  BoundaryCircles working, kept;
  vwc.setWorkingBoundaryCircles(&working);
  std::list<MATGraph::Component> components;
  graph.computeConnectedComponents(components);
  vwc.filterSmallFeatures(m_MinWidth, components);
  graph.debugCheck();
  vwc.simplifyMACombinatorics(nullptr);

  // A bead count of 0 sets no practical limit: the loop then normally ends when no component is
  // left.
  const int limit = m_BeadCount == 0 ? 5000 : m_BeadCount;
  std::vector<Disk> disks;
  std::vector<std::vector<Sample>> samples;
  for (int step = 1; step <= limit; ++step) {
    graph.computeConnectedComponents(components);
    if (components.empty()) {
      break;
    }
    working.clear();
    for (MATGraph::Component &c : components) {
      vwc.computeSmoothPaths(c, c.startAxisPaths, false, nullptr);
    }
    vwc.shrinkMA_trim(components);
    const bool collapsed = vwc.shrinkMA_collapse(components, disks, false);
    vwc.shrinkMA_globalOffset(components);
    vwc.simplifyMACombinatorics(&components);
    // Taken before working is cleared below, because the bead is sampled from these circles while
    // working already describes the next boundary.
    kept = working;
    const bool changed = vwc.simplifyCollapsedMAGeometry(&components);
    vwc.clipAndShaveCollapsedParts(components, false);
    // A change to the collapsed geometry makes the snapshot stale, so it is rebuilt from the
    // collapsed paths.
    if (changed) {
      kept.clear();
      for (MATGraph::Component &c : components) {
        vwc.computeSmoothPaths(c, c.collapsedPaths, true, &kept);
      }
    }
    vwc.simplifyMACombinatorics(&components);
    working.clear();
    for (MATGraph::Component &c : components) {
      vwc.computeSmoothPaths(c, c.axisPaths, false, nullptr);
    }
    samples.clear();
    for (MATGraph::Component &c : components) {
      vwc.samplePrintPath(c, &kept, samples);
    }
    if (!collapsed) {
      for (MATGraph::Component &c : components) {
        c.beadPaths.clear();
      }
    }
    disks.clear();

    const unsigned int kind = m_ReplacesPerimeters ? (step == 1 ? c_Perimeter : c_Shell) : c_Infill;
    for (const std::vector<Sample> &list : samples) {
      std::vector<ClipperLib::IntPoint> points;
      std::vector<double> flows;
      for (const Sample &s : list) {
        // Both radius checks allow one percent and only report; the sample is still used. With a
        // maximum width of 0.8, radii above 0.404 are reported.
        if (s.radius > 1.01 * maxRadius) {
          std::cerr << "[Variable-width contouring] ERROR at slice " << slice << " step " << step
                    << ": output extrusion radius is too large: " << s.radius << " >> " << maxRadius << " at "
                    << s.pos.x << "," << s.pos.y << std::endl;
        }
        if (s.radius < minRadius / 1.01) {
          std::cerr << "[Variable-width contouring] ERROR at slice " << slice << " step " << step
                    << " : output extrusion radius is too small: " << s.radius << " << " << minRadius
                    << " at " << s.pos.x << "," << s.pos.y << std::endl;
        }
        const ClipperLib::IntPoint p = toGrid(s.pos, m_MmPerUnit);
        // Neighbours that round to the same grid point are merged and the first one's flow is
        // kept. Points and flows are pushed together, so their indices stay matched.
        if (!points.empty() && points.back().X == p.X && points.back().Y == p.Y) {
          continue;
        }
        points.push_back(p);
        // Bead width over nozzle diameter: a radius of 0.3 with a 0.4 nozzle gives 1.5.
        flows.push_back(2 * s.radius / m_Nozzle);
      }
      if (points.size() <= 2) {
        continue;
      }
      // The ring is closed by repeating its first point together with its flow, which keeps one
      // flow per vertex for the attribute loop below.
      if (points.front().X != points.back().X || points.front().Y != points.back().Y) {
        points.push_back(points.front());
        flows.push_back(flows.front());
      }
      std::unique_ptr<BrivoInterface::Path> path(new BrivoInterface::Path());
      path->createPath(points, !m_ReplacesPerimeters);
      path->setPathType(kind);
      path->setTool(m_Extruder);
      const int flow = path->addPerVertexAttribute("flow_multiplier");
      for (size_t i = 0; i < flows.size(); ++i) {
        path->setPerVertexAttributeValue(flow, int(i), flows[i]);
      }
      made.push_back(std::move(path));
    }
    // Has to follow the sampling, whose traces still walk through shaved and trimmed vertices.
    graph.removeDestroyed();
  }

  // Components are left here when the step limit ended the loop; their remaining outline becomes
  // fallback contours.
  for (MATGraph::Component &c : components) {
    SmoothPaths offset = c.axisPaths;
    for (SmoothPath &p : offset) {
      for (BoundaryCircle &bc : p) {
        // Moves the outline by half a nozzle, working on a copy of the axis paths. With a 0.4
        // nozzle a Right radius of 0.5 becomes 0.3 and one of 0.1 stops at 0, while a Left radius
        // of 0.1 becomes 0.3.
        bc.radius = bc.passage == Right ? std::max(0.0, bc.radius - m_Nozzle / 2) : bc.radius + m_Nozzle / 2;
      }
    }
    Sampling::sampleSmoothPaths(offset, samples, minRadius);
    for (const std::vector<Sample> &list : samples) {
      ClipperLib::Path contour;
      for (const Sample &s : list) {
        const ClipperLib::IntPoint p = toGrid(s.pos, m_MmPerUnit);
        if (contour.empty() || contour.back().X != p.X || contour.back().Y != p.Y) {
          contour.push_back(p);
        }
      }
      if (contour.size() <= 2) {
        continue;
      }
      if (contour.front().X != contour.back().X || contour.front().Y != contour.back().Y) {
        contour.push_back(contour.front());
      }
      rest.push_back(contour);
    }
  }
  return true;
}
