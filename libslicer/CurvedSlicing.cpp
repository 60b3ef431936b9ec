#include "libslicer/CurvedSlicing.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <iostream>
#include <new>
#include <vector>

namespace {

const int c_Dx[4] = {-1, 0, 1, 0};
const int c_Dy[4] = {0, -1, 0, 1};

// The part of the grid the solve spans: the covered pixels and a margin.
struct t_Region
{
  int xlo = 0, xhi = 0, ylo = 0, yhi = 0; // [lo, hi)
  int width() const { return xhi - xlo; }
  int height() const { return yhi - ylo; }
  bool contains(int x, int y) const { return x >= xlo && x < xhi && y >= ylo && y < yhi; }
  size_t index(int x, int y) const { return size_t(y - ylo) * size_t(width()) + size_t(x - xlo); }
  size_t size() const { return size_t(width()) * size_t(height()); }
};

class HeightGrid
{
public:
  explicit HeightGrid(CurvedSlicingPlan::t_Heights &h) : m_H(h), m_Res(int(h.xsize())) {}
  int res() const { return m_Res; }
  int32_t &at(int x, int y) { return m_H.at(x, y); }
  bool covered(int x, int y) const
  {
    return x >= 0 && y >= 0 && x < m_Res && y < m_Res && m_H.at(x, y) < CurvedSlicingPlan::c_NoSurface;
  }
  // Covered, and no covered 4-neighbour differs by more than thr.
  bool smooth(int x, int y, int thr) const
  {
    if (!covered(x, y)) {
      return false;
    }
    for (int k = 0; k < 4; ++k) {
      const int nx = x + c_Dx[k], ny = y + c_Dy[k];
      if (covered(nx, ny) && std::abs(int64_t(m_H.at(x, y)) - int64_t(m_H.at(nx, ny))) > thr) {
        return false;
      }
    }
    return true;
  }

private:
  CurvedSlicingPlan::t_Heights &m_H;
  int m_Res;
};

// Labels the smooth pixels of the region by 4-connected component (-1
// elsewhere), seeds in scan order; returns the number of components.
int labelComponents(const HeightGrid &g, const t_Region &r, int thr, std::vector<int> &label)
{
  label.assign(r.size(), -1);
  std::vector<char> smooth(r.size(), 0);
  for (int y = r.ylo; y < r.yhi; ++y) {
    for (int x = r.xlo; x < r.xhi; ++x) {
      smooth[r.index(x, y)] = g.smooth(x, y, thr) ? 1 : 0;
    }
  }
  int n = 0;
  std::deque<std::pair<int, int>> queue;
  for (int y = r.ylo; y < r.yhi; ++y) {
    for (int x = r.xlo; x < r.xhi; ++x) {
      if (!smooth[r.index(x, y)] || label[r.index(x, y)] != -1) {
        continue;
      }
      label[r.index(x, y)] = n;
      queue.emplace_back(x, y);
      while (!queue.empty()) {
        const std::pair<int, int> p = queue.front();
        queue.pop_front();
        for (int k = 0; k < 4; ++k) {
          const int nx = p.first + c_Dx[k], ny = p.second + c_Dy[k];
          if (r.contains(nx, ny) && smooth[r.index(nx, ny)] && label[r.index(nx, ny)] == -1) {
            label[r.index(nx, ny)] = n;
            queue.emplace_back(nx, ny);
          }
        }
      }
      ++n;
    }
  }
  return n;
}

typedef Eigen::SparseMatrix<double> t_Sparse;

// The coarse problem of the iterative route holds about this many unknowns
// (its factor stays a few MB).
const int c_CoarseUnknowns = 30000;
// Conjugate gradients settle a 60 mm part at 0.05 mm pixels in some 70
// steps; a solve that has not met its goal by then is factorised instead.
const int c_MaxIterations = 1000;

// The normal matrix is symmetric and positive definite (every unknown is
// tied to a component through its neighbours; its lower half is stored): a
// Cholesky factor over a minimum-degree ordering.
Eigen::VectorXd solveDirect(const t_Sparse &AtA, const Eigen::VectorXd &Atb)
{
  Eigen::SimplicialLDLT<t_Sparse, Eigen::Lower, Eigen::AMDOrdering<int>> ldlt;
  ldlt.compute(AtA);
  if (ldlt.info() != Eigen::Success) {
    throw LibOrn::Errors::Fatal(
        "[prepareCurvedSlicing] the height field of %d unknown(s) could not be solved", int(AtA.rows()));
  }
  return ldlt.solve(Atb);
}

// Conjugate gradients preconditioned by an incomplete Cholesky factor plus
// a coarse correction: the pixels gathered by blocks of b x b (each
// component offset alone), that problem factorised whole.  The fill is
// smooth over long distances, which the coarse problem settles, and the
// incomplete factor the detail; memory stays a few times the matrix, where
// the whole factor of a 30 mm part at 0.05 mm pixels takes over 100 MB and
// of a 60 mm part over 600 MB and minutes.  Falls back to solveDirect when
// the iteration does not converge.
Eigen::VectorXd solveTwoLevel(const t_Sparse &AtA, const Eigen::VectorXd &Atb, const t_Region &r,
                              const std::vector<int> &id, int M, int N)
{
  const int n = int(AtA.rows());
  const int b = std::max(2, int(std::ceil(std::sqrt(double(M) / double(c_CoarseUnknowns)))));
  std::vector<int> agg(size_t(n), -1);
  int coarse = 0;
  {
    const int bw = (r.width() + b - 1) / b;
    std::vector<int> block(size_t(bw) * size_t((r.height() + b - 1) / b), -1);
    for (int y = r.ylo; y < r.yhi; ++y) {
      for (int x = r.xlo; x < r.xhi; ++x) {
        const int cid = id[r.index(x, y)];
        if (cid >= 0) {
          int &k = block[size_t((y - r.ylo) / b) * size_t(bw) + size_t((x - r.xlo) / b)];
          k = k < 0 ? coarse++ : k;
          agg[size_t(cid)] = k;
        }
      }
    }
    for (int k = 0; k + 1 < N; ++k) {
      agg[size_t(M + k)] = coarse++;
    }
  }
  // P^T A P over the lower half: an off-diagonal entry inside one aggregate
  // stands for itself and its mirror on that aggregate's diagonal.
  std::vector<Eigen::Triplet<double>> entries;
  entries.reserve(size_t(AtA.nonZeros()));
  for (int j = 0; j < n; ++j) {
    for (t_Sparse::InnerIterator it(AtA, j); it; ++it) {
      const int a = agg[size_t(it.row())], c = agg[size_t(j)];
      if (it.row() != j && a == c) {
        entries.emplace_back(a, a, 2.0 * it.value());
      } else {
        entries.emplace_back(std::max(a, c), std::min(a, c), it.value());
      }
    }
  }
  t_Sparse Ac(coarse, coarse);
  Ac.setFromTriplets(entries.begin(), entries.end());
  entries.clear();
  entries.shrink_to_fit();
  Eigen::SimplicialLDLT<t_Sparse, Eigen::Lower, Eigen::AMDOrdering<int>> coarseFactor(Ac);
  Eigen::IncompleteCholesky<double, Eigen::Lower, Eigen::NaturalOrdering<int>> detail(AtA);
  if (coarseFactor.info() != Eigen::Success || detail.info() != Eigen::Success) {
    return solveDirect(AtA, Atb);
  }
  Eigen::VectorXd rc(coarse);
  auto precondition = [&](const Eigen::VectorXd &res) {
    rc.setZero();
    for (int i = 0; i < n; ++i) {
      rc[agg[size_t(i)]] += res[i];
    }
    const Eigen::VectorXd xc = coarseFactor.solve(rc);
    Eigen::VectorXd z = detail.solve(res);
    for (int i = 0; i < n; ++i) {
      z[i] += xc[agg[size_t(i)]];
    }
    return z;
  };
  const auto A = AtA.selfadjointView<Eigen::Lower>();
  Eigen::VectorXd x = precondition(Atb);
  Eigen::VectorXd res = Atb - A * x;
  Eigen::VectorXd z = precondition(res);
  Eigen::VectorXd p = z;
  double rz = res.dot(z);
  // Heights are rounded to whole raw units (of up to 2^24): a residual this
  // small leaves them as the exact solution would.
  const double goal = 1e-12 * Atb.norm();
  for (int it = 0; res.norm() > goal; ++it) {
    if (it == c_MaxIterations) {
      return solveDirect(AtA, Atb);
    }
    const Eigen::VectorXd Ap = A * p;
    const double alpha = rz / p.dot(Ap);
    x += alpha * p;
    res -= alpha * Ap;
    z = precondition(res);
    const double next = res.dot(z);
    p = z + (next / rz) * p;
    rz = next;
  }
  return x;
}

// Least squares over the unknown pixels (ids 0 .. M - 1) and the offsets of
// components 1 .. N - 1 (unknowns M .. M + N - 2): every unknown pixel lies
// at the height of each neighbour, a component's neighbour shifted by the
// component's offset.  Each equation has the coefficient +1 on its pixel
// and at most one -1, so the normal equations are assembled directly (the
// lower half of A^T A and A^T b), never the taller A.
Eigen::VectorXd solveUnknowns(HeightGrid &g, const t_Region &r, const std::vector<int> &label,
                              const std::vector<int> &id, int M, int N, int directUnknowns)
{
  const int unknowns = M + N - 1;
  std::vector<Eigen::Triplet<double>> entries;
  entries.reserve(size_t(unknowns) * 3);
  Eigen::VectorXd diagonal = Eigen::VectorXd::Zero(unknowns);
  Eigen::VectorXd Atb = Eigen::VectorXd::Zero(unknowns);
  // One equation: x[c] - x[j] = b, or x[c] = b when j < 0.
  auto equation = [&](int c, int j, double b) {
    diagonal[c] += 1.0;
    Atb[c] += b;
    if (j >= 0) {
      diagonal[j] += 1.0;
      Atb[j] -= b;
      entries.emplace_back(std::max(c, j), std::min(c, j), -1.0);
    }
  };
  for (int y = r.ylo; y < r.yhi; ++y) {
    for (int x = r.xlo; x < r.xhi; ++x) {
      const int cid = id[r.index(x, y)];
      if (cid < 0) {
        continue;
      }
      orn_assert(cid > -1 && cid < unknowns);
      bool in_eqn = false;
      for (int k = 0; k < 4; ++k) {
        const int nx = x + c_Dx[k], ny = y + c_Dy[k];
        if (!r.contains(nx, ny)) {
          continue;
        }
        const int nid = id[r.index(nx, ny)];
        if (nid < 0) {
          const int comp = label[r.index(nx, ny)];
          orn_assert(comp > -1);
          equation(cid, comp >= 1 ? M + comp - 1 : -1, double(g.at(nx, ny)));
        } else {
          orn_assert(nid > -1);
          equation(cid, nid, 0.0);
        }
        in_eqn = true;
      }
      orn_assert(in_eqn);
    }
  }
  for (int i = 0; i < unknowns; ++i) {
    entries.emplace_back(i, i, diagonal[i]);
  }
  diagonal.resize(0);
  Eigen::SparseMatrix<double> AtA(unknowns, unknowns);
  AtA.setFromTriplets(entries.begin(), entries.end());
  entries.clear();
  entries.shrink_to_fit();
  std::cerr << "solving ...";
  Eigen::VectorXd x =
      unknowns <= directUnknowns ? solveDirect(AtA, Atb) : solveTwoLevel(AtA, Atb, r, id, M, N);
  std::cerr << " done.\n";
  for (int k = 1; k < N; ++k) {
    std::cerr << "- comp " << k << " offset: " << x[M + k - 1] << "\n";
  }
  return x;
}

// Lowers every pixel that lies more than L above an interior neighbour to
// that neighbour + L, until nothing changes.  The result is the largest
// field not above the input with that property, whatever the order of
// visits: sweeps alternate direction so that a cap travels the whole grid
// in a few sweeps instead of one pixel per sweep.
void limitSlope(HeightGrid &g, int64_t L)
{
  const int res = g.res();
  if (res < 3) {
    return;
  }
  bool changed = true;
  for (int sweep = 0; changed; ++sweep) {
    changed = false;
    const bool forward = sweep % 2 == 0;
    for (int i = 0; i < res; ++i) {
      const int y = forward ? i : res - 1 - i;
      for (int j = 0; j < res; ++j) {
        const int x = forward ? j : res - 1 - j;
        int64_t best = g.at(x, y);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int px = x + dx, py = y + dy;
            if ((dx == 0 && dy == 0) || px < 1 || py < 1 || px > res - 2 || py > res - 2) {
              continue;
            }
            best = std::min(best, int64_t(g.at(px, py)) + L);
          }
        }
        if (best < g.at(x, y)) {
          g.at(x, y) = int32_t(best);
          changed = true;
        }
      }
    }
  }
}

