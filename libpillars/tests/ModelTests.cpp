// The segment extraction on grids built by hand: each rule, its bounds,
// the order of the segments, and the listing.

#include "PillarsTestHelpers.h"

#include "libpillars/Model.h"

using namespace PillarsTest;

// A grid of palette values given as x-z elevations, one per y, top row
// first; every elevation has the same rows.
struct t_Elevations
{
  std::vector<std::vector<std::vector<int>>> ys; // [y][row, top first][x]
};

namespace {

State stateOf(const t_Elevations &e, int &X, int &Y, int &Z)
{
  Y = int(e.ys.size());
  Z = int(e.ys[0].size());
  X = int(e.ys[0][0].size());
  std::vector<uint8_t> values(size_t(X * Y * Z));
  for (int y = 0; y < Y; ++y) {
    for (int r = 0; r < Z; ++r) {
      for (int x = 0; x < X; ++x) {
        values[size_t(x + X * (y + Y * (Z - 1 - r)))] = uint8_t(e.ys[size_t(y)][size_t(r)][size_t(x)]);
      }
    }
  }
  return stateOfValues(shippedExemplar(2), X, Y, Z, values);
}

t_SupportSegments segmentsOf(const t_Elevations &e)
{
  int X, Y, Z;
  const State s = stateOf(e, X, Y, Z);
  const Model m(s, shippedExemplar(2));
  t_SupportSegments out;
  m.save(out);
  return out;
}

t_SupportSegment seg(char type, uint32_t x0, uint32_t y0, uint32_t z0, uint32_t x1, uint32_t y1, uint32_t z1)
{
  return t_SupportSegment{{{x0, y0, z0}}, {{x1, y1, z1}}, type};
}

std::string show(const t_SupportSegments &s)
{
  std::ostringstream o;
  for (const t_SupportSegment &g : s) {
    o << g.type << "(" << g.start[0] << "," << g.start[1] << "," << g.start[2] << ")-(" << g.end[0] << ","
      << g.end[1] << "," << g.end[2] << ") ";
  }
  return o.str();
}

const int E = 255, P = 253, A = 252, F = 250;

} // namespace

struct t_ModelCase
{
  const char *name;
  t_Elevations grid;
  t_SupportSegments expected;
};

class ModelRules : public ::testing::TestWithParam<t_ModelCase>
{
};

