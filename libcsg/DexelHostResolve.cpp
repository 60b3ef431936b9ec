#include "libcsg/DexelHostResolve.h"

#include "libcsg/DexelArithmetic.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Parallel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace Dexel {

namespace {

enum e_Token
{
  e_Operand,
  e_Open,
  e_Close,
  e_OrToken,
  e_AndToken,
  e_NotToken,
  e_End,
  e_Bad
};

struct t_Token
{
  e_Token kind = e_Bad;
  bool constant = false;
  int32_t a = 0, b = 0; // term: counter, threshold; constant: value
};

// Reads a non-negative decimal number below 2^31 at text[i]; false when
// there is none or it is larger.
bool readNumber(const std::string &text, size_t &i, int32_t &value)
{
  const size_t start = i;
  int64_t v = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
    v = v * 10 + (text[i] - '0');
    if (v > std::numeric_limits<int32_t>::max()) {
      return false;
    }
    ++i;
  }
  value = int32_t(v);
  return i > start;
}

bool readWord(const std::string &text, size_t &i, const char *word)
{
  const size_t n = std::strlen(word);
  if (text.compare(i, n, word) != 0) {
    return false;
  }
  i += n;
  return true;
}

t_Token nextToken(const std::string &text, size_t &i)
{
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  t_Token t;
  if (i == text.size()) {
    t.kind = e_End;
    return t;
  }
  switch (text[i]) {
  case '(':
    ++i;
    t.kind = e_Open;
    return t;
  case ')':
    ++i;
    t.kind = e_Close;
    return t;
  case '!':
    ++i;
    t.kind = e_NotToken;
    return t;
  default:
    break;
  }
  if (readWord(text, i, "||")) {
    t.kind = e_OrToken;
  } else if (readWord(text, i, "&&")) {
    t.kind = e_AndToken;
  } else if (readWord(text, i, "true")) {
    t.kind = e_Operand;
    t.constant = true;
    t.a = 1;
  } else if (readWord(text, i, "false")) {
    t.kind = e_Operand;
    t.constant = true;
  } else if (readWord(text, i, "Id[") && readNumber(text, i, t.a) && readWord(text, i, "]>") &&
             readNumber(text, i, t.b)) {
    t.kind = e_Operand;
  } else {
    t.kind = e_Bad;
  }
  return t;
}

int precedence(e_Token kind)
{
  switch (kind) {
  case e_NotToken:
    return 3;
  case e_AndToken:
    return 2;
  case e_OrToken:
    return 1;
  default:
    return 0;
  }
}

} // namespace

bool CSGProgram::parse(const std::string &body, int numCounters)
{
  m_Lines.clear();
  m_NumCounters = 0;
  std::vector<std::string> lines;
  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) {
      end = body.size();
    }
    std::string line = body.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    if (!line.empty()) {
      lines.push_back(line);
    }
    start = end + 1;
  }
  if (numCounters < 1 || lines.size() < 2 || lines.front() != "int val = empty;" ||
      lines.back() != "return val;") {
    return false;
  }
  std::vector<t_Line> parsed;
  for (size_t l = 1; l + 1 < lines.size(); ++l) {
    const std::string &line = lines[l];
    // "val = (EXPR) ? B : val;"
    const std::string head = "val = ";
    const std::string tail = " : val;";
    if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
      return false;
    }
    const size_t q = line.rfind(" ? ", line.size() - tail.size());
    if (q == std::string::npos || q < head.size()) {
      return false;
    }
    size_t i = q + 3;
    int32_t brush = 0;
    if (!readNumber(line, i, brush) || i != line.size() - tail.size() || brush > 255) {
      return false;
    }
    const std::string expr = line.substr(head.size(), q - head.size());
    // Shunting-yard into postfix steps, checking that operands and
    // operators alternate and parentheses pair.
    t_Line out;
    out.brush = brush;
    std::vector<e_Token> ops;
    bool wantOperand = true;
    size_t at = 0;
    int depth = 0;
    const auto pop = [&]() {
      const e_Token op = ops.back();
      ops.pop_back();
      out.steps.push_back(t_Step{op == e_NotToken ? e_Not : op == e_AndToken ? e_And : e_Or, 0, 0});
      depth -= op == e_NotToken ? 0 : 1;
    };
    for (;;) {
      const t_Token t = nextToken(expr, at);
      if (t.kind == e_End) {
        break;
      }
      switch (t.kind) {
      case e_Operand:
        if (!wantOperand || (!t.constant && (t.a >= numCounters))) {
          return false;
        }
        out.steps.push_back(t.constant ? t_Step{e_Const, t.a, 0} : t_Step{e_Term, t.a, t.b});
        ++depth;
        wantOperand = false;
        break;
      case e_NotToken:
      case e_Open:
        if (!wantOperand) {
          return false;
        }
        ops.push_back(t.kind);
        break;
      case e_AndToken:
      case e_OrToken:
        if (wantOperand) {
          return false;
        }
        while (!ops.empty() && ops.back() != e_Open && precedence(ops.back()) >= precedence(t.kind)) {
          pop();
        }
        ops.push_back(t.kind);
        wantOperand = true;
        break;
      case e_Close:
        if (wantOperand) {
          return false;
        }
        while (!ops.empty() && ops.back() != e_Open) {
          pop();
        }
        if (ops.empty()) {
          return false;
        }
        ops.pop_back();
        break;
      default:
        return false;
      }
    }
    if (wantOperand) {
      return false;
    }
    while (!ops.empty()) {
      if (ops.back() == e_Open) {
        return false;
      }
      pop();
    }
    if (depth != 1) {
      return false;
    }
    parsed.push_back(std::move(out));
  }
  m_Lines = std::move(parsed);
  m_NumCounters = numCounters;
  return true;
}

