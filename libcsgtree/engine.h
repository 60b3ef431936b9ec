#pragma once
// Construction functions: how everything outside the node classes builds a
// scene.  Each returns a new handle to a new node (fresh identifier, identity
// transform unless stated) and shares the handles it is given.  Bad sizes
// never raise: they give the empty node (a bare CSGTree), which renders and
// slices as nothing.  Sizes are in millimetres; "finite" excludes NaN and
// infinities.

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_op.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- Primitives -------------------------------------------------------------

// Cube of edge e (finite, >= 0, else the empty node): the unit cube mesh
// (hash "box", name "box,%.2f" with e) scaled by e; centred on the origin or
// spanning [0, e].
t_CSGTreeHandle csgtree_box(float e, bool centred);
// Box of sizes x, y, z (finite, >= 0, else the empty node): the unit cube
// scaled; centred or spanning [0, x] x [0, y] x [0, z].
t_CSGTreeHandle csgtree_box(float x, float y, float z, bool centred);
// Cone of bottom radius r0 on z = 0 (or -h/2 when centred) and top radius r1
// at height h.  Any size not finite or negative, or both radii 0, gives the
// empty node; one zero radius gives a pointed cone, h = 0 is accepted.
t_CSGTreeHandle csgtree_cone(float r0, float r1, float h, bool centred);
// csgtree_cone(r, r, h, centred).
t_CSGTreeHandle csgtree_cylinder(float r, float h, bool centred);
// Sphere of radius r (finite, >= 0, else the empty node) centred on the origin.
t_CSGTreeHandle csgtree_sphere(float r);

// ---- Structure --------------------------------------------------------------

// Brush node over tree; the index is not checked (callers pass 0 to 255).
t_CSGTreeHandle csgtree_wrap_in_brush(t_CSGTreeHandle tree, int brush);
t_CSGTreeHandle csgtree_op(CSGTree_op::e_csg_op kind, t_CSGTreeHandle a, t_CSGTreeHandle b);
t_CSGTreeHandle csgtree_union(t_CSGTreeHandle a, t_CSGTreeHandle b);
// a minus b.
t_CSGTreeHandle csgtree_difference(t_CSGTreeHandle a, t_CSGTreeHandle b);
t_CSGTreeHandle csgtree_intersection(t_CSGTreeHandle a, t_CSGTreeHandle b);
t_CSGTreeHandle csgtree_handle(const std::string &name, t_CSGTreeHandle tree);
// A childless named anchor at the identity; scripts place it by its transform.
t_CSGTreeHandle csgtree_magnet(const std::string &name);

// Balanced tree of unions (intersections) over all trees: the empty node for
// an empty list, the tree itself for one.  Odd counts give the left half the
// extra element: ((t0 op t1) op t2).
t_CSGTreeHandle csgtree_array_union(const std::vector<t_CSGTreeHandle> &trees);
t_CSGTreeHandle csgtree_array_intersection(const std::vector<t_CSGTreeHandle> &trees);
// The same over trees[i..j] (inclusive).  A range outside the list throws
// Fatal "[csgtree_array_union] ..." ("[csgtree_array_intersection] ...").
t_CSGTreeHandle csgtree_array_union(const std::vector<t_CSGTreeHandle> &trees, int i, int j);
t_CSGTreeHandle csgtree_array_intersection(const std::vector<t_CSGTreeHandle> &trees, int i, int j);
// The first tree minus the balanced union of the others (the first tree
// itself when alone).  An empty list throws Fatal
// "[csgtree_array_difference] empty list of shapes".
t_CSGTreeHandle csgtree_array_difference(const std::vector<t_CSGTreeHandle> &trees);
// Merge of the trees in order (the empty node for an empty list).  Only
// primitives and merges may be merged: anything else throws Fatal "merge
// table can only contain primitives (no composed shapes)".
t_CSGTreeHandle csgtree_array_merge(const std::vector<t_CSGTreeHandle> &trees);

// ---- Meshes (engine_mesh.cpp) -----------------------------------------------

// The most vertices, and the most triangles, a construction function makes
// in one mesh (16 Mi: 192 MiB of triangles).  Sizes come from scripts, so
// they are computed in 64 bits and checked before anything is allocated.
const uint64_t c_MaxMeshElements = uint64_t(1) << 24;
// Throws Fatal "[function] a mesh of V vertices and T triangles is asked
// for, more than ..." when either count exceeds c_MaxMeshElements.
void checkMeshSize(const char *function, uint64_t vertices, uint64_t triangles);

// Loads a mesh file (reader chosen by extension) into a mesh node named
// "file," + name whose hash is name + "#(" + modification time in seconds +
// ")" (just the name when the time cannot be read).  Prints "[loading] name"
// and "..." on standard error.  A load error gives a null handle (not the
// empty node): callers must test for it.  Its message (the reader's reason)
// goes to `why` when given, else it is printed in red.  Readers whose work
// can take long ask `stop` while they work (a script's bounds); a load it
// stopped gives a null handle without a message.
t_CSGTreeHandle csgtree_load_mesh(const std::string &name, const std::function<bool()> &stop = {},
                                  std::string *why = nullptr);
