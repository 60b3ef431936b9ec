// Label images become border chains: the hand-made examples, and on seeded
// random images every border unit edge appears exactly once, each chain is
// continuous from start to end, and each edge has the smaller label on its
// left (y down).

#include "libcore/CellularMap.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

// Small label images are turned into chains by CellularMap::build, and the chains are checked
// against the image they came from. labelImage makes the input, chainsOf drops the paths without
// edges, and checkChains walks the rest while counting the borders afresh from the pixels, so it
// relies on neither the order of the chains nor where a loop starts. Hand-made images pin exact
// shapes, and the random ones repeat checkChains over many sizes and label counts.
typedef CellularMap::v2i v2i;
typedef CellularMap::e_Edge E;

namespace {

// `rows` lists the labels row by row from the top and must hold at least w * h of them, since its
// length is not checked.
CellularMap::t_Labels labelImage(int w, int h, const std::vector<int> &rows)
{
  CellularMap::t_Labels img;
  img.allocate(uint32_t(w), uint32_t(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      img.at(x, y) = rows[size_t(y * w + x)];
    }
  }
  return img;
}

// The pointers lead into map.m_Paths, so they hold only while the map lives and is not built
// again.
std::vector<const CellularMap::t_EdgePath *> chainsOf(const CellularMap &map)
{
  std::vector<const CellularMap::t_EdgePath *> out;
  for (const CellularMap::t_EdgePath &p : map.m_Paths) {
    if (!p.edges.empty()) {
      out.push_back(&p);
    }
  }
  return out;
}

// Label of a pixel, or nothing outside the image.
int labelAt(const CellularMap::t_Labels &img, int x, int y, bool &inside)
{
  // 0 is a label like the others, so the returned 0 alone cannot tell an outside pixel; callers
  // must look at `inside`.
  inside = x >= 0 && y >= 0 && x < int(img.xsize()) && y < int(img.ysize());
  return inside ? img.at(x, y) : 0;
}

// Every chain walks from start to end; every edge lies between two pixels of
// labels lbl_A (left, y down) and lbl_B; every border appears exactly once.
void checkChains(const CellularMap &map, const CellularMap::t_Labels &img)
{
  std::set<std::tuple<int, int, int>> seen; // corner x, corner y, axis (0: along x, 1: along y)
  for (const CellularMap::t_EdgePath *p : chainsOf(map)) {
    // A failed ASSERT leaves only this function, so a caller that goes on afterwards has to ask
    // HasFatalFailure().
    ASSERT_LT(p->lbl_A, p->lbl_B);
    v2i c = p->start;
    for (E e : p->edges) {
      const v2i d = CellularMap::edgeVector(e);
      // Pixels left and right of the edge from c to c + d, with y down.
      int lx, ly, rx, ry;
      // Corner (x, y) is the top left corner of pixel (x, y). A step along +x from corner (2, 1)
      // thus has pixel (2, 0) on its left and pixel (2, 1) on its right.
      if (d.x == 1) {
        lx = c.x;
        ly = c.y - 1;
        rx = c.x;
        ry = c.y;
      } else if (d.x == -1) {
        lx = c.x - 1;
        ly = c.y;
        rx = c.x - 1;
        ry = c.y - 1;
      } else if (d.y == 1) {
        lx = c.x;
        ly = c.y;
        rx = c.x - 1;
        ry = c.y;
      } else {
        lx = c.x - 1;
        ly = c.y - 1;
        rx = c.x;
        ry = c.y - 1;
      }
      bool li = false, ri = false;
      const int l = labelAt(img, lx, ly, li), r = labelAt(img, rx, ry, ri);
      ASSERT_TRUE(li && ri) << "an edge along the image border";
      EXPECT_EQ(l, p->lbl_A);
      EXPECT_EQ(r, p->lbl_B);
      // The smaller corner and the axis name an edge whichever way it is walked, so an edge traced
      // once in each direction is caught as well.
      const v2i lo(std::min(c.x, c.x + d.x), std::min(c.y, c.y + d.y));
      EXPECT_TRUE(seen.insert(std::make_tuple(lo.x, lo.y, d.x != 0 ? 0 : 1)).second) << "edge traced twice";
      c = c + d;
    }
    EXPECT_EQ(c, p->end);
  }
  // Each pixel is compared only with its right and lower neighbour, which meets every pair once
  // and leaves out the image outline. As the traced edges are distinct and each separates two
  // different labels, equal counts mean that no border is missing.
  size_t borders = 0;
  for (int y = 0; y < int(img.ysize()); ++y) {
    for (int x = 0; x < int(img.xsize()); ++x) {
      borders += (x + 1 < int(img.xsize()) && img.at(x, y) != img.at(x + 1, y)) ? 1 : 0;
      borders += (y + 1 < int(img.ysize()) && img.at(x, y) != img.at(x, y + 1)) ? 1 : 0;
    }
  }
  EXPECT_EQ(seen.size(), borders);
}

} // namespace

