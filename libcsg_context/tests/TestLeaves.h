#pragma once
// Leaves and primitives for the context tests: a leaf that is just a box
// with a content key, and a primitive kind that takes the box over without
// any GPU work.

#include "libcsg_context/RasterizablePrimitiveFactory.h"
#include "libcsg_context/RasterizablePrimitives.h"

#include "libcsgtree/CSGTree.h"

#include <string>

namespace TestLeaves {

typedef LibOrn::Geometry::AAB<3, float> t_Box;
typedef LibOrn::Math::Tuple<float, 3> t_Point;

struct BoxLeaf : public CSGTree
{
  BoxLeaf(const t_Box &box, const std::string &key) : m_Box(box), m_Key(key) {}
  std::string type() const override { return "<testbox>"; }
  std::string hash() override { return m_Key; }
  t_Box m_Box;
  std::string m_Key;
  bool m_Fails = false; // its primitive reports a preparation error
};

// A leaf type no creator is registered for.
struct OrphanLeaf : public CSGTree
{
  std::string hash() override { return "orphan"; }
};

struct BoxPrimitive : public RasterizablePrimitives
{
  static int s_Created;
  BoxPrimitive() { ++s_Created; }
  void createRenderer(t_CSGTreeHandle tree) override
  {
    BoxLeaf *leaf = dynamic_cast<BoxLeaf *>(tree.raw());
    m_Box = leaf->m_Box;
    m_Error = leaf->m_Fails;
  }
  const t_Box &untransformed_bbox() override { return m_Box; }
  std::string errorMessage() const override { return m_Error ? "0(3) : error C0000: syntax error" : ""; }
  t_Box m_Box;
};

inline t_CSGTreeHandle box(float x0, float y0, float z0, float x1, float y1, float z1,
                           const std::string &key = "")
{
  return t_CSGTreeHandle(new BoxLeaf(t_Box(t_Point(x0, y0, z0), t_Point(x1, y1, z1)), key));
}

inline t_CSGTreeHandle unitBox(const std::string &key = "")
{
  return box(0, 0, 0, 1, 1, 1, key);
}

inline void registerBoxes(RasterizablePrimitiveFactory &factory)
{
  factory.registerCreator<BoxLeaf>(RasterizablePrimitives::ctorRenderer<BoxPrimitive>);
}

} // namespace TestLeaves