bool CSGProgram::evaluate(const std::vector<t_Step> &steps, const int *counters)
{
  // Postfix over a stack of truth values; a long union may nest deeply, so
  // the stack lives on the heap past its first 64 entries.
  uint8_t small[64];
  std::vector<uint8_t> large;
  uint8_t *stack = small;
  if (steps.size() > 64) {
    large.resize(steps.size());
    stack = large.data();
  }
  size_t n = 0;
  for (const t_Step &s : steps) {
    switch (s.kind) {
    case e_Term:
      stack[n++] = counters[s.a] > s.b ? 1 : 0;
      break;
    case e_Const:
      stack[n++] = s.a != 0 ? 1 : 0;
      break;
    case e_Not:
      stack[n - 1] ^= 1;
      break;
    case e_And:
      --n;
      stack[n - 1] &= stack[n];
      break;
    case e_Or:
      --n;
      stack[n - 1] |= stack[n];
      break;
    }
  }
  return n == 1 && stack[0] != 0;
}

static_assert(CSGProgram::c_NoBrush == c_EmptyBrush, "no brush is the walk's empty brush");

namespace {

// Pixels ahead whose records are fetched before they are walked.
const size_t c_Ahead = 16;

// The walk of the resolve program over one pixel's raw list, appending its
// events (two words each) to events.
class PixelResolve
{
public:
  PixelResolve(const t_RawTable &table, const std::vector<int> &csgIds, uint32_t filterDepth,
               const CSGProgram &csg)
      : m_Table(table), m_CsgIds(csgIds), m_Filter(filterDepth), m_Csg(csg),
        m_Counters(size_t(std::max(csg.numCounters(), 1)), 0),
        m_Pixels(size_t(table.res) * size_t(table.res)),
        m_RecordsStart(2 * m_Pixels + (table.pushed ? 3 * table.reserved : 0)),
        m_MaxRecords(table.size > m_RecordsStart ? (table.size - m_RecordsStart) / 3 : 0),
        m_Solo(m_Counters.size(), c_Unknown), m_Zero(csg.brushAt(m_Counters.data()))
  {
  }

