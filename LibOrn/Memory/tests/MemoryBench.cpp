// Cost of copying pointers, of releasing node hierarchies and of packing.

#include "LibOrn/Memory/ArrayHelpers.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Memory/DHAutoPtr.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

using namespace LibOrn::Memory::Pointer;

namespace {

struct BenchNode
{
  virtual ~BenchNode() {}
  virtual void applyOnChildren(std::function<void(DHAutoPtr<BenchNode> &)> f)
  {
    for (DHAutoPtr<BenchNode> &c : m_Children) {
      f(c);
    }
  }
  std::vector<DHAutoPtr<BenchNode>> m_Children;
};

void BM_AutoPtrCopy(benchmark::State &state)
{
  // p keeps the integer alive, so each timed pass is one copy of the handle and its destruction,
  // without a free.
  AutoPtr<int> p = new int(1);
  for (auto _ : state) {
    AutoPtr<int> q = p;
    benchmark::DoNotOptimize(q.raw());
  }
}
BENCHMARK(BM_AutoPtrCopy);

// The same loop as BM_AutoPtrCopy over the node handle, so the two copy costs can be compared.
void BM_DHAutoPtrCopy(benchmark::State &state)
{
  DHAutoPtr<BenchNode> p = new BenchNode();
  for (auto _ : state) {
    DHAutoPtr<BenchNode> q = p;
    benchmark::DoNotOptimize(q.raw());
  }
}
BENCHMARK(BM_DHAutoPtrCopy);

// Releasing a chain of range(0) nodes (building it is not timed).
void BM_DHAutoPtrReleaseChain(benchmark::State &state)
{
  for (auto _ : state) {
    state.PauseTiming();
    DHAutoPtr<BenchNode> root = new BenchNode();
    BenchNode *last = root.raw();
    for (int64_t n = 1; n < state.range(0); ++n) {
      last->m_Children.push_back(new BenchNode());
      last = last->m_Children.back().raw();
    }
    state.ResumeTiming();
    // Releases the last outside handle, and with it the whole chain; the building above falls
    // between PauseTiming and ResumeTiming.
    root = nullptr;
  }
  // Counting nodes as items makes the rates for 1000 and 100000 nodes comparable per node.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DHAutoPtrReleaseChain)->Arg(1000)->Arg(100000);

void BM_PackedTextRoundTrip(benchmark::State &state)
{
  std::vector<unsigned char> field(size_t(state.range(0)), 0);
  // Every seventh byte gets the low 8 bits of its index (259 = 7 * 37 stores 3), so the field is
  // mostly zeros.
  for (size_t n = 0; n < field.size(); n += 7) {
    field[n] = static_cast<unsigned char>(n);
  }
  LibOrn::Memory::Array::Array<unsigned char> out;
  for (auto _ : state) {
    std::string text = LibOrn::ArrayHelpers::packToBase64(field.data(), unsigned(field.size()));
    LibOrn::ArrayHelpers::unpackFromBase64(text, unsigned(field.size()), out);
  }
  // Counts the unpacked bytes once per round trip, 1048576 for the argument below.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PackedTextRoundTrip)->Arg(64 * 64 * 64 * 4);

} // namespace
