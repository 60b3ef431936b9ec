// The writer protocol shared by every format: identity, the temporary file
// and its cleanup, save, and the failures (open, write, copy), each named
// and leaving nothing under the real name.

#include "DlpTestHelpers.h"

#include "LibOrn/Errors/Fatal.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace DlpTest;
using LibOrn::Errors::Fatal;

struct t_FormatCase
{
  const char *format;
  const char *extension;
  const char *name;
  const char *description;
};

namespace {

const t_FormatCase c_Formats[] = {
    {"cbddlp", "cbddlp", "Photon Format", "Anycubic Photon 3D-Printer and compatibles (e.g. Elegoo Mars)"},
    {"cbddlp v2", "cbddlp", "Photon Format (v2)",
     "Anycubic Photon 3D-Printer and compatibles v.2 (e.g., Elegoo Mars)"},
    {"ctb", "ctb", "CHITUBOX format", "CBD-Tech LDC/DLP resin printers"},
    {"phz", "phz", "Phrozen Technology format", "Phrozen Sonic Mini 3D printer"},
    {"wow", "wow", "WOW! format", "SparkMaker SLA printers"},
    {"b9j", "b9j", "B9Creations format", "B9 printers"},
    {"png", "DIR", "PNG format", "Slices as PNG files"},
};

std::string caseName(const testing::TestParamInfo<t_FormatCase> &info)
{
  std::string s = info.param.format;
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

bool isFolder(const t_FormatCase &c)
{
  return std::string(c.extension) == "DIR";
}

t_DlpFormatArgs argsFor(const MetricsDLP &m, const std::string &output)
{
  t_DlpFormatArgs a;
  a.metrics = &m;
  a.outputPath = output;
  a.slicePixel_mm = SmallPrinter::c_Pixel;
  a.totalHeight_mm = 1.0f;
  return a;
}

// The output of a job of the fixture layers, as one text (a folder's files
// in name order).
std::string outputOf(const std::string &path)
{
  if (!std::filesystem::is_directory(path)) {
    return readFile(path);
  }
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(path)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string &n : names) {
    all += n + ":" + readFile(path + "/" + n);
  }
  return all;
}

} // namespace

class Writer : public testing::TestWithParam<t_FormatCase>
{
};

TEST_P(Writer, IdentityAndExtension)
{
  SmallPrinter m;
  TempFolder dir;
  auto w = createDlpFormat(GetParam().format, argsFor(m, dir.file("x")));
  EXPECT_EQ(w->name(), GetParam().name);
  EXPECT_EQ(w->extension(), GetParam().extension);
  EXPECT_EQ(w->description(), GetParam().description);
  EXPECT_EQ(dlpFormatExtension(GetParam().format), GetParam().extension);
}

TEST_P(Writer, DiscardedJobLeavesNoTemporaryFile)
{
  SmallPrinter m;
  TempFolder dir;
  {
    auto w = createDlpFormat(GetParam().format, argsFor(m, dir.file("job")));
    EXPECT_EQ(dir.entries().size(), 1u); // the temporary file (or folder)
    w->writeHeader(2);
    w->writeSlice(*fixtures()[0].slice);
  }
  EXPECT_TRUE(dir.entries().empty());
  finishJob(GetParam().format, m, dir.file("job"), slicesOf(fixtures())); // finished, never saved
  EXPECT_TRUE(dir.entries().empty());
}

TEST_P(Writer, SaveWithEmptyPathKeepsTheTemporaryFileUntilDestruction)
{
  SmallPrinter m;
  TempFolder dir;
  auto w = finishJob(GetParam().format, m, dir.file("job"), slicesOf(fixtures()));
  w->save("");
  EXPECT_EQ(dir.entries().size(), 1u);
  EXPECT_FALSE(fileExists(dir.file("job")));
  w.reset();
  EXPECT_TRUE(dir.entries().empty());
}

TEST_P(Writer, SavedOutputAppearsAloneUnderItsName)
{
  SmallPrinter m;
  TempFolder dir;
  auto w = runJob(GetParam().format, m, dir.file("job"), slicesOf(fixtures()));
  if (!isFolder(GetParam())) {
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"job"})); // moved: no temporary file left
  }
  const std::string first = outputOf(dir.file("job"));
  EXPECT_FALSE(first.empty());
  // A second save into another place gives the same output (the PNG
  // folder numbers on).
  w->save(dir.file("again"));
  if (!isFolder(GetParam())) {
    EXPECT_EQ(outputOf(dir.file("again")), first);
  }
  w.reset();
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"again", "job"}));
}

