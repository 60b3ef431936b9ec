#include "libslicer/CSGTreePolygonSlicer_CSGScene.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_merge.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_op.h"
#include "libcsgtree/CSGTree_tessellated.h"

#include <cmath>
#include <cstring>
#include <set>

using LibOrn::Memory::Pointer::AutoPtr;
using LibOrn::Mesh::TriangleMesh;

typedef CSGTreePolygonSlicer_CSGScene::t_Matrix t_SceneMatrix;

namespace {

// The mesh of a mesh-like primitive (re-tessellated when needed); false for
// any other node.
bool primitiveMesh(CSGTree *node, CSGTreePolygonSlicer_CSGScene::t_MeshPtr &mesh)
{
  if (CSGTree_mesh *m = dynamic_cast<CSGTree_mesh *>(node)) {
    mesh = m->m_Mesh;
    return true;
  }
  if (CSGTree_tessellated *t = dynamic_cast<CSGTree_tessellated *>(node)) {
    mesh = t->mesh();
    return true;
  }
  return false;
}

bool isMeshLike(CSGTree *node)
{
  return dynamic_cast<CSGTree_mesh *>(node) != nullptr ||
         dynamic_cast<CSGTree_tessellated *>(node) != nullptr;
}

// Depth-first pre-order over (node, world transform), children in index
// order, without recursion; visit returns false to skip a node's children.
template <class F> void walkWorld(t_CSGTreeHandle root, const t_SceneMatrix &parent, F visit)
{
  std::vector<std::pair<t_CSGTreeHandle, t_SceneMatrix>> stack;
  stack.emplace_back(root, parent);
  while (!stack.empty()) {
    std::pair<t_CSGTreeHandle, t_SceneMatrix> top = stack.back();
    stack.pop_back();
    if (top.first.isNull()) {
      continue;
    }
    const t_SceneMatrix W = top.second * top.first->m_Transform;
    if (!visit(top.first.raw(), W)) {
      continue;
    }
    for (int i = top.first->getNumChildren() - 1; i >= 0; --i) {
      stack.emplace_back(top.first->getChild(unsigned(i)), W);
    }
  }
}

} // namespace

CSGTreePolygonSlicer_CSGScene::t_Occurrence CSGTreePolygonSlicer_CSGScene::occurrence(const CSGTree *node,
                                                                                      const t_Matrix &world)
{
  t_Occurrence key;
  key.first = node;
  std::memcpy(key.second.data(), world.data(), sizeof(float) * 16);
  return key;
}

void CSGTreePolygonSlicer_CSGScene::assignIds(t_CSGTreeHandle node, const t_Matrix &parent)
{
  walkWorld(node, parent, [this](CSGTree *n, const t_Matrix &W) {
    t_MeshPtr mesh;
    if (!primitiveMesh(n, mesh)) {
      return true;
    }
    m_Meshes.push_back(mesh);
    int index = int(m_Meshes.size()) - 1;
    const t_Occurrence key = occurrence(n, W);
    if (m_Ids.count(key) != 0) {
      return true;
    }
    const std::string hash = n->hash();
    if (!hash.empty()) {
      std::vector<t_Shared> &same = m_ByHash[hash];
      for (const t_Shared &s : same) {
        if (n->isSameUnderTransforms(W, s.world)) {
          index = s.index;
          break;
        }
      }
      if (index == int(m_Meshes.size()) - 1) {
        same.push_back(t_Shared{n, index, W});
      }
    }
    m_Ids.emplace(key, std::make_pair(index, W));
    return true;
  });
}

void CSGTreePolygonSlicer_CSGScene::computeTransforms(t_CSGTreeHandle node, std::vector<t_Matrix> &out,
                                                      const t_Matrix &parent)
{
  walkWorld(node, parent, [&out](CSGTree *n, const t_Matrix &W) {
    if (isMeshLike(n)) {
      out.push_back(W);
      return false;
    }
    return true;
  });
}