// The raw difference of a maxSlope step over one pixel, kept where 2 thr
// and a height still fit an int.
int slopeThreshold(double pixelSizeMM, double maxSlope, double zExtentMM)
{
  const double t = std::floor(pixelSizeMM * maxSlope * 16777216.0 / zExtentMM);
  if (!(t > 0.0)) {
    return 0;
  }
  return t > double(1 << 26) ? (1 << 26) : int(t);
}

} // namespace

uint32_t CurvedSlicingPlan::heightAt(int x, int y) const
{
  const int res = resolution();
  if (res == 0) {
    return 0;
  }
  x = std::max(0, std::min(res - 1, x));
  y = std::max(0, std::min(res - 1, y));
  return uint32_t(std::max(0, m_Heights.at(x, y)));
}

void CurvedSlicingPlan::gradientField(t_Gradient &out, double scale) const
{
  out.erase();
  const int w = int(m_Heights.xsize()), h = int(m_Heights.ysize());
  if (w == 0 || h == 0) {
    return;
  }
  out.allocate(uint32_t(w), uint32_t(h));
  const double c = scale / m_PixelSizeMM * 0.5;
  auto H = [&](int x, int y) {
    return double(m_Heights.at(std::max(0, std::min(w - 1, x)), std::max(0, std::min(h - 1, y))));
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      out.at(x, y) = LibOrn::Math::Tuple<float, 2>(float(c * (H(x + 1, y) - H(x - 1, y))),
                                                   float(c * (H(x, y + 1) - H(x, y - 1))));
    }
  }
}

