#pragma once
// A streaming SVG writer: paths, filled polygons with holes, circles and
// text, written to one file as the calls come.
//
// Every point passes through the 4x4 transform given at construction
// (taken as (x, y, 0), like Matrix4x4::mulPoint, no division by w), so
// callers hand in their own units (millimetres, integer slice units).
// Circle radii, the view box and the width and height are not transformed.
// Numbers are written with 6 significant digits, general notation, in the
// "C" locale whatever the global locale.
//
// The caller pairs startPath/endPath and startPolygon/endPolygon; the
// writer keeps no element open itself.  The footer is written when the
// writer is destroyed.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"

#include <fstream>
#include <string>

namespace LibOrn {
namespace SvgHelpers {

class Svg
{
public:
  // Opens (truncates) fname and writes the header.  The view box, width and
  // height are written only when the box is not empty (min < max on both
  // axes); width and height only when units (e.g. "mm") is not null.  A
  // file that cannot be opened is not reported here: isOpen() tells, and
  // every element operation then throws Fatal naming the file.
  Svg(const std::string &fname, LibOrn::Geometry::AAB<2, float> box, LibOrn::Math::Matrix4x4<float> transform,
      const char *units);
  // Writes the footer (when the file is open) and closes the file.
  ~Svg();
  // Writes the footer and closes the file now; true when the file was open
  // and every byte reached it.  Later calls, and the destructor, do nothing.
  bool finish();

  Svg(const Svg &) = delete;
  Svg &operator=(const Svg &) = delete;

  bool isOpen() const { return m_File.is_open(); }

  // Stroke and fill colours (any SVG colour text, written unchanged) and the
  // stroke width in px, for the elements written after this call.
  // Initially "#000000", "#ffffff" and 1.
  void setProperties(std::string stroke, std::string fill, float width);
  // The stroke width alone (px), keeping the colours.
  void setStrokeWidth(float width) { m_Width = width; }

  // One path element: startPath, addPoint per point, endPath.  endPath(false)
  // closes the path ("Z "), endPath(true) leaves it open.
  void startPath();
  void addPoint(float x, float y);
  void endPath(bool open);

  // One path element of several closed contours, filled with the nonzero
  // rule (holes run opposite to their outer contour):
  // startPolygon, { startPolygonPath, addPoint..., endPolygonPath }, endPolygon.
  void startPolygon();
  void startPolygonPath();
  void endPolygonPath();
  void endPolygon();

  // A circle at (x, y) (transformed) of radius r (not transformed).
  void addCircle(float x, float y, float r);
  // Text at (x, y), written unchanged: the caller escapes XML characters.
  // A null text writes an empty element.
  void addText(float x, float y, const char *text);

private:
  void requireOpen();
  void writeStyle(const char *fillRule);

  std::ofstream m_File;
  std::string m_Stroke;
  float m_Width;
  std::string m_Fill;
  LibOrn::Math::Matrix4x4<float> m_Transform;
  std::string m_FileName;
};

} // namespace SvgHelpers
} // namespace LibOrn
