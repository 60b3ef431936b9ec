#pragma once
// A small, independent reader of the G-code that printers execute: G0/G1
// moves (X Y Z E F), G92 position resets, M82/M83 extrusion modes, and
// every other command skipped.  It knows nothing of the writer; tests use it
// to check what a printer would do with a file: where material goes, how
// much, and whether the filament ever runs backwards outside a retraction.

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace GCodeRead {

// One move as the printer executes it, in absolute millimetres.
struct t_Move
{
  double x0, y0, z0; // start
  double x1, y1, z1; // end
  double de;         // filament fed during the move (mm), negative when pulled back
  double feed;       // mm/min in force
  int line;          // 1-based line number
  bool xyMoves() const { return std::fabs(x1 - x0) > 1e-9 || std::fabs(y1 - y0) > 1e-9; }
  double length() const { return std::hypot(x1 - x0, y1 - y0); }
};

// A dwell (G4) and where the head stands through it.
struct t_Dwell
{
  double x, y, z;
  double seconds; // P milliseconds or S seconds
  size_t move;    // moves before it
  int line;
};

struct t_Program
{
  std::vector<t_Move> moves;
  std::vector<t_Dwell> dwells;
  std::vector<std::string> mcodes; // "M104", "M109 S210" ... in order
  int g92 = 0;
  int unknown = 0; // lines that are neither comments, moves, G92, G28, G4, G21, G90, G91 nor M-codes
};

// The value of word `letter` in `words` ("X12.5"), or false.
inline bool wordValue(const std::vector<std::string> &words, char letter, double &v)
{
  for (const std::string &w : words) {
    if (!w.empty() && w[0] == letter) {
      v = std::strtod(w.c_str() + 1, nullptr);
      return true;
    }
  }
  return false;
}

inline t_Program read(const std::string &text)
{
  t_Program prog;
  std::istringstream in(text);
  std::string line;
  double x = 0, y = 0, z = 0, e = 0, f = 0;
  bool relativeE = false, relativeXYZ = false;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t semi = line.find(';');
    if (semi != std::string::npos) {
      line.resize(semi);
    }
    std::istringstream ws(line);
    std::vector<std::string> words;
    std::string w;
    while (ws >> w) {
      words.push_back(w);
    }
    if (words.empty()) {
      continue;
    }
    const std::string &cmd = words[0];
    if (cmd == "G0" || cmd == "G1") {
      t_Move m{x, y, z, x, y, z, 0.0, f, number};
      double v = 0;
      if (wordValue(words, 'X', v)) {
        m.x1 = relativeXYZ ? x + v : v;
      }
      if (wordValue(words, 'Y', v)) {
        m.y1 = relativeXYZ ? y + v : v;
      }
      if (wordValue(words, 'Z', v)) {
        m.z1 = relativeXYZ ? z + v : v;
      }
      if (wordValue(words, 'F', v)) {
        f = v;
        m.feed = v;
      }
      if (wordValue(words, 'E', v)) {
        m.de = relativeE ? v : v - e;
        e = relativeE ? e + v : v;
      }
      x = m.x1;
      y = m.y1;
      z = m.z1;
      prog.moves.push_back(m);
    } else if (cmd == "G92") {
      double v = 0;
      if (wordValue(words, 'E', v)) {
        e = v;
      }
      if (wordValue(words, 'X', v)) {
        x = v;
      }
      if (wordValue(words, 'Y', v)) {
        y = v;
      }
      if (wordValue(words, 'Z', v)) {
        z = v;
      }
      ++prog.g92;
    } else if (cmd == "G90") {
      relativeXYZ = false;
    } else if (cmd == "G91") {
      relativeXYZ = true;
    } else if (cmd == "G28") {
      x = y = 0;
      double v = 0;
      if (!wordValue(words, 'X', v) && !wordValue(words, 'Y', v)) {
        z = 0;
      }
    } else if (cmd == "G4") {
      double v = 0;
      const double seconds = wordValue(words, 'P', v) ? v / 1000.0 : wordValue(words, 'S', v) ? v : 0.0;
      prog.dwells.push_back(t_Dwell{x, y, z, seconds, prog.moves.size(), number});
    } else if (cmd == "G21") {
    } else if (cmd[0] == 'M') {
      if (cmd == "M82") {
        relativeE = false;
      } else if (cmd == "M83") {
        relativeE = true;
      }
      prog.mcodes.push_back(line);
    } else {
      ++prog.unknown;
    }
  }
  return prog;
}

// Filament volume (mm^3) fed by the extruding moves (xy moves with E > 0).
inline double extrudedVolume(const t_Program &p, double filamentDiameter)
{
  double len = 0.0;
  for (const t_Move &m : p.moves) {
    if (m.de > 0.0 && m.xyMoves()) {
      len += m.de;
    }
  }
  return len * M_PI * filamentDiameter * filamentDiameter / 4.0;
}

// The extruding moves with an end farther than `half` from `centre` along x
// or y (a square part centred there), in file order.
inline std::vector<t_Move> extrusionsOutside(const t_Program &p, double centre, double half)
{
  std::vector<t_Move> out;
  for (const t_Move &m : p.moves) {
    if (m.de <= 0.0 || !m.xyMoves()) {
      continue;
    }
    for (double v : {m.x0, m.x1, m.y0, m.y1}) {
      if (std::fabs(v - centre) > half) {
        out.push_back(m);
        break;
      }
    }
  }
  return out;
}

} // namespace GCodeRead
