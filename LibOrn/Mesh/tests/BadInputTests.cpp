// Broken files from users: every reader refuses them with a Fatal that names
// the file, never with an assertion, a crash or a read out of bounds (this
// suite also runs under AddressSanitizer and UndefinedBehaviorSanitizer).

#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

using namespace LibOrn::Mesh;
using LibOrn::Errors::Fatal;

namespace {

struct t_BrokenFile
{
  const char *fixture;
  const char *cause; // part of the first line of the message
};

void PrintTo(const t_BrokenFile &c, std::ostream *os)
{
  *os << c.fixture;
}

class BrokenMeshFile : public testing::TestWithParam<t_BrokenFile>
{
};

// Loading `path` fails, and the first line of the message names the file
// and holds `cause`; the readers' log lines are swallowed.
void expectRefused(const std::string &path, const char *cause)
{
  testing::internal::CaptureStderr();
  const std::string msg = MeshTest::fatalMessage([&] { delete loadTriangleMesh(path.c_str()); });
  testing::internal::GetCapturedStderr();
  const std::string first = msg.substr(0, msg.find('\n'));
  EXPECT_NE(first.find(cause), std::string::npos) << msg;
  EXPECT_NE(first.find(path), std::string::npos) << msg;
}

TEST_P(BrokenMeshFile, IsRefusedWithAMessageNamingIt)
{
  expectRefused(MeshTest::fixture(GetParam().fixture), GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BrokenMeshFile,
    testing::Values(
        t_BrokenFile{"stl_binary_no_facets.stl", "holds no facet"},
        t_BrokenFile{"stl_ascii_no_facets.stl", "holds no facet"},
        t_BrokenFile{"stl_count_overflow.stl", "facet count 85899346 is too large"},
        t_BrokenFile{"stl_long_token.stl", "token of 1024 characters or more"},
        t_BrokenFile{"off_index_out_of_range.off", "uses vertex 7, outside 0..2"},
        t_BrokenFile{"off_huge_counts.off", "cannot hold 2147483647 vertices"},
        t_BrokenFile{"mesh_record_size_mismatch.mesh", "vertex record size 24 differs from the size 32"},
        t_BrokenFile{"mesh_truncated.mesh", "ends inside its 100 vertex records"},
        t_BrokenFile{"mesh_binding_out_of_range.mesh", "binding 12 outside 0..11"},
        t_BrokenFile{"mesh_position_size_short.mesh", "Position of 3 x Float has size 4, not 12"}));

TEST(BrokenMeshFile, TruncatedAsciiStlReportsTheMissingKeyword)
{
  const std::string path = MeshTest::fixture("stl_ascii_truncated.stl");
  const std::string msg = MeshTest::fatalMessage([&] { delete loadTriangleMesh(path.c_str()); });
  EXPECT_EQ(msg.substr(0, msg.find('\n')),
            "[MeshFormat_stl::loadASCII] - invalid file format ('vertex' expected, got '')");
  // The grammar's fixed texts do not name the file: a line of its own does.
  EXPECT_NE(msg.find("\n  [file] '" + path + "'\n"), std::string::npos) << msg;
}

// Hostile files built in the test: a few bytes each, every one refused with
// a message naming the file, before anything is allocated for what the file
// merely declares.
class HostileMeshBytes : public testing::TestWithParam<TestFiles::t_HostileBytes>
{
};

std::vector<MeshTest::t_Facet> facetsWithCorner(float x, float y, float z)
{
  std::vector<MeshTest::t_Facet> f = MeshTest::cubeFacets();
  f[1].c[2] = MeshTest::v3f(x, y, z);
  return f;
}

std::string stlCountOnly(uint32_t n, const std::string &header)
{
  std::string s = MeshTest::binaryStl({}, header);
  memcpy(&s[80], &n, 4);
  return s;
}

// The ASCII cube with the corner "1 2 3" written as `corner`.
std::string asciiStlWithCorner(const std::string &corner)
{
  std::string s = MeshTest::asciiStl(facetsWithCorner(1, 2, 3));
  return s.replace(s.find("1 2 3"), 5, corner);
}

const char *const c_OffTriangle = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

std::string offWithVertex(const std::string &vertex)
{
  return std::string("OFF\n3 1 0\n0 0 0\n1 0 0\n") + vertex + "\n3 0 1 2\n";
}

const TestFiles::t_HostileBytes c_HostileMeshes[] = {
    {"binary STL corner at +inf", "inf.stl", MeshTest::binaryStl(facetsWithCorner(0, INFINITY, 0)),
     "[MeshFormat_stl::loadBinary] - facet 1 has a non-finite coordinate (0 inf 0)"},
    {"binary STL corner at -inf", "minf.stl", MeshTest::binaryStl(facetsWithCorner(-INFINITY, 0, 0)),
     "facet 1 has a non-finite coordinate (-inf 0 0)"},
    {"binary STL corner NaN", "nan.stl", MeshTest::binaryStl(facetsWithCorner(0, 0, NAN)),
     "facet 1 has a non-finite coordinate (0 0 nan)"},
    {"ASCII STL coordinate beyond the float range", "big.stl", asciiStlWithCorner("1 -1e39 3"),
     "[MeshFormat_stl::loadASCII] - facet 1 has a non-finite coordinate (1 -inf 3)"},
    {"OFF coordinate beyond the float range", "big.off", offWithVertex("0 1e39 0"),
     "[MeshFormat_off::load] - vertex 2 has a non-finite coordinate (0 inf 0)"},
    {"binary STL of 84 bytes declaring 4294967295 facets", "count.stl", stlCountOnly(0xFFFFFFFFu, "binary"),
     "facet count 4294967295 is too large"},
    {"binary STL of 84 bytes declaring 85899345 facets (fits 32 bits)", "count2.stl",
     stlCountOnly(85899345u, "binary"), "facet count 85899345 is too large"},
    {"binary STL declaring one facet more than it holds", "short.stl",
     MeshTest::binaryStl(MeshTest::cubeFacets()).substr(0, 84 + 50 * 11),
     "facet count 12 does not match the file size 634"},
    {"OFF declaring two billion vertices and faces", "counts.off", "OFF\n2000000000 2000000000 0\n0 0 0\n",
     "cannot hold 2000000000 vertices and 2000000000 faces"},
    {"OFF ending inside its faces", "cut.off", std::string(c_OffTriangle).substr(0, 34),
     "premature end of file"},
    // Counts and indices beyond 32 bits were shown clamped to 2147483647.
    {"OFF vertex count beyond 32 bits", "wide.off", "OFF\n99999999999 1 0\n0 0 0\n",
     "cannot hold 99999999999 vertices and 1 faces"},
    {"OFF face index beyond 32 bits", "index.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 4294967296\n",
     "face 0 uses vertex 4294967296, outside 0..2"},
    // Read as 0 and left in place, it shifted every later value until a
    // face count read wrong.
    {"OFF vertex nan", "nan.off", offWithVertex("nan 0 0"), "vertex 2 has a bad number 'nan'"},
    {"OFF vertex inf", "inf.off", offWithVertex("0 inf 0"), "vertex 2 has a bad number 'inf'"},
};

TEST_P(HostileMeshBytes, IsRefusedWithAMessageNamingIt)
{
  MeshTest::TempDir dir;
  const std::string path = dir.file(GetParam().fileName);
  MeshTest::writeBytes(path, GetParam().bytes);
  expectRefused(path, GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(Generated, HostileMeshBytes, testing::ValuesIn(c_HostileMeshes));

// A FIFO or device put under a mesh's name after the name was tested held
// the reader until a writer came: every reader opens without waiting and
// refuses what the open file is not.
TEST(HostileMeshBytes, AFifoInTheFilesPlaceIsRefusedWithoutWaiting)
{
  MeshTest::TempDir dir;
  for (const char *ext : {"stl", "obj", "off", "mesh", "3ds", "dae", "map", "proc"}) {
    const std::string path = dir.file(std::string("pipe.") + ext);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    testing::internal::CaptureStderr();
    const std::string msg = MeshTest::fatalMessage([&] { delete loadTriangleMesh(path.c_str()); });
    testing::internal::GetCapturedStderr();
    EXPECT_NE(msg.find(path), std::string::npos) << ext << ": " << msg;
  }
}

// The fixtures above differ from a valid file in one value only.
TEST(HostileMeshBytes, TheirValidTwinsLoad)
{
  MeshTest::TempDir dir;
  const std::pair<const char *, std::string> twins[] = {
      {"cube.stl", MeshTest::binaryStl(facetsWithCorner(0, 1, 0))},
      {"cube_ascii.stl", asciiStlWithCorner("1 -1e38 3")},
      {"tri.off", offWithVertex("0 1e38 0")},
  };
  for (const auto &t : twins) {
    MeshTest::writeBytes(dir.file(t.first), t.second);
    testing::internal::CaptureStderr();
    std::unique_ptr<TriangleMesh> m(loadTriangleMesh(dir.file(t.first).c_str()));
    testing::internal::GetCapturedStderr();
    EXPECT_GT(m->numTriangles(), 0u) << t.first;
  }
}

} // namespace
