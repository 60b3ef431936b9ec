/*
 * Keeps a tool path as a vertex list plus two attribute tables, filled either call by call or by
 * copying another IPath through its virtual operations. Each table pairs a name-to-index map with
 * an array of values: a path attribute owns one double, a per-vertex attribute one column of
 * doubles parallel to the vertices. Names serve only to find an index; values are then read and
 * written by that index.
 */
#include "BrivoInterface/Path.h"

#include "LibOrn/Errors/Assert.h"

namespace BrivoInterface {

Path::Path(IPath &other)
    : m_Cyclic(other.isCyclic()), m_PathType(other.getPathType()), m_Tool(other.getTool())
{
  // The count already includes the closing copy of a cyclic path, so vertices are taken as they
  // are: a closed triangle arrives as 4 and stays 4.
  m_Path.resize(size_t(other.getNumVertices()));
  for (int i = 0; i < other.getNumVertices(); ++i) {
    m_Path[size_t(i)] = other.getVertexPos(i);
  }
  std::vector<std::string> names;
  other.getPathAttributes(names);
  for (const std::string &name : names) {
    // Slots are numbered afresh in the order the names are listed, so an index obtained from the
    // source need not fit this copy.
    m_Attribs[name] = int(m_AttribValues.size());
    m_AttribValues.push_back(0.0);
    other.getPathAttributeValue(other.getPathAttributeIndex(name), m_AttribValues.back());
  }
  other.getPerVertexAttributes(names);
  for (const std::string &name : names) {
    const int index = other.getPerVertexAttributeIndex(name);
    // A listed name that the source cannot look up gets no column here.
    if (index < 0) {
      continue;
    }
    m_PerVertexAttribs[name] = int(m_PerVertexAttribValues.size());
    m_PerVertexAttribValues.emplace_back();
    std::vector<double> &column = m_PerVertexAttribValues.back();
    for (int i = 0; i < other.getNumVertices(); ++i) {
      column.push_back(0.0);
      other.getPerVertexAttributeValue(index, i, column.back());
    }
  }
}

Path::~Path() {}

void Path::createPath(const std::vector<ClipperLib::IntPoint> &path, bool cyclic)
{
  orn_assert(path.size() > 1);
  m_Cyclic = cyclic;
  m_Path = path;
  // Callers pass the loop without its closing point: 4 corners become 5 stored vertices.
  if (cyclic) {
    m_Path.push_back(path.front());
  }
}

int Path::addPathAttribute(const std::string &name)
{
  const int idx = int(m_AttribValues.size());
  m_AttribValues.push_back(0.0);
  m_Attribs.emplace(name, idx);
  return idx;
}

int Path::addPerVertexAttribute(const std::string &name)
{
  // The vertices must be set first, because the new column takes its length from them and starts
  // at zero.
  orn_assert(!m_Path.empty());
  const int idx = int(m_PerVertexAttribValues.size());
  m_PerVertexAttribValues.emplace_back(m_Path.size(), 0.0);
  m_PerVertexAttribs.emplace(name, idx);
  return idx;
}

ClipperLib::IntPoint Path::getVertexPos(int idx) const
{
  orn_assert(idx >= 0 && idx < (int)m_Path.size());
  return m_Path[size_t(idx)];
}

void Path::getPathAttributes(std::vector<std::string> &names) const
{
  names.clear();
  for (const auto &a : m_Attribs) {
    names.push_back(a.first);
  }
}

int Path::getPathAttributeIndex(const std::string &name) const
{
  auto it = m_Attribs.find(name);
  return it == m_Attribs.end() ? -1 : it->second;
}

void Path::getPathAttributeValue(int idx, double &value) const
{
  orn_assert(idx >= 0 && idx < (int)m_AttribValues.size());
  value = m_AttribValues[size_t(idx)];
}

void Path::setPathAttributeValue(int idx, double value)
{
  orn_assert(idx >= 0 && idx < (int)m_AttribValues.size());
  m_AttribValues[size_t(idx)] = value;
}

void Path::getPerVertexAttributes(std::vector<std::string> &names) const
{
  names.clear();
  for (const auto &a : m_PerVertexAttribs) {
    names.push_back(a.first);
  }
}

int Path::getPerVertexAttributeIndex(const std::string &name) const
{
  auto it = m_PerVertexAttribs.find(name);
  return it == m_PerVertexAttribs.end() ? -1 : it->second;
}

void Path::getPerVertexAttributeValue(int attrib_idx, int vertex_idx, double &value) const
{
  orn_assert(attrib_idx >= 0 && attrib_idx < (int)m_PerVertexAttribValues.size());
  orn_assert(vertex_idx >= 0 && vertex_idx < (int)m_Path.size());
  value = m_PerVertexAttribValues[size_t(attrib_idx)][size_t(vertex_idx)];
}

void Path::setPerVertexAttributeValue(int attrib_idx, int vertex_idx, double value)
{
  orn_assert(attrib_idx >= 0 && attrib_idx < (int)m_PerVertexAttribValues.size());
  orn_assert(vertex_idx >= 0 && vertex_idx < (int)m_Path.size());
  m_PerVertexAttribValues[size_t(attrib_idx)][size_t(vertex_idx)] = value;
}

} // namespace BrivoInterface
