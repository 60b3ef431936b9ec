#pragma once
// The work of the script function distribute, without Lua: surface samples
// of a shape (its own triangles for a mesh, sphere or cone; dexel fragments
// along the three axes for any other node), the cellular texture generator
// over them, 32 relaxation steps, and its sites turned back into
// millimetres.  Main thread, OpenGL context current.

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Math/Tuple.h"

#include <functional>
#include <vector>

struct t_DistributedPoint
{
  LibOrn::Math::v3f position; // mm, in the frame of the shape's box
  LibOrn::Math::v3f normal;   // unit length
  float radius;               // mm: the site's farthest sample
};

// Asked between chunks of the work (each dexel view, the tree build, each
// relaxation step); true ends the work there.
typedef std::function<bool()> t_StopQuery;

// The relaxed sites over the surface of node at the level (the generator's
// density: LibCellTex::levelsOf), sorted by position (x, then y, then z);
// sites that kept no sample are left out.  An empty shape (or a mesh without
// triangles) gives no point.  False when `stop` answered true (points then
// empty).  The errors of the generator and of the dexel buffer propagate as
// Fatal ("[distribute] Out of GPU memory" when a dexel view does not fit).
bool distributePoints(const t_CSGTreeHandle &node, float level, const t_StopQuery &stop,
                      std::vector<t_DistributedPoint> &points);