TEST_P(ModelRules, FindTheSegments)
{
  const t_ModelCase &c = GetParam();
  EXPECT_EQ(show(segmentsOf(c.grid)), show(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Grids, ModelRules,
    ::testing::Values(
        // A column standing on the ground up to an anchor under the part.
        t_ModelCase{"pillar_from_the_ground_to_an_anchor",
                    {{{{P}, {A}, {0}, {0}}}},
                    {seg('A', 0, 0, 2, 0, 0, 3), seg('P', 0, 0, 0, 0, 0, 2)}},
        // An anchor in the top layer has nothing above it inside the grid.
        t_ModelCase{"anchor_in_the_top_layer_gives_no_anchor", {{{{A}, {0}}}}, {seg('P', 0, 0, 0, 0, 0, 1)}},
        // A foot in the bottom layer stands on what is outside for the rules.
        t_ModelCase{"foot_in_the_bottom_layer_gives_no_foot",
                    {{{{P}, {A}, {F}}}},
                    {seg('A', 0, 0, 1, 0, 0, 2), seg('P', 0, 0, 0, 0, 0, 1)}},
        t_ModelCase{"foot_pillar_on_the_part",
                    {{{{P}, {A}, {3}, {F}, {P}}}},
                    {seg('A', 0, 0, 3, 0, 0, 4), seg('F', 0, 0, 1, 0, 0, 0), seg('P', 0, 0, 1, 0, 0, 3)}},
        // Offset to -x: the pillar ends one layer under the bottom piece,
        // the diagonal runs from the pillar's top to the anchor.
        t_ModelCase{"offset_lowers_the_pillar_and_adds_a_diagonal",
                    {{{{P, P, P}, {E, E, A}, {227, 228, 229}, {0, E, E}, {0, E, E}}}},
                    {seg('A', 2, 0, 3, 2, 0, 4), seg('D', 0, 0, 1, 2, 0, 3), seg('P', 0, 0, 0, 0, 0, 1)}},
        t_ModelCase{"lowered_pillar_may_start_and_end_in_one_layer",
                    {{{{P, P, P}, {E, E, A}, {227, 228, 229}, {0, E, E}}}},
                    {seg('A', 2, 0, 2, 2, 0, 3), seg('D', 0, 0, 0, 2, 0, 2), seg('P', 0, 0, 0, 0, 0, 0)}},
        // Diagonals need two steps inside the grid.
        t_ModelCase{"anchor_at_x_1_gets_no_minus_x_diagonal",
                    {{{{P, P}, {E, A}, {228, 229}, {E, E}}}},
                    {seg('A', 1, 0, 2, 1, 0, 3)}},
        t_ModelCase{"anchor_at_z_1_gets_no_diagonal",
                    {{{{P, P, P}, {E, E, A}, {227, 228, 229}}}},
                    {seg('A', 2, 0, 1, 2, 0, 2)}},
        // A table between two bottom pillars, with a pillar 1 on it.
        t_ModelCase{
            "table_between_pillars",
            {{{{P, P, P, P, P}, {A, E, A, E, A}, {0, E, 1, E, 0}, {0, 16, 21, 17, 0}, {0, E, E, E, 0}}}},
            {seg('A', 0, 0, 3, 0, 0, 4), seg('A', 2, 0, 3, 2, 0, 4), seg('A', 4, 0, 3, 4, 0, 4),
             seg('B', 0, 0, 1, 4, 0, 1), seg('P', 0, 0, 0, 0, 0, 3), seg('P', 2, 0, 1, 2, 0, 3),
             seg('P', 4, 0, 0, 4, 0, 3)}},
        // One cell closes a run and opens the next of the same kind.
        t_ModelCase{"one_pillar_ends_a_bridge_and_starts_the_next",
                    {{{{0, 192, 193, 0, 192, 193, 0}}}},
                    {seg('B', 0, 0, 0, 3, 0, 0), seg('B', 3, 0, 0, 6, 0, 0)}},
        // Two open starts in one line: the end closes the first.
        t_ModelCase{
            "end_closes_the_first_open_start", {{{{0, 16, 0, 16, 17, 0}}}}, {seg('B', 0, 0, 0, 5, 0, 0)}},
        // Runs along y.
        t_ModelCase{"bridge_along_y", {{{{3}}, {{200}}, {{201}}, {{3}}}}, {seg('B', 0, 0, 0, 0, 3, 0)}},
        // A bottom pillar standing on a bridge starts at the bridge cell.
        t_ModelCase{
            "bottom_pillar_on_a_bridge",
            {{{{P, P, P, P, P}, {A, E, A, E, A}, {0, E, 0, E, 0}, {0, 192, 195, 193, 0}, {0, E, E, E, 0}}}},
            {seg('A', 0, 0, 3, 0, 0, 4), seg('A', 2, 0, 3, 2, 0, 4), seg('A', 4, 0, 3, 4, 0, 4),
             seg('B', 0, 0, 1, 4, 0, 1), seg('P', 0, 0, 0, 0, 0, 3), seg('P', 2, 0, 1, 2, 0, 3),
             seg('P', 4, 0, 0, 4, 0, 3)}},
        // Without anchors there are neither anchors nor diagonals.
        t_ModelCase{"no_anchor_no_anchor_segments", {{{{P, P, P}, {P, 228, 229}, {0, E, E}}}}, {}}),
    [](const ::testing::TestParamInfo<t_ModelCase> &i) { return std::string(i.param.name); });

TEST(Model, SegmentsAreAppendedAfterThoseAlreadyThere)
{
  int X, Y, Z;
  const State s = stateOf({{{{P}, {A}, {0}}}}, X, Y, Z);
  const Model m(s, shippedExemplar(2));
  t_SupportSegments out = {seg('B', 9, 9, 9, 8, 9, 9)};
  m.save(out);
  EXPECT_EQ(show(out), "B(9,9,9)-(8,9,9) A(0,0,1)-(0,0,2) P(0,0,0)-(0,0,1) ");
}

TEST(Model, ListingIsSortedAndNormalised)
{
  int X, Y, Z;
  const State s = stateOf({{{{P, P}, {A, A}, {0, 0}, {0, 0}}}}, X, Y, Z);
  const Model m(s, shippedExemplar(2));
  std::ostringstream o;
  o << m;
  EXPECT_EQ(o.str(), "0.25,0.5,0.625,0.25,0.5,0.875,A\n0.75,0.5,0.625,0.75,0.5,0.875,A\n"
                     "0.25,0.5,0.125,0.25,0.5,0.625,P\n0.75,0.5,0.125,0.75,0.5,0.625,P\n");
}

TEST(Model, CellWithoutLabelIsRefusedNamingIt)
{
  int X, Y, Z;
  State s = stateOf({{{{E, E}, {E, E}}}}, X, Y, Z);
  s.possible.at(1, 0, 0).clear();
  const std::string m = fatalOf([&] { Model model(s, shippedExemplar(2)); });
  EXPECT_NE(m.find("undefined voxel at (1, 0, 0)"), std::string::npos) << m;
}
