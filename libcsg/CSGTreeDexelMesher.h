#pragma once
// CSGTreeDexelMesher: the stepped interface of the meshers that turn a whole
// CSG scene into one triangle mesh from its dexels (marching cubes, dual
// contouring), with what both share: the cube corner and edge tables, the
// brush renumbering, the canonical order of a grid edge, and the extraction
// of the mesh from the result node.
//
// Protocol: set m_Step to 1, call run() with the same tree, voxel size and
// output until it returns true; the output then holds a CSGTree_mesh named
// "iso" (or an empty node when there was nothing to mesh) from which
// makeMesh() takes the mesh.  reset() empties the per-meshing collections
// before an instance is used again.  Progress lines go to standard error.
// Main thread only (the meshers drive a dexel buffer).

#include "libcsgtree/CSGTreeTypes.h"

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <string>
#include <utility>

class CSGTreeDexelMesher
{
public:
  typedef LibOrn::Math::Tuple<int, 3> t_Cell;
  typedef std::pair<t_Cell, t_Cell> t_Edge;
  typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> t_MeshPtr;

  // Corner c of a cube: its offset from the cube's origin cell.
  static const t_Cell corners[8];
  // Edge e of a cube: its two corners (the numbering of the classic
  // marching-cubes case table).
  static const std::pair<int, int> edge_corners[12];
  // Edge e as the offsets of its two corners.
  static const t_Edge edge_coords[12];

  std::string m_Name;
  std::string m_Label;
  std::string m_Description;
  // Steps of run(); informational.
  int m_NumPhases = 1;
  // 0 idle or finished; 1 .. m_NumPhases the step the next run() performs.
  int m_Step = 0;

  virtual ~CSGTreeDexelMesher();
  // One step; true when output holds the result.  voxelSizeMM > 0.  A step
  // outside 1 .. m_NumPhases throws Fatal "Unknown step when making mesh".
  virtual bool run(t_CSGTreeHandle tree, float voxelSizeMM, t_CSGTreeHandle &output) = 0;
  // Constant per step, in [0, 1).
  virtual float progress() = 0;
  virtual void reset() = 0;
  // The mesh held by the mesh leaf `tree` (a new reference; null when the
  // leaf holds none).  Fatal "[CSGTreeDexelMesher] result is not a mesh" for
  // a null tree or any other node kind.
  t_MeshPtr makeMesh(t_CSGTreeHandle tree);

  // Gives every brush node of tree (not null) the number brush, at every
  // depth; shared subtrees are visited once.
  void setBrushesCSGTree(t_CSGTreeHandle tree, int brush);
  // The two cells of a grid edge in canonical order: the lower first in the
  // first coordinate (x, y, z) where they differ.  Equal cells are a
  // programming error (assertion "delta[2] != 0").
  t_Edge orient(t_Cell a, t_Cell b);

protected:
  CSGTreeDexelMesher(const char *name, const char *label, const char *description, int numPhases)
      : m_Name(name), m_Label(label), m_Description(description), m_NumPhases(numPhases)
  {
  }

public:
  // progress() of the steps both meshers share: 0.5, 0.6666667, 0.75, 0.8,
  // 0.8333333 for steps 2 to 6, 0 otherwise.
  static float stepProgress(int step);
};
