// Colour mixing: applicability, the run, the painted field, the colour
// samples along each mixed path and the tearing of a path into the pieces
// one micro-layer prints.

#include "libfdm/MaterialMixing.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/Time.h"
#include "libcore/SegmentTree.h"
#include "libfdm/MetricsFDM.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// Paths of other types get no samples in preparePaths, and tearPath asserts that it is not given
// one.
const uint32_t c_MixedTypes = e_Perimeter | e_Infill | e_Shell;

// A point of segment i of the path at parameter t, in grid units.
MaterialMixing::v2i samplePosition(const Path &path, int i, float t)
{
  // The end index wraps, so the last segment of a cyclic path leads back to vertex 0. Halfway from
  // 100 to 201 is 150.5, which rounds to 151.
  const auto &o = path.outline();
  const Path::t_Vertex &a = o[size_t(i)];
  const Path::t_Vertex &b = o[size_t(i + 1) % o.size()];
  return MaterialMixing::v2i(int(std::round(float(a[0]) + t * float(b[0] - a[0]))),
                             int(std::round(float(a[1]) + t * float(b[1] - a[1]))));
}

} // namespace

bool MaterialMixing::couldBeUsed(const MetricsFDM *m)
{
  return m->mixingCouldBeUsed();
}

bool MaterialMixing::willBeUsed(const MetricsFDM *m)
{
  return m->mixingWillBeUsed();
}

bool mixingParameters(const MetricsFDM &settings, const LibOrn::Math::Tuple<float, 3> &printOrigin,
                      t_MixingParameters &out)
{
  LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> rec =
      settings.getSetting("micro_mixing_field");
  if (rec.isNull() || !rec->hasField()) {
    return false;
  }
  const LibOrn::Geometry::AAB<3, float> &box = rec->rare().field_box_mm;
  // Written as a negated test so that NaN bounds are refused too. A flat box would make the scale
  // below divide by zero.
  if (!(box.mins.x < box.maxs.x && box.mins.y < box.maxs.y && box.mins.z < box.maxs.z)) {
    return false;
  }
  typedef LibOrn::Math::Matrix4x4<float> M4;
  const MaterialMixing::v3f size = box.maxs - box.mins;
  // A mixing nozzle counts the filaments it blends; otherwise each extruder counts as one base
  // filament.
  const int mix = *settings.extruder_mix_count[0];
  const int numBase = mix > 1 ? mix : settings.extruder_count;
  orn_assert(numBase <= 5);
  t_MixingParameters p;
  p.field = std::make_shared<const t_MixingParameters::t_Grid>(rec->rare().field);
  // Applied from right to left: to world, to the box corner, to the unit cube. With origin 10 and
  // a box from 5 to 25, print x = 5 becomes (5 + 10 - 5) / 20 = 0.5.
  p.fieldTransform = M4::scale(MaterialMixing::v3f(1.0f / size.x, 1.0f / size.y, 1.0f / size.z)) *
                     M4::translation(-box.mins) * M4::translation(printOrigin);
  p.numBaseFilaments = numBase;
  p.xyMMPerInt = settings.xy_mm_per_int;
  p.nozzleDiameterMM = settings.nozzle_diameter_mm[0];
  p.enableOptimizer = settings.material_mixing_enable_optimizer;
  p.minRatio = settings.mixing_ratio_min_threshold;
  p.wipeLengthMM = settings.mixing_wipe_length_mm;
  p.toolChoice = settings.extruder_count > 1 && settings.m_MultiMaterialPrinter;
  p.insideDistanceMM =
      settings.retract_inwards_perimeter_end ? settings.retract_perimeter_safety_distance_mm : 0.0f;
  p.enableZLift = settings.enable_z_lift;
  // A raft extruder that is not among the base filaments falls back to filament 0.
  p.raftFilament = p.toolChoice && settings.raft_extruder < numBase ? settings.raft_extruder : 0;
  p.ordering = pathOrderParameters(settings);
  out = p;
  return true;
}

MaterialMixing::MaterialMixing(const t_MixingParameters &params)
    : m_Params(params), m_NumBaseFilaments(params.numBaseFilaments), m_FieldTransform(params.fieldTransform),
      m_EntryPoint(INT_MAX, INT_MAX)
{
  orn_assert(m_NumBaseFilaments >= 1 && m_NumBaseFilaments <= Path::t_Ratios::e_Size);
  // A plain pointer into the grid that m_Params.field keeps alive; whoever replaces that field
  // must set this pointer again.
  m_Field.grid = m_Params.field.get();
  m_Field.mins = v3f(0.0f, 0.0f, 0.0f);
  m_Field.maxs = v3f(1.0f, 1.0f, 1.0f);
}

