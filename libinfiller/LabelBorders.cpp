/*
 * Turns a label image into polylines by building a CellularMap and replaying the edge steps of its
 * paths, from entry 1 on.
 */
#include "libinfiller/LabelBorders.h"

ClipperLib::Paths labelBorders(const CellularMap::t_Labels &labels,
                               const std::function<ClipperLib::IntPoint(const CellularMap::v2i &)> &corner)
{
  CellularMap map;
  map.build(labels);
  ClipperLib::Paths lines;
  for (size_t i = 1; i < map.m_Paths.size(); ++i) {
    const CellularMap::t_EdgePath &e = map.m_Paths[i];
    if (e.edges.empty()) {
      continue;
    }
    ClipperLib::Path line;
    CellularMap::v2i c = e.start;
    line.push_back(corner(c));
    for (CellularMap::e_Edge edge : e.edges) {
      // Each edge adds one corner, so 3 edges give 4 points; a closed chain repeats its start.
      c = c + CellularMap::edgeVector(edge);
      line.push_back(corner(c));
    }
    lines.push_back(line);
  }
  return lines;
}
