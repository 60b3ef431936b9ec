// The layers of the sources: every include points down the table of
// layers.txt, and the build compiles each source into the library the
// table gives it.

#include "IncludeGraph.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using Layering::LayerTable;

namespace {

std::string joined(const std::vector<std::string> &lines)
{
  std::string text;
  for (const std::string &l : lines) {
    text += l + "\n";
  }
  return text;
}

std::string readFile(const std::string &path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A small source tree of its own in a temporary folder.
class LayerFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Root = fs::temp_directory_path() / ("brivo_layers_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_Root);
    fs::create_directories(m_Root);
  }
  void TearDown() override { fs::remove_all(m_Root); }

  void write(const std::string &file, const std::string &text)
  {
    const fs::path p = m_Root / file;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  LayerTable table(const std::string &text)
  {
    write("layers.txt", text);
    return LayerTable::read((m_Root / "layers.txt").string());
  }
  std::string root() const { return m_Root.string(); }

  fs::path m_Root;
};

const char *const c_Table = "# bottom first\n"
                            "base     base\n"
                            "geo      geo\n"
                            "app      app\n"
                            "app_svc  app  (Job|Service).*\n";

TEST_F(LayerFixture, IncludesDownTheTableAndWithinALibraryPass)
{
  write("base/A.h", "#pragma once\n");
  write("geo/B.h", "#include \"base/A.h\"\n#include <vector>\n#include \"B2.h\"\n");
  write("geo/B2.h", "");
  write("app/Main.cpp", "#include \"geo/B.h\"\n");
  write("app/Main.h", "");
  write("app/JobX.cpp", "  #  include <app/Main.h>\n#include \"app/JobX.h\"\n");
  write("app/JobX.h", "#include \"base/A.h\"\n");
  // Tests and tools are leaves: they may include anything.
  write("base/tests/T.cpp", "#include \"app/JobX.h\"\n");
  write("tools/gen/G.cpp", "#include \"app/JobX.h\"\n");
  EXPECT_EQ(joined(Layering::checkLayers(root(), table(c_Table))), "");
}

TEST_F(LayerFixture, AnIncludeThatPointsUpIsNamedWithItsLine)
{
  write("base/A.h", "#pragma once\n\n#include \"geo/B.h\"\n");
  write("geo/B.h", "");
  // The same folder split in two: the service part sits above the rest.
  write("app/Model.cpp", "#include \"app/ServiceY.h\"\n");
  write("app/ServiceY.h", "#include \"app/Model.h\"\n");
  write("app/Model.h", "");
  EXPECT_EQ(joined(Layering::checkLayers(root(), table(c_Table))),
            "app/Model.cpp:1 (app) includes app/ServiceY.h (app_svc), a layer above\n"
            "base/A.h:3 (base) includes geo/B.h (geo), a layer above\n");
}

TEST_F(LayerFixture, AFolderOutsideTheTableIsReported)
{
  write("newlib/C.cpp", "");
  EXPECT_EQ(joined(Layering::checkLayers(root(), table(c_Table))),
            "newlib/C.cpp is in no layer (add its library to the table)\n");
}

TEST_F(LayerFixture, ABuildTargetCompilingAnotherLayersSourceIsReported)
{
  write("app/JobX.cpp", "");
  write("app/Main.cpp", "");
  const LayerTable t = table(c_Table);
  const std::string dir = (m_Root / "app").string();
  EXPECT_EQ(joined(Layering::checkTargets(root(), t, "app_svc\t" + dir + "\tJobX.cpp\n")), "");
  EXPECT_EQ(joined(Layering::checkTargets(
                root(), t, "app\t" + dir + "\t" + dir + "/JobX.cpp\tMain.cpp\t/elsewhere/gen.cpp\n")),
            "app compiles app/JobX.cpp, which the table gives to app_svc\n");
}

struct t_BadTable
{
  const char *name;
  const char *text;
  const char *message; // part of the error
};

class BadTable : public LayerFixture, public ::testing::WithParamInterface<t_BadTable>
{
};

TEST_P(BadTable, IsRefusedNamingTheLine)
{
  try {
    table(GetParam().text);
    FAIL() << "accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("layers.txt' line 2"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Layers, BadTable,
                         ::testing::Values(t_BadTable{"Twice", "a a\na b\n", "listed twice"},
                                           t_BadTable{"NoFolder", "a a\nb\n", "has no folder"},
                                           t_BadTable{"BadExpression", "a a\nb b (x\n", "invalid expression"},
                                           t_BadTable{"TooManyFields", "a a\nb b x y\n", "expected"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The project itself.
TEST(ProjectLayers, EveryIncludePointsDown)
{
  const LayerTable t = LayerTable::read(std::string(BRIVO_SOURCE_ROOT) + "/layers.txt");
  EXPECT_EQ(joined(Layering::checkLayers(BRIVO_SOURCE_ROOT, t)), "");
}

TEST(ProjectLayers, EveryLibraryCompilesItsOwnLayersSources)
{
  const LayerTable t = LayerTable::read(std::string(BRIVO_SOURCE_ROOT) + "/layers.txt");
  const std::string listing = readFile(BRIVO_LAYER_SOURCES);
  ASSERT_NE(listing.find("libbrivo\t"), std::string::npos) << BRIVO_LAYER_SOURCES;
  EXPECT_EQ(joined(Layering::checkTargets(BRIVO_SOURCE_ROOT, t, listing)), "");
}

} // namespace
