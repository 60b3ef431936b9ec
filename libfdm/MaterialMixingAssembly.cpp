// Colour mixing: each layer's new path list.  Every micro-layer prints a
// part of the shield in its mixture (which primes the nozzle after the
// mixture changed), the last one also the paths that do not mix, then the
// pieces of the mixed paths it prints, ordered for short travels.  A piece
// may lie deep inside its layer while the shield and the micro-layers
// before stand up to its top: every travel rises where it leaves a piece,
// runs at the layer's top and comes down only where the next piece starts.

#include "libfdm/MaterialMixing.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "libcore/PathTools.h"
#include "libfdm/CurrentPos.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/PathOrdering.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <iostream>
#include <map>

namespace {

typedef MaterialMixing::t_PathPtr t_PathPtr;
typedef MaterialMixing::v2i v2i;
typedef PathTools::t_Polyline t_Polyline;

const uint32_t c_Guided = e_Travel | e_NoRetract;

t_PathPtr newPath(const t_Polyline &outline, uint32_t type, int tool)
{
  return t_PathPtr(new Path(outline, PathType(type), tool, -1, false, 1.0f, 1.0f));
}

void setRatios(Path &path, const MaterialMixing::t_Mix &mix)
{
  for (int c = 0; c < Path::t_Ratios::e_Size; ++c) {
    path.m_MixRatios[c] = mix.data()[c];
  }
}

double distance(const v2i &a, const v2i &b)
{
  return std::hypot(double(a[0] - b[0]), double(a[1] - b[1]));
}

// A travel along `outline` from where the nozzle was left, at the height
// offset `from`, to what follows, at `to`: it goes straight up first, keeps
// the layer's top (offset 0) and comes straight down at its end.  Its first
// vertex is at the top too, so that the writer, where a closed piece stopped
// short of its end, reaches the travel at the top.  A travel the writer
// lifts has no heights of its own: the rise and the descent are then guided
// travels of no length around it.
void addTravel(std::vector<t_PathPtr> &out, const t_Polyline &outline, uint32_t type, int tool, double from,
               double to)
{
  if (type & e_SwapTravel) {
    if (from < 0.0) {
      addTravel(out, {outline.front(), outline.front()}, c_Guided, tool, from, 0.0);
    }
    out.push_back(newPath(outline, type, tool));
    if (to < 0.0) {
      addTravel(out, {outline.back(), outline.back()}, c_Guided, tool, 0.0, to);
    }
    return;
  }
  t_Polyline points{outline.front()};
  std::vector<double> z{0.0};
  if (from < 0.0) {
    points.push_back(outline.front());
    z.push_back(0.0);
  }
  auto add = [&](const v2i &p, double h) {
    if (!(p == points.back()) || h != z.back()) {
      points.push_back(p);
      z.push_back(h);
    }
  };
  for (size_t k = 1; k < outline.size(); ++k) {
    add(outline[k], 0.0);
  }
  add(outline.back(), to);
  if (points.size() < 2) {
    points.push_back(points.back());
    z.push_back(z.back());
  }
  t_PathPtr travel = newPath(points, type, tool);
  travel->m_ZOffset = z;
  out.push_back(travel);
}

// The state carried from path to path through the whole run.
struct t_Cursor
{
  v2i end = v2i(INT_MAX, INT_MAX); // last point emitted
  double H = DBL_MAX;              // the nozzle's height offset there, relative to its layer's top
  bool onShield = false;
  bool known() const { return !(end[0] == INT_MAX && end[1] == INT_MAX); }
};

// What one layer is assembled from.
struct t_LayerWork
{
  int shieldTool = -1;
  t_Polyline chain;
  std::vector<t_Polyline> contours;
  std::vector<t_PathPtr> out;
  uint32_t travelType = e_Travel;
};

// Builds the shield chain and contours of a layer; false without shield.
bool buildShield(const Layer &layer, t_LayerWork &w)
{
  ClipperLib::Paths polygons;
  for (const t_PathPtr &p : layer.getPaths()) {
    if ((p->getPathType() & e_Shield) == 0) {
      continue;
    }
    w.shieldTool = p->getTool();
    ClipperLib::Path poly;
    for (const Path::t_Vertex &v : p->outline()) {
      poly.emplace_back(v[0], v[1]);
    }
    if (p->m_Reversed) {
      std::reverse(poly.begin(), poly.end());
    }
    polygons.push_back(poly);
    if (!w.chain.empty() && p->isCyclic() && p->outline().size() > 2) {
      p->rotate(PathTools::closestPathPoint(t_Polyline(p->outline().begin(), p->outline().end() - 1),
                                            w.chain.back()));
    }
    w.chain.insert(w.chain.end(), p->outline().begin(), p->outline().end());
  }
  ClipperLib::Paths united;
  PathTools::pathunion(polygons, ClipperLib::Paths(), united);
  for (const ClipperLib::Path &poly : united) {
    t_Polyline c;
    for (const ClipperLib::IntPoint &q : poly) {
      c.emplace_back(int(q.X), int(q.Y));
    }
    w.contours.push_back(c);
  }
  return !w.chain.empty() && !w.contours.empty();
}

// Sorts one group of pieces from `pos`; returns where it ended.
CurrentPos sortGroup(const t_PathOrderParameters &m, int L, std::vector<t_PathPtr> &group,
                     const CurrentPos &pos)
{
  return group.empty() ? pos : sort(m, true, L, group, pos);
}

// The order of the pieces of one micro-layer: nearest first, then chains
// of close pieces, each printing infill, then shells, then perimeters.
std::vector<t_PathPtr> orderPieces(const t_MixingParameters &params, int L, std::vector<t_PathPtr> pieces,
                                   const v2i &from)
{
  const t_PathOrderParameters &m = params.ordering;
  CurrentPos pos;
  pos.pos = from;
  pos.dir = CurrentPos::v2f(0.0f, 0.0f);
  pos.slice = L;
  pos.type = 4;
  pos.extruder = 0;
  pos.mixed = true;
  if (pieces.empty()) {
    return pieces;
  }
  sort(m, true, L, pieces, pos);
  const double gap = 2.0 * params.nozzleDiameterMM / params.xyMMPerInt;
  std::vector<std::vector<t_PathPtr>> chains(1);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && distance(pieces[i - 1]->outline().back(), pieces[i]->outline().front()) > gap) {
      chains.emplace_back();
    }
    chains.back().push_back(pieces[i]);
  }
  std::vector<t_PathPtr> ordered;
  for (const std::vector<t_PathPtr> &chain : chains) {
    std::vector<t_PathPtr> perimeters, shells, rest;
    for (const t_PathPtr &p : chain) {
      if (p->getPathType() & e_Perimeter) {
        perimeters.push_back(p);
      } else if (p->getPathType() & e_Shell) {
        shells.push_back(p);
      } else {
        rest.push_back(p);
      }
    }
    pos = sortGroup(m, L, rest, pos);
    pos = sortGroup(m, L, shells, pos);
    pos = sortGroup(m, L, perimeters, pos);
    ordered.insert(ordered.end(), rest.begin(), rest.end());
    ordered.insert(ordered.end(), shells.begin(), shells.end());
    ordered.insert(ordered.end(), perimeters.begin(), perimeters.end());
  }
  return ordered;
}

} // namespace