  // Appends pixel p's events to out.words from word `used` on (the vector
  // is grown as needed; `used` moves past them).
  void run(size_t p, std::vector<uint32_t> &words, size_t &used)
  {
    // The list, in the order the resolve program walks it.
    m_List.clear();
    if (m_Table.pushed) {
      gatherPushed(p);
    } else {
      gatherChain(m_Table.words[p]);
    }
    // At most an end and a start where each group begins, and at the end.
    const size_t room = used + 4 * (m_List.size() + 1);
    if (room > words.size()) {
      words.resize(std::max(room, 2 * words.size()));
    }
    uint32_t *const events = words.data() + used;
    uint32_t *e = events;
    if (m_List.size() == 2 && closedSpan(m_List[0], m_List[1], e)) {
      used += size_t(e - events);
      return;
    }
    uint64_t depth = uint64_t(c_MaxDepth) + m_Filter + 1;
    uint32_t prevData = 0;
    int prevInside = c_EmptyBrush;
    int inside = c_EmptyBrush;
    int *const counters = m_Counters.data();
    for (const t_Record &r : m_List) {
      const uint32_t fdepth = r.word >> 1;
      const uint32_t ffacing = r.word & 1u;
      const uint32_t fdata = r.data;
      if (uint64_t(fdepth) + m_Filter < depth) {
        if (prevInside != inside) {
          e = emit(depth, prevInside, inside, prevData, e);
        }
        prevInside = inside;
        prevData = fdata;
        depth = fdepth;
      }
      const int id = counterOf(fdata);
      if (id >= 0) {
        if (counters[id] == 0) {
          m_Touched.push_back(id);
        }
        counters[id] += ffacing == 1u ? 1 : -1;
      }
      inside = m_Csg.brushAt(counters);
    }
    if (prevInside != inside) {
      e = emit(depth, prevInside, inside, prevData, e);
    }
    for (int id : m_Touched) {
      counters[id] = 0;
    }
    m_Touched.clear();
    used += size_t(e - events);
  }

private:
  struct t_Record
  {
    uint32_t word; // q << 1 | facing
    uint32_t data;
  };

  static constexpr int c_Unknown = -1;

  // The counter of a record's primitive; -1 when it counts on none.
  int counterOf(uint32_t data) const
  {
    const uint32_t prim = data & 0xFFFFu;
    const int id = prim < m_CsgIds.size() ? m_CsgIds[prim] : 0;
    return id >= 0 && size_t(id) < m_Counters.size() ? id : -1;
  }

  // Most lists: one primitive entered at a and left at b, farther than the
  // filter window.  The walk below gives their events from the brush with
  // that primitive's counter alone at 1 and the one with none; those are
  // kept per counter.  False, nothing written, for any other list.
  bool closedSpan(const t_Record &a, const t_Record &b, uint32_t *&e)
  {
    const uint32_t da = a.word >> 1;
    const uint32_t db = b.word >> 1;
    if ((a.word & 1u) != 1u || (b.word & 1u) != 0u || !(uint64_t(db) + m_Filter < da)) {
      return false;
    }
    const int id = counterOf(a.data);
    if (id < 0 || counterOf(b.data) != id) {
      return false;
    }
    int &inside = m_Solo[size_t(id)];
    if (inside == c_Unknown) {
      m_Counters[size_t(id)] = 1;
      inside = m_Csg.brushAt(m_Counters.data());
      m_Counters[size_t(id)] = 0;
    }
    if (inside != c_EmptyBrush) {
      e = emit(da, c_EmptyBrush, inside, a.data, e);
    }
    if (inside != m_Zero) {
      e = emit(db, inside, m_Zero, b.data, e);
    }
    return true;
  }

  [[noreturn]] void damaged(size_t p) const
  {
    throw LibOrn::Errors::Fatal("[resolve] the fragment lists are damaged: pixel %zu of a table of %zu words",
                                p, m_Table.size);
  }

  // Appends the records of the chain from word `head` on.
  void gatherChain(uint32_t head)
  {
    const uint32_t *w = m_Table.words;
    const size_t first = m_List.size();
    for (uint32_t cur = head; cur != 0; cur = w[cur]) {
      if (cur < m_RecordsStart || size_t(cur) + 2 >= m_Table.size || (cur - m_RecordsStart) % 3 != 0 ||
          m_List.size() - first >= m_MaxRecords) {
        throw LibOrn::Errors::Fatal("[resolve] the fragment lists are damaged: record %u of %zu words", cur,
                                    m_Table.size);
      }
      m_List.push_back(t_Record{w[cur + 1], w[cur + 2]});
    }
  }

