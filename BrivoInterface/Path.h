#pragma once
// The concrete tool path of the plug-in interface: the one IPath that a
// plug-in can create itself.  A list of integer points, a cyclic flag, a
// path type, a tool, and named double attributes per path and per vertex,
// addressed by an index looked up once by name.  Index and size violations
// are the caller's programming errors and stop the process (orn_assert).
// Call createPath before addPerVertexAttribute: a per-vertex column is made
// as long as the path is when the attribute is added.

#include "BrivoInterface/IPath.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace BrivoInterface {

class Path : public IPath
{
public:
  Path() = default;
  // A copy of any path, through its interface only.  A per-vertex
  // attribute whose index lookup answers -1 is left out.
  explicit Path(IPath &other);
  ~Path() override;

  bool isCyclic() const override { return m_Cyclic; }
  bool isCustom() const override { return true; }
  int getTool() const override { return m_Tool; }
  void setTool(int tool) override { m_Tool = tool; }
  unsigned int getPathType() const override { return m_PathType; }
  void setPathType(unsigned int type) override { m_PathType = type; }
  // At least two points; a cyclic path stores a closing copy of the first.
  void createPath(const std::vector<ClipperLib::IntPoint> &points, bool cyclic) override;
  // A new value 0.0 (column of zeros); a name added twice keeps its first index.
  int addPathAttribute(const std::string &name) override;
  int addPerVertexAttribute(const std::string &name) override;
  int getNumVertices() const override { return int(m_Path.size()); }
  ClipperLib::IntPoint getVertexPos(int idx) const override;
  void getPathAttributes(std::vector<std::string> &names) const override;
  int getPathAttributeIndex(const std::string &name) const override;
  void getPathAttributeValue(int idx, double &value) const override;
  void setPathAttributeValue(int idx, double value) override;
  void getPerVertexAttributes(std::vector<std::string> &names) const override;
  int getPerVertexAttributeIndex(const std::string &name) const override;
  void getPerVertexAttributeValue(int attrib_idx, int vertex_idx, double &value) const override;
  void setPerVertexAttributeValue(int attrib_idx, int vertex_idx, double value) override;

private:
  bool m_Cyclic = false;
  unsigned int m_PathType = 0;
  int m_Tool = 0;
  std::vector<ClipperLib::IntPoint> m_Path;
  std::unordered_map<std::string, int> m_Attribs;
  std::vector<double> m_AttribValues;
  std::unordered_map<std::string, int> m_PerVertexAttribs;
  std::vector<std::vector<double>> m_PerVertexAttribValues;
};

} // namespace BrivoInterface
