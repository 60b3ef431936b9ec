// PNG layer folders: files decoded with libpng itself, numbering across
// saves, the target folder made whole or not at all, and no layer kept in
// memory.

#include "DlpTestHelpers.h"

#include "libdlp/PngFormat.h"

#include <png.h>

#include <cmath>
#include <map>
#include <unistd.h>

using namespace DlpTest;

namespace {

// The grey image of a PNG file, through libpng's own reader.
t_ImagePtr readPng(const std::string &path)
{
  png_image image;
  memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return nullptr;
  }
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, 0u) << "not grey: " << path;
  image.format = PNG_FORMAT_GRAY;
  t_ImagePtr img = std::make_shared<t_Image>(image.width, image.height);
  if (!png_image_finish_read(&image, nullptr, img->raw(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return nullptr;
  }
  return img;
}

t_Image flipped(const t_Image &img)
{
  t_Image out(img.w(), img.h());
  for (uint32_t y = 0; y < img.h(); ++y) {
    for (uint32_t x = 0; x < img.w(); ++x) {
      out.pixel(x, img.h() - 1 - y)[0] = px(img, x, y);
    }
  }
  return out;
}

} // namespace

TEST(Png, LayersAreGreyPrinterImagesFlippedVertically)
{
  TempFolder dir;
  SmallPrinter m;
  const std::vector<t_Fixture> fx = fixtures();
  runJob("png", m, dir.file("out"), slicesOf(fx));
  for (size_t i = 0; i < fx.size(); ++i) {
    const t_ImagePtr got = readPng(dir.file("out/slice_" + std::to_string(i) + ".png"));
    ASSERT_TRUE(got);
    EXPECT_EQ(compareImages(flipped(centred(*fx[i].slice, 40, 24)), *got), "") << fx[i].name;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out"})); // no temporary folder beside it
}

TEST(Png, FullPrinterLayerAtItsResolution)
{
  TempFolder dir;
  LargePrinter m;
  const t_ImagePtr disc = makeImage(1440, 2560, [](uint32_t x, uint32_t y) {
    const double d = std::hypot(double(x) - 720, double(y) - 1500) - 600;
    return uint8_t(d <= 0 ? 255 : d >= 1 ? 0 : uint8_t(255 * (1 - d)));
  });
  runJob("png", m, dir.file("big"), {disc});
  const t_ImagePtr got = readPng(dir.file("big/slice_0.png"));
  ASSERT_TRUE(got);
  EXPECT_EQ(compareImages(flipped(*disc), *got), "");
}

// The numbers go on from one save to the next; the target folder is made.
TEST(Png, SecondSaveContinuesTheNumbering)
{
  TempFolder dir;
  SmallPrinter m;
  const std::vector<t_ImagePtr> layers = {fixtures()[0].slice, fixtures()[1].slice, fixtures()[4].slice};
  std::unique_ptr<DlpFormat> w = runJob("png", m, dir.file("first"), layers);
  w->save(dir.file("a/b/c"));
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir.file("a/b/c"))) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"slice_3.png", "slice_4.png", "slice_5.png"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(readFile(dir.file("a/b/c/slice_" + std::to_string(i + 3) + ".png")),
              readFile(dir.file("first/slice_" + std::to_string(i) + ".png")));
  }
  w->save(""); // nothing
  EXPECT_EQ(static_cast<PngFormat *>(w.get())->m_FileCounter, 6);
}

// Layers wait on disk, not in memory; the writer's folder goes with it.
TEST(Png, LayersWaitInATemporaryFolder)
{
  TempFolder dir;
  SmallPrinter m;
  std::string folder;
  {
    PngFormat w(&m, dir.file("job"), SmallPrinter::c_Pixel);
    folder = w.m_TmpPath;
    EXPECT_EQ(folder.rfind(dir.file("job.tmp-"), 0), 0u) << folder;
    w.writeHeader(2);
    w.writeSlice(*fixtures()[0].slice);
    w.writeSlice(*fixtures()[1].slice);
    w.writeFooter();
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(folder)) {
      EXPECT_TRUE(e.is_regular_file());
      ++files;
    }
    EXPECT_EQ(files, 2u);
  }
  EXPECT_FALSE(fileExists(folder));
  EXPECT_TRUE(dir.entries().empty());
}