  // A pixel of pushed lists, in the order its fragments came: its slots,
  // then its overflow list (newest first) reversed; then nearest first.
  void gatherPushed(size_t p)
  {
    const uint32_t *w = m_Table.words;
    const uint32_t count = w[p];
    const uint32_t slots = std::min<uint32_t>(count, t_RawTable::c_PushSlots);
    const size_t s = 3 * m_Pixels + 2 * t_RawTable::c_PushSlots * p;
    if (s + 2 * size_t(slots) > m_Table.size) {
      damaged(p);
    }
    for (uint32_t k = 0; k < slots; ++k) {
      m_List.push_back(t_Record{w[s + 2 * k], w[s + 2 * k + 1]});
    }
    if (count > slots) {
      gatherChain(w[2 * m_Pixels + p]);
      if (m_List.size() != size_t(count)) {
        damaged(p);
      }
      std::reverse(m_List.begin() + slots, m_List.end());
    }
    sortNearestFirst(m_List);
  }
  // Stable, nearest (largest word) first: the lists are short, so an
  // insertion sort but for long ones.
  static void sortNearestFirst(std::vector<t_Record> &list)
  {
    const auto nearer = [](const t_Record &a, const t_Record &b) { return a.word > b.word; };
    if (list.size() > 32) {
      std::stable_sort(list.begin(), list.end(), nearer);
      return;
    }
    for (size_t i = 1; i < list.size(); ++i) {
      const t_Record r = list[i];
      size_t j = i;
      for (; j > 0 && nearer(r, list[j - 1]); --j) {
        list[j] = list[j - 1];
      }
      list[j] = r;
    }
  }

  // An end record one step above the group where a brush stops, a start
  // record at the group where one begins, both with the normal bits of the
  // group's first record; depths clamped as the insertion clamps them.
  static uint32_t *emit(uint64_t depth, int prevInside, int inside, uint32_t prevData, uint32_t *e)
  {
    const uint32_t upper = prevData & 0xFFFF0000u;
    const uint32_t g = uint32_t(std::min<uint64_t>(depth, c_MaxDepth - 1));
    if (prevInside != c_EmptyBrush) {
      *e++ = std::min(g + 1u, c_MaxDepth - 1u) << 1;
      *e++ = uint32_t(prevInside) | upper;
    }
    if (inside != c_EmptyBrush) {
      *e++ = (g << 1) | 1u;
      *e++ = uint32_t(inside) | upper;
    }
    return e;
  }

  const t_RawTable &m_Table;
  const std::vector<int> &m_CsgIds;
  uint32_t m_Filter;
  const CSGProgram &m_Csg;
  std::vector<int> m_Counters;
  std::vector<int> m_Touched;
  std::vector<t_Record> m_List;
  size_t m_Pixels;
  size_t m_RecordsStart; // the first record's word (past the slots' room)
  size_t m_MaxRecords;
  std::vector<int> m_Solo; // per counter: the brush with it alone at 1
  int m_Zero;              // the brush with every counter at 0
};

} // namespace

void HostEvents::cut(unsigned int x, unsigned int y, unsigned int r)
{
  uint32_t &head = heads[size_t(x) + size_t(y - y0) * res];
  if (head == r) {
    head = 0;
  } else {
    words[2 * size_t(r - 1)] |= c_Last;
  }
}

