/*
 * Turns the medial-axis graph into paths made of circles, one circle per change of boundary site,
 * and handles the narrow and collapsed parts of the same graph. computeSmoothPaths follows
 * half-edges from vertex to vertex and lets turn append the circles and record them by half-edge
 * address. filterSmallFeatures cuts regions thinner than a width and hands the remaining leaves to
 * trimLeafs through the shared member current. gatherCollapsedSegment reads the statuses and
 * targets that trimming leaves behind, so it belongs after trimming.
 */
#include "plugins/PluginBeadInfiller/VariableWidthContouring.h"

#include <functional>
#include <iostream>

// Appends to paths.back(), so the caller must have opened a path first. The circles depend on
// whether the boundary site changes between e and n: staying on one site adds nothing.
void VariableWidthContouring::turn(const MATGraph::Component &comp, SmoothPaths &paths, bool all,
                                   BoundaryCircles &circles, const MATedge &e, MATvert *v, EdgeIt n) const
{
  // reduceRadii subtracts comp.offset from Normal vertices; with all set, the offset is added back
  // here to get the earlier radius.
  const double grow = all && v->status == Normal ? comp.offset : 0.0;
  auto vertexCircle = [&](bool everyEdge) {
    const double r = v->disk.radius + grow;
    if (everyEdge) {
      for (const MATedge &f : v->edges) {
        circles.rightCircles[&f] = Disk{v->disk.center, r};
      }
    } else {
      circles.rightCircles[&*n] = Disk{v->disk.center, r};
    }
    SmoothPath &path = paths.back();
    // Only the path skips an exact repeat; the table entry above has already been written.
    if (!path.empty() && path.back().passage == Right && path.back().center == v->disk.center &&
        path.back().radius == r) {
      std::cerr << "Warning: trying to put the same circle in the path twice! at " << v->disk.center.x << ","
                << v->disk.center.y << ", radius " << r << std::endl;
      return;
    }
    path.push_back(BoundaryCircle(Right, v->disk.center, r));
  };
  auto cornerCircle = [&]() {
    // The corner circle touches the vertex disk from outside: a centre 5 away from the corner with
    // radius 3 gives H = 2. Measuring through e works because the vertex is equally far from both
    // sites.
    const double H = distanceToBoundary(e, v->disk.center) - v->disk.radius - grow;
    circles.leftCircles[&*n] = Disk{n->site.p0, H};
    paths.back().push_back(BoundaryCircle(Left, n->site.p0, H));
  };
  if (degree(v, all) == 0) {
    vertexCircle(true);
    return;
  }
  const bool ep = e.siteIsPoint, np = n->siteIsPoint;
  if (!ep && !np) {
    const bool same = (e.site.p0 == n->site.p0 && e.site.p1 == n->site.p1) ||
                      (e.site.p0 == n->site.p1 && e.site.p1 == n->site.p0);
    if (!same) {
      vertexCircle(false);
    }
  } else if (ep && np) {
    if (e.site.p0 != n->site.p0) {
      vertexCircle(false);
      cornerCircle();
    }
  } else if (!ep && np) {
    // A corner that ends the segment just left is reached directly, so only the corner circle is
    // needed; an unrelated corner needs the vertex circle first.
    if (!MATGraph::is_endpoint_of_segment(n->site, e.site)) {
      vertexCircle(false);
    }
    cornerCircle();
  } else if (!MATGraph::is_endpoint_of_segment(e.site, n->site)) {
    vertexCircle(false);
  }
}

void VariableWidthContouring::computeSmoothPaths(const MATGraph::Component &comp, SmoothPaths &paths,
                                                 bool all, BoundaryCircles *circles) const
{
  if (graph->vertices.empty()) {
    return;
  }
  // Without a caller's table, workingCircles must be set; initializeTargets later looks up
  // rightCircles there.
  BoundaryCircles &table = circles != nullptr ? *circles : *workingCircles;
  std::unordered_set<const MATedge *> visited;
  for (MATvert *v : comp.vertices) {
    if (v->status != Normal && !all) {
      continue;
    }
    if (degree(v, all) == 0) {
      paths.emplace_back();
      if (!v->edges.empty()) {
        turn(comp, paths, all, table, v->edges.front(), v, v->edges.begin());
      }
      continue;
    }
    for (EdgeIt e0 = v->edges.begin(); e0 != v->edges.end(); ++e0) {
      if ((!all && e0->target->status != Normal) || visited.count(&*e0) != 0) {
        continue;
      }
      paths.emplace_back();
      EdgeIt e = e0;
      // The insert fails on the first half-edge already walked, which closes the path and keeps a
      // half-edge from being used twice.
      while (visited.insert(&*e).second) {
        const EdgeIt n = e->next(all);
        turn(comp, paths, all, table, *e, e->target, n);
        e = n;
      }
    }
  }
}

