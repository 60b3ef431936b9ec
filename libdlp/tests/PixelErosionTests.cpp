// Walls eroded on the pixels against the plain ways: the pixels a brute
// force finds at least the wall from the outside, Clipper's round offset,
// and the zones of a stack of layers whose walls are thick enough to be
// eroded.

#include "libdlp/ImageSlicer/PixelErosion.h"
#include "libdlp/ImageSlicer/ResinLayerGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>

using namespace ResinLayers;

namespace {

// The pixels of a box, on or off; pixel (x, y) spans x .. x + 1, y .. y + 1.
struct t_Pixels
{
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<uint8_t> on;
  bool at(int x, int y) const
  {
    x -= x0;
    y -= y0;
    return x >= 0 && y >= 0 && x < w && y < h && on[size_t(y) * size_t(w) + size_t(x)] != 0;
  }
  int count() const { return int(std::count(on.begin(), on.end(), uint8_t(1))); }
};

// The pixels of a box whose centres `inside` takes in, the box's border
// left off.
t_Pixels pixelsOf(int x0, int y0, int w, int h, const std::function<bool(double, double)> &inside)
{
  t_Pixels p{x0, y0, w, h, std::vector<uint8_t>(size_t(w) * size_t(h), 0)};
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      p.on[size_t(y) * size_t(w) + size_t(x)] = inside(x0 + x + 0.5, y0 + y + 0.5) ? 1 : 0;
    }
  }
  return p;
}

// The rings of the pixels on as the job makes them of the GPU slicer's
// contours: walks along the pixels' edges, the pixels on to their left,
// made simple by simplifyContours.
ClipperLib::Paths ringsOf(const t_Pixels &p)
{
  typedef std::pair<int, int> t_Point;
  std::map<t_Point, std::vector<t_Point>> from;
  for (int y = p.y0; y < p.y0 + p.h; ++y) {
    for (int x = p.x0; x < p.x0 + p.w; ++x) {
      if (!p.at(x, y)) {
        continue;
      }
      // Counter-clockwise round the pixel, where its neighbour is off.
      const t_Point corners[4] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
      const bool off[4] = {!p.at(x, y - 1), !p.at(x + 1, y), !p.at(x, y + 1), !p.at(x - 1, y)};
      for (int k = 0; k < 4; ++k) {
        if (off[k]) {
          from[corners[k]].push_back(corners[(k + 1) % 4]);
        }
      }
    }
  }
  // Where two pixels on meet at a corner the walk turns right, round both,
  // as the GPU slicer's does: an outline never joins a hole.  The leftmost
  // corner left is no such meeting, so each walk starts on a plain one.
  std::vector<Slicer::s_contour> walks;
  while (!from.empty()) {
    Slicer::s_contour walk;
    t_Point at = from.begin()->first, came{0, 0};
    while (from.count(at) != 0) {
      walk.points.push_back({at.first, at.second});
      std::vector<t_Point> &next = from[at];
      auto turn = [&](const t_Point &to) {
        return came.first * (to.second - at.second) - came.second * (to.first - at.first);
      };
      const auto right = std::min_element(
          next.begin(), next.end(), [&](const t_Point &a, const t_Point &b) { return turn(a) < turn(b); });
      const t_Point to = *right;
      next.erase(right);
      if (next.empty()) {
        from.erase(at);
      }
      came = {to.first - at.first, to.second - at.second};
      at = to;
    }
    walks.push_back(walk);
  }
  t_LayerPolygons polygons;
  simplifyContours(walks, polygons);
  ClipperLib::Paths out;
  for (const t_BrushPolygon &bp : polygons) {
    out.push_back(bp.first);
  }
  return out;
}

// The pixels of the box of `like` whose centres have a winding number
// other than 0 in `rings` (any polygons), by crossings along each row
// through the centres; `windings` gets the numbers.
t_Pixels litBy(const ClipperLib::Paths &rings, const t_Pixels &like, std::vector<int> *windings = nullptr)
{
  t_Pixels p{like.x0, like.y0, like.w, like.h, std::vector<uint8_t>(like.on.size(), 0)};
  std::vector<std::vector<std::pair<double, int>>> crossings(size_t(p.h));
  for (const ClipperLib::Path &ring : rings) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const ClipperLib::IntPoint &a = ring[i], &b = ring[(i + 1) % ring.size()];
      if (a.Y == b.Y) {
        continue;
      }
      for (ClipperLib::cInt Y = std::min(a.Y, b.Y); Y < std::max(a.Y, b.Y); ++Y) {
        const int y = int(Y - p.y0);
        if (y < 0 || y >= p.h) {
          continue;
        }
        const double t = (double(Y) + 0.5 - double(a.Y)) / double(b.Y - a.Y);
        crossings[size_t(y)].emplace_back(double(a.X) + t * double(b.X - a.X), b.Y > a.Y ? 1 : -1);
      }
    }
  }
  if (windings) {
    windings->assign(p.on.size(), 0);
  }
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      int winding = 0;
      for (const auto &c : crossings[size_t(y)]) {
        winding += c.first > p.x0 + x + 0.5 ? c.second : 0;
      }
      p.on[size_t(y) * size_t(p.w) + size_t(x)] = winding != 0 ? 1 : 0;
      if (windings) {
        (*windings)[size_t(y) * size_t(p.w) + size_t(x)] = winding;
      }
    }
  }
  return p;
}

