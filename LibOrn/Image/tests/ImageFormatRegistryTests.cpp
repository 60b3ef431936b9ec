/*
 * Tests how a path leads to an image plug-in: by the text after its last dot, without regard to
 * case, and with the first plug-in registered for a signature keeping it. All lookups go to the
 * one manager of the process, so the tests rely on the built-in formats having been registered
 * before they run.
 */
#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/Image/ImageFormat_PNG.h"

#include "ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace LibOrn::Image;
using LibOrn::Errors::Fatal;

namespace {

std::string loadError(const std::string &path)
{
  return ImageTest::fatalMessage([&] { delete loadImage(path.c_str()); });
}

// A string shorter than the prefix gives false: compare clips the count to the length there is and
// does not throw.
bool startsWith(const std::string &s, const std::string &prefix)
{
  return s.compare(0, prefix.size(), prefix) == 0;
}

// A second "png" plug-in that would return null if it were ever asked.
class ShadowPng : public ImageFormat_plugin
{
public:
  // When this body runs the object is already a ShadowPng, so a virtual call to signature() yields
  // "png"; from the base constructor it would not.
  ShadowPng() { registerSelf(); }
  void save(const char *, const Image *) const override {}
  Image *load(const char *) const override { return nullptr; }
  const char *signature() const override { return "png"; }
};

} // namespace

TEST(ImageFormatRegistry, ExtensionDecides)
{
  struct t_Case
  {
    const char *path;
    const char *expectedPrefix;
  };
  // The last dot of the whole path counts, directories included, so "/data/v1.2/image" yields
  // "2/image". The message keeps the spelling of the extension as given.
  const t_Case cases[] = {
      {"picture.jpeg", "ImageFormatManager - Cannot find any plugin for 'jpeg' (unknown format), file "},
      {"shot.Bmp", "ImageFormatManager - Cannot find any plugin for 'Bmp' (unknown format), file "},
      {"archive.tar.gz", "ImageFormatManager - Cannot find any plugin for 'gz' (unknown format), file "},
      {"/data/v1.2/image",
       "ImageFormatManager - Cannot find any plugin for '2/image' (unknown format), file "},
      {"ends-with-dot.", "ImageFormatManager - Cannot find any plugin for '' (unknown format), file "},
      {"nodot", "Image - Cannot determine file type ('nodot'), file "},
  };
  for (const t_Case &c : cases) {
    const std::string msg = loadError(c.path);
    EXPECT_TRUE(startsWith(msg, c.expectedPrefix)) << c.path << ": " << msg;
  }
  ImageL8 img(1, 1);
  EXPECT_THROW(saveImage("nodot", &img), Fatal);
  EXPECT_THROW(saveImage("x.tif", &img), Fatal);
}

TEST(ImageFormatRegistry, CaseOfTheExtensionDoesNotMatter)
{
  ImageTest::TempDir dir;
  ImageRGB img(2, 2, 9);
  // saveImage is handed the smart pointer itself below, not a raw pointer.
  LibOrn::Memory::Pointer::AutoPtr<Image> held(new ImageRGB(img));
  saveImage(dir.file("photo.Png").c_str(), held);
  std::unique_ptr<Image> back(loadImage(dir.file("photo.Png").c_str()));
  EXPECT_TRUE(ImageTest::samePixels(*back, img));
  EXPECT_STREQ(ImageFormatManager::getUniqueInstance()->getPlugin("PnG")->signature(), "png");
  EXPECT_STREQ(ImageFormatManager::getUniqueInstance()->getPlugin("FLOAT")->signature(), "float");
  EXPECT_STREQ(ImageFormatManager::getUniqueInstance()->getPlugin("pfm")->signature(), "pfm");
}

TEST(ImageFormatRegistry, FirstPluginKeepsItsSignature)
{
  // Fetched before the rivals exist and compared by address, because the signatures alone could
  // not tell them apart.
  ImageFormat_plugin *before = ImageFormatManager::getUniqueInstance()->getPlugin("png");
  ShadowPng shadow;
  ImageFormat_PNG local; // as the G-code writer makes one: changes nothing
  EXPECT_EQ(ImageFormatManager::getUniqueInstance()->getPlugin("png"), before);
  EXPECT_NE(before, static_cast<ImageFormat_plugin *>(&shadow));
}
