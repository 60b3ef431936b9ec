#pragma once
// The constant tables shared by the exemplar, the synthesis state, the
// driver and the segment extraction: the six face directions and the palette
// values that name the pieces of a support.
//
// Palette values are bytes.  Values 250 to 255 have fixed roles in every
// grid (exemplar, scene, state file); the others are named by the lists
// below, whose meaning the exemplars give (see README.md for the grammar
// the shipped exemplars follow).

#include <array>
#include <cstdint>
#include <vector>

namespace PillarsBridges {

typedef std::vector<uint8_t> t_PalList;

// Fixed palette roles.
enum e_Palette : uint8_t
{
  e_PalFoot = 250,          // support standing on the part
  e_PalContradiction = 251, // state file only: a cell left without any label
  e_PalAnchor = 252,        // a part cell that must be supported
  e_PalPart = 253,          // a cell of the printed object
  e_PalBelow = 254,         // every position under the bottom layer
  e_PalEmpty = 255          // empty space
};

// Directions 0..5: -x, +x, -y, +y, -z (down), +z (up).
enum e_Direction
{
  e_Left = 0,
  e_Right = 1,
  e_Back = 2,
  e_Front = 3,
  e_Down = 4,
  e_Up = 5,
  e_NumDirections = 6
};

// Unit offset of each direction.
extern const std::array<std::array<int, 3>, 6> neighs;
// Axis bit of each direction: 1 x, 2 y, 4 z.
extern const std::array<uint8_t, 6> face;
// 1 for the positive direction of an axis, 0 for the negative one.
extern const std::array<uint8_t, 6> side;
// The opposite direction.
extern const std::array<int, 6> opposite;
// Letters L, R, B, F, D, U (debug listings).
extern const std::array<char, 6> letter;

// Piece families (the order inside each list is part of their meaning for
// the rules that draw among them).
extern const t_PalList pal_scene;        // 253, 252, 250, 254
extern const t_PalList pal_pillars;      // 0, 1
extern const t_PalList pal_tables;       // tables 1 then tables 2
extern const t_PalList pal_tables_1;     // 16..21, 24..29
extern const t_PalList pal_tables_2;     // 72..77, 80..85
extern const t_PalList pal_bridges;      // 192..195, 200..203
extern const t_PalList pal_forks_pt1;    // 32..35, 40..43
extern const t_PalList pal_forks_pt2;    // 88..91, 96..99
extern const t_PalList pal_forks_pbot;   // 208..211, 216..219
extern const t_PalList pal_offsets_pt1;  // 48..53, 56..61
extern const t_PalList pal_offsets_pt2;  // 104..109, 112..117
extern const t_PalList pal_offsets_pbot; // 224..229, 232..237

// The five palette lists a synthesis phase (1 tables, 2 bridges) gives its
// state: preserved, forbidden, seed, odd-xy forbidden, odd-z forbidden.
struct t_PhaseLists
{
  t_PalList preserved;
  t_PalList forbidden;
  t_PalList seeds;
  t_PalList oddXYForbidden;
  t_PalList oddZForbidden;
};
// `phase` 1 or 2; anything else yields empty lists.
t_PhaseLists phaseLists(int phase);

// The rule lists of the layer-by-layer synthesis (State::determineVox*).
extern const t_PalList can_be_empty;      // 255
extern const t_PalList can_be_pbot;       // 0
extern const t_PalList can_be_pt1;        // 1
extern const t_PalList can_be_pt2;        // 2
extern const t_PalList can_be_pfoot;      // 3
extern const t_PalList down_offsets_pbot; // tops of the bottom-pillar offsets
extern const t_PalList down_offsets_pt1;
extern const t_PalList down_offsets_pt2;
extern const t_PalList junctions_t1; // a pillar lands on a table 1
extern const t_PalList junctions_t2;
extern const t_PalList down_junctions_t1; // a table 1 ends on a bottom pillar
extern const t_PalList down_junctions_t2;
extern const t_PalList t_junctions; // a bottom pillar lands on a bridge

// Appends the bytes of `b` to the end of `a`, in order.
void append(t_PalList &a, const t_PalList &b);

// Every palette value that the rules of a phase look up, 252 included: the
// exemplar of the phase must define each of them.  Empty for other phases.
t_PalList phaseRuleValues(int phase);

} // namespace PillarsBridges