// Mesh node with exactly these vertices and triangles.  No points or no
// triangles give the empty node; an index at or beyond the number of points,
// or counts beyond c_MaxMeshElements, throw Fatal "[csgtree_polyhedron] ...".
t_CSGTreeHandle csgtree_polyhedron(const std::vector<LibOrn::Math::Tuple<float, 3>> &points,
                                   const std::vector<LibOrn::Math::Tuple<unsigned, 3>> &triangles);
// Prism swept from the contour along dir.  Unless keepOrder, the contour is
// first made counter-clockwise about dir, so the triangles face out (throws
// the frame Fatal for a direction of (almost) zero length).  Fewer than two
// points give the empty node; caps only from three points on; more points
// than the mesh bound allows throw Fatal "[csgtree_linear_extrude] ...".
t_CSGTreeHandle csgtree_linear_extrude(LibOrn::Math::Tuple<float, 3> dir,
                                       std::vector<LibOrn::Math::Tuple<float, 3>> contour, bool keepOrder);
// Tube through the sections in order, capped at both ends (from three points
// per section on).  Fewer than two sections, sections of different sizes or
// of fewer than two points, or more points in all than the mesh bound
// allows, throw Fatal "[csgtree_sections_extrude] ...".
t_CSGTreeHandle
csgtree_sections_extrude(const std::vector<std::vector<LibOrn::Math::Tuple<float, 3>>> &sections);
// Surface of revolution about z of a closed (radius, height) profile in steps
// steps, turned by -1 radian; counter-clockwise profiles face out.  An empty
// profile or fewer than one step give the empty node; profile points times
// steps beyond the mesh bound throw Fatal "[csgtree_rotate_extrude] ...".
t_CSGTreeHandle csgtree_rotate_extrude(const std::vector<LibOrn::Math::Tuple<float, 2>> &profile, int steps);
// Copy of the mesh with every triangle reversed, at the identity transform.
t_CSGTreeHandle csgtree_flip(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_mesh> mesh);
// Copy with coincident vertices merged (exactly equal, or closer than 0.0001
// after the node's transform), keeping the node's transform.
t_CSGTreeHandle csgtree_merge_vertices(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_mesh> mesh, bool exact);

// ---- Linear offsets (engine_offsets.cpp) -------------------------------------

// Grows a closed, consistently oriented mesh (a mesh node, or a cone or
// sphere through its current tessellation) along each (dx, dy, dz, w) in
// turn: the solid is swept over a segment reaching w on both sides of the
// direction, w measured after the node's transform.  The new mesh node
// ("polyhedron") has the source transform times translation(S / 2), S the
// sum of the displacements, so each offset grows the solid symmetrically.
// A negative w shrinks it: the side facing the direction moves back into
// the solid without a band, which is exact where the faces at the
// silhouette run along the direction (boxes, prisms) and leaves thin folds
// where the silhouette is curved; nothing checks that the result does not
// cross itself, nor that w is below half the thickness.
// A mesh that is not closed by its own indices, as mesh files that give
// every triangle its own corners (STL) are read, is offset with its
// vertices of equal positions joined as merge_vertices joins them (the
// result's vertices are then the joined ones, in merge_vertices' order,
// followed by the new ones); a mesh closed as it is keeps its vertices.
// Triangles with fewer than three different corners (as given or once
// joined) enclose nothing and are left out.
// Prints "linear_offset_timer: <n> ms" on standard output.  Throws Fatal
// "linear offset only applies to meshes" for any other node;
// "[computeNeighbors] non-manifold mesh: ..." for a directed edge used
// twice, naming the edge's ends and whether it has three or more triangles
// or two that run along it the same way; "[computeNeighbors] E !=
// edge_to_triangle.end(): the mesh is not closed: ..." for edges without
// their reverse, with their number and the first one's ends (the ends are
// positions in the mesh's own coordinates); "[linear_offsets] ..." for a
// direction of zero length (or not finite) and for a mesh none of whose
// triangles has three different corners.  The source is not changed.
t_CSGTreeHandle csgtree_linear_offsets(t_CSGTreeHandle node,
                                       const std::vector<LibOrn::Math::Tuple<float, 4>> &offsets);

// ---- Magnets (engine_snap.cpp) ----------------------------------------------

// The placement A R B^-1 that brings the magnet nameB of shapeB onto the
// magnet nameA of shapeA, turned half a turn about its x axis (A, B: the
// magnets' accumulated transforms, first match in walk order below each
// root; R: the half turn).  Apply as T <- result x T on shapeB.  A missing
// magnet throws Fatal "[snap] no magnet '%s' in first shape" or "... in
// second shape".  Changes no node.
CSGTree::t_Matrix csgtree_snap(t_CSGTreeHandle shapeA, const std::string &nameA, t_CSGTreeHandle shapeB,
                               const std::string &nameB);