// Moved or copied into place, an output has the mode of every other output
// (0666 less the umask), not the 0600 of its temporary file.
TEST_P(Writer, SavedOutputHasTheUsualMode)
{
  if (isFolder(GetParam())) {
    return; // the PNG folder's files are written in place
  }
  const mode_t mask = umask(022);
  SmallPrinter m;
  TempFolder dir;
  auto w = runJob(GetParam().format, m, dir.file("job"), slicesOf(fixtures()));
  w->save(dir.file("copy"));
  umask(mask);
  for (const char *name : {"job", "copy"}) {
    struct stat st;
    ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, mode_t(0644)) << name;
  }
}

TEST_P(Writer, TemporaryFileInAFolderThatCannotBeWrittenIsRefused)
{
  SmallPrinter m;
  TempFolder dir;
  std::ofstream(dir.file("plain")) << "a file, not a folder";
  const std::string out = dir.file("plain/job");
  const std::string msg = messageOf([&] { createDlpFormat(GetParam().format, argsFor(m, out)); });
  EXPECT_EQ(msg.rfind("Could not open file " + out + ".tmp-", 0), 0u) << msg;
}

// A full disk: the PNG writer's first layer file is /dev/full; the file
// writers may not grow their temporary file past 4 KiB.  The failure names
// the file, and no output appears under the real name.
TEST_P(Writer, FailedWriteIsAnErrorNamingTheFile)
{
  LargePrinter m;
  TempFolder dir;
  const std::string out = dir.file("job");
  std::string msg;
  {
    std::unique_ptr<LibOrnTest::FileSizeLimit> full;
    if (!isFolder(GetParam())) {
      full = std::make_unique<LibOrnTest::FileSizeLimit>(4096);
    }
    msg = messageOf([&] {
      auto w = createDlpFormat(GetParam().format, argsFor(m, out));
      if (isFolder(GetParam())) {
        ASSERT_EQ(symlink("/dev/full", (w->m_TmpPath + "/layer_0.png").c_str()), 0);
      }
      w->writeHeader(3);
      for (int i = 0; i < 3; ++i) {
        // Grey levels without runs: every format's layer far above the limit.
        t_Image layer(1440, 2560, 0);
        uint8_t *px = static_cast<uint8_t *>(layer.raw());
        for (size_t k = 0; k < size_t(1440) * 2560; ++k) {
          px[k] = uint8_t(k * 7 + size_t(i) * 13);
        }
        w->writeSlice(layer);
      }
      w->writeFooter();
      w->save(out);
    });
  }
  EXPECT_EQ(msg.rfind("Could not write file ", 0), 0u) << msg;
  EXPECT_NE(msg.find(isFolder(GetParam()) ? "layer_0.png" : out + ".tmp-"), std::string::npos) << msg;
  EXPECT_NE(msg.find(std::strerror(isFolder(GetParam()) ? ENOSPC : EFBIG)), std::string::npos) << msg;
  EXPECT_FALSE(fileExists(out));
  EXPECT_TRUE(dir.entries().empty()); // the temporary file went with the writer
}

// A save that cannot reach its target names it, leaves it alone and keeps
// the temporary file, so the save can be retried.
TEST_P(Writer, FailedCopyKeepsTheTemporaryFileForAnotherSave)
{
  SmallPrinter m;
  TempFolder dir;
  std::ofstream(dir.file("plain")) << "a file, not a folder";
  runJob(GetParam().format, m, dir.file("reference"), slicesOf(fixtures()));
  auto w = finishJob(GetParam().format, m, dir.file("job"), slicesOf(fixtures()));
  const std::string bad = dir.file("plain/out");
  const std::string msg = messageOf([&] { w->save(bad); });
  EXPECT_EQ(msg.rfind("Could not ", 0), 0u) << msg;
  EXPECT_NE(msg.find(bad), std::string::npos) << msg;
  EXPECT_TRUE(fileExists(w->m_TmpPath));
  w->save(dir.file("good"));
  EXPECT_EQ(outputOf(dir.file("good")), outputOf(dir.file("reference")));
}