int CSGTreePolygonSlicer_CSGScene::meshIndexOf(const CSGTree *node, const t_Matrix &world) const
{
  std::map<t_Occurrence, std::pair<int, t_Matrix>>::const_iterator it = m_Ids.find(occurrence(node, world));
  return it == m_Ids.end() ? -1 : it->second.first;
}

void transformMesh(AutoPtr<TriangleMesh> mesh, const LibOrn::Math::Matrix4x4<float> &m)
{
  TriangleMesh &mm = *mesh;
  for (unsigned i = 0; i < mm.numVertices(); ++i) {
    TriangleMesh::t_Pos &p = mm.posAt(i);
    const float x = p.x, y = p.y, z = p.z;
    p = TriangleMesh::t_Pos(m.at(0, 0) * x + m.at(0, 1) * y + m.at(0, 2) * z + m.at(0, 3),
                            m.at(1, 0) * x + m.at(1, 1) * y + m.at(1, 2) * z + m.at(1, 3),
                            m.at(2, 0) * x + m.at(2, 1) * y + m.at(2, 2) * z + m.at(2, 3));
  }
  mm.computeBBox();
}

namespace {

typedef std::map<int, ClipperLib::Paths> t_BrushPaths;

// What a subtree gives one slice: polygons per brush, and whether they may
// overlap by concatenation.
struct t_SliceResult
{
  t_BrushPaths paths;
  bool concatenated = false;
  std::set<int> clean; // brushes whose polygons are one Clipper result
};

// One node of the post-order evaluation.
// Frames hold plain node pointers: slices are evaluated side by side, and
// the tree's reference counts are not atomic, so no handle is copied.
template <class R> struct t_EvalFrame
{
  CSGTree *node;
  int brush;
  t_SceneMatrix world;
  int numOperands; // children evaluated before the node
  std::vector<R> operands;
};
typedef t_EvalFrame<t_SliceResult> t_SliceFrame;

int operandCount(CSGTree *node, int brush);

// Evaluates the subtree under parent bottom-up without recursion: each
// node's operands (operandCount) first, then evaluate(frame, out) for the
// node itself, which may stop the walk by returning false (the walk then
// returns false).  A null node evaluates to R().
template <class R, class E>
bool evaluatePostOrder(CSGTree *root, int brush, const t_SceneMatrix &parent, R &result, E evaluate)
{
  std::vector<t_EvalFrame<R>> stack;
  auto push = [&stack](CSGTree *n, int b, const t_SceneMatrix &above) {
    t_EvalFrame<R> f;
    f.node = n;
    f.brush = b;
    f.numOperands = 0;
    if (n != nullptr) {
      f.world = above * n->m_Transform;
      f.numOperands = operandCount(n, b);
      if (CSGTree_brush *br = dynamic_cast<CSGTree_brush *>(n)) {
        f.brush = br->brush();
      }
    }
    stack.push_back(std::move(f));
  };
  push(root, brush, parent);
  while (!stack.empty()) {
    t_EvalFrame<R> &top = stack.back();
    if (int(top.operands.size()) < top.numOperands) {
      // The child's result lands in top.operands when its frame completes.
      push(top.node->getChild(unsigned(top.operands.size())).raw(), top.brush, top.world);
      continue;
    }
    R r;
    if (top.node != nullptr && !evaluate(top, r)) {
      return false;
    }
    stack.pop_back();
    if (stack.empty()) {
      result = std::move(r);
    } else {
      stack.back().operands.push_back(std::move(r));
    }
  }
  return true;
}

void unionInPlace(ClipperLib::Paths &paths)
{
  ClipperLib::Clipper c;
  c.AddPaths(paths, ClipperLib::ptSubject, true);
  c.Execute(ClipperLib::ctUnion, paths, ClipperLib::pftPositive, ClipperLib::pftPositive);
}

int operandCount(CSGTree *node, int brush)
{
  if (dynamic_cast<CSGTree_brush *>(node) != nullptr) {
    return 1;
  }
  if (isMeshLike(node)) {
    return 0;
  }
  if (dynamic_cast<CSGTree_op *>(node) != nullptr) {
    return 2;
  }
  if (dynamic_cast<CSGTree_merge *>(node) != nullptr) {
    return brush < 0 ? 0 : node->getNumChildren();
  }
  return node->getNumChildren() == 1 ? 1 : 0;
}

t_SliceResult combineBoolean(const CSGTree_op &op, t_SliceResult &A, t_SliceResult &B)
{
  t_SliceResult r;
  std::set<int> brushes;
  for (const auto &e : A.paths) {
    brushes.insert(e.first);
  }
  for (const auto &e : B.paths) {
    brushes.insert(e.first);
  }
  for (int k : brushes) {
    ClipperLib::Paths &a = A.paths[k];
    ClipperLib::Paths &b = B.paths[k];
    ClipperLib::Paths &R = r.paths[k];
    switch (op.op()) {
    case CSGTree_op::e_Union:
      R = b;
      R.insert(R.end(), a.begin(), a.end());
      // One operand alone keeps what the other was.
      if ((a.empty() && B.clean.count(k) != 0) || (b.empty() && A.clean.count(k) != 0)) {
        r.clean.insert(k);
      }
      break;
    case CSGTree_op::e_Difference:
    case CSGTree_op::e_Intersection: {
      ClipperLib::Clipper c;
      c.AddPaths(a, ClipperLib::ptSubject, true);
      c.AddPaths(b, ClipperLib::ptClip, true);
      c.Execute(op.op() == CSGTree_op::e_Difference ? ClipperLib::ctDifference : ClipperLib::ctIntersection,
                R, ClipperLib::pftPositive, ClipperLib::pftPositive);
      r.clean.insert(k);
      break;
    }
    default:
      break;
    }
  }
  r.concatenated = op.op() == CSGTree_op::e_Union;
  return r;
}

t_SliceResult evaluateNode(t_SliceFrame &f, int slice, const CSGTreePolygonSlicer_CSGScene &scene,
                           const std::vector<std::unique_ptr<TriangleMeshPolygonSlicer>> &slicers)
{
  CSGTree *node = f.node;
  t_SliceResult r;
  if (dynamic_cast<CSGTree_brush *>(node) != nullptr) {
    r.paths.swap(f.operands[0].paths);
    if (f.operands[0].concatenated) {
      for (auto &e : r.paths) {
        unionInPlace(e.second);
        r.clean.insert(e.first);
      }
    } else {
      r.clean.swap(f.operands[0].clean);
    }
    return r;
  }
  if (isMeshLike(node)) {
    if (f.brush < 0) {
      return r;
    }
    const int k = scene.meshIndexOf(node, f.world);
    if (k < 0) {
      return r;
    }
    const TriangleMeshPolygonSlicer &ms = *slicers.at(size_t(k));
    if (slice >= 0 && uint32_t(slice) < ms.m_Contours.size()) {
      toClipperPaths(ms.m_Contours[slice], r.paths[f.brush]);
    }
    return r;
  }
  if (CSGTree_op *op = dynamic_cast<CSGTree_op *>(node)) {
    return combineBoolean(*op, f.operands[0], f.operands[1]);
  }
  if (dynamic_cast<CSGTree_merge *>(node) != nullptr) {
    if (f.operands.empty()) {
      return r;
    }
    // Each child's polygons go in front of the earlier children's.
    for (t_SliceResult &c : f.operands) {
      for (auto &e : c.paths) {
        ClipperLib::Paths &dst = r.paths[e.first];
        e.second.insert(e.second.end(), dst.begin(), dst.end());
        dst.swap(e.second);
      }
    }
    r.concatenated = true;
    return r;
  }
  if (f.operands.size() == 1) {
    return std::move(f.operands[0]);
  }
  return r;
}

} // namespace

