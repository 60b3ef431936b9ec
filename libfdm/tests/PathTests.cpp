// Tool paths: the type bits, the interface seen by plug-ins, the copy of a
// plug-in path, and the reshaping operations (resample, rotate,
// concatenate, reverse).

#include "libfdm/Path.h"

#include "PluginPathDouble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

typedef Path::t_Vertex V;

namespace {

// The first vertex is repeated by hand because the host constructor takes the outline as it is
// given: a cyclic square has 5 vertices, not 4.
std::vector<V> closedSquare()
{
  return {V(0, 0), V(10, 0), V(10, 10), V(0, 10), V(0, 0)};
}

// A plug-in path with a "width" path attribute and a per-vertex "flow_multiplier".
PluginPathDouble pluginPath()
{
  PluginPathDouble p;
  p.createPath(
      {ClipperLib::IntPoint(0, 0, 4), ClipperLib::IntPoint(100, 0, 4), ClipperLib::IntPoint(100, 50, 4)},
      false);
  p.setTool(2);
  p.setPathType(e_Infill);
  p.setPathAttributeValue(p.addPathAttribute("width"), 0.45);
  p.setPathAttributeValue(p.addPathAttribute("speed_multiplier"), 0.5);
  // Per-vertex columns are added after createPath because the double sizes them by the vertices it
  // holds at that moment. The flows become 1.0, 1.25 and 1.5, the temperatures below 200, 201 and
  // 202.
  const int flow = p.addPerVertexAttribute("flow_multiplier");
  for (int i = 0; i < 3; ++i) {
    p.setPerVertexAttributeValue(flow, i, 1.0 + 0.25 * i);
  }
  const int temp = p.addPerVertexAttribute("temperature");
  for (int i = 0; i < 3; ++i) {
    p.setPerVertexAttributeValue(temp, i, 200.0 + i);
  }
  return p;
}

} // namespace

// One path type, or a combination of bits, with the number it must have. The plug-in interface
// passes types as plain unsigned integers, so a renumbered bit would change meaning for whoever
// reads the number.
struct t_TypeBit
{
  PathType type;
  uint32_t value;
};

class PathTypeBits : public ::testing::TestWithParam<t_TypeBit>
{
};

TEST_P(PathTypeBits, ValueIsStable)
{
  EXPECT_EQ(uint32_t(GetParam().type), GetParam().value);
}

// Each single type is one bit of its own, so a combination is the sum of its parts: e_Perimeter |
// e_OuterPerimeter is 4 + 4096 = 4100, and e_Ironing | e_NoRetract is 524288 + 16384 = 540672.
INSTANTIATE_TEST_SUITE_P(
    Table, PathTypeBits,
    ::testing::Values(t_TypeBit{e_Travel, 2}, t_TypeBit{e_Perimeter, 4}, t_TypeBit{e_Infill, 8},
                      t_TypeBit{e_GapFill, 16}, t_TypeBit{e_Shell, 32}, t_TypeBit{e_Support, 64},
                      t_TypeBit{e_Bridge, 128}, t_TypeBit{e_Raft, 256}, t_TypeBit{e_Brim, 512},
                      t_TypeBit{e_Shield, 1024}, t_TypeBit{e_Tower, 2048}, t_TypeBit{e_OuterPerimeter, 4096},
                      t_TypeBit{e_FreeStart, 8192}, t_TypeBit{e_NoRetract, 16384},
                      t_TypeBit{e_SwapTravel, 32768}, t_TypeBit{e_Cover, 131072}, t_TypeBit{e_Prime, 262144},
                      t_TypeBit{e_Ironing, 524288},
                      // Combinations the pipeline and the writer rely on.
                      t_TypeBit{e_Perimeter | e_OuterPerimeter, 4100},
                      t_TypeBit{e_Travel | e_NoRetract, 16386}, t_TypeBit{e_Travel | e_SwapTravel, 32770},
                      t_TypeBit{e_Travel | e_Prime, 262146}, t_TypeBit{e_Cover | e_Infill, 131080},
                      t_TypeBit{e_Ironing | e_NoRetract, 540672}));

