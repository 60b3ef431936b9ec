#pragma once
// A small reader of laser G-code for the tests: it knows nothing of the
// writer and rebuilds the cut paths from the moves alone, as a controller
// would.  G0 starts a path at its point; G1 with a coordinate cuts to it;
// G1 with F only sets the feed.  Every number is read with strtod.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace LaserGCodeReader {

struct t_Point
{
  double x = 0, y = 0;
};

struct t_Path
{
  std::vector<t_Point> points; // the travel target, then every cut point
  double travelFeed = 0;       // F of the G0
  double cutFeed = 0;          // last F before the cuts
  std::vector<double> powers;  // S of every cut
};

struct t_Program
{
  std::vector<std::string> lines;
  std::vector<t_Path> paths;
  std::string error; // empty when every line was understood
};

// Value of the word starting with `letter` in `words`; false when absent or
// not a whole number.
inline bool word(const std::vector<std::string> &words, char letter, double &v)
{
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].size() > 1 && words[i][0] == letter) {
      char *end = nullptr;
      v = std::strtod(words[i].c_str() + 1, &end);
      return end != nullptr && *end == '\0';
    }
  }
  return false;
}

inline t_Program read(const std::string &text)
{
  t_Program p;
  std::istringstream in(text);
  std::string line;
  double feed = 0;
  while (std::getline(in, line)) {
    p.lines.push_back(line);
    if (line.empty() || line[0] == ';') {
      continue;
    }
    std::istringstream ws(line);
    std::vector<std::string> words;
    std::string w;
    while (ws >> w) {
      words.push_back(w);
    }
    double x = 0, y = 0, f = 0, s = 0;
    const bool hasXY = word(words, 'X', x) && word(words, 'Y', y);
    if (words[0] == "G0") {
      if (!hasXY) {
        p.error = "G0 without X and Y: " + line;
        continue;
      }
      if (x == 0 && y == 0 && !word(words, 'F', f)) {
        continue; // the closing return to the origin
      }
      t_Path path;
      path.points.push_back({x, y});
      word(words, 'F', path.travelFeed);
      p.paths.push_back(path);
    } else if (words[0] == "G1") {
      if (word(words, 'F', f)) {
        feed = f;
        if (!p.paths.empty()) {
          p.paths.back().cutFeed = f;
        }
      }
      if (hasXY) {
        if (p.paths.empty() || !word(words, 'S', s)) {
          p.error = "cut without a path or a power: " + line;
          continue;
        }
        p.paths.back().points.push_back({x, y});
        p.paths.back().powers.push_back(s);
        p.paths.back().cutFeed = feed;
      }
    } else if (words[0] != "G21" && words[0] != "G90" && words[0] != "G92") {
      p.error = "unknown command: " + line;
    }
  }
  return p;
}

// Signed area (shoelace) of a closed path whose last point repeats the first.
inline double area(const t_Path &path)
{
  double a = 0;
  for (size_t i = 0; i + 1 < path.points.size(); ++i) {
    a += path.points[i].x * path.points[i + 1].y - path.points[i + 1].x * path.points[i].y;
  }
  return 0.5 * a;
}

// Extents of a path (mm).
struct t_Extent
{
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

inline t_Extent extent(const t_Path &path)
{
  t_Extent e;
  for (const t_Point &q : path.points) {
    e.x0 = q.x < e.x0 ? q.x : e.x0;
    e.y0 = q.y < e.y0 ? q.y : e.y0;
    e.x1 = q.x > e.x1 ? q.x : e.x1;
    e.y1 = q.y > e.y1 ? q.y : e.y1;
  }
  return e;
}

// Even-odd rule; a point on an edge counts either way.
inline bool insidePoint(const t_Path &path, const t_Point &q)
{
  bool in = false;
  const std::vector<t_Point> &v = path.points;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    if ((v[i].y > q.y) != (v[j].y > q.y) &&
        q.x < (v[j].x - v[i].x) * (q.y - v[i].y) / (v[j].y - v[i].y) + v[i].x) {
      in = !in;
    }
  }
  return in;
}

// True when every point of `inner` lies inside `outer`.
inline bool inside(const t_Path &inner, const t_Path &outer)
{
  for (const t_Point &q : inner.points) {
    if (!insidePoint(outer, q)) {
      return false;
    }
  }
  return !inner.points.empty() && !outer.points.empty();
}

// Pairs (inner, outer) of nested paths, and how many of them are cut outer first.
struct t_Nesting
{
  int pairs = 0;
  int outerFirst = 0;
};

inline t_Nesting nesting(const std::vector<t_Path> &paths)
{
  t_Nesting n;
  for (size_t i = 0; i < paths.size(); ++i) {
    for (size_t j = 0; j < paths.size(); ++j) {
      if (i != j && inside(paths[j], paths[i])) {
        ++n.pairs;
        n.outerFirst += i < j ? 1 : 0;
      }
    }
  }
  return n;
}

inline bool closed(const t_Path &path)
{
  return path.points.size() >= 4 && path.points.front().x == path.points.back().x &&
         path.points.front().y == path.points.back().y;
}

} // namespace LaserGCodeReader
