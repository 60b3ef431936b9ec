// The layers of the sources: every include points down the table of
// layers.txt, and the build compiles each source into the library the
// table gives it.

#include "IncludeGraph.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using Layering::LayerTable;

namespace {

// Makes one string of the list, so that a single EXPECT_EQ compares the number, order and text of
// the problems and prints them all on a mismatch. No problems give an empty string.
std::string joined(const std::vector<std::string> &lines)
{
  std::string text;
  for (const std::string &l : lines) {
    text += l + "\n";
  }
  return text;
}

// A file that cannot be read gives an empty string and no error, so a caller that needs the
// content has to check for it.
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
    // A parameterised test's name holds a "/": one folder, not two, so that
    // TearDown removes all of it.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps test programs running side by side out of each other's trees.
    m_Root = fs::temp_directory_path() / ("brivo_layers_" + std::to_string(::getpid()) + "_" + name);
    // A run that ended early may have left a tree of the same name; its files would show up in the
    // checks.
    fs::remove_all(m_Root);
    fs::create_directories(m_Root);
  }
  void TearDown() override { fs::remove_all(m_Root); }

  // Makes the missing folders on the way, and replaces the content when the file is already there.
  void write(const std::string &file, const std::string &text)
  {
    const fs::path p = m_Root / file;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // Goes through a real file because LayerTable::read takes a path. "layers.txt" has none of the
  // source extensions, so it never shows up among the checked files. What read() throws passes
  // through to the caller, which BadTable counts on.
  LayerTable table(const std::string &text)
  {
    write("layers.txt", text);
    return LayerTable::read((m_Root / "layers.txt").string());
  }
  std::string root() const { return m_Root.string(); }

  fs::path m_Root;
};

// The positions are base 0, geo 1, app 2 and app_svc 3. The folder of app_svc lies inside that of
// app, yet it is a library of its own and stands above it.
const char *const c_Table = "# bottom first\n"
                            "base     base\n"
                            "geo      geo\n"
                            "app      app\n"
                            "app_svc  app/svc\n";

TEST_F(LayerFixture, IncludesDownTheTableAndWithinALibraryPass)
{
  write("base/A.h", "#pragma once\n");
  // Three ways to resolve: from the root, not at all (<vector> is no file of the tree) and from
  // the folder of the including file.
  write("geo/B.h", "#include \"base/A.h\"\n#include <vector>\n#include \"B2.h\"\n");
  write("geo/B2.h", "");
  write("app/Main.cpp", "#include \"geo/B.h\"\n");
  write("app/Main.h", "");
  // Covers blanks around the '#' and an include in angle brackets that still names a file of the
  // sources. It points from app_svc (3) down to app (2), so it passes only if it is resolved to
  // the right library.
  write("app/svc/JobX.cpp", "  #  include <app/Main.h>\n#include \"app/svc/JobX.h\"\n");
  write("app/svc/JobX.h", "#include \"base/A.h\"\n");
  // Tests and tools are leaves: they may include anything.
  write("base/tests/T.cpp", "#include \"app/svc/JobX.h\"\n");
  write("tools/gen/G.cpp", "#include \"app/svc/JobX.h\"\n");
  EXPECT_EQ(joined(Layering::checkLayers(root(), table(c_Table))), "");
}

TEST_F(LayerFixture, AnIncludeThatPointsUpIsNamedWithItsLine)
{
  write("base/A.h", "#pragma once\n\n#include \"geo/B.h\"\n");
  write("geo/B.h", "");
  // A subfolder is a library of its own: the service sits above the rest.
  write("app/Model.cpp", "#include \"app/svc/ServiceY.h\"\n");
  write("app/svc/ServiceY.h", "#include \"app/Model.h\"\n");
  write("app/Model.h", "");
  // The problems come in the order of the sorted files, app/ before base/, not in the order of the
  // table or of the writes above.
  EXPECT_EQ(joined(Layering::checkLayers(root(), table(c_Table))),
            "app/Model.cpp:1 (app) includes app/svc/ServiceY.h (app_svc), a layer above\n"
            "base/A.h:3 (base) includes geo/B.h (geo), a layer above\n");
}

