#pragma once
// MeshFromSliceMesher: the sliced scene as a closed triangle mesh of one
// prism per slice: every contour is extruded into a wall between the
// slice's bottom and top, and every slice gets a bottom and a top cap
// triangulated from its contours.  With m_UnionCaps the caps between two
// slices keep only what the neighbour does not cover, so the prisms make one
// surface without inner faces.  All contours are taken to fixed point and
// cut wherever they meet (contourSplit), and a vertex is identified by its
// fixed-point position and height index, so walls and caps close exactly.
//
// makeMesh phases (one slice per call, then one closing call): 2 prepare
// (simplify, fixed point, self-splitting), 3 split within each slice, 4
// split between neighbouring slices, 5 walls, 6 top caps, 7 bottom caps,
// 8 assembly.

#include "libmesher/FromSliceMesher.h"

#include "LibOrn/Math/Tuple.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

class MeshFromSliceMesher : public FromSliceMesher
{
public:
  typedef LibOrn::Math::Tuple<int, 2> t_Point;
  typedef std::vector<t_Point> t_Contour;
  typedef std::vector<std::vector<t_Contour>> t_SliceContourSets;

  // Contour units are multiplied by 2^13 on entry (fixed point).
  int m_FixedShift = 13;
  // Crossings closer than 2^(6/2) = 8 fixed-point units to a vertex snap
  // onto it.
  int m_SnapExponent = 6;
  int m_PhaseIndex = 0;
  int m_PhaseCount = 0;
  t_SliceContourSets m_Contours;
  t_SliceContourSets m_TopContours;
  t_SliceContourSets m_BottomContours;
  std::vector<LibOrn::Math::Tuple<int, 3>> m_Triangles;
  // Vertex id of (fixed-point x, fixed-point y, height index).
  std::map<LibOrn::Math::Tuple<int, 3>, int> m_Pt_ids;
  int m_Next_id = 0;
  bool m_UnionCaps = true;

  // Contour coordinates of this magnitude or more (units) do not fit 32
  // bits once shifted: refused with Fatal.
  static const int c_MaxUnits = 262144;

  MeshFromSliceMesher();
  ~MeshFromSliceMesher() override;
  // Fatal "Unknown step when making mesh" outside phases 2 to 8; Fatal
  // "[MeshFromSliceMesher] ..." for coordinates beyond c_MaxUnits and when
  // no contour survives (no mesh can be made).
  bool makeMesh(const t_Slices &slices) override;
  // (phase - 2 + index / count) / 7, never decreasing over a run.
  float makeMeshProgress() override;
  void reset() override;

  // Inserts into both closed contours (segment k joins points k and k + 1
  // modulo the count) the points where they cross or touch, snapping a
  // computed crossing onto an existing vertex less than sqrt(snapSq) away;
  // no point is moved or removed and A and B may be the same list.  outA
  // and outB are overwritten.  Coordinates must keep their differences
  // within 32 bits.
  static void contourSplit(const t_Contour &A, const t_Contour &B, t_Contour &outA, t_Contour &outB,
                           int64_t snapSq = 64);

private:
  // The id of vertex (x, y, height index k), made when new.
  int vertexId(const t_Point &p, int k);
  void prepareSlice(int s, const std::vector<Slicer::s_contour> &contours);
  void splitWithinSlice(int s);
  void splitBetweenSlices(int s);
  void wallsOfSlice(int s);
  // The cap at height index k of the contours (own ones, and the
  // neighbour's reversed when unioning); `flip` for caps facing down.
  void cap(const std::vector<t_Contour> &own, const std::vector<t_Contour> *neighbour, int k, bool flip);
  void assemble();

public:
  typedef std::array<t_Point, 3> t_CapTriangle;
  // Removes the zero-area triangles that the tessellator leaves along
  // straight runs of cap outlines (a vertex between two others on one
  // line): the neighbour across the long edge is split at the middle
  // vertex instead, so every edge stays shared by two triangles.  A sliver
  // whose long edge has no neighbour is kept.
  static void removeSlivers(std::vector<t_CapTriangle> &triangles);
};
