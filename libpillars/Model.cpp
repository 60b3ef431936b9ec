/*
 * Copies the value of each state cell into a label grid and scans that grid for straight support
 * pieces. The constructor runs the whole job: readState must come first, as the finders work from
 * `labels` and `size`. Each finder then appends to its own result vector, except that runs along x
 * and along y share `bridges`. Runs and pillars are paired during the scan by holding open starts
 * until a matching end is met, while anchors, feet and diagonals are settled from one cell and its
 * surroundings.
 */
#include "libpillars/Model.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Time.h"

#include <algorithm>
#include <tuple>

using LibOrn::Errors::Fatal;

namespace PillarsBridges {

// bitset::set throws std::out_of_range for a value outside 0..255; a repeated value does no harm.
t_PalSet palSet(std::initializer_list<int> values)
{
  t_PalSet s;
  for (int v : values) {
    s.set(size_t(v));
  }
  return s;
}

namespace {

// Start and end rules of one kind of horizontal run along x and along y.
struct t_RunKind
{
  // A start cell needs a startNext value one step forward along the axis, an end cell an endPrev
  // value one step backward.
  t_PalSet startX, startNextX, endX, endPrevX;
  t_PalSet startY, startNextY, endY, endPrevY;
};

// `k` must be 0..2. The startNext values (16, 72, 192 along x) differ between the kinds, and so do
// the endPrev values, so at most one kind matches a cell as a start and at most one as an end.
const t_RunKind &runKind(int k)
{
  static const t_RunKind s_Kinds[3] = {
      // tables 1
      {palSet({0, 3, 19}), palSet({16}), palSet({0, 3, 20}), palSet({17}), palSet({0, 3, 27}), palSet({24}),
       palSet({0, 3, 28}), palSet({25})},
      // tables 2
      {palSet({0, 1, 75}), palSet({72}), palSet({0, 1, 76}), palSet({73}), palSet({0, 1, 83}), palSet({80}),
       palSet({0, 1, 84}), palSet({81})},
      // bridges
      {palSet({0, 3}), palSet({192}), palSet({0, 3}), palSet({193}), palSet({0, 3}), palSet({200}),
       palSet({0, 3}), palSet({201})},
  };
  return s_Kinds[k];
}

// Start and end rules of one kind of pillar.
struct t_PillarKind
{
  // `start` is tested together with `above` on the cell over it, `end` with `below` on the cell
  // under it. `lowering` holds the ends that put the pillar's top one cell lower, and is a subset
  // of `end`.
  t_PalSet start, above, end, below, lowering;
};

// `k` must be 0..3. No two kinds share a start value or a below value, so a cell matches at most
// one kind as a start and one as an end.
const t_PillarKind &pillarKind(int k)
{
  static const t_PillarKind s_Kinds[4] = {
      // foot pillar
      {palSet({250}), palSet({3, 252}), palSet({252}), palSet({3, 250}), palSet({})},
      // bottom pillar
      {palSet({195, 203, 254}), palSet({0}), palSet({19, 20, 27, 28, 224, 227, 232, 235, 252}), palSet({0}),
       palSet({224, 227, 232, 235})},
      // pillar of tables 1
      {palSet({21, 29}), palSet({1, 252}), palSet({48, 51, 56, 59, 75, 76, 83, 84, 252}), palSet({1, 21, 29}),
       palSet({48, 51, 56, 59})},
      // pillar of tables 2
      {palSet({77, 85}), palSet({2, 252}), palSet({104, 107, 112, 115, 252}), palSet({2, 252}),
       palSet({104, 107, 112, 115})},
  };
  return s_Kinds[k];
}

// Must stay the position of the bottom pillar in the table above, since findVt compares it with
// its loop index.
const int c_BottomPillar = 1;

// Takes the first open start for which `same` holds out of `open`.
template <class T_Same> bool takeOpenStart(std::vector<t_Cell> &open, T_Same same, t_Cell &start)
{
  // Starts stand in the order found, so the oldest match wins. erase invalidates the iterator,
  // hence the copy before it and the return right after.
  for (auto it = open.begin(); it != open.end(); ++it) {
    if (same(*it)) {
      start = *it;
      open.erase(it);
      return true;
    }
  }
  return false;
}

// The casts would wrap a negative coordinate. Segments hold none: findVt lifts starts in layer -1
// to 0, and the other rules check their far cell with isOOB.
t_Voxel toVoxel(const t_Cell &c)
{
  return {{uint32_t(c.x), uint32_t(c.y), uint32_t(c.z)}};
}

} // namespace

Model::Model(const State &state, const Exemplar &ex)
{
  LibOrn::System::Time::Timer timer("Model()");
  readState(state, ex);
  findHzX();
  findHzY();
  findVt();
  findAnc();
  findDiag();
  findFeet();
}

void Model::readState(const State &state, const Exemplar &ex)
{
  size = {{state.X(), state.Y(), state.Z()}};
  labels.allocate(uint32_t(size[0]), uint32_t(size[1]), uint32_t(size[2] + 1));
  for (int z = 0; z < size[2]; ++z) {
    for (int y = 0; y < size[1]; ++y) {
      for (int x = 0; x < size[0]; ++x) {
        const int l = state.possible.at(x, y, z).firstBelow(ex.num_lbls);
        if (l < 0) {
          throw Fatal("[pillars] Model::readState(): undefined voxel at (%d, %d, %d)", x, y, z);
        }
        set(x, y, z) = ex.id2pal.at(l);
      }
    }
  }
  for (int y = 0; y < size[1]; ++y) {
    for (int x = 0; x < size[0]; ++x) {
      set(x, y, -1) = e_PalBelow;
    }
  }
}

// Only the neighbour is tested against the grid; p itself must lie within `labels`. A cell in
// layer -1 can therefore match looking up, while a cell at z = 0 looking down never does.
bool Model::genericRule(const t_Cell &p, int d, const t_PalSet &a, const t_PalSet &b) const
{
  if (!a.test(get(p.x, p.y, p.z))) {
    return false;
  }
  const int qx = p.x + neighs[d][0], qy = p.y + neighs[d][1], qz = p.z + neighs[d][2];
  return !isOOB(qx, qy, qz) && b.test(get(qx, qy, qz));
}

// With p and p + 2e both in the grid, the middle cell p + e is inside too, so the one bounds test
// covers both reads. The value at the far cell is not looked at.
bool Model::diagonalRule(const t_Cell &p, int d, const t_PalSet &a, const t_PalSet &b) const
{
  if (!a.test(get(p.x, p.y, p.z))) {
    return false;
  }
  const int ex = neighs[d][0] + neighs[e_Down][0], ey = neighs[d][1] + neighs[e_Down][1],
            ez = neighs[d][2] + neighs[e_Down][2];
  return !isOOB(p.x + 2 * ex, p.y + 2 * ey, p.z + 2 * ez) && b.test(get(p.x + ex, p.y + ey, p.z + ez));
}

void Model::findHzX()
{
  findHorizontal(0);
}

void Model::findHzY()
{
  findHorizontal(1);
}

// The run axis is the outermost loop, so a start is met before its end, and open[k] carries the
// starts of many rows at once. Along x, a 0 at x = 2 followed by 16 opens a tables 1 run, and a 0
// at x = 8 preceded by 17 closes it as the segment from 2 to 8. The cells between are not checked.
void Model::findHorizontal(int axis)
{
  const int forward = axis == 0 ? e_Right : e_Front;
  const int backward = axis == 0 ? e_Left : e_Back;
  std::vector<t_Cell> open[3];
  // Runs along x: x outermost, then y, then z; along y: y, then x, then z.
  const int outer = axis == 0 ? size[0] : size[1];
  const int middle = axis == 0 ? size[1] : size[0];
  for (int i = 0; i < outer; ++i) {
    for (int j = 0; j < middle; ++j) {
      for (int z = 0; z < size[2]; ++z) {
        const t_Cell p = axis == 0 ? t_Cell(i, j, z) : t_Cell(j, i, z);
        for (int k = 0; k < 3; ++k) {
          const t_RunKind &r = runKind(k);
          // Ends come before starts because one cell can be both, such as a 0 with 17 before it
          // and 16 after it. With starts first, such a cell could pair with itself when no earlier
          // start is open.
          if (genericRule(p, backward, axis == 0 ? r.endX : r.endY, axis == 0 ? r.endPrevX : r.endPrevY)) {
            t_Cell start;
            const auto same = [&](const t_Cell &s) {
              return s.z == p.z && (axis == 0 ? s.y == p.y : s.x == p.x);
            };
            // An end without an open start in its row is dropped, as are starts still open when
            // the scan finishes.
            if (takeOpenStart(open[k], same, start)) {
              bridges.push_back(t_Segment(start, p));
            }
            break;
          }
        }
        for (int k = 0; k < 3; ++k) {
          const t_RunKind &r = runKind(k);
          if (genericRule(p, forward, axis == 0 ? r.startX : r.startY,
                          axis == 0 ? r.startNextX : r.startNextY)) {
            open[k].push_back(p);
            break;
          }
        }
      }
    }
  }
}

// Climbs layer by layer from z = -1, so that 254 in the ground layer can open a bottom pillar.
void Model::findVt()
{
  std::vector<t_Cell> open[4];
  for (int z = -1; z < size[2]; ++z) {
    for (int x = 0; x < size[0]; ++x) {
      for (int y = 0; y < size[1]; ++y) {
        const t_Cell p(x, y, z);
        for (int k = 0; k < 4; ++k) {
          const t_PillarKind &r = pillarKind(k);
          if (genericRule(p, e_Down, r.end, r.below)) {
            t_Cell start;
            if (takeOpenStart(
                    open[k], [&](const t_Cell &s) { return s.x == x && s.y == y; }, start)) {
              // With a start at z = 0, a 19 at z = 5 over a 0 ends the pillar at 5, while a 224
              // there ends it at 4.
              const int zEnd = r.lowering.test(get(x, y, z)) ? z - 1 : z;
              pillars.push_back(t_Segment(start, t_Cell(x, y, zEnd)));
            }
            break;
          }
        }
        for (int k = 0; k < 4; ++k) {
          const t_PillarKind &r = pillarKind(k);
          if (genericRule(p, e_Up, r.start, r.above)) {
            // Layer -1 is not part of the state's grid, so a start found there moves up to z = 0.
            const bool onGround = k == c_BottomPillar && get(x, y, z) == e_PalBelow;
            open[k].push_back(t_Cell(x, y, onGround ? z + 1 : z));
            break;
          }
        }
      }
    }
  }
}

void Model::findAnc()
{
  findNeighbourPairs(e_Up, palSet({e_PalAnchor}), anchors);
}

void Model::findFeet()
{
  findNeighbourPairs(e_Down, palSet({e_PalFoot}), feet);
}

// `d` must be e_Up or e_Down, since only z is shifted in the stored neighbour. A foot at z = 0
// gives no pair, because layer -1 counts as outside the grid.
void Model::findNeighbourPairs(int d, const t_PalSet &values, std::vector<t_Segment> &out)
{
  const t_PalSet part = palSet({e_PalPart});
  for (int z = 0; z < size[2]; ++z) {
    for (int x = 0; x < size[0]; ++x) {
      for (int y = 0; y < size[1]; ++y) {
        if (genericRule(t_Cell(x, y, z), d, values, part)) {
          out.push_back(t_Segment(t_Cell(x, y, z), t_Cell(x, y, z + neighs[size_t(d)][2])));
        }
      }
    }
  }
}

// Looks down from each anchor. For -x, an anchor at (5, 4, 6) needs a value of the first list at
// (4, 4, 5) and gives the segment from (3, 4, 4) up to the anchor. The first matching direction
// wins, so an anchor cell yields at most one diagonal.
void Model::findDiag()
{
  static const t_PalSet s_Middle[4] = {
      palSet({34, 52, 90, 108, 210, 228}), // -x
      palSet({32, 49, 88, 105, 208, 225}), // +x
      palSet({42, 60, 98, 116, 218, 236}), // -y
      palSet({40, 57, 96, 113, 216, 233}), // +y
  };
  const t_PalSet a = palSet({e_PalAnchor});
  for (int z = 0; z < size[2]; ++z) {
    for (int x = 0; x < size[0]; ++x) {
      for (int y = 0; y < size[1]; ++y) {
        const t_Cell p(x, y, z);
        for (int d = 0; d < 4; ++d) {
          if (diagonalRule(p, d, a, s_Middle[d])) {
            const t_Cell low(x + 2 * neighs[d][0], y + 2 * neighs[d][1], z - 2);
            diagonals.push_back(t_Segment(low, p));
            break;
          }
        }
      }
    }
  }
}

void Model::save(t_SupportSegments &segments) const
{
  const std::pair<const std::vector<t_Segment> *, char> kinds[] = {
      {&anchors, 'A'}, {&bridges, 'B'}, {&diagonals, 'D'}, {&feet, 'F'}, {&pillars, 'P'}};
  for (const auto &k : kinds) {
    for (const t_Segment &s : *k.first) {
      segments.push_back(t_SupportSegment{toVoxel(s.first), toVoxel(s.second), k.second});
    }
  }
}

std::ostream &operator<<(std::ostream &s, const Model &m)
{
  typedef std::tuple<int, int, int, int, int, int, int> t_Row; // type, start, end
  std::vector<t_Row> rows;
  // The position in this array is both the first sort key and the index into "ABDFP" below, so the
  // two must keep the same order.
  const std::vector<Model::t_Segment> *kinds[] = {&m.anchors, &m.bridges, &m.diagonals, &m.feet, &m.pillars};
  for (int type = 0; type < 5; ++type) {
    for (const Model::t_Segment &g : *kinds[type]) {
      rows.push_back(t_Row(type, g.first.x, g.first.y, g.first.z, g.second.x, g.second.y, g.second.z));
    }
  }
  std::sort(rows.begin(), rows.end());
  const double X = m.size[0], Y = m.size[1], Z = m.size[2];
  for (const t_Row &r : rows) {
    // Adding 0.5 takes the centre of the cell: cell 1 of 4 prints as 0.375.
    s << (std::get<1>(r) + 0.5) / X << "," << (std::get<2>(r) + 0.5) / Y << "," << (std::get<3>(r) + 0.5) / Z
      << "," << (std::get<4>(r) + 0.5) / X << "," << (std::get<5>(r) + 0.5) / Y << ","
      << (std::get<6>(r) + 0.5) / Z << ",";
    const int type = std::get<0>(r);
    s << (type <= 4 ? "ABDFP"[type] : 'X') << "\n";
  }
  return s;
}

} // namespace PillarsBridges
