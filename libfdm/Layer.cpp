/*
 * Builds a layer's heights from its slice and guards the plug-in side of its path list. Paths from
 * plug-ins pass through convertPluginPath, which refuses or copies them before the host overloads
 * store them, so a refused path never reaches the list.
 */
#include "libfdm/Layer.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <algorithm>

namespace {

const char *const c_LayerSpiralName = "is_spiral";

// The host copy of a plug-in path; refuses null and empty paths.
Layer::t_PathPtr convertPluginPath(const LibOrn::Memory::Pointer::AutoPtr<BrivoInterface::IPath> &path,
                                   const char *operation)
{
  const BrivoInterface::IPath &p = *path;
  if (p.getNumVertices() <= 0) {
    throw LibOrn::Errors::Fatal("[%s] empty path ignored!", operation);
  }
  return Layer::t_PathPtr(new Path(p));
}

} // namespace

// With a first bottom of 1.0 and a slice from 1.2 to 1.4, the build-space top is 0.4, the
// thickness 0.2 and the middle 1.3.
Layer::Layer(int sliceId, double firstBottom, double bottom, double top)
    : m_SliceId(sliceId), m_ZTopBuildSpace(top - firstBottom), m_Thickness(top - bottom),
      m_ZMidWorldSpace((top + bottom) * 0.5), m_ZTopWorldSpace(top)
{
}

Layer::~Layer() {}

void Layer::reversePaths()
{
  std::reverse(m_Paths.begin(), m_Paths.end());
  // Reversing the list alone would leave each path running forwards. The paths are shared, so
  // other lists holding them see the new direction too.
  for (t_PathPtr &p : m_Paths) {
    p->reverse();
  }
}

const BrivoInterface::IPath *Layer::getPath(int pidx) const
{
  orn_assert(pidx >= 0 && pidx < (int)m_Paths.size());
  orn_assert(!m_Paths[pidx].isNull());
  return m_Paths[size_t(pidx)].raw();
}

void Layer::getLayerAttributes(std::vector<std::string> &names) const
{
  names.clear();
  names.push_back(c_LayerSpiralName);
}

int Layer::getLayerAttributeIndex(const std::string &name) const
{
  return name == c_LayerSpiralName ? 0 : -1;
}

void Layer::getLayerAttributeValue(int idx, double &value) const
{
  if (idx != 0) {
    orn_assert(false);
  }
  value = m_Spiral ? 1.0 : 0.0;
}

void Layer::addPath(LibOrn::Memory::Pointer::AutoPtr<BrivoInterface::IPath> path)
{
  addPath(convertPluginPath(path, "addPath"));
}

void Layer::insertPath(int i, LibOrn::Memory::Pointer::AutoPtr<BrivoInterface::IPath> path)
{
  insertPath(i, convertPluginPath(path, "insertPath"));
}

void Layer::replacePath(int i, LibOrn::Memory::Pointer::AutoPtr<BrivoInterface::IPath> path)
{
  replacePath(i, convertPluginPath(path, "replacePath"));
}
