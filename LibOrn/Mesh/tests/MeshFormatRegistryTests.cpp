/*
 * Checks how a file name is matched to a plug-in, and how a loaded mesh is brought to the vertex
 * type its caller asks for. The stub plug-ins register themselves while the program's static
 * objects are built, so the tests find them in the same manager as the library's own formats.
 * Names then travel through loadTriangleMesh and saveTriangleMesh, and refusals come back as
 * Fatal, whose text is compared. Later tests use real files in a temporary folder, and the last
 * group saves under a work bound that has already passed.
 */
#include "LibOrn/Mesh/MeshFormat_mesh.h"
#include "LibOrn/Mesh/MeshFormat_stl.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"
#include "LibOrn/System/WorkBound.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace LibOrn::Mesh;
using LibOrn::Errors::Fatal;
using LibOrn::Memory::Pointer::AutoPtr;
using MeshTest::v3f;

namespace {

// Test plug-ins: one that counts its calls, one returning a mesh without a
// format, one whose signature has capitals.
class CountingPlugin : public TriangleMeshFormat_plugin
{
public:
  // Keeps the pointer and not a copy of the text, so the signature must outlive the plug-in, as
  // the string literals used here do. m_Sig is set before registerSelf runs, so signature() can
  // already answer during registration.
  explicit CountingPlugin(const char *sig) : m_Sig(sig) { registerSelf(); }
  // Touches neither argument, which lets a test pass a null mesh.
  void save(const char *, const TriangleMesh *) const override { ++saves; }
  TriangleMesh *load(const char *) const override
  {
    ++loads;
    // All three corners name vertex 0, so a single position is enough for valid indices.
    auto *m = MeshTest::positionMesh({v3f(1, 2, 3)}, {LibOrn::Math::Tuple<unsigned, 3>(0u, 0u, 0u)});
    return m; // no vertex format
  }
  const char *signature() const override { return m_Sig; }
  // Mutable because load and save are const in the plug-in interface.
  mutable int loads = 0, saves = 0;

private:
  const char *m_Sig;
};

// These live for the whole run, so their counters carry over from one test to the next.
CountingPlugin s_NoFormat("nofmt");
CountingPlugin s_Capitals("CAPS");

std::string loadError(const std::string &name)
{
  return MeshTest::fatalMessage([&] { delete loadTriangleMesh(name.c_str()); });
}

bool startsWith(const std::string &s, const std::string &prefix)
{
  // compare cuts the range at the end of s, so a string shorter than the prefix compares unequal
  // and nothing is read past its end.
  return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST(MeshFormatRegistry, ExtensionPicksThePlugin)
{
  TriangleMeshFormatManager *m = TriangleMeshFormatManager::getUniqueInstance();
  EXPECT_STREQ(m->getPlugin("STL")->signature(), "stl");
  // The requested extension is lowered before the lookup, and both spellings give the same
  // registered object.
  EXPECT_EQ(m->getPlugin("Stl"), m->getPlugin("stl"));
  EXPECT_TRUE(m->hasPlugin("off"));
  EXPECT_TRUE(m->hasPlugin("MESH"));
  EXPECT_FALSE(m->hasPlugin("xyz"));
  // Signatures are not lowered when registered: capitals are never found.
  EXPECT_FALSE(m->hasPlugin("CAPS"));
  EXPECT_FALSE(m->hasPlugin("caps"));
}

TEST(MeshFormatRegistry, UnknownOrMissingExtension)
{
  struct t_Case
  {
    const char *name;
    const char *expectedPrefix;
  };
  // The extension is whatever follows the last dot of the whole path, so a dot in a folder name
  // counts too: 'models.old/part' yields 'old/part'. The message keeps the case as typed, as 'Xyz'
  // shows.
  const t_Case cases[] = {
      {"archive.tar.gz",
       "TriangleMeshFormatManager - Cannot find any plugin for 'gz' (unknown format), file "},
      {"models.old/part",
       "TriangleMeshFormatManager - Cannot find any plugin for 'old/part' (unknown format), file "},
      {"shape.Xyz", "TriangleMeshFormatManager - Cannot find any plugin for 'Xyz' (unknown format), file "},
      {"noextension", "TriangleMesh - Cannot determine file type ('noextension'), file "},
  };
  for (const t_Case &c : cases) {
    const std::string msg = loadError(c.name);
    EXPECT_TRUE(startsWith(msg, c.expectedPrefix)) << c.name << ": " << msg;
  }
  EXPECT_THROW(saveTriangleMesh("x.unknown", nullptr), Fatal);
}

TEST(MeshFormatRegistry, FirstRegistrationKeepsTheSignature)
{
  // The constructor offers this plug-in once and registerPlugin offers it again; neither may
  // displace s_NoFormat.
  CountingPlugin second("nofmt");
  TriangleMeshFormatManager::getUniqueInstance()->registerPlugin(&second);
  // Counts are compared with these starting values, since other tests load through the same
  // plug-in and may run earlier.
  const int loads = s_NoFormat.loads, saves = s_NoFormat.saves;
  delete loadTriangleMesh("a.NOFMT");
  saveTriangleMesh("b.nofmt", nullptr);
  EXPECT_EQ(second.loads + second.saves, 0);
  EXPECT_EQ(s_NoFormat.loads, loads + 1);
  EXPECT_EQ(s_NoFormat.saves, saves + 1);
}

TEST(MeshFormatRegistry, TypedLoadingNeedsAFormat)
{
  try {
    // The stub's load itself succeeds; the error comes from the typed overload, which cannot
    // convert records without knowing their layout.
    delete loadTriangleMesh<t_VertexData, MVF_POSITION<float, 3>>("part.nofmt");
    FAIL() << "no error";
  } catch (Fatal &e) {
    EXPECT_STREQ(e.message(), "loadTriangleMesh<> - No vertex format in loaded mesh! (part.nofmt)");
  }
}

TEST(MeshFormatRegistry, TypedLoadingConvertsStoredRecords)
{
  // A binary mesh whose records hold a 4-float colour, then the position.
  struct t_CP
  {
    // The colour takes 16 bytes, so the position starts at byte 16 of a 28-byte record. A loader
    // that just copied the first 12 bytes would return colours of 0.25 as positions.
    float color[4];
    v3f pos;
  };
  // The attributes must be listed in the order of the struct's fields, because the format
  // describes the bytes of t_CP.
  AutoPtr<MVF> f(MVF::make<MVF_COLOR0<float, 4>, MVF_POSITION<float, 3>>());
  TriangleMesh_generic<t_CP> m(3, 2, 1, f);
  for (unsigned i = 0; i < 3; ++i) {
    for (float &c : m.vertexAt(i).color) {
      c = 0.25f;
    }
    m.vertexAt(i).pos = v3f(float(i), float(2 * i), float(3 * i));
  }
  m.triangleAt(0) = TriangleMesh::t_Triangle(0, 1, 2);
  // The reverse of triangle 0, so a change in corner order would show after reading back.
  m.triangleAt(1) = TriangleMesh::t_Triangle(2, 1, 0);
  m.surfaceTextureName(0) = "wood.png";
  m.surfaceAt(0).color = v3f(1, 0.5f, 0);
  m.surfaceAt(0).triangleIds.allocate(1);
  // Names triangle 1 and not 0, so an id lost to a zero default is noticed.
  m.surfaceAt(0).triangleIds[0] = 1;

  MeshTest::TempDir dir;
  const std::string path = dir.file("coloured.mesh");
  saveTriangleMesh(path.c_str(), &m);
  std::unique_ptr<TriangleMesh_generic<t_VertexData>> s(
      loadTriangleMesh<t_VertexData, MVF_POSITION<float, 3>>(path.c_str()));
  ASSERT_EQ(s->numVertices(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(s->posAt(i), m.vertexAt(i).pos);
  }
  EXPECT_EQ(s->triangleAt(1), TriangleMesh::t_Triangle(2, 1, 0));
  ASSERT_EQ(s->numSurfaces(), 1u);
  EXPECT_EQ(s->surfaceTextureName(0), "wood.png");
  EXPECT_EQ(s->surfaceAt(0).color, v3f(1, 0.5f, 0));
  EXPECT_EQ(s->surfaceTriangleIdAt(0, 0), 1u);
  // Three floats of 4 bytes: the mesh carries the requested layout, not the 28-byte one stored in
  // the file.
  EXPECT_EQ(s->mvf()->sizeOf(), 12u);
}

TEST(MeshFormatRegistry, DynamicCastChecksBothSizes)
{
  struct t_PN
  {
    v3f pos, nrm;
  };
  TriangleMesh_generic<t_PN> m(AutoPtr<MVF>(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>>()));
  m.allocate(1, 1, 0);
  std::unique_ptr<MVF> f32(MeshFormat_mesh::newDefaultVertexFormat());
  std::unique_ptr<MVF> f24(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>>());
  std::unique_ptr<MVF> f12(MVF::make<MVF_POSITION<float, 3>>());
  // The mesh's records are 24 bytes, two vectors of three floats. A 12-byte source format
  // therefore fails the first check; in the second call the source fits, and the 24-byte
  // destination fails against the position-only t_VertexData.
  try {
    delete m.dynamicCast<t_VertexData>(f12.get(), f32.get());
    FAIL();
  } catch (Fatal &e) {
    EXPECT_STREQ(e.message(), "Source vertex format does not have mesh vertex data_size\n");
  }
  try {
    delete m.dynamicCast<t_VertexData>(f24.get(), f24.get());
    FAIL();
  } catch (Fatal &e) {
    EXPECT_STREQ(e.message(), "Destination vertex format does not have mesh vertex data_size\n");
  }
}

namespace {

class WritersPastTheBound : public ::testing::TestWithParam<const char *>
{
};

// Only the STL writer checked the time bound: dumping 4 million triangles
// as OBJ ran 3 s past a script's bound of 4 s, and OFF, PLY and .mesh grew
// as long with larger meshes.  Past the bound every writer stops at its
// first chunk.
TEST_P(WritersPastTheBound, StopAtTheirFirstChunk)
{
  using LibOrn::System::WorkBound;
  // Started an hour ago with a limit of 1.0, so it is exceeded at once and the test need not wait.
  // It is not passed to the save: being alive in this scope is what makes it apply, so it must
  // stay declared before the call.
  const WorkBound bound(WorkBound::t_Clock::now() - std::chrono::hours(1), 1.0,
                        [](double) { return std::string("past the test's bound"); });
  // Twelve triangles only, so a writer that first looked at the bound after many triangles would
  // finish and fail the test.
  const std::unique_ptr<TriangleMesh> cube(MeshTest::indexedCube());
  MeshTest::TempDir dir;
  const std::string file = dir.file(std::string("cube.") + GetParam());
  try {
    saveTriangleMesh(file.c_str(), cube.get());
    FAIL() << "saved past the bound";
  } catch (const Fatal &e) {
    EXPECT_NE(std::string(e.message()).find("past the test's bound"), std::string::npos) << e.message();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WritersPastTheBound, ::testing::Values("stl", "obj", "off", "ply", "mesh"));

} // namespace
