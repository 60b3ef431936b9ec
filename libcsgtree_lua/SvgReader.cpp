/*
 * Turns SVG text into filled and stroked shapes whose outlines are chains of cubic Bezier points
 * in millimetres. parseSvg checks the dpi and runs one SvgParser, which goes from one '<' to the
 * next, reads the tag and hands opening tags to element. Styles are inherited through m_Stack:
 * element copies the top entry, applies the attributes and pushes the result unless the tag closes
 * itself. Outlines are built by PathBuilder, which works in user units and transforms points as it
 * stores them. The root svg element must precede the shapes because it sets their scale.
 * svgFlattenCubicBezier stands apart and turns one cubic into line points.
 */
#include "libcsgtree_lua/SvgReader.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

using LibOrn::Math::v2f;

namespace {

// The most points a drawing may give (its paths are read into memory).
const size_t c_MaxSvgPoints = size_t(1) << 24;
// The deepest nesting of elements.
const size_t c_MaxSvgDepth = 512;
const double c_Kappa = 0.5522847498307936; // cubic approximation of a quarter circle
const double c_Pi = 3.14159265358979323846;

// An affine transform: x' = a x + c y + e, y' = b x + d y + f.
struct t_Affine
{
  // The defaults are the identity. The field order is that of matrix(a b c d e f), which
  // parseTransform relies on when it fills the struct by position.
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  t_Affine operator*(const t_Affine &o) const // this after o
  {
    // With translate(10, 0) as this and scale(2) as o, the point (1, 0) goes to (12, 0); the other
    // order would give (22, 0).
    t_Affine r;
    r.a = a * o.a + c * o.b;
    r.b = b * o.a + d * o.b;
    r.c = a * o.c + c * o.d;
    r.d = b * o.c + d * o.d;
    r.e = a * o.e + c * o.f + e;
    r.f = b * o.e + d * o.f + f;
    return r;
  }
  v2f apply(double x, double y) const { return v2f(float(a * x + c * y + e), float(b * x + d * y + f)); }
  // Square root of the area factor, used to scale stroke widths: scale(2, 8) gives 4. A mirroring
  // transform has a negative determinant, so without fabs the root would be NaN.
  double scale() const { return std::sqrt(std::fabs(a * d - b * c)); }
};

// Drawing state that an element passes to its children. Each open element holds its own copy, so
// what a child changes is gone once its end tag pops the entry.
struct t_Style
{
  t_Affine transform;
  t_SvgPaint fill{t_SvgPaint::e_Color, 0};
  t_SvgPaint stroke;
  double strokeWidth = 1.0;
  bool hidden = false; // inside an element whose content is not drawn
};

typedef std::map<std::string, std::string> t_Attributes;

class SvgParser
{
public:
  SvgParser(const std::string &text, float dpi) : m_Text(text), m_Dpi(dpi) {}

  t_SvgDrawing parse();

private:
  [[noreturn]] void fail(const char *what) const
  {
    // Counts the newlines before m_Pos. While element runs, m_Pos is already past the tag, so an
    // error raised there names the line on which the tag ends.
    const long line =
        1 + long(std::count(m_Text.begin(), m_Text.begin() + long(std::min(m_Pos, m_Text.size())), '\n'));
    throw LibOrn::Errors::Fatal("%s (line %ld)", what, line);
  }
  bool startsWith(const char *s) const { return m_Text.compare(m_Pos, std::strlen(s), s) == 0; }
  void skipPast(const char *s)
  {
    const size_t at = m_Text.find(s, m_Pos);
    if (at == std::string::npos) {
      fail("unterminated markup");
    }
    m_Pos = at + std::strlen(s);
  }
  void readTag(std::string &name, t_Attributes &attrs, bool &closing, bool &selfClosing);
  void element(const std::string &name, const t_Attributes &attrs, bool selfClosing);
  void applyAttributes(const t_Attributes &attrs, t_Style &style) const;
  void applyProperty(const std::string &key, const std::string &value, t_Style &style) const;
  double length(const std::string &v, double percentOf) const;
  void rootSize(const t_Attributes &attrs);
  void addShape(const t_Style &style, std::vector<std::vector<v2f>> &paths);
  void pathData(const std::string &d, const t_Affine &m, std::vector<std::vector<v2f>> &paths);
  // The total runs over the whole drawing, so many small paths add up to the limit just as one
  // large path does.
  void countPoints(size_t n)
  {
    m_Points += n;
    if (m_Points > c_MaxSvgPoints) {
      fail("the drawing has more points than can be read");
    }
  }