TEST(Path, TravelAndPerimeterTests)
{
  // The extra e_NoRetract bit checks that isTravel tests for its bit rather than comparing the
  // whole type; the outer perimeter below does the same for isPerimeter.
  const Path travel({V(0, 0), V(5, 5)}, e_Travel | e_NoRetract, 0, -1, false);
  EXPECT_TRUE(travel.isTravel());
  EXPECT_FALSE(travel.isPerimeter());
  const Path outer(closedSquare(), e_Perimeter | e_OuterPerimeter, 1, 3, true, 0.9f, 1.1f);
  EXPECT_TRUE(outer.isPerimeter());
  EXPECT_FALSE(outer.isTravel());
  EXPECT_EQ(outer.m_Index, 3);
  EXPECT_EQ(outer.getNumVertices(), 5);
  EXPECT_FALSE(outer.isCustom());
  EXPECT_FALSE(outer.m_HasMixRatios);
  // The ratios are zeroed even when m_HasMixRatios is false, so reading them without the flag
  // gives 0 and not an indeterminate value.
  EXPECT_EQ(outer.m_MixRatios[4], 0.0f);
}

TEST(Path, HostPathAsPluginsSeeIt)
{
  Path p(closedSquare(), e_Shell, 1, 0, true, 0.8f, 1.5f);
  std::vector<std::string> names;
  p.getPathAttributes(names);
  EXPECT_EQ(names, (std::vector<std::string>{"flow_multiplier", "speed_multiplier"}));
  EXPECT_EQ(p.getPathAttributeIndex("flow_multiplier"), 0);
  EXPECT_EQ(p.getPathAttributeIndex("speed_multiplier"), 1);
  EXPECT_EQ(p.getPathAttributeIndex("width"), -1);
  double v = 0.0;
  p.getPathAttributeValue(0, v);
  // The multipliers are held as floats and widened to double by the interface, so the check
  // narrows them again: 0.8f widened is not equal to the double 0.8.
  EXPECT_FLOAT_EQ(float(v), 0.8f);
  p.getPathAttributeValue(1, v);
  EXPECT_FLOAT_EQ(float(v), 1.5f);
  // A host path has just the two multipliers, at 0 and 1, so 2 is the first index past the end. It
  // raises an exception, unlike the refused calls of the death tests, which end the process.
  EXPECT_THROW(p.getPathAttributeValue(2, v), std::out_of_range);

  p.getPerVertexAttributes(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(p.getPerVertexAttributeIndex("zoffset"), -1);
  // Filling the array is what makes the column exist for plug-ins. Its index is then 1 although it
  // is the only name listed: built-in columns have fixed indices, and a position in the list of
  // names is not an index.
  p.m_ZOffset.assign(5, 0.25);
  p.getPerVertexAttributes(names);
  EXPECT_EQ(names, std::vector<std::string>{"zoffset"});
  EXPECT_EQ(p.getPerVertexAttributeIndex("zoffset"), 1);
  p.getPerVertexAttributeValue(1, 4, v);
  EXPECT_DOUBLE_EQ(v, 0.25);

  const ClipperLib::IntPoint q = p.getVertexPos(2);
  EXPECT_EQ(q.X, 10);
  EXPECT_EQ(q.Y, 10);
  EXPECT_EQ(q.Z, 0);
  p.setTool(3);
  EXPECT_EQ(p.getTool(), 3);
}

// A host path is read-only through the interface apart from setTool, which the test above uses.
// Each EXPECT_DEATH runs its statement in a child process, so p is unchanged for the next one. The
// patterns are regular expressions matched against the assertion's text, hence the escaped
// asterisks and parentheses.
TEST(PathDeathTest, InterfaceMutatorsAreRefused)
{
  Path p(closedSquare(), e_Shell, 1, 0, true);
  EXPECT_DEATH(p.setPathType(4), "ASSERT FAILED\\*\\* false");
  EXPECT_DEATH(p.createPath({}, false), "ASSERT FAILED\\*\\* false");
  EXPECT_DEATH(p.addPathAttribute("x"), "ASSERT FAILED\\*\\* false");
  EXPECT_DEATH(p.addPerVertexAttribute("x"), "ASSERT FAILED\\*\\* false");
  EXPECT_DEATH(p.setPathAttributeValue(0, 1.0), "ASSERT FAILED\\*\\* false");
  EXPECT_DEATH(p.setPerVertexAttributeValue(0, 0, 1.0), "ASSERT FAILED\\*\\* false");
  // The outline has 5 vertices, valid indices 0 to 4, so 5 is the first one refused.
  EXPECT_DEATH(p.getVertexPos(5), "vidx >= 0");
  double v = 0.0;
  // Column 0 is the flow. This path has no flow values, so reading them is an assertion, not a
  // default of 1.
  EXPECT_DEATH(p.getPerVertexAttributeValue(0, 0, v), "!m_Flow.empty\\(\\)");
  EXPECT_DEATH(Path({V(0, 0)}, e_Infill, 0, 0, false, -1.0f, 1.0f), "flowMul >= 0.0f");
  EXPECT_DEATH(Path({V(0, 0)}, e_Infill, 0, 0, false, 1.0f, -0.5f), "speedMul >= 0.0f");
}

TEST(Path, PluginPathIsCopiedThroughTheInterface)
{
  PluginPathDouble plugin = pluginPath();
  const Path p(plugin);
  EXPECT_TRUE(p.isCustom());
  // The plug-in's points have Z 4, but a copied path does not take its index from them: it is -1.
  EXPECT_EQ(p.m_Index, -1);
  EXPECT_EQ(p.getTool(), 2);
  EXPECT_EQ(p.getPathType(), uint32_t(e_Infill));
  EXPECT_FALSE(p.isCyclic());
  ASSERT_EQ(p.outline().size(), 3u);
  EXPECT_EQ(p.outline()[2], V(100, 50));
  ASSERT_EQ(p.m_Flow.size(), 3u);
  EXPECT_FLOAT_EQ(p.m_Flow[2], 1.5f);
  EXPECT_TRUE(p.m_ZOffset.empty());
  // The plug-in has "flow_multiplier" per vertex only, which leaves the multiplier of the whole
  // path at 1. Its path attribute "speed_multiplier" does land in m_SpeedMul.
  EXPECT_FLOAT_EQ(p.m_FlowMul, 1.0f);
  EXPECT_FLOAT_EQ(p.m_SpeedMul, 0.5f);

  // Named attributes follow the two multipliers and the three built-ins.
  EXPECT_EQ(p.getPathAttributeIndex("width"), 2);
  double v = 0.0;
  p.getPathAttributeValue(2, v);
  EXPECT_DOUBLE_EQ(v, 0.45);
  EXPECT_EQ(p.getPerVertexAttributeIndex("temperature"), 3);
  p.getPerVertexAttributeValue(3, 1, v);
  EXPECT_DOUBLE_EQ(v, 201.0);
  EXPECT_EQ(p.getPerVertexAttributeIndex("flow_multiplier"), 0);
  // "zoffset" has only an empty copy: it is listed but reads as absent.
  std::vector<std::string> names;
  p.getPerVertexAttributes(names);
  EXPECT_EQ(names, (std::vector<std::string>{"flow_multiplier", "zoffset", "slope", "temperature"}));
  EXPECT_EQ(p.getPerVertexAttributeIndex("zoffset"), -1);
  p.getPathAttributes(names);
  EXPECT_EQ(names.size(), 3u); // the two multipliers and "width", each once

  // Later changes of the plug-in's object do not reach the copy.
  plugin.setTool(5);
  EXPECT_EQ(p.getTool(), 2);
}

// Which columns a path is given, and what it must then report. The names in listed are compared in
// order: a built-in column that has values comes before those without, so heights alone put
// "zoffset" first.
struct t_VertexNamesCase
{
  const char *name;
  bool copied;  // from a plug-in's path, else built by the host
  bool flow;    // per-vertex flow values
  bool zoffset; // per-vertex height offsets
  std::vector<std::string> listed;
  // The fixed index 0 when the path has flow values, otherwise -1, even where the name is listed.
  int flowIndex;
};

class PathVertexNames : public ::testing::TestWithParam<t_VertexNamesCase>
{
};

// A path copied from a plug-in's lists every built-in column, those it has
// no values for with index -1; a host path lists only the columns it holds.
TEST_P(PathVertexNames, CopiedPathListsEveryBuiltInHostPathOnlyWhatItHolds)
{
  const t_VertexNamesCase &c = GetParam();
  PluginPathDouble plugin;
  plugin.createPath({ClipperLib::IntPoint(0, 0, 0), ClipperLib::IntPoint(10, 0, 0)}, false);
  if (c.flow) {
    // The column gets one 0.0 for each of the two vertices above; no values are set, since its
    // presence alone decides the result.
    plugin.addPerVertexAttribute("flow_multiplier");
  }
  if (c.zoffset) {
    plugin.addPerVertexAttribute("zoffset");
  }
  Path p = c.copied ? Path(plugin) : Path({V(0, 0), V(10, 0)}, e_Infill, 0, 0, false);
  if (!c.copied) {
    if (c.flow) {
      p.m_Flow.assign(2, 1.0f);
    }
    if (c.zoffset) {
      p.m_ZOffset.assign(2, 0.1);
    }
  }
  std::vector<std::string> names;
  p.getPerVertexAttributes(names);
  EXPECT_EQ(names, c.listed);
  EXPECT_EQ(p.getPerVertexAttributeIndex("flow_multiplier"), c.flowIndex);
  EXPECT_EQ(p.getPerVertexAttributeIndex("zoffset"), c.zoffset ? 1 : -1);
  EXPECT_EQ(p.getPerVertexAttributeIndex("slope"), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathVertexNames,
    ::testing::Values(
        t_VertexNamesCase{
            "CopiedWithoutFlow", true, false, false, {"flow_multiplier", "zoffset", "slope"}, -1},
        t_VertexNamesCase{
            "CopiedWithHeights", true, false, true, {"zoffset", "flow_multiplier", "slope"}, -1},
        t_VertexNamesCase{"CopiedWithFlow", true, true, false, {"flow_multiplier", "zoffset", "slope"}, 0},
        t_VertexNamesCase{"HostWithoutColumns", false, false, false, {}, -1},
        t_VertexNamesCase{"HostWithFlow", false, true, false, {"flow_multiplier"}, 0}),
    [](const testing::TestParamInfo<t_VertexNamesCase> &i) { return std::string(i.param.name); });

// 2^32 + 7 has 7 in its low 32 bits, and -3 keeps its sign because it fits in them. The two points
// become three vertices since the double closes a cyclic path itself.
TEST(Path, PluginVertexKeepsItsLow32Bits)
{
  PluginPathDouble plugin;
  plugin.createPath({ClipperLib::IntPoint((1LL << 32) + 7, -3, 0), ClipperLib::IntPoint(1, 2, 0)}, true);
  const Path p(plugin);
  ASSERT_EQ(p.outline().size(), 3u);
  EXPECT_EQ(p.outline()[0], V(7, -3));
  EXPECT_TRUE(p.isCyclic());
  EXPECT_TRUE(p.m_Flow.empty());
}

TEST(Path, ResampleCutsLongSegmentsOnly)
{
  Path p({V(0, 0), V(10, 0), V(15, 0)}, e_Infill, 0, 0, false);
  p.m_Flow = {1.0f, 4.0f, 4.0f};
  p.m_ZOffset = {0.0, 0.3, 0.6};
  // The number of pieces is the length divided by the step, rounded down: 10 / 3 gives 3 and 5 / 3
  // gives 1, so pieces may be longer than the step. New vertices are rounded, 3.33 to 3 and 6.67
  // to 7, but values follow the exact fraction: the flow at one third is 1 + 3 / 3 = 2, where the
  // rounded x would give 1.9.
  p.resample(3.0);
  // 10 long: k = 3 pieces; 5 long: kept whole.
  EXPECT_EQ(p.outline(), (std::vector<V>{V(0, 0), V(3, 0), V(7, 0), V(10, 0), V(15, 0)}));
  EXPECT_EQ(p.m_Flow, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 4.0f}));
  ASSERT_EQ(p.m_ZOffset.size(), 5u);
  EXPECT_DOUBLE_EQ(p.m_ZOffset[1], 0.1);
  EXPECT_TRUE(p.m_Slope.empty());

  // A single vertex has no segment to cut; the vertex and its values must come through unchanged.
  Path one({V(4, 4)}, e_Infill, 0, 0, false);
  one.m_Slope = {0.5};
  one.resample(2.0);
  EXPECT_EQ(one.outline(), std::vector<V>{V(4, 4)});
  EXPECT_EQ(one.m_Slope, std::vector<double>{0.5});

  // Rounding half away from zero on negative coordinates.
  Path neg({V(0, 0), V(-5, 0)}, e_Infill, 0, 0, false);
  neg.resample(2.5);
  EXPECT_EQ(neg.outline(), (std::vector<V>{V(0, 0), V(-3, 0), V(-5, 0)}));
  neg.resample(1.0);
  EXPECT_EQ(neg.outline(), (std::vector<V>{V(0, 0), V(-1, 0), V(-2, 0), V(-3, 0), V(-4, 0), V(-5, 0)}));
}

