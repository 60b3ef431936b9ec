/*
 * Turns a label image into chains of unit edges that run between differing labels. build() calls
 * advance() for each pixel column; a call carries the open chains from corner column x to x + 1
 * through m_Slots, which holds chain indices per corner row. Chains that meet are only noted in
 * m_Merges, since a slot may still hold the index of a chain that a join would empty; mergePaths()
 * joins them after the sweep.
 */
#include "libcore/CellularMap.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <algorithm>

namespace {

bool cellSlotMatches(const CellularMap::t_EdgePath &p, int lbl_A, int lbl_B, bool anyB)
{
  return p.lbl_A == lbl_A && (p.lbl_B == lbl_B || anyB);
}

} // namespace

CellularMap::CellularMap()
{
  // Index 0 means an empty slot or "not found", so real chains have to start at index 1.
  m_Paths.emplace_back();
}

CellularMap::v2i CellularMap::edgeVector(e_Edge e)
{
  switch (e) {
  case e_YMinus:
    return v2i(0, -1);
  case e_YPlus:
    return v2i(0, 1);
  case e_XMinus:
    return v2i(-1, 0);
  case e_XPlus:
    return v2i(1, 0);
  }
  orn_assert(false);
  return v2i(0, 0);
}

CellularMap::e_Edge CellularMap::revert(e_Edge e)
{
  switch (e) {
  case e_YMinus:
    return e_YPlus;
  case e_YPlus:
    return e_YMinus;
  case e_XMinus:
    return e_XPlus;
  case e_XPlus:
    return e_XMinus;
  }
  orn_assert(false);
  return e;
}

void CellularMap::revert(t_EdgePath &path)
{
  // Turning the order and flipping each edge retraces the same corners: XPlus, YPlus from (0, 0)
  // to (1, 1) becomes YMinus, XMinus from (1, 1) to (0, 0). The smaller label then lies on the
  // other side of the walk.
  std::reverse(path.edges.begin(), path.edges.end());
  for (e_Edge &e : path.edges) {
    e = revert(e);
  }
  std::swap(path.start, path.end);
}

void CellularMap::build(const t_Labels &labelling)
{
  if (!(labelling.xsize() > 1 && labelling.ysize() > 1)) {
    throw LibOrn::Errors::Fatal("[CellularMap] label image of %u x %u pixels: both sizes must exceed 1",
                                labelling.xsize(), labelling.ysize());
  }
  m_Slots.allocate(labelling.ysize() + 1);
  m_Slots.fill(v4i(0));
  m_Column = 0;
  while (!advance(labelling)) {
  }
  m_Slots.erase();
  m_Column = -1;
  mergePaths();
}

bool CellularMap::advance(const t_Labels &labelling)
{
  const int W = int(labelling.xsize());
  const int H = int(labelling.ysize());
  const int x = m_Column;
  t_Slots next;
  next.allocate(uint32_t(H + 1));
  next.fill(v4i(0));

  // Horizontal borders inside pixel column x, along corner rows 1..H-1.
  for (int i = 0; i + 1 < H; ++i) {
    const int a = labelling.at(x, i);
    const int b = labelling.at(x, i + 1);
    if (a == b) {
      continue;
    }
    const e_Edge dir = a < b ? e_XPlus : e_XMinus;
    const int lo = std::min(a, b), hi = std::max(a, b);
    int p = findPath(lo, hi, m_Slots, i + 1);
    if (p != 0) {
      augmentPath(p, dir, false);
    } else {
      p = startNewPath(x, i + 1, lo, hi, dir);
    }
    insertPath(p, next, i + 1);
  }
  m_Slots.fill(v4i(0));

  // Vertical borders between pixel columns x and x + 1, along corner column x + 1.
  if (x < W - 1) {
    for (int i = 0; i < H; ++i) {
      const int a = labelling.at(x, i);
      const int b = labelling.at(x + 1, i);
      if (a == b) {
        continue;
      }
      const e_Edge dir = a < b ? e_YMinus : e_YPlus;
      const int lo = std::min(a, b), hi = std::max(a, b);
      const int o = findPath(lo, hi, next, i);
      const int m = findPath(lo, hi, next, i + 1);
      // Both ends of this edge touch a chain: m takes the edge up to row i, where o waits, and the
      // pair is recorded. For a lone pixel o and m are one chain, whose start and end now
      // coincide; mergePaths() skips such a pair.
      if (o != 0 && m != 0) {
        augmentPath(m, dir, false);
        m_Merges.push_back(v2i(o, m));
        removePath(o, next, i);
        removePath(m, next, i + 1);
      } else if (o != 0) {
        augmentPath(o, dir, true);
        removePath(o, next, i);
        // A chain that has closed must leave the slots, or a later border with the same labels
        // would be added to it.
        if (m_Paths[size_t(o)].start != m_Paths[size_t(o)].end) {
          insertPath(o, next, i + 1);
        }
      } else if (m != 0) {
        augmentPath(m, dir, false);
        removePath(m, next, i + 1);
        if (m_Paths[size_t(m)].start != m_Paths[size_t(m)].end) {
          insertPath(m, next, i);
        }
      } else {
        const int p = startNewPath(x + 1, i, lo, hi, dir);
        insertPath(p, next, i);
        insertPath(p, next, i + 1);
      }
    }
  }

  m_Slots = next;
  ++m_Column;
  return m_Column == W;
}

