/*
 * Writes a stack of layers through temporary names, so that unfinished output does not appear
 * under the final one. saveSliceStack checks the target and opens a staging folder, saveSlices
 * fixes the common view box and numbers the files, and writeSliceFile draws one layer. Errors
 * travel upwards as exceptions, and each level removes its own temporary item on the way.
 * sliceFile and isSliceFileName describe the same name pattern and must be changed together, or an
 * older stack would no longer be recognised as replaceable.
 */
#include "libmesher/SVGSlicerFiles.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/Svg.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/OutputPath.h"
#include "LibOrn/System/TemporaryOutputs.h"
#include "LibOrn/System/WorkBound.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace SVGSlicerFiles {

namespace {

unsigned svgColorByte(float c)
{
  // NaN and values outside 0 .. 1 are clamped, so the text keeps six digits.
  const float k = (c > 0.0f) ? std::min(c, 1.0f) : 0.0f;
  // Truncates, so 0.999 gives 254. The clamp has to come first, because converting a float outside
  // the range of unsigned is undefined.
  return unsigned(255.0f * k);
}

void writeSliceFile(const std::string &file, const t_Layer &layer, const LibOrn::Geometry::AAB<2, float> &box,
                    const t_Style &style)
{
  // Checked before the temporary file exists and before a brush number indexes the style arrays,
  // which hold c_NumBrushes entries.
  for (const auto &entry : layer) {
    if (entry.first < 0 || entry.first >= c_NumBrushes) {
      throw LibOrn::Errors::Fatal("[SVGSlicer] '%s': brush %d out of range 0 .. %d", file.c_str(),
                                  entry.first, c_NumBrushes - 1);
    }
  }
  const std::string tmp = LibOrn::System::File::createTemporaryFile(file + ".tmp-", "", file, "SVGSlicer");
  bool ok = false;
  {
    LibOrn::SvgHelpers::Svg svg(tmp, box, LibOrn::Math::Matrix4x4<float>(), "mm");
    if (svg.isOpen()) {
      // The map iterates in increasing brush number, and SVG paints later elements over earlier
      // ones, so a higher brush covers a lower one where they overlap.
      for (const auto &entry : layer) {
        const int b = entry.first;
        const std::string color = toHexString(style.colors[b]);
        const float width = style.strokeWidths[b];
        svg.setProperties(color, width == 0.0f ? color : std::string("none"), width);
        svg.startPolygon();
        for (const t_Polygon &poly : entry.second) {
          svg.startPolygonPath();
          for (const t_Point &p : poly) {
            svg.addPoint(p.x, p.y);
          }
          svg.endPolygonPath();
        }
        svg.endPolygon();
      }
      ok = svg.finish();
    }
  }
  if (!ok || LibOrn::System::File::renameTemporary(tmp, file) != 0) {
    // Saved at once, since removing the temporary file may change errno. The value 0 means that no
    // system call left a reason.
    const int err = errno;
    LibOrn::System::File::removeTemporary(tmp);
    throw LibOrn::Errors::Fatal("[SVGSlicer] cannot write '%s': %s", file.c_str(),
                                err != 0 ? std::strerror(err) : "write failed");
  }
}

} // namespace

std::string toHexString(LibOrn::Math::Tuple<float, 3> c)
{
  // Each byte is at most 255, so the three channels cannot run into each other; the padding to six
  // digits keeps leading zeros, as in #0000ff for pure blue.
  const unsigned v = (svgColorByte(c[0]) << 16) | (svgColorByte(c[1]) << 8) | svgColorByte(c[2]);
  char buf[16];
  std::snprintf(buf, sizeof(buf), "#%06x", v);
  return buf;
}

std::string sliceFolder(const std::string &output, const std::string &name)
{
  std::filesystem::path p = std::filesystem::path(output) / name;
  return p.string() + "_slices_SVG";
}