CurvedSlicingPlanner::CurvedSlicingPlanner(const LibOrn::Geometry::AAB<3, float> &box, double thickness)
    : UniformSlicingPlanner(box, thickness)
{
  m_Curved.m_Slices = m_Plan.m_Slices;
  m_Curved.m_Z0 = m_Plan.m_Z0;
  m_Curved.m_Thickness = m_Plan.m_Thickness;
  m_Curved.m_Origin = LibOrn::Math::Tuple<float, 2>(0.0f, 0.0f);
}

int64_t completeCurvedHeights(CurvedSlicingPlan &plan, double zExtentMM, double maxSlope, int directUnknowns)
{
  HeightGrid g(plan.m_Heights);
  const int res = g.res();
  // The covered box, grown by two pixels; the last row and column stay out.
  int xmin = INT_MAX, ymin = INT_MAX, xmax = -INT_MAX, ymax = -INT_MAX;
  for (int y = 0; y < res; ++y) {
    for (int x = 0; x < res; ++x) {
      if (g.covered(x, y)) {
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
      }
    }
  }
  if (xmin > xmax) {
    // Nothing to follow: flat layers.
    std::cerr << "found 0 connected components.\n";
    for (int y = 0; y < res; ++y) {
      for (int x = 0; x < res; ++x) {
        g.at(x, y) = 0;
      }
    }
    return 0;
  }
  t_Region r;
  r.xlo = std::max(xmin - 2, 0);
  r.xhi = std::min(xmax + 2, res - 1);
  r.ylo = std::max(ymin - 2, 0);
  r.yhi = std::min(ymax + 2, res - 1);
  if (r.width() <= 0 || r.height() <= 0) {
    // A grid of one pixel: the region is empty and the pixel is the field.
    r.xhi = r.xlo + 1;
    r.yhi = r.ylo + 1;
  }
  const int thr = slopeThreshold(plan.m_PixelSizeMM, maxSlope, zExtentMM);

  std::vector<int> label;
  const int N = labelComponents(g, r, thr, label);
  std::cerr << "found " << N << " connected components.\n";
  std::vector<int> id(r.size(), -1);
  int M = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    if (label[i] == -1) {
      id[i] = M++;
    }
  }
  Eigen::VectorXd solution;
  if (N == 0) {
    // No surface is smooth enough to follow (a slope limit of 0 on a curved
    // top, say): nothing anchors a solve, so the layers stay flat.
    for (int y = 0; y < res; ++y) {
      for (int x = 0; x < res; ++x) {
        g.at(x, y) = 0;
      }
    }
    return 0;
  }
  if (M + N - 1 > 0) {
    solution = solveUnknowns(g, r, label, id, M, N, directUnknowns);
  }

  // The tops the scene gave are overwritten below but measure the rise at
  // the end.  Without a grid's worth more memory: from here on a region
  // pixel of component k is told by id -2 - k alone, and `label` keeps the
  // tops of the region; the covered pixels beyond it (the grid's last row
  // and column) are listed apart.
  for (int y = r.ylo; y < r.yhi; ++y) {
    for (int x = r.xlo; x < r.xhi; ++x) {
      const size_t i = r.index(x, y);
      if (id[i] < 0) {
        id[i] = -2 - label[i];
      }
      label[i] = g.at(x, y);
    }
  }
  std::vector<std::pair<std::pair<int, int>, int32_t>> topsBeyond;
  for (int y = 0; y < res; ++y) {
    for (int x = 0; x < res; ++x) {
      if (!r.contains(x, y) && g.covered(x, y)) {
        topsBeyond.push_back(std::make_pair(std::make_pair(x, y), g.at(x, y)));
      }
    }
  }

  // Rounded, not truncated: a solution of 4999.9999 for a neighbour's 5000
  // would otherwise sink the filled pixels below the top they continue.
  auto solved = [&solution](int i) { return int32_t(std::lround(solution[i])); };
  int64_t lowest = INT64_MAX;
  for (int y = 0; y < res; ++y) {
    for (int x = 0; x < res; ++x) {
      const int cx = std::min(std::max(x, r.xlo), r.xhi - 1);
      const int cy = std::min(std::max(y, r.ylo), r.yhi - 1);
      const size_t ci = r.index(cx, cy);
      if (id[ci] >= 0) {
        g.at(x, y) = solved(id[ci]);
        plan.m_SurfaceMask.at(x, y) = 0;
      } else if (id[ci] <= -3) {
        g.at(x, y) = solved(M + (-2 - id[ci]) - 1) + g.at(cx, cy);
      }
      lowest = std::min(lowest, int64_t(g.at(x, y)));
    }
  }
  for (int y = 0; y < res; ++y) {
    for (int x = 0; x < res; ++x) {
      g.at(x, y) = int32_t(int64_t(g.at(x, y)) - lowest);
    }
  }
  std::cerr << "postprocessing ...";
  limitSlope(g, 2 * int64_t(thr));
  std::cerr << " done.\n";

  int64_t rise = 0;
  for (int y = r.ylo; y < r.yhi; ++y) {
    for (int x = r.xlo; x < r.xhi; ++x) {
      const int32_t top = label[r.index(x, y)];
      if (top < CurvedSlicingPlan::c_NoSurface) {
        rise = std::max(rise, int64_t(g.at(x, y)) - int64_t(top));
      }
    }
  }
  for (const auto &t : topsBeyond) {
    rise = std::max(rise, int64_t(g.at(t.first.first, t.first.second)) - int64_t(t.second));
  }
  return rise;
}

