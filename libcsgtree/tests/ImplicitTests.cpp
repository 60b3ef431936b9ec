// Implicit and implicit-solid nodes: their key texts (what makes two
// implicits share one compiled program), copies, boxes, and the mapping of
// compiler logs onto the lines of the user's code.

#include "TreeFixtures.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_implicit_solid.h"
#include "libcsgtree/CSGTree_op.h"

#include <cmath>

using namespace TreeFixtures;

namespace {

// A texture reference by bare name, never deleted here.
class NamedTexture : public LibOrn::GPUTex::Tex3D_interface<LibOrn::GPUTex::GL_APIPolicy>
{
public:
  // Stores just the number, so the key test can use 7 although no texture of that name is created
  // here.
  explicit NamedTexture(unsigned name) { m_Texture = name; }
};

const char *const c_Code = "float distance(vec3 p) { return length(p) - 1.0; }";

// Returns a new node that nobody owns yet; the callers put it in a handle at once.
CSGTree_implicit *implicit(const char *code = c_Code)
{
  return new CSGTree_implicit(code, v3f(-1, -1, -1), v3f(1, 1, 1));
}

// The voxel values are not set, since these tests look at which volume is bound and not at what it
// contains.
t_CSGTreeHandle volumeNode()
{
  CSGTree_volume::t_GridPtr grid(new CSGTree_volume::t_Grid());
  grid->allocate(2, 2, 2);
  return t_CSGTreeHandle(new CSGTree_volume(v3f(1, 1, 1), 0.5f, grid));
}

// The corners as the key writes them. They must match the box used by implicit() and by the nodes
// whose keys are compared with it.
const std::string c_Corners = "(-1,-1,-1)(1,1,1)";

struct t_HashCase
{
  const char *name;
  std::function<void(CSGTree_implicit &)> fill;
  std::string expected; // after the code and the corners
};

TEST(ImplicitHash, WritesTheCodeTheCornersAndEveryUniformInMapAndNameOrder)
{
  m4x4f m = translation(1, 2, 3);
  t_CSGTreeHandle vol = volumeNode();
  // A volume enters the key through its identifier, which differs from node to node, so the
  // expected text has to be put together at run time.
  const std::string volId = std::to_string(vol->uniqueID().Data1);
  const t_HashCase cases[] = {
      {"no uniforms", [](CSGTree_implicit &) {}, ""},
      {"float of the example", [](CSGTree_implicit &n) { n.m_FloatUniforms["r"] = 0.5f; }, "r=0.5_"},
      {"%g formatting",
       [](CSGTree_implicit &n) {
         n.m_FloatUniforms["a"] = -1.0f;
         // %g keeps six significant digits and turns to an exponent from 1e+06 upwards.
         n.m_FloatUniforms["b"] = 1000000.0f;
         // The smallest power of ten that %g still writes without an exponent.
         n.m_FloatUniforms["c"] = 0.0001f;
         n.m_FloatUniforms["d"] = 1.0f / 3.0f;
       },
       "a=-1_b=1e+06_c=0.0001_d=0.333333_"},
      {"a boolean stored twice keeps one entry",
       [](CSGTree_implicit &n) {
         n.m_BoolUniforms["b"] = true;
         // The same map key, so the second value replaces the first and the key text holds b once.
         n.m_BoolUniforms["b"] = false;
       },
       "b=false_"},
      {"maps in order bool, float, vec3, mat4, volume, texture",
       [m, vol](CSGTree_implicit &n) {
         // Filled in the reverse of the expected order, which shows that the order of assignment
         // has no influence. The matrix is written column by column, so the translation 1,2,3
         // comes near its end.
         n.m_Textures3d["t"] = CSGTree_implicit::t_Texture3dRef(new NamedTexture(7));
         n.m_VolumeTextures["v"] = CSGTree_implicit::t_VolumeHandle(vol);
         n.m_Mat4Uniforms["m"] = m;
         n.m_Vec3Uniforms["p"] = v3f(1, 2.5f, -3);
         n.m_FloatUniforms["f"] = 2;
         n.m_BoolUniforms["on"] = true;
       },
       "on=true_f=2_p=vec3(1,2.5,-3)_m=mat4(1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1)_v=#" + volId + "_t=7_"},
      {"names in byte order",
       [](CSGTree_implicit &n) {
         // Upper case sorts before lower case in byte order, so B comes ahead of a.
         n.m_FloatUniforms["b"] = 2;
         n.m_FloatUniforms["B"] = 1;
         n.m_FloatUniforms["a"] = 3;
       },
       "B=1_a=3_b=2_"},
  };
  for (const t_HashCase &c : cases) {
    // A fresh node for each case, so that uniforms of one row do not carry over into the next.
    t_CSGTreeHandle h(implicit());
    CSGTree_implicit &n = dynamic_cast<CSGTree_implicit &>(*h);
    c.fill(n);
    EXPECT_EQ(n.hash(), c_Code + c_Corners + c.expected) << c.name;
  }
}

// Equal code, corners and uniform names are not enough: the two volumes are built by identical
// calls and still give different keys, because the identifier is what counts.
TEST(ImplicitHash, OnlyImplicitsBoundToTheSameVolumesShareAKey)
{
  t_CSGTreeHandle v1 = volumeNode(), v2 = volumeNode();
  CSGTree_implicit a(c_Code, v3f(-1, -1, -1), v3f(1, 1, 1)), b(c_Code, v3f(-1, -1, -1), v3f(1, 1, 1));
  a.m_VolumeTextures["v"] = CSGTree_implicit::t_VolumeHandle(v1);
  b.m_VolumeTextures["v"] = CSGTree_implicit::t_VolumeHandle(v2);
  EXPECT_NE(a.hash(), b.hash());
  b.m_VolumeTextures["v"] = CSGTree_implicit::t_VolumeHandle(v1);
  EXPECT_EQ(a.hash(), b.hash());
  b.m_VolumeTextures["v"] = CSGTree_implicit::t_VolumeHandle();
  // An entry without a volume keeps its name in the key and leaves the value blank.
  EXPECT_EQ(b.hash(), c_Code + c_Corners + "v=_");
}

TEST(ImplicitHash, TheSolidKindAppendsItsVoxelSizeButNotItsThreshold)
{
  CSGTree_implicit_solid a("float solid(vec3 p) { return 0.0; }", v3f(-1, -1, -1), v3f(1, 1, 1), v3f(0.25f));
  CSGTree_implicit_solid b("float solid(vec3 p) { return 0.0; }", v3f(-1, -1, -1), v3f(1, 1, 1), v3f(0.25f));
  // The three fields set here change neither the code nor the grid spacing, and the key stays the
  // same.
  b.m_SolidThreshold = 0.7f;
  b.m_Progressive = false;
  b.m_HasError = true;
  // The voxel size is written per axis with six decimals, unlike the float uniforms, which use %g.
  EXPECT_EQ(a.hash(), "float solid(vec3 p) { return 0.0; }" + c_Corners + "0.250000_0.250000_0.250000_");
  EXPECT_EQ(a.hash(), b.hash());
  CSGTree_implicit_solid c("float solid(vec3 p) { return 0.0; }", v3f(-1, -1, -1), v3f(1, 1, 1), v3f(0.5f));
  EXPECT_NE(a.hash(), c.hash());
}

TEST(ImplicitNode, KindsAreUntexturedPrimitiveLeaves)
{
  CSGTree_implicit i(c_Code, v3f(-1, -1, -1), v3f(1, 1, 1));
  CSGTree_implicit_solid s(c_Code, v3f(-1, -1, -1), v3f(1, 1, 1), v3f(1));
  EXPECT_EQ(i.type(), "<implicit>");
  EXPECT_EQ(s.type(), "<implicit_solid>");
  // The casts give both pointers one type, which the braced list needs.
  for (CSGTree *n : {static_cast<CSGTree *>(&i), static_cast<CSGTree *>(&s)}) {
    EXPECT_TRUE(n->isPrimitive());
    EXPECT_EQ(n->toString(), "empty");
    EXPECT_EQ(n->getNumChildren(), 0);
  }
  EXPECT_TRUE(i.m_Progressive);
  EXPECT_FALSE(i.m_HasError);
  EXPECT_EQ(s.m_SolidThreshold, 0.0f);
}

// A copy is a new node with its own identifier but the same key. Its volume entries refer to the
// same volume nodes, as the reference counts show.
TEST(ImplicitNode, CloneKeepsTheKeyTheErrorStateAndTheSharedVolumes)
{
  t_CSGTreeHandle vol = volumeNode();
  CSGTree_implicit_solid src("float solid(vec3 p) { return 0.0; }", v3f(-1, -2, -3), v3f(1, 2, 3), v3f(0.5f));
  src.m_VolumeTextures["v"] = CSGTree_implicit::t_VolumeHandle(vol);
  src.m_FloatUniforms["r"] = 2;
  src.m_HasError = true;
  src.m_ErrorMessage = "(3) error";
  src.m_Progressive = false;
  src.m_SolidThreshold = 0.25f;
  src.m_Transform = translation(5, 0, 0);
  t_CSGTreeHandle copy(src.clone());
  CSGTree_implicit_solid *c = dynamic_cast<CSGTree_implicit_solid *>(copy.raw());
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->uniqueID() == src.uniqueID());
  EXPECT_EQ(c->hash(), src.hash());
  EXPECT_TRUE(c->m_HasError);
  EXPECT_EQ(c->m_ErrorMessage, "(3) error");
  EXPECT_FALSE(c->m_Progressive);
  EXPECT_EQ(c->m_SolidThreshold, 0.25f);
  EXPECT_EQ(c->m_VolumeTextures["v"].raw(), vol.raw());
  EXPECT_EQ(vol.refCount(), 3u); // the test, the source and the copy
  // The domain starts at x = -1 and the transform moves it by 5, so the copied box starts at 4.
  EXPECT_EQ(c->bbox().mins, v3f(4, -2, -3));
  // Releasing the copy gives back its reference to the volume and leaves those of the test and the
  // source.
  copy = nullptr;
  EXPECT_EQ(vol.refCount(), 2u);
}