void MaterialMixing::run(std::vector<t_LayerPtr> &layers, const std::vector<t_BrushPaths> &contours)
{
  // The raft lies below the painted part and has no shield to prime a
  // mixture on: it prints as it was made, from one filament, and leaves
  // the part's layers mixed exactly as without it.
  const size_t under = size_t(
      std::find_if(layers.begin(), layers.end(), [](const t_LayerPtr &l) { return l->m_SliceId >= 0; }) -
      layers.begin());
  for (size_t l = 0; l < under; ++l) {
    for (const t_PathPtr &p : layers[l]->getPaths()) {
      if (p->outline().empty()) {
        continue;
      }
      for (int c = 0; c < Path::t_Ratios::e_Size && !p->isTravel(); ++c) {
        // Gives one filament the whole share: raftFilament 1 yields 0, 1, 0, 0, 0. Travels keep
        // their ratios.
        p->m_MixRatios[c] = c == m_Params.raftFilament ? 1.0f : 0.0f;
      }
      // Overwritten by each non-empty path, so the last point of the topmost raft layer remains.
      m_EntryPoint = p->outline().back();
    }
  }
  std::vector<t_LayerPtr> part(layers.begin() + std::ptrdiff_t(under), layers.end());
  // Drops as many entries as the layer list did, so index l still means the same layer in both;
  // the minimum allows for a shorter contour list.
  const std::vector<t_BrushPaths> partContours(
      contours.begin() + std::ptrdiff_t(std::min(under, contours.size())), contours.end());
  // Must be set before preparePaths, which sizes each layer's mixtures by it. The later steps
  // depend on the samples and colours made there.
  m_NumMicroLayers = m_NumBaseFilaments;
  preparePaths(part, partContours);
  {
    LibOrn::System::Time::Timer timer("solve_base_mixtures");
    solve_base_mixtures(part);
  }
  {
    LibOrn::System::Time::Timer timer("solve_ordering");
    solve_ordering(part);
  }
  produceMicroLayers(part);
}

LibOrn::Math::Tuple<float, 4> MaterialMixing::ControlField::trilinear(const v3f &p) const
{
  if (grid == nullptr || grid->size() == 0) {
    return defaultValue;
  }
  const int n[3] = {int(grid->xsize()), int(grid->ysize()), int(grid->zsize())};
  int i0[3], i1[3];
  float f[3];
  for (int a = 0; a < 3; ++a) {
    // Cell i has its value at i / n, not at its centre. With 4 cells, p = 0.5 gives g = 2, exactly
    // cell 2; p = 0.9 gives 3.6, where both neighbours clamp to cell 3 and the value stays flat.
    const float g = (p.data()[a] - mins.data()[a]) / (maxs.data()[a] - mins.data()[a]) * float(n[a]);
    const float fl = std::floor(g);
    // Far outside the box the float is no index: clamp before converting.
    const float c = std::max(-1.0f, std::min(float(n[a]), fl));
    // The argument order in the clamp matters: a NaN coordinate comes out as n and lands in the
    // last cell, so NaN is never converted to int.
    i0[a] = std::max(0, std::min(n[a] - 1, int(c)));
    i1[a] = std::max(0, std::min(n[a] - 1, int(c) + 1));
    f[a] = std::isfinite(g) ? g - fl : 0.0f;
  }
  // Nested blends: where the corners agree the result is exactly their
  // value (a byte of 255 stays 1).
  auto lerp = [](float a, float b, float t) { return a + t * (b - a); };
  LibOrn::Math::Tuple<float, 4> r;
  for (int c = 0; c < 4; ++c) {
    auto at = [&](int x, int y, int z) { return float(grid->at(x, y, z).data()[c]); };
    float yz[2][2];
    for (int z = 0; z < 2; ++z) {
      for (int y = 0; y < 2; ++y) {
        const int gy = y ? i1[1] : i0[1], gz = z ? i1[2] : i0[2];
        // Blends along x first, then y, then z below; f holds the weight of the upper neighbour on
        // each axis.
        yz[z][y] = lerp(at(i0[0], gy, gz), at(i1[0], gy, gz), f[0]);
      }
    }
    r.data()[c] = lerp(lerp(yz[0][0], yz[0][1], f[1]), lerp(yz[1][0], yz[1][1], f[1]), f[2]) / 255.0f;
  }
  return r;
}