TEST(CellularMap, UniformImageHasOnlyThePlaceholder)
{
  CellularMap map;
  map.build(labelImage(2, 2, {0, 0, 0, 0}));
  // An image without borders still yields one path, whose edge list is empty; this is why chainsOf
  // filters.
  ASSERT_EQ(map.m_Paths.size(), 1u);
  EXPECT_TRUE(map.m_Paths[0].edges.empty());
  EXPECT_EQ(map.m_Column, -1);
}

TEST(CellularMap, CentrePixelGivesOneClosedLoop)
{
  CellularMap map;
  const CellularMap::t_Labels img = labelImage(3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0});
  map.build(img);
  const auto chains = chainsOf(map);
  ASSERT_EQ(chains.size(), 1u);
  const CellularMap::t_EdgePath &p = *chains[0];
  EXPECT_EQ(p.lbl_A, 0);
  EXPECT_EQ(p.lbl_B, 1);
  // The loop runs (2, 1), (2, 2), (1, 2), (1, 1) and back to (2, 1), which keeps the outer label 0
  // on its left with y down.
  EXPECT_EQ(p.start, v2i(2, 1));
  EXPECT_EQ(p.end, v2i(2, 1));
  EXPECT_EQ(p.edges, (std::vector<E>{CellularMap::e_YPlus, CellularMap::e_XMinus, CellularMap::e_YMinus,
                                     CellularMap::e_XPlus}));
  checkChains(map, img);
}

TEST(CellularMap, RingAroundAPixelGivesTwoLoops)
{
  CellularMap map;
  const CellularMap::t_Labels img = labelImage(5, 5, {0, 0, 0, 0, 0, //
                                                      0, 1, 1, 1, 0, //
                                                      0, 1, 0, 1, 0, //
                                                      0, 1, 1, 1, 0, //
                                                      0, 0, 0, 0, 0});
  map.build(img);
  const auto chains = chainsOf(map);
  ASSERT_EQ(chains.size(), 2u);
  // A multiset compares the lengths without fixing the order of the chains: 12 edges around the 3
  // x 3 block, 4 around the pixel in its middle.
  std::multiset<size_t> lengths;
  for (const auto *p : chains) {
    EXPECT_EQ(p->start, p->end);
    lengths.insert(p->edges.size());
  }
  EXPECT_EQ(lengths, (std::multiset<size_t>{4, 12}));
  checkChains(map, img);
}

TEST(CellularMap, BordersEndAtTheImageEdge)
{
  CellularMap map;
  const CellularMap::t_Labels img = labelImage(3, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0});
  map.build(img);
  const auto chains = chainsOf(map);
  ASSERT_EQ(chains.size(), 1u);
  // Only the right and lower sides of pixel (0, 0) face another pixel; its other two lie on the
  // image outline and are no borders, so the chain stays open.
  EXPECT_EQ(chains[0]->edges.size(), 2u);
  EXPECT_NE(chains[0]->start, chains[0]->end);
  checkChains(map, img);
}

