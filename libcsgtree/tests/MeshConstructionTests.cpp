// Mesh construction functions: loading with the file time in the key,
// polyhedra, the three extrusions and their orientation rules, flip and
// vertex merging, linear offsets of meshes as the readers give them, and
// the refusals of unusable input.

#include "TreeFixtures.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/Mesh/MeshFormat_obj.h"
#include "LibOrn/Mesh/MeshFormat_off.h"
#include "LibOrn/Mesh/MeshFormat_stl.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace TreeFixtures;

namespace {

typedef LibOrn::Math::Tuple<unsigned, 3> t_Tri;
typedef LibOrn::Math::Tuple<float, 2> v2f;
typedef CSGTreeTypes::t_Point t_Point;

// The program registers its mesh formats at start-up; the tests do the same
// for the ones they read.
LibOrn::Mesh::MeshFormat_stl s_Stl;
LibOrn::Mesh::MeshFormat_OBJ s_Obj;
LibOrn::Mesh::MeshFormat_off s_Off;

LibOrn::Mesh::TriangleMesh &meshOf(const t_CSGTreeHandle &n)
{
  return *dynamic_cast<CSGTree_mesh &>(*n).m_Mesh;
}

LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_mesh> asMesh(const t_CSGTreeHandle &n)
{
  return LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_mesh>(n);
}

// A temporary folder for files the tests write, removed afterwards.
class TempFolder : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/csgtree-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_Folder = pattern;
  }
  void TearDown() override
  {
    for (const std::string &f : m_Files) {
      std::remove(f.c_str());
    }
    rmdir(m_Folder.c_str());
  }
  std::string file(const std::string &name)
  {
    m_Files.push_back(m_Folder + "/" + name);
    return m_Files.back();
  }
  std::string m_Folder;
  std::vector<std::string> m_Files;
};

// A closed tetrahedron as ASCII STL, facets facing out.
void writeTetrahedron(const std::string &path)
{
  const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int f[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  std::ofstream out(path);
  out << "solid tetra\n";
  for (const auto &t : f) {
    out << "facet normal 0 0 0\nouter loop\n";
    for (int c = 0; c < 3; ++c) {
      out << "vertex " << p[t[c]][0] << " " << p[t[c]][1] << " " << p[t[c]][2] << "\n";
    }
    out << "endloop\nendfacet\n";
  }
  out << "endsolid tetra\n";
}

// The twelve facets of the cube [lo, hi]^3 facing out, or in with `inwards`.
std::vector<std::array<t_Point, 3>> cubeFacets(float lo, float hi, bool inwards)
{
  std::vector<std::array<t_Point, 3>> out;
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      auto corner = [&](int a, int b) {
        t_Point p;
        p[axis] = side != 0 ? hi : lo;
        p[u] = a != 0 ? hi : lo;
        p[v] = b != 0 ? hi : lo;
        return p;
      };
      // (u, v, axis) is right-handed: counter-clockwise in (u, v) faces +axis.
      std::array<t_Point, 4> q = {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)};
      if ((side == 0) != inwards) {
        std::swap(q[1], q[3]);
      }
      out.push_back({q[0], q[1], q[2]});
      out.push_back({q[0], q[2], q[3]});
    }
  }
  return out;
}

void writeFacets(const std::string &path, const std::vector<std::array<t_Point, 3>> &facets)
{
  std::ofstream out(path);
  out << "solid facets\n";
  for (const auto &t : facets) {
    out << "facet normal 0 0 0\nouter loop\n";
    for (const t_Point &p : t) {
      out << "vertex " << p[0] << " " << p[1] << " " << p[2] << "\n";
    }
    out << "endloop\nendfacet\n";
  }
  out << "endsolid facets\n";
}

// Six times the volume the facets enclose as written.
double volume6Of(const std::vector<std::array<t_Point, 3>> &facets)
{
  double v = 0.0;
  for (const auto &f : facets) {
    const t_Point &a = f[0], &b = f[1], &c = f[2];
    v += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) +
         double(a[1]) * (double(b[2]) * c[0] - double(b[0]) * c[2]) +
         double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
  }
  return v;
}

// Six times the volume enclosed by the mesh's triangles.
double volume6(const LibOrn::Mesh::TriangleMesh &m)
{
  std::vector<std::array<t_Point, 3>> facets;
  for (unsigned t = 0; t < m.numTriangles(); ++t) {
    const auto &tri = m.triangleAt(t);
    facets.push_back({m.posAt(tri[0]), m.posAt(tri[1]), m.posAt(tri[2])});
  }
  return volume6Of(facets);
}

