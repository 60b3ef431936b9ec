/*
 * Realizes a scene tree into the flat tables used for drawing and evaluation. A first depth-first
 * walk makes one record per distinct leaf, finding repeats by content and place or by node
 * identity; a second walk gives the records their CSG ids, after which the regions of interest and
 * the GPU table are rebuilt. The walks communicate through the context's maps, and a record's
 * primitive id is its index in m_Primitives. The remaining methods query those records or pass
 * primitive errors to the script hook, so they reflect the last realization.
 */
#include "libcsg_context/CSGProcessingContext.h"

#include "libcsgtree/CSGTreeIterativeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_op.h"
#include "libcsgtree/CSGTree_tessellated.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include "vorl/vorl.h"

#include <algorithm>
#include <cmath>
#include <tuple>

CSGScriptErrorHook *CSGProcessingContext::s_ScriptErrorHook = nullptr;

LibOrn::Math::Matrix4x4<float> CSGScenePrimitiveStatus::zeroMatrix()
{
  static const float c_Zero[16] = {0};
  return LibOrn::Math::Matrix4x4<float>(c_Zero);
}

// Starts with an empty tree instead of a null handle, so the context can be realized before a
// scene is set.
CSGProcessingContext::CSGProcessingContext() : m_Tree(new CSGTree()) {}

CSGProcessingContext::~CSGProcessingContext() {}

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;

// Primitive pass: one record per leaf that is not an instance of an earlier
// one.  Child state: the accumulated transform.
struct RealizeCSGPrimitive
{
  CSGProcessingContext *m_Context;
  RasterizablePrimitiveFactory *m_Factory;
  int32_t m_NextPrimitiveId;
  std::set<int32_t> m_Brushes;

  std::tuple<t_Matrix> operator()(const t_CSGTreeHandle &node, int, t_Matrix parent)
  {
    // The parent stands on the left: a point goes through the node's own transform first, then
    // through those of its ancestors.
    t_Matrix m = parent * node->m_Transform;
    if (CSGTree_brush *brush = dynamic_cast<CSGTree_brush *>(node.raw())) {
      m_Brushes.insert(brush->brush());
    } else if (node->getNumChildren() == 0) {
      visitPrimitive(node, m);
    }
    return std::make_tuple(m);
  }

  // The cell of the placement's translation; a coordinate that is no
  // finite number, or far out, lands in the outermost cells (the sameness
  // test still decides).
  static CSGProcessingContext::t_PlaceCell placeCell(const t_Matrix &m)
  {
    CSGProcessingContext::t_PlaceCell cell;
    for (int i = 0; i < 3; ++i) {
      // floor, not a cast, keeps the cells equally wide across zero: with a side of 1, 0.5 falls
      // in cell 0 and -0.5 in cell -1.
      const double c = std::floor(double(m.at(i, 3)) / CSGProcessingContext::c_PlaceCellMM);
      // Converting a NaN or an out-of-range double to int64_t is undefined, so NaN becomes cell 0
      // and the rest is clamped first. The limit of 1e15 also leaves room for the +1 and -1 of the
      // neighbour search.
      cell[size_t(i)] = std::isnan(c) ? 0 : int64_t(std::max(-1e15, std::min(1e15, c)));
    }
    return cell;
  }

