#pragma once
// The realized form of one scene tree: what the GPU evaluators draw and test
// instead of the tree itself.
//
// realizeCSGTree() turns m_Tree into
//  - one record per distinct leaf (primitive ids 0..n-1 in depth-first order
//    of first occurrence), each holding the rasterizable primitive the
//    factory made for it;
//  - CSG ids: one per-pixel counter index per primitive, except that all
//    primitives directly in one chain of unions share one;
//  - the primitive-id to CSG-id table, in memory and as a GL_R32I texel
//    buffer;
//  - the brush indices of the tree, the per-node lookups the per-brush
//    boolean expressions are written from, and per-primitive regions of
//    interest.
// Fragments carry the primitive id in 16 bits, so a scene may hold at most
// 65536 primitives; realizing more raises Fatal.
//
// Main thread only (the GPU table is created inside realizeCSGTree).

#include "libcsg_context/RasterizablePrimitiveFactory.h"
#include "libcsg_context/RasterizablePrimitives.h"

#include "libcsgtree/CSGTree.h"

#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Target syntax of the boolean expressions.
enum CSGExpLanguage : int
{
  e_CSGExpGLSL = 0,
  e_CSGExpExprTk = 1
};

// "false" (GLSL), "(false)" (ExprTk), "" for any other value.
std::string generateFalseExpression(CSGExpLanguage language);

// One realized primitive.  A plain record: copies share node and primitive.
struct CSGScenePrimitiveStatus
{
  int32_t m_PrimitiveId = 0;
  int32_t m_CSGId = 0;                                       // -1 from realization until the id pass sets it
  std::string m_Hash;                                        // the leaf's content key, "" when it has none
  t_CSGTreeHandle m_Node;                                    // the first leaf this primitive renders
  LibOrn::Math::Matrix4x4<float> m_Transform = zeroMatrix(); // accumulated transform of that leaf
  LibOrn::Geometry::AAB<3, float> m_ROI;                     // region of interest, scene space
  LibOrn::Memory::Pointer::AutoPtr<RasterizablePrimitives> m_Primitive;
  bool m_Rasterized = false; // inserted into the current fragment buffer
  float m_Determinant = 0;   // of the matrix it was last drawn with (< 0: mirrored)

  static LibOrn::Math::Matrix4x4<float> zeroMatrix();
};

// How primitive errors reach the script that built the scene.  The script
// runtime installs one (CSGProcessingContext::s_ScriptErrorHook); without
// it no tree has a script root.
class CSGScriptErrorHook
{
public:
  virtual ~CSGScriptErrorHook() {}
  // Whether root is a script node (it then receives the reports below).
  virtual bool isScriptRoot(const t_CSGTreeHandle &root) = 0;
  // Marks the script as failed.
  virtual void setScriptError(const t_CSGTreeHandle &root) = 0;
  // Script line that created node (may be negative).
  virtual int32_t primitiveCreationLine(const t_CSGTreeHandle &root, const t_CSGTreeHandle &node) = 0;
  virtual void reportNodeError(const t_CSGTreeHandle &root, const t_CSGTreeHandle &node,
                               const std::string &text) = 0;
};

class CSGProcessingContext
{
public:
  typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
  typedef LibOrn::Geometry::AAB<3, float> t_Box;
  typedef std::map<int32_t, t_Box> t_ROIMap;

  // Fragments keep the primitive id in 16 bits.
  static const int32_t c_MaxPrimitives = 65536;

