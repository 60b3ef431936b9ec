#pragma once
// The registry of image file formats, chosen by file extension.
//
// A format is an ImageFormat_plugin that handles one extension (its
// signature, lower case, no dot) and registers itself when constructed.  The
// built-in formats are png, float, pfm, jpg and tga.  loadImage/saveImage take the text
// after the last '.' of the whole path, lower it, and hand the path to the
// plug-in of that signature:
//   Image *img = loadImage("cells.png");      // caller owns img
//   saveImage("field.pfm", img);               // never takes ownership

#include "LibOrn/Image/Image.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <map>
#include <string>

namespace LibOrn {
namespace Image {

class ImageFormat_plugin
{
public:
  // Writes image to path; throws Fatal on failure.
  virtual void save(const char *path, const Image *image) const = 0;
  // Reads path into a new image owned by the caller; throws Fatal on failure.
  virtual Image *load(const char *path) const = 0;
  // The extension handled: lower case, without the dot.
  virtual const char *signature() const = 0;
  virtual ~ImageFormat_plugin() {}

protected:
  // Registers this plug-in; an error is printed on standard error and
  // swallowed, so construction always completes.
  void registerSelf();
};

class ImageFormatManager
{
public:
  // The single registry, created on first use and kept until exit.
  static ImageFormatManager *getUniqueInstance();

  // Adds plugin under its signature unless that key is present (the first
  // registered plug-in keeps it, silently).  The registry does not own it.
  void registerPlugin(ImageFormat_plugin *plugin);

  // The plug-in for ext, compared after lowering ext.  Throws Fatal
  // "ImageFormatManager - Cannot find any plugin for '<ext as given>'
  // (unknown format), file ..., line ..." when there is none.
  ImageFormat_plugin *getPlugin(const char *ext) const;

private:
  ImageFormatManager() {}
  static ImageFormatManager *s_Manager;
  std::map<std::string, ImageFormat_plugin *> m_Plugins;
};

// Throws Fatal "Image - Cannot determine file type ('<path>'), file ...,
// line ..." when the path holds no '.'; the plug-in's own errors pass through.
Image *loadImage(const char *path);
void saveImage(const char *path, const Image *image);
void saveImage(const char *path, const Memory::Pointer::AutoPtr<Image> &image);

} // namespace Image
} // namespace LibOrn