TEST(Path, ResampleKeepsConvertedColumnsInStep)
{
  PluginPathDouble plugin = pluginPath();
  Path p(plugin);
  p.resample(10.0);
  EXPECT_EQ(p.outline().size(), 16u); // 10 pieces, then 5
  // A column the plug-in did not supply stays empty; the others must grow to 1 + 10 + 5 = 16
  // values with the outline, or vertex indices would no longer match.
  for (const std::vector<double> &a : p.m_PerVertexAttribValues) {
    EXPECT_TRUE(a.empty() || a.size() == p.outline().size());
  }
  double v = 0.0;
  p.getPerVertexAttributeValue(3, 5, v); // half way along the first segment
  EXPECT_DOUBLE_EQ(v, 200.5);
}

TEST(Path, RotateMovesEveryArrayAlike)
{
  Path p({V(0, 0), V(1, 0), V(2, 0), V(3, 0), V(0, 0)}, e_Perimeter, 0, 0, true);
  p.m_Flow = {0.0f, 1.0f, 2.0f, 3.0f, 0.0f};
  Path same = p;
  same.rotate(0);
  EXPECT_EQ(same.outline(), p.outline());
  // The repeated closing vertex is not rotated along: the path restarts at vertex 2 and its new
  // first vertex is repeated at the end. Shifting all five entries would leave V(0, 0) twice in
  // the middle and the path open. The flows follow the same rule.
  p.rotate(2);
  EXPECT_EQ(p.outline(), (std::vector<V>{V(2, 0), V(3, 0), V(0, 0), V(1, 0), V(2, 0)}));
  EXPECT_EQ(p.m_Flow, (std::vector<float>{2.0f, 3.0f, 0.0f, 1.0f, 2.0f}));
}