void MaterialMixing::preparePaths(std::vector<t_LayerPtr> &layers, const std::vector<t_BrushPaths> &contours)
{
  m_Layers.assign(layers.size(), t_layer_nfo());
  for (size_t l = 0; l < layers.size(); ++l) {
    t_layer_nfo &nfo = m_Layers[l];
    nfo.mixtures.assign(size_t(m_NumMicroLayers), t_Mix());
    nfo.num_micro_layers = m_NumMicroLayers;
    const Layer &layer = *layers[l];
    SegmentTree perimeters;
    for (const t_PathPtr &p : layer.getPaths()) {
      // Only closed perimeters enter the tree, since mixingField moves outside points onto the
      // nearest of these segments.
      if ((p->getPathType() & e_Perimeter) && p->isCyclic()) {
        const auto &o = p->outline();
        for (size_t i = 0; i < o.size(); ++i) {
          perimeters.insertSegment(o[i], o[(i + 1) % o.size()], nullptr);
        }
      }
    }
    ClipperLib::Paths polygons;
    // Without contours for this layer the polygons stay empty, and mixingField then treats each
    // point as outside.
    if (l < contours.size()) {
      for (const auto &bp : contours[l]) {
        polygons.insert(polygons.end(), bp.second.begin(), bp.second.end());
      }
    }
    // Entries match the layer's paths by index; a path that is not mixed still takes up an entry.
    nfo.paths.resize(layer.getPaths().size());
    for (size_t p = 0; p < layer.getPaths().size(); ++p) {
      const t_PathPtr &path = layer.getPaths()[p];
      nfo.paths[p].uses_mixing = (path->getPathType() & c_MixedTypes) != 0;
      if (nfo.paths[p].uses_mixing) {
        samplePath(layer.zTopBuildSpace(), perimeters, polygons, path, nfo.paths[p]);
      }
    }
  }
}

void MaterialMixing::samplePath(double z, const SegmentTree &perimeters, const ClipperLib::Paths &polygons,
                                const t_PathPtr &path, t_path_nfo &nfo) const
{
  const auto &o = path->outline();
  const int n = int(o.size());
  if (n == 0) {
    return;
  }
  const double s = m_Params.xyMMPerInt;
  const double h = m_Params.nozzleDiameterMM;
  const int segments = path->isCyclic() ? n : n - 1;
  v3f b;
  for (int i = 0; i < segments; ++i) {
    const v3f a(float(o[size_t(i)][0] * s), float(o[size_t(i)][1] * s), float(z));
    b = v3f(float(o[size_t(i + 1) % size_t(n)][0] * s), float(o[size_t(i + 1) % size_t(n)][1] * s), float(z));
    const double dx = double(b.x) - double(a.x), dy = double(b.y) - double(a.y);
    const double L = std::hypot(dx, dy);
    const double ux = L > 1e-9 ? dx / L : 0.0, uy = L > 1e-9 ? dy / L : 0.0;
    // The end of a segment is left to the next one, so no vertex is sampled twice. A 1.0 mm
    // segment with a 0.4 mm nozzle gives 0, 0.4 and 0.8; one of zero length gives none, which also
    // avoids dividing by L. The loop ends only for a positive nozzle diameter.
    for (int k = 0; double(k) * h < L; ++k) {
      const v3f q(float(a.x + double(k) * h * ux), float(a.y + double(k) * h * uy), float(z));
      nfo.samples.emplace_back(i, float(double(k) * h / L));
      nfo.colors.push_back(mixingField(q, perimeters, polygons));
    }
  }
  if (segments == 0) {
    b = v3f(float(o[0][0] * s), float(o[0][1] * s), float(z));
  }
  // Adds the end that the loop leaves out. On a cyclic path this is the first vertex again, which
  // lets tearPath recognise the seam; a single-vertex path gets just this sample.
  nfo.samples.emplace_back(std::max(0, segments - 1), 1.0f);
  nfo.colors.push_back(mixingField(b, perimeters, polygons));
}