void setModificationTime(const std::string &path, time_t t)
{
  struct utimbuf times;
  times.actime = t;
  times.modtime = t;
  ASSERT_EQ(0, utime(path.c_str(), &times));
}

class MeshLoading : public TempFolder
{
};

TEST_F(MeshLoading, KeyCarriesTheModificationTime)
{
  const std::string path = file("tetra.stl");
  writeTetrahedron(path);
  setModificationTime(path, 1000000000);
  t_CSGTreeHandle a = csgtree_load_mesh(path);
  ASSERT_FALSE(a.isNull());
  EXPECT_EQ("<mesh: file," + path + ">", a->toString());
  EXPECT_EQ(path + "#(1000000000)", a->hash());
  EXPECT_EQ(m4x4f(), a->m_Transform);
  EXPECT_EQ(4u, meshOf(a).numTriangles());
  EXPECT_EQ(12u, meshOf(a).sizeOfVertexData());

  t_CSGTreeHandle b = csgtree_load_mesh(path);
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_NE(a->uniqueID(), b->uniqueID());

  setModificationTime(path, 1000000042); // touched: the geometry may differ
  t_CSGTreeHandle c = csgtree_load_mesh(path);
  EXPECT_EQ(path + "#(1000000042)", c->hash());
}

TEST_F(MeshLoading, FailuresArePrintedAndGiveANullHandle)
{
  ::testing::internal::CaptureStderr();
  t_CSGTreeHandle n = csgtree_load_mesh("noextension");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(n.isNull());
  EXPECT_EQ(0u, err.find("[loading] noextension\n...\n"));
  EXPECT_NE(std::string::npos, err.find("\x1b[31mTriangleMesh - Cannot determine file type ('noextension')"));

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(csgtree_load_mesh(file("missing.stl")).isNull());
  const std::string bad = file("broken.stl");
  std::ofstream(bad) << "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0\n";
  EXPECT_TRUE(csgtree_load_mesh(bad).isNull());
  EXPECT_TRUE(csgtree_load_mesh(file("part.unknownformat")).isNull());
  ::testing::internal::GetCapturedStderr();

  // Asked for, the reason goes to the caller instead of the console.
  std::string why;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(csgtree_load_mesh(bad, {}, &why).isNull());
  EXPECT_EQ(std::string::npos, ::testing::internal::GetCapturedStderr().find("\x1b[31m"));
  EXPECT_EQ(0u, why.find("[MeshFormat_stl::loadASCII] - invalid file format")) << why;
}

// A script past its bounds stops a long load: the reader asks while it
// works, and the stopped load is no error of the file's.
TEST_F(MeshLoading, AStoppedLoadGivesANullHandleWithoutAMessage)
{
  const std::string path = file("box.map");
  std::ofstream out(path);
  out << "{\n {\n brushDef3\n {\n";
  for (int k = 0; k < 2000; ++k) {
    for (const char *plane : {"1 0 0 -1", "-1 0 0 -1", "0 1 0 -1", "0 -1 0 -1", "0 0 1 -1", "0 0 -1 -1"}) {
      out << "  ( " << plane << " ) ( ( 1 0 0 ) ( 0 1 0 ) ) \"m\" 0 0 0\n";
    }
  }
  out << " }\n }\n}\n";
  out.close();
  int asked = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(csgtree_load_mesh(path, [&asked] { return ++asked < 0; }).isNull());
  EXPECT_TRUE(csgtree_load_mesh(path, [] { return true; }).isNull());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_GT(asked, 0);
  EXPECT_EQ(std::string::npos, err.find("\x1b[31m")) << err;
}