TEST_F(LayerFixture, AFolderOutsideTheTableIsReported)
{
  // An empty file is enough: the folder alone decides, before any include is read.
  write("newlib/C.cpp", "");
  EXPECT_EQ(joined(Layering::checkLayers(root(), table(c_Table))),
            "newlib/C.cpp is in no layer (add its library to the table)\n");
}

// Two peers between a base and the library that joins them.
const char *const c_PeerTable = "base   base\n"
                                "{ peers\n"
                                "left   left\n"
                                "right  right\n"
                                "}\n"
                                "top    top\n";

// Left has position 1 and right 2. The include in left/L.cpp points up and the one to left/L2.h in
// right/R.h points down, yet both must be named as "beside it"; by position alone the second would
// pass.
TEST_F(LayerFixture, APeerIncludingAnotherIsNamedWhicheverStandsFirst)
{
  write("base/A.h", "");
  // A member may include what stands before the group and its own headers.
  write("left/L.h", "#include \"base/A.h\"\n#include \"left/L2.h\"\n");
  write("left/L2.h", "");
  write("left/L.cpp", "#include \"left/L.h\"\n#include \"right/R.h\"\n");
  // The last include leaves the group for top (3). Top is no member of it, so this one is reported
  // as a layer above.
  write("right/R.h", "#include \"base/A.h\"\n\n#include \"left/L2.h\"\n#include \"top/T.h\"\n");
  // The library after the group joins both.
  write("top/T.h", "#include \"left/L.h\"\n#include \"right/R.h\"\n");
  EXPECT_EQ(joined(Layering::checkLayers(root(), table(c_PeerTable))),
            "left/L.cpp:2 (left) includes right/R.h (right), a library beside it\n"
            "right/R.h:3 (right) includes left/L2.h (left), a library beside it\n"
            "right/R.h:4 (right) includes top/T.h (top), a layer above\n");
}

// Two stacks and a single library side by side: down a stack is fine,
// across members never.
const char *const c_StackTable = "base   base\n"
                                 "{ processes\n"
                                 "( filament\n"
                                 "fil    fil\n"
                                 "fil_g  fil/gcode\n"
                                 ")\n"
                                 "( resin\n"
                                 "res    res\n"
                                 ")\n"
                                 "alone  alone\n"
                                 "}\n"
                                 "top    top\n";

// The positions are base 0, fil 1, fil_g 2, res 3, alone 4 and top 5; the members are "(filament"
// for fil and fil_g, "(resin" for res and "alone" for the last.
TEST_F(LayerFixture, AStackIncludesDownItselfButNeverAnotherMember)
{
  write("base/A.h", "");
  write("fil/F.h", "#include \"base/A.h\"\n");
  // From 2 down to 1 within one stack, so it is allowed.
  write("fil/gcode/G.h", "#include \"fil/F.h\"\n");
  write("res/R.h", "#include \"base/A.h\"\n#include \"fil/gcode/G.h\"\n");
  write("res/R.cpp", "#include \"fil/F.h\"\n");
  // All three includes point to a higher position, but only the first stays in the stack: it is
  // called a layer above, the other two a library beside it.
  write("fil/F.cpp", "#include \"fil/gcode/G.h\"\n#include \"res/R.h\"\n#include \"alone/L.h\"\n");
  // From 4 down to 1, so the position alone would allow it; the different member is what gets it
  // refused.
  write("alone/L.h", "#include \"fil/F.h\"\n");
  // Top stands after the group and may include every member of it, inside a stack or not.
  write("top/T.h", "#include \"fil/gcode/G.h\"\n#include \"res/R.h\"\n#include \"alone/L.h\"\n");
  EXPECT_EQ(joined(Layering::checkLayers(root(), table(c_StackTable))),
            "alone/L.h:1 (alone) includes fil/F.h (fil), a library beside it\n"
            "fil/F.cpp:1 (fil) includes fil/gcode/G.h (fil_g), a layer above\n"
            "fil/F.cpp:2 (fil) includes res/R.h (res), a library beside it\n"
            "fil/F.cpp:3 (fil) includes alone/L.h (alone), a library beside it\n"
            "res/R.cpp:1 (res) includes fil/F.h (fil), a library beside it\n"
            "res/R.h:2 (res) includes fil/gcode/G.h (fil_g), a library beside it\n");
}