  std::vector<CSGScenePrimitiveStatus> m_Primitives;
  LibOrn::GLHelpers::GLTexBuffer m_PrimIds2CSGIdsBuffer; // GL_R32I, 4 bytes per primitive
  t_CSGTreeHandle m_Tree;
  int32_t m_NumCSGIds = 0;
  std::set<int32_t> m_Brushes;
  std::unique_ptr<int32_t[]> m_PrimIds2CSGIds; // entry i: CSG id of primitive i
  int32_t m_NumPrimIds2CSGIds = 0;             // element count of the table
  std::set<_UniqueID> m_SharedNodes;
  std::map<_UniqueID, std::pair<int32_t, int32_t>> m_UnionGroups; // top union -> (CSG id, members)
  std::map<_UniqueID, int32_t> m_NodePrimitiveIds;
  std::map<std::string, std::list<int32_t>> m_HashedPrimitives;
  // The same records by key and by the cell of their placement's
  // translation (c_PlaceCellMM a side): a leaf is the same as an earlier
  // primitive only when both stand much closer than a cell apart, so the
  // search for it looks at the neighbouring cells only and a scene of many
  // placed copies of one shape is realized in linear time.
  typedef std::array<int64_t, 3> t_PlaceCell;
  std::map<std::pair<std::string, t_PlaceCell>, std::vector<int32_t>> m_PlacedPrimitives;
  static constexpr double c_PlaceCellMM = 1.0;

  static CSGScriptErrorHook *s_ScriptErrorHook;

  CSGProcessingContext();
  virtual ~CSGProcessingContext();

  // Rebuilds everything from m_Tree (must not be null).  Always true: callers
  // take it as "the scene changed".  Raises Fatal beyond c_MaxPrimitives.
  bool realizeCSGTree(RasterizablePrimitiveFactory &factory);

  // The node of a primitive id; null outside 0..n-1.
  t_CSGTreeHandle findNodeFromPrimitiveId(int32_t id) const;
  void flagAllPrimitivesAsNotRasterized();
  // Box of the realized scene seen through m (the empty box without records).
  t_Box getBoundingBox(const t_Matrix &m) const;
  // True when some primitive failed to prepare; with a script root every
  // failure marks the script and, when report is set, is reported with the
  // script line of its node.
  bool hasErrors(bool report) const;
  // For work that cannot go on without every primitive (a service job, a
  // measurement): throws LibOrn::Errors::Fatal with the report of the first
  // primitive that failed to prepare, "[implicit] GLSL error from implicit
  // referenced in line <n>:\n<compiler log>" (n from the script error hook,
  // -1 without one or when no script recorded the node).  Nothing when
  // every primitive is ready.
  void throwIfAPrimitiveFailed() const;
  // True for a null tree, a scene in error, or a tree without any leaf.
  bool hasNoPrimitive() const;

  // ---- Per-brush boolean expressions over the counters "Id[n]" ----
  // The expression of the whole tree for brush (built without recursion).
  std::string csgExpressionForBrush(CSGExpLanguage language, int32_t brush) const;
  // The expression of one subtree (recursive); call with group -1 at the top.
  std::string csgExpression(CSGExpLanguage language, t_CSGTreeHandle node, int32_t brush,
                            int32_t group) const;

  // ---- Regions of interest ----
  // Recomputes every record's m_ROI from m_Tree and clears m_Rasterized.
  void recomputeROIs();
  // The same rules by recursion: returns the node's box and adds its
  // primitives' regions to rois (existing entries of leaves are kept).
  t_Box recomputeROIs(t_CSGTreeHandle node, t_ROIMap &rois);
  // Box of a realized leaf in scene space (empty for an unrealized one).
  t_Box leafBox(const _UniqueID &id, int32_t &primitiveId) const;

  // Internal steps of realizeCSGTree, shared with the expression builders.
  std::string primitiveTerm(int32_t csgId) const;

private:
  void assignCSGIds();
  void rebuildTable();
  // The report of a primitive that failed to prepare.
  std::string failureReport(const CSGScenePrimitiveStatus &rec) const;

  CSGProcessingContext(const CSGProcessingContext &) = delete;
  CSGProcessingContext &operator=(const CSGProcessingContext &) = delete;
};

// For every entry of src: inserted into dst when absent, else dst's box grows
// to the union of both.  src is left in an unspecified state.
void mergeROIs(CSGProcessingContext::t_ROIMap &dst, CSGProcessingContext::t_ROIMap &src);