  // The records of `key` in the cells around `cell`, lowest id first.
  std::vector<int32_t> nearbyPrimitives(const std::string &key,
                                        const CSGProcessingContext::t_PlaceCell &cell) const
  {
    // Two nearly equal placements can lie on both sides of a cell border, such as 0.999 in cell 0
    // and 1.001 in cell 1, so the 27 cells around and including the leaf's own are searched.
    std::vector<int32_t> found;
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const CSGProcessingContext::t_PlaceCell c = {cell[0] + dx, cell[1] + dy, cell[2] + dz};
          auto it = m_Context->m_PlacedPrimitives.find(std::make_pair(key, c));
          if (it != m_Context->m_PlacedPrimitives.end()) {
            found.insert(found.end(), it->second.begin(), it->second.end());
          }
        }
      }
    }
    // The cells are visited in spatial order, so the ids must be sorted for the caller to meet the
    // earliest record first.
    std::sort(found.begin(), found.end());
    return found;
  }

  void visitPrimitive(const t_CSGTreeHandle &leaf, const t_Matrix &m)
  {
    CSGProcessingContext &ctx = *m_Context;
    // Runs before the key and the primitive are taken from the leaf, and needs the accumulated
    // transform, not just the node's own.
    if (CSGTree_tessellated *tess = dynamic_cast<CSGTree_tessellated *>(leaf.raw())) {
      tess->tessellate(m);
    }
    std::string key = leaf->hash();
    const _UniqueID &id = leaf->uniqueID();
    // Instancing by content.
    const CSGProcessingContext::t_PlaceCell cell = placeCell(m);
    // A leaf without a key cannot be compared by content and is only recognized by its identity
    // below.
    if (!key.empty()) {
      // The earliest record that is the same, as a walk over every record
      // of the key in order would find it.
      for (int32_t p : nearbyPrimitives(key, cell)) {
        CSGScenePrimitiveStatus &rec = ctx.m_Primitives[size_t(p)];
        if (leaf->isSameUnderTransforms(m, rec.m_Transform)) {
          // insert keeps an existing entry, so a node that already has a record stays with it.
          ctx.m_NodePrimitiveIds.insert(std::make_pair(id, p));
          // Both leaves are marked, the earlier one in retrospect. One primitive now stands at
          // several places in the tree, so it needs a counter of its own and cannot merge into the
          // counter of one union.
          ctx.m_SharedNodes.insert(id);
          ctx.m_SharedNodes.insert(rec.m_Node->uniqueID());
          return;
        }
      }
    }
    // Instancing by identity: the same node reached through another parent.
    if (ctx.m_NodePrimitiveIds.count(id) != 0) {
      ctx.m_SharedNodes.insert(id);
      return;
    }
    RasterizablePrimitiveFactory::t_Primitive primitive = m_Factory->createPrimitive(key, leaf);
    if (primitive.isNull()) {
      return; // no creator for this kind of leaf
    }
    // Ids 0 to 65535 fit; the next one, 65536, would read as 0 in 16 bits.
    if (m_NextPrimitiveId >= CSGProcessingContext::c_MaxPrimitives) {
      // Fragments keep the id in 16 bits: further ids would alias earlier ones.
      throw LibOrn::Errors::Fatal("The scene has more than %d primitives, the most the engine can tell apart",
                                  CSGProcessingContext::c_MaxPrimitives);
    }
    CSGScenePrimitiveStatus rec;
    // The id must equal the index the record gets from push_back, because lookups use it directly
    // as an index into m_Primitives.
    rec.m_PrimitiveId = m_NextPrimitiveId++;
    // -1 tells the id pass that a shared record has not been numbered yet.
    rec.m_CSGId = -1;
    rec.m_Hash = key;
    rec.m_Node = leaf;
    rec.m_Primitive = primitive;
    rec.m_Transform = m;
    ctx.m_Primitives.push_back(rec);
    ctx.m_NodePrimitiveIds[id] = rec.m_PrimitiveId;
    if (!key.empty()) {
      ctx.m_HashedPrimitives[key].push_back(rec.m_PrimitiveId);
      ctx.m_PlacedPrimitives[std::make_pair(key, cell)].push_back(rec.m_PrimitiveId);
    }
  }
};

// CSG id pass.  Child state: the group key (top union of the chain the node
// lies in) and the parent operator.
struct RealizeCSGId
{
  CSGProcessingContext *m_Context;
  int32_t m_NextCSGId;