// A generated shader header is its shader's library's: made in the build
// folder, it is no file of the sources, yet it is an edge like any other.
TEST_F(LayerFixture, AGeneratedShaderHeaderBelongsToItsShadersLibrary)
{
  write("base/shaders/flat.glsl", "");
  write("left/shaders/left_draw.glsl", "");
  // The folder is named glsl, not shaders: the owner is found by climbing to the nearest library
  // folder, whatever the folders in between are called.
  write("top/glsl/top_draw.glsl", "");
  // The shader is in the index although it is a test's, so the message can name the file it comes
  // from instead of calling the header made from no shader.
  write("base/tests/shaders/probe.glsl", "");
  // Left may use its own shader and the one of base below it, in quotes or in brackets.
  write("left/L.cpp", "#include \"AutoBindShader/left_draw.h\"\n#include <AutoBindShader/flat.h>\n");
  // The four includes lead to four different answers: a peer's shader, one of a layer above, one
  // of a tests/ folder and one that does not exist.
  write("right/R.cpp", "#include \"AutoBindShader/left_draw.h\"\n"
                       "#include \"AutoBindShader/top_draw.h\"\n"
                       "#include \"AutoBindShader/probe.h\"\n"
                       "#include \"AutoBindShader/gone.h\"\n");
  // Top stands above left and owns the second shader, so both pass.
  write("top/T.cpp", "#include \"AutoBindShader/left_draw.h\"\n#include \"AutoBindShader/top_draw.h\"\n");
  // A test may use any shader.
  write("left/tests/T.cpp", "#include \"AutoBindShader/top_draw.h\"\n");
  EXPECT_EQ(joined(Layering::checkLayers(root(), table(c_PeerTable))),
            "right/R.cpp:1 (right) includes AutoBindShader/left_draw.h (left), a library beside it\n"
            "right/R.cpp:2 (right) includes AutoBindShader/top_draw.h (top), a layer above\n"
            "right/R.cpp:3 (right) includes AutoBindShader/probe.h (from base/tests/shaders/probe.glsl), "
            "which belongs to no library\n"
            "right/R.cpp:4 (right) includes AutoBindShader/gone.h, made from no shader of the sources\n");
  // Two shaders of one name make one header: which one is not known.
  write("top/glsl/flat.glsl", "");
  EXPECT_EQ(joined(Layering::checkLayers(root(), table(c_PeerTable))),
            "left/L.cpp:2 (left) includes AutoBindShader/flat.h, made from one of 2 shaders of that name\n"
            "right/R.cpp:1 (right) includes AutoBindShader/left_draw.h (left), a library beside it\n"
            "right/R.cpp:2 (right) includes AutoBindShader/top_draw.h (top), a layer above\n"
            "right/R.cpp:3 (right) includes AutoBindShader/probe.h (from base/tests/shaders/probe.glsl), "
            "which belongs to no library\n"
            "right/R.cpp:4 (right) includes AutoBindShader/gone.h, made from no shader of the sources\n");
}