// Four times the squared distance from the centre of a pixel to the
// nearest pixel square off, by brute force over the pixels off next to one
// on.
class QuarterDistances
{
public:
  explicit QuarterDistances(const t_Pixels &p) : m_P(p)
  {
    for (int y = p.y0; y < p.y0 + p.h; ++y) {
      for (int x = p.x0; x < p.x0 + p.w; ++x) {
        bool near = false;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            near = near || p.at(x + dx, y + dy);
          }
        }
        if (!p.at(x, y) && near) {
          m_Border.emplace_back(x, y);
        }
      }
    }
  }
  // 0 for a pixel off; (x, y) of the box's pixels.
  int64_t at(int x, int y) const
  {
    if (!m_P.at(x, y)) {
      return 0;
    }
    auto term = [](int d) {
      return d == 0 ? int64_t(0) : int64_t(2 * std::abs(d) - 1) * (2 * std::abs(d) - 1);
    };
    int64_t best = INT64_MAX;
    for (const auto &b : m_Border) {
      best = std::min(best, term(x - b.first) + term(y - b.second));
    }
    return best;
  }
  // By index into the box's pixels.
  int64_t operator[](size_t i) const
  {
    return at(m_P.x0 + int(i % size_t(m_P.w)), m_P.y0 + int(i / size_t(m_P.w)));
  }

private:
  const t_Pixels &m_P;
  std::vector<std::pair<int, int>> m_Border;
};

