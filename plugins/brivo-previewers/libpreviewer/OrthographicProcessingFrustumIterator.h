#pragma once
// An axis-aligned box of the scene cut into voxels and tiles, and the
// orthographic frustum that maps one tile onto the image for a viewing
// direction along one world axis.
//
// Direction index d: 0 looks along z (image x = x, image y = y), 1 along y
// (image x = z, image y = x), 2 along x (image x = y, image y = z); any other
// value counts as 0 where noted.  World axis of image x: (2d) mod 3, of
// image y: (2d + 1) mod 3, of depth: 2 - d.
//
// A plain record filled in by its user, who keeps: scale = extent /
// resolution, tile resolution = resolution / tile count (setNbTiles),
// current tile below the tile count, scale not negative.

#include "libcsg_context/Frustum.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

#include <array>

namespace nubo {

struct OrthographicProcessingFrustumIterator
{
  typedef std::array<std::array<int, 4>, 4> t_IntMatrix; // [row][column]

  LibOrn::Math::Tuple<float, 3> m_Center;            // world centre of the box
  LibOrn::Math::Tuple<float, 3> m_Extent;            // world size of the box
  LibOrn::Math::Tuple<float, 3> m_Scale;             // world size of one voxel
  LibOrn::Math::Tuple<unsigned, 3> m_Resolution;     // voxels per axis
  LibOrn::Math::Tuple<unsigned, 3> m_NbTiles;        // tiles per axis
  LibOrn::Math::Tuple<unsigned, 3> m_CurrentTile;    // index of the current tile
  LibOrn::Math::Tuple<unsigned, 3> m_TileResolution; // voxels per tile

  // The unit vector of the viewing axis.
  LibOrn::Math::Tuple<int, 3> getDir(unsigned dir) const;
  // The permutation taking (image x, image y, depth) to world axes.
  t_IntMatrix getModel(unsigned dir) const;
  // Tile resolution along image x and image y.
  LibOrn::Math::Tuple<unsigned, 2> getResolutions(unsigned dir) const;
  // Tile resolution along the depth axis; Fatal for dir > 2.
  unsigned getResolution(unsigned dir) const;

  LibOrn::Math::Tuple<float, 3> convertToWorld(const LibOrn::Math::Tuple<float, 3> &local) const;
  LibOrn::Math::Tuple<float, 3> convertToLocal(const LibOrn::Math::Tuple<float, 3> &world) const;
  LibOrn::Math::Tuple<float, 3> convertToTile(const LibOrn::Math::Tuple<float, 3> &world) const;

  // Stores the count and sets the tile resolution (integer division; the
  // remainder is dropped).  The current tile stays.
  void setNbTiles(const LibOrn::Math::Tuple<unsigned, 3> &count);
  // The current tile's box, world units from the box's minimum corner.
  LibOrn::Geometry::AAB<3, float> getTileBox() const;
  // The orthographic frustum of the current tile.  For the first tile P x V
  // maps the tile's world box onto [-1, 1]^3, depth -1 on the low side.
  Frustum getFrustrum(unsigned dir) const;
  // Advances the current tile: image x fastest, then image y, then depth;
  // true once every tile was visited and the counter wrapped to 0.  Fatal
  // for dir > 2 when it reaches the depth digit.
  bool nextTile(unsigned dir);
};

} // namespace nubo