// The project's own table on a small tree: the includes that slipped
// through before the processes were peers and shader headers had owners.
TEST_F(LayerFixture, TheProjectsTableRefusesIncludesAcrossProcessesAndServices)
{
  // The text is the project's own table, but the tree holds only the few files written here, so
  // the expected lines depend on the real names, groups and stacks and not on the real sources.
  write("layers.txt", readFile(std::string(BRIVO_SOURCE_ROOT) + "/layers.txt"));
  const LayerTable t = LayerTable::read((m_Root / "layers.txt").string());
  write("libfdm/ToolpathProcessor.h", "");
  // Must stay out of the result: libfdm_gcode may include libfdm, which stands before it in the
  // same stack.
  write("libfdm/GCode/GCode.h", "#include \"libfdm/ToolpathProcessor.h\"\n");
  write("libdlp/ImageSlicer/shaders/dlpinfiller_draw.glsl", "");
  // The shader lies in a subfolder of this library, so the header is its own and passes.
  write("libdlp/ImageSlicer/DLPInfiller.h", "#include \"AutoBindShader/dlpinfiller_draw.h\"\n");
  write("libdlp/DlpFormat.cpp", "#include \"libfdm/GCode/GCode.h\"\n");
  write("libpillars/Scene.cpp", "#include \"libfdm/ToolpathProcessor.h\"\n");
  // The header itself exists nowhere in this tree. The edge to libdlp_services comes from the
  // place of the ".glsl" alone.
  write("liblzcut/LzcutSlicer.cpp", "#include \"AutoBindShader/dlpinfiller_draw.h\"\n");
  EXPECT_EQ(
      joined(Layering::checkLayers(root(), t)),
      "libdlp/DlpFormat.cpp:1 (libdlp) includes libfdm/GCode/GCode.h (libfdm_gcode), a library beside it\n"
      "liblzcut/LzcutSlicer.cpp:1 (liblzcut) includes AutoBindShader/dlpinfiller_draw.h (libdlp_services), "
      "a library beside it\n"
      "libpillars/Scene.cpp:1 (libpillars) includes libfdm/ToolpathProcessor.h (libfdm), a library beside "
      "it\n");
}

TEST_F(LayerFixture, AnIncludeOfAHeaderOfNoLibraryIsNamed)
{
  // All three headers exist on disk, so the includes resolve, but none of their folders is in the
  // table. A header that did not exist would be taken for a system header and passed over.
  write("geo/B.cpp",
        "#include \"geo/tests/Reader.h\"\n#include \"tools/gen/G.h\"\n#include \"newlib/C.h\"\n");
  write("geo/tests/Reader.h", "");
  write("tools/gen/G.h", "");
  // Gives two problems: the include in geo/B.cpp that reaches it, and the file itself, since
  // newlib is not among the skipped folders. The files under tests/ and tools/ are not checked
  // themselves and give only the first kind.
  write("newlib/C.h", "");
  // A test may include its folder's helpers and the tools.
  write("geo/tests/T.cpp", "#include \"geo/tests/Reader.h\"\n#include \"tools/gen/G.h\"\n");
  EXPECT_EQ(joined(Layering::checkLayers(root(), table(c_Table))),
            "geo/B.cpp:1 (geo) includes geo/tests/Reader.h, which belongs to no library\n"
            "geo/B.cpp:2 (geo) includes tools/gen/G.h, which belongs to no library\n"
            "geo/B.cpp:3 (geo) includes newlib/C.h, which belongs to no library\n"
            "newlib/C.h is in no layer (add its library to the table)\n");
}

TEST_F(LayerFixture, ABuildTargetCompilingAnotherLayersSourceIsReported)
{
  write("app/svc/JobX.cpp", "");
  write("app/Main.cpp", "");
  const LayerTable t = table(c_Table);
  const std::string dir = (m_Root / "app").string();
  // The source is relative to the target's folder: app/svc and "JobX.cpp" make app/svc/JobX.cpp,
  // which is app_svc's own.
  EXPECT_EQ(joined(Layering::checkTargets(root(), t, "app_svc\t" + dir + "/svc\tJobX.cpp\n")), "");
  // One target with three sources: an absolute path into the folder of app_svc, which is the
  // problem, a relative one of its own, and one outside the root, which is not among the known
  // sources and is passed over.
  EXPECT_EQ(joined(Layering::checkTargets(
                root(), t, "app\t" + dir + "\t" + dir + "/svc/JobX.cpp\tMain.cpp\t/elsewhere/gen.cpp\n")),
            "app compiles app/svc/JobX.cpp, which the table gives to app_svc\n");
}

struct t_BadTable
{
  const char *name;
  const char *text;
  const char *message; // part of the error
  // Where the fault is reported, which for an empty or unclosed block is the line that opens it
  // and not the last line read.
  int line;            // the error names it
};

class BadTable : public LayerFixture, public ::testing::WithParamInterface<t_BadTable>
{
};