MaterialMixing::v2f MaterialMixing::tangentAt(const t_PathPtr &path, int k, bool forward)
{
  const auto &o = path->outline();
  const int n = int(o.size());
  const v2i P = o[size_t(k)];
  v2i t;
  if (path->isCyclic()) {
    orn_assert(n > 2);
    const int m = n - 1;
    t = o[size_t((k + 1) % m)] - o[size_t((k + m - 1) % m)];
  } else if (k == 0) {
    t = o[1] - P;
  } else if (k < n - 1) {
    t = o[size_t(k + 1)] - o[size_t(k - 1)];
  } else {
    t = P - o[size_t(k - 1)];
  }
  v2f r{float(t[0]), float(t[1])};
  const float len = std::sqrt(r[0] * r[0] + r[1] * r[1]);
  if (len > 1e-9f) {
    r[0] /= len;
    r[1] /= len;
  } else {
    r = v2f(0.0f, 0.0f);
  }
  if (!forward) {
    r[0] = -r[0];
    r[1] = -r[1];
  }
  return r;
}

MaterialMixing::v2i MaterialMixing::startPointInside(const t_PathPtr &contour, const t_PathPtr &path, int k,
                                                     float d, float s)
{
  const v2i P0 = path->outline()[size_t(k)];
  const v2f T = tangentAt(path, k, path->m_Reversed);
  const float D = 2.0f * d / s;
  const float g = contour->m_Reversed ? 1.0f : -1.0f;
  const float t = k != 0 ? 1.0f : -1.0f;
  const float v = path->m_Reversed ? -1.0f : 1.0f;
  const v2f N(-T[1], T[0]);
  ClipperLib::Paths B(1);
  for (const Path::t_Vertex &q : contour->outline()) {
    B[0].emplace_back(q[0], q[1]);
  }
  auto inside = [&](float x, float y) {
    return PathTools::pointInPolygon(ClipperLib::IntPoint(ClipperLib::cInt(x), ClipperLib::cInt(y)), B,
                                     contour->m_Reversed);
  };
  const float cx = float(P0[0]) + g * D * (N[0] - t * v * T[0]);
  const float cy = float(P0[1]) + g * D * (N[1] - t * v * T[1]);
  float ix = float(P0[0]), iy = float(P0[1]), ox = cx, oy = cy;
  if (inside(cx, cy)) {
    ix = cx;
    iy = cy;
  } else {
    while (std::hypot(ox - ix, oy - iy) > 0.001f / s) {
      const float mx = 0.5f * (ix + ox), my = 0.5f * (iy + oy);
      if (inside(std::trunc(mx), std::trunc(my))) {
        ix = mx;
        iy = my;
      } else {
        ox = mx;
        oy = my;
      }
    }
  }
  return v2i((int(std::trunc(ix)) + P0[0]) / 2, (int(std::trunc(iy)) + P0[1]) / 2);
}

