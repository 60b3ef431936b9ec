/*
 * Maps the four directions to steps, opposites and turn indices, which counterEdge combines to
 * reverse an edge and DexelEdgeSet uses to pack one.
 */
#include "libslicer/DexelGridEdges.h"

t_GridVertex edgeToNext(int e, const t_GridVertex &v)
{
  switch (e) {
  case e_NegX:
    return t_GridVertex(v.x - 1, v.y);
  case e_PosY:
    return t_GridVertex(v.x, v.y + 1);
  case e_PosX:
    return t_GridVertex(v.x + 1, v.y);
  case e_NegY:
    return t_GridVertex(v.x, v.y - 1);
  default:
    return v;
  }
}

int oppositeEdge(int e)
{
  switch (e) {
  case e_NegX:
    return e_PosX;
  case e_PosX:
    return e_NegX;
  case e_PosY:
    return e_NegY;
  case e_NegY:
    return e_PosY;
  default:
    return -1;
  }
}

int edgeToIndex(int e)
{
  switch (e) {
  case e_NegX:
    return 0;
  case e_PosY:
    return 1;
  case e_PosX:
    return 2;
  case e_NegY:
    return 3;
  default:
    return -1;
  }
}

int indexToEdge(int i)
{
  // Must stay the inverse of edgeToIndex: DexelEdgeSet packs with one and unpacks with the other.
  static const int c_Directions[4] = {e_NegX, e_PosY, e_PosX, e_NegY};
  return (i >= 0 && i < 4) ? c_Directions[i] : -1;
}

t_GridEdge counterEdge(const t_GridEdge &e)
{
  const int d = e.z;
  if (edgeToIndex(d) < 0) {
    return t_GridEdge(e.x, e.y, short(-1), e.w);
  }
  // The reversed edge starts where e ends: (3, 5, 2, b) gives (3, 6, 8, b), and reversing again
  // restores e.
  const t_GridVertex end = edgeToNext(d, edgeStart(e));
  return makeEdge(end, oppositeEdge(d), e.w);
}