  std::tuple<_UniqueID, int> operator()(const t_CSGTreeHandle &node, int, _UniqueID group, int parentOp)
  {
    CSGProcessingContext &ctx = *m_Context;
    // Each brush starts afresh: passing a difference as parent operator gives a leaf directly
    // below its own id and lets a union below open a new group, so no group reaches across a
    // brush.
    if (dynamic_cast<CSGTree_brush *>(node.raw()) != nullptr) {
      return std::make_tuple(_UniqueID(), int(CSGTree_op::e_Difference));
    }
    if (node->isPrimitive()) {
      std::map<_UniqueID, int32_t>::const_iterator it = ctx.m_NodePrimitiveIds.find(node->uniqueID());
      if (it != ctx.m_NodePrimitiveIds.end()) {
        CSGScenePrimitiveStatus &rec = ctx.m_Primitives[size_t(it->second)];
        // A shared record is met once per place in the tree; the first visit numbers it and later
        // ones keep that id.
        if (ctx.m_SharedNodes.count(node->uniqueID()) != 0) {
          if (rec.m_CSGId == -1) {
            rec.m_CSGId = m_NextCSGId++;
          }
        } else if (parentOp != CSGTree_op::e_Union) {
          rec.m_CSGId = m_NextCSGId++;
        } else {
          // The first plain leaf of a union chain opens the group and later ones join it. For (a +
          // b) - c with unshared leaves, a opens group (0, 1), b raises it to (0, 2) and also gets
          // id 0, and c, below the difference, gets id 1.
          std::map<_UniqueID, std::pair<int32_t, int32_t>>::iterator g = ctx.m_UnionGroups.find(group);
          if (g != ctx.m_UnionGroups.end()) {
            g->second.second += 1;
            rec.m_CSGId = g->second.first;
          } else {
            ctx.m_UnionGroups[group] = std::make_pair(m_NextCSGId, 1);
            rec.m_CSGId = m_NextCSGId++;
          }
        }
      }
      return std::make_tuple(group, parentOp);
    }
    if (CSGTree_op *op = dynamic_cast<CSGTree_op *>(node.raw())) {
      int k = int(op->op());
      if (k == CSGTree_op::e_Union && parentOp == CSGTree_op::e_Union) {
        return std::make_tuple(group, parentOp); // the chain keeps its top union's group
      }
      // The node becomes the group key, but only a union's key can reach m_UnionGroups, since
      // leaves below other operators are numbered singly above.
      return std::make_tuple(node->uniqueID(), k);
    }
    // Other nodes are transparent: a leaf wrapped in one below a union still joins that union's
    // group.
    return std::make_tuple(group, parentOp);
  }
};

// Sets its flag on any node without children.
struct PreprocessLeaves
{
  bool *m_HasLeaf;
  std::tuple<> operator()(const t_CSGTreeHandle &node, int)
  {
    if (node->getNumChildren() == 0) {
      *m_HasLeaf = true;
    }
    return std::tuple<>();
  }
};

} // namespace

bool CSGProcessingContext::realizeCSGTree(RasterizablePrimitiveFactory &factory)
{
  // The walks add to these tables and test them for earlier entries, so leftovers of the previous
  // tree would be taken for repeats.
  m_Primitives.clear();
  m_UnionGroups.clear();
  m_HashedPrimitives.clear();
  m_PlacedPrimitives.clear();
  m_NodePrimitiveIds.clear();
  m_SharedNodes.clear();

  CSGTreeIterativeVisitor<RealizeCSGPrimitive, t_Matrix> prims(
      CSGTreeIterativeVisitor<RealizeCSGPrimitive, t_Matrix>::e_DepthFirst,
      RealizeCSGPrimitive{this, &factory, 0, std::set<int32_t>()});
  prims.visit(m_Tree, 0, t_Matrix());
  m_Brushes = prims.m_Functor.m_Brushes;

  // Needs the finished primitive walk: a leaf may turn out to be shared only when a later repeat
  // is found. The table in turn needs the ids assigned here.
  assignCSGIds();
  recomputeROIs();
  rebuildTable();
  return true;
}

void CSGProcessingContext::assignCSGIds()
{
  CSGTreeIterativeVisitor<RealizeCSGId, _UniqueID, int> ids(
      CSGTreeIterativeVisitor<RealizeCSGId, _UniqueID, int>::e_DepthFirst, RealizeCSGId{this, 0});
  ids.visit(m_Tree, 0, _UniqueID(), int(CSGTree_op::e_Difference));
  // Ids are handed out without gaps from 0, so the next free id is also their count.
  m_NumCSGIds = ids.m_Functor.m_NextCSGId;
}