TEST(CellularMap, SaddleGivesTwoOpenChains)
{
  CellularMap map;
  // All four unit borders meet at corner (1, 1). They must pair up into two chains of two edges,
  // each with label 1 on its left throughout.
  const CellularMap::t_Labels img = labelImage(2, 2, {1, 2, 2, 1});
  map.build(img);
  const auto chains = chainsOf(map);
  ASSERT_EQ(chains.size(), 2u);
  for (const auto *p : chains) {
    EXPECT_EQ(p->lbl_A, 1);
    EXPECT_EQ(p->lbl_B, 2);
    EXPECT_EQ(p->edges.size(), 2u);
    EXPECT_NE(p->start, p->end);
  }
  checkChains(map, img);
}

TEST(CellularMap, AnyLabelBContinuesAcrossLabels)
{
  // A 0-region beside a column of 1 above 2: with m_AnyLabelB the (0,1)
  // border runs on into the (0,2) border as one chain.
  const CellularMap::t_Labels img = labelImage(2, 4, {0, 1, 0, 1, 0, 2, 0, 2});
  CellularMap plain;
  plain.build(img);
  // The three chains are 0 against 1 (two edges), 0 against 2 (two edges) and 1 against 2 (one
  // edge). Joining the first two gives the 4 expected below.
  EXPECT_EQ(chainsOf(plain).size(), 3u);
  CellularMap any;
  any.m_AnyLabelB = true;
  any.build(img);
  size_t longest = 0;
  for (const auto *p : chainsOf(any)) {
    longest = std::max(longest, p->edges.size());
  }
  EXPECT_EQ(longest, 4u);
}

TEST(CellularMap, RevertReversesAChain)
{
  CellularMap::t_EdgePath p;
  p.edges = {CellularMap::e_XPlus, CellularMap::e_YPlus};
  p.start = v2i(0, 0);
  p.end = v2i(1, 1);
  // Reversing takes the edges in the opposite order and also flips each one: +x, +y from (0, 0)
  // becomes -y, -x from (1, 1).
  CellularMap::revert(p);
  EXPECT_EQ(p.edges, (std::vector<E>{CellularMap::e_YMinus, CellularMap::e_XMinus}));
  EXPECT_EQ(p.start, v2i(1, 1));
  EXPECT_EQ(p.end, v2i(0, 0));
}

TEST(CellularMap, ImageTooSmallIsRefused)
{
  CellularMap map;
  // Fewer than two pixels along either axis is refused, even where the labels along the other axis
  // differ.
  EXPECT_THROW(map.build(labelImage(1, 5, {0, 1, 0, 1, 0})), LibOrn::Errors::Fatal);
  EXPECT_THROW(map.build(labelImage(4, 1, {0, 1, 0, 1})), LibOrn::Errors::Fatal);
}

class CellularMapRandom : public ::testing::TestWithParam<int>
{
};

TEST_P(CellularMapRandom, EveryBorderOnceAndChainsContinuous)
{
  const int labels = GetParam();
  // The seed depends only on the label count, so a failing image comes back on every run.
  std::mt19937 rng(unsigned(100 + labels));
  // Sizes start at 2 because build refuses anything smaller.
  std::uniform_int_distribution<int> lbl(0, labels - 1), size(2, 40);
  for (int round = 0; round < 30; ++round) {
    const int w = size(rng), h = size(rng);
    std::vector<int> px(size_t(w * h));
    for (int &v : px) {
      v = lbl(rng);
    }
    // Blobs rather than noise in every second image.
    if (round % 2 == 1) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          px[size_t(y * w + x)] = px[size_t((y / 4) * w + (x / 4) * 4 % w)];
        }
      }
    }
    CellularMap map;
    const CellularMap::t_Labels img = labelImage(w, h, px);
    map.build(img);
    checkChains(map, img);
    // Stops at the first broken image; otherwise the remaining rounds would run on after the
    // ASSERT in checkChains.
    if (HasFatalFailure()) {
      return;
    }
  }
}

// Two labels make saddles frequent, while three or more also let several different borders meet at
// one corner.
INSTANTIATE_TEST_SUITE_P(LabelCounts, CellularMapRandom, ::testing::Values(2, 3, 7));
