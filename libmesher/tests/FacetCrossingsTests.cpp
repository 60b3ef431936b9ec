// Facets that meet away from what they share, found two ways on small
// fixtures: the mesher's finder (near misses within its tolerance count)
// and the tests' exact checker over a welded mesh; and the checker of edge
// and vertex manifoldness.

#include "MeshChecks.h"

#include "libcsg/FacetCrossings.h"
#include "libcsg/PositionMesh.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

typedef FacetCrossings::t_Point t_Point;
typedef FacetCrossings::t_Facet t_Facet;

// Points and facets are copied by index into a mesh sized up front, so facet (3, 4, 5) still names
// points 3, 4 and 5. Nothing is welded here: equal positions are joined later, inside MeshChecks.
std::unique_ptr<t_PositionMesh> meshOf(const std::vector<t_Point> &points, const std::vector<t_Facet> &facets)
{
  std::unique_ptr<t_PositionMesh> mesh(newPositionMesh(unsigned(points.size()), unsigned(facets.size())));
  for (size_t i = 0; i < points.size(); ++i) {
    mesh->posAt(unsigned(i)) = points[i];
  }
  for (size_t t = 0; t < facets.size(); ++t) {
    mesh->triangleAt(unsigned(t)) = facets[t];
  }
  return mesh;
}

// A facet in the plane z = 0 with corners 0, 1, 2, and a second facet.
struct t_PairCase
{
  const char *name;
  std::vector<t_Point> points;
  std::vector<t_Facet> facets;
  // One expectation serves both facets, as a crossing flags the two of them.
  bool finderFlags;  // within the finder's tolerance of 1e-4
  size_t exactPairs; // pairs the exact checker counts
};

void PrintTo(const t_PairCase &c, std::ostream *os)
{
  *os << c.name;
}

// The flat facet takes indices 0 to 2, so the first added point is number 3. Cases with a common
// corner or edge name 0, 1 or 2 again in their second facet instead of repeating a position.
std::vector<t_Point> flatFacetAnd(const std::vector<t_Point> &more)
{
  std::vector<t_Point> p = {t_Point(0, 0, 0), t_Point(2, 0, 0), t_Point(0, 2, 0)};
  p.insert(p.end(), more.begin(), more.end());
  return p;
}

std::vector<t_PairCase> pairCases()
{
  const t_Facet flat(0, 1, 2), other(3, 4, 5);
  // In OneEdgePiercesTheOther, edge 3-4 stands upright at x = y = 0.5 from z = -1 to 1 and passes
  // the flat facet inside, since 0.5 + 0.5 < 2. The near misses lie parallel above it: a gap of
  // 5e-5 is below the tolerance of 1e-4, so the finder flags it while the exact count stays 0; a
  // gap of 1e-3 satisfies neither.
  return {
      {"Apart",
       flatFacetAnd({t_Point(0, 0, 1), t_Point(2, 0, 1), t_Point(0, 2, 1)}),
       {flat, other},
       false,
       0},
      {"OneEdgePiercesTheOther",
       flatFacetAnd({t_Point(0.5f, 0.5f, -1), t_Point(0.5f, 0.5f, 1), t_Point(0.5f, -1, 0)}),
       {flat, other},
       true,
       1},
      {"ParallelNearMissWithinTheTolerance",
       flatFacetAnd({t_Point(0.2f, 0.2f, 5e-5f), t_Point(1, 0.2f, 5e-5f), t_Point(0.2f, 1, 5e-5f)}),
       {flat, other},
       true,
       0},
      {"ParallelNearMissBeyondTheTolerance",
       flatFacetAnd({t_Point(0.2f, 0.2f, 1e-3f), t_Point(1, 0.2f, 1e-3f), t_Point(0.2f, 1, 1e-3f)}),
       {flat, other},
       false,
       0},
      {"TheFlatFacetsEdgePiercesTheOther",
       flatFacetAnd({t_Point(0.5f, -1, 1), t_Point(0.5f, -1, -1), t_Point(0.5f, 3, 0)}),
       {flat, other},
       true,
       1},
      {"CommonCornerFoldedThrough",
       flatFacetAnd({t_Point(0.5f, 0.5f, 1), t_Point(0.5f, 0.5f, -1)}),
       {flat, t_Facet(0, 3, 4)},
       true,
       1},
      {"CommonCornerFannedApart",
       flatFacetAnd({t_Point(-2, 0, 0), t_Point(0, -2, 0)}),
       {flat, t_Facet(0, 3, 4)},
       false,
       0},
      {"CommonEdgeIsNeverWeighed", flatFacetAnd({t_Point(1, 1, 0)}), {flat, t_Facet(1, 2, 3)}, false, 0},
  };
}