// Without an output path (the resin job's case) the folder goes to the
// per-user folder.
TEST(Png, WithoutOutputPathTheFolderIsInThePerUserFolder)
{
  SmallPrinter m;
  PngFormat w(&m, "", SmallPrinter::c_Pixel);
  EXPECT_EQ(w.m_TmpPath.rfind(Metrics::getAppDataPath() + "png-layers.tmp-", 0), 0u) << w.m_TmpPath;
  EXPECT_EQ(w.extension(), "DIR");
}

namespace {

// Every file of a folder with its bytes, by name.
std::map<std::string, std::string> folderContent(const std::string &folder)
{
  std::map<std::string, std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(folder)) {
    files[e.path().filename().string()] = readFile(e.path().string());
  }
  return files;
}

} // namespace

// A save that fails half-way (the third layer cannot be published, as on a
// full disk) leaves no partial set of layers: the folder of an earlier run
// stays as it was and no temporary folder remains.  A save that succeeds
// replaces that folder whole, older layers beyond its own included.
TEST(Png, FolderOfLayersAppearsWholeOrNotAtAll)
{
  TempFolder dir;
  SmallPrinter m;
  const std::vector<t_Fixture> fx = fixtures();
  runJob("png", m, dir.file("out"), slicesOf(fx));
  const std::map<std::string, std::string> older = folderContent(dir.file("out"));
  ASSERT_GT(older.size(), 3u);

  std::unique_ptr<DlpFormat> w =
      finishJob("png", m, dir.file("job"), {fx[2].slice, fx[3].slice, fx[4].slice});
  ASSERT_EQ(unlink((w->m_TmpPath + "/layer_2.png").c_str()), 0);
  const std::string msg = messageOf([&] { w->save(dir.file("out")); });
  EXPECT_EQ(msg.rfind("Could not save " + w->m_TmpPath + "/layer_2.png to " + dir.file("out.tmp-"), 0), 0u)
      << msg;
  EXPECT_EQ(folderContent(dir.file("out")), older);
  for (const std::string &name : dir.entries()) {
    EXPECT_EQ(name.rfind("out.", 0), std::string::npos) << name; // no temporary folder of the output
  }

  w = runJob("png", m, dir.file("out"), {fx[2].slice, fx[3].slice});
  const std::map<std::string, std::string> now = folderContent(dir.file("out"));
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now.at("slice_0.png"), older.at("slice_2.png"));
  EXPECT_EQ(now.at("slice_1.png"), older.at("slice_3.png"));
}

// Only an older folder of layers is replaced: a folder holding anything
// else, a file or a link of that name is refused and left as it was.
TEST(Png, OnlyAnOlderFolderOfLayersIsReplaced)
{
  TempFolder dir;
  SmallPrinter m;
  std::filesystem::create_directory(dir.file("mine"));
  std::ofstream(dir.file("mine/slice_0.png")) << "layer";
  std::ofstream(dir.file("mine/notes.txt")) << "keep me";
  std::ofstream(dir.file("file")) << "a file";
  std::filesystem::create_directory_symlink(dir.file("mine"), dir.file("link"));
  const std::pair<const char *, const char *> cases[] = {
      {"mine", "it holds 'notes.txt', which this writer does not make"},
      {"file", "a file of that name exists"},
      {"link", "it is a symbolic link"}};
  std::unique_ptr<DlpFormat> w = finishJob("png", m, dir.file("job"), {fixtures()[0].slice});
  for (const auto &c : cases) {
    const std::string msg = messageOf([&] { w->save(dir.file(c.first)); });
    EXPECT_EQ(msg, std::string("[PNG format] cannot put the folder '") + dir.file(c.first) +
                       "' in place: " + c.second);
  }
  EXPECT_EQ(folderContent(dir.file("mine")),
            (std::map<std::string, std::string>{{"notes.txt", "keep me"}, {"slice_0.png", "layer"}}));
  EXPECT_EQ(readFile(dir.file("file")), "a file");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_EQ(static_cast<PngFormat *>(w.get())->m_FileCounter, 0);
}
