// Cones and spheres: adaptive levels, hysteresis of re-tessellation, keys,
// same-solid tests, and the LRU mesh cache.

#include "TreeFixtures.h"

#include "libcsgtree/CSGTree_cone.h"
#include "libcsgtree/CSGTree_sphere.h"

#include "LibOrn/System/Time.h"

#include <cmath>
#include <limits>

using namespace TreeFixtures;

namespace {

// Restores the global factor and mode after each test.
class Tessellation : public ::testing::Test
{
protected:
  // Factor and mode are static, so a value left behind would change the levels in later tests.
  void TearDown() override
  {
    CSGTree_tessellated::setTesselationFactor(1.0f);
    CSGTree_tessellated::setTesselationMode(CSGTree_tessellated::e_Adaptive);
  }
};

struct t_LevelCase
{
  const char *name;
  CSGTree_tessellated::e_TesselationMode mode;
  float factor;
  // The unit shapes have radius 0.5, so the test scales by twice this value.
  float radius; // sphere radius, or the larger cone radius
  int sphereLevel;
  int coneSides;
};

// In adaptive mode the rows fit about 8.38 levels per unit of radius for spheres and 12.57 sides
// for cones, rounded up and held within 4 to 256. Radius 1 gives 8.38, so 9, and 12.57, so 13.
// Radius 0.25 gives 3 for the sphere, raised to 4. In fixed mode the size drops out and the factor
// itself is rounded up: 50.2 becomes 51. NaN lands on the lower bound and infinity on the upper.
TEST_F(Tessellation, LevelsFollowSizeFactorAndMode)
{
  const t_LevelCase cases[] = {
      {"radius 10", CSGTree_tessellated::e_Adaptive, 1.0f, 10, 84, 126},
      {"radius 5 (ceil of 41.9)", CSGTree_tessellated::e_Adaptive, 1.0f, 5, 42, 63},
      {"radius 1", CSGTree_tessellated::e_Adaptive, 1.0f, 1, 9, 13},
      {"radius 0.25", CSGTree_tessellated::e_Adaptive, 1.0f, 0.25f, 4, 4},
      {"radius 0.1 (ceil gives 1)", CSGTree_tessellated::e_Adaptive, 1.0f, 0.1f, 4, 4},
      {"radius 100 (ceil gives 838)", CSGTree_tessellated::e_Adaptive, 1.0f, 100, 256, 256},
      {"fixed, factor 1", CSGTree_tessellated::e_Fixed, 1.0f, 10, 4, 4},
      {"fixed, factor 50.2", CSGTree_tessellated::e_Fixed, 50.2f, 10, 51, 51},
      {"fixed, factor 1000", CSGTree_tessellated::e_Fixed, 1000.0f, 1, 256, 256},
      {"NaN factor", CSGTree_tessellated::e_Adaptive, std::numeric_limits<float>::quiet_NaN(), 10, 4, 4},
      {"infinite factor", CSGTree_tessellated::e_Adaptive, std::numeric_limits<float>::infinity(), 1, 256,
       256},
  };
  for (const t_LevelCase &c : cases) {
    SCOPED_TRACE(c.name);
    CSGTree_tessellated::setTesselationMode(c.mode);
    CSGTree_tessellated::setTesselationFactor(c.factor);
    const float d = 2 * c.radius;
    EXPECT_EQ(c.sphereLevel, CSGTree_sphere::levelFor(scale(d, d, d)));
    // The z scale of 3 has no part in the expected sides, which follow the larger rim.
    EXPECT_EQ(c.coneSides, CSGTree_cone::levelFor(scale(d, d, 3), 0.5f));
  }
  // A degenerate transform: the sphere gets 4 (ceil gives 0), the cone too
  // when its x and y images have zero length.
  CSGTree_tessellated::setTesselationFactor(1.0f);
  EXPECT_EQ(4, CSGTree_sphere::levelFor(scale(0, 0, 0)));
  EXPECT_EQ(4, CSGTree_cone::levelFor(scale(0, 0, 5), 1.0f));
}

// A ratio from 0 to 1 is multiplied by 65535 and cut to an integer: 0.25 gives 16383.75, so 16383.
// Ratios that differ by less than a step can share a code, as 0.5 and 0.500001 do (32767.5 and
// 32767.57).
TEST_F(Tessellation, ConeRatioCodes)
{
  EXPECT_EQ(0, CSGTree_cone::ratioCode(0.0f));
  EXPECT_EQ(16383, CSGTree_cone::ratioCode(0.25f));
  EXPECT_EQ(32767, CSGTree_cone::ratioCode(0.5f));
  EXPECT_EQ(32767, CSGTree_cone::ratioCode(0.500001f));
  EXPECT_EQ(65535, CSGTree_cone::ratioCode(1.0f));
}

TEST_F(Tessellation, MeshMatchesTheChosenLevel)
{
  CSGTree_sphere sphere;
  sphere.m_Transform = scale(2, 2, 2); // radius 1: level 9
  // The same count as the sphere_level_9 row of the generator tests.
  EXPECT_EQ(386u, sphere.mesh()->numVertices());
  CSGTree_cone cone(1.0f);
  cone.m_Transform = scale(20, 20, 1); // radius 10: 126 sides, 504 rim points
  const CSGTree_tessellated::t_MeshPtr m = cone.mesh();
  int rim = 0;
  for (unsigned v = 0; v < m->numVertices(); ++v) {
    const v3f p = m->posAt(v);
    // The mesh stays in unit coordinates: the rim has radius 0.5 although the node is scaled by
    // 20. Four points per side make 126 * 4 = 504.
    rim += (p.z == 0.0f && std::fabs(std::sqrt(p.x * p.x + p.y * p.y) - 0.5f) < 1e-6f);
  }
  EXPECT_EQ(504, rim);
  EXPECT_EQ("cone,0.5,0.5,1", cone.toString());
  // The second number is the upper radius, 0.5 times the ratio, so a ratio of 0.5 prints 0.25.
  EXPECT_EQ("cone,0.5,0.25,1", CSGTree_cone(0.5f).toString());
  EXPECT_EQ("sphere,0.5", sphere.toString());
  EXPECT_EQ("<cone>", cone.type());
  EXPECT_EQ("<sphere>", sphere.type());
}

// The scale is compared with the transform of the last re-tessellation: a
// change of at most 10 % keeps mesh and key.
TEST_F(Tessellation, HysteresisOfTenPercent)
{
  CSGTree_sphere sphere;
  EXPECT_EQ("", sphere.hash());
  sphere.tessellate(scale(20, 20, 20));
  const std::string key20 = sphere.hash();
  EXPECT_NE("", key20);
  sphere.tessellate(scale(21.9f, 21.9f, 21.9f)); // r = 1.095: kept (its own level would be 92)
  EXPECT_EQ(key20, sphere.hash());
  // Measured against 20, since the kept call at 21.9 did not move the reference. Against 21.9 the
  // ratio would be 1.009 and the mesh would stay.
  sphere.tessellate(scale(22.1f, 22.1f, 22.1f)); // r = 1.105: re-tessellated at 93
  EXPECT_NE(key20, sphere.hash());

  // The determinant decides: (1, 1, 8) has the scale of a uniform 2.
  CSGTree_cone cone(0.5f);
  cone.tessellate(scale(2, 2, 2));
  const std::string coneKey = cone.hash();
  // Both matrices have determinant 8, whose cube root is 2. The key stays although the rim radius
  // halves, which on its own would ask for 7 sides instead of 13.
  cone.tessellate(scale(1, 1, 8));
  EXPECT_EQ(coneKey, cone.hash());
  // 2.3 / 2 = 1.15 is beyond 10 %, and the sides go from 13 to 15.
  cone.tessellate(scale(2.3f, 2.3f, 2.3f));
  EXPECT_NE(coneKey, cone.hash());
}

TEST_F(Tessellation, FactorChangeRetessellatesAndFindsCachedMeshesAgain)
{
  CSGTree_sphere sphere;
  sphere.m_Transform = scale(6, 6, 6);
  const CSGTree_tessellated::t_MeshPtr before = sphere.mesh();
  // The transform does not change here, so the new factor alone must get past the 10 % rule.
  CSGTree_tessellated::setTesselationFactor(2.0f);
  const CSGTree_tessellated::t_MeshPtr doubled = sphere.mesh();
  EXPECT_NE(before.raw(), doubled.raw());
  EXPECT_GT(doubled->numVertices(), before->numVertices());
  CSGTree_tessellated::setTesselationFactor(1.0f);
  // Compares addresses. The handle in before keeps the first mesh alive, so its address cannot
  // have been reused by a new one.
  EXPECT_EQ(before.raw(), sphere.mesh().raw());

  // Equal levels share one mesh and one key.
  CSGTree_sphere other;
  // Radius 3.05 gives 25.6 and radius 3 gives 25.1; both round up to level 26. This node has no
  // earlier tessellation, so the 10 % rule plays no part.
  other.m_Transform = scale(6.1f, 6.1f, 6.1f);
  other.mesh();
  EXPECT_EQ(sphere.hash(), other.hash());
  // The size counts 12 bytes per vertex for three floats and 12 per triangle for three indices.
  // The cast is needed because meshByteSize takes a non-const reference.
  EXPECT_EQ(CSGTree_tessellated::meshByteSize(const_cast<CSGTree_tessellated::t_MeshPtr &>(before)),
            int(before->numVertices() * 12 + before->numTriangles() * 12));
}

TEST_F(Tessellation, BoxesAndClones)
{
  CSGTree_sphere sphere;
  sphere.m_Transform = translation(1, 0, 0) * scale(4, 4, 4);
  expectBox(sphere.bbox(), v3f(-1, -2, -2), v3f(3, 2, 2));
  EXPECT_EQ("", sphere.hash()); // the sphere's box never tessellates
  CSGTree_cone cone(0.0f);
  cone.m_Transform = scale(2, 2, 5);
  expectBox(cone.bbox(), v3f(-1, -1, 0), v3f(1, 1, 5));
  EXPECT_NE("", cone.hash()); // the cone's box comes from its mesh
  std::unique_ptr<CSGTree> copy(cone.clone());
  // A clone takes over the transform and the ratio but starts without a tessellation.
  EXPECT_EQ("", copy->hash());
  EXPECT_EQ(cone.m_Transform, copy->m_Transform);
  EXPECT_EQ("cone,0.5,0,1", copy->toString());
  EXPECT_TRUE(copy->isPrimitive());
}

// One pair of placements for a cone or sphere, and whether both give the same solid.
struct t_SameCase
{
  const char *name;
  bool sphere;
  m4x4f a, b;
  bool same;
};

// The answer depends on the solid's symmetry. A round cone may turn about z, but with x and y
// scaled 1 and 2 a quarter turn swaps its axes. The spheroid turned by 40 degrees counts as
// different although its shape is unchanged, while a half turn is accepted. Shifts of 0.03 pass
// and 0.04 fail, so the limit lies between them.
TEST_F(Tessellation, SameSolidUnderTwoTransforms)
{
  const m4x4f halfTurnX = m4x4f::rotation(v3f(1, 0, 0), 3.14159265f);
  const m4x4f quarterZ = rotationZ(90);
  const t_SameCase cases[] = {
      {"cone flipped about x", false, m4x4f(), halfTurnX, false},
      {"cone turned about z", false, m4x4f(), rotationZ(33), true},
      {"elliptic cone turned about z", false, scale(1, 2, 1), quarterZ * scale(1, 2, 1), false},
      {"cone translated 0.03", false, m4x4f(), translation(0.03f, 0, 0), true},
      {"cone translated 0.04", false, m4x4f(), translation(0.04f, 0, 0), false},
      {"cone taller", false, m4x4f(), scale(1, 1, 2), false},
      {"sphere scale 3 rotated", true, scale(3, 3, 3), m4x4f::rotation(v3f(1, 2, 3), 0.7f) * scale(3, 3, 3),
       true},
      {"ellipsoid turned about z", true, scale(1, 2, 3), quarterZ * scale(1, 2, 3), false},
      // x and z differ in scale, so x must stay parallel even though x and y agree.
      {"spheroid turned about its axis", true, scale(2, 2, 3), rotationZ(40) * scale(2, 2, 3), false},
      {"spheroid turned half about z", true, scale(2, 2, 3), rotationZ(180) * scale(2, 2, 3), true},
      {"sphere translated 0.03", true, m4x4f(), translation(0, 0.03f, 0), true},
      {"sphere translated 0.04", true, m4x4f(), translation(0, 0.04f, 0), false},
  };
  CSGTree_cone cone(0.5f);
  CSGTree_sphere sphere;
  for (const t_SameCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Both arms are cast to the base so that the conditional has one type and binds to the node
    // itself without a copy.
    const CSGTree &node =
        c.sphere ? static_cast<const CSGTree &>(sphere) : static_cast<const CSGTree &>(cone);
    EXPECT_EQ(c.same, node.isSameUnderTransforms(c.a, c.b));
  }
}

// ---- The LRU cache -------------------------------------------------------------

struct Blob
{
  explicit Blob(int s) : size(s) {}
  int size;
};
// Tells the cache how much of its budget an entry uses.
struct BlobSize
{
  static int size(LibOrn::Memory::Pointer::AutoPtr<Blob> &b) { return b->size; }
};
struct BlobFactory
{
  // Counts real creations, which tells a cache hit from a miss. It is static and shared, so a test
  // that reads it must reset it first.
  static int s_Made;
  static Blob *create(int size)
  {
    ++s_Made;
    return new Blob(size);
  }
};
int BlobFactory::s_Made = 0;

// Time stands still until a test sets m_Now, which makes the stamps predictable.
struct ScriptedClock : public LibOrn::System::Time::Clock
{
  LibOrn::System::Time::t_time m_Now = 0;
  LibOrn::System::Time::t_time milliseconds() override { return m_Now; }
};

typedef CacheFactoryT<int, Blob, BlobSize, BlobFactory> t_BlobCache;

TEST(CacheFactory, LookupsRefreshStampsAndTrimDropsLeastRecentlyUsed)
{
  ScriptedClock clock;
  // Declared after the clock, so it is destroyed before the clock it refers to.
  LibOrn::System::Time::ClockOverride use(clock);
  t_BlobCache cache(10);
  BlobFactory::s_Made = 0;
  clock.m_Now = 1;
  cache.createData(1, 4);
  clock.m_Now = 2;
  cache.createData(2, 4);
  clock.m_Now = 3;
  // Key 1 moves from stamp 1 to 3. Without that it would be the oldest entry and be dropped below
  // instead of key 2.
  cache.createData(1, 4); // found: restamped, not counted again
  EXPECT_EQ(2, BlobFactory::s_Made);
  EXPECT_EQ(8, cache.currentSize());
  clock.m_Now = 4;
  cache.createData(3, 4); // 12 > 10: drops key 2 (stamp 2), the least recent
  EXPECT_FALSE(cache.contains(2));
  EXPECT_TRUE(cache.contains(1));
  EXPECT_TRUE(cache.contains(3));
  EXPECT_EQ(8, cache.currentSize());
}

// Three entries of 4 exceed the budget of 10 with the same stamp 7. The smallest key goes, here
// the entry just added, so a new entry is not protected from its own trim.
TEST(CacheFactory, EqualStampsDropTheSmallestKeyFirst)
{
  ScriptedClock clock;
  LibOrn::System::Time::ClockOverride use(clock);
  t_BlobCache cache(10);
  clock.m_Now = 7;
  cache.createData(5, 4);
  cache.createData(9, 4);
  cache.createData(2, 4);
  EXPECT_FALSE(cache.contains(2));
  EXPECT_TRUE(cache.contains(5));
  EXPECT_TRUE(cache.contains(9));
}

TEST(CacheFactory, OversizedEntryIsReturnedButNotKept)
{
  t_BlobCache cache(10);
  // 11 exceeds the whole budget, so the entry is trimmed at once; the returned pointer keeps the
  // blob alive.
  LibOrn::Memory::Pointer::AutoPtr<Blob> big = cache.createData(1, 11);
  ASSERT_FALSE(big.isNull());
  EXPECT_EQ(11, big->size);
  EXPECT_EQ(0u, cache.numEntries());
  EXPECT_EQ(0, cache.currentSize());
  cache.createData(2, 3);
  // The running size has to fall to zero along with the entries, or later trims would count memory
  // that is gone.
  cache.clear();
  EXPECT_EQ(0u, cache.numEntries());
  EXPECT_EQ(0, cache.currentSize());
}

} // namespace