void raiseCurvedPlan(CurvedSlicingPlan &plan, float zBottom, float zTop, int64_t rise)
{
  plan.m_FieldBottom = zBottom;
  plan.m_FieldTop = zTop;
  const double H = double(zTop) - double(zBottom);
  const double t = plan.m_Thickness;
  if (rise <= 0 || !(H > 0.0) || plan.m_Slices.empty() || !(t > 0.0) || !std::isfinite(t)) {
    return;
  }
  // The highest lifted top, mm.
  const double lifted = double(zTop) + double(rise) * H / 16777216.0;
  const double last = plan.m_Slices.back().top;
  const double more = std::ceil((lifted - last) / t) + 1.0;
  if (more > double(UniformSlicingPlanner::c_MaxSlices - plan.numSlices())) {
    throw LibOrn::Errors::Fatal(
        "[prepareCurvedSlicing] the curved layers lift the part %g mm above its top: sliced at %g mm that "
        "makes more than %lld slices",
        lifted - double(zTop), t, UniformSlicingPlanner::c_MaxSlices);
  }
  // Fragments and heights are whole raw units: a lifted top must stay a few
  // of them below the range's top, or the slicer would keep it unlifted.
  auto spare = [&](float top) {
    return (double(top) - lifted) * 16777216.0 / (double(top) - double(zBottom));
  };
  while (!(spare(float(plan.m_Slices.back().top)) >= 4.0)) {
    t_slice_position s;
    s.bottom = plan.m_Slices.back().top;
    s.top = s.bottom + t;
    plan.m_Slices.push_back(s);
    ++plan.m_RaisedSlices;
  }
  const float top = float(plan.m_Slices.back().top);
  plan.m_FieldTop = top;
  const double scale = H / (double(top) - double(zBottom));
  int32_t *h = plan.m_Heights.raw();
  for (size_t i = 0, n = plan.m_Heights.size(); i < n; ++i) {
    h[i] = int32_t(std::llround(double(h[i]) * scale));
  }
}