// A file whose faces all point inwards encloses no material as written: it
// is turned outwards (and says so).  A correct file, cavity included, is
// left as it is.
TEST_F(MeshLoading, InsideOutFilesAreTurnedOutwards)
{
  struct Case
  {
    const char *name;
    std::vector<std::array<t_Point, 3>> facets;
    double volume6; // expected after loading
    bool warned;
  };
  std::vector<std::array<t_Point, 3>> hollow = cubeFacets(0, 3, false), cavity = cubeFacets(1, 2, true);
  hollow.insert(hollow.end(), cavity.begin(), cavity.end());
  std::vector<std::array<t_Point, 3>> hollowInsideOut = cubeFacets(0, 3, true),
                                      shell = cubeFacets(1, 2, false);
  hollowInsideOut.insert(hollowInsideOut.end(), shell.begin(), shell.end());
  // The two faces across x turned out, the four others in: the volume as
  // written is still negative, but the facets disagree, so nothing is turned.
  std::vector<std::array<t_Point, 3>> mixed = cubeFacets(0, 2, true);
  for (size_t k = 0; k < 4; ++k) {
    std::swap(mixed[k][1], mixed[k][2]);
  }
  const Case cases[] = {
      {"outwards.stl", cubeFacets(0, 2, false), 48.0, false},
      {"inwards.stl", cubeFacets(0, 2, true), 48.0, true},
      {"hollow.stl", hollow, 6.0 * (27.0 - 1.0), false},
      {"hollow_inside_out.stl", hollowInsideOut, 6.0 * (27.0 - 1.0), true},
      {"mixed.stl", mixed, volume6Of(mixed), false},
  };
  EXPECT_LT(volume6Of(mixed), 0.0);
  for (const Case &c : cases) {
    const std::string path = file(c.name);
    writeFacets(path, c.facets);
    ::testing::internal::CaptureStderr();
    t_CSGTreeHandle n = csgtree_load_mesh(path);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(n.isNull()) << c.name;
    EXPECT_NEAR(c.volume6, volume6(meshOf(n)), 1e-6) << c.name;
    EXPECT_EQ(c.warned, err.find("[loading] the faces of '" + path + "' point inwards") != std::string::npos)
        << c.name << ": " << err;
  }
}

TEST(MeshConstruction, PolyhedronKeepsOrdersAndChecksIndices)
{
  const std::vector<v3f> pts = {v3f(0, 0, 0), v3f(1, 0, 0), v3f(0, 1, 0), v3f(0, 0, 1)};
  const std::vector<t_Tri> tris = {t_Tri(0, 2, 1), t_Tri(0, 1, 3), t_Tri(0, 3, 2), t_Tri(1, 2, 3)};
  t_CSGTreeHandle n = csgtree_polyhedron(pts, tris);
  EXPECT_EQ("<mesh: polyhedron>", n->toString());
  EXPECT_EQ("", n->hash());
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(pts[i], meshOf(n).posAt(i));
    EXPECT_EQ(tris[i], meshOf(n).triangleAt(i));
  }
  EXPECT_NEAR(1.0 / 6.0, checkClosedOutward(meshOf(n)), 1e-6);

  try {
    csgtree_polyhedron(pts, {t_Tri(0, 1, 4)});
    FAIL() << "an index beyond the points must raise";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(0u, std::string(e.message()).find("[csgtree_polyhedron]"));
  }
  EXPECT_EQ("<empty>", csgtree_polyhedron({}, {})->type());
  EXPECT_EQ("<empty>", csgtree_polyhedron(pts, {})->type());
}

struct t_ExtrudeCase
{
  const char *name;
  std::vector<v3f> contour;
  v3f dir;
  bool keepOrder;
  unsigned vertices, triangles;
  double volume; // signed: negative faces inward
};

TEST(MeshConstruction, LinearExtrusionOrientation)
{
  const std::vector<v3f> clockwise = {v3f(0, 0, 0), v3f(0, 1, 0), v3f(1, 1, 0), v3f(1, 0, 0)};
  const std::vector<v3f> counter = {v3f(0, 0, 0), v3f(1, 0, 0), v3f(1, 1, 0), v3f(0, 1, 0)};
  const t_ExtrudeCase cases[] = {
      {"clockwise square is reversed", clockwise, v3f(0, 0, 2), false, 8, 12, 2.0},
      {"counter-clockwise square kept", counter, v3f(0, 0, 2), false, 8, 12, 2.0},
      {"kept order faces inward", clockwise, v3f(0, 0, 2), true, 8, 12, -2.0},
      {"downward direction", counter, v3f(0, 0, -1), false, 8, 12, 1.0},
      {"slanted direction along x",
       {v3f(0, 0, 0), v3f(0, 1, 0), v3f(0, 0, 1)},
       v3f(3, 0, 1),
       false,
       6,
       8,
       1.5},
      {"two points make a strip", {v3f(0, 0, 0), v3f(1, 0, 0)}, v3f(0, 0, 1), false, 4, 4, 0.0},
  };
  for (const t_ExtrudeCase &c : cases) {
    SCOPED_TRACE(c.name);
    t_CSGTreeHandle n = csgtree_linear_extrude(c.dir, c.contour, c.keepOrder);
    EXPECT_EQ(c.vertices, meshOf(n).numVertices());
    EXPECT_EQ(c.triangles, meshOf(n).numTriangles());
    EXPECT_NEAR(c.volume, checkClosedOutward(meshOf(n)), 1e-5);
  }
  EXPECT_EQ("<empty>", csgtree_linear_extrude(v3f(0, 0, 1), {v3f(0, 0, 0)}, false)->type());
  EXPECT_EQ("<empty>", csgtree_linear_extrude(v3f(0, 0, 1), {}, true)->type());
  EXPECT_THROW(csgtree_linear_extrude(v3f(0, 0, 0), counter, false), LibOrn::Errors::Fatal);
}

