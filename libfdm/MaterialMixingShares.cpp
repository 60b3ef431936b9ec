// Colour mixing: the base mixtures of each layer (pure filaments, or the
// corners of a small simplex around the colours the layer asks for), the
// share of each micro-layer at every sample, and the print order of the
// micro-layers against the layer below.

#include "libfdm/MaterialMixing.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Math/PCA.h"
#include "LibOrn/System/Time.h"
#include "libfdm/MetricsFDM.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

using namespace LibOrn::CppHelpers::Console;

namespace {

// Expresses the colours of mixed paths as blends of a few base mixtures, one per micro-layer.
// solve_base_mixtures fills each layer with pure filaments, or with the corners optimisedMixtures
// finds through a principal component analysis, and solveShares then writes each sample as shares
// of them. solve_ordering needs those finished mixtures and shares: it walks the layers upward and
// keeps the permutation evaluateOrdering scores highest. The steps communicate through m_Layers,
// where entry k of a share vector belongs to mixture k of the same layer.
bool lexicographicLess(const MaterialMixing::t_Mix &a, const MaterialMixing::t_Mix &b)
{
  return std::lexicographical_compare(a.data(), a.data() + 5, b.data(), b.data() + 5);
}

// Layer i's mixtures after the optimiser when the colours allow fewer
// micro-layers than filaments; false keeps the pure filaments.
bool optimisedMixtures(MaterialMixing &mm, std::vector<MaterialMixing::t_Mix> colors,
                       MaterialMixing::t_layer_nfo &nfo)
{
  typedef MaterialMixing::t_Mix t_Mix;
  const int G = mm.m_NumBaseFilaments;
  // The shares of a colour add up to one, so the last filament follows from the others and the
  // analysis runs on G - 1 coordinates. With three filaments, (0.2, 0.3, 0.5) becomes the point
  // (0.2, 0.3).
  const unsigned N = unsigned(G - 1);
  // std::unique removes only neighbouring duplicates, hence the sort. A colour then weighs the
  // same whether one sample uses it or thousands do.
  std::sort(colors.begin(), colors.end(), lexicographicLess);
  colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
  const size_t n = colors.size();
  std::cerr << "number of unique colors: " << n << std::endl;
  if (N == 0 || n <= N) {
    return false;
  }
  LibOrn::Math::BatchPCA pca(N, N);
  for (const t_Mix &c : colors) {
    NEWMAT::ColumnVector x(static_cast<int>(N));
    for (unsigned k = 0; k < N; ++k) {
      x.element(int(k)) = c.data()[k];
    }
    pca.addSample(x);
  }
  pca.computeTransformation();
  pca.setupProjections();
  const NEWMAT::RowVector ev = pca.getEigenValues();
  float S = 0.0f;
  for (unsigned k = 0; k < N; ++k) {
    S += float(ev.element(int(k)));
  }
  unsigned d = 0;
  // Counts the leading axes along which the colours really vary. The scan stops at the first
  // eigenvalue under 0.0001, so it relies on descending order: 0.04, 0.002 and 0.00001 give d = 2.
  while (d < N && float(ev.element(int(d))) >= 0.0001f) {
    ++d;
  }
  float running = 0.0f;
  for (unsigned k = 0; k < N; ++k) {
    running += float(ev.element(int(k))) / S;
    std::cerr << "eigen value " << k << " = " << ev.element(int(k)) << " " << running * 100.0f << "%"
              << std::endl;
  }
  std::cerr << "selected dims: " << d << std::endl;
  while (d < N) {
    if (mm.inside_barycentric_space(d, colors, pca)) {
      std::cerr << green << "points inside barycentric space" << gray << std::endl;
      break;
    }
    std::cerr << red << "points outside barycentric space!" << gray << std::endl;
    ++d;
  }
  std::cerr << "selected dims (fixed up wrt. barycentric constraint): " << d << std::endl;
  // The colours are so close to one another that their mean, printed as a single micro-layer,
  // stands for them all.
  if (d == 0) {
    t_Mix mix;
    float sum = 0.0f;
    for (unsigned k = 0; k < N; ++k) {
      mix.data()[k] = float(pca.mean().element(int(k)));
      sum += mix.data()[k];
    }
    mix.data()[N] = 1.0f - sum;
    nfo.num_micro_layers = 1;
    nfo.mixtures[0] = mix;
    return true;
  }
  if (n <= d) {
    return false;
  }
  std::vector<MaterialMixing::t_Point> points, envelope;
  for (const t_Mix &c : colors) {
    NEWMAT::ColumnVector x(static_cast<int>(N));
    for (unsigned k = 0; k < N; ++k) {
      x.element(int(k)) = c.data()[k];
    }
    const NEWMAT::ColumnVector y = pca.project(x);
    MaterialMixing::t_Point p(d);
    for (unsigned k = 0; k < d; ++k) {
      p(k) = y.element(int(k));
    }
    points.push_back(p);
  }
  {
    LibOrn::System::Time::Timer timer("simplicial_envelope");
    MaterialMixing::simplicial_envelope(d, points, envelope, 32768, pca, nullptr);
  }
  orn_assert(envelope.size() <= d + 1);
  // A simplex in d dimensions has d + 1 corners, three for a plane. With fewer the layer keeps its
  // pure filaments, and nfo has not been written yet.
  if (envelope.size() != d + 1) {
    return false;
  }
  nfo.num_micro_layers = int(d + 1);
  for (size_t k = 0; k < envelope.size(); ++k) {
    NEWMAT::ColumnVector y(static_cast<int>(N));
    y = 0.0;
    for (unsigned c = 0; c < std::min(d, N); ++c) {
      y.element(int(c)) = envelope[k](c);
    }
    const NEWMAT::ColumnVector x = pca.unProject(y);
    t_Mix mix;
    float T = 0.0f;
    for (unsigned c = 0; c < N; ++c) {
      // A corner may lie outside the range of real shares, so each share is clamped and the sum
      // repaired. Shares 0.7 and 0.5 add up to 1.2 and become 0.583 and 0.417 with nothing for the
      // last filament; 0.25 and 0.25 leave it 0.5.
      mix.data()[c] = std::max(0.0f, std::min(1.0f, float(x.element(int(c)))));
      T += mix.data()[c];
    }
    if (T > 1.0f) {
      for (unsigned c = 0; c < N; ++c) {
        mix.data()[c] /= T;
      }
      mix.data()[N] = 0.0f;
    } else {
      mix.data()[N] = 1.0f - T;
    }
    nfo.mixtures[k] = mix;
  }
  return true;
}

} // namespace

