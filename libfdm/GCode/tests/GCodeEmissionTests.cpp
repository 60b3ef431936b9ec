// The G-code writer's numbers: filament per move, retraction, lifted
// travels, closed paths, speeds, fan, temperatures, mixing, and a file of
// the Ultimaker 2 profile read back by an independent G-code reader.

#include "GCodeTestHelpers.h"

#include "libfdm/tests/GCodeReader.h"

#include <cmath>
#include <filesystem>

using namespace GCodeTest;

class GCodeEmission : public GCodeFixture
{
protected:
  // A writer over the current layers for the rule functions (no profile).
  std::unique_ptr<GCode> writer()
  {
    return std::unique_ptr<GCode>(
        new GCode(fdmWriter(m_Layers, settings(), GCode::t_Vec2(0.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f), {0},
                            0, -1, false, nullptr, nullptr)));
  }
  // Filament per mm of path at flow 1 for the test printer's extruder 0.
  double ePerMM(double thickness)
  {
    const double fd = settings().filament_diameter_mm[0];
    return thickness * settings().nozzle_diameter_mm[0] / (M_PI * fd * fd / 4.0);
  }
  // Index of the first call named `name` at or after `from`.
  static size_t find(const std::vector<t_Call> &calls, const std::string &name, size_t from = 0)
  {
    for (size_t i = from; i < calls.size(); ++i) {
      if (calls[i].name == name) {
        return i;
      }
    }
    return calls.size();
  }
};

// ---- Filament ---------------------------------------------------------------------------

TEST_F(GCodeEmission, FilamentFollowsTheExtrusionFormula)
{
  // thickness x nozzle / filament section x length x flow, per move; the
  // per-vertex flow of the arriving vertex and the path multiplier apply.
  t_LayerPtr l0 = addLayer(0.2);
  t_PathPtr p = makePath({V(0, 0), V(10000, 0), V(10000, 5000), V(0, 5000)}, e_Infill, 0, false, 0.8f);
  p->m_Flow = {1.0f, 1.0f, 0.5f, 2.0f};
  l0->addPath(p);
  t_LayerPtr l1 = addLayer(0.3);
  l1->addPath(makePath({V(0, 5000), V(0, 0)}, e_Infill, 0));
  settings().alternate_brushes = true; // doubles the flow above layer 0
  const auto moves = callsNamed(parseCalls(write()), "move_xyze");
  ASSERT_EQ(moves.size(), 4u);
  double e = 0.0;
  // The test printer primes by 1.5 mm before the first path (priming at the start of a job adds nothing).
  const double lens[4] = {10.0, 5.0, 10.0, 5.0};
  const double flows[4] = {0.8, 0.4, 1.6, 2.0};
  const double thick[4] = {0.2, 0.2, 0.2, 0.3};
  for (int i = 0; i < 4; ++i) {
    e += ePerMM(thick[i]) * lens[i] * flows[i];
    EXPECT_NEAR(moves[size_t(i)].num(3), e, 2e-6) << "move " << i;
  }
  EXPECT_NEAR(m_Filament, e, 1e-6);
}

struct t_JumpCase
{
  const char *name;
  int jump;      // grid units (0.001 mm) from the end of the first path
  uint32_t type; // of the second path
  bool retracts;
};

class GCodeJump : public GCodeEmission, public testing::WithParamInterface<t_JumpCase>
{
};

TEST_P(GCodeJump, RetractsBeyondFourNozzleDiameters)
{
  // Nozzle 0.4 mm: a jump longer than 1.6 mm retracts, except to a tower.
  const t_JumpCase &c = GetParam();
  t_LayerPtr l = addLayer();
  l->addPath(makePath({V(0, 0), V(10000, 0)}, e_Infill, 0));
  l->addPath(makePath({V(10000 + c.jump, 0), V(20000 + c.jump, 0)}, c.type, 0));
  const auto calls = parseCalls(write());
  const size_t stop = find(calls, "extruder_stop");
  const size_t next = find(calls, "extruder_start", stop);
  ASSERT_LT(next, calls.size());
  bool retracted = false, moved = false, fed = false;
  for (size_t i = stop; i < next; ++i) {
    retracted = retracted || calls[i].name == "retract";
    moved = moved || calls[i].name == "move_xyz";
    fed = fed || (calls[i].name == "set_feedrate" && calls[i].args[0] == "7200.000");
  }
  EXPECT_EQ(retracted, c.retracts);
  // Within one grid step there is no travel at all.
  EXPECT_EQ(moved, c.jump > 1);
  EXPECT_EQ(fed, c.jump > 1);
}

