// Magnet snapping: the placement A R B^-1 between two named magnets.

#include "TreeFixtures.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"

using namespace TreeFixtures;

namespace {

// Starts from the identity and overwrites the y-z block. The tiny off-diagonal terms are what the
// sine of pi gives in float; they must stay, because one test compares this matrix with exact
// equality.
m4x4f halfTurnX()
{
  m4x4f r;
  r.at(1, 1) = -1.0f;
  r.at(1, 2) = 8.742278e-8f;
  r.at(2, 1) = -8.742278e-8f;
  r.at(2, 2) = -1.0f;
  return r;
}

// The magnet sits below a union because the search covers descendants and skips the root itself.
t_CSGTreeHandle cubeWithMagnet(const std::string &name, const m4x4f &at)
{
  t_CSGTreeHandle magnet = csgtree_magnet(name);
  magnet->m_Transform = at;
  return csgtree_union(csgtree_box(1, true), magnet);
}

// Turns the thrown message into a value to compare; a snap that succeeds gives an empty string and
// its matrix is dropped.
std::string snapError(t_CSGTreeHandle a, const std::string &na, t_CSGTreeHandle b, const std::string &nb)
{
  try {
    csgtree_snap(a, na, b, nb);
  } catch (const LibOrn::Errors::Fatal &e) {
    return e.message();
  }
  return "";
}

} // namespace

TEST(MagnetSnap, MagnetsAtTheOriginGiveTheHalfTurn)
{
  const m4x4f r = csgtree_snap(cubeWithMagnet("m", m4x4f()), "m", cubeWithMagnet("m", m4x4f()), "m");
  EXPECT_EQ(halfTurnX(), r);
}

TEST(MagnetSnap, TranslatedFirstMagnet)
{
  const m4x4f r =
      csgtree_snap(cubeWithMagnet("top", translation(0, 0, 5)), "top", cubeWithMagnet("m", m4x4f()), "m");
  // The second magnet is at the origin, so B^-1 is the identity and A R remains.
  expectMatrixNear(translation(0, 0, 5) * halfTurnX(), r);
}

// Applying the result to the second shape brings its magnet onto the first,
// facing it.
TEST(MagnetSnap, ResultMovesTheSecondMagnetOntoTheFirst)
{
  t_CSGTreeHandle a = cubeWithMagnet("a", translation(1, 2, 3) * rotationZ(30));
  a->m_Transform = translation(-4, 0, 1);
  t_CSGTreeHandle b = cubeWithMagnet("b", translation(0, 0, -0.5f) * rotationZ(-70));
  b->m_Transform = rotationZ(10) * translation(7, 7, 0);
  const m4x4f r = csgtree_snap(a, "a", b, "b");
  // Multiplied from the left, so the snap acts after the placement b already had.
  b->m_Transform = r * b->m_Transform;
  CSGTreeVisitor::t_Transforms da, db;
  CSGTreeVisitor::getDescendantsTransforms(a, m4x4f(), da);
  CSGTreeVisitor::getDescendantsTransforms(b, m4x4f(), db);
  // The walk lists the box first and the magnet second, hence index 1. Chained float products need
  // the wider tolerance.
  expectMatrixNear(da[1].second * halfTurnX(), db[1].second, 1e-4f);
}

TEST(MagnetSnap, FirstMatchInWalkOrderWinsAndNamesCompareExactly)
{
  t_CSGTreeHandle m1 = csgtree_magnet("m");
  m1->m_Transform = translation(1, 0, 0);
  t_CSGTreeHandle m2 = csgtree_magnet("m");
  m2->m_Transform = translation(2, 0, 0);
  // The walk goes depth first, so m1 under the handle is met before m2, although m2 sits nearer
  // the root. The result therefore carries x = 1, not 2.
  t_CSGTreeHandle twice = csgtree_union(csgtree_handle("h", m1), m2);
  t_CSGTreeHandle plain = cubeWithMagnet("", m4x4f());
  expectMatrixNear(translation(1, 0, 0) * halfTurnX(), csgtree_snap(twice, "m", plain, ""));
  EXPECT_EQ("[snap] no magnet 'M' in first shape", snapError(twice, "M", plain, ""));
  EXPECT_EQ("[snap] no magnet 'x' in second shape", snapError(twice, "m", plain, "x"));
}

TEST(MagnetSnap, AShapeThatIsAMagnetHasNoneToFind)
{
  t_CSGTreeHandle lone = csgtree_magnet("m");
  t_CSGTreeHandle cube = cubeWithMagnet("m", m4x4f());
  EXPECT_EQ("[snap] no magnet 'm' in first shape", snapError(lone, "m", cube, "m"));
  EXPECT_EQ("[snap] no magnet 'm' in second shape", snapError(cube, "m", lone, "m"));
  // The first shape is reported whatever the second holds.
  EXPECT_EQ("[snap] no magnet 'q' in first shape", snapError(cube, "q", lone, "m"));
  // An empty handle is reported like a shape without the magnet.
  EXPECT_EQ("[snap] no magnet 'm' in first shape", snapError(t_CSGTreeHandle(), "m", cube, "m"));
}