class FacetPairs : public ::testing::TestWithParam<t_PairCase>
{
};

TEST_P(FacetPairs, TheFinderAndTheExactCheckerAgreeBeyondTheTolerance)
{
  const t_PairCase &c = GetParam();
  // With an empty third argument the pair is weighed, whereas {0, 0} in the finder's own test
  // below rules it out.
  const std::vector<char> flags = FacetCrossings::crossingFacets(c.points, c.facets, {}, 1e-4, 1.0);
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[0] != 0, c.finderFlags);
  EXPECT_EQ(flags[1] != 0, c.finderFlags);
  EXPECT_EQ(MeshChecks::crossingFacetPairs(*meshOf(c.points, c.facets)), c.exactPairs);
  // Order and cell size change nothing.
  const std::vector<t_Facet> swapped = {c.facets[1], c.facets[0]};
  // After the swap, again[0] speaks of the case's second facet, and cells of 0.25 cut the flat
  // facet of side 2 into many more pieces than cells of 1.0.
  const std::vector<char> again = FacetCrossings::crossingFacets(c.points, swapped, {}, 1e-4, 0.25);
  EXPECT_EQ(again[0] != 0, c.finderFlags);
}

INSTANTIATE_TEST_SUITE_P(Cases, FacetPairs, ::testing::ValuesIn(pairCases()),
                         [](const ::testing::TestParamInfo<t_PairCase> &i) {
                           return std::string(i.param.name);
                         });

TEST(FacetCrossingsFinder, WeighsOnlyPairsWithASuspectAndSkipsFlatFacets)
{
  // Taken by position: the piercing case has to stay second in pairCases().
  const t_PairCase c = pairCases()[1];
  EXPECT_EQ(FacetCrossings::crossingFacets(c.points, c.facets, {0, 0}, 1e-4, 1.0), std::vector<char>({0, 0}));
  // One suspect is enough for the pair to be weighed, and the facet that is not suspect is flagged
  // as well.
  EXPECT_EQ(FacetCrossings::crossingFacets(c.points, c.facets, {0, 1}, 1e-4, 1.0), std::vector<char>({1, 1}));
  std::vector<t_Point> points = c.points;
  points.push_back(t_Point(0.5f, 0.5f, -1)); // a facet of zero area through the flat one
  // Point 6 has the position of point 3 but its own index, so the missing area shows in the
  // coordinates and not in the indices.
  std::vector<t_Facet> facets = {c.facets[0], t_Facet(3, 4, 6)};
  EXPECT_EQ(FacetCrossings::crossingFacets(points, facets, {}, 1e-4, 1.0), std::vector<char>({0, 0}));
}

TEST(MeshChecksTopology, FindsEdgesOfThreeFacetsAndVerticesJoiningTwoFans)
{
  const std::vector<t_Point> p = {t_Point(0, 0, 0),  t_Point(1, 0, 0),  t_Point(0, 1, 0), t_Point(0, 0, 1),
                                  t_Point(-1, 0, 0), t_Point(0, -1, 0), t_Point(0, 0, -1)};
  // A closed tetrahedron.
  const std::vector<t_Facet> tetra = {t_Facet(0, 2, 1), t_Facet(0, 1, 3), t_Facet(0, 3, 2), t_Facet(1, 2, 3)};
  EXPECT_TRUE(MeshChecks::topology(*meshOf(p, tetra)).manifold());
  // Two tetrahedra touching at vertex 0.
  std::vector<t_Facet> bowtie = tetra;
  // The second tetrahedron mirrors the first through the origin and shares no edge with it. Vertex
  // 0 thus sees two separate rings of far edges, 1-2-3 and 4-5-6, which make two fans.
  for (const t_Facet &f : {t_Facet(0, 4, 5), t_Facet(0, 6, 4), t_Facet(0, 5, 6), t_Facet(4, 6, 5)}) {
    bowtie.push_back(f);
  }
  const MeshChecks::t_Topology b = MeshChecks::topology(*meshOf(p, bowtie));
  EXPECT_EQ(b.nonManifoldEdges, 0u);
  EXPECT_EQ(b.nonManifoldVertices, 1u);
  // A third facet on edge 0-1.
  std::vector<t_Facet> fin = tetra;
  fin.push_back(t_Facet(0, 1, 6));
  // The fin also brings edges 1-6 and 6-0, which lie in one facet and count too, hence a lower
  // bound instead of an exact number.
  EXPECT_GE(MeshChecks::topology(*meshOf(p, fin)).nonManifoldEdges, 1u);
}

} // namespace