void MaterialMixing::solve_base_mixtures(std::vector<t_LayerPtr> &)
{
  const int G = m_NumBaseFilaments;
  int total = 0;
  for (size_t i = 0; i < m_Layers.size(); ++i) {
    t_layer_nfo &nfo = m_Layers[i];
    orn_assert(int(nfo.mixtures.size()) == m_NumBaseFilaments);
    nfo.num_micro_layers = m_NumMicroLayers;
    for (int k = 0; k < G; ++k) {
      nfo.mixtures[size_t(k)] = t_Mix();
      nfo.mixtures[size_t(k)].data()[k] = 1.0f;
    }
    if (m_Params.enableOptimizer) {
      std::vector<t_Mix> colors;
      // A layer without mixed paths hands over an empty list, which optimisedMixtures turns down,
      // so it stays with the pure filaments.
      for (const t_path_nfo &p : nfo.paths) {
        if (p.uses_mixing) {
          colors.insert(colors.end(), p.colors.begin(), p.colors.end());
        }
      }
      if (!optimisedMixtures(*this, colors, nfo)) {
        nfo.num_micro_layers = m_NumMicroLayers;
        for (int k = 0; k < G; ++k) {
          nfo.mixtures[size_t(k)] = t_Mix();
          nfo.mixtures[size_t(k)].data()[k] = 1.0f;
        }
      }
      std::cerr << "layer " << i << " uses " << nfo.num_micro_layers << " micro layer(s)" << std::endl;
      for (int k = 0; k < nfo.num_micro_layers; ++k) {
        const t_Mix &x = nfo.mixtures[size_t(k)];
        std::cerr << "   microlayer " << k << " mixture => (" << x.data()[0] << "," << x.data()[1] << ","
                  << x.data()[2] << "," << x.data()[3] << "," << x.data()[4] << ")" << std::endl;
      }
    }
    for (t_path_nfo &p : nfo.paths) {
      if (!p.uses_mixing) {
        continue;
      }
      p.mix_ratios.resize(p.colors.size());
      for (size_t j = 0; j < p.colors.size(); ++j) {
        p.mix_ratios[j] = solveShares(nfo, p.colors[j], m_Params.minRatio);
      }
    }
    total += nfo.num_micro_layers;
  }
  std::cerr << cyan << total << " microlayers." << gray << std::endl;
}