TEST(MeshConstruction, SectionsExtrusion)
{
  // Counter-clockwise about +z, stacked along +z: faces out.
  std::vector<std::vector<v3f>> sections;
  for (int s = 0; s < 3; ++s) {
    const float h = float(s), w = 1.0f + 0.5f * float(s);
    sections.push_back({v3f(0, 0, h), v3f(w, 0, h), v3f(w, w, h), v3f(0, w, h)});
  }
  t_CSGTreeHandle n = csgtree_sections_extrude(sections);
  EXPECT_EQ(12u, meshOf(n).numVertices());
  EXPECT_EQ(20u, meshOf(n).numTriangles());
  EXPECT_GT(checkClosedOutward(meshOf(n)), 0.0);
  EXPECT_EQ("", n->hash());

  const std::vector<std::vector<std::vector<v3f>>> refused = {
      {},
      {sections[0]},
      {sections[0], {v3f(0, 0, 1), v3f(1, 0, 1), v3f(1, 1, 1)}},
      {{v3f(0, 0, 0)}, {v3f(0, 0, 1)}},
  };
  for (const auto &r : refused) {
    try {
      csgtree_sections_extrude(r);
      FAIL() << "must raise";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_EQ(0u, std::string(e.message()).find("[csgtree_sections_extrude]"));
    }
  }
}

TEST(MeshConstruction, RevolutionOfASquareProfile)
{
  const std::vector<v2f> profile = {v2f(1, 0), v2f(2, 0), v2f(2, 1), v2f(1, 1)};
  t_CSGTreeHandle n = csgtree_rotate_extrude(profile, 4);
  EXPECT_EQ(16u, meshOf(n).numVertices());
  EXPECT_EQ(32u, meshOf(n).numTriangles());
  EXPECT_NEAR(std::cos(-1.0f), meshOf(n).posAt(0).x, 1e-6f);
  EXPECT_NEAR(std::sin(-1.0f), meshOf(n).posAt(0).y, 1e-6f);
  EXPECT_EQ(0.0f, meshOf(n).posAt(0).z);
  // Square ring: outer square of circumradius 2 minus inner of 1, height 1.
  EXPECT_NEAR(6.0, checkClosedOutward(meshOf(n)), 1e-5);

  // Unusable counts give the empty node instead of a mesh of no vertices.
  EXPECT_EQ("<empty>", csgtree_rotate_extrude(profile, 0)->type());
  EXPECT_EQ("<empty>", csgtree_rotate_extrude(profile, -2)->type());
  EXPECT_EQ("<empty>", csgtree_rotate_extrude({}, 8)->type());
  // Counts that wrapped in 32 bits (to 2 vertices, to 0) are refused before
  // anything is allocated.
  EXPECT_THROW(csgtree_rotate_extrude({v2f(1, 0), v2f(2, 0), v2f(1, 1)}, 1431655766), LibOrn::Errors::Fatal);
  EXPECT_THROW(csgtree_rotate_extrude(profile, 1 << 30), LibOrn::Errors::Fatal);
}