// Splits edges where the radius crosses width, marks the thinner original vertices Trimmed, then
// lets the new leaves be trimmed further against the nearest radius minimum.
void VariableWidthContouring::filterSmallFeatures(double width, std::list<MATGraph::Component> &components)
{
  for (MATGraph::Component &comp : components) {
    current = &comp;
    std::vector<MATvert *> minima, splits;
    const std::vector<MATvert *> vertices(comp.vertices.begin(), comp.vertices.end());
    for (MATvert *v : vertices) {
      bool localMin = true;
      for (const MATedge &e : v->edges) {
        localMin = localMin && v->disk.radius <= e.target->disk.radius;
      }
      for (EdgeIt e = v->edges.begin(); e != v->edges.end(); ++e) {
        if (e->target->index < v->index) {
          continue; // the twin is the one examined
        }
        Disk disk;
        if (findPointAtDistance(*e, width, disk) > 0) {
          splits.push_back(graph->insert(nullptr, e, disk));
        }
      }
      if (localMin && v->disk.radius < width) {
        minima.push_back(v);
      }
    }
    for (MATvert *v : vertices) {
      if (v->disk.radius < width) {
        v->status = Trimmed;
      }
    }
    for (MATvert *s : splits) {
      if (minima.empty()) {
        break;
      }
      const MATvert *c = closest(s->disk.center, minima);
      if ((s->disk.center - c->disk.center).length() <= width) {
        Target t;
        t.center = c->disk.center;
        t.radius = t.targetRadius = width;
        s->targets.push_back(t);
      }
    }
    // trimLeafs finds its leaves in current->vertices, so the splits must join the component
    // before the call.
    comp.vertices.insert(splits.begin(), splits.end());
    trimLeafs(true);
  }
  graph->removeDestroyed();
}

void VariableWidthContouring::gatherCollapsedSegment(EdgeIt start, EdgeIt &out, CollapsedAxis &axis) const
{
  // Bound on every walk: each half-edge of the graph at most twice.
  size_t limit = 16;
  for (const MATvert &v : graph->vertices) {
    limit += 2 * v.edges.size();
  }
  EdgeIt e = start;
  bool skipSubAxis = false;
  // Leading Shaved vertices are skipped. Once one of them has supplied a sub-axis, skipSubAxis
  // keeps the first vertex after the run from adding another.
  if (e->source()->status == Shaved) {
    bool shavedRun = false;
    for (size_t step = 0; step < limit; ++step) {
      MATvert *s = e->source();
      if (s->status != Shaved) {
        break;
      }
      if (!s->targets.empty()) {
        axis.addSubAxis(s->targets.front().vertex);
        e = e->nextNotTrimmed();
        if (e->source()->status != Shaved) {
          skipSubAxis = true;
          break;
        }
        shavedRun = true;
      } else {
        e = e->nextNotTrimmed();
        if (e->source()->status != Shaved) {
          skipSubAxis = shavedRun;
          break;
        }
      }
    }
  }
  MATvert *s = e->source();
  if (!skipSubAxis) {
    axis.addSubAxis(s->targets.empty() ? nullptr : s->targets.front().vertex);
  }
  if (s->status == Normal) {
    out = e;
    return;
  }
  axis.addPoint(s->disk.center);
  bool pending = false;
  for (size_t step = 0; step < limit; ++step) {
    s = e->source();
    MATvert *t = e->target;
    if (t->status == Normal) {
      out = e->next(true);
      return;
    }
    if (s->status == Collapsed && t->status == Collapsed && s->disk.center != t->disk.center) {
      // After a sub-axis was added at the previous vertex, that centre is added again so the next
      // stretch starts from it.
      if (pending) {
        axis.addPoint(s->disk.center);
      }
      if (e->kind == 1) {
        QuadraticArc arc;
        graph->buildBezierQuadraticOfArc(*e, arc);
        std::vector<Sample> samples;
        diceQuadratic(e->siteIsPoint ? e->site.p0 : e->twin->site.p0, arc, samples);
        for (const Sample &x : samples) {
          axis.addPoint(x.pos);
        }
      } else {
        axis.addPoint(t->disk.center);
      }
      pending = false;
      if (!t->targets.empty()) {
        axis.addSubAxis(t->targets.front().vertex);
        pending = true;
      }
    }
    e = e->nextNotTrimmed();
    if (e == start) {
      break;
    }
  }
  out = e;
}

// Needs at least one vertex, because front() seeds the box. It covers the disks at their stored
// radii, so after reduceRadii it encloses the reduced ones.
BBox VariableWidthContouring::computeBBox() const
{
  BBox b;
  b.min = b.max = graph->vertices.front().disk.center;
  for (const MATvert &v : graph->vertices) {
    const V2 r(v.disk.radius, v.disk.radius);
    const V2 lo = v.disk.center - r, hi = v.disk.center + r;
    b.min = V2(std::min(b.min.x, lo.x), std::min(b.min.y, lo.y));
    b.max = V2(std::max(b.max.x, hi.x), std::max(b.max.y, hi.y));
  }
  return b;
}