// The save renames over its target: a file writer replaces a regular file
// only, and leaves a folder, a FIFO or a link of that name as it was.
TEST_P(Writer, SaveReplacesOnlyARegularFile)
{
  if (isFolder(GetParam())) {
    GTEST_SKIP() << "the PNG writer's folder has tests of its own";
  }
  SmallPrinter m;
  TempFolder dir;
  std::filesystem::create_directory(dir.file("folder"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::ofstream(dir.file("target")) << "keep me";
  std::filesystem::create_symlink(dir.file("target"), dir.file("link"));
  auto w = finishJob(GetParam().format, m, dir.file("job"), slicesOf(fixtures()));
  const std::pair<const char *, const char *> cases[] = {{"folder", "a folder of that name exists"},
                                                         {"fifo", "it is a FIFO"},
                                                         {"link", "it is a symbolic link"}};
  for (const auto &c : cases) {
    EXPECT_EQ(messageOf([&] { w->save(dir.file(c.first)); }),
              "Could not save " + w->m_TmpPath + " to " + dir.file(c.first) + " (" + c.second + ")");
  }
  EXPECT_EQ(readFile(dir.file("target")), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_TRUE(fileExists(w->m_TmpPath)); // kept for another save
}

TEST_P(Writer, SaveBeforeTheLastLayerIsRefused)
{
  SmallPrinter m;
  TempFolder dir;
  if (isFolder(GetParam())) {
    GTEST_SKIP() << "each PNG layer is a finished file";
  }
  auto w = createDlpFormat(GetParam().format, argsFor(m, dir.file("job")));
  w->writeHeader(1);
  EXPECT_THROW(w->save(dir.file("early")), Fatal);
  EXPECT_FALSE(fileExists(dir.file("early")));
}

TEST_P(Writer, BadSlicePixelIsRefused)
{
  SmallPrinter m;
  TempFolder dir;
  t_DlpFormatArgs a = argsFor(m, dir.file("job"));
  a.slicePixel_mm = 0.0f;
  EXPECT_THROW(createDlpFormat(GetParam().format, a), Fatal);
  EXPECT_TRUE(dir.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, Writer, testing::ValuesIn(c_Formats), caseName);

TEST(Writers, UnknownFormatNameIsRefused)
{
  SmallPrinter m;
  EXPECT_EQ(messageOf([&] { createDlpFormat("stl", argsFor(m, "/tmp/never")); }),
            "[resin] unknown export format 'stl'");
  EXPECT_THROW(dlpFormatExtension(""), Fatal);
}

// The save dialog offers the file formats of the list in force, in its
// order, one filter per extension; the PNG folder has none.
TEST(Writers, OutputFiltersAreThoseOfTheOfferedFormats)
{
  struct t_FilterCase
  {
    std::vector<std::string> offered, filters;
  };
  const std::vector<t_FilterCase> cases = {
      {SmallPrinter(false).export_format_choices, {"*.wow", "*.b9j"}},
      {SmallPrinter(true).export_format_choices, {"*.cbddlp", "*.ctb", "*.phz", "*.wow", "*.b9j"}},
      {{"b9j", "cbddlp v2", "cbddlp"}, {"*.b9j", "*.cbddlp"}},
      {{"png"}, {}},
  };
  for (const t_FilterCase &c : cases) {
    EXPECT_EQ(dlpOutputFilters(c.offered), c.filters) << c.offered.size();
  }
  EXPECT_THROW(dlpOutputFilters({"wow", "stl"}), Fatal);
}

// A file writer never streams into ".tmp" of the working folder.
TEST(Writers, FileWritersNeedAnOutputPath)
{
  SmallPrinter m;
  for (const char *format : {"cbddlp", "ctb", "wow", "b9j"}) {
    EXPECT_THROW(createDlpFormat(format, argsFor(m, "")), Fatal) << format;
  }
  EXPECT_FALSE(fileExists(".tmp"));
}

// The default Photon writer answers its identity without settings or file.
TEST(Writers, DefaultPhotonWriterOnlyAnswersItsIdentity)
{
  PhotonFormat p;
  EXPECT_EQ(p.extension(), "cbddlp");
  EXPECT_TRUE(p.m_TmpPath.empty());
  EXPECT_THROW(p.writeHeader(1), Fatal);
}

// Saving over an existing file replaces it whole.
TEST(Writers, SaveReplacesAnExistingFile)
{
  SmallPrinter m;
  TempFolder dir;
  std::ofstream(dir.file("job.ctb")) << std::string(100000, 'x');
  runJob("ctb", m, dir.file("job.ctb"), slicesOf(fixtures()));
  const Bytes b(readFile(dir.file("job.ctb")));
  EXPECT_EQ(b.text(0, 4), std::string("\x86\x00\xfd\x12", 4));
  EXPECT_EQ(readPhotonFile(b, e_PhotonV2).numLayers, 5);
}