MaterialMixing::t_Mix MaterialMixing::mixingField(const v3f &p, const SegmentTree &perimeters,
                                                  const ClipperLib::Paths &polygons) const
{
  const double s = m_Params.xyMMPerInt;
  const v2i q(int(std::round(p.x / s)), int(std::round(p.y / s)));
  double qx = q[0], qy = q[1];
  if (!perimeters.empty()) {
    bool inside = false;
    const ClipperLib::IntPoint ip(q[0], q[1]);
    for (const ClipperLib::Path &poly : polygons) {
      // Clipper returns 0 only outside, so a point on the edge counts as inside, and one contour
      // holding the point is enough.
      if (ClipperLib::PointInPolygon(ip, poly) != 0) {
        inside = true;
        break;
      }
    }
    // An outside point takes the colour of the closest perimeter point at the same height, so
    // rounding or overhang past the contour does not pick up colour from beyond the part.
    if (!inside) {
      double dist = 0.0;
      const SegmentTree::v2d c = perimeters.closestPoint(q, dist, nullptr, nullptr, nullptr);
      qx = c[0];
      qy = c[1];
    }
  }
  const v3f u = m_FieldTransform.mulPoint(v3f(float(qx * s), float(qy * s), p.z));
  const LibOrn::Math::Tuple<float, 4> c = m_Field.trilinear(u);
  const int G = m_NumBaseFilaments;
  t_Mix r;
  if (G >= 2) {
    float sum = 0.0f;
    for (int i = 0; i < G - 1; ++i) {
      r.data()[i] = std::max(0.0f, std::min(1.0f, c.data()[i]));
      sum += c.data()[i];
    }
    // The field stores all shares but the last, which takes the remainder: 0.5 and 0.2 leave 0.3.
    // Channels of 0.8 and 0.6 leave 0, and the division below makes them 0.571 and 0.429. The
    // total cannot be zero, because a small sum leaves a large remainder.
    r.data()[G - 1] = std::max(0.0f, 1.0f - sum);
  } else {
    r.data()[0] = 1.0f;
  }
  float total = 0.0f;
  for (int i = 0; i < G; ++i) {
    r.data()[i] = std::max(0.0f, std::min(1.0f, r.data()[i]));
    total += r.data()[i];
  }
  for (int i = 0; i < G; ++i) {
    r.data()[i] /= total;
  }
  return r;
}

int MaterialMixing::largestShare(const t_Mix &mix, int n)
{
  int best = 0;
  for (int i = 1; i < n; ++i) {
    if (mix.data()[i] > mix.data()[best]) {
      best = i;
    }
  }
  return best;
}

namespace {

// The piece being built by tearPath.
struct t_Piece
{
  std::vector<Path::t_Vertex> outline;
  std::vector<float> flow;
  std::vector<double> z;
  // Grows the three lists together, so flow and height stay matched to the outline vertex by
  // vertex.
  void add(const Path::t_Vertex &p, double zeta, float r)
  {
    outline.push_back(p);
    z.push_back(zeta);
    flow.push_back(r);
  }
  void clear()
  {
    outline.clear();
    flow.clear();
    z.clear();
  }
};

} // namespace