void CSGProcessingContext::rebuildTable()
{
  const int32_t n = int32_t(m_Primitives.size());
  m_PrimIds2CSGIds.reset(new int32_t[size_t(n)]);
  m_NumPrimIds2CSGIds = n;
  for (int32_t i = 0; i < n; ++i) {
    m_PrimIds2CSGIds[size_t(i)] = -1;
  }
  for (const CSGScenePrimitiveStatus &rec : m_Primitives) {
    m_PrimIds2CSGIds[size_t(rec.m_PrimitiveId)] = rec.m_CSGId;
  }
  // The buffer is set up anew because its size follows the number of primitives, 4 bytes each: 3
  // primitives take 12 bytes.
  m_PrimIds2CSGIdsBuffer.terminate();
  // A GL buffer cannot be empty: an empty table keeps one unused word.
  const unsigned bytes = 4u * unsigned(n);
  m_PrimIds2CSGIdsBuffer.init(bytes > 0 ? bytes : 4u, GL_R32I);
  orn_assert(m_PrimIds2CSGIdsBuffer.glId() != 0);
  if (n > 0) {
    orn_assert(bytes <= m_PrimIds2CSGIdsBuffer.size());
    glBindBuffer(GL_TEXTURE_BUFFER, m_PrimIds2CSGIdsBuffer.glId());
    glBufferSubData(GL_TEXTURE_BUFFER, 0, bytes, m_PrimIds2CSGIds.get());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
}

t_CSGTreeHandle CSGProcessingContext::findNodeFromPrimitiveId(int32_t id) const
{
  if (id < 0 || size_t(id) >= m_Primitives.size()) {
    return t_CSGTreeHandle();
  }
  return m_Primitives[size_t(id)].m_Node;
}

void CSGProcessingContext::flagAllPrimitivesAsNotRasterized()
{
  for (CSGScenePrimitiveStatus &rec : m_Primitives) {
    rec.m_Rasterized = false;
  }
}

CSGProcessingContext::t_Box CSGProcessingContext::getBoundingBox(const t_Matrix &m) const
{
  t_Box box;
  for (const CSGScenePrimitiveStatus &rec : m_Primitives) {
    // The primitive's own box goes through the record's transform into scene space and then
    // through m. Boxes are joined, not shapes, so the result can be larger than the tight box.
    box.addBox((m * rec.m_Transform) * rec.m_Primitive->untransformed_bbox());
  }
  return box;
}

std::string CSGProcessingContext::failureReport(const CSGScenePrimitiveStatus &rec) const
{
  const int32_t line =
      s_ScriptErrorHook == nullptr ? -1 : s_ScriptErrorHook->primitiveCreationLine(m_Tree, rec.m_Node);
  return "[implicit] GLSL error from implicit referenced in line " + std::to_string(line) + ":\n" +
         rec.m_Primitive->errorMessage();
}

void CSGProcessingContext::throwIfAPrimitiveFailed() const
{
  for (const CSGScenePrimitiveStatus &rec : m_Primitives) {
    if (rec.m_Primitive->m_Error) {
      // The report is passed as an argument, not as the format, because the error text may itself
      // contain percent signs.
      throw LibOrn::Errors::Fatal("%s", failureReport(rec).c_str());
    }
  }
}

bool CSGProcessingContext::hasErrors(bool report) const
{
  // The null test comes before the hook is asked, so the hook never sees a null root.
  const bool scripted =
      s_ScriptErrorHook != nullptr && !m_Tree.isNull() && s_ScriptErrorHook->isScriptRoot(m_Tree);
  bool any = false;
  for (const CSGScenePrimitiveStatus &rec : m_Primitives) {
    if (!rec.m_Primitive->m_Error) {
      continue;
    }
    // Without a script there is nothing to mark, so the first failure settles the answer. With
    // one, the loop goes on to handle every failed primitive.
    if (!scripted) {
      return true;
    }
    any = true;
    // Happens even when report is false: this query marks the script as failed, also when called
    // through hasNoPrimitive.
    s_ScriptErrorHook->setScriptError(m_Tree);
    if (report) {
      s_ScriptErrorHook->reportNodeError(m_Tree, rec.m_Node, failureReport(rec));
    }
  }
  return any;
}

bool CSGProcessingContext::hasNoPrimitive() const
{
  if (m_Tree.isNull() || hasErrors(false)) {
    return true;
  }
  // Looks at the tree, not at m_Primitives, so a leaf for which the factory made no primitive
  // still counts.
  bool hasLeaf = false;
  CSGTreeIterativeVisitor<PreprocessLeaves> walk(CSGTreeIterativeVisitor<PreprocessLeaves>::e_DepthFirst,
                                                 PreprocessLeaves{&hasLeaf});
  walk.visit(m_Tree, 0);
  return !hasLeaf;
}