  // Held by reference: the text must outlive the parser. parseSvg meets this by creating and using
  // the parser within one expression.
  const std::string &m_Text;
  double m_Dpi;
  size_t m_Pos = 0;
  size_t m_Points = 0;
  bool m_SeenRoot = false;
  std::vector<t_Style> m_Stack;
  // Names of the open elements, pushed and popped together with m_Stack, which holds one more
  // entry at its bottom for the defaults.
  std::vector<std::string> m_Open;
  t_SvgDrawing m_Drawing;
};

// ---- Numbers and lists ------------------------------------------------------

bool isNumberStart(char c)
{
  return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
}

// Reads one number at s[pos] (after separators); false when there is none.
bool readNumber(const std::string &s, size_t &pos, double &out)
{
  // Numbers may touch each other: "10-5" reads as 10 and -5, and "1.5.5" as 1.5 and .5. When the
  // answer is false, out is unchanged, but pos may have moved past separators.
  while (pos < s.size() && (std::isspace(static_cast<unsigned char>(s[pos])) || s[pos] == ',')) {
    ++pos;
  }
  if (pos >= s.size() || !isNumberStart(s[pos])) {
    return false;
  }
  size_t end = pos;
  if (s[end] == '+' || s[end] == '-') {
    ++end;
  }
  bool dot = false, digits = false;
  while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || (s[end] == '.' && !dot))) {
    dot = dot || s[end] == '.';
    digits = digits || s[end] != '.';
    ++end;
  }
  if (!digits) {
    return false;
  }
  // The exponent is taken only when a digit follows. In "2em" the number therefore ends after the
  // 2 and length still finds the unit "em".
  if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
    size_t e = end + 1;
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) {
      ++e;
    }
    if (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) {
      while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) {
        ++e;
      }
      end = e;
    }
  }
  out = std::strtod(s.substr(pos, end - pos).c_str(), nullptr);
  // A value too large for a double, such as 1e999, comes back from strtod as infinity and is
  // replaced by 0.
  if (!std::isfinite(out)) {
    out = 0.0;
  }
  pos = end;
  return true;
}

// Reads up to the first text that is neither a number nor a separator, holding at most 4096
// values; whatever follows is ignored without an error.
std::vector<double> numbers(const std::string &s)
{
  std::vector<double> out;
  size_t pos = 0;
  double v = 0.0;
  while (readNumber(s, pos, v) && out.size() < 4096) {
    out.push_back(v);
  }
  return out;
}

std::string trim(const std::string &s)
{
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) {
    ++a;
  }
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) {
    --b;
  }
  return s.substr(a, b - a);
}

