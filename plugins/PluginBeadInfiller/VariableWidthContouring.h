#pragma once
// The per-slice working object of the peeling: leaf targets and trimming
// (bead width of each component per step), reduction of the radii,
// collapse of thin parts, clipping and shaving of collapsed parts,
// simplification, smooth paths, small features and the sampling of the
// print paths.  The graph, the circle tables and the components are not
// owned.

#include "plugins/PluginBeadInfiller/BoundaryCircles.h"

#include <functional>
#include <list>
#include <vector>

class VariableWidthContouring
{
public:
  MATGraph *graph = nullptr;
  double maxRadius = 0.0;
  double minRadius = 0.0;
  double containmentRatio = 1.05;
  BoundaryCircles *workingCircles = nullptr;
  MATGraph::Component *current = nullptr;

  void setWorkingBoundaryCircles(BoundaryCircles *c) { workingCircles = c; }
  int degree(const MATvert *v, bool all) const { return MATGraph::degree(v, all); }
  int degree(MATvert *v, EdgeIt &it, bool all) const { return MATGraph::degree(v, it, all); }
  int statusDegree(MATvert *v, MatStatus s, EdgeIt &it) const { return MATGraph::statusDegree(v, s, it); }

  // Trimming and bead offset.
  double distanceToBoundary(const MATedge &e, const V2 &p) const;
  double findPointAtDistance(const MATedge &e, double radius, Disk &d) const;
  void initializeTargets(bool collapsedLeaves);
  MATvert *trimArcToTarget(const MATedge &e, const std::vector<Target> &targets, Disk &d,
                           bool &reached) const;
  double trimLeafs(bool trimmed);
  void reduceRadii();
  void shrinkMA_trim(std::list<MATGraph::Component> &list);
  void shrinkMA_cheeks(std::list<MATGraph::Component> &list);
  void shrinkMA_globalOffset(std::list<MATGraph::Component> &list);
  void removeAllBranches();
  std::function<Sample(const Sample &)> makeProjectorOnMA(const MATedge &e) const;

  // Collapse, clipping, shaving and simplification.
  bool collapse(std::vector<Disk> &disks, bool onlyAtThreshold);
  bool shrinkMA_collapse(std::list<MATGraph::Component> &list, std::vector<Disk> &disks,
                         bool onlyAtThreshold);
  void shrinkMA(std::list<MATGraph::Component> &list, std::vector<Disk> &disks, bool onlyAtThreshold);
  const Target *trimArcToTargetForCollapse(const MATedge &e, const std::vector<Target> &targets, Disk &d,
                                           bool &reached) const;
  void clip(EdgeIt e0, const Target &tt, std::vector<MATvert *> &newVertices);
  void shaveLeafs(std::list<EdgeIt> &work);
  void clipAndShaveCollapsedParts(std::list<MATGraph::Component> &list, bool clipOnly);
  void simplifyMACombinatorics(std::list<MATGraph::Component> *list);
  bool simplifyMAGeometry(std::list<MATGraph::Component> *list, bool collapsedOnly);
  bool simplifyCollapsedMAGeometry(std::list<MATGraph::Component> *list)
  {
    return simplifyMAGeometry(list, true);
  }
  bool simplifyAllMAGeometry(std::list<MATGraph::Component> *list) { return simplifyMAGeometry(list, false); }

  // Smooth paths and small features.
  void computeSmoothPaths(const MATGraph::Component &comp, SmoothPaths &paths, bool all,
                          BoundaryCircles *circles) const;
  void filterSmallFeatures(double width, std::list<MATGraph::Component> &components);
  void gatherCollapsedSegment(EdgeIt start, EdgeIt &out, CollapsedAxis &axis) const;
  BBox computeBBox() const;

  // Bead sampling of print paths.
  void samplePrintPath(MATGraph::Component &comp, BoundaryCircles *circles,
                       std::vector<std::vector<Sample>> &out);

private:
  void turn(const MATGraph::Component &comp, SmoothPaths &paths, bool all, BoundaryCircles &circles,
            const MATedge &e, MATvert *v, EdgeIt n) const;
};

// Samples half-edge E of a print path into `emit`: the arc around its
// source, then the corner arc or the common tangent of the circles before
// and after it.  plain: one sample at the end of the tangent; otherwise the
// tangent is refined until the projected samples agree (at most 300
// passes; the rest of the piece is then dropped).
void sampleEdge(BoundaryCircles *circles, bool all, EdgeIt E, std::vector<Sample> &emit,
                Sampling::Projector &projector, bool plain, double w, double minRadius);
// The point of the print path that faces the source of E.
Sample getFirstSample(BoundaryCircles *circles, EdgeIt E, double minRadius);

MATvert *closest(const V2 &p, const std::vector<MATvert *> &list);

// Writes an internal inconsistency's message and abandons the region.
[[noreturn]] void vwcInconsistent(const std::string &message);
