/*
 * Turns a drawn text description into a voxel grid with a palette, and lists the palette values an
 * exemplar lacks for a phase. Parsing has two stages: parseInto reads the lines and appends each
 * piece to one shared vector, recursing for includes, and parseExemplarDescriptionText then
 * measures the pieces, sizes the grid once and copies the rows in. Errors leave as Fatal where
 * they are found, so no partial grid is returned. exemplarProblems stands apart from this path and
 * only queries a finished Exemplar.
 */
#include "libpillars/ExemplarDescription.h"

#include "libpillars/Exemplar.h"
#include "libpillars/PillarsTables.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

using LibOrn::Errors::Fatal;

namespace PillarsBridges {

namespace {

// Rows hold palette values in file order. parseInto keeps the rows of a piece equally long, and
// the layout code relies on that when it takes the width from the first row.
struct t_Piece
{
  std::string name;
  bool alongY = false;
  std::vector<std::vector<uint8_t>> rows; // top row first
};

// The described file itself is depth 0, so a chain may reach depth 8 and the next include throws.
// This limit is what stops a file that includes itself.
const int c_MaxIncludeDepth = 8;

// `from` and `line` serve only the message: an empty `from` marks the file the caller asked for,
// otherwise they name the include line. An empty file gives an empty string, not an error here.
std::string readTextFile(const std::string &path, const std::string &from, int line)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (from.empty()) {
      throw Fatal("[pillarsgen] '%s': cannot open the file (%s)", path.c_str(), strerror(errno));
    }
    throw Fatal("[pillarsgen] '%s', line %d: cannot open the included file '%s'", from.c_str(), line,
                path.c_str());
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file in the root gives an empty string, so that folder + "/" + name still works: "/a.txt"
// including "b.txt" opens "/b.txt".
std::string folderOf(const std::string &path)
{
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// One token of a row as a palette value; false when it is none.
bool tokenValue(const std::string &t, uint8_t &v)
{
  if (t == ".") {
    v = e_PalEmpty;
  } else if (t == "#") {
    v = e_PalPart;
  } else if (t == "A") {
    v = e_PalAnchor;
  } else if (t == "F") {
    v = e_PalFoot;
  } else {
    // The length limit comes before stoi so that the number cannot overflow, and the digit test
    // refuses signs. Leading zeros pass: "007" is 7.
    if (t.empty() || t.size() > 3 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    const int n = std::stoi(t);
    // "250" is refused although "F" gives that value; 251 and 254 have no token at all.
    if (n >= int(e_PalFoot)) {
      return false;
    }
    v = uint8_t(n);
  }
  return true;
}

std::vector<std::string> splitWords(const std::string &line)
{
  std::vector<std::string> words;
  // Without "//" find returns npos and substr keeps the whole line. The cut applies to every line,
  // so an include path cannot contain a double slash.
  std::istringstream s(line.substr(0, line.find("//")));
  std::string w;
  while (s >> w) {
    words.push_back(w);
  }
  return words;
}

// Works in two states: while `open` is null it takes include and piece lines, otherwise the lines
// of the open piece. An include adds its pieces at the point where it stands, which fixes their
// order along x.
void parseInto(const std::string &text, const std::string &name, const std::string &folder, int depth,
               std::vector<t_Piece> &pieces)
{
  if (depth > c_MaxIncludeDepth) {
    throw Fatal("[pillarsgen] '%s': includes nested deeper than %d (a loop?)", name.c_str(),
                c_MaxIncludeDepth);
  }
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  // Points into `pieces`, whose growth could invalidate it. It stays valid because the vector
  // grows only while `open` is null: inside a piece, neither piece nor include lines are accepted.
  t_Piece *open = nullptr;
  bool haveView = false;
  int openLine = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::vector<std::string> w = splitWords(raw);
    if (w.empty()) {
      continue;
    }
    if (open == nullptr) {
      if (w[0] == "include" && w.size() == 2) {
        const std::string path = w[1][0] == '/' ? w[1] : folder + "/" + w[1];
        parseInto(readTextFile(path, name, lineNo), path, folderOf(path), depth + 1, pieces);
      } else if (w[0] == "piece" && w.size() == 2) {
        pieces.push_back(t_Piece());
        open = &pieces.back();
        open->name = w[1];
        haveView = false;
        openLine = lineNo;
      } else {
        throw Fatal("[pillarsgen] '%s', line %d: expected \"piece <name>\" or \"include <file>\", found '%s'",
                    name.c_str(), lineNo, raw.c_str());
      }
      continue;
    }
    // A second view line fails the !haveView test and falls through to the row code, where "view"
    // is refused as an unknown token.
    if (w[0] == "view" && w.size() == 2 && !haveView && (w[1] == "x" || w[1] == "y")) {
      open->alongY = w[1] == "y";
      haveView = true;
      continue;
    }
    if (w[0] == "end" && w.size() == 1) {
      if (!haveView || open->rows.empty()) {
        throw Fatal("[pillarsgen] '%s', line %d: piece '%s' needs a view and at least one row", name.c_str(),
                    lineNo, open->name.c_str());
      }
      open = nullptr;
      continue;
    }
    if (!haveView) {
      throw Fatal("[pillarsgen] '%s', line %d: piece '%s' must say \"view x\" or \"view y\" before its rows",
                  name.c_str(), lineNo, open->name.c_str());
    }
    std::vector<uint8_t> row;
    for (const std::string &t : w) {
      uint8_t v = 0;
      if (!tokenValue(t, v)) {
        throw Fatal("[pillarsgen] '%s', line %d: unknown token '%s' (use . # A F or a value 0..249)",
                    name.c_str(), lineNo, t.c_str());
      }
      row.push_back(v);
    }
    if (!open->rows.empty() && row.size() != open->rows.front().size()) {
      throw Fatal("[pillarsgen] '%s', line %d: row of %zu tokens in piece '%s', whose rows have %zu",
                  name.c_str(), lineNo, row.size(), open->name.c_str(), open->rows.front().size());
    }
    open->rows.push_back(row);
  }
  // `open` is local to each call, so an included file must close its own pieces. The message gives
  // the line where the piece began.
  if (open != nullptr) {
    throw Fatal("[pillarsgen] '%s', line %d: piece '%s' has no \"end\"", name.c_str(), openLine,
                open->name.c_str());
  }
}

// `v` must lie in 0..255 and `p` must hold 768 bytes; neither is checked.
void setColour(std::vector<uint8_t> &p, int v, uint8_t r, uint8_t g, uint8_t b)
{
  p[size_t(3 * v)] = r;
  p[size_t(3 * v + 1)] = g;
  p[size_t(3 * v + 2)] = b;
}

void colourList(std::vector<uint8_t> &p, const t_PalList &l, uint8_t r, uint8_t g, uint8_t b)
{
  for (uint8_t v : l) {
    setColour(p, v, r, g, b);
  }
}

} // namespace

t_SlabVox parseExemplarDescriptionText(const std::string &text, const std::string &name,
                                       const std::string &folder)
{
  std::vector<t_Piece> pieces;
  parseInto(text, name, folder, 0, pieces);
  if (pieces.empty()) {
    throw Fatal("[pillarsgen] '%s': no piece", name.c_str());
  }
  // Lay the pieces out along x, each at an even x after an empty column.
  std::vector<int> at;
  // x is the next free column and ends up as the width of the grid.
  int x = 0, depth = 1, height = 1;
  for (const t_Piece &p : pieces) {
    at.push_back(x);
    const int columns = int(p.rows.front().size());
    const int width = p.alongY ? 1 : columns;
    depth = std::max(depth, p.alongY ? columns : 1);
    height = std::max(height, int(p.rows.size()));
    // Adds the width and one empty column, then rounds up to even. Pieces 3 and 2 columns wide
    // start at 0 and 4: 0 + 3 + 1 = 4 stays, and 4 + 2 + 1 = 7 becomes 8, the grid width if no
    // piece follows.
    x += width + 1;
    x += x & 1;
  }
  // The grid grows as the product of the pieces' extents: bounded like any
  // voxel file before anything is allocated.
  if (uint64_t(x) * uint64_t(depth) * uint64_t(height) >= uint64_t(INT32_MAX)) {
    throw Fatal("[pillarsgen] '%s': the pieces need a grid of %d x %d x %d voxels, too large", name.c_str(),
                x, depth, height);
  }
  t_SlabVox v;
  v.size = {{x, depth, height}};
  v.cells.assign(size_t(x) * size_t(depth) * size_t(height), e_PalEmpty);
  for (size_t k = 0; k < pieces.size(); ++k) {
    const t_Piece &p = pieces[k];
    const int rows = int(p.rows.size());
    for (int r = 0; r < rows; ++r) {
      // Rows are stored top first while z grows upwards: of 3 rows, r = 0 lands at z = 2 and r = 2
      // at z = 0.
      const int z = rows - 1 - r;
      for (size_t c = 0; c < p.rows[size_t(r)].size(); ++c) {
        const int cx = p.alongY ? at[k] : at[k] + int(c);
        const int cy = p.alongY ? int(c) : 0;
        v.cells[size_t(cx) + size_t(x) * (size_t(cy) + size_t(depth) * size_t(z))] = p.rows[size_t(r)][c];
      }
    }
  }
  v.palette = exemplarPalette();
  return v;
}

t_SlabVox parseExemplarDescription(const std::string &path)
{
  return parseExemplarDescriptionText(readTextFile(path, "", 0), path, folderOf(path));
}

std::vector<uint8_t> exemplarPalette()
{
  std::vector<uint8_t> p(768, 0);
  // The grey ramp comes first so that values outside the families still get a colour. Later calls
  // overwrite it, and where two calls name the same value the last one wins.
  for (int v = 0; v < 256; ++v) {
    setColour(p, v, uint8_t(v), uint8_t(v), uint8_t(v));
  }
  setColour(p, 0, 40, 90, 200);   // bottom pillar
  setColour(p, 1, 70, 140, 230);  // pillar of tables 1
  setColour(p, 2, 110, 180, 250); // pillar of tables 2
  setColour(p, 3, 230, 140, 40);  // foot pillar
  colourList(p, pal_tables_1, 60, 170, 80);
  colourList(p, pal_tables_2, 40, 150, 150);
  colourList(p, pal_offsets_pbot, 150, 80, 190);
  colourList(p, pal_offsets_pt1, 170, 110, 210);
  colourList(p, pal_offsets_pt2, 190, 140, 230);
  colourList(p, pal_forks_pbot, 200, 200, 60);
  colourList(p, pal_forks_pt1, 220, 220, 90);
  colourList(p, pal_forks_pt2, 240, 240, 120);
  colourList(p, pal_bridges, 150, 100, 50);
  setColour(p, e_PalFoot, 250, 160, 60);
  setColour(p, e_PalContradiction, 255, 0, 255);
  setColour(p, e_PalAnchor, 220, 30, 30);
  setColour(p, e_PalPart, 170, 170, 170);
  setColour(p, e_PalBelow, 90, 60, 30);
  setColour(p, e_PalEmpty, 0, 0, 0);
  return p;
}

std::vector<std::string> exemplarProblems(const Exemplar &ex, int phase)
{
  std::vector<std::string> problems;
  const t_PhaseLists l = phaseLists(phase);
  // Being a set, it reports a value named by several lists once, and the problems come out in
  // ascending value.
  std::set<uint8_t> needed = {e_PalAnchor, e_PalPart, e_PalEmpty};
  for (const t_PalList *list : {&l.preserved, &l.forbidden, &l.seeds, &l.oddXYForbidden, &l.oddZForbidden}) {
    needed.insert(list->begin(), list->end());
  }
  const t_PalList rules = phaseRuleValues(phase);
  needed.insert(rules.begin(), rules.end());
  for (uint8_t v : needed) {
    if (!ex.hasValue(v)) {
      problems.push_back("no voxel of palette value " + std::to_string(int(v)));
    }
  }
  return problems;
}

} // namespace PillarsBridges
