// The optimiser's threads and its error table (the programming over the
// table is in AdaptiveSlicingSequences.cpp).

#include "libslicer/AdaptiveSlicingOptimizer.h"

#include "libcsg/DexelBuffer.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Memory/Array.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;

namespace {

// What the workers of one table share.
struct t_error_compute_context
{
  // Points at the optimiser's m_Progress, which the caller may poll while the workers run.
  std::atomic<float> *progress = nullptr;
  std::mutex console;
  std::mutex table;
  // Each fetch_add gives one pixel index to one worker. The counter ends above the pixel count,
  // because a worker stops on the first index that is too large.
  std::atomic<int> next_pixel{0};
  std::atomic<int> numErrors{0};
  std::atomic<int> numOk{0};
};

// The fixed quantities of one table.
struct t_TableFrame
{
  double t = 0.0;
  double ztop = 0.0;  // top of a column's last open interval
  double scale = 0.0; // mm per raw depth unit (negative: depth grows downwards)
  // Height of raw depth 0, the top of the processing box.
  double zt_box = 0.0;
  double zlo = 0.0;
  int nmin = 1, nmax = 1;
  int rows = 0, cols = 0;
};

// Console and progress updates every so many pixels: a lock per pixel
// would serialise the workers.
const int c_ProgressEvery = 256;

// Adds the errors of one column to `table`: heights z (ascending) bound
// solid intervals [z0, z1], [z2, z3] ... (the last one up to ztop when the
// count is odd).  Only layers holding a height, b <= zj < e <= ztop, can err;
// each is evaluated once, from its row's first height at or above b.
void accumulateColumn(const std::vector<double> &z, const t_TableFrame &f, std::vector<double> &bounds,
                      std::vector<double> &solidBelow, std::vector<double> &table)
{
  const size_t m = z.size();
  bounds.assign(z.begin(), z.end());
  // An odd count leaves the last interval open, so ztop closes it and the bounds pair up.
  if (m % 2 == 1) {
    bounds.push_back(f.ztop);
  }
  // solidBelow[k] is the solid length below bounds[k]. Heights 0, 1, 3 with ztop 5 give bounds 0,
  // 1, 3, 5 and sums 0, 1, 1, 3.
  solidBelow.assign(bounds.size(), 0.0);
  for (size_t k = 1; k < bounds.size(); ++k) {
    solidBelow[k] = solidBelow[k - 1] + ((k - 1) % 2 == 0 ? bounds[k] - bounds[k - 1] : 0.0);
  }
  // Solid length below x.
  auto I = [&](double x) {
    const size_t up = size_t(std::upper_bound(bounds.begin(), bounds.end(), x) - bounds.begin());
    if (up == 0) {
      return 0.0;
    }
    // An even k means x lies inside a solid interval, so the part above bounds[k] is added. With
    // the bounds 0, 1, 3, 5, x = 4 gives 1 + (4 - 3) = 2, while x = 2 lies in a gap and gives 1.
    const size_t k = up - 1;
    return (k % 2 == 0 && k + 1 < bounds.size()) ? solidBelow[k] + (x - bounds[k]) : solidBelow[k];
  };
  int lastRow = -1;
  size_t first = 0; // first height at or above the row's bottom
  for (size_t j = 0; j < m; ++j) {
    // Row number, with its fraction, whose bottom would lie exactly at this height. For zlo = 0, t
    // = 0.1, nmax = 3 and a height of 0.25 it is 5.5, so rows 1 to 6 are tried: one extra at each
    // end absorbs rounding, and the exact tests follow below.
    const double rz = (z[j] - f.zlo) / f.t + double(f.nmax);
    const int rlo = std::max({0, int(std::floor(rz)) - f.nmax - 1, lastRow + 1});
    const int rhi = std::min(int(std::floor(rz)) + 1, f.rows - 1);
    for (int r = rlo; r <= rhi; ++r) {
      const double b = f.zlo + double(r - f.nmax) * f.t;
      // The index only moves forward, which works because rows are visited with rising bottoms.
      while (first < m && z[first] < b) {
        ++first;
      }
      if (first == m) {
        break;
      }
      const double zf = z[first];
      // Marks the row as done. Without it a second height in the same layer would add that layer's
      // error again.
      lastRow = r;
      const double Ib = I(b);
      // First thickness that could end above zf, less one for rounding; the test on e below makes
      // the exact choice.
      const int c0 = std::max(0, int(std::floor((zf - b) / f.t)) - f.nmin - 1);
      double *row = &table[size_t(r) * size_t(f.cols)];
      for (int c = c0; c < f.cols; ++c) {
        const double e = b + double(f.nmin + c) * f.t;
        if (!(e > zf)) {
          continue;
        }
        if (e > f.ztop) {
          break;
        }
        const double L = I(e) - Ib;
        const double T = e - b;
        // The smaller of solid and empty length. In a layer of 0.2, a solid length of 0.05 costs
        // 0.05, and one of 0.15 also costs 0.05, the empty rest.
        row[c] += (T * 0.5 < L) ? T - L : L;
      }
    }
  }
}

// Body of one worker: it draws pixels until none are left, sums their errors into a table of its
// own and adds that to the shared one once at the end. The frame is passed by value, but the
// context, the records and the shared table must outlive the thread.
void thread_accumulate_dexel_error(t_error_compute_context *ctx, t_TableFrame f, const uint32_t *records,
                                   size_t numWords, int res, std::vector<double> *shared)
{
  std::vector<double> own(shared->size(), 0.0);
  std::vector<double> z, bounds, solidBelow;
  std::vector<uint32_t> depths;
  const int total = res * res;
  for (;;) {
    const int i = ctx->next_pixel.fetch_add(1);
    if (i >= total) {
      break;
    }
    depths.clear();
    bool ordered = true;
    // A list that runs past the table or back on itself is as unusable as
    // one out of order.
    size_t steps = 0;
    // The first res * res words are the list heads. At a record r, word r holds the index of the
    // next record and word r + 1 the depth, shifted up by one bit; index 0 ends the list.
    for (uint32_t r = records[i]; r != 0; r = records[r]) {
      if (size_t(r) + 2 >= numWords || ++steps > numWords / 3) {
        ordered = false;
        break;
      }
      const uint32_t d = records[r + 1] >> 1;
      // Depth grows downwards, so heights that ascend need depths that never increase. Equal
      // depths pass.
      if (!depths.empty() && d > depths.back()) {
        ordered = false;
        break;
      }
      depths.push_back(d);
    }
    if (!ordered) {
      ++ctx->numErrors;
    } else {
      ++ctx->numOk;
      if (!depths.empty()) {
        z.resize(depths.size());
        for (size_t k = 0; k < depths.size(); ++k) {
          // Turns depth into height: with a processing box from 0 to 10 mm, raw depth 8388608
          // (half of 16777216) becomes 5 mm.
          z[k] = f.zt_box + double(depths[k]) * f.scale;
        }
        accumulateColumn(z, f, bounds, solidBelow, own);
      }
    }
    if (i % c_ProgressEvery == 0) {
      std::lock_guard<std::mutex> lock(ctx->console);
      LibOrn::CppHelpers::Console::progressTextUpdate(unsigned(i));
      ctx->progress->exchange(float(double(i) / double(total) * 0.5));
    }
  }
  // Workers finish in varying order, so the last bits of the sums may differ between runs. The
  // check at the end of compute_slicing_table leaves room for that.
  std::lock_guard<std::mutex> lock(ctx->table);
  for (size_t k = 0; k < own.size(); ++k) {
    (*shared)[k] += own[k];
  }
}

// Number of bottoms from zlo up to at least the top of the part: 10 mm at t = 0.25 gives 41.
// tableBytes() repeats this formula for its size limit, so the two must change together.
int rowCount(float zExtent, float t)
{
  return int(std::ceil(double(zExtent) / double(t))) + 1;
}

} // namespace