void HostResolver::resolveRows(unsigned int y0, unsigned int y1, HostEvents &out) const
{
  const unsigned int res = table.res;
  const size_t pixels = size_t(res) * size_t(res);
  if (csg == nullptr) {
    throw LibOrn::Errors::Fatal("[resolve] rows %u to %u: no csg() body to resolve them with", y0, y1);
  }
  if (table.words == nullptr || table.size < 2 * pixels || y0 >= y1 || y1 > res) {
    throw LibOrn::Errors::Fatal("[resolve] rows %u to %u of a table of %zu words with %u x %u lists", y0, y1,
                                table.size, res, res);
  }
  out.res = res;
  out.y0 = y0;
  out.rows = y1 - y0;
  const size_t p0 = size_t(y0) * res;
  const size_t p1 = size_t(y1) * res;
  out.heads.assign(p1 - p0, 0u);
  const uint32_t *w = table.words;
  // Room for a start and an end per pixel, as closed parts have (more is
  // made as needed); event 0 stands for none.
  size_t lists = 0;
  for (size_t p = p0; p < p1; ++p) {
    lists += w[p] != 0 ? 1 : 0;
  }
  out.words.resize(4 * lists + 2);
  out.words[0] = HostEvents::c_Last;
  out.words[1] = 0u;
  size_t used = 2;
  PixelResolve walk(table, csgIds, filterDepth, *csg);
  // A pixel's records lie where the rasterizer claimed them, away from the
  // pixel's neighbours': the first record of the pixel c_Ahead on is
  // fetched now, and the second of the pixel half as far on, whose first
  // came in meanwhile.  Pushed lists keep a pixel's first fragments in its
  // slots, in the pixels' order.
  const size_t size = table.size;
  const auto fetch = [w, size](uint32_t r) {
    if (r != 0 && size_t(r) + 2 < size) {
      __builtin_prefetch(w + r);
    }
  };
  for (size_t p = p0; p < p1; ++p) {
    if (!table.pushed) {
      if (p + c_Ahead < p1) {
        fetch(w[p + c_Ahead]);
      }
      if (p + c_Ahead / 2 < p1) {
        const uint32_t r = w[p + c_Ahead / 2];
        if (r != 0 && size_t(r) + 2 < size) {
          fetch(w[r]);
        }
      }
    }
    if (w[p] == 0) {
      continue;
    }
    const size_t first = used;
    walk.run(p, out.words, used);
    if (used > first) {
      if (used / 2 > size_t(std::numeric_limits<uint32_t>::max())) {
        throw LibOrn::Errors::Fatal("[resolve] rows %u to %u hold more events than a table indexes", y0, y1);
      }
      out.words[used - 2] |= HostEvents::c_Last;
      out.heads[p - p0] = uint32_t(first / 2);
    }
  }
  out.words.resize(used);
}

void HostResolver::boxWords(uint32_t words[6]) const
{
  // The box walk changes brush where the resolve does with a window of its
  // own: each change gives a start event at the group's depth g or an end
  // event at g + 1 (never clamped: a pixel's first group only starts a
  // brush, and every later one lies below it), or both.
  HostResolver walk = *this;
  walk.filterDepth = c_BoxWindow;
  const unsigned int res = table.res;
  const unsigned int band = 64;
  const int bands = int((res + band - 1) / band);
  struct t_Box6
  {
    uint32_t mins[3] = {c_MaxDepth, c_MaxDepth, c_MaxDepth};
    uint32_t maxs[3] = {0, 0, 0};
    void add(uint32_t x, uint32_t y, uint32_t g)
    {
      const uint32_t v[3] = {x, y, g};
      for (int i = 0; i < 3; ++i) {
        mins[i] = std::min(mins[i], v[i]);
        maxs[i] = std::max(maxs[i], v[i]);
      }
    }
  };
  std::vector<t_Box6> boxes(size_t(std::max(bands, 1)));
  LibOrn::System::Parallel::forEach(bands, LibOrn::System::Parallel::defaultThreads(), [&](int b) {
    const unsigned int y0 = unsigned(b) * band;
    HostEvents events;
    walk.resolveRows(y0, std::min(res, y0 + band), events);
    t_Box6 &box = boxes[size_t(b)];
    for (unsigned int y = y0; y < events.y0 + events.rows; ++y) {
      for (unsigned int x = 0; x < res; ++x) {
        for (unsigned int r = events.first(x, y); r != 0; r = events.next(r)) {
          box.add(x, y, events.depthRaw(r) - (events.facing(r) == 1u ? 0u : 1u));
        }
      }
    }
  });
  t_Box6 all;
  for (const t_Box6 &box : boxes) {
    for (int i = 0; i < 3; ++i) {
      all.mins[i] = std::min(all.mins[i], box.mins[i]);
      all.maxs[i] = std::max(all.maxs[i], box.maxs[i]);
    }
  }
  for (int i = 0; i < 3; ++i) {
    words[i] = all.mins[i];
    words[3 + i] = all.maxs[i];
  }
}

} // namespace Dexel