TEST(MeshConstruction, FlipReversesAndDropsTheTransform)
{
  t_CSGTreeHandle box =
      csgtree_linear_extrude(v3f(0, 0, 1), {v3f(0, 0, 0), v3f(1, 0, 0), v3f(0, 1, 0)}, false);
  box->m_Transform = translation(5, 5, 5);
  t_CSGTreeHandle flipped = csgtree_flip(asMesh(box));
  EXPECT_EQ(m4x4f(), flipped->m_Transform);
  EXPECT_EQ("<mesh: polyhedron>", flipped->toString());
  EXPECT_NEAR(-0.5, checkClosedOutward(meshOf(flipped)), 1e-6);
  t_CSGTreeHandle back = csgtree_flip(asMesh(flipped));
  for (unsigned t = 0; t < meshOf(box).numTriangles(); ++t) {
    EXPECT_EQ(meshOf(box).triangleAt(t), meshOf(back).triangleAt(t));
  }
  // The source is untouched.
  EXPECT_NEAR(0.5, checkClosedOutward(meshOf(box)), 1e-6);
  EXPECT_THROW(csgtree_flip(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_mesh>()), LibOrn::Errors::Fatal);
  EXPECT_THROW(csgtree_merge_vertices(asMesh(csgtree_sphere(1)), true), LibOrn::Errors::Fatal);
}

class VertexMerging : public TempFolder
{
};

TEST_F(VertexMerging, WeldsTheLoadedFacetsAndKeepsTheTransform)
{
  const std::string path = file("tetra.stl");
  writeTetrahedron(path);
  t_CSGTreeHandle loaded = csgtree_load_mesh(path);
  ASSERT_FALSE(loaded.isNull());
  EXPECT_EQ(12u, meshOf(loaded).numVertices()); // three own vertices per facet
  loaded->m_Transform = scale(1000, 1000, 1000);
  ::testing::internal::CaptureStderr();
  t_CSGTreeHandle exact = csgtree_merge_vertices(asMesh(loaded), true);
  EXPECT_EQ("before: 12 after: 4\n", ::testing::internal::GetCapturedStderr());
  EXPECT_EQ(4u, meshOf(exact).numVertices());
  EXPECT_EQ(loaded->m_Transform, exact->m_Transform);
  EXPECT_EQ("", exact->hash());
  EXPECT_NEAR(1.0 / 6.0, checkClosedOutward(meshOf(exact)), 1e-6);
  EXPECT_EQ(12u, meshOf(loaded).numVertices());

  t_CSGTreeHandle near = csgtree_merge_vertices(asMesh(loaded), false);
  EXPECT_EQ(4u, meshOf(near).numVertices());
}

// ---- Linear offsets of loaded meshes ---------------------------------------

typedef std::vector<std::array<t_Point, 3>> t_Facets;

t_Facets moved(t_Facets facets, const t_Point &by)
{
  for (auto &f : facets) {
    for (t_Point &p : f) {
      p = p + by;
    }
  }
  return facets;
}

