/*
 * Stores vertices and named attributes in memory and hands them out through the plug-in interface,
 * with no link to the host's own path class. Path attributes and per-vertex attributes each have a
 * table from name to index and a vector of values, numbered separately from 0. The order of calls
 * matters: createPath first, then the attributes, then their values by the index returned. An
 * index out of range throws std::out_of_range.
 */
#pragma once
// A plug-in's tool path, as a plug-in's interface library builds it: the
// stand-in through which the tests hand paths to the host.

#include "BrivoInterface/IPath.h"

#include <unordered_map>

class PluginPathDouble : public BrivoInterface::IPath
{
public:
  bool isCyclic() const override { return m_Cyclic; }
  bool isCustom() const override { return true; }
  int getTool() const override { return m_Tool; }
  void setTool(int tool) override { m_Tool = tool; }
  unsigned int getPathType() const override { return m_PathType; }
  void setPathType(unsigned int type) override { m_PathType = type; }
  void createPath(const std::vector<ClipperLib::IntPoint> &points, bool cyclic) override
  {
    m_Cyclic = cyclic;
    m_Path = points;
    // A cyclic path is stored with its first point repeated, so 2 points give 3 vertices; an empty
    // one has no point to repeat.
    if (cyclic && !points.empty()) {
      m_Path.push_back(points.front());
    }
  }
  int addPathAttribute(const std::string &name) override
  {
    const int idx = int(m_AttribValues.size());
    m_AttribValues.push_back(0.0);
    // Names are to be added once: emplace keeps the index of the first entry with that name.
    m_Attribs.emplace(name, idx);
    return idx;
  }
  int addPerVertexAttribute(const std::string &name) override
  {
    const int idx = int(m_PerVertex.size());
    // The column gets its length here, one 0.0 per vertex, and does not follow a later createPath.
    m_PerVertex.emplace_back(m_Path.size(), 0.0);
    m_PerVertexAttribs.emplace(name, idx);
    return idx;
  }
  int getNumVertices() const override { return int(m_Path.size()); }
  ClipperLib::IntPoint getVertexPos(int idx) const override { return m_Path.at(size_t(idx)); }
  void getPathAttributes(std::vector<std::string> &names) const override { listNames(m_Attribs, names); }
  int getPathAttributeIndex(const std::string &name) const override { return indexOf(m_Attribs, name); }
  void getPathAttributeValue(int idx, double &value) const override
  {
    value = m_AttribValues.at(size_t(idx));
  }
  void setPathAttributeValue(int idx, double value) override { m_AttribValues.at(size_t(idx)) = value; }
  void getPerVertexAttributes(std::vector<std::string> &names) const override
  {
    listNames(m_PerVertexAttribs, names);
  }
  int getPerVertexAttributeIndex(const std::string &name) const override
  {
    return indexOf(m_PerVertexAttribs, name);
  }
  void getPerVertexAttributeValue(int a, int v, double &value) const override
  {
    value = m_PerVertex.at(size_t(a)).at(size_t(v));
  }
  void setPerVertexAttributeValue(int a, int v, double value) override
  {
    m_PerVertex.at(size_t(a)).at(size_t(v)) = value;
  }

private:
  typedef std::unordered_map<std::string, int> t_Names;
  // The map's order is unspecified, so a name's place in the list says nothing about its index;
  // indexOf gives that.
  static void listNames(const t_Names &table, std::vector<std::string> &names)
  {
    names.clear();
    for (const auto &e : table) {
      names.push_back(e.first);
    }
  }
  // Returns -1 for an unknown name. Passed on to a value call, -1 turns into a huge size_t and
  // at() throws.
  static int indexOf(const t_Names &table, const std::string &name)
  {
    auto it = table.find(name);
    return it == table.end() ? -1 : it->second;
  }

  bool m_Cyclic = false;
  unsigned int m_PathType = 0;
  int m_Tool = 0;
  std::vector<ClipperLib::IntPoint> m_Path;
  t_Names m_Attribs;
  std::vector<double> m_AttribValues;
  t_Names m_PerVertexAttribs;
  std::vector<std::vector<double>> m_PerVertex;
};