// Walks the samples once as a small state machine. Open collects printed points, Wipe carries the
// piece on past the end of its share without flow, and Gap skips points until the share returns.
// Finished pieces are appended to `pieces`, all with the mixture of this micro-layer.
void MaterialMixing::tearPath(bool toolChoice, const t_LayerPtr &layer, int layerIndex, int micro,
                              const t_PathPtr &path, const t_path_nfo &nfo,
                              std::vector<t_PathPtr> &pieces) const
{
  orn_assert(nfo.uses_mixing);
  const t_layer_nfo &ln = m_Layers[size_t(layerIndex)];
  const t_Mix &mixture = ln.mixtures[size_t(micro)];
  const double T = layer->thickness();
  const float theta = m_Params.minRatio;
  const double W = m_Params.wipeLengthMM;
  const double s = m_Params.xyMMPerInt;
  const bool perimeter = path->isPerimeter();
  const int tool = toolChoice ? largestShare(mixture, m_NumBaseFilaments) : path->getTool();
  // `pieces` may already hold those of other paths; the joining at the end must touch only the
  // ones added from here on.
  const size_t first = pieces.size();
  enum e_State
  {
    e_Open,
    e_Wipe,
    e_Gap
  } state = e_Open;
  t_Piece piece;
  double wipe = 0.0;
  t_Mix lastKept;
  bool broken = false;
  // A piece is cyclic only when it reaches the end of a cyclic path that was never interrupted.
  auto emit = [&](bool atEnd) {
    t_PathPtr out(new Path(piece.outline, PathType(path->getPathType()), tool, path->m_Index,
                           atEnd && !broken && path->isCyclic(), 1.0f, 1.0f));
    out->m_Flow = piece.flow;
    out->m_ZOffset = piece.z;
    for (int i = 0; i < Path::t_Ratios::e_Size; ++i) {
      out->m_MixRatios[i] = mixture.data()[i];
    }
    out->m_HasMixRatios = true;
    pieces.push_back(out);
  };
  const size_t n = nfo.samples.size();
  v2i previous;
  // A sample with no share would sit on what the micro-layers below left
  // there (on the layer below for the first one): a wipe or the end of a
  // piece would then drag the nozzle over the print. Such a point holds at
  // least the height of the last point printed before it.
  double printedZ = -DBL_MAX;
  for (size_t j = 0; j < n; ++j) {
    const v2i P = samplePosition(*path, nfo.samples[j].first, nfo.samples[j].second);
    const t_Mix &shares = nfo.mix_ratios[j];
    const float r = shares.data()[micro];
    float below = 0.0f;
    // Micro-layers printed earlier lie underneath, so their shares set the height. With 0.3 below,
    // a share of 0.5 and a 0.2 mm layer, zeta is (0.8 - 1) * 0.2 = -0.04 mm, measured from the
    // layer's top.
    for (int k = 0; k < micro; ++k) {
      below += shares.data()[k];
    }
    orn_assert(r >= 0.0f);
    const bool printed = r > 0.0f;
    double zeta = (double(below) + double(r) - 1.0) * T;
    auto append = [&] {
      if (printed) {
        printedZ = zeta;
      } else {
        zeta = std::max(zeta, printedZ);
      }
      piece.add(P, zeta, r);
      lastKept = shares;
    };
    auto keep = [&] {
      const float t = nfo.samples[j].second;
      // Testing for the last sample first also guards the read of j + 1 below. Segment ends are
      // kept so the outline keeps its corners.
      if (j + 1 == n || t == 0.0f || t == 1.0f) {
        return true;
      }
      float diff = 0.0f;
      for (int k = 0; k < 5; ++k) {
        diff = std::max(diff, std::fabs(lastKept.data()[k] - nfo.mix_ratios[j + 1].data()[k]));
      }
      // Compares the next sample with the last one kept, so the point just before a change
      // survives. After 0.500, a next share of 0.505 drops this point and 0.510 keeps it, the
      // limit being about 0.0059.
      return diff >= 1.5f / 255.0f;
    };
    auto close = [&] {
      // The unprinted point still ends the piece, with zero flow and at the held height, before
      // the state is reset for a new piece.
      append();
      emit(false);
      piece.clear();
      lastKept = t_Mix();
      broken = true;
      state = e_Gap;
    };
    if (printed) {
      orn_assert(r >= theta);
    }
    switch (state) {
    case e_Open:
    case e_Wipe:
      if (printed) {
        if (keep()) {
          append();
        }
        state = e_Open;
      } else if (state == e_Open && j == 0) {
        // Nothing has been collected yet, so there is no piece to close; the path merely loses its
        // claim to be cyclic.
        broken = true;
        state = e_Gap;
      } else if (state == e_Open && perimeter) {
        // Perimeters get no wipe and end at the first unprinted point.
        close();
      } else if (state == e_Open) {
        append();
        wipe = 0.0;
        state = e_Wipe;
      } else if (wipe < W) {
        // The limit is tested before the step is added, so a wipe can overshoot. With 1.0 mm and
        // steps of 0.4, the length grows to 0.4, 0.8 and 1.2, and the next sample closes the
        // piece. A share that returns during the wipe continues the same piece.
        wipe += std::hypot(double(P[0] - previous[0]), double(P[1] - previous[1])) * s;
        append();
      } else {
        close();
      }
      break;
    case e_Gap:
      if (printed) {
        append();
        state = e_Open;
      }
      break;
    }
    // Updated for skipped samples too, so the wipe length is measured from sample to sample.
    previous = P;
  }
  // A lone point makes no line and is dropped; a piece still wiping is emitted here.
  if (state != e_Gap && piece.outline.size() >= 2) {
    emit(true);
  }
  // Rejoins what the start of a closed path cut in two. If samples 6 to 9 of a perimeter are
  // unprinted, the last piece runs from 10 to the start and the first from there to 6; they become
  // one, and the first is removed.
  if (path->isCyclic() && pieces.size() - first >= 2 &&
      pieces[first]->outline().front() == pieces.back()->outline().back()) {
    pieces.back()->concatenate(*pieces[first]);
    pieces.erase(pieces.begin() + std::ptrdiff_t(first));
  }
}