ClipperLib::Paths offsetBy(const ClipperLib::Paths &rings, double w)
{
  ClipperLib::Paths inner;
  ClipperLib::ClipperOffset off(2.0, 0.25);
  off.AddPaths(rings, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  off.Execute(inner, -w);
  return inner;
}

double squared(double v)
{
  return v * v;
}

// ---- Shapes --------------------------------------------------------------------

t_Pixels disc(double cx, double cy, double r)
{
  const int x0 = int(std::floor(cx - r)) - 2, y0 = int(std::floor(cy - r)) - 2, side = int(2 * r) + 5;
  return pixelsOf(x0, y0, side, side,
                  [=](double x, double y) { return squared(x - cx) + squared(y - cy) <= r * r; });
}

// Seeded discs and bars, less a few small discs (holes, some cutting the
// outline).
t_Pixels blobs(unsigned seed, int side, double smallest = 0.1, double largest = 0.28)
{
  std::mt19937 random(seed);
  auto pick = [&random](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  struct t_Disc
  {
    double x, y, r;
  };
  std::vector<t_Disc> in, out;
  for (int k = 0; k < 5; ++k) {
    const double r = pick(smallest, largest) * side;
    in.push_back(t_Disc{pick(r + 2, side - r - 2), pick(r + 2, side - r - 2), r});
  }
  for (int k = 0; k < 3; ++k) {
    out.push_back(t_Disc{pick(0, side), pick(0, side), pick(0.03, 0.08) * side});
  }
  const double bar = pick(0.05, 0.15) * side, at = pick(0.3, 0.7) * side;
  return pixelsOf(-3, -3, side + 6, side + 6, [&](double x, double y) {
    bool on = std::abs(y - at) < bar && x > 2 && x < side - 2;
    for (const t_Disc &d : in) {
      on = on || squared(x - d.x) + squared(y - d.y) <= d.r * d.r;
    }
    for (const t_Disc &d : out) {
      on = on && squared(x - d.x) + squared(y - d.y) > d.r * d.r;
    }
    return on;
  });
}

struct t_ErosionCase
{
  const char *name;
  t_Pixels region;
};

void PrintTo(const t_ErosionCase &c, std::ostream *os)
{
  *os << c.name;
}

const std::vector<double> c_Walls{0.0, 0.5, 1.0, 2.5, 4.2, 6.0, 10.3, 17.75};

class ErodedPixels : public ::testing::TestWithParam<t_ErosionCase>
{
};

// Exactly the pixels whose centres lie at least the wall from every pixel
// outside, in rings that every pixel's centre sees with a winding number
// of 1 or 0, so that both fill rules light them.
TEST_P(ErodedPixels, AreThoseAtLeastTheWallFromTheOutside)
{
  const t_Pixels &region = GetParam().region;
  const ClipperLib::Paths rings = ringsOf(region);
  ASSERT_TRUE(alongPixelEdges(rings));
  ASSERT_EQ(litBy(rings, region).on, region.on);
  const QuarterDistances distance(region);
  std::vector<int64_t> d(region.on.size());
  for (size_t i = 0; i < d.size(); ++i) {
    d[i] = distance[i];
  }
  int kept = 0;
  for (const double w : c_Walls) {
    std::vector<int> windings;
    litBy(erodedPixels(rings, w), region, &windings);
    for (int y = 0; y < region.h; ++y) {
      for (int x = 0; x < region.w; ++x) {
        const size_t i = size_t(y) * size_t(region.w) + size_t(x);
        const bool want = region.on[i] && double(d[i]) >= 4.0 * w * w;
        ASSERT_EQ(windings[i], want ? 1 : 0) << "wall " << w << " pixel " << x << ", " << y;
        kept += want ? 1 : 0;
      }
    }
  }
  EXPECT_GT(kept, 0);
}

// Clipper's offset draws the inner edge within a pixel of the erosion's:
// a pixel that one lights and the other does not lies between w - 1 and
// w + 1 from the outside.
TEST_P(ErodedPixels, LieWithinAPixelOfTheOffset)
{
  const t_Pixels &region = GetParam().region;
  const ClipperLib::Paths rings = ringsOf(region);
  const QuarterDistances d(region);
  for (const double w : c_Walls) {
    const t_Pixels eroded = litBy(erodedPixels(rings, w), region);
    const t_Pixels offset = litBy(offsetBy(rings, w), region);
    for (size_t i = 0; i < region.on.size(); ++i) {
      if (eroded.on[i] != offset.on[i]) {
        ASSERT_TRUE(region.on[i]) << "wall " << w;
        const double di = double(d[i]);
        EXPECT_GE(di, 4.0 * squared(std::max(0.0, w - 1.0))) << "wall " << w;
        EXPECT_LT(di, 4.0 * squared(w + 1.0)) << "wall " << w;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ErodedPixels,
    ::testing::Values(
        t_ErosionCase{"ADisc", disc(3.0, -7.0, 30.0)},
        t_ErosionCase{"ARing", pixelsOf(-42, -42, 84, 84,
                                        [](double x, double y) {
                                          const double r = x * x + y * y;
                                          return r > 22.0 * 22.0 && r <= 38.0 * 38.0;
                                        })},
        // Every step of its staircase a corner.
        t_ErosionCase{
            "ADiamond",
            pixelsOf(-40, -40, 80, 80, [](double x, double y) { return std::abs(x) + std::abs(y) <= 35.0; })},
        // Squares meeting at their corners, and a comb of teeth narrower
        // than most walls.
        t_ErosionCase{"ACheckerboard", pixelsOf(0, 0, 62, 62,
                                                [](double x, double y) {
                                                  return (int(x / 10.0) + int(y / 10.0)) % 2 == 0 ||
                                                         (x > 25.0 && x < 45.0 && y > 25.0 && y < 45.0);
                                                })},
        t_ErosionCase{"AComb", pixelsOf(0, 0, 84, 50,
                                        [](double x, double y) {
                                          return (y > 2.0 && y < 14.0 && x > 2.0 && x < 82.0) ||
                                                 (y >= 14.0 && y < 48.0 && x > 2.0 && int(x) % 7 < 3);
                                        })},
        t_ErosionCase{"Blobs5", blobs(5, 90)}, t_ErosionCase{"Blobs6", blobs(6, 90)},
        t_ErosionCase{"Blobs7", blobs(7, 90)}),
    [](const ::testing::TestParamInfo<t_ErosionCase> &i) { return std::string(i.param.name); });

// ---- The zones of thick walls ------------------------------------------------

struct t_ThickCase
{
  const char *name;
  std::function<t_Pixels(int)> layer; // the material of each layer
  int layers, cover;
  double wall;
  bool eroded; // else Clipper's offset, the zones exactly the plain way's
};

void PrintTo(const t_ThickCase &c, std::ostream *os)
{
  *os << c.name;
}

class ThickWallZones : public ::testing::TestWithParam<t_ThickCase>
{
};

ClipperLib::Paths met(const ClipperLib::Paths &a, const ClipperLib::Paths &b)
{
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  c.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

// Layers all different, whose walls are eroded past the bound: each zone
// lights the pixels of the layer's erosion that every layer of its cover
// lights, none nearer the outline than the wall, and lies within a pixel
// of the zone of the plain way (offset, then met with the layers around);
// up to the bound the zones are the plain way's.
TEST_P(ThickWallZones, AreTheErosionMetWithTheCover)
{
  const t_ThickCase &c = GetParam();
  std::vector<t_Pixels> pixels;
  std::vector<ClipperLib::Paths> rings;
  t_PackedLayers layers;
  for (int L = 0; L < c.layers; ++L) {
    pixels.push_back(c.layer(L));
    rings.push_back(ringsOf(pixels.back()));
    t_LayerPolygons polygons;
    for (const ClipperLib::Path &r : rings.back()) {
      polygons.emplace_back(r, 0);
    }
    layers.emplace_back(polygons);
  }
  ZoneBuilder z(layers, 3);
  int zoned = 0;
  for (int L = c.cover; L < c.layers - c.cover; ++L) {
    const ZoneBuilder::t_Zones got = z.zones(
        L, [&c](int) { return c.wall; }, [&c](int) { return c.cover; });
    ClipperLib::Paths plain = offsetBy(rings[size_t(L)], c.wall);
    for (int k = L - c.cover; k <= L + c.cover; ++k) {
      plain = met(plain, rings[size_t(k)]);
    }
    const ClipperLib::Paths zone = got.count(0) != 0 ? got.at(0) : ClipperLib::Paths();
    if (!c.eroded) {
      ASSERT_EQ(zone.empty(), plain.empty()) << "layer " << L;
      ClipperLib::Clipper x;
      x.AddPaths(zone, ClipperLib::ptSubject, true);
      x.AddPaths(plain, ClipperLib::ptClip, true);
      ClipperLib::Paths apart;
      x.Execute(ClipperLib::ctXor, apart, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      EXPECT_TRUE(apart.empty()) << "layer " << L;
      zoned += zone.empty() ? 0 : 1;
      continue;
    }
    const t_Pixels &region = pixels[size_t(L)];
    const t_Pixels lit = litBy(zone, region), eroded = litBy(erodedPixels(rings[size_t(L)], c.wall), region),
                   offset = litBy(plain, region);
    const QuarterDistances d(region);
    for (int y = 0; y < region.h; ++y) {
      for (int x = 0; x < region.w; ++x) {
        const size_t i = size_t(y) * size_t(region.w) + size_t(x);
        bool covered = true;
        for (int k = L - c.cover; k <= L + c.cover; ++k) {
          covered = covered && pixels[size_t(k)].at(region.x0 + x, region.y0 + y);
        }
        ASSERT_EQ(lit.on[i] != 0, eroded.on[i] && covered) << "layer " << L << " pixel " << x << ", " << y;
        if (lit.on[i]) {
          ASSERT_GE(double(d[i]), 4.0 * c.wall * c.wall) << "layer " << L;
        }
        if (lit.on[i] != offset.on[i]) {
          const double di = double(d[i]);
          EXPECT_GE(di, 4.0 * squared(c.wall - 1.0)) << "layer " << L;
          EXPECT_LT(di, 4.0 * squared(c.wall + 1.0)) << "layer " << L;
        }
      }
    }
    zoned += lit.count() > 0 ? 1 : 0;
  }
  EXPECT_EQ(zoned, c.layers - 2 * c.cover);
  // One offset or erosion a layer, no more.
  EXPECT_LE(z.offsets(), uint64_t(c.layers));
}

// A cone of pixels: discs shrinking by 3 a layer.
t_Pixels coneLayer(int L)
{
  return disc(0.0, 0.0, 150.0 - 3.0 * L);
}

// Seeded blobs about 420 pixels across, moving a pixel or two a layer.
t_Pixels movingBlobs(int L)
{
  static const t_Pixels b = blobs(11, 420, 0.2, 0.3);
  return pixelsOf(b.x0 - 20, b.y0 - 20, b.w + 40, b.h + 40, [L](double x, double y) {
    return b.at(int(std::floor(x - 1.5 * L)), int(std::floor(y + L)));
  });
}

INSTANTIATE_TEST_SUITE_P(
    Walls, ThickWallZones,
    ::testing::Values(t_ThickCase{"AConeEroded", coneLayer, 9, 1, 100.5, true},
                      t_ThickCase{"AConeAtTheBound", coneLayer, 9, 1, c_ErodedWall, false},
                      t_ThickCase{"MovingBlobsEroded", movingBlobs, 7, 2, 97.0, true},
                      // Straight edges but for the few corners of a hole keep the
                      // offset at any width.
                      t_ThickCase{"ABarWithAHole",
                                  [](int L) {
                                    return pixelsOf(-404, -204, 808, 408, [L](double x, double y) {
                                      const bool hole = std::abs(x - L) < 10.0 && std::abs(y) < 10.0;
                                      return std::abs(x) < 400.0 - L && std::abs(y) < 200.0 && !hole;
                                    });
                                  },
                                  7, 1, 150.0, false}),
    [](const ::testing::TestParamInfo<t_ThickCase> &i) { return std::string(i.param.name); });

} // namespace