std::string sliceFile(const std::string &folder, const std::string &name, int k)
{
  std::filesystem::path p = std::filesystem::path(folder) / name;
  return p.string() + "_slice_" + std::to_string(k) + ".svg";
}

bool isSliceFileName(const std::string &name, const std::string &file)
{
  const std::string head = name + "_slice_";
  // The length test demands at least one digit and keeps the subtraction of 4 from wrapping. For
  // the name "cube", "cube_slice_.svg" has 15 characters and is refused, while "cube_slice_7.svg"
  // has 16 and goes on.
  if (file.size() <= head.size() + 4 || file.compare(0, head.size(), head) != 0 ||
      file.compare(file.size() - 4, 4, ".svg") != 0) {
    return false;
  }
  // The first character after the head that is not a digit must be the dot of the ending:
  // "cube_slice_1a.svg" stops at the "a" and is refused.
  return file.find_first_not_of("0123456789", head.size()) == file.size() - 4;
}

float strokeMargin(const float *strokeWidths)
{
  float m = 0.0f;
  for (int b = 0; b < c_NumBrushes; ++b) {
    if (strokeWidths[b] > m) {
      m = strokeWidths[b];
    }
  }
  return m;
}

int saveSlices(const std::string &folder, const std::string &name, const t_Layers &layers,
               LibOrn::Geometry::AAB<2, float> box, const t_Style &style, int first)
{
  const float m = strokeMargin(style.strokeWidths);
  // A stroke reaches half its width to either side of its line, so growing by the full width
  // leaves room: with a largest width of 2, a box from 0 to 10 becomes -2 to 12.
  box.mins.x -= m;
  box.mins.y -= m;
  box.maxs.x += m;
  box.maxs.y += m;
  int k = first;
  for (const t_Layer &layer : layers) {
    // A stack of thousands of slices is written in one step: the job's time
    // bound is checked between its files.
    LibOrn::System::WorkBound::check();
    // Cleared for each file, so that a stale error from earlier work is not reported as the cause
    // of a failed write.
    errno = 0;
    writeSliceFile(sliceFile(folder, name, k), layer, box, style);
    ++k;
  }
  return k;
}

int saveSliceStack(const std::string &folder, const std::string &name, const t_Layers &layers,
                   const LibOrn::Geometry::AAB<2, float> &box, const t_Style &style, int first)
{
  // The output folder named by the user may not exist yet: what is made for
  // it goes again when no stack comes (a stop at the bound, a full disk).
  LibOrn::System::File::OutputFolders made;
  try {
    made.makeAbove(folder);
  } catch (const LibOrn::Errors::Fatal &e) {
    throw LibOrn::Errors::Fatal("[SVGSlicer] cannot create the folder '%s': %s", folder.c_str(), e.message());
  }
  // Refused before anything is written: the stack would not take the place.
  const auto own = [&name](const std::string &file) { return isSliceFileName(name, file); };
  const std::string why = LibOrn::System::File::whyNotReplaceableByFolder(folder, own);
  if (!why.empty()) {
    throw LibOrn::Errors::Fatal("[SVGSlicer] cannot write the folder '%s': %s", folder.c_str(), why.c_str());
  }
  std::string staging;
  int next = first;
  try {
    staging = LibOrn::System::File::createTemporaryFolder(folder, own, "SVGSlicer");
    next = saveSlices(staging, name, layers, box, style, first);
  } catch (...) {
    // staging is still empty when creating the folder was what failed. Catching everything covers
    // exceptions from the time bound check too, and the bare throw passes them on with their type.
    if (!staging.empty()) {
      LibOrn::System::File::removeTemporary(staging);
    }
    throw;
  }
  LibOrn::System::File::publishFolder(staging, folder, own, "SVGSlicer");
  // Has to follow publishFolder: called earlier, it would keep the newly made parent folders even
  // when publishing fails.
  made.landed();
  return next;
}

} // namespace SVGSlicerFiles
