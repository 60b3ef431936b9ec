#pragma once
// The benchmark scene of the laser and SVG services: a plate of 80 x 80 x
// 8 mm pierced by a 10 x 10 grid of cylinders of radius 2.5 mm (pitch 8 mm),
// in brush 0.

#include "libcsgtree/engine.h"

#include <vector>

inline t_CSGTreeHandle perforatedPlate()
{
  std::vector<t_CSGTreeHandle> holes;
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      t_CSGTreeHandle c = csgtree_cylinder(2.5f, 10.0f, false);
      c->m_Transform = CSGTree::t_Matrix::translation(
                           LibOrn::Math::Tuple<float, 3>(4.0f + 8.0f * i, 4.0f + 8.0f * j, -1.0f)) *
                       c->m_Transform;
      holes.push_back(c);
    }
  }
  return csgtree_wrap_in_brush(csgtree_difference(csgtree_box(80, 80, 8, false), csgtree_array_union(holes)),
                               0);
}
