#pragma once
// Unit edges on the integer grid of pixel corners, from which the dexel
// slicer builds its contours and over which its topology repair searches.
//
// A directed edge is (x, y, direction, brush): the unit segment from vertex
// (x, y) to the next vertex in that direction (x right, y up), with the
// brush's material on its left.  Components are signed 16-bit, so vertices
// lie in -32768 .. 32767.  Edge sets order edges lexicographically on the
// four components: the smallest edge has the lowest x, then the lowest y.
//
// Turn order: after arriving over an edge of direction d, the directions
// tried next are indexToEdge((edgeToIndex(oppositeEdge(d)) + k) mod 4) for
// k = 0 .. 3: back, left, straight on, right.  Taking the left turn first
// walks regions that touch only at a corner as separate contours.

#include "LibOrn/Math/Tuple.h"

enum e_OutEdge : int
{
  e_NegX = 1, // toward -x
  e_PosY = 2, // toward +y
  e_PosX = 4, // toward +x
  e_NegY = 8, // toward -y
};

typedef LibOrn::Math::Tuple<short, 4> t_GridEdge;
typedef LibOrn::Math::Tuple<int, 2> t_GridVertex;

// End vertex of the unit edge leaving v in direction e; v itself for any
// value that is not a direction.
t_GridVertex edgeToNext(int e, const t_GridVertex &v);
// 1 <-> 4, 2 <-> 8; -1 for anything else.
int oppositeEdge(int e);
// 1, 2, 4, 8 -> 0, 1, 2, 3; -1 for anything else.
int edgeToIndex(int e);
// 0, 1, 2, 3 -> 1, 2, 4, 8; -1 for anything else.
int indexToEdge(int i);
// The same segment walked the other way, same brush; an edge without a
// valid direction gets direction -1 and keeps x, y and brush.
t_GridEdge counterEdge(const t_GridEdge &e);
// The k-th direction (k = 0 .. 3) to try after arriving over direction d.
inline int turnOrder(int d, int k)
{
  return indexToEdge((edgeToIndex(oppositeEdge(d)) + k) % 4);
}
inline t_GridVertex edgeStart(const t_GridEdge &e)
{
  return t_GridVertex(int(e.x), int(e.y));
}
inline t_GridVertex edgeEnd(const t_GridEdge &e)
{
  return edgeToNext(e.z, edgeStart(e));
}
inline t_GridEdge makeEdge(const t_GridVertex &v, int direction, int brush)
{
  return t_GridEdge(short(v.x), short(v.y), short(direction), short(brush));
}