MaterialMixing::t_Mix MaterialMixing::solveShares(const t_layer_nfo &layer, const t_Mix &color,
                                                  float threshold) const
{
  const int K = layer.num_micro_layers;
  const int G = m_NumBaseFilaments;
  t_Mix r;
  if (K == 1) {
    r.data()[0] = 1.0f;
    return r;
  }
  Eigen::MatrixXd A(G, K);
  Eigen::VectorXd b(G);
  for (int g = 0; g < G; ++g) {
    for (int k = 0; k < K; ++k) {
      A(g, k) = layer.mixtures[size_t(k)].data()[g];
    }
    b(g) = color.data()[g];
  }
  // Column k of A is mixture k and row g is filament g, so x holds the shares whose blend comes
  // closest to the colour in the least-squares sense. They may be negative or above one until the
  // loop below.
  const Eigen::VectorXd x = A.colPivHouseholderQr().solve(b);
  int largest = 0;
  for (int k = 0; k < K; ++k) {
    r.data()[k] = float(x(k));
    if (r.data()[k] > r.data()[largest]) {
      largest = k;
    }
  }
  bool removed = true;
  // Dropping a share changes the sum, so the rest must be scaled and tested again. With threshold
  // 0.07, shares 0.60, 0.35 and 0.05 become 0.632, 0.368 and 0. A pass repeats only after zeroing
  // a positive share, which bounds the loop.
  while (removed) {
    float sum = 0.0f;
    for (int k = 0; k < K; ++k) {
      r.data()[k] = std::max(0.0f, std::min(1.0f, r.data()[k]));
      sum += r.data()[k];
    }
    if (!(sum > 0.0f)) {
      // Nothing left to share out (every share clamped away or under the
      // threshold): the micro-layer the solve favoured prints it all.
      r = t_Mix();
      r.data()[largest] = 1.0f;
      break;
    }
    for (int k = 0; k < K; ++k) {
      r.data()[k] /= sum;
    }
    removed = false;
    for (int k = 0; k < K; ++k) {
      if (r.data()[k] > 0.0f && r.data()[k] < threshold) {
        r.data()[k] = 0.0f;
        removed = true;
      }
    }
  }
  return r;
}

// Projects the colours onto the axes of pca and tests them against half-spaces computed once for
// the whole list. One colour outside settles the answer; an empty list counts as inside.
bool MaterialMixing::inside_barycentric_space(unsigned d, const std::vector<t_Mix> &colors,
                                              const LibOrn::Math::BatchPCA &pca) const
{
  const std::vector<std::vector<double>> halfSpaces = barycentricHalfSpaces(pca, false);
  const unsigned N = pca.dimension();
  for (const t_Mix &c : colors) {
    NEWMAT::ColumnVector x(static_cast<int>(N));
    for (unsigned k = 0; k < N; ++k) {
      x.element(int(k)) = c.data()[k];
    }
    const NEWMAT::ColumnVector y = pca.project(x);
    std::vector<double> p(N);
    for (unsigned k = 0; k < N; ++k) {
      p[k] = y.element(int(k));
    }
    if (!insideHalfSpaces(halfSpaces, p.data(), d)) {
      return false;
    }
  }
  return true;
}

