/*
 * Keeps a name and reduces the node's extent to one point, read from its transform.
 */
#include "libcsgtree/CSGTree_magnet.h"

CSGTree_magnet::CSGTree_magnet(const std::string &name) : m_Name(name) {}

CSGTree_magnet::~CSGTree_magnet() {}

CSGTree *CSGTree_magnet::clone()
{
  CSGTree_magnet *copy = new CSGTree_magnet(m_Name);
  copy->m_Transform = m_Transform;
  return copy;
}

std::string CSGTree_magnet::toString() const
{
  return "<magnet:" + m_Name + ">";
}

CSGTree::t_BBox CSGTree_magnet::bbox()
{
  t_BBox box;
  // Column 3 is the translation: a move by (1, 2, 3) makes both corners (1, 2, 3).
  box.addPoint(CSGTreeTypes::t_Point(m_Transform.at(0, 3), m_Transform.at(1, 3), m_Transform.at(2, 3)));
  return box;
}