int CellularMap::startNewPath(int x, int y, int lbl_A, int lbl_B, e_Edge e)
{
  t_EdgePath p;
  p.lbl_A = lbl_A;
  p.lbl_B = lbl_B;
  p.edges.push_back(e);
  switch (e) {
  case e_YMinus:
    p.start = v2i(x, y + 1);
    p.end = v2i(x, y);
    break;
  case e_YPlus:
    p.start = v2i(x, y);
    p.end = v2i(x, y + 1);
    break;
  case e_XMinus:
    p.start = v2i(x + 1, y);
    p.end = v2i(x, y);
    break;
  case e_XPlus:
    p.start = v2i(x, y);
    p.end = v2i(x + 1, y);
    break;
  default:
    orn_assert(false);
  }
  m_Paths.push_back(p);
  return int(m_Paths.size()) - 1;
}

void CellularMap::augmentPath(int path, e_Edge e, bool flag)
{
  t_EdgePath &p = m_Paths[size_t(path)];
  // With flag false the chain's tip moves right or to a smaller y, with true left or to a larger
  // y, whichever way the edge points. Example: e_XMinus with false goes in front, and start moves
  // from (1, 2) to (2, 2).
  const bool d = (e == e_YMinus || e == e_XPlus);
  const v2i step = edgeVector(e);
  if (flag == d) {
    p.edges.insert(p.edges.begin(), e);
    p.start = p.start - step;
  } else {
    p.edges.push_back(e);
    p.end = p.end + step;
  }
}

int CellularMap::findPath(int lbl_A, int lbl_B, const t_Slots &slots, int row) const
{
  orn_assert(lbl_A < lbl_B);
  const v4i &s = slots[row];
  for (int k = 0; k < 4; ++k) {
    const int idx = s[k];
    // Slots are filled from the front and removePath() closes gaps, so the first zero ends the
    // search.
    if (idx == 0) {
      break;
    }
    if (cellSlotMatches(m_Paths[size_t(idx)], lbl_A, lbl_B, m_AnyLabelB)) {
      return idx;
    }
  }
  return 0;
}

void CellularMap::insertPath(int path_idx, t_Slots &slots, int row)
{
  orn_assert(path_idx != 0);
  v4i &s = slots[row];
  for (int k = 0; k < 4; ++k) {
    if (s[k] == 0) {
      s[k] = path_idx;
      return;
    }
  }
  orn_assert(false);
}

void CellularMap::removePath(int path_idx, t_Slots &slots, int row)
{
  orn_assert(path_idx != 0);
  v4i &s = slots[row];
  int w = 0;
  for (int k = 0; k < 4; ++k) {
    if (s[k] != path_idx) {
      s[w++] = s[k];
    }
  }
  for (; w < 4; ++w) {
    s[w] = 0;
  }
}

void CellularMap::mergePaths()
{
  std::vector<int> parent(m_Paths.size());
  for (size_t i = 0; i < parent.size(); ++i) {
    parent[i] = int(i);
  }
  // A parent link leads from an emptied chain to the one that took its edges, so root() finds the
  // chain that holds them now, even after earlier joins. Equal roots mean that the pair already
  // lies in one chain.
  auto root = [&](int i) {
    while (parent[size_t(i)] != i) {
      i = parent[size_t(i)];
    }
    return i;
  };
  for (const v2i &pair : m_Merges) {
    const int g = root(pair.x);
    const int h = root(pair.y);
    if (g == h) {
      continue;
    }
    t_EdgePath &G = m_Paths[size_t(g)];
    t_EdgePath &Hp = m_Paths[size_t(h)];
    // The joined chain keeps one walking direction, so one chain's end must be the other's start;
    // if both ends match, the result is closed.
    if (Hp.start == G.end) {
      G.edges.insert(G.edges.end(), Hp.edges.begin(), Hp.edges.end());
      G.end = Hp.end;
      Hp.edges.clear();
      parent[size_t(h)] = g;
    } else if (G.start == Hp.end) {
      Hp.edges.insert(Hp.edges.end(), G.edges.begin(), G.edges.end());
      Hp.end = G.end;
      G.edges.clear();
      parent[size_t(g)] = h;
    } else {
      orn_assert(false);
    }
  }
}