INSTANTIATE_TEST_SUITE_P(Jumps, GCodeJump,
                         testing::Values(t_JumpCase{"WithinOneGridStep", 1, e_Infill, false},
                                         t_JumpCase{"Short", 1599, e_Infill, false},
                                         t_JumpCase{"Long", 1601, e_Infill, true},
                                         t_JumpCase{"ToATower", 5000, e_Tower, false}),
                         [](const testing::TestParamInfo<t_JumpCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(GCodeEmission, RetractAndPrimeAlternate)
{
  t_LayerPtr l = addLayer();
  l->addPath(makePath({V(0, 0), V(10000, 0)}, e_Infill, 0));
  l->addPath(makePath({V(10000, 0), V(30000, 0)}, e_Travel, 0));
  l->addPath(makePath({V(30000, 0), V(50000, 0)}, e_Travel, 0));
  l->addPath(makePath({V(50000, 0), V(60000, 0)}, e_Infill, 0));
  // After the first path (the jump from the origin to it retracted once
  // already): the two travels retract once, the next path primes once.
  auto calls = parseCalls(write());
  calls.erase(calls.begin(), calls.begin() + long(find(calls, "extruder_start")));
  EXPECT_EQ(callsNamed(calls, "retract").size(), 1u);
  const auto primes = callsNamed(calls, "prime");
  ASSERT_EQ(primes.size(), 1u);
  const auto retracts = callsNamed(calls, "retract");
  EXPECT_NEAR(primes[0].num(1), retracts[0].num(1) - 1.5, 1e-6);
}

TEST_F(GCodeEmission, NoRetractionInSpiralLayersOrWithoutRetractLength)
{
  settings().filament_priming_mm[0] = 0.0f;
  t_LayerPtr l = addLayer();
  l->addPath(makePath({V(0, 0), V(10000, 0)}, e_Infill, 0));
  l->addPath(makePath({V(10000, 0), V(30000, 0)}, e_Travel, 0));
  l->addPath(makePath({V(30000, 0), V(40000, 0)}, e_Infill, 0));
  EXPECT_FALSE(writer()->shouldRetractPrinting(0, 1, 0));
  // The writer reads the settings when it is made.
  settings().filament_priming_mm[0] = 1.0f;
  EXPECT_TRUE(writer()->shouldRetractPrinting(0, 1, 0));
  l->isSpiral() = true;
  EXPECT_FALSE(writer()->shouldRetractPrinting(0, 1, 0));
}

TEST_F(GCodeEmission, LiftedTravelRisesCruisesAndDescends)
{
  TestFDM &s = settings();
  s.enable_z_lift = true;
  s.z_lift_mm = 0.6f;
  s.z_lift_speed_mm_per_sec = 10.0f;
  t_LayerPtr l = addLayer();
  l->addPath(makePath({V(0, 0), V(10000, 0)}, e_Infill, 0));
  l->addPath(makePath({V(10000, 0), V(20000, 0)}, e_Travel | e_SwapTravel | e_NoRetract, 0));
  l->addPath(makePath({V(20000, 0), V(30000, 0)}, e_Infill, 0));
  const auto calls = parseCalls(write());
  const size_t stop = find(calls, "extruder_stop");
  std::vector<std::string> seen;
  for (size_t i = stop + 1; i < calls.size() && calls[i].name != "extruder_start"; ++i) {
    if (calls[i].name == "move_xyz") {
      seen.push_back("move " + calls[i].args[0] + " " + calls[i].args[2]);
    } else if (calls[i].name == "set_feedrate") {
      seen.push_back("feed " + calls[i].args[0]);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"feed 7200.000", "feed 600.000", "move 110.600 0.800",
                                            "feed 7200.000", "move 119.400 0.800", "feed 600.000",
                                            "move 120.000 0.200", "feed 1200.000"}));
}

// A mixed print leaves the nozzle below the layer's top after a micro-layer;
// travels without heights of their own used to start from there, the lift
// included, dragging the nozzle through what the layer had printed.
TEST_F(GCodeEmission, TravelAfterAPrintBelowTheLayersTopGoesFromTheTop)
{
  TestFDM &s = settings();
  s.enable_z_lift = true;
  s.z_lift_mm = 0.6f;
  t_LayerPtr l = addLayer();
  auto printed = [&l](int x0, int x1) {
    t_PathPtr p = makePath({V(x0, 0), V(x1, 0)}, e_Infill, 0);
    p->m_ZOffset = {-0.1, -0.1};
    l->addPath(p);
  };
  printed(0, 10000);
  l->addPath(makePath({V(10000, 0), V(20000, 0)}, e_Travel | e_SwapTravel | e_NoRetract, 0));
  printed(20000, 30000);
  // Too short to lift (not beyond twice the lift height).
  l->addPath(makePath({V(30000, 0), V(31000, 0)}, e_Travel | e_SwapTravel | e_NoRetract, 0));
  printed(31000, 40000);
  l->addPath(makePath({V(40000, 0), V(45000, 0)}, e_Travel | e_NoRetract, 0));
  printed(45000, 50000);
  std::vector<std::string> travels, prints;
  for (const t_Call &c : parseCalls(write())) {
    if (c.name == "move_xyz") {
      travels.push_back(c.args[2]);
    } else if (c.name == "move_xyze") {
      prints.push_back(c.args[2]);
    }
  }
  // The first move reaches the first path at that path's own height.
  EXPECT_EQ(travels, (std::vector<std::string>{"0.100", "0.800", "0.800", "0.200", "0.200", "0.200"}));
  EXPECT_EQ(prints, (std::vector<std::string>(4, "0.100")));
}

TEST_F(GCodeEmission, ClosedPathsStopShortOfTheirStart)
{
  settings().cycle_gap_mm = 1.0f;
  addLayer()->addPath(makePath(square(0, 0, 10000), e_Perimeter, 0, true));
  const auto moves = callsNamed(parseCalls(write()), "move_xyze");
  ASSERT_EQ(moves.size(), 4u);
  const double gx = moves.back().num(0) - 100.0, gy = moves.back().num(1) - 90.0;
  const double gap = std::hypot(gx, gy);
  EXPECT_LE(gap, 1.0 + 0.001 + 1e-3);
  EXPECT_GE(gap, 0.99);
}

TEST_F(GCodeEmission, ClosedPathWithinTheGapIsPrintedWhole)
{
  settings().cycle_gap_mm = 1.0f;
  addLayer()->addPath(makePath(square(0, 0, 500), e_Perimeter, 0, true));
  EXPECT_EQ(callsNamed(parseCalls(write()), "move_xyze").size(), 4u);
}

TEST_F(GCodeEmission, SingleVertexPathMakesNoMove)
{
  addLayer()->addPath(makePath({V(0, 0), V(1000, 0)}, e_Infill, 0));
  m_Layers[0]->addPath(makePath({V(1000, 0)}, e_Infill, 0));
  const auto calls = parseCalls(write());
  const size_t stop = find(calls, "extruder_stop");
  const size_t next = find(calls, "extruder_start", stop);
  ASSERT_LT(next + 1, calls.size());
  EXPECT_EQ(calls[next + 1].name, "extruder_stop");
}

TEST_F(GCodeEmission, ZeroFlowAdvancesNoFilament)
{
  addLayer()->addPath(makePath({V(0, 0), V(10000, 0), V(20000, 0)}, e_Infill, 0, false, 0.0f));
  const auto moves = callsNamed(parseCalls(write()), "move_xyze");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].args[3], "0.000000");
  EXPECT_EQ(moves[1].args[3], "0.000000");
}