// An open path has no repeated end vertex, so starting it elsewhere would join its two ends by a
// segment it never had.
TEST(PathDeathTest, RotateNeedsACyclicPath)
{
  Path p({V(0, 0), V(1, 0), V(2, 0)}, e_Infill, 0, 0, false);
  EXPECT_DEATH(p.rotate(1), "isCyclic\\(\\)");
}

TEST(Path, ConcatenateAppendsVerticesAndColumns)
{
  Path a({V(0, 0), V(1, 0)}, e_Infill, 0, 0, false);
  const Path b({V(1, 0), V(2, 0)}, e_Shell, 3, 9, false);
  // The shared point V(1, 0) stays twice, once from each path, and the result keeps the type and
  // tool of the path appended to.
  a.concatenate(b);
  EXPECT_EQ(a.outline(), (std::vector<V>{V(0, 0), V(1, 0), V(1, 0), V(2, 0)}));
  EXPECT_EQ(a.getPathType(), uint32_t(e_Infill));
  EXPECT_EQ(a.getTool(), 0);

  Path c(pluginPath()), d(pluginPath());
  c.concatenate(d);
  EXPECT_EQ(c.outline().size(), 6u);
  EXPECT_EQ(c.m_Flow.size(), 6u);
  EXPECT_EQ(c.m_PerVertexAttribValues[3].size(), 6u);
}

