#pragma once
// Optimal variable layer thicknesses for a filament print.
//
// Every thickness is a whole multiple k of a base height t (nmin <= k <=
// nmax).  A layer prints each pixel column of the scene full or empty over
// its whole thickness, so it errs, per column, by the smaller of the solid
// and the empty length inside it; for every number of layers the optimiser
// finds the stack, from at or below the part's bottom to at or above its
// top, whose summed error is smallest.
//
// Three stages: the caller's thread (which owns the OpenGL context) renders
// the scene once into a dexel buffer and copies its records; a preparation
// thread accumulates the error table of every (bottom, thickness) pair over
// all columns with a pool of workers, then programs the sequences (one row
// of choices per layer count).  The caller polls isReady() and reads the
// results only after it returned true.
//
// Heights and thicknesses are mm.  Quantities used throughout:
//   zlo, zhi  the part's bottom and top (its tight box);
//   K         ceil((zhi - zlo) / t) + 1;
//   row r     (0 <= r < K + nmax) a layer bottom b(r) = zlo + (r - nmax) t;
//   column c  (0 <= c <= nmax - nmin) the thickness (nmin + c) t;
//   position p (0 <= p < K + 2 nmax) the height zlo + (p - nmax) t; the
//             layer (r, c) ends at position r + nmin + c.
//
// Failures on the preparation thread (an inconsistent table) are caught
// there: isReady() then returns true with failed() set and the reason in
// failure().  Tables beyond c_MaxTableBytes are refused before anything
// starts.

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Math/AAB.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

class AdaptiveSlicingOptimizer
{
public:
  typedef LibOrn::Geometry::AAB<3, float> t_Box;

  // The largest error table, in bytes, of one run (the shared table; each
  // worker holds a private one of the same size).  A 10 mm part at t =
  // 0.0025 with thicknesses 0.005 .. 5 mm needs 96 MB; at 100 mm, 670 MB.
  static const uint64_t c_MaxTableBytes = uint64_t(256) << 20;
  // The most memory all the tables of a run may hold together: the number
  // of workers is lowered to stay within it.
  static const uint64_t c_MaxTablesBytes = uint64_t(1) << 30;

  struct t_slicing_table
  {
    double t = 0.0;
    int K = 0;
    int nmin = 0;
    int nmax = 0;
    std::vector<double> errors; // row-major, numRows x numCols
    int numCols = 0;            // nmax - nmin + 1
    int numRows = 0;            // K + nmax
    t_Box tightBox;
    double at(int r, int c) const { return errors[size_t(r) * size_t(numCols) + size_t(c)]; }
  };

  // One row of choices (a thickness column per position, -1 where no
  // sequence of that count ends), stored as runs of equal values.
  class CompressedRow
  {
  public:
    CompressedRow() {}
    explicit CompressedRow(const std::vector<int16_t> &choices);
    int16_t lookup(int f) const;
    size_t runs() const { return m_Values.size(); }

    std::vector<int16_t> m_Values;
    std::vector<int> m_Starts;
    int m_Size = 0;
  };

  struct t_slice_sequences
  {
    std::vector<CompressedRow> rows; // row n: the choices of sequences of n layers
    std::vector<int> best;           // end position of the best n-layer stack reaching the top, or -1
  };

  AdaptiveSlicingOptimizer();
  // Waits for a running preparation.
  virtual ~AdaptiveSlicingOptimizer();
  AdaptiveSlicingOptimizer(const AdaptiveSlicingOptimizer &) = delete;
  AdaptiveSlicingOptimizer &operator=(const AdaptiveSlicingOptimizer &) = delete;

  // Renders `scene` at pixelSize mm, copies its records and starts the
  // preparation for base height t, thicknesses nmin .. nmax times t (nmin
  // raised to 1; the two exchanged when nmin > nmax) and smoothness bound D
  // (consecutive thicknesses differ by at most D t; negative: free).
  // False, with nothing started, when the scene gives no dexel buffer or
  // the table would exceed c_MaxTableBytes (failure() then says so).  A
  // preparation still running is waited for first.  Render errors (Fatal)
  // propagate.  Main thread.
  bool prepare_async(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, float pixelSize, float t, int nmin,
                     int nmax, int D);
  // The same from records already in memory: a dexel record table of res x
  // res heads (resolved: each list from the lowest height up), the part's
  // tight box and the box the depths span.
  bool prepareFromRecords(std::vector<uint32_t> records, int res, const t_Box &tight, const t_Box &processing,
                          float t, int nmin, int nmax, int D);

  // True once the preparation has ended (joined on the first true).
  bool isReady();
  // After isReady(): whether the preparation failed, and why.
  bool failed() const { return !m_Failure.empty(); }
  const std::string &failure() const { return m_Failure; }
  // 0 .. 0.5 while the table is computed, 0.5 .. 1 while programming.
  float progress() const { return m_Progress.load(); }

  // Workers of the table computation: 0 (the default) means one per
  // hardware thread (one when the count is unknown).
  void setWorkerCount(int n) { m_WorkerCount = n; }
  // Bytes of one error table for these parameters (saturates at the
  // largest uint64_t).
  static uint64_t tableBytes(float zExtent, float t, int nmin, int nmax);

  // ---- The stages (the preparation thread runs them; tests call them) --------
  // Needs the records; Fatal "ERROR : not enough slices to cover the
  // object" or "Internal error: thinner is better property is not
  // enforced." on an inconsistent table.  Virtual so that a test double
  // can stand in for a stage on the preparation thread.
  virtual void compute_slicing_table(float t, int nmin, int nmax);
  virtual void optimize_slice_sequences(int D);

  // ---- Results (after isReady) -----------------------------------------------
  // Appends the layers of the best sequence of n layers, lowest first, as
  // (bottom, thickness, middle) mm; n without one takes the next larger
  // count that has one, n = -1 the smallest; nothing for n at or beyond the
  // number of counts; "<no solution>" on standard error when none is left.
  void get_best_sequence(int n, std::vector<std::tuple<double, double, double>> &out) const;
  // The smallest and largest count with a sequence; (number of counts, 0)
  // when there is none.
  std::pair<int, int> get_best_sequence_first_last() const;
  const t_slicing_table *table() const { return m_Table.get(); }
  const t_slice_sequences *sequences() const { return m_Sequences.get(); }
  // Columns skipped as out of depth order, and accepted, by the last table.
  int inconsistentColumns() const { return m_NumErrors; }

private:
  void dexelize_and_readback(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, float pixelSize);
  bool startPreparation(float t, int nmin, int nmax, int D);
  static void thread_prepare_optimizer(AdaptiveSlicingOptimizer *self, float t, int nmin, int nmax, int D);
  void joinPreparation();
  int workersFor(uint64_t tableBytes) const;

  std::vector<uint32_t> m_RawFrags;
  bool m_HasFrags = false;
  t_Box m_TightBox;
  t_Box m_ProcessingBox;
  int m_Resolution = 0;
  std::unique_ptr<t_slicing_table> m_Table;
  std::unique_ptr<t_slice_sequences> m_Sequences;
  std::atomic<float> m_Progress{0.0f};
  std::atomic<int> m_Busy{-1};
  std::thread m_Thread;
  std::string m_Failure;
  int m_WorkerCount = 0;
  int m_NumErrors = 0;
  int m_NumOk = 0;
};
