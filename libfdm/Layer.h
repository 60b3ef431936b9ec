#pragma once
// One printed layer: its paths in printing order, the heights that place it
// in the build and in the world (millimetres), its thickness and its spiral
// flag.  The toolpath processor makes one per slice (and extra ones for the
// raft); mixing, post-processing plug-ins, the G-code writer and the
// previewers read and reshape it.  Layer is also the host's
// BrivoInterface::ILayer: paths that plug-ins hand in are copied into host
// paths.

#include "BrivoInterface/ILayer.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Path.h"

#include <string>
#include <vector>

class Layer : public BrivoInterface::ILayer
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<Path> t_PathPtr;

  // An empty layer at height 0.
  Layer() {}
  // The empty layer of slice sliceId whose world heights are bottom..top (mm),
  // in a plan whose first slice starts at firstBottom: build-space top is
  // top - firstBottom, thickness top - bottom, middle (top + bottom) / 2.
  Layer(int sliceId, double firstBottom, double bottom, double top);
  ~Layer() override;

  // ---- Host side -------------------------------------------------------------
  const std::vector<t_PathPtr> &getPaths() const { return m_Paths; }
  // Replaces the list by a copy (the paths themselves are shared).
  void setPaths(const std::vector<t_PathPtr> &paths) { m_Paths = paths; }
  void addPath(t_PathPtr path) { m_Paths.push_back(path); }
  // Before position i, 0 <= i <= number of paths (not checked).
  void insertPath(int i, t_PathPtr path) { m_Paths.insert(m_Paths.begin() + i, path); }
  // At position i, 0 <= i < number of paths (not checked).
  void replacePath(int i, t_PathPtr path) { m_Paths[size_t(i)] = path; }
  // Prints the layer backwards: the paths in the opposite order, each one
  // from its last vertex to its first (Path::reverse).
  void reversePaths();
  double zMidWorldSpace() const { return m_ZMidWorldSpace; }

  // ---- BrivoInterface::ILayer --------------------------------------------------
  double zTopBuildSpace() const override { return m_ZTopBuildSpace; }
  double zTopWorldSpace() const override { return m_ZTopWorldSpace; }
  double thickness() const override { return m_Thickness; }
  int getNumPaths() const override { return int(m_Paths.size()); }
  // Asserts "pidx >= 0 && pidx < (int)m_Paths.size()" and a non-null path.
  const BrivoInterface::IPath *getPath(int pidx) const override;
  bool isSpiral() const override { return m_Spiral; }
  bool &isSpiral() override { return m_Spiral; }
  // One attribute, "is_spiral" (index 0, value 1.0 or 0.0); any other index
  // ends the program (assertion "false").
  void getLayerAttributes(std::vector<std::string> &names) const override;
  int getLayerAttributeIndex(const std::string &name) const override;
  void getLayerAttributeValue(int idx, double &value) const override;
  // Plug-in forms: a null pointer throws Fatal "Invalid pointer !, ...", a path
  // without vertices throws Fatal "[addPath] empty path ignored!" (likewise
  // insertPath, replacePath) and leaves the layer unchanged; otherwise the
  // path is copied into a new host path (Path(const IPath &)).
  void addPath(LibOrn::Memory::Pointer::AutoPtr<BrivoInterface::IPath> path) override;
  void insertPath(int i, LibOrn::Memory::Pointer::AutoPtr<BrivoInterface::IPath> path) override;
  void replacePath(int i, LibOrn::Memory::Pointer::AutoPtr<BrivoInterface::IPath> path) override;
  // Position i, 0 <= i < number of paths (not checked).
  void removePath(int i) override { m_Paths.erase(m_Paths.begin() + i); }

  // ---- Fields ---------------------------------------------------------------
  std::vector<t_PathPtr> m_Paths; // printing order
  int32_t m_SliceId = 0;          // slice of the plan the layer was made from
  double m_ZTopBuildSpace = 0.0;  // mm above the first slice's bottom
  double m_Thickness = 0.0;       // mm
  double m_ZMidWorldSpace = 0.0;  // mm, where per-height settings are read
  double m_ZTopWorldSpace = 0.0;  // mm
  bool m_Spiral = false;
};