bool csgSlice(const t_CSGTreeHandle &node, int slice, int brush, const CSGTreePolygonSlicer_CSGScene &scene,
              const std::vector<std::unique_ptr<TriangleMeshPolygonSlicer>> &slicers,
              std::map<int, ClipperLib::Paths> &out, const LibOrn::Math::Matrix4x4<float> &parent,
              std::set<int> *clean)
{
  t_SliceResult result;
  evaluatePostOrder(node.raw(), brush, parent, result, [&](t_SliceFrame &f, t_SliceResult &r) {
    r = evaluateNode(f, slice, scene, slicers);
    return true;
  });
  for (auto &e : result.paths) {
    ClipperLib::Paths &dst = out[e.first];
    if (clean != nullptr) {
      if (dst.empty() && result.clean.count(e.first) != 0) {
        clean->insert(e.first);
      } else {
        clean->erase(e.first);
      }
    }
    dst.insert(dst.end(), e.second.begin(), e.second.end());
  }
  return result.concatenated;
}

namespace {

typedef LibOrn::Geometry::AAB<3, float> t_SceneBox;
typedef LibOrn::Math::Tuple<float, 3> t_ScenePoint;

// Extreme points closer than this (mm) to a side of a box count as on it.
const float c_ExtremeSlack = 1e-4f;
// Points kept per side: any one left after the subtractions proves the side.
const size_t c_MaxWitnesses = 32;

// The extent of a node's solid, and what proves it: for each side (-x, +x,
// -y, +y, -z, +z) points of the solid's surface on that side of the box.
// `region` holds boxes that together cover the solid, for the differences
// that subtract it.  `exact` false: the box may be larger than the solid.
struct t_Extent
{
  t_SceneBox box;
  bool exact = true;
  std::array<std::vector<t_ScenePoint>, 6> witnesses;
  std::vector<t_SceneBox> region;
};

float sideValue(const t_SceneBox &b, int side)
{
  return (side & 1) != 0 ? b.maxs[side / 2] : b.mins[side / 2];
}

bool onSide(const t_ScenePoint &p, const t_SceneBox &b, int side)
{
  return std::fabs(p[side / 2] - sideValue(b, side)) <= c_ExtremeSlack;
}

bool strictlyOutside(const t_ScenePoint &p, const t_SceneBox &b)
{
  for (int a = 0; a < 3; ++a) {
    if (p[a] < b.mins[a] - c_ExtremeSlack || p[a] > b.maxs[a] + c_ExtremeSlack) {
      return true;
    }
  }
  return false;
}

t_Extent meshExtent(const TriangleMesh *mesh, const t_SceneMatrix &W, t_SceneBox &primitives)
{
  t_Extent e;
  if (mesh == nullptr || mesh->numVertices() == 0) {
    return e;
  }
  TriangleMesh &m = const_cast<TriangleMesh &>(*mesh);
  // The corners of triangles only: a vertex no triangle uses (a file may
  // hold some) is no surface, and the GPU never meets it either.
  const unsigned nv = m.numVertices();
  std::vector<char> used(nv, 0);
  for (unsigned t = 0; t < m.numTriangles(); ++t) {
    const TriangleMesh::t_Triangle &tri = m.triangleAt(t);
    for (int k = 0; k < 3; ++k) {
      if (tri[k] < nv) {
        used[tri[k]] = 1;
      }
    }
  }
  std::vector<t_ScenePoint> world;
  for (unsigned i = 0; i < nv; ++i) {
    if (used[i] == 0) {
      continue;
    }
    world.push_back(W.mulPoint(m.posAt(i)));
    e.box.addPoint(world.back());
  }
  if (world.empty()) {
    return e;
  }
  for (const t_ScenePoint &p : world) {
    for (int side = 0; side < 6; ++side) {
      if (e.witnesses[size_t(side)].size() < c_MaxWitnesses && onSide(p, e.box, side)) {
        e.witnesses[size_t(side)].push_back(p);
      }
    }
  }
  e.region.push_back(e.box);
  // As the GPU context frames it: the primitive's own box, transformed.
  primitives.addBox(W * m.bbox());
  return e;
}

void unite(t_Extent &into, t_Extent &&other)
{
  if (other.box.isEmpty()) {
    return;
  }
  if (into.box.isEmpty()) {
    into = std::move(other);
    return;
  }
  t_SceneBox box = into.box;
  box.addBox(other.box);
  for (int side = 0; side < 6; ++side) {
    std::vector<t_ScenePoint> kept;
    for (const t_Extent *e : {&into, &other}) {
      if (std::fabs(sideValue(e->box, side) - sideValue(box, side)) > c_ExtremeSlack) {
        continue;
      }
      for (const t_ScenePoint &p : e->witnesses[size_t(side)]) {
        if (kept.size() < c_MaxWitnesses && onSide(p, box, side)) {
          kept.push_back(p);
        }
      }
    }
    into.witnesses[size_t(side)].swap(kept);
  }
  into.box = box;
  into.exact = into.exact && other.exact;
  into.region.insert(into.region.end(), other.region.begin(), other.region.end());
}

// A minus B: A's box stands on every side where a point proving it lies
// outside all of B's region.
t_Extent subtract(t_Extent &&A, const t_Extent &B)
{
  if (A.box.isEmpty() || B.box.isEmpty()) {
    return std::move(A);
  }
  for (int side = 0; side < 6 && A.exact; ++side) {
    std::vector<t_ScenePoint> kept;
    for (const t_ScenePoint &p : A.witnesses[size_t(side)]) {
      bool outside = true;
      for (const t_SceneBox &r : B.region) {
        if (!strictlyOutside(p, r)) {
          outside = false;
          break;
        }
      }
      if (outside) {
        kept.push_back(p);
      }
    }
    A.exact = !kept.empty();
    A.witnesses[size_t(side)].swap(kept);
  }
  return std::move(A);
}

} // namespace

