#pragma once
// RibbonFromSliceMesher: every contour of every slice becomes a vertical
// band of quads (a ribbon) between the slice's bottom and top, facing out
// of the material; all ribbons make one open mesh (no caps, neighbouring
// slices not joined).  Contours are simplified first (1.41 pixels); flat
// ones are dropped.
//
// makeMesh phases: 2 ribbons (one slice per call), 3 vertices (one per
// call), 4 triangles (one per call).

#include "libmesher/FromSliceMesher.h"

#include "LibOrn/Math/Tuple.h"

#include <vector>

class RibbonFromSliceMesher : public FromSliceMesher
{
public:
  // Items of the current phase done, and their number.
  int m_Index = 0;
  int m_Count = 0;
  // Two vertices (bottom, top) per contour point, mm.
  std::vector<LibOrn::Math::Tuple<float, 3>> m_Vertices;
  std::vector<LibOrn::Math::Tuple<int, 3>> m_Triangles;

  RibbonFromSliceMesher();
  ~RibbonFromSliceMesher() override;
  // Fatal "[RibbonFromSliceMesher] no contour ..." when no contour of any
  // slice survives the flatness test (there is no mesh to make).
  bool makeMesh(const t_Slices &slices) override;
  // 0, 1/3, 2/3 at the starts of the phases, each reaching the next only
  // with its last item.
  float makeMeshProgress() override;
  void reset() override;
};
