// Resolving fragment lists on the processor: the csg() body read back from
// its text, and rows of a raw table resolved against the reference walk,
// sorted lists and pushed ones, without GL.

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelHostResolve.h"

#include "libabuffer/Staxelizer.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Dexel;

namespace {

// ---- The csg() body ----

struct t_BodyCase
{
  const char *name;
  std::map<int, std::string> expressions;
  int counters;
  // Counter values and the brush the body gives for them.
  std::vector<std::pair<std::vector<int>, int>> points;
};

class CSGBodyOnTheProcessor : public ::testing::TestWithParam<t_BodyCase>
{
};

TEST_P(CSGBodyOnTheProcessor, GivesTheBrushOfTheProgram)
{
  const t_BodyCase &c = GetParam();
  CSGProgram program;
  ASSERT_TRUE(program.parse(csgBody(c.expressions), c.counters)) << csgBody(c.expressions);
  EXPECT_EQ(program.numCounters(), c.counters);
  for (const auto &p : c.points) {
    EXPECT_EQ(program.brushAt(p.first.data()), p.second) << ::testing::PrintToString(p.first);
  }
}

const int c_None = c_EmptyBrush;

INSTANTIATE_TEST_SUITE_P(
    Cases, CSGBodyOnTheProcessor,
    ::testing::Values(
        t_BodyCase{"OneTerm", {{0, "(Id[0]>0)"}}, 1, {{{0}, c_None}, {{1}, 0}, {{2}, 0}, {{-1}, c_None}}},
        t_BodyCase{"Difference",
                   {{4, "((Id[0]>0) && ! (Id[1]>0))"}},
                   2,
                   {{{1, 0}, 4}, {{1, 1}, c_None}, {{0, 0}, c_None}, {{0, 1}, c_None}}},
        t_BodyCase{"UnionOfThree",
                   {{1, "((Id[0]>0) || (Id[1]>0) || (Id[2]>0))"}},
                   3,
                   {{{0, 0, 0}, c_None}, {{0, 0, 1}, 1}, {{0, 3, 0}, 1}}},
        // GLSL binds ! before && before ||.
        t_BodyCase{"Precedence",
                   {{2, "(Id[0]>0) || (Id[1]>0) && ! (Id[2]>0)"}},
                   3,
                   {{{0, 1, 0}, 2}, {{0, 1, 1}, c_None}, {{1, 1, 1}, 2}, {{0, 0, 0}, c_None}}},
        t_BodyCase{"NotOfAGroup",
                   {{3, "! ((Id[0]>0) || (Id[1]>0)) && (Id[2]>0)"}},
                   3,
                   {{{0, 0, 1}, 3}, {{1, 0, 1}, c_None}, {{0, 0, 0}, c_None}}},
        t_BodyCase{"Constants", {{0, "false"}, {5, "true && (Id[0]>0)"}}, 1, {{{0}, c_None}, {{1}, 5}}},
        // The last line to hold wins: the lowest brush.
        t_BodyCase{"LowestBrushWins",
                   {{2, "(Id[0]>0)"}, {7, "(Id[1]>0)"}, {9, "(Id[0]>0) || (Id[1]>0)"}},
                   2,
                   {{{1, 1}, 2}, {{0, 1}, 7}, {{1, 0}, 2}, {{0, 0}, c_None}}},
        t_BodyCase{"NoBrush", {}, 1, {{{1}, c_None}}}),
    [](const ::testing::TestParamInfo<t_BodyCase> &i) { return std::string(i.param.name); });

// Bodies the processor does not read leave it to the GPU.
TEST(CSGBodyOnTheProcessor, RefusesWhatItDoesNotRead)
{
  const std::string head = "int val = empty;\n";
  const std::string tail = "return val;\n";
  const std::vector<std::pair<std::string, int>> bodies = {
      {head + "val = ((Id[3]>0)) ? 1 : val;\n" + tail, 3},    // counter past N
      {head + "val = ((Id[0]>0) ? 1 : val;\n" + tail, 1},     // unbalanced
      {head + "val = ((Id[0]>0) &&) ? 1 : val;\n" + tail, 1}, // dangling operator
      {head + "val = ((Id[0]>0) (Id[0]>0)) ? 1 : val;\n" + tail, 1},
      {head + "val = ((Id[0]>=0)) ? 1 : val;\n" + tail, 1},
      {head + "val = (sin(Id[0])) ? 1 : val;\n" + tail, 1},
      {head + "val = ((Id[0]>0)) ? 256 : val;\n" + tail, 1}, // not a brush
      {head + "val = ((Id[0]>0)) ? 1 : val;\n", 1},          // no return
      {"val = ((Id[0]>0)) ? 1 : val;\n" + tail, 1},          // no start
      {head + "val = ((Id[0]>0)) ? 1 : 2;\n" + tail, 1},
      {head + "val = ((Id[0]>0)) ? 1 : val;\n" + tail, 0}, // no counters
      {"", 1}};
  for (const auto &b : bodies) {
    CSGProgram program;
    EXPECT_FALSE(program.parse(b.first, b.second)) << b.first;
  }
}

// A union of thousands of nodes nests as deep: read without recursion.
TEST(CSGBodyOnTheProcessor, ReadsDeepNestingAndLongUnions)
{
  std::string deep = "(Id[1]>0)";
  for (int i = 0; i < 20000; ++i) {
    deep = "(" + deep + ")";
  }
  std::string chain = "(Id[0]>0)";
  for (int i = 0; i < 3000; ++i) {
    chain = "(" + chain + " || (Id[0]>0))";
  }
  CSGProgram program;
  ASSERT_TRUE(program.parse(csgBody({{3, deep}, {5, chain}}), 2));
  const std::vector<int> none = {0, 0}, first = {1, 0}, second = {0, 1};
  EXPECT_EQ(program.brushAt(none.data()), c_EmptyBrush);
  EXPECT_EQ(program.brushAt(first.data()), 5);
  EXPECT_EQ(program.brushAt(second.data()), 3);
}

// ---- Rows of a raw table ----

// The body of referenceTwoBrushes below, as the programs have it.
const std::map<int, std::string> c_TwoBrushes = {{0, "((Id[0]>0) || (Id[1]>0))"}, {3, "(Id[2]>0)"}};

int referenceTwoBrushes(const std::vector<int> &id)
{
  int val = c_EmptyBrush;
  val = id[2] > 0 ? 3 : val;
  val = (id[0] > 0 || id[1] > 0) ? 0 : val;
  return val;
}

// The same, and brush 5 where neither the first nor the third counts: it
// holds where no primitive does.
const std::map<int, std::string> c_WithOutside = {
    {0, "((Id[0]>0) || (Id[1]>0))"}, {3, "(Id[2]>0)"}, {5, "(!(Id[0]>0) && !(Id[2]>0))"}};

int referenceWithOutside(const std::vector<int> &id)
{
  int val = c_EmptyBrush;
  val = !(id[0] > 0) && !(id[2] > 0) ? 5 : val;
  val = id[2] > 0 ? 3 : val;
  val = (id[0] > 0 || id[1] > 0) ? 0 : val;
  return val;
}

// A raw table of res x res lists made by hand, as the insertion program
// leaves it: sorted (nearest first, records at one depth in the order
// they came) or pushed (counts, the first fragments in the pixels' slots,
// the others in overflow lists, newest first).
struct t_HandTable
{
  unsigned int res;
  bool pushed;
  size_t reserved; // pushed: the records whose room the heads and slots take
  std::vector<uint32_t> words;
  t_HandTable(unsigned int r, bool p)
      : res(r), pushed(p), reserved(p ? Staxelizer::pushReservedRecords(r) : 0),
        words(2 * size_t(r) * r + 3 * (p ? reserved : 1), 0u)
  {
  }
  uint32_t add(uint32_t w, uint32_t data)
  {
    const uint32_t r = uint32_t(words.size());
    words.push_back(0);
    words.push_back(w);
    words.push_back(data);
    return r;
  }
  // Pixel p's list, of the records in arrival order.
  void setList(size_t p, const std::vector<t_RawRecord> &arrived)
  {
    const size_t pixels = size_t(res) * res;
    size_t k = 0;
    if (pushed) {
      words[p] = uint32_t(arrived.size());
      for (; k < arrived.size() && k < t_RawTable::c_PushSlots; ++k) {
        const size_t s = 3 * pixels + 2 * (t_RawTable::c_PushSlots * p + k);
        words[s] = (arrived[k].depth << 1) | arrived[k].facing;
        words[s + 1] = arrived[k].data;
      }
    }
    std::vector<uint32_t> order;
    for (; k < arrived.size(); ++k) {
      order.push_back(add((arrived[k].depth << 1) | arrived[k].facing, arrived[k].data));
    }
    if (pushed) {
      std::reverse(order.begin(), order.end());
    } else {
      std::stable_sort(order.begin(), order.end(),
                       [this](uint32_t a, uint32_t b) { return words[a + 1] > words[b + 1]; });
    }
    uint32_t *link = &words[pushed ? 2 * pixels + p : p];
    for (uint32_t r : order) {
      *link = r;
      link = &words[r];
    }
  }
  t_RawTable raw() const
  {
    t_RawTable t;
    t.words = words.data();
    t.size = words.size();
    t.res = res;
    t.pushed = pushed;
    t.reserved = reserved;
    return t;
  }
};

std::vector<t_Event> eventsOf(const HostEvents &h, unsigned int x, unsigned int y)
{
  std::vector<t_Event> out;
  for (uint32_t r = h.first(x, y); r != 0; r = h.next(r)) {
    out.push_back(t_Event{h.depthRaw(r), h.facing(r), h.data(r)});
  }
  return out;
}

// Seeded lists with records at shared depths (ties), abutting and nested
// brushes, open lists and empty pixels: every pixel of every band of rows
// gives the reference walk's events, from sorted and from pushed lists, for
// bodies without and with a brush where no primitive is.
TEST(HostResolve, RowsGiveTheEventsOfTheReferenceWalk)
{
  const std::vector<int> ids = {0, 1, 2};
  const struct
  {
    const std::map<int, std::string> *body;
    Dexel::t_CSGFunction reference;
  } bodies[] = {{&c_TwoBrushes, referenceTwoBrushes}, {&c_WithOutside, referenceWithOutside}};
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    for (size_t b = 0; b < 2 * 2; ++b) {
      const bool pushed = b % 2 == 1;
      const auto &body = bodies[b / 2];
      std::mt19937 rng(seed);
      const unsigned res = 11;
      t_HandTable table(res, pushed);
      std::vector<std::vector<t_RawRecord>> arrived(size_t(res) * res);
      std::uniform_int_distribution<int> count(0, 8), depth(0, 6), bit(0, 1), prim(0, 2), normal(0, 0xFFFF);
      for (std::vector<t_RawRecord> &l : arrived) {
        const int n = count(rng);
        for (int k = 0; k < n; ++k) {
          l.push_back(t_RawRecord{uint32_t(1000 + 4 * depth(rng)), uint32_t(bit(rng)),
                                  uint32_t(prim(rng)) | (uint32_t(normal(rng)) << 16)});
        }
      }
      for (size_t p = 0; p < arrived.size(); ++p) {
        table.setList(p, arrived[p]);
      }
      CSGProgram csg;
      ASSERT_TRUE(csg.parse(csgBody(*body.body), 3));
      HostResolver resolver;
      resolver.table = table.raw();
      resolver.csgIds = ids;
      for (uint32_t filter : {0u, 5u}) {
        resolver.filterDepth = filter;
        resolver.csg = &csg;
        for (const std::pair<unsigned, unsigned> &rows :
             std::vector<std::pair<unsigned, unsigned>>{{0, res}, {3, 7}, {10, 11}}) {
          HostEvents h;
          resolver.resolveRows(rows.first, rows.second, h);
          for (unsigned y = rows.first; y < rows.second; ++y) {
            for (unsigned x = 0; x < res; ++x) {
              // The sorted insertion's order: nearest first, ties as they came.
              std::vector<t_RawRecord> sorted = arrived[x + y * res];
              std::stable_sort(sorted.begin(), sorted.end(), [](const t_RawRecord &a, const t_RawRecord &b) {
                return ((a.depth << 1) | a.facing) > ((b.depth << 1) | b.facing);
              });
              EXPECT_EQ(eventsOf(h, x, y), resolveList(sorted, ids, 3, filter, body.reference))
                  << "seed " << seed << " body " << b / 2 << " pushed " << pushed << " filter " << filter
                  << " pixel " << x << " " << y;
            }
          }
        }
      }
    }
  }
}