std::string lower(std::string s)
{
  for (char &c : s) {
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

// ---- Colours and transforms -------------------------------------------------

uint32_t rgb(int r, int g, int b)
{
  // Red sits in the low byte: orange (255, 165, 0) packs to 0x00A5FF. Nothing is masked here, so
  // each channel must already lie in 0..255.
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

t_SvgPaint parsePaint(const std::string &text, const t_SvgPaint &inherited)
{
  static const std::map<std::string, uint32_t> c_Named{
      {"black", rgb(0, 0, 0)},          {"white", rgb(255, 255, 255)},  {"red", rgb(255, 0, 0)},
      {"lime", rgb(0, 255, 0)},         {"green", rgb(0, 128, 0)},      {"blue", rgb(0, 0, 255)},
      {"yellow", rgb(255, 255, 0)},     {"cyan", rgb(0, 255, 255)},     {"aqua", rgb(0, 255, 255)},
      {"magenta", rgb(255, 0, 255)},    {"fuchsia", rgb(255, 0, 255)},  {"gray", rgb(128, 128, 128)},
      {"grey", rgb(128, 128, 128)},     {"silver", rgb(192, 192, 192)}, {"maroon", rgb(128, 0, 0)},
      {"olive", rgb(128, 128, 0)},      {"purple", rgb(128, 0, 128)},   {"teal", rgb(0, 128, 128)},
      {"navy", rgb(0, 0, 128)},         {"orange", rgb(255, 165, 0)},   {"brown", rgb(165, 42, 42)},
      {"pink", rgb(255, 192, 203)},     {"gold", rgb(255, 215, 0)},     {"darkgray", rgb(169, 169, 169)},
      {"lightgray", rgb(211, 211, 211)}};
  const std::string v = lower(trim(text));
  t_SvgPaint p;
  // These words keep the paint the caller passed in, which is the one the style holds so far.
  if (v.empty() || v == "inherit" || v == "currentcolor") {
    return inherited;
  }
  if (v == "none" || v == "transparent") {
    return p;
  }
  if (v.compare(0, 4, "url(") == 0) {
    p.kind = t_SvgPaint::e_Other;
    return p;
  }
  p.kind = t_SvgPaint::e_Color;
  if (v[0] == '#') {
    const std::string hex = v.substr(1);
    const bool valid = std::all_of(hex.begin(), hex.end(),
                                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    const unsigned long n = valid ? std::strtoul(hex.c_str(), nullptr, 16) : 0;
    if (valid && hex.size() == 3) {
      // A short digit is doubled by the factor 17 (0xf becomes 0xff): "#f80" gives 255, 136, 0.
      p.color = rgb(int((n >> 8) & 15) * 17, int((n >> 4) & 15) * 17, int(n & 15) * 17);
    } else if (valid && hex.size() == 6) {
      p.color = rgb(int((n >> 16) & 255), int((n >> 8) & 255), int(n & 255));
    }
    return p;
  }
  if (v.compare(0, 4, "rgb(") == 0) {
    const std::vector<double> c = numbers(v.substr(4));
    const bool percent = v.find('%') != std::string::npos;
    int ch[3] = {0, 0, 0};
    for (size_t i = 0; i < 3 && i < c.size(); ++i) {
      ch[i] = int(std::lround(std::min(255.0, std::max(0.0, percent ? c[i] * 2.55 : c[i]))));
    }
    p.color = rgb(ch[0], ch[1], ch[2]);
    return p;
  }
  const auto named = c_Named.find(v);
  // An unknown colour name paints black instead of failing the whole drawing.
  p.color = named != c_Named.end() ? named->second : 0;
  return p;
}

// Folds a list such as "translate(10,0) scale(2)" from left to right, so the last entry acts on a
// point first. An unknown name contributes the identity, and a missing parenthesis ends the list
// with what was read so far.
t_Affine parseTransform(const std::string &text)
{
  t_Affine m;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('(', pos);
    if (open == std::string::npos) {
      break;
    }
    const size_t close = text.find(')', open);
    if (close == std::string::npos) {
      break;
    }
    const std::string name = trim(text.substr(pos, open - pos));
    std::vector<double> v = numbers(text.substr(open + 1, close - open - 1));
    t_Affine t;
    // Padding to six values makes every index used below valid. The real count is kept in given,
    // because scale(2) applies 2 to both axes while scale(2, 0) does not.
    v.resize(std::max<size_t>(v.size(), 6), 0.0);
    const size_t given = numbers(text.substr(open + 1, close - open - 1)).size();
    // The name is searched for, not compared, because it may still carry the comma that separates
    // it from the previous entry.
    if (name.find("matrix") != std::string::npos) {
      t = t_Affine{v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name.find("translate") != std::string::npos) {
      t.e = v[0];
      t.f = v[1];
    } else if (name.find("scale") != std::string::npos) {
      t.a = v[0];
      t.d = given >= 2 ? v[1] : v[0];
    } else if (name.find("rotate") != std::string::npos) {
      const double r = v[0] * c_Pi / 180.0;
      t_Affine rot{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
      t_Affine to{1, 0, 0, 1, v[1], v[2]}, back{1, 0, 0, 1, -v[1], -v[2]};
      // Moves the centre to the origin, rotates and moves it back, so the centre stays fixed.
      // Without a given centre the padding makes both shifts the identity.
      t = to * rot * back;
    } else if (name.find("skewX") != std::string::npos) {
      t.c = std::tan(v[0] * c_Pi / 180.0);
    } else if (name.find("skewY") != std::string::npos) {
      t.b = std::tan(v[0] * c_Pi / 180.0);
    }
    m = m * t;
    pos = close + 1;
  }
  return m;
}

} // namespace

namespace {

// Builds the cubic chains of one element in user units, then placed by m.
class PathBuilder
{
public:
  explicit PathBuilder(const t_Affine &m) : m_M(m) {}

  void moveTo(double x, double y)
  {
    m_Paths.emplace_back();
    m_Closed = false;
    m_Start[0] = m_Cur[0] = x;
    m_Start[1] = m_Cur[1] = y;
    m_Paths.back().push_back(m_M.apply(x, y));
  }
  void cubicTo(double x1, double y1, double x2, double y2, double x, double y)
  {
    // After a close, or when nothing has been started, drawing opens a new chain at the current
    // point, so a closed chain is never extended.
    if (m_Paths.empty() || m_Closed) {
      moveTo(m_Cur[0], m_Cur[1]);
    }
    std::vector<v2f> &p = m_Paths.back();
    p.push_back(m_M.apply(x1, y1));
    p.push_back(m_M.apply(x2, y2));
    p.push_back(m_M.apply(x, y));
    m_Cur[0] = x;
    m_Cur[1] = y;
  }
  void lineTo(double x, double y)
  {
    // Controls at one and two thirds of the way make the cubic an evenly paced straight line: from
    // 0 to 9 they lie at 3 and 6.
    const double x0 = m_Cur[0], y0 = m_Cur[1];
    cubicTo(x0 + (x - x0) / 3.0, y0 + (y - y0) / 3.0, x - (x - x0) / 3.0, y - (y - y0) / 3.0, x, y);
  }
  void quadTo(double cx, double cy, double x, double y)
  {
    // Raises the quadratic to the identical cubic: with start 0, control 3 and end 6, the two
    // cubic controls are 2 and 4.
    const double x0 = m_Cur[0], y0 = m_Cur[1];
    cubicTo(x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x + 2.0 / 3.0 * (cx - x),
            y + 2.0 / 3.0 * (cy - y), x, y);
  }
  void arcTo(double rx, double ry, double angle, bool large, bool sweep, double x, double y);
  void close()
  {
    // The closing line is added only when the pen is away from the start, so an outline that
    // already returned there gets no zero-length segment.
    if (!m_Paths.empty() && (m_Cur[0] != m_Start[0] || m_Cur[1] != m_Start[1])) {
      lineTo(m_Start[0], m_Start[1]);
    }
    m_Cur[0] = m_Start[0];
    m_Cur[1] = m_Start[1];
    m_Closed = true;
  }
  double x() const { return m_Cur[0]; }
  double y() const { return m_Cur[1]; }

  // Each chain holds its start point followed by three points per segment (two controls and the
  // end), so n segments take 1 + 3n points.
  std::vector<std::vector<v2f>> m_Paths;

private:
  t_Affine m_M;
  // Pen position and chain start stay in user units, untransformed, since relative commands and
  // arc geometry are worked out before the transform applies.
  double m_Cur[2] = {0, 0};
  double m_Start[2] = {0, 0};
  bool m_Closed = false;
};

// The endpoint arc of the path data as cubic segments of at most a
// quarter turn (the centre form of the arc, as the drawing format defines it).
void PathBuilder::arcTo(double rx, double ry, double angle, bool large, bool sweep, double x, double y)
{
  const double x1 = m_Cur[0], y1 = m_Cur[1];
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if ((x1 == x && y1 == y)) {
    return;
  }
  if (rx < 1e-12 || ry < 1e-12) {
    lineTo(x, y);
    return;
  }
  const double phi = angle * c_Pi / 180.0, cp = std::cos(phi), sp = std::sin(phi);
  const double dx = (x1 - x) / 2.0, dy = (y1 - y) / 2.0;
  // Half the chord, turned into the axes of the ellipse. In this frame the rotation drops out and
  // only the two radii matter.
  const double xp = cp * dx + sp * dy, yp = -sp * dx + cp * dy;
  const double lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
  // The radii are too small to span the chord and grow until they just do. From (0, 0) to (4, 0)
  // with radii 1, lambda is 4 and both radii become 2, which puts the centre at (2, 0).
  if (lambda > 1.0) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const double den = rx * rx * yp * yp + ry * ry * xp * xp;
  double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  // Two ellipses with these radii pass through both end points, with centres on opposite sides of
  // the chord. The sign of coef picks the one that matches the two flags.
  if (large == sweep) {
    coef = -coef;
  }
  const double cxp = coef * rx * yp / ry, cyp = -coef * ry * xp / rx;
  const double cx = cp * cxp - sp * cyp + (x1 + x) / 2.0, cy = sp * cxp + cp * cyp + (y1 + y) / 2.0;
  const double t1 = std::atan2((yp - cyp) / ry, (xp - cxp) / rx);
  double dt = std::atan2((-yp - cyp) / ry, (-xp - cxp) / rx) - t1;
  // The difference of two atan2 values may run the wrong way round. A full turn is added or
  // removed so that dt is positive for a sweep and negative otherwise.
  if (sweep && dt < 0.0) {
    dt += 2.0 * c_Pi;
  } else if (!sweep && dt > 0.0) {
    dt -= 2.0 * c_Pi;
  }
  // One cubic per started quarter turn: a half circle takes 2. The small subtraction keeps
  // rounding noise in dt from adding a segment, and max keeps the division below valid for a tiny
  // arc.
  const int n = std::max(1, int(std::ceil(std::fabs(dt) / (c_Pi / 2.0) - 1e-9)));
  // k scales the tangents at both ends to the control points; for a quarter turn it is about
  // 0.5523. It has the sign of step, so it also serves arcs that run backwards.
  const double step = dt / n, k = 4.0 / 3.0 * std::tan(step / 4.0);
  auto point = [&](double t, double &px, double &py, double &tx, double &ty) {
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    px = cx + cp * ex - sp * ey;
    py = cy + sp * ex + cp * ey;
    const double dex = -rx * std::sin(t), dey = ry * std::cos(t);
    tx = cp * dex - sp * dey;
    ty = sp * dex + cp * dey;
  };
  for (int i = 0; i < n; ++i) {
    double ax, ay, atx, aty, bx, by, btx, bty;
    point(t1 + step * i, ax, ay, atx, aty);
    point(t1 + step * (i + 1), bx, by, btx, bty);
    // The computed end carries rounding error. Using the requested point keeps the pen exact,
    // which the equality tests in close and arcTo depend on.
    if (i == n - 1) {
      bx = x;
      by = y;
    }
    cubicTo(ax + k * atx, ay + k * aty, bx - k * btx, by - k * bty, bx, by);
  }
}

} // namespace

// Runs the commands of one path and appends its finished chains to paths. Data that cannot be read
// ends the loop without an error, and the segments built up to there are kept.
void SvgParser::pathData(const std::string &d, const t_Affine &m, std::vector<std::vector<v2f>> &paths)
{
  PathBuilder b(m);
  size_t pos = 0;
  char cmd = 0;
  double lastCtrl[2] = {0, 0};
  char lastCmd = 0;
  while (true) {
    while (pos < d.size() && (std::isspace(static_cast<unsigned char>(d[pos])) || d[pos] == ',')) {
      ++pos;
    }
    if (pos >= d.size()) {
      break;
    }
    if (std::isalpha(static_cast<unsigned char>(d[pos]))) {
      cmd = d[pos++];
      if (cmd == 'z' || cmd == 'Z') {
        b.close();
        lastCmd = 'Z';
        continue;
      }
    } else if (cmd == 0 || cmd == 'z' || cmd == 'Z') {
      break; // numbers without a command: the rest is not path data
    }
    static const std::string c_Commands = "MmLlHhVvCcSsQqTtAa";
    // Argument counts, parallel to the letters of c_Commands: 'a' is at index 17 and takes 7
    // values. A new command needs an entry in both, and array a must hold the largest count.
    static const int c_Counts[] = {2, 2, 2, 2, 1, 1, 1, 1, 6, 6, 4, 4, 4, 4, 2, 2, 7, 7};
    const size_t which = c_Commands.find(cmd);
    if (which == std::string::npos) {
      break; // an unknown command ends the path data, as an error would
    }
    double a[7];
    bool complete = true;
    for (int i = 0; i < c_Counts[which] && complete; ++i) {
      complete = readNumber(d, pos, a[i]);
    }
    if (!complete) {
      break;
    }
    const bool rel = std::islower(static_cast<unsigned char>(cmd)) != 0;
    // A relative command measures from the pen position before the segment. After a close that is
    // the start of the chain, since close moves the pen there.
    const double ox = rel ? b.x() : 0.0, oy = rel ? b.y() : 0.0;
    const char up = char(std::toupper(static_cast<unsigned char>(cmd)));
    const bool smoothCubic = lastCmd == 'C' || lastCmd == 'S', smoothQuad = lastCmd == 'Q' || lastCmd == 'T';
    // Mirrors the last control point at the pen. If a C ended at (10, 0) with second control (8,
    // 3), a following S starts with control (12, -3). It is used only directly after a command of
    // the same family; otherwise the pen position itself serves.
    const double rx = 2.0 * b.x() - lastCtrl[0], ry = 2.0 * b.y() - lastCtrl[1];
    switch (up) {
    case 'M':
      b.moveTo(ox + a[0], oy + a[1]);
      cmd = rel ? 'l' : 'L'; // further pairs are lines
      break;
    case 'L':
      b.lineTo(ox + a[0], oy + a[1]);
      break;
    case 'H':
      b.lineTo(ox + a[0], b.y());
      break;
    case 'V':
      b.lineTo(b.x(), oy + a[0]);
      break;
    case 'C':
      b.cubicTo(ox + a[0], oy + a[1], ox + a[2], oy + a[3], ox + a[4], oy + a[5]);
      lastCtrl[0] = ox + a[2];
      lastCtrl[1] = oy + a[3];
      break;
    case 'S':
      b.cubicTo(smoothCubic ? rx : b.x(), smoothCubic ? ry : b.y(), ox + a[0], oy + a[1], ox + a[2],
                oy + a[3]);
      lastCtrl[0] = ox + a[0];
      lastCtrl[1] = oy + a[1];
      break;
    case 'Q':
      b.quadTo(ox + a[0], oy + a[1], ox + a[2], oy + a[3]);
      lastCtrl[0] = ox + a[0];
      lastCtrl[1] = oy + a[1];
      break;
    case 'T': {
      const double cx = smoothQuad ? rx : b.x(), cy = smoothQuad ? ry : b.y();
      b.quadTo(cx, cy, ox + a[0], oy + a[1]);
      // The derived control is stored too, so that a run of T commands keeps mirroring from one
      // segment to the next.
      lastCtrl[0] = cx;
      lastCtrl[1] = cy;
      break;
    }
    case 'A':
      b.arcTo(a[0], a[1], a[2], a[3] != 0.0, a[4] != 0.0, ox + a[5], oy + a[6]);
      break;
    }
    lastCmd = up;
    countPoints(3);
  }
  for (std::vector<v2f> &p : b.m_Paths) {
    // A chain needs at least one segment, that is 4 points; a lone move leaves a single point and
    // is dropped.
    if (p.size() >= 4) {
      paths.push_back(std::move(p));
    }
  }
}

// Reads one tag and leaves m_Pos just past its '>', so parse can go on searching from there. Text
// that ends inside the tag raises an error.
void SvgParser::readTag(std::string &name, t_Attributes &attrs, bool &closing, bool &selfClosing)
{
  // At '<'.
  ++m_Pos;
  closing = m_Pos < m_Text.size() && m_Text[m_Pos] == '/';
  m_Pos += closing ? 1 : 0;
  const size_t start = m_Pos;
  while (m_Pos < m_Text.size() && !std::isspace(static_cast<unsigned char>(m_Text[m_Pos])) &&
         m_Text[m_Pos] != '>' && m_Text[m_Pos] != '/') {
    ++m_Pos;
  }
  name = m_Text.substr(start, m_Pos - start);
  // A namespace prefix ("svg:path") names the same element.
  const size_t colon = name.find(':');
  if (colon != std::string::npos) {
    name = name.substr(colon + 1);
  }
  selfClosing = false;
  while (true) {
    while (m_Pos < m_Text.size() && std::isspace(static_cast<unsigned char>(m_Text[m_Pos]))) {
      ++m_Pos;
    }
    if (m_Pos >= m_Text.size()) {
      fail("unterminated element");
    }
    if (m_Text[m_Pos] == '>') {
      ++m_Pos;
      return;
    }
    if (m_Text[m_Pos] == '/') {
      selfClosing = true;
      ++m_Pos;
      continue;
    }
    const size_t keyStart = m_Pos;
    while (m_Pos < m_Text.size() && m_Text[m_Pos] != '=' && m_Text[m_Pos] != '>' && m_Text[m_Pos] != '/' &&
           !std::isspace(static_cast<unsigned char>(m_Text[m_Pos]))) {
      ++m_Pos;
    }
    std::string key = m_Text.substr(keyStart, m_Pos - keyStart);
    while (m_Pos < m_Text.size() && std::isspace(static_cast<unsigned char>(m_Text[m_Pos]))) {
      ++m_Pos;
    }
    // An attribute without '=' is stored with an empty value. Its following character has not been
    // consumed, so the loop handles it as the start of the next item.
    if (m_Pos >= m_Text.size() || m_Text[m_Pos] != '=') {
      attrs[key] = "";
      continue;
    }
    ++m_Pos;
    while (m_Pos < m_Text.size() && std::isspace(static_cast<unsigned char>(m_Text[m_Pos]))) {
      ++m_Pos;
    }
    if (m_Pos >= m_Text.size() || (m_Text[m_Pos] != '"' && m_Text[m_Pos] != '\'')) {
      fail("attribute value without quotes");
    }
    const char quote = m_Text[m_Pos++];
    // Only the matching quote ends a value, so it may contain '>', '/' or the other kind of quote.
    // A repeated attribute keeps its last value.
    const size_t end = m_Text.find(quote, m_Pos);
    if (end == std::string::npos) {
      fail("unterminated attribute value");
    }
    attrs[key] = m_Text.substr(m_Pos, end - m_Pos);
    m_Pos = end + 1;
  }
}

// Converts a length to pixels at m_Dpi: "10mm" at 96 dpi is 10 * 96 / 25.4, about 37.8. Text
// without a number gives 0, a percentage is taken of percentOf, and a bare number or another unit
// passes unscaled.
double SvgParser::length(const std::string &v, double percentOf) const
{
  size_t pos = 0;
  double n = 0.0;
  if (!readNumber(v, pos, n)) {
    return 0.0;
  }
  const std::string unit = lower(trim(v.substr(pos)));
  if (unit == "mm") {
    return n * m_Dpi / 25.4;
  }
  if (unit == "cm") {
    return n * m_Dpi / 2.54;
  }
  if (unit == "in") {
    return n * m_Dpi;
  }
  if (unit == "pt") {
    return n * m_Dpi / 72.0;
  }
  if (unit == "pc") {
    return n * m_Dpi / 6.0;
  }
  if (unit == "em") {
    return n * 16.0;
  }
  if (unit == "%") {
    return n / 100.0 * percentOf;
  }
  return n;
}

void SvgParser::applyProperty(const std::string &key, const std::string &value, t_Style &style) const
{
  if (key == "fill") {
    style.fill = parsePaint(value, style.fill);
  } else if (key == "stroke") {
    style.stroke = parsePaint(value, style.stroke);
  } else if (key == "stroke-width") {
    style.strokeWidth = std::max(0.0, length(value, 0.0));
  } else if ((key == "display" && trim(value) == "none") ||
             (key == "visibility" && trim(value) == "hidden")) {
    style.hidden = true;
  }
}

void SvgParser::applyAttributes(const t_Attributes &attrs, t_Style &style) const
{
  for (const auto &a : attrs) {
    applyProperty(a.first, a.second, style);
  }
  // Declarations in style are applied after the plain attributes and so win over them: fill="red"
  // with style="fill:blue" paints blue.
  const auto st = attrs.find("style");
  if (st != attrs.end()) {
    size_t pos = 0;
    const std::string &text = st->second;
    while (pos < text.size()) {
      size_t end = text.find(';', pos);
      end = end == std::string::npos ? text.size() : end;
      const std::string item = text.substr(pos, end - pos);
      const size_t colon = item.find(':');
      if (colon != std::string::npos) {
        applyProperty(trim(item.substr(0, colon)), trim(item.substr(colon + 1)), style);
      }
      pos = end + 1;
    }
  }
  const auto tr = attrs.find("transform");
  if (tr != attrs.end()) {
    // The element's own transform goes on the right, so it acts on a point before those inherited
    // from its parents.
    style.transform = style.transform * parseTransform(tr->second);
  }
}

void SvgParser::rootSize(const t_Attributes &attrs)
{
  const auto get = [&](const char *k) {
    const auto it = attrs.find(k);
    return it == attrs.end() ? std::string() : it->second;
  };
  std::vector<double> vb = numbers(get("viewBox"));
  const bool hasBox = vb.size() == 4 && vb[2] > 0.0 && vb[3] > 0.0;
  // A missing size falls back to that of the viewBox, or to 100 pixels when there is no usable
  // one. Percentages refer to the same value.
  double w = get("width").empty() ? (hasBox ? vb[2] : 100.0) : length(get("width"), hasBox ? vb[2] : 100.0);
  double h = get("height").empty() ? (hasBox ? vb[3] : 100.0) : length(get("height"), hasBox ? vb[3] : 100.0);
  t_Affine m;
  if (hasBox) {
    // Maps the viewBox onto the page and its corner to the origin. With viewBox "0 0 192 96",
    // width 96 and height 48, the point (192, 96) lands on pixel (96, 48), which at 96 dpi is 25.4
    // x 12.7 mm.
    m = t_Affine{w / vb[2], 0, 0, h / vb[3], -vb[0] * w / vb[2], -vb[1] * h / vb[3]};
  }
  // Pixels become millimetres.
  const double mm = 25.4 / m_Dpi;
  m_Stack.back().transform = t_Affine{mm, 0, 0, mm, 0, 0} * m;
  m_Drawing.width = float(w * mm);
  m_Drawing.height = float(h * mm);
}

void SvgParser::addShape(const t_Style &style, std::vector<std::vector<v2f>> &paths)
{
  if (paths.empty() || style.hidden) {
    return;
  }
  t_SvgShape shape;
  shape.fill = style.fill;
  shape.stroke = style.stroke;
  // Points are already transformed, but the width is still in user units, so it needs the scale of
  // the same transform.
  shape.strokeWidth = float(style.strokeWidth * style.transform.scale());
  // The swap takes the points without copying them and leaves the caller's list empty.
  shape.paths.swap(paths);
  m_Drawing.shapes.push_back(std::move(shape));
}

void SvgParser::element(const std::string &name, const t_Attributes &attrs, bool selfClosing)
{
  static const char *const c_NotDrawn[] = {
      "defs", "symbol",   "mask",           "clipPath",       "pattern", "marker", "style",         "title",
      "desc", "metadata", "linearGradient", "radialGradient", "filter",  "text",   "foreignObject", "script"};
  t_Style style = m_Stack.back();
  if (name == "svg" && !m_SeenRoot) {
    m_SeenRoot = true;
    rootSize(attrs);
    // The copy above was made before rootSize changed the stack entry, so the new transform has to
    // be fetched again; otherwise the root and its children would stay in user units.
    style.transform = m_Stack.back().transform;
  }
  for (const char *n : c_NotDrawn) {
    // Such elements are still read and pushed, so their end tags match and their children inherit
    // hidden. A path inside defs therefore yields no shape.
    style.hidden = style.hidden || name == n;
  }
  applyAttributes(attrs, style);
  const auto num = [&](const char *k) {
    const auto it = attrs.find(k);
    return it == attrs.end() ? 0.0 : length(it->second, 0.0);
  };
  std::vector<std::vector<v2f>> paths;
  if (!style.hidden && m_SeenRoot) {
    if (name == "path") {
      const auto d = attrs.find("d");
      if (d != attrs.end()) {
        pathData(d->second, style.transform, paths);
      }
    } else if (name == "rect" || name == "circle" || name == "ellipse") {
      double x = num("x"), y = num("y"), w = num("width"), h = num("height");
      double rx = num("rx"), ry = num("ry");
      // Circles and ellipses become a rectangle whose corners are fully rounded: cx 10 with r 4
      // gives x 6 and width 8.
      if (name != "rect") {
        rx = name == "circle" ? num("r") : rx;
        ry = name == "circle" ? num("r") : ry;
        x = num("cx") - rx;
        y = num("cy") - ry;
        w = 2.0 * rx;
        h = 2.0 * ry;
      } else {
        // A single given radius serves both axes. With neither given both are 0 and the corners
        // are sharp.
        rx = attrs.count("rx") ? rx : ry;
        ry = attrs.count("ry") ? ry : rx;
      }
      // A radius is held to half the side so that opposite corners cannot overlap: rx 20 on a
      // width of 10 becomes 5.
      rx = std::min(std::max(rx, 0.0), w / 2.0);
      ry = std::min(std::max(ry, 0.0), h / 2.0);
      if (w > 0.0 && h > 0.0) {
        PathBuilder b(style.transform);
        // Runs once around from the end of the first corner. With zero radii each arc starts where
        // it ends and adds nothing, so a plain rectangle has 13 points: the start and four lines.
        b.moveTo(x + rx, y);
        b.lineTo(x + w - rx, y);
        b.arcTo(rx, ry, 0, false, true, x + w, y + ry);
        b.lineTo(x + w, y + h - ry);
        b.arcTo(rx, ry, 0, false, true, x + w - rx, y + h);
        b.lineTo(x + rx, y + h);
        b.arcTo(rx, ry, 0, false, true, x, y + h - ry);
        b.lineTo(x, y + ry);
        b.arcTo(rx, ry, 0, false, true, x + rx, y);
        paths.swap(b.m_Paths);
        countPoints(paths.back().size());
      }
    } else if (name == "line") {
      PathBuilder b(style.transform);
      b.moveTo(num("x1"), num("y1"));
      b.lineTo(num("x2"), num("y2"));
      paths.swap(b.m_Paths);
    } else if (name == "polyline" || name == "polygon") {
      const auto pts = attrs.find("points");
      const std::vector<double> v = pts == attrs.end() ? std::vector<double>() : numbers(pts->second);
      PathBuilder b(style.transform);
      // Coordinates are taken in pairs; an odd one left at the end is ignored.
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        if (i == 0) {
          b.moveTo(v[0], v[1]);
        } else {
          b.lineTo(v[i], v[i + 1]);
        }
      }
      if (name == "polygon" && v.size() >= 4) {
        b.close();
      }
      countPoints(v.size() * 3);
      for (std::vector<v2f> &p : b.m_Paths) {
        if (p.size() >= 4) {
          paths.push_back(std::move(p));
        }
      }
    }
  }
  addShape(style, paths);
  if (!selfClosing) {
    // The bottom entry counts too, so at most 511 elements can be open at once. A self-closing
    // element is not pushed and cannot fail here.
    if (m_Stack.size() >= c_MaxSvgDepth) {
      fail("elements nest too deep");
    }
    m_Stack.push_back(style);
    m_Open.push_back(name);
  }
}

t_SvgDrawing SvgParser::parse()
{
  // The bottom entry holds the defaults. It belongs to no element and is not popped, so
  // m_Stack.back() is valid throughout the parse.
  m_Stack.assign(1, t_Style());
  while (true) {
    const size_t lt = m_Text.find('<', m_Pos);
    if (lt == std::string::npos) {
      break;
    }
    m_Pos = lt;
    // Comments and CDATA must be tested before the plain "<!", since they may contain '>' and
    // would otherwise end too early.
    if (startsWith("<!--")) {
      skipPast("-->");
    } else if (startsWith("<![CDATA[")) {
      skipPast("]]>");
    } else if (startsWith("<?")) {
      skipPast("?>");
    } else if (startsWith("<!")) {
      skipPast(">");
    } else {
      std::string name;
      t_Attributes attrs;
      bool closing = false, selfClosing = false;
      readTag(name, attrs, closing, selfClosing);
      if (closing) {
        // Close up to the matching element; a stray end tag closes nothing.
        const auto it = std::find(m_Open.rbegin(), m_Open.rend(), name);
        // Pops one style per element down to and including the match. With svg, g and path open,
        // "</g>" pops two and leaves only svg in m_Open.
        for (auto n = m_Open.rbegin(); it != m_Open.rend() && n != it + 1; ++n) {
          m_Stack.pop_back();
        }
        if (it != m_Open.rend()) {
          m_Open.resize(size_t(m_Open.rend() - it) - 1);
        }
      } else {
        element(name, attrs, selfClosing);
      }
    }
  }
  if (!m_SeenRoot) {
    fail("no svg element");
  }
  return m_Drawing;
}

t_SvgDrawing parseSvg(const std::string &text, float dpi)
{
  // Written as a negated test so that NaN is refused along with zero, negative and infinite
  // values; the dpi is later used as a divisor.
  if (!(dpi > 0.0f && std::isfinite(dpi))) {
    throw LibOrn::Errors::Fatal("the dpi must be a positive number, not %g", double(dpi));
  }
  return SvgParser(text, dpi).parse();
}

// Appends line points for one cubic by halving it until each piece is flat. Only end points are
// added, so the caller supplies the first point itself.
void svgFlattenCubicBezier(std::vector<v2f> &points, float x1, float y1, float x2, float y2, float x3,
                           float y3, float x4, float y4, float tolerance, int level)
{
  if (level > 10) {
    return;
  }
  // Sums how far the controls are from even spacing along a straight line. For evenly spaced
  // points, as lineTo makes them, it is 0 apart from rounding, so any clearly positive tolerance
  // ends at once with one point.
  const float d = std::fabs(x1 + x3 - 2 * x2) + std::fabs(y1 + y3 - 2 * y2) + std::fabs(x2 + x4 - 2 * x3) +
                  std::fabs(y2 + y4 - 2 * y3);
  if (d < tolerance) {
    points.push_back(v2f(x4, y4));
    return;
  }
  // Halves the curve at its middle by repeated midpoints. For (0, 0), (0, 3), (3, 3), (3, 0) the
  // split point is (1.5, 2.25), and d falls from 12 to 2.25 for the first half.
  const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f, x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
  const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f, x123 = (x12 + x23) * 0.5f,
              y123 = (y12 + y23) * 0.5f;
  const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f, x1234 = (x123 + x234) * 0.5f,
              y1234 = (y123 + y234) * 0.5f;
  // The first half goes first so that points are appended in order along the curve. Both halves
  // share the split point, which only the first one can add as its end.
  svgFlattenCubicBezier(points, x1, y1, x12, y12, x123, y123, x1234, y1234, tolerance, level + 1);
  svgFlattenCubicBezier(points, x1234, y1234, x234, y234, x34, y34, x4, y4, tolerance, level + 1);
}
