/*
 * Streams SVG markup straight into one file, so elements appear in call order and nothing is
 * buffered for reordering. The constructor leaves a group element open, drawing calls append to
 * it, and finish() closes it, at the latest from the destructor. Stroke, fill and width are shared
 * state that writeStyle copies into an element as it starts, so changes made between startPath and
 * endPath affect only later elements.
 */
#include "LibOrn/Geometry/Svg.h"

#include "LibOrn/Errors/Fatal.h"

#include <locale>

namespace LibOrn {
namespace SvgHelpers {

using LibOrn::Math::Tuple;

namespace {
// Ends with the quote that closes the style attribute opened in writeStyle.
const char c_StyleTail[] = "px;stroke-linecap:butt;stroke-linejoin:miter;stroke-opacity:1\"\n";
}

Svg::Svg(const std::string &fname, LibOrn::Geometry::AAB<2, float> box,
         LibOrn::Math::Matrix4x4<float> transform, const char *units)
    : m_File(fname.c_str(), std::ios::out | std::ios::trunc), m_Stroke("#000000"), m_Width(1.0f),
      m_Fill("#ffffff"), m_Transform(transform), m_FileName(fname)
{
  if (!m_File.is_open()) {
    return;
  }
  // Numbers must use '.' whatever the program's global locale.
  m_File.imbue(std::locale::classic());
  m_File << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
         << "<!-- Created with LibOrn -->\n"
         << "<svg\n"
         << "   xmlns=\"http://www.w3.org/2000/svg\"\n"
         << "   baseProfile=\"full\"\n"
         << "   version=\"1.1\"\n";
  // A NaN bound fails these comparisons too, so such a box is treated as empty.
  if (box.mins.x < box.maxs.x && box.mins.y < box.maxs.y) {
    // Extents of the float box computed exactly, in double precision.
    const double w = double(box.maxs.x) - double(box.mins.x);
    const double h = double(box.maxs.y) - double(box.mins.y);
    // Mins (-5, 0) and maxs (15, 10) give viewBox="-5 0 20 10", and units "mm" then give
    // width="20mm".
    m_File << "   viewBox=\"" << box.mins.x << ' ' << box.mins.y << ' ' << w << ' ' << h << "\"\n";
    if (units != nullptr) {
      m_File << "   width=\"" << w << units << "\"\n";
      m_File << "   height=\"" << h << units << "\"\n";
    }
  }
  m_File << ">\n  <g id=\"layer1\">\n    ";
}

Svg::~Svg()
{
  finish();
}

bool Svg::finish()
{
  // A second call lands here and returns false, even if the first succeeded.
  if (!m_File.is_open()) {
    return false;
  }
  m_File << "</g>\n</svg>\n";
  m_File.close();
  // Closing flushes the buffer, so the state is read afterwards; stream error flags stick, so
  // earlier failed writes count as well.
  return !m_File.fail();
}

void Svg::requireOpen()
{
  // Drawing after finish() throws too, since the file is closed by then.
  if (!m_File.is_open()) {
    throw LibOrn::Errors::Fatal("[Svg] '%s': cannot write, the file could not be opened", m_FileName.c_str());
  }
}

void Svg::writeStyle(const char *fillRule)
{
  m_File << "style=\"fill:" << m_Fill << ";fill-rule:" << fillRule << ";stroke:" << m_Stroke
         << ";stroke-width:" << m_Width << c_StyleTail;
}

void Svg::setProperties(std::string stroke, std::string fill, float width)
{
  m_Stroke = std::move(stroke);
  m_Fill = std::move(fill);
  m_Width = width;
}

void Svg::startPath()
{
  requireOpen();
  m_File << "<path \n";
  writeStyle("nonzero");
  // SVG reads further coordinate pairs after M as line segments, so addPoint writes no command
  // letter.
  m_File << "d=\"M ";
}

void Svg::addPoint(float x, float y)
{
  requireOpen();
  const Tuple<float, 3> p = m_Transform.mulPoint(Tuple<float, 3>(x, y, 0.0f));
  m_File << p.x << ',' << p.y << ' ';
}

void Svg::endPath(bool open)
{
  requireOpen();
  if (!open) {
    m_File << "Z ";
  }
  m_File << "\"\n/>\n";
}

void Svg::startPolygon()
{
  requireOpen();
  m_File << "<path \n";
  writeStyle("nonzero");
  // No M yet: startPolygonPath writes one per contour, keeping all contours in a single d
  // attribute.
  m_File << "d=\"";
}

void Svg::startPolygonPath()
{
  requireOpen();
  m_File << "M ";
}

void Svg::endPolygonPath()
{
  requireOpen();
  m_File << "Z ";
}

void Svg::endPolygon()
{
  requireOpen();
  m_File << "\"\n/>\n";
}

void Svg::addCircle(float x, float y, float r)
{
  requireOpen();
  const Tuple<float, 3> p = m_Transform.mulPoint(Tuple<float, 3>(x, y, 0.0f));
  m_File << "<circle     ";
  writeStyle("evenodd");
  m_File << "    cx=\"" << p.x << "\"\n"
         << "    cy=\"" << p.y << "\"\n"
         << "    r=\"" << r << "\" />\n";
}

void Svg::addText(float x, float y, const char *text)
{
  requireOpen();
  const Tuple<float, 3> p = m_Transform.mulPoint(Tuple<float, 3>(x, y, 0.0f));
  m_File << "<text     style=\"fill:" << m_Fill << ";\"\n"
         << "    x=\"" << p.x << "\"\n"
         << "    y=\"" << p.y << "\"\n"
         << "        >" << (text != nullptr ? text : "") << "</text>";
}

} // namespace SvgHelpers
} // namespace LibOrn