bool measureSceneBoxes(const t_CSGTreeHandle &tree, t_SceneBox &tight, t_SceneBox &primitives)
{
  tight = t_SceneBox();
  primitives = t_SceneBox();
  // The walk of csgSlice, on extents instead of polygons.
  t_Extent result;
  const bool told = evaluatePostOrder(
      tree.raw(), -1, t_SceneMatrix(), result, [&primitives](t_EvalFrame<t_Extent> &top, t_Extent &r) {
        CSGTree *node = top.node;
        if (isMeshLike(node)) {
          CSGTreePolygonSlicer_CSGScene::t_MeshPtr mesh;
          if (top.brush >= 0 && primitiveMesh(node, mesh)) {
            r = meshExtent(mesh.isNull() ? nullptr : mesh.raw(), top.world, primitives);
          }
        } else if (CSGTree_op *op = dynamic_cast<CSGTree_op *>(node)) {
          t_Extent &A = top.operands[0];
          t_Extent &B = top.operands[1];
          switch (op->op()) {
          case CSGTree_op::e_Union:
            r = std::move(A);
            unite(r, std::move(B));
            break;
          case CSGTree_op::e_Difference:
            r = subtract(std::move(A), B);
            break;
          default:
            // An intersection: its box is not that of either operand.
            if (!A.box.isEmpty() && !B.box.isEmpty()) {
              return false;
            }
            break;
          }
        } else {
          // Brushes, merges and single-child nodes: the union of their operands.
          for (t_Extent &c : top.operands) {
            unite(r, std::move(c));
          }
        }
        return r.exact;
      });
  if (!told) {
    return false;
  }
  tight = result.box;
  return true;
}