t_Facets joined(t_Facets a, const t_Facets &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// As a binary STL: an 80-byte header, the count, 50 bytes a facet.
void writeBinaryFacets(const std::string &path, const t_Facets &facets)
{
  std::string bytes(80, ' ');
  const uint32_t n = uint32_t(facets.size());
  bytes.append(reinterpret_cast<const char *>(&n), 4);
  for (const auto &f : facets) {
    char record[50] = {};
    for (int c = 0; c < 3; ++c) {
      std::memcpy(record + 12 + 12 * c, f[size_t(c)].data(), 12);
    }
    bytes.append(record, 50);
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

// The facets with one vertex per distinct position, as OBJ (the corners of
// each pair of facets, a face of a cube, carrying that pair's normal, so
// that the reader splits the corners of different faces) or as OFF.
void writeIndexedFacets(const std::string &path, const t_Facets &facets, bool obj)
{
  std::map<std::array<float, 3>, size_t> index;
  std::vector<t_Point> points;
  std::ostringstream faces;
  for (size_t k = 0; k < facets.size(); ++k) {
    faces << (obj ? "f" : "3");
    for (const t_Point &p : facets[k]) {
      auto at = index.insert({{p[0], p[1], p[2]}, points.size()});
      if (at.second) {
        points.push_back(p);
      }
      faces << " "
            << (obj ? std::to_string(at.first->second + 1) + "//" + std::to_string(k / 2 + 1)
                    : std::to_string(at.first->second));
    }
    faces << "\n";
  }
  std::ofstream out(path);
  if (!obj) {
    out << "OFF\n" << points.size() << " " << facets.size() << " 0\n";
  }
  for (const t_Point &p : points) {
    out << (obj ? "v " : "") << p[0] << " " << p[1] << " " << p[2] << "\n";
  }
  for (size_t k = 0; obj && k < facets.size(); k += 2) {
    const auto &f = facets[k];
    const t_Point n = LibOrn::Math::normalize(LibOrn::Math::cross(f[1] - f[0], f[2] - f[0]));
    out << "vn " << n[0] << " " << n[1] << " " << n[2] << "\n";
  }
  out << faces.str();
}

enum e_MeshFile
{
  e_AsciiStl,
  e_BinaryStl,
  e_Obj,
  e_Off
};

struct t_LoadedOffsetCase
{
  const char *name;
  e_MeshFile format;
  t_Facets facets;
  bool mergeFirst;         // offset merge_vertices of the loaded mesh
  unsigned loadedVertices; // as the reader gives them
  bool joined;             // the offset joins the loaded vertices
  std::string error;       // empty: the offsets hold, else the whole message
};

void PrintTo(const t_LoadedOffsetCase &c, std::ostream *os)
{
  *os << c.name;
}

// csgtree_linear_offsets with its timer line kept off the test's output:
// the error message, empty when it held.
std::string offsetsOf(const t_CSGTreeHandle &node, t_CSGTreeHandle &grown)
{
  const std::vector<LibOrn::Math::Tuple<float, 4>> offsets = {LibOrn::Math::Tuple<float, 4>(1, 0, 0, 1),
                                                              LibOrn::Math::Tuple<float, 4>(0, 0, 1, 2)};
  std::string error;
  ::testing::internal::CaptureStdout();
  try {
    grown = csgtree_linear_offsets(node, offsets);
  } catch (const LibOrn::Errors::Fatal &e) {
    error = e.message();
  }
  EXPECT_EQ(0u, ::testing::internal::GetCapturedStdout().find("linear_offset_timer: "));
  return error;
}

class LoadedMeshOffsets : public TempFolder, public ::testing::WithParamInterface<t_LoadedOffsetCase>
{
};

// A closed cube as each reader gives it (STL: three own vertices a facet;
// OBJ: corners split by their face's normal; OFF: shared vertices) grows
// by 1 on both sides across x and by 2 across z into a closed box.  Where
// its vertices had to be joined, the result is the same vertex for vertex
// as the offset of its merge_vertices copy; a mesh closed as it is keeps
// its own vertices (each stays or moves by the displacements).  Open and
// non-manifold meshes fail with what is wrong and where.
TEST_P(LoadedMeshOffsets, GrowClosedMeshesAndNameTheFaultOfOthers)
{
  const t_LoadedOffsetCase &c = GetParam();
  const char *const extension[] = {"stl", "stl", "obj", "off"};
  const std::string path = file(std::string("mesh.") + extension[c.format]);
  if (c.format == e_AsciiStl) {
    writeFacets(path, c.facets);
  } else if (c.format == e_BinaryStl) {
    writeBinaryFacets(path, c.facets);
  } else {
    writeIndexedFacets(path, c.facets, c.format == e_Obj);
  }
  ::testing::internal::CaptureStderr();
  t_CSGTreeHandle loaded = csgtree_load_mesh(path);
  t_CSGTreeHandle merged = loaded.isNull() ? loaded : csgtree_merge_vertices(asMesh(loaded), true);
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(loaded.isNull());
  const LibOrn::Mesh::TriangleMesh &source = meshOf(c.mergeFirst ? merged : loaded);
  EXPECT_EQ(c.loadedVertices, meshOf(loaded).numVertices());
  t_CSGTreeHandle grown, fromMerged;
  EXPECT_EQ(c.error, offsetsOf(c.mergeFirst ? merged : loaded, grown));
  if (!c.error.empty()) {
    return;
  }
  ASSERT_EQ("", offsetsOf(merged, fromMerged));
  expectBox(CSGTreeVisitor::bbox(grown), v3f(-6, -5, -7), v3f(6, 5, 7));
  EXPECT_NEAR(12.0 * 10.0 * 14.0, checkClosedOutward(meshOf(grown)), 1e-3);
  EXPECT_EQ("<mesh: polyhedron>", grown->toString());
  const LibOrn::Mesh::TriangleMesh &a = meshOf(grown), &b = meshOf(fromMerged);
  if (c.joined) {
    ASSERT_EQ(b.numVertices(), a.numVertices());
    ASSERT_EQ(b.numTriangles(), a.numTriangles());
    for (unsigned v = 0; v < a.numVertices(); ++v) {
      EXPECT_EQ(b.posAt(v), a.posAt(v)) << "vertex " << v;
    }
    for (unsigned t = 0; t < a.numTriangles(); ++t) {
      EXPECT_EQ(b.triangleAt(t), a.triangleAt(t)) << "triangle " << t;
    }
  } else {
    ASSERT_GT(a.numVertices(), source.numVertices());
    for (unsigned v = 0; v < source.numVertices(); ++v) {
      const v3f d = a.posAt(v) - source.posAt(v);
      EXPECT_TRUE((d.x == 0 || d.x == 2) && d.y == 0 && (d.z == 0 || d.z == 4)) << "vertex " << v;
    }
  }
  EXPECT_EQ(c.loadedVertices, meshOf(loaded).numVertices()); // the source is untouched
}

const t_Facets c_Cube = cubeFacets(-5, 5, false);

// The cube without its two facets across -x.
t_Facets openCube()
{
  t_Facets f = c_Cube;
  f.erase(f.begin(), f.begin() + 2);
  return f;
}

// The cube with a fin standing on its edge from (5, 5, -5) to (5, 5, 5).
t_Facets finnedCube()
{
  return joined(c_Cube, {{t_Point(5, 5, -5), t_Point(5, 5, 5), t_Point(8, 8, 0)}});
}

// The cube with its two facets across +x turned inwards.
t_Facets turnedFace()
{
  t_Facets f = c_Cube;
  std::swap(f[2][1], f[2][2]);
  std::swap(f[3][1], f[3][2]);
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LoadedMeshOffsets,
    ::testing::Values(
        // Failed with "[computeNeighbors] E != edge_to_triangle.end()" until
        // merge_vertices joined its facets.
        t_LoadedOffsetCase{"AsciiStl", e_AsciiStl, c_Cube, false, 36, true, ""},
        t_LoadedOffsetCase{"BinaryStl", e_BinaryStl, c_Cube, false, 36, true, ""},
        t_LoadedOffsetCase{"StlAfterMergeVertices", e_AsciiStl, c_Cube, true, 36, false, ""},
        t_LoadedOffsetCase{"ObjSplitByNormals", e_Obj, c_Cube, false, 24, true, ""},
        t_LoadedOffsetCase{"Off", e_Off, c_Cube, false, 8, false, ""},
        // A facet of no area (two corners at one place) is left out, from
        // the file as from its merge_vertices copy.
        t_LoadedOffsetCase{"StlWithAFacetOfNoArea", e_BinaryStl,
                           joined(c_Cube, {{t_Point(5, 5, 5), t_Point(5, 5, 5), t_Point(5, -5, 5)}}), false,
                           39, true, ""},
        t_LoadedOffsetCase{"StlMissingAFace", e_AsciiStl, openCube(), false, 30, true,
                           "[computeNeighbors] E != edge_to_triangle.end(): the mesh is not closed: 4 edges "
                           "border a single triangle, the first from (-5, -5, -5) to (-5, 5, -5)"},
        t_LoadedOffsetCase{"OffMissingAFace", e_Off, openCube(), false, 8, false,
                           "[computeNeighbors] E != edge_to_triangle.end(): the mesh is not closed: 4 edges "
                           "border a single triangle, the first from (-5, -5, -5) to (-5, 5, -5)"},
        t_LoadedOffsetCase{"StlEdgeOfThreeTriangles", e_BinaryStl, finnedCube(), false, 39, true,
                           "[computeNeighbors] non-manifold mesh: the edge from (5, 5, -5) to (5, 5, 5) is "
                           "shared by 3 triangles, where a closed surface has two"},
        t_LoadedOffsetCase{"StlCubesTouchingAtAnEdge", e_AsciiStl,
                           joined(c_Cube, moved(c_Cube, t_Point(10, 10, 0))), false, 72, true,
                           "[computeNeighbors] non-manifold mesh: the edge from (5, 5, -5) to (5, 5, 5) is "
                           "shared by 4 triangles, where a closed surface has two"},
        t_LoadedOffsetCase{"StlFaceTurnedInwards", e_AsciiStl, turnedFace(), false, 36, true,
                           "[computeNeighbors] non-manifold mesh: two triangles run along the edge from (5, "
                           "-5, -5) to (5, -5, 5) in the same direction: they disagree on which side is "
                           "outside"}),
    [](const ::testing::TestParamInfo<t_LoadedOffsetCase> &info) { return std::string(info.param.name); });

} // namespace