// Path attributes hold one value for the whole path, so two paths with speeds 0.5 and 0.75 cannot
// become one without losing a value. A different type or tool, as in the test above, is accepted.
TEST(PathDeathTest, ConcatenateChecksPathAttributes)
{
  PluginPathDouble other = pluginPath();
  other.setPathAttributeValue(other.getPathAttributeIndex("speed_multiplier"), 0.75);
  Path a(pluginPath());
  const Path b(other);
  EXPECT_DEATH(a.concatenate(b), "m_AttribValues");
}

// The flag is toggled, not set, so a second reverse clears it. Values are only moved, never
// recomputed, which is why the columns can be compared exactly.
TEST(Path, ReverseTwiceRestores)
{
  Path p(pluginPath());
  const Path original = p;
  p.reverse();
  EXPECT_TRUE(p.m_Reversed);
  EXPECT_EQ(p.outline().front(), V(100, 50));
  EXPECT_FLOAT_EQ(p.m_Flow.front(), 1.5f);
  EXPECT_DOUBLE_EQ(p.m_PerVertexAttribValues[3].front(), 202.0);
  p.reverse();
  EXPECT_FALSE(p.m_Reversed);
  EXPECT_EQ(p.outline(), original.outline());
  EXPECT_EQ(p.m_PerVertexAttribValues, original.m_PerVertexAttribValues);
}
