/*
 * Maps between voxel, tile and world coordinates of a box and builds the view and projection of
 * its current tile. Three axis indices derived from the direction (image x, image y, depth) select
 * the components everywhere, so resolutions, matrices and tile stepping agree on the orientation.
 * Callers step with nextTile and ask for the frustum of the tile it leaves current.
 */
#include "plugins/brivo-previewers/libpreviewer/OrthographicProcessingFrustumIterator.h"

namespace nubo {

namespace {

unsigned normalized(unsigned dir)
{
  return dir == 1 || dir == 2 ? dir : 0;
}
int imageX(unsigned d)
{
  // For d = 0, 1, 2 the triples (image x, image y, depth) are (x, y, z), (z, x, y) and (y, z, x):
  // cyclic orders, so no direction mirrors the scene.
  return int((2 * d) % 3);
}
int imageY(unsigned d)
{
  return int((2 * d + 1) % 3);
}

} // namespace

LibOrn::Math::Tuple<int, 3> OrthographicProcessingFrustumIterator::getDir(unsigned dir) const
{
  LibOrn::Math::Tuple<int, 3> r(0, 0, 0);
  r[2 - int(normalized(dir))] = 1;
  return r;
}

OrthographicProcessingFrustumIterator::t_IntMatrix
OrthographicProcessingFrustumIterator::getModel(unsigned dir) const
{
  const unsigned d = normalized(dir);
  t_IntMatrix m{};
  m[3][3] = 1;
  // Column k is the world axis that local axis k (image x, image y, depth) goes to.
  m[imageX(d)][0] = 1;
  m[imageY(d)][1] = 1;
  m[2 - int(d)][2] = 1;
  return m;
}

LibOrn::Math::Tuple<unsigned, 2> OrthographicProcessingFrustumIterator::getResolutions(unsigned dir) const
{
  return LibOrn::Math::Tuple<unsigned, 2>(m_TileResolution[imageX(dir)], m_TileResolution[imageY(dir)]);
}

unsigned OrthographicProcessingFrustumIterator::getResolution(unsigned dir) const
{
  return m_TileResolution[2 - int(dir)];
}

LibOrn::Math::Tuple<float, 3>
OrthographicProcessingFrustumIterator::convertToWorld(const LibOrn::Math::Tuple<float, 3> &local) const
{
  // Local coordinates count voxels from the low corner: with extent 10, scale 0.1 and centre 5,
  // local 50 gives 5 + 5 - 5 = 5.
  return local * m_Scale + m_Center - m_Extent / 2.0f;
}

LibOrn::Math::Tuple<float, 3>
OrthographicProcessingFrustumIterator::convertToLocal(const LibOrn::Math::Tuple<float, 3> &world) const
{
  return (world - m_Center + m_Extent / 2.0f) / m_Scale;
}

LibOrn::Math::Tuple<float, 3>
OrthographicProcessingFrustumIterator::convertToTile(const LibOrn::Math::Tuple<float, 3> &world) const
{
  return convertToLocal(world) / LibOrn::Math::Tuple<float, 3>(m_TileResolution);
}

void OrthographicProcessingFrustumIterator::setNbTiles(const LibOrn::Math::Tuple<unsigned, 3> &count)
{
  m_NbTiles = count;
  for (int i = 0; i < 3; ++i) {
    // Each count must be at least 1. Ten voxels in three tiles give 3 per tile, leaving the last
    // voxel in none.
    m_TileResolution[i] = m_Resolution[i] / count[i];
  }
}

LibOrn::Geometry::AAB<3, float> OrthographicProcessingFrustumIterator::getTileBox() const
{
  LibOrn::Math::Tuple<float, 3> lo, hi;
  for (int i = 0; i < 3; ++i) {
    lo[i] = float(m_CurrentTile[i] * m_TileResolution[i]) * m_Scale[i];
    hi[i] = float((m_CurrentTile[i] + 1) * m_TileResolution[i]) * m_Scale[i];
  }
  return LibOrn::Geometry::AAB<3, float>(lo, hi);
}

Frustum OrthographicProcessingFrustumIterator::getFrustrum(unsigned dir) const
{
  const unsigned d = normalized(dir);
  const LibOrn::Geometry::AAB<3, float> box = getTileBox();
  const LibOrn::Math::Tuple<float, 3> lo = box.mins, hi = box.maxs;
  const LibOrn::Math::Tuple<float, 3> size = hi - lo;
  // The tile box is in world units while convertToWorld expects voxels, hence the division; a zero
  // scale would give NaN.
  const LibOrn::Math::Tuple<float, 3> centre = convertToWorld(((lo + hi) / 2.0f) / m_Scale);
  const int axis[3] = {imageX(d), imageY(d), 2 - int(d)};
  Frustum f;
  LibOrn::Math::Matrix4x4<float> p, v;
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 4; ++c) {
      p.at(k, c) = v.at(k, c) = 0.0f;
    }
  }
  p.at(3, 3) = v.at(3, 3) = 1.0f;
  for (int k = 0; k < 3; ++k) {
    const int a = axis[k];
    p.at(k, k) = 2.0f / (hi[a] - lo[a]);
    p.at(k, 3) = -(hi[a] + lo[a]) / (hi[a] - lo[a]);
    v.at(k, a) = 1.0f;
    // Moves the tile's centre to half its size, the middle of lo to hi for the first tile. With
    // size 10 and centre 25, world 25 becomes 5, which the projection (0.2, -1) takes to 0.
    v.at(k, 3) = size[a] / 2.0f - centre[a];
  }
  f.setPerspective(p);
  f.setView(v);
  return f;
}

bool OrthographicProcessingFrustumIterator::nextTile(unsigned dir)
{
  const int digits[3] = {imageX(dir), imageY(dir), 2 - int(dir)};
  // Counts like an odometer: a digit that wraps carries into the next one. With 2 x 2 x 1 tiles
  // the fourth call returns true.
  for (int k = 0; k < 3; ++k) {
    unsigned &t = m_CurrentTile[digits[k]];
    ++t;
    if (t < m_NbTiles[digits[k]]) {
      return false;
    }
    t = 0;
  }
  return true;
}

} // namespace nubo
