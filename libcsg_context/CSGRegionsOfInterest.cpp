// Regions of interest: the box, in scene space, outside which a primitive
// cannot change the CSG result (a subtracted shape matters only inside the
// shape it is subtracted from, each operand of an intersection only inside
// the other).

#include "libcsg_context/CSGProcessingContext.h"

#include "libcsgtree/CSGTreeIterativeVisitor.h"
#include "libcsgtree/CSGTree_op.h"

#include "LibOrn/Errors/Assert.h"

#include <iterator>
#include <list>

typedef CSGProcessingContext::t_Box t_Box;
typedef CSGProcessingContext::t_ROIMap t_ROIMap;

void mergeROIs(t_ROIMap &dst, t_ROIMap &src)
{
  // Boxes combine in any order, so the smaller map goes into the larger: a
  // long chain of unions (a script emitting many shapes) then costs
  // n log n, where copying the growing map at every node cost n squared.
  if (src.size() > dst.size()) {
    dst.swap(src);
  }
  for (const auto &e : src) {
    t_ROIMap::iterator it = dst.find(e.first);
    if (it == dst.end()) {
      dst.insert(e);
    } else {
      it->second = LibOrn::Geometry::combine(it->second, e.second);
    }
  }
}

t_Box CSGProcessingContext::leafBox(const _UniqueID &id, int32_t &primitiveId) const
{
  std::map<_UniqueID, int32_t>::const_iterator it = m_NodePrimitiveIds.find(id);
  if (it == m_NodePrimitiveIds.end()) {
    primitiveId = -1;
    return t_Box();
  }
  primitiveId = it->second;
  const CSGScenePrimitiveStatus &rec = m_Primitives[size_t(it->second)];
  return rec.m_Transform * rec.m_Primitive->untransformed_bbox();
}

namespace {

int operatorOf(const t_CSGTreeHandle &node)
{
  CSGTree_op *op = dynamic_cast<CSGTree_op *>(node.raw());
  return op == nullptr ? 0 : int(op->op());
}

int nonNullChildren(const t_CSGTreeHandle &node)
{
  int n = 0;
  for (int i = 0; i < node->getNumChildren(); ++i) {
    n += node->getChild(unsigned(i)).isNull() ? 0 : 1;
  }
  return n;
}

// Combines the two operands of a node: clips their maps as the operator
// says and returns the node's box.
t_Box combineOperands(int op, t_Box &box0, t_ROIMap &map0, t_Box &box1, t_ROIMap &map1)
{
  switch (op) {
  case CSGTree_op::e_Union:
    return LibOrn::Geometry::combine(box0, box1);
  case CSGTree_op::e_Difference:
    for (auto &e : map1) {
      e.second.intersectWith(box0);
    }
    return box0;
  case CSGTree_op::e_Intersection: {
    for (auto &e : map0) {
      e.second.intersectWith(box1);
    }
    for (auto &e : map1) {
      e.second.intersectWith(box0);
    }
    t_Box b = box0;
    return b.intersectWith(box1);
  }
  }
  orn_assert(false);
  return t_Box();
}

struct t_PendingROI
{
  t_Box m_Box;
  t_ROIMap m_Map;
  int m_Op;
  int32_t m_Count;
};

typedef std::list<t_PendingROI> t_Pending;

struct RealizeROIs
{
  const CSGProcessingContext *m_Context;
  t_Pending *m_UnprocessedROIs;

  std::tuple<t_Pending::iterator> operator()(const t_CSGTreeHandle &node, int, t_Pending::iterator anchor)
  {
    t_PendingROI e;
    e.m_Op = operatorOf(node);
    e.m_Count = nonNullChildren(node);
    if (node->getNumChildren() == 0) {
      int32_t pid = -1;
      e.m_Box = m_Context->leafBox(node->uniqueID(), pid);
      if (pid >= 0) {
        e.m_Map[pid] = e.m_Box;
      }
    }
    return std::make_tuple(m_UnprocessedROIs->insert(anchor, e));
  }

  // Folds the post-order list into the final map.
  t_ROIMap getROIs()
  {
    t_Pending &list = *m_UnprocessedROIs;
    for (t_Pending::iterator e = list.begin(); e != list.end(); ++e) {
      if (e->m_Count == 0) {
        continue;
      }
      if (e->m_Count == 1) {
        t_Pending::iterator c = std::prev(e);
        e->m_Box = c->m_Box;
        e->m_Map.swap(c->m_Map);
        list.erase(c);
        continue;
      }
      if (e->m_Op == CSGTree_op::e_Union || e->m_Count > 2) {
        // A union, or a node joining more than two children (merges): the
        // union of all, later children merged first.
        e->m_Box = t_Box();
        for (int32_t k = 0; k < e->m_Count; ++k) {
          t_Pending::iterator c = std::prev(e);
          e->m_Box = LibOrn::Geometry::combine(e->m_Box, c->m_Box);
          mergeROIs(e->m_Map, c->m_Map);
          list.erase(c);
        }
        continue;
      }
      t_Pending::iterator c1 = std::prev(e);
      t_Pending::iterator c0 = std::prev(c1);
      e->m_Box = combineOperands(e->m_Op, c0->m_Box, c0->m_Map, c1->m_Box, c1->m_Map);
      mergeROIs(e->m_Map, c1->m_Map);
      mergeROIs(e->m_Map, c0->m_Map);
      list.erase(c1);
      list.erase(c0);
    }
    orn_assert(m_UnprocessedROIs->size() == 1);
    return list.front().m_Map;
  }
};

} // namespace

void CSGProcessingContext::recomputeROIs()
{
  t_Pending pending;
  typedef CSGTreeIterativeVisitor<RealizeROIs, t_Pending::iterator> t_Walk;
  t_Walk walk(t_Walk::e_DepthFirst, RealizeROIs{this, &pending});
  walk.visit(m_Tree, 0, pending.end());
  t_ROIMap rois = walk.m_Functor.getROIs();
  for (CSGScenePrimitiveStatus &rec : m_Primitives) {
    t_ROIMap::const_iterator it = rois.find(rec.m_PrimitiveId);
    rec.m_ROI = it == rois.end() ? t_Box() : it->second;
    rec.m_Rasterized = false;
  }
}

t_Box CSGProcessingContext::recomputeROIs(t_CSGTreeHandle node, t_ROIMap &rois)
{
  if (node.isNull()) {
    return t_Box();
  }
  const int n = node->getNumChildren();
  if (n == 0) {
    int32_t pid = -1;
    t_Box box = leafBox(node->uniqueID(), pid);
    if (pid >= 0 && rois.count(pid) == 0) {
      rois[pid] = box;
    }
    return box;
  }
  const int op = operatorOf(node);
  if (n == 2 && (op == CSGTree_op::e_Difference || op == CSGTree_op::e_Intersection)) {
    t_ROIMap map0, map1;
    t_Box box0 = recomputeROIs(node->getChild(0), map0);
    t_Box box1 = recomputeROIs(node->getChild(1), map1);
    t_Box box = combineOperands(op, box0, map0, box1, map1);
    mergeROIs(rois, map1);
    mergeROIs(rois, map0);
    return box;
  }
  t_Box box = recomputeROIs(node->getChild(0), rois);
  for (int i = 1; i < n; ++i) {
    t_ROIMap more;
    box = LibOrn::Geometry::combine(box, recomputeROIs(node->getChild(unsigned(i)), more));
    mergeROIs(rois, more);
  }
  return box;
}
