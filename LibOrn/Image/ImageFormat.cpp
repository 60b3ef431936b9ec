/*
 * Routes image loading and saving to the plug-in registered for the path's extension. Plug-ins
 * enter the registry through registerSelf while static objects are constructed; later each load or
 * save looks one up by path and forwards the call. Float images with a run-time component count
 * are also created here.
 */
#include "LibOrn/Image/ImageFormat.h"

#include <cctype>
#include <cstring>
#include <iostream>

using LibOrn::Errors::Fatal;

namespace LibOrn {
namespace Image {

// The built-in formats live in units of their own; naming one function of
// each here makes every program that uses the registry link them, so their
// static instances register before main.
void linkImageFormat_png();
void linkImageFormat_float();
void linkImageFormat_pfm();
void linkImageFormat_jpg();
void linkImageFormat_tga();
// Nothing reads this table, so the attribute is what keeps it, and its references, in the object
// file. A new built-in format needs an entry here.
__attribute__((used)) static void (*const s_BuiltinFormats[])() = {linkImageFormat_png, linkImageFormat_float,
                                                                   linkImageFormat_pfm, linkImageFormat_jpg,
                                                                   linkImageFormat_tga};

// Constant initialisation sets this before any constructor runs, so plug-ins in other units can
// register in whatever order they are built.
ImageFormatManager *ImageFormatManager::s_Manager = nullptr;

ImageFormatManager *ImageFormatManager::getUniqueInstance()
{
  if (s_Manager == nullptr) {
    s_Manager = new ImageFormatManager();
  }
  return s_Manager;
}

void ImageFormatManager::registerPlugin(ImageFormat_plugin *plugin)
{
  // The signature is stored as given, while lookups are lowered: a key with capitals would never
  // be found.
  std::string key = plugin->signature();
  if (m_Plugins.count(key) != 0) {
    return;
  }
  m_Plugins[key] = plugin;
}

ImageFormat_plugin *ImageFormatManager::getPlugin(const char *ext) const
{
  std::string lowered(ext);
  for (char &c : lowered) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be.
    c = char(tolower((unsigned char)c));
  }
  auto it = m_Plugins.find(lowered);
  if (it == m_Plugins.end()) {
    throw Fatal("ImageFormatManager - Cannot find any plugin for '%s' (unknown format), file %s, line %d",
                ext, __FILE__, __LINE__);
  }
  return it->second;
}

void ImageFormat_plugin::registerSelf()
{
  // An exception leaving a static object's constructor would terminate the program before main.
  try {
    ImageFormatManager::getUniqueInstance()->registerPlugin(this);
  } catch (Fatal &e) {
    std::cerr << e.message() << std::endl;
  }
}

static ImageFormat_plugin *pluginForPath(const char *path)
{
  ImageFormatManager *manager = ImageFormatManager::getUniqueInstance();
  // For "a.b.PNG" the extension is "PNG"; for "dir.x/file" it is "x/file", which getPlugin then
  // rejects.
  const char *dot = strrchr(path, '.');
  if (dot == nullptr) {
    throw Fatal("Image - Cannot determine file type ('%s'), file %s, line %d", path, __FILE__, __LINE__);
  }
  return manager->getPlugin(dot + 1);
}

Image *loadImage(const char *path)
{
  return pluginForPath(path)->load(path);
}

void saveImage(const char *path, const Image *image)
{
  pluginForPath(path)->save(path, image);
}

void saveImage(const char *path, const Memory::Pointer::AutoPtr<Image> &image)
{
  saveImage(path, image.raw());
}

Image *newFloatImage(int numc, uint32_t w, uint32_t h)
{
  if (numc == 1) {
    return new ImageFloat1(w, h);
  }
  // The upper bound is exclusive, hence the + 1 to include 63. Levels start at 2, so 1 is handled
  // above.
  return NewImageGeneric_aux<2, c_MaxFloatComponents + 1>(numc, w, h).result;
}

} // namespace Image
} // namespace LibOrn
