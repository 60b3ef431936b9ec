#pragma once
// A CPU stand-in for the GPU dexel buffer of the meshers: the resolved
// fragment lists of analytic solids (spheres, boxes and their unions),
// computed per pixel and axis exactly as the buffer lays them out (24-bit
// keys, packed view-space normals), so that the whole CPU side of the dexel
// meshers can be run and checked without OpenGL.

#include "libcsg/CSGTreeDexelSampledMesher.h"
#include "libcsg/DexelSampling.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace AnalyticDexels {

typedef LibOrn::Math::Tuple<double, 3> t_P;

// Inside intervals [t0, t1] (mm along world axis `axis`) of the line
// through p parallel to that axis, sorted and disjoint, with the outward
// normals at their ends.
struct t_Interval
{
  double t0, t1;
  t_P n0, n1;
};
typedef std::function<std::vector<t_Interval>(const t_P &p, int axis)> t_Solid;

inline t_Solid sphere(const t_P &c, double r)
{
  return [c, r](const t_P &p, int axis) {
    std::vector<t_Interval> out;
    double d2 = 0.0;
    for (int a = 0; a < 3; ++a) {
      if (a != axis) {
        d2 += (p[a] - c[a]) * (p[a] - c[a]);
      }
    }
    if (d2 >= r * r) {
      return out;
    }
    const double h = std::sqrt(r * r - d2);
    t_Interval iv;
    iv.t0 = c[axis] - h;
    iv.t1 = c[axis] + h;
    t_P q0 = p, q1 = p;
    q0[axis] = iv.t0;
    q1[axis] = iv.t1;
    iv.n0 = (q0 - c) / r;
    iv.n1 = (q1 - c) / r;
    out.push_back(iv);
    return out;
  };
}

inline t_Solid box(const t_P &lo, const t_P &hi)
{
  return [lo, hi](const t_P &p, int axis) {
    std::vector<t_Interval> out;
    for (int a = 0; a < 3; ++a) {
      if (a != axis && (p[a] <= lo[a] || p[a] >= hi[a])) {
        return out;
      }
    }
    t_Interval iv;
    iv.t0 = lo[axis];
    iv.t1 = hi[axis];
    iv.n0 = t_P(0.0, 0.0, 0.0);
    iv.n1 = t_P(0.0, 0.0, 0.0);
    iv.n0[axis] = -1.0;
    iv.n1[axis] = 1.0;
    out.push_back(iv);
    return out;
  };
}

inline t_Solid unite(const t_Solid &a, const t_Solid &b)
{
  return [a, b](const t_P &p, int axis) {
    std::vector<t_Interval> all = a(p, axis), more = b(p, axis);
    all.insert(all.end(), more.begin(), more.end());
    std::sort(all.begin(), all.end(), [](const t_Interval &u, const t_Interval &v) { return u.t0 < v.t0; });
    std::vector<t_Interval> out;
    for (const t_Interval &iv : all) {
      if (!out.empty() && iv.t0 <= out.back().t1) {
        if (iv.t1 > out.back().t1) {
          out.back().t1 = iv.t1;
          out.back().n1 = iv.n1;
        }
      } else {
        out.push_back(iv);
      }
    }
    return out;
  };
}

// a less b: b's inside intervals cut out of a's, their ends facing the
// other way.
inline t_Solid subtract(const t_Solid &a, const t_Solid &b)
{
  return [a, b](const t_P &p, int axis) {
    std::vector<t_Interval> out = a(p, axis);
    for (const t_Interval &cut : b(p, axis)) {
      std::vector<t_Interval> kept;
      for (const t_Interval &iv : out) {
        if (cut.t1 <= iv.t0 || cut.t0 >= iv.t1) {
          kept.push_back(iv);
          continue;
        }
        if (iv.t0 < cut.t0) {
          kept.push_back(t_Interval{iv.t0, cut.t0, iv.n0, cut.n0 * -1.0});
        }
        if (cut.t1 < iv.t1) {
          kept.push_back(t_Interval{cut.t1, iv.t1, cut.n1 * -1.0, iv.n1});
        }
      }
      out.swap(kept);
    }
    return out;
  };
}

// The data word of an outward world normal seen along axis.
inline uint32_t packNormal(const t_P &n, int axis)
{
  // view = R_a world: axis 0 (x, y, z), 1 (z, x, y), 2 (y, z, x).
  const t_P v = axis == 0 ? n : (axis == 1 ? t_P(n.z, n.x, n.y) : t_P(n.y, n.z, n.x));
  const uint32_t x = uint32_t(std::lround((v.x * 0.5 + 0.5) * 127.0)) & 127u;
  const uint32_t y = uint32_t(std::lround((v.y * 0.5 + 0.5) * 255.0)) & 255u;
  return (v.z > 0.0 ? 0x80000000u : 0u) | (x << 24) | (y << 16);
}

// The fragments of pixel (i, j) of the view along axis of a sampling frame.
inline std::vector<DexelSampling::t_Fragment>
column(const t_Solid &solid, const DexelSampling::t_SamplingFrame &f, int axis, int i, int j)
{
  const double v = double(f.cubeSize) / double(f.resolution);
  const t_P origin(f.center.x - f.cubeSize / 2.0, f.center.y - f.cubeSize / 2.0,
                   f.center.z - f.cubeSize / 2.0);
  const t_P g = DexelSampling::viewToGrid<double>(axis, i + 0.5, j + 0.5, 0.0);
  const t_P p = origin + g * v;
  const int along = DexelSampling::depthAxis(axis);
  std::vector<DexelSampling::t_Fragment> out;
  auto add = [&](double t, const t_P &n) {
    const double cells = (t - origin[along]) / v;
    double d = std::round(cells * double(DexelSampling::c_DepthSpan) / double(f.resolution));
    d = std::min(std::max(d, 1.0), double(DexelSampling::c_DepthSpan));
    out.push_back(DexelSampling::t_Fragment{DexelSampling::c_DepthSpan - uint32_t(d), packNormal(n, axis)});
  };
  for (const t_Interval &iv : solid(p, along)) {
    add(iv.t0, iv.n0);
    add(iv.t1, iv.n1);
  }
  return out;
}

// Steps 1 to 3 of a dexel mesher on the CPU: framed on `box` at voxel v,
// sampled from the solid, active cubes collected; m_Step is then 4.
template <class T>
void sample(CSGTreeDexelSampledMesher<T> &mesher, const t_Solid &solid, const DexelSampling::t_Box &box,
            float v)
{
  const DexelSampling::t_SamplingFrame f = DexelSampling::samplingFrame(box, v);
  mesher.setFrame(f);
  mesher.initGrids();
  for (int axis = 0; axis < 3; ++axis) {
    for (int j = 0; j < f.resolution; ++j) {
      for (int i = 0; i < f.resolution; ++i) {
        mesher.sampleColumn(axis, i, j, column(solid, f, axis, i, j));
      }
    }
  }
  mesher.stepActiveCubes();
}

} // namespace AnalyticDexels