TEST_F(GCodeEmission, NegativeZIsSentAsZero)
{
  t_LayerPtr l = addLayer();
  l->addPath(makePath({V(0, 0), V(10000, 0)}, e_Infill, 0));
  t_PathPtr t = makePath({V(10000, 0), V(20000, 0)}, e_Travel | e_NoRetract, 0);
  t->m_ZOffset = {-0.25, -0.25};
  l->addPath(t);
  const auto moves = callsNamed(parseCalls(write()), "move_xyz");
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().args[2], "0.000");
}

// ---- Speeds -----------------------------------------------------------------------------

struct t_SpeedCase
{
  const char *name;
  uint32_t type;
  int layer;
  float expected; // with travel 120, first layer 21, print 40, perimeter 0.5, cover 33
};

class GCodeSpeed : public GCodeEmission, public testing::WithParamInterface<t_SpeedCase>
{
};

TEST_P(GCodeSpeed, SelectPathSpeed)
{
  TestFDM &s = settings();
  s.first_layer_print_speed_mm_per_sec = 21.0f;
  s.print_speed_mm_per_sec = 40.0f;
  s.perimeter_print_speed_mm_per_sec = 0.5f;
  s.cover_print_speed_mm_per_sec = 33.0f;
  s.travel_speed_mm_per_sec = 120.0f;
  addLayer();
  addLayer();
  t_PathPtr p = makePath({V(0, 0), V(10, 0)}, GetParam().type, 0, false, 1.0f, 2.0f);
  // Every speed is multiplied by the path's speed multiplier (2 here).
  EXPECT_FLOAT_EQ(writer()->selectPathSpeed(GetParam().layer, *p), 2.0f * GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, GCodeSpeed,
                         testing::Values(t_SpeedCase{"Travel", e_Travel, 0, 120.0f},
                                         t_SpeedCase{"FirstLayerCover", e_Cover | e_Infill, 0, 21.0f},
                                         t_SpeedCase{"FirstLayerPerimeter", e_Perimeter, 0, 21.0f},
                                         t_SpeedCase{"Cover", e_Cover | e_Infill, 1, 33.0f},
                                         t_SpeedCase{"Infill", e_Infill, 1, 40.0f},
                                         t_SpeedCase{"Shell", e_Shell, 1, 40.0f},
                                         t_SpeedCase{"Bridge", e_Bridge, 1, 0.5f},
                                         t_SpeedCase{"SupportWithoutTheService", e_Support, 1, 40.0f},
                                         t_SpeedCase{"Brim", e_Brim, 1, 40.0f},
                                         t_SpeedCase{"Ironing", e_Ironing | e_NoRetract, 1, 40.0f},
                                         t_SpeedCase{"PerimeterAtLeastOneMmPerSecond", e_Perimeter, 1, 1.0f}),
                         [](const testing::TestParamInfo<t_SpeedCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(GCodeEmission, SegmentFeedRateFollowsTheFlow)
{
  TestFDM &s = settings();
  s.path_width_speed_adjustment_exponent = 3.0f;
  s.travel_speed_mm_per_sec = 120.0f;
  addLayer();
  addLayer();
  auto w = writer();
  // Thinner beads faster, wider ones slower, within 1..10000 mm/s.
  EXPECT_DOUBLE_EQ(w->segmentFeedRate(1, 1.0, 2400.0, 1.0f, false), 2400.0);
  EXPECT_NEAR(w->segmentFeedRate(1, 2.0, 2400.0, 1.0f, false), 300.0, 1e-9);
  EXPECT_DOUBLE_EQ(w->segmentFeedRate(1, 0.2, 2400.0, 1.0f, false), 300000.0);
  EXPECT_DOUBLE_EQ(w->segmentFeedRate(1, 0.1001, 2400.0, 1.0f, false), 600000.0); // clamped
  EXPECT_DOUBLE_EQ(w->segmentFeedRate(1, 0.1, 2400.0, 1.0f, false), 600000.0);
  EXPECT_DOUBLE_EQ(w->segmentFeedRate(1, 100.0, 2400.0, 1.0f, false), 60.0);
  EXPECT_DOUBLE_EQ(w->segmentFeedRate(1, 0.0, 2400.0, 0.5f, false), 3600.0);
  s.path_width_speed_adjustment_exponent = 0.0f;
  w = writer(); // the writer reads the settings when it is made
  EXPECT_DOUBLE_EQ(w->segmentFeedRate(1, 3.0, 2400.0, 1.0f, false), 2400.0);
  // At 0.1 exactly the power law stops.
  EXPECT_DOUBLE_EQ(w->segmentFeedRate(1, 0.1001, 2400.0, 1.0f, false), 2400.0);
  EXPECT_DOUBLE_EQ(w->segmentFeedRate(1, 0.1, 2400.0, 1.0f, false), 600000.0);
  // Alternate brushes halve the reference above layer 0.
  s.path_width_speed_adjustment_exponent = 1.0f;
  s.alternate_brushes = true;
  w = writer();
  EXPECT_DOUBLE_EQ(w->segmentFeedRate(1, 1.0, 2400.0, 1.0f, false), 1200.0);
  EXPECT_DOUBLE_EQ(w->segmentFeedRate(0, 1.0, 2400.0, 1.0f, false), 2400.0);
}

TEST_F(GCodeEmission, MovesStayWithinThePrintersFeedRateAndVolumetricFlow)
{
  // A sliver of gap fill that the flow law would race at 10000 mm/s, a
  // bead three nozzles wide at ten times the speed, a travel faster than
  // the machine: every move is slowed to the printer's maximum feed rate,
  // and no extrusion melts more filament per second than its maximum
  // volumetric flow.
  TestFDM &s = settings();
  s.max_feed_rate_mm_per_sec = 100.0f;
  s.max_volumetric_flow_mm3s = 5.0f;
  s.travel_speed_mm_per_sec = 300.0f;
  s.path_width_speed_adjustment_exponent = 0.0f;
  t_LayerPtr l0 = addLayer(0.2);
  l0->addPath(makePath({V(0, 0), V(10000, 0), V(10000, 100)}, e_GapFill, 0, false, 0.05f));
  l0->addPath(makePath({V(0, 5000), V(10000, 5000)}, e_Infill, 0, false, 3.0f, 10.0f));
  l0->addPath(makePath({V(0, 9000), V(30000, 9000)}, e_Travel, 0));
  l0->addPath(makePath({V(30000, 12000), V(0, 12000)}, e_Infill, 0));
  const std::vector<t_Call> calls = parseCalls(write());
  const double fd = s.filament_diameter_mm[0], area = M_PI * fd * fd / 4.0;
  double feed = 0.0, x = 0.0, y = 0.0, e = 0.0, fastest = 0.0;
  size_t extrusions = 0;
  for (const t_Call &c : calls) {
    if (c.name == "set_feedrate") {
      feed = c.num(0);
    } else if (c.name == "move_xyz" || c.name == "move_xyze") {
      const double len = std::hypot(c.num(0) - x, c.num(1) - y);
      if (len > 0.0) {
        EXPECT_LE(feed, 100.0 * 60.0 + 1e-6) << c.name << " to " << c.num(0) << ", " << c.num(1);
        fastest = std::max(fastest, feed);
      }
      if (c.name == "move_xyze") {
        const double flow = (c.num(3) - e) * area * feed / 60.0 / len;
        EXPECT_LE(flow, 5.0 * 1.001) << "mm3/s to " << c.num(0) << ", " << c.num(1);
        e = c.num(3);
        ++extrusions;
      }
      x = c.num(0);
      y = c.num(1);
    }
  }
  EXPECT_EQ(extrusions, 4u);
  EXPECT_DOUBLE_EQ(fastest, 100.0 * 60.0);
}

// ---- Fan, temperatures, extruders, mixing ----------------------------------------------------

TEST_F(GCodeEmission, FanPerLayerAndOnBridges)
{
  TestFDM &s = settings();
  s.enable_fan = true;
  s.enable_fan_first_layer = false;
  s.fan_speed_percent = 80.0f;
  s.fan_speed_percent_on_bridges = 100.0f;
  addLayer()->addPath(makePath({V(0, 0), V(10000, 0)}, e_Infill, 0));
  t_LayerPtr l1 = addLayer();
  l1->addPath(makePath({V(10000, 0), V(10000, 10000), V(0, 10000)}, e_Infill, 0));
  l1->addPath(makePath({V(0, 10000), V(0, 20000)}, e_Bridge, 0));
  l1->addPath(makePath({V(0, 20000), V(10000, 20000)}, e_Infill, 0));
  t_LayerPtr l2 = addLayer();
  l2->addPath(makePath({V(10000, 20000), V(0, 20000)}, e_Infill, 0));
  std::vector<std::string> fans;
  for (const t_Call &c : callsNamed(parseCalls(write()), "set_fan_speed")) {
    fans.push_back(c.args[0]);
  }
  // Layer 0 without first-layer fan: 0; the layer form resends at each
  // layer; the segment form sends only changes.
  EXPECT_EQ(fans, (std::vector<std::string>{"0.000", "80.000", "100.000", "80.000", "80.000"}));
}

TEST_F(GCodeEmission, MixingRatiosSumToOne)
{
  usePrinter(
      printerPlus("function set_mixing_ratios(r)\n"
                  "  output('<ratios ' .. #r .. ' ' .. f(r[0]) .. ' ' .. f(r[1]) .. ' ' .. f(r[2]) .. '>')\n"
                  "end\n"));
  TestFDM &s = settings();
  *s.extruder_mix_count[0] = 3;
  s.extruder_mix_ratios[0] = EnumerableSettings::t_Ratios(0.2f, 0.3f, 0.9f, 0.0f, 0.0f);
  addLayer()->addPath(makePath({V(0, 0), V(10000, 0)}, e_Infill, 0));
  const auto ratios = callsNamed(parseCalls(write()), "ratios");
  ASSERT_FALSE(ratios.empty());
  // Keys 0 .. n-1 (so #r, which counts from 1, is n - 1), the last ratio
  // completing the sum.
  EXPECT_EQ(ratios[0].args, (std::vector<std::string>{"2", "0.200", "0.300", "0.500"}));
}

TEST_F(GCodeEmission, ExtruderChangeSequence)
{
  t_LayerPtr l = addLayer();
  l->addPath(makePath({V(0, 0), V(10000, 0)}, e_Infill, 0));
  l->addPath(makePath({V(10000, 0), V(20000, 0)}, e_Infill, 1));
  const auto calls = parseCalls(write());
  const size_t swap = find(calls, "swap_extruder");
  ASSERT_LT(swap, calls.size());
  EXPECT_EQ(calls[swap].args, (std::vector<std::string>{"0", "1", "110.000", "90.000", "0.200"}));
  std::vector<std::string> after;
  for (size_t i = swap + 1; i < calls.size() && calls[i].name != "extruder_start"; ++i) {
    after.push_back(calls[i].name);
  }
  // The new extruder waits for its temperature, is kept retracted, moves to
  // the change position, then primes before printing.
  EXPECT_EQ(after, (std::vector<std::string>{"set_and_wait_extruder_temperature", "move_xyz", "prime",
                                             "set_feedrate"}));
  // At the start, every extruder but the first is selected and retracted.
  const size_t firstSelect = find(calls, "select_extruder");
  ASSERT_LT(firstSelect + 2, calls.size());
  EXPECT_EQ(calls[firstSelect].args[0], "1");
  EXPECT_EQ(calls[firstSelect + 1].name, "retract");
  EXPECT_EQ(calls[firstSelect + 2].args[0], "0");
}

TEST_F(GCodeEmission, IdleExtruderCoolsAndIsReheatedInTime)
{
  TestFDM &s = settings();
  s.enable_active_temperature_control = true;
  s.extruder_degrees_per_sec[0] = 10.0f;
  s.idle_extruder_temp_degree_c[0] = 150.0f;
  s.extruder_temp_degree_c[0] = 200.0f;
  s.print_speed_mm_per_sec = 10.0f;
  s.first_layer_print_speed_mm_per_sec = 10.0f;
  // Extruder 0, then 60 s of extruder 1 (600 mm), then extruder 0 again.
  t_LayerPtr l = addLayer();
  l->addPath(makePath({V(0, 0), V(10000, 0)}, e_Infill, 0));
  // The estimate starts after the path that changes the extruder.
  l->addPath(makePath({V(10000, 0), V(20000, 0)}, e_Infill, 1));
  std::vector<V> zig;
  for (int i = 0; i <= 60; ++i) {
    zig.push_back(V(20000 + (i % 2) * 10000, i * 10));
  }
  l->addPath(makePath(zig, e_Infill, 1));
  l->addPath(makePath({V(0, 1000), V(10000, 1000)}, e_Infill, 0));
  const auto calls = parseCalls(write());
  std::vector<std::string> temps;
  for (const t_Call &c : calls) {
    if (c.name == "set_extruder_temperature" && c.args[0] == "0") {
      temps.push_back(c.args[1]);
    }
  }
  // Cooling to idle takes 5 s and heating back 5 s: far less than 60 s, so
  // the extruder idles and is reheated 5 s before its next use.
  ASSERT_EQ(temps.size(), 2u);
  EXPECT_EQ(temps[0], "150.000");
  EXPECT_EQ(temps[1], "200.000");
}

TEST_F(GCodeEmission, UnusedExtruderIdlesWithoutAnEvent)
{
  TestFDM &s = settings();
  s.enable_active_temperature_control = true;
  s.extruder_degrees_per_sec[0] = 10.0f;
  s.idle_extruder_temp_degree_c[0] = 150.0f;
  t_LayerPtr l = addLayer();
  l->addPath(makePath({V(0, 0), V(10000, 0)}, e_Infill, 0));
  l->addPath(makePath({V(10000, 0), V(20000, 0)}, e_Infill, 1));
  l->addPath(makePath({V(20000, 0), V(30000, 0)}, e_Infill, 1));
  const auto calls = parseCalls(write());
  int idle = 0, other = 0;
  for (const t_Call &c : calls) {
    if (c.name == "set_extruder_temperature" && c.args[0] == "0") {
      (c.args[1] == "150.000" ? idle : other)++;
    }
  }
  EXPECT_EQ(idle, 1);
  EXPECT_EQ(other, 0);
}

// ---- Flow dampener ---------------------------------------------------------------------------

TEST_F(GCodeEmission, DampenerWithholdsAtTheEndOfAMixedRunAndReturnsIt)
{
  TestFDM &s = settings();
  s.flow_dampener_path_length_start_mm = 2.0f;
  s.flow_dampener_path_length_end_mm = 2.0f;
  s.flow_dampener_e_length_mm = 0.05f;
  t_LayerPtr l = addLayer();
  t_PathPtr mixed = makePath({V(0, 0), V(10000, 0), V(20000, 0)}, e_Infill, 0);
  mixed->m_HasMixRatios = true;
  l->addPath(mixed);
  // A travel longer than 3 nozzle diameters ends the run.
  l->addPath(makePath({V(20000, 0), V(25000, 0)}, e_Travel | e_NoRetract, 0));
  l->addPath(makePath({V(25000, 0), V(25000, 10000)}, e_Infill, 0));
  const auto calls = parseCalls(write());
  const auto moves = callsNamed(calls, "move_xyze");
  ASSERT_EQ(moves.size(), 4u);
  // The end part (2 mm) withholds 0.05 mm: the last segment is split where
  // the withheld amount, at 0.05 mm per 2 mm, would exceed it.
  const double k = ePerMM(0.2);
  EXPECT_NEAR(moves[0].num(3), 10.0 * k, 1e-6);
  EXPECT_EQ(moves[1].args[0], "118.000");
  EXPECT_NEAR(moves[1].num(3), 18.0 * k, 1e-6);
  EXPECT_NEAR(moves[2].num(3), 20.0 * k - 0.05, 1e-6);
  // The plain path gives it back at once, before printing.
  const auto backs = callsNamed(calls, "move_e");
  ASSERT_EQ(backs.size(), 1u);
  EXPECT_NEAR(backs[0].num(0), 20.0 * k, 1e-6);
  EXPECT_NEAR(moves[3].num(3), 30.0 * k, 1e-6);
  EXPECT_NEAR(m_Filament, 30.0 * k, 1e-6);
}

TEST_F(GCodeEmission, FindLastValidPoint)
{
  addLayer();
  auto w = writer();
  const GCode::t_Vec2 p = w->findLastValidPoint(GCode::t_Vec2(10.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f),
                                                GCode::t_Vec2(0.0f, 0.0f), 1.0f);
  EXPECT_LE(std::hypot(p[0], p[1]), 1.0 + 0.001 + 1e-6);
  EXPECT_GE(std::hypot(p[0], p[1]), 0.99);
  // The first midpoint is returned at once when it is close enough.
  const GCode::t_Vec2 q = w->findLastValidPoint(GCode::t_Vec2(2.0f, 0.0f), GCode::t_Vec2(0.0f, 0.0f),
                                                GCode::t_Vec2(0.0f, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(q[0], 1.0f);
}

// ---- Read back by an independent G-code reader --------------------------------------------------

TEST_F(GCodeEmission, UltimakerFileReadBackByAGCodeReader)
{
  // A hand-made 10 mm cube at 0.2 mm: per layer a perimeter 0.2 mm inside
  // the outline, then lines 0.4 mm apart filling the rest, alternating
  // direction per layer.  What a printer does with the file: no filament
  // pulled back except by retractions (E-only moves), every extruding move
  // within the outline grown by a nozzle width, and the deposited volume
  // that of the cube within 10 %.
  m_Settings.reset();
  FdmTest::TestFDM s(std::string(BRIVO_RESOURCES_DIR));
  s.selectPrinter("Ultimaker2");
  const int side = 10000, half = 200, step = 400;
  for (int layer = 0; layer < 50; ++layer) {
    t_LayerPtr l = addLayer(0.2);
    l->addPath(makePath(square(half, half, side - 2 * half), e_Perimeter | e_OuterPerimeter, 0, true));
    std::vector<V> zig;
    for (int k = 0; 2 * half + step / 2 + k * step <= side - 2 * half; ++k) {
      const int c = 2 * half + step / 2 + k * step;
      if (layer % 2 == 0) {
        zig.push_back(V(k % 2 ? side - 2 * half : 2 * half, c));
        zig.push_back(V(k % 2 ? 2 * half : side - 2 * half, c));
      } else {
        zig.push_back(V(c, k % 2 ? side - 2 * half : 2 * half));
        zig.push_back(V(c, k % 2 ? 2 * half : side - 2 * half));
      }
    }
    l->addPath(makePath({V(half, half), zig.front()}, e_Travel, 0));
    l->addPath(makePath(zig, e_Infill, 0));
    l->addPath(makePath({zig.back(), V(half, half)}, e_Travel | e_NoRetract, 0));
  }
  GCode g = fdmWriter(m_Layers, s, GCode::t_Vec2(5.0f, 5.0f), GCode::t_Vec2(0.0f, 0.0f), {0}, 0, -1, false,
                      nullptr, nullptr);
  testing::internal::CaptureStdout();
  bool more = g.startWriting(m_Output.c_str());
  ASSERT_TRUE(more);
  while (more) {
    more = g.stepWriting();
  }
  testing::internal::GetCapturedStdout();
  const GCodeRead::t_Program prog = GCodeRead::read(readFile(m_Output));
  EXPECT_EQ(prog.unknown, 0);
  ASSERT_GT(prog.moves.size(), 100u);
  const double bed = 223.0 / 2.0, nozzle = 0.4;
  for (const GCodeRead::t_Move &m : prog.moves) {
    if (m.de < 0.0) {
      EXPECT_FALSE(m.xyMoves()) << "line " << m.line << ": filament pulled back while moving";
    }
    if (m.de > 0.0 && m.xyMoves()) {
      for (double v : {m.x0, m.x1, m.y0, m.y1}) {
        EXPECT_GE(v, bed - 5.0 - nozzle - 1e-3) << "line " << m.line;
        EXPECT_LE(v, bed + 5.0 + nozzle + 1e-3) << "line " << m.line;
      }
    }
  }
  const double volume = GCodeRead::extrudedVolume(prog, 2.85);
  EXPECT_NEAR(volume / 1000.0, 1.0, 0.1);
  // Z of the layers: 0.2 mm steps from 0.2 mm.
  double top = 0.0;
  for (const GCodeRead::t_Move &m : prog.moves) {
    if (m.de > 0.0 && m.xyMoves()) {
      top = std::max(top, m.z1);
    }
  }
  EXPECT_NEAR(top, 10.0, 1e-6);
}
