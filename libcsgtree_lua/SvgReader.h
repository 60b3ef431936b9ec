#pragma once
// A reader of vector drawings (SVG) into filled and stroked shapes whose
// paths are chains of cubic Bezier segments in millimetres.
//
// Reads path data (M L H V C S Q T A Z, absolute and relative), the basic
// shapes (rect with rounded corners, circle, ellipse, line, polyline,
// polygon), nested group transforms, the presentation attributes and the
// `style` attribute for fill, stroke and stroke-width, and the units of the
// root's width and height with its viewBox.  Lines and quadratic segments
// become cubic segments; arcs become cubic segments of at most a quarter
// turn.  What is inside defs, symbols, masks, clip paths, patterns and
// markers is not drawn.  Gradients and patterns are paints of another kind
// than a plain colour.  The drawing is outside input: malformed text raises
// Fatal and never reads past the text.

#include "LibOrn/Math/Tuple.h"

#include <cstdint>
#include <string>
#include <vector>

struct t_SvgPaint
{
  enum e_Kind : int
  {
    e_None = 0,
    e_Color = 1,
    e_Other = 2
  };
  int kind = e_None;
  uint32_t color = 0; // red in the lowest byte, then green and blue
};

struct t_SvgShape
{
  t_SvgPaint fill;
  t_SvgPaint stroke;
  float strokeWidth = 1.0f; // mm
  // Each path: its first point, then three points (two control points and
  // the end point) per cubic segment.
  std::vector<std::vector<LibOrn::Math::v2f>> paths;
};

struct t_SvgDrawing
{
  float width = 0.0f, height = 0.0f; // mm
  std::vector<t_SvgShape> shapes;
};

// Parses the text of a drawing; pixel units convert to millimetres at dpi,
// a positive finite number (Fatal otherwise).  Fatal "<what is wrong> (line
// <n>)" for text that is not a drawing.
t_SvgDrawing parseSvg(const std::string &text, float dpi);

// Appends the end points of the flat enough halves of one cubic segment
// (flatness below tolerance), dropping pieces past ten halvings.
void svgFlattenCubicBezier(std::vector<LibOrn::Math::v2f> &points, float x1, float y1, float x2, float y2,
                           float x3, float y3, float x4, float y4, float tolerance, int level);