// Only a std::runtime_error is caught here; an exception of another type fails the test through
// the framework.
TEST_P(BadTable, IsRefusedNamingTheLine)
{
  try {
    table(GetParam().text);
    // Reached only if read() took the table, so a malformed table that slips through fails the
    // test.
    FAIL() << "accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    const std::string where = "layers.txt' line " + std::to_string(GetParam().line) + ":";
    EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
  }
}

// Each text has one fault, and the names become parts of the test names, so they have to be unique
// and made of letters, digits or underscores. "StackUnclosed" meets a "}" while the stack is open
// and "StackUnclosedAtTheEnd" runs into the end of the file: two different places in read() that
// give the same message and line.
INSTANTIATE_TEST_SUITE_P(
    Layers, BadTable,
    ::testing::Values(
        t_BadTable{"Twice", "a a\na b\n", "listed twice", 2},
        t_BadTable{"NoFolder", "a a\nb\n", "has no folder", 2},
        t_BadTable{"FileNameExpression", "a a\nb a (Job|Service).*\n", "one library a folder", 2},
        t_BadTable{"FolderTwice", "a a\nb a\n", "folder 'a' is already the folder of 'a'", 2},
        t_BadTable{"GroupUnclosed", "a a\n{ g\nb b\n", "never closed", 2},
        t_BadTable{"GroupNested", "{ g\na a\n{ h\nb b\n}\n}\n", "do not nest", 3},
        t_BadTable{"GroupEmpty", "a a\n{ g\n}\n", "'g' is empty", 2},
        t_BadTable{"MemberTwice", "{ g\na a\nb b\na c\n}\n", "listed twice", 4},
        t_BadTable{"GroupNamedTwice", "{ g\na a\n}\n{ g\nb b\n}\n", "group 'g' is listed twice", 4},
        t_BadTable{"GroupWithoutName", "a a\n{\nb b\n}\n", "expected '{ group'", 2},
        t_BadTable{"CloseWithoutGroup", "a a\n}\n", "closes no group", 2},
        t_BadTable{"StackOutsideGroup", "a a\n( s\nb b\n)\n", "a stack stands in a group", 2},
        t_BadTable{"StackNested", "{ g\n( s\na a\n( t\nb b\n)\n)\n}\n", "do not nest", 4},
        t_BadTable{"StackEmpty", "{ g\na a\n( s\n)\n}\n", "stack 's' is empty", 3},
        t_BadTable{"StackUnclosed", "{ g\n( s\na a\n}\n", "stack 's' is never closed", 2},
        t_BadTable{"StackUnclosedAtTheEnd", "{ g\n( s\na a\n", "stack 's' is never closed", 2},
        t_BadTable{"CloseWithoutStack", "{ g\na a\n)\n}\n", "closes no stack", 3},
        t_BadTable{"StackNamedAsGroup", "{ g\n( g\na a\n)\n}\n", "stack 'g' is listed twice", 2}),
    [](const auto &info) { return std::string(info.param.name); });

// The project itself.
TEST(ProjectLayers, EveryIncludePointsDown)
{
  // An error in the real table throws here and fails the test before any file is looked at.
  const LayerTable t = LayerTable::read(std::string(BRIVO_SOURCE_ROOT) + "/layers.txt");
  EXPECT_EQ(joined(Layering::checkLayers(BRIVO_SOURCE_ROOT, t)), "");
}

TEST(ProjectLayers, EveryLibraryCompilesItsOwnLayersSources)
{
  const LayerTable t = LayerTable::read(std::string(BRIVO_SOURCE_ROOT) + "/layers.txt");
  const std::string listing = readFile(BRIVO_LAYER_SOURCES);
  // An unreadable or empty listing would give checkTargets nothing to compare and so no problems.
  // Asking for one known library first keeps the test from passing on nothing.
  ASSERT_NE(listing.find("libbrivo\t"), std::string::npos) << BRIVO_LAYER_SOURCES;
  EXPECT_EQ(joined(Layering::checkTargets(BRIVO_SOURCE_ROOT, t, listing)), "");
}

} // namespace
