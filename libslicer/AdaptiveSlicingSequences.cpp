// Layer sequence programming over the optimiser's error table: for every
// count n, the stack of n layers with the smallest summed error from at or
// below the part's bottom to at or above its top.

#include "libslicer/AdaptiveSlicingOptimizer.h"

#include "LibOrn/CppHelpers/Console.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>

// Keeps one value and one start per run, between two guard runs of -1 that begin at -1 and at the
// row's size. The choices -1, -1, 3, 3, 5 give values -1, 3, 5, -1 with starts -1, 2, 4, 5.
AdaptiveSlicingOptimizer::CompressedRow::CompressedRow(const std::vector<int16_t> &choices)
{
  m_Size = int(choices.size());
  m_Values.push_back(-1);
  m_Starts.push_back(-1);
  int16_t previous = -1;
  for (int p = 0; p < m_Size; ++p) {
    if (choices[size_t(p)] != previous) {
      previous = choices[size_t(p)];
      m_Values.push_back(previous);
      m_Starts.push_back(p);
    }
  }
  m_Values.push_back(-1);
  m_Starts.push_back(m_Size);
}

// Binary search for the last run starting at or before f. With starts -1, 2, 4, 5, position 3
// falls in the run from 2. Positions below 0 or past the end land in a guard run and give -1, so
// callers need no range check.
int16_t AdaptiveSlicingOptimizer::CompressedRow::lookup(int f) const
{
  if (m_Starts.empty()) {
    return -1;
  }
  size_t lo = 0, hi = m_Starts.size() - 1;
  while (lo + 1 < hi) {
    const size_t mid = (lo + hi) / 2;
    if (f >= m_Starts[mid]) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return f < m_Starts[hi] ? m_Values[lo] : m_Values[hi];
}

void AdaptiveSlicingOptimizer::optimize_slice_sequences(int D)
{
  const t_slicing_table &T = *m_Table;
  const int nmin = T.nmin, nmax = T.nmax, K = T.K;
  const double t = T.t;
  const double zlo = double(T.tightBox.mins.z), zhi = double(T.tightBox.maxs.z);
  const int cols = nmax - nmin + 1;
  // A difference of cols exceeds any between two columns, so a negative D leaves the choice free.
  const int Db = D >= 0 ? D : cols;
  const int P = K + 2 * nmax;
  // Number of thinnest layers that span the part. One more is tried below, since a stack may begin
  // under zlo; rows and best therefore have N + 2 entries, from 0 to N + 1.
  const int N = int(std::ceil((zhi - zlo) / (double(nmin) * t)));
  // A holds, per end position, the smallest error of stacks of n - 1 layers, and B receives that
  // for n layers. DBL_MAX marks a position no stack reaches.
  std::vector<double> A(size_t(P), DBL_MAX), B(size_t(P), DBL_MAX);
  std::vector<int16_t> choice(size_t(P), -1), prev;
  std::unique_ptr<t_slice_sequences> seq(new t_slice_sequences());
  seq->rows.reserve(size_t(N) + 2);
  seq->best.assign(size_t(N) + 2, -1);
  seq->rows.emplace_back(choice);

  // One layer: from every bottom at or below zlo, ending above it.
  for (int r = 0; r <= nmax; ++r) {
    const double b = zlo + double(r - nmax) * t;
    for (int c = 0; c < cols; ++c) {
      const double e = b + double(nmin + c) * t;
      const int p = r + nmin + c;
      // The strict comparison keeps the first candidate when errors are equal, here the one with
      // the lowest bottom.
      if (e > zlo && T.at(r, c) < A[size_t(p)]) {
        A[size_t(p)] = T.at(r, c);
        choice[size_t(p)] = int16_t(c);
      }
    }
  }
  seq->rows.emplace_back(choice);

  LibOrn::CppHelpers::Console::progressTextInit(unsigned(std::max(1, N)));
  for (int n = 2; n <= N + 1; ++n) {
    LibOrn::CppHelpers::Console::progressTextUpdate(unsigned(n - 2));
    m_Progress.exchange(float(0.5 + 0.5 * double(n - 2) / double(std::max(1, N))));
    prev.swap(choice);
    choice.assign(size_t(P), -1);
    std::fill(B.begin(), B.end(), DBL_MAX);
    for (int r = 0; r < K + nmax; ++r) {
      const double a = A[size_t(r)];
      // The skip also keeps cp valid: prev holds -1 for such positions.
      if (a == DBL_MAX) {
        continue; // no sequence ends here: it never extends
      }
      const int cp = prev[size_t(r)];
      // The smoothness bound is taken against the last layer of the one stack kept at r. For cp =
      // 4, Db = 1 and 10 columns, c runs from 3 to 5.
      const int cLast = std::min(cp + Db, cols - 1);
      for (int c = std::max(cp - Db, 0); c <= cLast; ++c) {
        // The largest r is K + nmax - 1 and the thickest layer adds nmax, so p stays at most P -
        // 1.
        const int p = r + nmin + c;
        const double v = a + T.at(r, c);
        if (v < B[size_t(p)]) {
          B[size_t(p)] = v;
          choice[size_t(p)] = int16_t(c);
        }
      }
    }
    int best = -1;
    for (int p = 0; p < P; ++p) {
      // Only ends at or above the part's top count. Of equal errors the lowest end wins.
      if (zlo + double(p - nmax) * t >= zhi && B[size_t(p)] < DBL_MAX &&
          (best < 0 || B[size_t(p)] < B[size_t(best)])) {
        best = p;
      }
    }
    seq->best[size_t(n)] = best;
    seq->rows.emplace_back(choice);
    A.swap(B);
  }
  LibOrn::CppHelpers::Console::progressTextEnd();
  m_Sequences = std::move(seq);
}

void AdaptiveSlicingOptimizer::get_best_sequence(int n,
                                                 std::vector<std::tuple<double, double, double>> &out) const
{
  if (m_Sequences == nullptr || m_Table == nullptr) {
    return;
  }
  const t_slice_sequences &S = *m_Sequences;
  const int counts = int(S.best.size());
  // A count at or past the last has no row to read.
  if (n >= counts) {
    return;
  }
  int i = n < 0 ? 0 : n;
  while (i < counts && S.best[size_t(i)] < 0) {
    ++i;
  }
  if (i >= counts) {
    std::cerr << "<no solution>" << std::endl;
    return;
  }
  const double t = m_Table->t, zlo = double(m_Table->tightBox.mins.z);
  const int nmin = m_Table->nmin, nmax = m_Table->nmax;
  const size_t first = out.size();
  // Walks the stack from its top down: the row for i layers names the last thickness, and the rest
  // is looked up in row i - 1. With nmin = 2, nmax = 4, t = 0.1 and zlo = 0, f = 10 and c = 1 give
  // a layer of 0.3 mm whose bottom is at 0.1 * (7 - 4) = 0.3 mm.
  int f = S.best[size_t(i)];
  int c = S.rows[size_t(i)].lookup(f);
  while (c >= 0 && i > 0) {
    const int k = nmin + c;
    f -= k;
    const double bottom = t * double(f - nmax) + zlo;
    out.emplace_back(bottom, double(k) * t, bottom + double(k) * 0.5 * t);
    --i;
    c = S.rows[size_t(i)].lookup(f);
  }
  // Only the layers added here are turned round; what the caller already had in `out` keeps its
  // order.
  std::reverse(out.begin() + long(first), out.end());
}

std::pair<int, int> AdaptiveSlicingOptimizer::get_best_sequence_first_last() const
{
  const int counts = m_Sequences == nullptr ? 0 : int(m_Sequences->best.size());
  int first = counts, last = 0;
  for (int n = 0; n < counts; ++n) {
    if (m_Sequences->best[size_t(n)] >= 0) {
      first = std::min(first, n);
      last = n;
    }
  }
  return std::make_pair(first, last);
}