void MaterialMixing::addSmoothZToPath(t_PathPtr path, double za, double zb, double zc)
{
  const auto &o = path->outline();
  orn_assert(!o.empty());
  const double L = PathTools::pathLength(t_Polyline(o.begin(), o.end()), 1.0f);
  path->m_ZOffset.assign(o.size(), 0.0);
  path->m_ZOffset[0] = za;
  double along = 0.0;
  for (size_t k = 1; k < o.size(); ++k) {
    along += distance(o[k - 1], o[k]);
    // A travel of no length has nowhere to ramp: it arrives at once.
    path->m_ZOffset[k] = L > 0.0 ? za + (zb - za) * along / L - zc : zb - zc;
  }
}

void MaterialMixing::produceMicroLayers(std::vector<t_LayerPtr> &layers)
{
  const bool toolChoice = m_Params.toolChoice;
  const int G = m_NumBaseFilaments;
  const float s = m_Params.xyMMPerInt;
  const float d = m_Params.insideDistanceMM;
  t_Cursor cur;
  if (!(m_EntryPoint[0] == INT_MAX && m_EntryPoint[1] == INT_MAX)) {
    cur.end = m_EntryPoint;
    cur.H = 0.0;
  }
  for (size_t L = 0; L < layers.size(); ++L) {
    Layer &layer = *layers[L];
    const t_layer_nfo &nfo = m_Layers[L];
    t_LayerWork w;
    w.travelType = m_Params.enableZLift ? (e_Travel | e_SwapTravel) : e_Travel;
    if (!buildShield(layer, w)) {
      throw LibOrn::Errors::Fatal("no shield contours at layer %d (empty slicing result?)", int(L));
    }
    const int K = nfo.num_micro_layers;
    for (int mi = 0; mi < K; ++mi) {
      const t_Mix &mixture = nfo.mixtures[size_t(mi)];
      const int shieldTool = toolChoice ? largestShare(mixture, G) : w.shieldTool;
      std::vector<t_Polyline> parts;
      PathTools::pathSplit(w.chain, K + 1, parts);
      while (int(parts.size()) < K + 1) {
        parts.push_back(t_Polyline(2, w.chain.back()));
      }
      if (cur.known()) {
        const v2i ab = PathTools::closestPathsPoint(w.contours, cur.end);
        orn_assert(ab[0] >= 0);
        const t_Polyline &contour = w.contours[size_t(ab[0])];
        const v2i target = mi == 0 ? parts[0].front() : parts[size_t(mi + 1)].front();
        t_Polyline along;
        PathTools::pathTravelAlongTo(contour, ab[1], target, along);
        // Heights are relative to the top of the layer holding the travels:
        // the layer below's for the first micro-layer.
        std::vector<t_PathPtr> travels;
        addTravel(travels, {cur.end, contour[size_t(ab[1])]}, w.travelType, shieldTool, cur.H, 0.0);
        addTravel(travels, along, c_Guided, shieldTool, 0.0, 0.0);
        for (const t_PathPtr &t : travels) {
          if (L > 0 && mi == 0) {
            layers[L - 1]->addPath(t);
          } else {
            w.out.push_back(t);
          }
        }
      }
      if (mi == 0 && !toolChoice) {
        t_PathPtr part0 = newPath(parts[0], e_Shield, shieldTool);
        setRatios(*part0, t_Mix(1.0f / float(G)));
        w.out.push_back(part0);
      }
      t_PathPtr part = newPath(parts[size_t(mi + 1)], e_Shield, shieldTool);
      setRatios(*part, mixture);
      w.out.push_back(part);
      cur.end = part->outline().back();
      cur.H = 0.0;
      cur.onShield = true;
      if (mi == K - 1) {
        for (size_t p = 0; p < layer.getPaths().size(); ++p) {
          const t_PathPtr &path = layer.getPaths()[p];
          if (nfo.paths[p].uses_mixing || (path->getPathType() & (e_Shield | e_Travel)) != 0) {
            continue;
          }
          setRatios(*path, mixture);
          w.out.push_back(path);
          cur.end = path->outline().back();
          cur.H = 0.0;
          cur.onShield = false;
        }
      }
      std::vector<t_PathPtr> pieces;
      std::map<const Path *, t_PathPtr> tornFrom;
      for (size_t p = 0; p < layer.getPaths().size(); ++p) {
        if (!nfo.paths[p].uses_mixing) {
          continue;
        }
        const t_PathPtr &path = layer.getPaths()[p];
        orn_assert(!path->isTravel());
        std::vector<t_PathPtr> torn;
        tearPath(toolChoice, layers[L], int(L), mi, path, nfo.paths[p], torn);
        for (const t_PathPtr &piece : torn) {
          tornFrom[piece.raw()] = path;
          pieces.push_back(piece);
        }
      }
      for (const t_PathPtr &piece : orderPieces(m_Params, int(L), pieces, cur.end)) {
        const t_PathPtr &torn = tornFrom[piece.raw()];
        const int tool = piece->getTool();
        if (cur.known() &&
            distance(piece->outline().back(), cur.end) < distance(piece->outline().front(), cur.end)) {
          piece->reverse();
        }
        const bool perimeter = torn->isPerimeter();
        const v2i start = perimeter ? startPointInside(torn, piece, 0, d, s) : piece->outline().front();
        const double z0 = piece->m_ZOffset.empty() ? 0.0 : piece->m_ZOffset.front();
        if (!cur.known()) {
          std::cerr << "WARNING: no previous_end_point" << std::endl;
        } else {
          if (cur.onShield) {
            const v2i ab = PathTools::closestPathsPoint(w.contours, cur.end);
            const v2i near = PathTools::closestPathsPoint(w.contours, start);
            t_Polyline along;
            PathTools::pathTravelAlongTo(w.contours[size_t(ab[0])], ab[1],
                                         w.contours[size_t(near[0])][size_t(near[1])], along);
            addTravel(w.out, along, c_Guided, tool, cur.H, 0.0);
            cur.end = along.back();
            cur.H = 0.0;
          }
          addTravel(w.out, {cur.end, start}, w.travelType, tool, cur.H, perimeter ? 0.0 : z0);
          cur.onShield = false;
        }
        if (perimeter) {
          addTravel(w.out, {start, piece->outline().front()}, c_Guided, tool, 0.0, z0);
        }
        w.out.push_back(piece);
        cur.H = piece->m_ZOffset.empty() ? 0.0 : piece->m_ZOffset.back();
        if (perimeter) {
          const v2i q = startPointInside(torn, piece, int(piece->outline().size()) - 1, d, s);
          addTravel(w.out, {piece->outline().back(), q}, c_Guided, tool, cur.H, 0.0);
          cur.H = 0.0;
        }
        cur.end = w.out.back()->outline().back();
      }
    }
    layer.setPaths(w.out);
  }
}
