#pragma once
// The files of the SVG slice-stack service: one folder per run,
// "<output>/<name>_slices_SVG", holding "<name>_slice_<k>.svg" for every
// kept layer k = 0, 1, ... (plain decimal).  Each file draws the layer's
// polygons in millimetres, one path element per brush in increasing brush
// number, all polygons of a brush as subpaths under the nonzero rule; a
// brush of stroke width 0 is filled in its colour, any other width (NaN
// included) draws outlines only.  Every file of a run has the same view
// box: the box of all layers grown by the largest stroke width.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"

#include <map>
#include <string>
#include <vector>

namespace SVGSlicerFiles {

typedef LibOrn::Math::Tuple<float, 2> t_Point;         // mm
typedef std::vector<t_Point> t_Polygon;                // closed, first point not repeated
typedef std::map<int, std::vector<t_Polygon>> t_Layer; // brush 0 .. 255 -> its polygons
typedef std::vector<t_Layer> t_Layers;

static const int c_NumBrushes = 256;

// "#rrggbb" of a colour whose components lie in 0 .. 1: each truncated
// 255 * c, lowercase hexadecimal.  (1, 0.5, 0) gives "#ff7f00".
// Components outside 0 .. 1 (or NaN) are clamped first.
std::string toHexString(LibOrn::Math::Tuple<float, 3> c);

// "<output>/<name>_slices_SVG" (the output folder joined as a path; an
// empty output gives the folder relative to the working folder).
std::string sliceFolder(const std::string &output, const std::string &name);
// "<folder>/<name>_slice_<k>.svg".
std::string sliceFile(const std::string &folder, const std::string &name, int k);

// Whether `file` (a bare name) is "<name>_slice_<decimal digits>.svg".
bool isSliceFileName(const std::string &name, const std::string &file);

// What a run draws with.
struct t_Style
{
  const float *strokeWidths = nullptr;                   // c_NumBrushes widths in mm (px units)
  const LibOrn::Math::Tuple<float, 3> *colors = nullptr; // c_NumBrushes colours, components 0 .. 1
};

// The largest of 0 and the c_NumBrushes stroke widths (NaN widths count as 0).
float strokeMargin(const float *strokeWidths);

// Writes one file per layer, numbered from `first`, into `folder` (which
// must exist), and returns the number of the next file.  `box` is the box
// of all layers; it is grown by strokeMargin on every side.  Each file is
// written under a temporary name and renamed when complete.  Throws
// LibOrn::Errors::Fatal naming the file when one cannot be written; the
// files written before it stay.  Brushes outside 0 .. 255 are refused the
// same way before their file is written.
int saveSlices(const std::string &folder, const std::string &name, const t_Layers &layers,
               LibOrn::Geometry::AAB<2, float> box, const t_Style &style, int first);

// Writes the whole stack as the folder `folder` (saveSlices into a new
// folder beside it, renamed into place once complete), so that a failure
// (a full disk) never leaves part of a stack under the folder's name.  An
// older stack of that name (a folder holding only slice files of `name`)
// is replaced; anything else bearing the name (a file, a link, a folder
// with other files) is refused before anything is written.  Returns the
// number of the next file.  Throws LibOrn::Errors::Fatal naming the folder
// or the file; `folder` is then as it was and no temporary folder remains.
// The missing folders above `folder` are made first.
int saveSliceStack(const std::string &folder, const std::string &name, const t_Layers &layers,
                   const LibOrn::Geometry::AAB<2, float> &box, const t_Style &style, int first);

} // namespace SVGSlicerFiles