void prepareCurvedSlicing(LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> buffer, int numTiles, int tileRes,
                          const LibOrn::Geometry::AAB<3, float> &box, double pixelSizeMM, double maxSlope,
                          CurvedSlicingPlan *plan)
{
  orn_assert(plan != nullptr && numTiles > 0 && tileRes > 0);
  const int64_t res = int64_t(numTiles) * int64_t(tileRes);
  // A plan prepared before starts again from the slices it was planned with.
  plan->m_Slices.resize(plan->m_Slices.size() - size_t(std::min(plan->m_RaisedSlices, plan->numSlices())));
  plan->m_RaisedSlices = 0;
  raiseCurvedPlan(*plan, box.mins.z, box.maxs.z, 0);
  try {
    plan->m_Heights.erase();
    plan->m_SurfaceMask.erase();
    plan->m_Heights.allocate(uint32_t(res), uint32_t(res));
    plan->m_SurfaceMask.allocate(uint32_t(res), uint32_t(res));
  } catch (const std::bad_alloc &) {
    plan->m_Heights.erase();
    plan->m_SurfaceMask.erase();
    throw LibOrn::Errors::Fatal(
        "[prepareCurvedSlicing] could not allocate enough memory for curved slicing.");
  }
  std::fill(plan->m_Heights.raw(), plan->m_Heights.raw() + res * res, CurvedSlicingPlan::c_NoSurface);
  std::fill(plan->m_SurfaceMask.raw(), plan->m_SurfaceMask.raw() + res * res, (unsigned char)1);
  plan->m_Origin = LibOrn::Math::Tuple<float, 2>(box.mins.x, box.mins.y);
  plan->m_PixelSizeMM = pixelSizeMM;
  if (!(maxSlope > 0.0)) {
    // The slope cap would flatten whatever the scene gave.
    std::fill(plan->m_Heights.raw(), plan->m_Heights.raw() + res * res, 0);
    return;
  }

  const float p = float(pixelSizeMM);
  for (int ty = 0; ty < numTiles; ++ty) {
    for (int tx = 0; tx < numTiles; ++tx) {
      LibOrn::Geometry::AAB<3, float> tile;
      tile.mins = LibOrn::Math::Tuple<float, 3>(plan->m_Origin.x + float(tx * tileRes) * p,
                                                plan->m_Origin.y + float(ty * tileRes) * p, box.mins.z);
      tile.maxs = LibOrn::Math::Tuple<float, 3>(plan->m_Origin.x + float((tx + 1) * tileRes) * p,
                                                plan->m_Origin.y + float((ty + 1) * tileRes) * p, box.maxs.z);
      DexelBuffer::dexelizeTreeNodeSub(buffer, tile, tileRes);
      DexelBuffer &dx = *buffer;
      orn_assert(int(dx.getStaxelRes()) == tileRes);
      dx.resolveSelf(0.001f);
      dx.beginCPUAccess();
      for (int i = 0; i < tileRes; ++i) {
        for (int j = 0; j < tileRes; ++j) {
          // Records run from the lowest to the highest: the last one is the
          // top of the solid.
          for (unsigned r = dx.cpuFirstFragment(unsigned(i), unsigned(j)); r != 0;
               r = dx.cpuNextFragment(r)) {
            plan->m_Heights.at(tx * tileRes + i, ty * tileRes + j) = int32_t(dx.cpuFragmentDepthRaw(r));
          }
        }
      }
      dx.endCPUAccess();
    }
  }
  const int64_t rise = completeCurvedHeights(*plan, double(box.maxs.z) - double(box.mins.z), maxSlope);
  raiseCurvedPlan(*plan, box.mins.z, box.maxs.z, rise);
}
