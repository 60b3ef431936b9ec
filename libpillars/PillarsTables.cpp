/*
 * Holds the direction tables and the palette byte lists, and assembles from them what a synthesis
 * phase needs. phaseLists builds the five lists of a phase, and phaseRuleValues gathers the bytes
 * its rules look up; both join the shared lists with append and return new vectors. Several bytes
 * are written out by hand in more than one list, so a renumbered piece has to change in each of
 * them.
 */
#include "libpillars/PillarsTables.h"

namespace PillarsBridges {

// This table and the four after it share one index, the e_Direction value, so their order must
// change together. Index 3, for example, is offset (0, 1, 0), axis bit 2, side 1, opposite 2 and
// letter F.
const std::array<std::array<int, 3>, 6> neighs = {{
    {{-1, 0, 0}},
    {{1, 0, 0}},
    {{0, -1, 0}},
    {{0, 1, 0}},
    {{0, 0, -1}},
    {{0, 0, 1}},
}};
const std::array<uint8_t, 6> face = {{1, 1, 2, 2, 4, 4}};
const std::array<uint8_t, 6> side = {{0, 1, 0, 1, 0, 1}};
const std::array<int, 6> opposite = {{1, 0, 3, 2, 5, 4}};
const std::array<char, 6> letter = {{'L', 'R', 'B', 'F', 'D', 'U'}};

const t_PalList pal_scene = {253, 252, 250, 254};
const t_PalList pal_pillars = {0, 1};
// Must stay equal to pal_tables_1 followed by pal_tables_2. The second half is the first plus 56:
// 16 gives 72 and 29 gives 85.
const t_PalList pal_tables = {16, 17, 18, 19, 20, 21, 24, 25, 26, 27, 28, 29,
                              72, 73, 74, 75, 76, 77, 80, 81, 82, 83, 84, 85};
const t_PalList pal_tables_1 = {16, 17, 18, 19, 20, 21, 24, 25, 26, 27, 28, 29};
const t_PalList pal_tables_2 = {72, 73, 74, 75, 76, 77, 80, 81, 82, 83, 84, 85};
const t_PalList pal_bridges = {192, 193, 194, 195, 200, 201, 202, 203};
const t_PalList pal_forks_pt1 = {33, 32, 35, 34, 41, 40, 43, 42};
const t_PalList pal_forks_pt2 = {89, 88, 91, 90, 97, 96, 99, 98};
const t_PalList pal_forks_pbot = {209, 208, 211, 210, 217, 216, 219, 218};
// Runs of three, each descending: 50, 49, 48, then 53, 52, 51. The down_offsets lists take the
// first value of each run and the seeds in phaseLists the last, so 50 and 48 here.
const t_PalList pal_offsets_pt1 = {50, 49, 48, 53, 52, 51, 58, 57, 56, 61, 60, 59};
const t_PalList pal_offsets_pt2 = {106, 105, 104, 109, 108, 107, 114, 113, 112, 117, 116, 115};
const t_PalList pal_offsets_pbot = {226, 225, 224, 229, 228, 227, 234, 233, 232, 237, 236, 235};

const t_PalList can_be_empty = {255};
const t_PalList can_be_pbot = {0};
const t_PalList can_be_pt1 = {1};
const t_PalList can_be_pt2 = {2};
const t_PalList can_be_pfoot = {3};
const t_PalList down_offsets_pbot = {226, 229, 234, 237};
const t_PalList down_offsets_pt1 = {50, 53, 58, 61};
const t_PalList down_offsets_pt2 = {106, 109, 114, 117};
const t_PalList junctions_t1 = {21, 29};
const t_PalList junctions_t2 = {77, 85};
const t_PalList down_junctions_t1 = {19, 20, 27, 28};
const t_PalList down_junctions_t2 = {75, 76, 83, 84};
const t_PalList t_junctions = {195, 203};

void append(t_PalList &a, const t_PalList &b)
{
  // `b` must be a different vector from `a`, because insert may not take its range from the vector
  // it grows.
  a.insert(a.end(), b.begin(), b.end());
}

t_PhaseLists phaseLists(int phase)
{
  t_PhaseLists l;
  const t_PalList seeds1 = {1,  2,  19,  20,  27,  28,  48,  51,  56,  59,  75, 76,
                            83, 84, 104, 107, 112, 115, 224, 227, 232, 235, 252};
  const t_PalList oddXY1 = {0,   1,   2,   3,   19,  20,  21,  27,  28,  29,  33,  35,  41,
                            43,  48,  50,  51,  53,  56,  58,  59,  61,  75,  76,  77,  83,
                            84,  85,  89,  91,  97,  99,  104, 106, 107, 109, 112, 114, 115,
                            117, 209, 211, 217, 219, 224, 226, 227, 229, 232, 234, 235, 237};
  if (phase == 1) {
    l.preserved = {252, 253, 254};
    l.forbidden = {252, 253, 254};
    append(l.forbidden, pal_forks_pbot);
    append(l.forbidden, pal_forks_pt1);
    append(l.forbidden, pal_forks_pt2);
    l.seeds = seeds1;
    l.oddXYForbidden = oddXY1;
    append(l.oddZForbidden, pal_tables);
  } else if (phase == 2) {
    l.preserved = pal_scene;
    append(l.preserved, {1, 2, 3});
    append(l.preserved, pal_tables_1);
    append(l.preserved, pal_tables_2);
    append(l.preserved, pal_offsets_pt1);
    append(l.preserved, pal_offsets_pt2);
    append(l.preserved, pal_offsets_pbot);
    append(l.preserved, pal_forks_pt1);
    append(l.preserved, pal_forks_pt2);
    append(l.preserved, pal_forks_pbot);
    // Copied once the preserved list is complete; a value appended to it further down would be
    // missing here. The values 0 and 255 and the bridges are in neither list.
    l.forbidden = l.preserved;
    l.seeds = seeds1;
    append(l.seeds, {0});
    // Takes over the phase 1 list without the value 2, so 51 of its 52 values; the two bridge
    // values added next make 53.
    for (uint8_t v : oddXY1) {
      if (v != 2) {
        l.oddXYForbidden.push_back(v);
      }
    }
    append(l.oddXYForbidden, {195, 203});
    append(l.oddZForbidden, pal_bridges);
  }
  return l;
}

t_PalList phaseRuleValues(int phase)
{
  t_PalList v;
  if (phase == 1) {
    // Walks pointers, so the lists are not copied into the initializer. Phase 1 collects 29 values
    // here and ends with 30 after the anchor.
    for (const t_PalList *l : {&can_be_empty, &can_be_pbot, &can_be_pt1, &can_be_pt2, &can_be_pfoot,
                               &down_offsets_pbot, &down_offsets_pt1, &down_offsets_pt2, &junctions_t1,
                               &junctions_t2, &down_junctions_t1, &down_junctions_t2}) {
      append(v, *l);
    }
  } else if (phase == 2) {
    append(v, can_be_empty);
    append(v, t_junctions);
  } else {
    // Returns before the anchor is added, which keeps the result empty for an unknown phase.
    return v;
  }
  v.push_back(e_PalAnchor);
  return v;
}

} // namespace PillarsBridges