// The tree copy has to go through each node's own clone: a solid copied as a plain implicit would
// lose its type and the voxel size in its key.
TEST(ImplicitNode, DeepCopiesOfATreeKeepTheKinds)
{
  t_CSGTreeHandle s(new CSGTree_implicit_solid(c_Code, v3f(-1, -1, -1), v3f(1, 1, 1), v3f(1)));
  t_CSGTreeHandle tree(new CSGTree_op(CSGTree_op::e_Union, t_CSGTreeHandle(implicit()), s));
  t_CSGTreeHandle copy(CSGTreeVisitor::clone(tree));
  EXPECT_EQ(copy->getChild(0)->type(), "<implicit>");
  EXPECT_EQ(copy->getChild(1)->type(), "<implicit_solid>");
  EXPECT_EQ(copy->getChild(1)->hash(), s->hash());
  EXPECT_EQ(CSGTreeVisitor::toString(copy), CSGTreeVisitor::toString(tree));
}

TEST(ImplicitNode, BoxIsTheEnclosingBoxOfTheTransformedDomain)
{
  t_CSGTreeHandle h(implicit());
  h->m_Transform = rotationZ(45);
  const AABox b = h->bbox();
  // Turned by 45 degrees, the corner (1,1) lands on an axis at its distance from the origin, the
  // square root of 2. The z range is unchanged.
  const float r = std::sqrt(2.0f);
  EXPECT_NEAR(b.mins.x, -r, 1e-5f);
  EXPECT_NEAR(b.maxs.y, r, 1e-5f);
  EXPECT_NEAR(b.mins.z, -1, 1e-5f);
  EXPECT_NEAR(b.maxs.z, 1, 1e-5f);
  CSGTree_implicit flat(c_Code, v3f(0, 0, 0), v3f(1, 0, 1));
  // The domain has no thickness along y, and such a box counts as empty.
  EXPECT_TRUE(flat.bbox().isEmpty());
}