TEST(HostResolve, ADamagedListIsRefused)
{
  CSGProgram csg;
  ASSERT_TRUE(csg.parse(csgBody(c_TwoBrushes), 3));
  HostResolver resolver;
  resolver.csgIds = {0, 1, 2};
  resolver.csg = &csg;
  for (int damage = 0; damage < 3; ++damage) {
    for (bool pushed : {false, true}) {
      t_HandTable table(2, pushed);
      // Pushed: the two slots, then the damaged record in the overflow list.
      table.setList(0, std::vector<t_RawRecord>(pushed ? 3 : 1, t_RawRecord{2000, 1, 0}));
      const uint32_t r = table.words[pushed ? 2 * 4 : 0];
      if (damage == 0) {
        table.words[r] = uint32_t(table.words.size() + 30); // past the end
      } else if (damage == 1) {
        table.words[r] = r; // a cycle
      } else {
        table.words[r] = r + 1; // inside a record
      }
      resolver.table = table.raw();
      HostEvents h;
      EXPECT_THROW(resolver.resolveRows(0, 2, h), LibOrn::Errors::Fatal) << damage << " " << pushed;
    }
  }
  // Pushed counts that the lists do not hold: more than the slots and the
  // overflow list, and slots past the end of the table.
  t_HandTable counted(2, true);
  counted.setList(1, std::vector<t_RawRecord>(3, t_RawRecord{2000, 1, 0}));
  counted.words[1] = 4;
  resolver.table = counted.raw();
  HostEvents h;
  EXPECT_THROW(resolver.resolveRows(0, 2, h), LibOrn::Errors::Fatal);
  t_HandTable cut(2, true);
  cut.setList(3, std::vector<t_RawRecord>(2, t_RawRecord{2000, 1, 0}));
  cut.words.resize(3 * 4 + 2 * 2 * 3 + 1);
  resolver.table = cut.raw();
  EXPECT_THROW(resolver.resolveRows(0, 2, h), LibOrn::Errors::Fatal);
  t_HandTable small(4, false);
  small.words.resize(10);
  resolver.table = small.raw();
  EXPECT_THROW(resolver.resolveRows(0, 4, h), LibOrn::Errors::Fatal);
}

// Cutting a pixel's events leaves those before the cut.
TEST(HostEvents, ACutEndsThePixelBeforeIt)
{
  HostEvents h;
  h.res = 2;
  h.y0 = 5;
  h.rows = 1;
  h.heads = {1, 0};
  h.words = {HostEvents::c_Last, 0, 10u << 1 | 1u, 3, 20u << 1, 3, (30u << 1 | 1u) | HostEvents::c_Last, 3};
  h.cut(0, 5, 3);
  ASSERT_EQ(eventsOf(h, 0, 5).size(), 2u);
  h.cut(0, 5, 1);
  EXPECT_TRUE(eventsOf(h, 0, 5).empty());
  EXPECT_TRUE(eventsOf(h, 1, 5).empty());
}

} // namespace