AdaptiveSlicingOptimizer::AdaptiveSlicingOptimizer()
{
  // Inverted boxes stand for empty ones until a preparation sets them.
  m_TightBox.mins = m_ProcessingBox.mins = LibOrn::Math::Tuple<float, 3>(FLT_MAX, FLT_MAX, FLT_MAX);
  m_TightBox.maxs = m_ProcessingBox.maxs = LibOrn::Math::Tuple<float, 3>(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

// The thread works on this object through a plain pointer, and destroying a std::thread that is
// still joinable would terminate the program.
AdaptiveSlicingOptimizer::~AdaptiveSlicingOptimizer()
{
  joinPreparation();
}

// Does nothing when no thread was started or it has already been joined, so it can be called
// before every new run.
void AdaptiveSlicingOptimizer::joinPreparation()
{
  if (m_Thread.joinable()) {
    m_Thread.join();
  }
}

uint64_t AdaptiveSlicingOptimizer::tableBytes(float zExtent, float t, int nmin, int nmax)
{
  // Written as negations so that NaN is caught too. The result 0 makes startPreparation() refuse
  // the run.
  if (!(t > 0.0f) || !(zExtent >= 0.0f) || nmax < nmin) {
    return 0;
  }
  // For 1 mm at t = 0.25 with nmin = 1 and nmax = 4 this gives 4 + 1 + 4 = 9 rows of 4 columns,
  // 288 bytes.
  const double rows = std::ceil(double(zExtent) / double(t)) + 1.0 + double(nmax);
  const double bytes = rows * double(nmax - nmin + 1) * double(sizeof(double));
  // The bound lies just below 2^64; converting a larger double to uint64_t would be undefined.
  return bytes >= 1.8e19 ? UINT64_MAX : uint64_t(bytes);
}

int AdaptiveSlicingOptimizer::workersFor(uint64_t bytes) const
{
  int n = m_WorkerCount;
  if (n <= 0) {
    // An unknown count (0) gets one worker: none would leave the table zero.
    n = std::max(1, int(std::thread::hardware_concurrency()));
  }
  // Each worker holds a private table beside the shared one.
  const uint64_t fit = bytes == 0 ? uint64_t(n) : c_MaxTablesBytes / bytes;
  // One of the tables that fit is the shared one, hence fit - 1. At the largest table, 256 MB,
  // four fit in the 1 GB allowed, which leaves three workers.
  return int(std::max<uint64_t>(1, std::min<uint64_t>(uint64_t(n), fit > 0 ? fit - 1 : 0)));
}

void AdaptiveSlicingOptimizer::dexelize_and_readback(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene,
                                                     float pixelSize)
{
  // Cleared before rendering, so that a null buffer or an error thrown on the way leaves no
  // records of an earlier scene behind.
  m_RawFrags.clear();
  m_HasFrags = false;
  LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> buffer =
      DexelBuffer::dexelizeTreeNode(scene, pixelSize, m_TightBox);
  if (buffer.isNull()) {
    return;
  }
  m_ProcessingBox = buffer->getProcessingBoxMM();
  m_Resolution = int(buffer->getStaxelRes());
  buffer->resolveSelf(0.001f);
  LibOrn::Memory::Array::Array<unsigned int> words;
  buffer->getRecordsTable(words);
  m_RawFrags.assign(words.raw(), words.raw() + words.size());
  m_HasFrags = true;
}

bool AdaptiveSlicingOptimizer::prepare_async(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene,
                                             float pixelSize, float t, int nmin, int nmax, int D)
{
  // An earlier thread may still read the records and write m_Failure, so it has to end before any
  // of these members is changed.
  joinPreparation();
  m_Failure.clear();
  dexelize_and_readback(scene, pixelSize);
  m_Busy.exchange(1);
  m_Progress.exchange(0.0f);
  if (!m_HasFrags) {
    return false;
  }
  return startPreparation(t, nmin, nmax, D);
}

bool AdaptiveSlicingOptimizer::prepareFromRecords(std::vector<uint32_t> records, int res, const t_Box &tight,
                                                  const t_Box &processing, float t, int nmin, int nmax, int D)
{
  joinPreparation();
  m_Failure.clear();
  m_RawFrags = std::move(records);
  // Each worker reads a list head for every pixel without a further check, so the table must hold
  // at least res * res words.
  m_HasFrags = res > 0 && m_RawFrags.size() >= size_t(res) * size_t(res);
  m_Resolution = res;
  m_TightBox = tight;
  m_ProcessingBox = processing;
  m_Busy.exchange(1);
  m_Progress.exchange(0.0f);
  if (!m_HasFrags) {
    return false;
  }
  return startPreparation(t, nmin, nmax, D);
}

bool AdaptiveSlicingOptimizer::startPreparation(float t, int nmin, int nmax, int D)
{
  nmin = std::max(1, nmin);
  nmax = std::max(1, nmax);
  if (nmin > nmax) {
    std::swap(nmin, nmax);
  }
  const float extent = m_TightBox.maxs.z - m_TightBox.mins.z;
  const uint64_t bytes = tableBytes(extent, t, nmin, nmax);
  // Thickness columns are later stored as int16_t with -1 for none, so the largest column, nmax -
  // nmin, has to fit that type.
  if (!(t > 0.0f) || bytes == 0 || bytes > c_MaxTableBytes || nmax - nmin > INT16_MAX) {
    char text[256];
    std::snprintf(
        text, sizeof(text),
        "the range of layer heights %g .. %g mm over %.1f mm needs %.0f MB, more than the %llu MB allowed",
        double(nmin) * double(t), double(nmax) * double(t), double(extent), double(bytes) / 1048576.0,
        (unsigned long long)(c_MaxTableBytes >> 20));
    m_Failure = text;
    m_RawFrags.clear();
    m_HasFrags = false;
    return false;
  }
  // Both callers have joined the previous thread by now; assigning to a joinable std::thread would
  // terminate the program.
  m_Thread = std::thread(thread_prepare_optimizer, this, t, nmin, nmax, D);
  return true;
}

void AdaptiveSlicingOptimizer::thread_prepare_optimizer(AdaptiveSlicingOptimizer *self, float t, int nmin,
                                                        int nmax, int D)
{
  // Nothing above this thread would catch an error: it ends the run and is
  // reported through isReady() and failure().
  try {
    self->compute_slicing_table(t, nmin, nmax);
    self->optimize_slice_sequences(D);
  } catch (const LibOrn::Errors::Fatal &e) {
    self->m_Failure = e.message();
  } catch (const std::bad_alloc &) {
    self->m_Failure = "not enough memory for the layer-height tables";
  }
  // Must stay the last action of the thread: once isReady() sees 0, it joins and lets the caller
  // read the results and the failure text.
  self->m_Busy.exchange(0);
}

// m_Busy starts at -1, so this is false before the first preparation as well. The first true also
// frees the records, which the finished table no longer needs.
bool AdaptiveSlicingOptimizer::isReady()
{
  if (m_Busy.load() != 0) {
    return false;
  }
  if (m_HasFrags || m_Thread.joinable()) {
    joinPreparation();
    m_RawFrags.clear();
    m_RawFrags.shrink_to_fit();
    m_HasFrags = false;
  }
  return true;
}

void AdaptiveSlicingOptimizer::compute_slicing_table(float t, int nmin, int nmax)
{
  orn_assert(m_HasFrags);
  const double zlo = double(m_TightBox.mins.z), zhi = double(m_TightBox.maxs.z);
  const int K = rowCount(m_TightBox.maxs.z - m_TightBox.mins.z, t);
  // K + nmin - 1 steps above zlo is where the thinnest layer on the highest row ends. If that does
  // not reach zhi, some stacks could not cover the part.
  if (zhi > zlo + double(K + nmin - 1) * double(t)) {
    throw LibOrn::Errors::Fatal("ERROR : not enough slices to cover the object");
  }
  t_TableFrame f;
  f.t = double(t);
  f.nmin = nmin;
  f.nmax = nmax;
  f.rows = K + nmax;
  f.cols = nmax - nmin + 1;
  f.zt_box = double(m_ProcessingBox.maxs.z);
  f.scale = (double(m_ProcessingBox.mins.z) - double(m_ProcessingBox.maxs.z)) / 16777216.0;
  // A layer that starts at or below the top of the box ends no higher than this, so the cut at
  // ztop in accumulateColumn does not drop it.
  f.ztop = f.zt_box + double(nmax) * f.t;
  f.zlo = zlo;
  std::vector<double> table(size_t(f.rows) * size_t(f.cols), 0.0);

  const int res = m_Resolution;
  LibOrn::CppHelpers::Console::progressTextInit(unsigned(res) * unsigned(res));
  t_error_compute_context ctx;
  ctx.progress = &m_Progress;
  const int workers = workersFor(uint64_t(table.size()) * sizeof(double));
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w) {
    pool.emplace_back(thread_accumulate_dexel_error, &ctx, f, m_RawFrags.data(), m_RawFrags.size(), res,
                      &table);
  }
  // The workers hold pointers to ctx, table and m_RawFrags, so all must be joined before the table
  // is moved or this function returns.
  for (std::thread &th : pool) {
    th.join();
  }
  LibOrn::CppHelpers::Console::progressTextEnd();
  // Columns counted here added nothing to the table; they lead to a message, not to a failure.
  m_NumErrors = ctx.numErrors.load();
  m_NumOk = ctx.numOk.load();
  if (m_NumErrors > 0) {
    std::cerr << red << m_NumErrors << " inconsistencie(s) during computation (total: " << m_NumOk << ")"
              << gray << std::endl;
  }
  std::unique_ptr<t_slicing_table> out(new t_slicing_table());
  out->t = double(t);
  out->K = K;
  out->nmin = nmin;
  out->nmax = nmax;
  out->errors = std::move(table);
  out->numCols = f.cols;
  out->numRows = f.rows;
  out->tightBox = m_TightBox;
  m_Table = std::move(out);
  // A thicker layer of the same bottom holds the thinner one: it never errs
  // less (up to the rounding of the sums).
  for (int r = 0; r < m_Table->numRows; ++r) {
    for (int c = 1; c < m_Table->numCols; ++c) {
      // Compares each thickness with the thinnest of its row, not with its neighbour. m_Table is
      // already set at this point and stays set when the check throws.
      if (m_Table->at(r, 0) > m_Table->at(r, c) + 1e-9 * (1.0 + std::fabs(m_Table->at(r, c)))) {
        std::cerr << red << "Internal error: thinner is better property is not enforced." << gray
                  << std::endl;
        throw LibOrn::Errors::Fatal("Internal error: thinner is better property is not enforced.");
      }
    }
  }
}
