#pragma once
// Resolving a dexel buffer's raw fragment lists into brush events on the
// processor, as the resolve program does on the GPU: the same walk, the
// same csg() body (read from the very text the programs are compiled
// with), the same events, bit for bit.  A software renderer runs the
// resolve program pixel by pixel many times slower than the processor walks
// the lists, and needs a second table as large as the first to write into;
// here the events land in host memory, where the slicer reads them, and the
// raw table stays for the next tile.
//
// Free of OpenGL: the raw table is given as the words the buffer maps.

#include <cstdint>
#include <string>
#include <vector>

namespace Dexel {

// The csg() body of the walk programs, compiled for the processor: per
// brush, its expression over the per-CSG-id counters in postfix steps.
class CSGProgram
{
public:
  // Reads a csg() body as Dexel::csgBody builds it: "int val = empty;",
  // then lines "val = (EXPR) ? B : val;", then "return val;", EXPR made of
  // parentheses, "||", "&&", "!", "true", "false" and terms "Id[k]>c" with
  // 0 <= k < numCounters, B a brush 0 .. 255.  False, and the program left
  // empty, on any other text: the caller then resolves on the GPU.  Nesting
  // is read without recursion, however deep.
  bool parse(const std::string &body, int numCounters);
  // The brush the body returns for the counters (numCounters() of them):
  // that of the last line whose expression holds, 256 (no brush) when none.
  int brushAt(const int *counters) const
  {
    // The body assigns line after line: the last line that holds wins.
    // Most lines are one term, "(Id[k]>0)", read here without a call.
    for (size_t i = m_Lines.size(); i-- > 0;) {
      const t_Line &l = m_Lines[i];
      const t_Step &s = l.steps.front();
      if (l.steps.size() == 1 ? (s.kind == e_Term ? counters[s.a] > s.b : s.a != 0)
                              : evaluate(l.steps, counters)) {
        return l.brush;
      }
    }
    return c_NoBrush;
  }
  static constexpr int c_NoBrush = 256;
  int numCounters() const { return m_NumCounters; }

private:
  enum e_Step : uint8_t
  {
    e_Term,  // push counters[a] > b
    e_Const, // push a != 0
    e_Not,
    e_And,
    e_Or
  };
  struct t_Step
  {
    e_Step kind;
    int32_t a, b;
  };
  struct t_Line
  {
    int brush;
    std::vector<t_Step> steps;
  };
  // A line's postfix steps, over a stack of truth values.
  static bool evaluate(const std::vector<t_Step> &steps, const int *counters);
  std::vector<t_Line> m_Lines; // in the body's order
  int m_NumCounters = 0;
};

// Brush events of some rows of a tile in host memory, read as the slicer's
// record walks read the GPU's resolved table: first, next, depthRaw, data.
struct HostEvents
{
  // Set on the word of a pixel's last event.
  static constexpr uint32_t c_Last = 0x80000000u;
  unsigned int res = 0;  // pixels per row
  unsigned int y0 = 0;   // the first row held
  unsigned int rows = 0; // rows held: y0 .. y0 + rows - 1
  // Index of the first event of pixel x of row y0 + j at x + j res; 0: the
  // pixel has none.
  std::vector<uint32_t> heads;
  // Event i (from 1): words[2i] = (q << 1 | facing), c_Last on the last of
  // its pixel; words[2i + 1] = data.  A pixel's events follow one another.
  std::vector<uint32_t> words;

  // Pixel (x, y), y among the rows held.
  unsigned int first(unsigned int x, unsigned int y) const { return heads[size_t(x) + size_t(y - y0) * res]; }
  unsigned int next(unsigned int r) const { return (words[2 * size_t(r)] & c_Last) != 0 ? 0u : r + 1u; }
  unsigned int depthRaw(unsigned int r) const { return (words[2 * size_t(r)] & ~c_Last) >> 1; }
  unsigned int facing(unsigned int r) const { return words[2 * size_t(r)] & 1u; }
  unsigned int data(unsigned int r) const { return words[2 * size_t(r) + 1]; }
  size_t events() const { return words.empty() ? 0 : words.size() / 2 - 1; }
  // Ends pixel (x, y)'s events before its event r (r one of them).
  void cut(unsigned int x, unsigned int y, unsigned int r);
};

// The raw table of a res x res buffer as it is mapped: res^2 list heads,
// res^2 heads of the primitive-information lists, then records of three
// words (link, q << 1 | facing, data) up to `size` words in all.
struct t_RawTable
{
  const uint32_t *words = nullptr;
  size_t size = 0;
  unsigned int res = 0;
  // Lists pushed in no order (Staxelizer::setPushOnly): word p counts
  // pixel p's fragments, its first c_PushSlots are its slots (two words
  // each from word 3 res^2 + 2 c_PushSlots p, as they came), the others
  // records of its overflow list (head at word 2 res^2 + p, newest first),
  // past the room of the first `reserved` records
  // (Staxelizer::pushReservedRecords).  Each list is put in the order the
  // sorted insertion would have given it, nearest first and, among records
  // at one depth, oldest first.
  bool pushed = false;
  size_t reserved = 0;
  static constexpr unsigned int c_PushSlots = 2;
};

// What resolving a mapped table needs, as DexelBuffer::beginHostResolve
// fills it in: the table, the map from a primitive id (the low 16 bits of
// a data word) to its counter (ids past its end read as counter 0, as an
// image load past a buffer's end does), the filter window in stored depth
// units and the csg() body (the caller's, which outlives the resolver).
struct HostResolver
{
  t_RawTable table;
  std::vector<int> csgIds;
  uint32_t filterDepth = 0;
  const CSGProgram *csg = nullptr;

  // Resolves rows y0 .. y1 - 1 (y0 < y1 <= res) into out, as the resolve
  // program would.  Safe to call side by side into different outs.  Fatal
  // when the table is too small for its heads, a link leads outside it, or
  // a list holds more records than it.
  void resolveRows(unsigned int y0, unsigned int y1, HostEvents &out) const;
  // The tight box of the resolved solid over the whole table, as the box
  // walk (csg_render's box configuration, its surfaces grouped within
  // c_BoxWindow) and the halving reductions give it on the GPU: [min x,
  // min y, min depth, max x, max y, max depth] of every change of brush,
  // 2^24 three times then 0 three times when there is none.  Ignores
  // filterDepth.  Fatal as resolveRows.
  void boxWords(uint32_t words[6]) const;
  // The box walk's window, in stored depth units (its "128u").
  static constexpr uint32_t c_BoxWindow = 128;
};

} // namespace Dexel