// ---- Compiler logs ----

struct t_LogCase
{
  const char *name;
  std::string log; // the driver's log, after the banner
  std::string expected;
};

TEST(ImplicitErrors, CompilerLinesBecomeLinesOfTheUsersCode)
{
  // The marker on line 40 of the source; the code has 6 lines.
  std::string source;
  for (int i = 1; i < 40; ++i) {
    source += "// prologue line\n";
  }
  const std::string code = "l1\nl2\nl3\nl4\nl5\nl6";
  source += "// explicit or implicit\n" + code + "\nvoid main() {}\n";
  const t_LogCase cases[] = {
      {"nvidia", "0(45) : error C1008: undefined variable", "(5) : error C1008: undefined variable"},
      {"mesa", "0:45(12): error: syntax error", "(5) error: syntax error"},
      {"glslang", "ERROR: 0:45: 'x' : undeclared identifier", "ERROR: (5) 'x' : undeclared identifier"},
      {"a line of the prologue", "0:12(3): error: x", "(1) error: x"},
      {"past the code's end", "0:400(3): error: x", "(6) error: x"},
      {"several lines", "0:41(1): error: a\n0:46(2): error: b", "(1) error: a\n(6) error: b"},
      {"no line number", "something failed", "something failed"},
      {"bar form", "0|45: e", "(5) e"},
      {"incomplete references stay", "0:45 e 0:45(1) f 0(45", "0:45 e 0:45(1) f 0(45"},
      {"a huge line number", "0:99999999999999999999999(1): error", "(6) error"},
  };
  for (const t_LogCase &c : cases) {
    // Two line ends, the banner, then the log: the expected texts have lost all of this and the
    // final line end.
    const std::string message = "\n\n**** GLSL shader failed to compile (fragment) ****\n" + c.log + "\n";
    EXPECT_EQ(CSGTree_implicit::processGLSLerrorMsg(message, source, code), c.expected) << c.name;
  }
  // Without the marker the whole source is prologue: every line of it is 1.
  EXPECT_EQ(CSGTree_implicit::processGLSLerrorMsg("\n\nbanner\n0:45(1): e\n", std::string(50, '\n'), code),
            "(1) e");
  // A message without a banner is kept whole (but its last line end).
  EXPECT_EQ(CSGTree_implicit::processGLSLerrorMsg("0:45(1): e\n", source, code), "(5) e");
}

} // namespace
