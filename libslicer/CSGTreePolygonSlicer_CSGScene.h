#pragma once
// The polygon slicer's view of a CSG scene: the registry of its mesh-like
// primitives (meshes, tessellated cones and spheres) with their meshes and
// world transforms, and the per-slice evaluation of the scene's booleans on
// the polygons cut from those meshes.
//
// World transforms: W(node) = W(parent) * T(node), from the identity above
// the root; a point p maps to rows 0 .. 2 of W times (p, 1).  Both walks
// below go depth first, children in index order, and meet the primitives in
// the same order, so the i-th mesh and the i-th transform belong to the same
// occurrence of a primitive.
//
// Primitives are keyed by occurrence: a node object placed twice under
// different world transforms is registered (and sliced) twice, and each
// placement reads its own slices.  Occurrences that occupy the same space
// (equal non-empty hash() and isSameUnderTransforms) share the first one's
// slices.
//
// Fill rules: polygons of material run counter-clockwise (y up), holes
// clockwise, as the triangle-mesh slicer cuts outward-facing meshes; unions
// concatenate and are merged once by the enclosing brush (positive winding).

#include "libslicer/TriangleMeshPolygonSlicer.h"

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include "clipper/clipper.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct CSGTreePolygonSlicer_CSGScene
{
  typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
  typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> t_MeshPtr;
  // A node and the bit patterns of its world transform.
  typedef std::pair<const CSGTree *, std::array<uint32_t, 16>> t_Occurrence;

  static t_Occurrence occurrence(const CSGTree *node, const t_Matrix &world);

  // Registers the primitives of the subtree under parent (the slicer passes
  // the root and the identity).  A mesh node without a mesh registers a null
  // mesh, which slices to nothing.
  void assignIds(t_CSGTreeHandle node, const t_Matrix &parent);
  // Appends the world transform of each primitive of the subtree, in
  // registration order.
  static void computeTransforms(t_CSGTreeHandle node, std::vector<t_Matrix> &out, const t_Matrix &parent);
  // Index of the mesh whose slices the occurrence (node, world) reads; -1
  // when it was not registered.
  int meshIndexOf(const CSGTree *node, const t_Matrix &world) const;

  t_CSGTreeHandle m_Tree;
  std::vector<t_MeshPtr> m_Meshes;
  // Occurrence -> (index of the mesh it reads, its world transform).
  std::map<t_Occurrence, std::pair<int, t_Matrix>> m_Ids;

private:
  struct t_Shared
  {
    const CSGTree *node;
    int index;
    t_Matrix world;
  };
  // Registered occurrences by non-empty hash, in registration order.
  std::map<std::string, std::vector<t_Shared>> m_ByHash;
};

// Moves every vertex of mesh (not null) by m and recomputes its box.
void transformMesh(LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> mesh,
                   const LibOrn::Math::Matrix4x4<float> &m);

// Adds to `out`, per brush number, the polygons the subtree `node`
// contributes to plan slice `slice`; `brush` is the number an enclosing
// brush node gave (-1 above every brush: primitives and merges there add
// nothing), `parent` the world transform above node.  Mesh slicer i belongs
// to scene->m_Meshes[i] and must have finished.  Returns true when `out` may
// hold overlapping polygons by concatenation (a union or a merge), which the
// enclosing brush then merges.  Works without recursion, for trees of any
// depth.  Reads the tree, scene and slicers only (no handle is copied), so
// that slices can be evaluated on several threads at once.  When `clean` is
// given, it receives the brushes whose polygons in `out` are all of one
// Clipper result (a boolean, or the union a brush node made), which no
// polygon overlaps and no ring crosses; a brush `out` held polygons of
// before, or that has raw mesh cuts or concatenated ones, is not among
// them.
bool csgSlice(const t_CSGTreeHandle &node, int slice, int brush, const CSGTreePolygonSlicer_CSGScene &scene,
              const std::vector<std::unique_ptr<TriangleMeshPolygonSlicer>> &slicers,
              std::map<int, ClipperLib::Paths> &out,
              const LibOrn::Math::Matrix4x4<float> &parent = LibOrn::Math::Matrix4x4<float>(),
              std::set<int> *clean = nullptr);

// The boxes a job frames the scene with, measured on the primitives' meshes
// rather than on the GPU: `tight`, the box of the resolved solid (every
// brush, the booleans applied, as the slices evaluate them), and
// `primitives`, the box of every mesh-like primitive of the scene, the ones
// subtracted included.  Only for trees the slicer can cut (isApplicable).
// False when the meshes cannot tell the tight box: an intersection, or a
// difference whose subtracted shapes may take away every extreme point, on
// some side, of what they are subtracted from.  An empty solid is an empty
// tight box (and true).
bool measureSceneBoxes(const t_CSGTreeHandle &tree, LibOrn::Geometry::AAB<3, float> &tight,
                       LibOrn::Geometry::AAB<3, float> &primitives);