// The volume is counted in samples of equal weight: shares of 0.3 and 0.5 at two samples give 0.8.
// The index is the mixture's current position, so reordering the layer changes what it designates.
double MaterialMixing::baseMixtureVolumeInLayer(const t_layer_nfo &layer, int mixture)
{
  orn_assert(mixture >= 0 && mixture < layer.num_micro_layers);
  double v = 0.0;
  for (const t_path_nfo &p : layer.paths) {
    if (p.uses_mixing) {
      for (const t_Mix &r : p.mix_ratios) {
        v += r.data()[mixture];
      }
    }
  }
  return v;
}

// Adds, for each pair of a micro-layer below and one of this layer, their colour distance divided
// by one plus the volume between them, so unlike colours close together score high. Requires layer
// >= 1. below follows the lower layer's print order, while current is indexed by mixture and read
// through ordering.
double MaterialMixing::evaluateOrdering(int layer, const std::vector<int> &ordering,
                                        const std::vector<double> &below,
                                        const std::vector<double> &current) const
{
  const t_layer_nfo &now = m_Layers[size_t(layer)];
  const t_layer_nfo &under = m_Layers[size_t(layer - 1)];
  orn_assert(int(ordering.size()) == now.num_micro_layers);
  const int Kb = under.num_micro_layers, K = now.num_micro_layers;
  if (Kb == 0 || K == 0) {
    return 0.0;
  }
  const double E = std::accumulate(below.begin(), below.end(), 0.0);
  double score = 0.0, under_i = 0.0;
  for (int i = 0; i < Kb; ++i) {
    under_i += below[size_t(i)];
    double before = 0.0;
    for (int j = 0; j < K; ++j) {
      // Volume above micro-layer i of the lower layer plus what this layer lays before position j.
      // With below = {2, 3} and i = j = 0 it is 5 - 2 + 0 = 3, so the distance is divided by 4.
      const double d = E - under_i + before;
      orn_assert(d >= -1e-9);
      const t_Mix &a = under.mixtures[size_t(i)];
      const t_Mix &b = now.mixtures[size_t(ordering[size_t(j)])];
      double norm = 0.0;
      for (int c = 0; c < 5; ++c) {
        norm += double(a.data()[c] - b.data()[c]) * double(a.data()[c] - b.data()[c]);
      }
      score += std::sqrt(norm) / (d + 1.0);
      before += current[size_t(ordering[size_t(j)])];
    }
  }
  return score;
}

void MaterialMixing::solve_ordering(std::vector<t_LayerPtr> &)
{
  // Layer 0 has nothing under it and keeps its order. Going upward matters, because layer L - 1
  // must be in its final order before L is scored against it.
  for (size_t L = 1; L < m_Layers.size(); ++L) {
    t_layer_nfo &nfo = m_Layers[L];
    const int K = nfo.num_micro_layers;
    std::vector<double> below, current;
    for (int i = 0; i < m_Layers[L - 1].num_micro_layers; ++i) {
      below.push_back(baseMixtureVolumeInLayer(m_Layers[L - 1], i));
    }
    for (int k = 0; k < K; ++k) {
      current.push_back(baseMixtureVolumeInLayer(nfo, k));
    }
    std::vector<int> order(static_cast<size_t>(K)), best;
    std::iota(order.begin(), order.end(), 0);
    double bestScore = 0.0;
    do {
      const double s = evaluateOrdering(int(L), order, below, current);
      // The first of equally good orders wins. When all scores are zero, as with identical
      // mixtures, best stays empty and the layer is left alone.
      if (s > bestScore) {
        bestScore = s;
        best = order;
      }
    } while (std::next_permutation(order.begin(), order.end()));
    if (best.empty()) {
      continue;
    }
    // Mixtures and shares must move by the same permutation, through copies because writing in
    // place would overwrite entries still to be read. With best = {2, 0, 1}, position 0 receives
    // old mixture 2 and each sample's old share 2.
    const std::vector<t_Mix> mixtures = nfo.mixtures;
    for (int k = 0; k < K; ++k) {
      nfo.mixtures[size_t(k)] = mixtures[size_t(best[size_t(k)])];
    }
    for (t_path_nfo &p : nfo.paths) {
      for (t_Mix &r : p.mix_ratios) {
        const t_Mix old = r;
        for (int k = 0; k < K; ++k) {
          r.data()[k] = old.data()[best[size_t(k)]];
        }
      }
    }
  }
}
