// Broken files from users: every reader refuses them with a Fatal that names
// the file, never with an assertion, a crash or a read out of bounds (this
// suite also runs under AddressSanitizer and UndefinedBehaviorSanitizer).

#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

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

} // namespace

TEST_P(BrokenMeshFile, IsRefusedWithAMessageNamingIt)
{
  const std::string path = MeshTest::fixture(GetParam().fixture);
  testing::internal::CaptureStderr();
  const std::string msg = MeshTest::fatalMessage([&] { delete loadTriangleMesh(path.c_str()); });
  testing::internal::GetCapturedStderr();
  const std::string first = msg.substr(0, msg.find('\n'));
  EXPECT_NE(first.find(GetParam().cause), std::string::npos) << msg;
  EXPECT_NE(first.find(path), std::string::npos) << msg;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BrokenMeshFile,
    testing::Values(t_BrokenFile{"stl_binary_no_facets.stl", "holds no facet"},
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
  const std::string msg =
      MeshTest::fatalMessage([] { delete loadTriangleMesh(MeshTest::fixture("stl_ascii_truncated.stl").c_str()); });
  EXPECT_EQ(msg.substr(0, msg.find('\n')),
            "[MeshFormat_stl::loadASCII] - invalid file format ('vertex' expected, got '')");
}
