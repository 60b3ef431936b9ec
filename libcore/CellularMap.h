#pragma once
// Borders between the differently labelled cells of a label image (one int
// label per pixel, as rendered by the cellular infillers or read from an
// image by a script): chains of unit edges along pixel boundaries, each
// tagged with the two labels it separates.
//
// One sweep over the image, column by column, grows open chains at pixel
// corners and records where two chains meet; the met chains are joined at
// the end.  Coordinates are pixel corners: pixel (x, y) has the corners
// (x, y) .. (x + 1, y + 1).  Every edge runs with the smaller label on its
// left when y grows downward as in the image (on its right with y up).  The
// image's own edge is not traced, so a cell touching it gives an open chain.
// Consumers walk each chain from `start` by the unit steps of its edges and
// skip chains without edges (m_Paths[0] is a placeholder, and chains emptied
// by a join stay in the list).

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

#include <vector>

class CellularMap
{
public:
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Math::Tuple<int, 4> v4i;
  typedef LibOrn::Memory::Array::Array<v4i> t_Slots;
  typedef LibOrn::Memory::Array::Array2D<int> t_Labels;

  // Edge directions (stored values).
  enum e_Edge : int
  {
    e_YMinus = 1, // (0, -1)
    e_YPlus = 2,  // (0, +1)
    e_XMinus = 3, // (-1, 0)
    e_XPlus = 4   // (+1, 0)
  };

  // One border chain.
  struct t_EdgePath
  {
    int lbl_A = 0;             // the smaller label
    int lbl_B = 0;             // the larger label
    std::vector<e_Edge> edges; // unit edges in walking order
    v2i start;                 // corner where the chain begins
    v2i end;                   // corner reached after the edges; == start when closed
  };

  CellularMap();

  // The unit step of an edge; any other value ends the program ("false").
  static v2i edgeVector(e_Edge e);
  // The opposite direction; any other value ends the program ("false").
  static e_Edge revert(e_Edge e);
  // Reverses a chain in place (edge order, each edge, start and end).
  static void revert(t_EdgePath &path);

  // Traces the label image (xsize() columns, ysize() rows, label(x, y) at
  // x + xsize * y).  An image narrower or lower than 2 pixels throws Fatal
  // (it can come from a script).  The chains are read from m_Paths after.
  void build(const t_Labels &labelling);
  // Processes pixel column m_Column; true when it was the last one.
  bool advance(const t_Labels &labelling);
  // Appends a one-edge chain at pixel corner (x, y) and returns its index.
  int startNewPath(int x, int y, int lbl_A, int lbl_B, e_Edge e);
  // Adds one edge to a chain, at its front (start moves back) when flag
  // equals (e is e_YMinus or e_XPlus), else at its back (end moves on).
  void augmentPath(int path, e_Edge e, bool flag);
  // The first chain in the slots of corner row `row` whose labels match
  // (lbl_A, lbl_B) (any lbl_B with m_AnyLabelB), 0 if none.  Asserts
  // "lbl_A < lbl_B".
  int findPath(int lbl_A, int lbl_B, const t_Slots &slots, int row) const;
  // Puts a chain (index != 0) into the first free slot of a corner; a fifth
  // chain at one corner ends the program ("false").
  void insertPath(int path_idx, t_Slots &slots, int row);
  // Takes a chain out of a corner's slots and closes the gap.
  void removePath(int path_idx, t_Slots &slots, int row);
  // Joins the recorded pairs (union-find); chains that cannot be joined end
  // to start end the program ("false").
  void mergePaths();

  std::vector<t_EdgePath> m_Paths; // [0] is the empty placeholder
  std::vector<v2i> m_Merges;       // pairs of chains met during the sweep
  t_Slots m_Slots;                 // open chains per corner row of the current column
  int m_Column = -1;               // pixel column being processed; -1 outside a sweep
  bool m_AnyLabelB = false;        // continue chains whose lbl_A matches, whatever lbl_B
};
