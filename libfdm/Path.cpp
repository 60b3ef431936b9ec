/*
 * Builds printable tool paths, reshapes them, and answers attribute queries about them by name and
 * index. A converted path stores its built-in values twice: in fields such as m_Flow, which the
 * getters read, and at fixed low indices of the value tables, ahead of the named attributes.
 * Joining, resampling, rotating and reversing therefore change the outline, the field arrays and
 * the table columns together, so that one vertex index stays valid in all of them. Readers first
 * turn a name into an index, then pass that index to the value getter.
 */
#include "libfdm/Path.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <cmath>

namespace {

// Appends to names every key of the table that is not listed yet.
void appendMissingPathNames(const std::unordered_map<std::string, int> &table,
                            std::vector<std::string> &names)
{
  // The table is unordered, so the appended names come in no fixed order; callers must find an
  // index by name, not by position in the list.
  for (const auto &entry : table) {
    if (std::find(names.begin(), names.end(), entry.first) == names.end()) {
      names.push_back(entry.first);
    }
  }
}

// How many values a path copied from a plug-in's holds at fixed indices
// before the named ones: flow and speed; flow, z offset and slope per vertex.
const size_t c_BuiltinPathValues = 2;
// These counts must match the order in which the converting constructor fills the tables and the
// indices the lookup methods return.
const size_t c_BuiltinVertexValues = 3;

// Tells the converting constructor which vertex columns it has already read. The speed name is not
// among them, so a per-vertex column with that name is kept as a named attribute.
bool isBuiltinVertexName(const std::string &name)
{
  return name == c_PathFlowName || name == c_PathZOffsetName || name == c_PathSlopeName;
}

template <class T> void rotateClosedArray(std::vector<T> &a, int start)
{
  // The closing duplicate has to go before the rotation, or it would end up in the middle. With
  // start 2, A B C D A becomes A B C D, then C D A B, then C D A B C.
  a.pop_back();
  std::rotate(a.begin(), a.begin() + start, a.end());
  a.push_back(a.front());
}

// One resampled value between a and b at fraction j / k.
inline float lerpPathValue(float a, float b, int j, int k)
{
  // Both integers are converted before dividing; an integer quotient would be 0 for j below k.
  // From 1.0 to 2.0 with j = 1 and k = 4 this gives 1.25.
  return a + (b - a) * (float(j) / float(k));
}
inline double lerpPathValue(double a, double b, int j, int k)
{
  return a + (b - a) * (double(j) / double(k));
}

} // namespace

Path::Path(const std::vector<t_Vertex> &outline, PathType type, int tool, int index, bool cyclic,
           float flowMul, float speedMul)
    : m_Outline(outline), m_PathType(type), m_Tool(tool), m_FlowMul(flowMul), m_SpeedMul(speedMul),
      m_Index(index), m_Cyclic(cyclic)
{
  orn_assert(flowMul >= 0.0f);
  orn_assert(speedMul >= 0.0f);
}

Path::Path(const std::vector<t_Vertex> &outline, PathType type, int tool, int index, bool cyclic)
    : Path(outline, type, tool, index, cyclic, 1.0f, 1.0f)
{
}

Path::Path(const BrivoInterface::IPath &other)
{
  m_Custom = other.isCustom();
  m_Index = -1;
  m_PathType = other.getPathType();
  m_Tool = other.getTool();

  // A negative vertex count is treated as an empty path.
  const int n = std::max(0, other.getNumVertices());
  m_Outline.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    const ClipperLib::IntPoint p = other.getVertexPos(i);
    // Low 32 bits: a plug-in coordinate beyond the grid's range wraps, as the
    // interface contract (32-bit grid coordinates) lets it.
    m_Outline[size_t(i)] = t_Vertex(int32_t(uint32_t(p.X)), int32_t(uint32_t(p.Y)));
  }

  // Fills one built-in column, converting to its element type (float for flow, double for the
  // others). An absent attribute leaves the column empty, which the getters report as index -1.
  auto readColumn = [&](const char *name, auto &column) {
    const int a = other.getPerVertexAttributeIndex(name);
    if (a < 0) {
      return;
    }
    column.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      // Reset for each vertex, so a value the getter leaves untouched becomes 0 rather than the
      // previous vertex's value.
      double v = 0.0;
      other.getPerVertexAttributeValue(a, i, v);
      column[size_t(i)] = typename std::decay<decltype(column)>::type::value_type(v);
    }
  };
  readColumn(c_PathFlowName, m_Flow);
  readColumn(c_PathZOffsetName, m_ZOffset);
  readColumn(c_PathSlopeName, m_Slope);

  m_Cyclic = other.isCyclic();

  auto readMultiplier = [&](const char *name) {
    const int a = other.getPathAttributeIndex(name);
    double v = 1.0;
    if (a >= 0) {
      other.getPathAttributeValue(a, v);
    }
    return float(v);
  };
  m_FlowMul = readMultiplier(c_PathFlowName);
  m_SpeedMul = readMultiplier(c_PathSpeedName);

  // The built-in values sit at their fixed indices (flow and speed; flow,
  // z offset and slope per vertex); the tables name only the others, so the
  // thousands of paths of a layer carry no table of their own.
  m_AttribValues.push_back(m_FlowMul);
  m_AttribValues.push_back(m_SpeedMul);
  std::vector<std::string> names;
  other.getPathAttributes(names);
  for (const std::string &name : names) {
    const int a = other.getPathAttributeIndex(name);
    // The fixed slots already hold flow and speed, and a name listed twice is stored once.
    if (a < 0 || name == c_PathFlowName || name == c_PathSpeedName || m_Attribs.count(name) != 0) {
      continue;
    }
    double v = 0.0;
    other.getPathAttributeValue(a, v);
    // The index is taken before the push, so the first named value gets 2, just after the two
    // built-in ones.
    m_Attribs[name] = int(m_AttribValues.size());
    m_AttribValues.push_back(v);
  }

  // The push order gives flow 0, z offset 1 and slope 2. Absent columns are pushed empty as well,
  // since leaving one out would shift the indices behind it.
  m_PerVertexAttribValues.emplace_back(m_Flow.begin(), m_Flow.end());
  m_PerVertexAttribValues.push_back(m_ZOffset);
  m_PerVertexAttribValues.push_back(m_Slope);
  other.getPerVertexAttributes(names);
  for (const std::string &name : names) {
    const int a = other.getPerVertexAttributeIndex(name);
    if (a < 0 || isBuiltinVertexName(name) || m_PerVertexAttribs.count(name) != 0) {
      continue;
    }
    std::vector<double> column(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      other.getPerVertexAttributeValue(a, i, column[size_t(i)]);
    }
    m_PerVertexAttribs[name] = int(m_PerVertexAttribValues.size());
    m_PerVertexAttribValues.push_back(std::move(column));
  }
}

Path::~Path() {}

// Empty arrays are skipped because the rotation pops an element, which is undefined on an empty
// vector. On a converted path the built-in columns are visited both as fields and as table
// columns, which keeps the two copies alike.
template <class F> void Path::forEachVertexArray(F f)
{
  if (!m_Flow.empty()) {
    f(m_Flow);
  }
  if (!m_ZOffset.empty()) {
    f(m_ZOffset);
  }
  if (!m_Slope.empty()) {
    f(m_Slope);
  }
  for (std::vector<double> &a : m_PerVertexAttribValues) {
    if (!a.empty()) {
      f(a);
    }
  }
}

void Path::concatenate(const Path &other)
{
  m_Outline.insert(m_Outline.end(), other.m_Outline.begin(), other.m_Outline.end());
  m_Flow.insert(m_Flow.end(), other.m_Flow.begin(), other.m_Flow.end());
  m_ZOffset.insert(m_ZOffset.end(), other.m_ZOffset.begin(), other.m_ZOffset.end());
  m_Slope.insert(m_Slope.end(), other.m_Slope.begin(), other.m_Slope.end());
  // A path copied from a plug-in's holds the built-in values at their fixed
  // indices; it joins only such a path.
  if (!other.m_AttribValues.empty()) {
    orn_assert(m_AttribValues.size() >= c_BuiltinPathValues);
    for (size_t i = 0; i < c_BuiltinPathValues; ++i) {
      orn_assert(m_AttribValues[i] == other.m_AttribValues[i]);
    }
  }
  for (const auto &attrb : other.m_Attribs) {
    if (m_Attribs.count(attrb.first) == 0) {
      orn_assert(false);
    }
    // The values are matched by name because the same attribute may sit at different indices in
    // the two paths.
    orn_assert(m_AttribValues.at(m_Attribs.at(attrb.first)) == other.m_AttribValues.at(attrb.second));
  }
  if (!other.m_PerVertexAttribValues.empty()) {
    orn_assert(m_PerVertexAttribValues.size() >= c_BuiltinVertexValues);
    // The built-in columns have no entry in the name table, so the loop over names below would
    // miss them; they are appended by index here.
    for (size_t i = 0; i < c_BuiltinVertexValues; ++i) {
      std::vector<double> &dst = m_PerVertexAttribValues[i];
      const std::vector<double> &src = other.m_PerVertexAttribValues[i];
      dst.insert(dst.end(), src.begin(), src.end());
    }
  }
  for (const auto &attrb : other.m_PerVertexAttribs) {
    auto mine = m_PerVertexAttribs.find(attrb.first);
    if (mine == m_PerVertexAttribs.end()) {
      orn_assert(false);
    }
    std::vector<double> &dst = m_PerVertexAttribValues.at(size_t(mine->second));
    const std::vector<double> &src = other.m_PerVertexAttribValues.at(size_t(attrb.second));
    dst.insert(dst.end(), src.begin(), src.end());
  }
}

void Path::resample(double step)
{
  orn_assert(step > 0.0);
  if (m_Outline.empty()) {
    return;
  }
  // The source arrays are copied first because the members are cleared and refilled in place.
  const std::vector<t_Vertex> src = m_Outline;
  m_Outline.clear();
  const std::vector<float> flow = m_Flow;
  const std::vector<double> zoffset = m_ZOffset;
  const std::vector<double> slope = m_Slope;
  const std::vector<std::vector<double>> named = m_PerVertexAttribValues;
  m_Flow.clear();
  m_ZOffset.clear();
  m_Slope.clear();
  // The columns are emptied but not removed, so the indices stored in m_PerVertexAttribs stay
  // valid.
  for (std::vector<double> &a : m_PerVertexAttribValues) {
    a.clear();
  }

  auto pushValues = [&](size_t i, size_t next, int j, int k) {
    auto push = [&](const auto &from, auto &to) {
      if (!from.empty()) {
        // An original vertex takes its exact value. This also avoids dividing by k, which is 0 for
        // a segment shorter than step.
        to.push_back(j == 0 ? from[i] : lerpPathValue(from[i], from[next], j, k));
      }
    };
    push(flow, m_Flow);
    push(zoffset, m_ZOffset);
    push(slope, m_Slope);
    for (size_t a = 0; a < named.size(); ++a) {
      push(named[a], m_PerVertexAttribValues[a]);
    }
  };

  for (size_t i = 0; i + 1 < src.size(); ++i) {
    // Widened before subtracting, so distant grid coordinates cannot overflow int.
    const double dx = double(src[i + 1].x) - double(src[i].x);
    const double dy = double(src[i + 1].y) - double(src[i].y);
    const double len = std::sqrt(dx * dx + dy * dy);
    // With step 3, a segment from x = 0 to x = 10 gives k = 3 and the vertices 0, 3 and 7; the end
    // at 10 is added by the next segment or by the final push. With k of 0 or 1 the inner loop
    // adds nothing.
    const int k = int(std::floor(len / step));
    m_Outline.push_back(src[i]);
    pushValues(i, i + 1, 0, k);
    for (int j = 1; j < k; ++j) {
      m_Outline.push_back(
          t_Vertex(int(std::lround(src[i].x + j * dx / k)), int(std::lround(src[i].y + j * dy / k))));
      pushValues(i, i + 1, j, k);
    }
  }
  // The loop emits segment starts, so the last vertex is added here. A path of one vertex skips
  // the loop and comes through unchanged.
  m_Outline.push_back(src.back());
  pushValues(src.size() - 1, src.size() - 1, 0, 1);

  for (const std::vector<double> &a : m_PerVertexAttribValues) {
    orn_assert(a.empty() || a.size() == m_Outline.size());
  }
  orn_assert(m_ZOffset.empty() || m_ZOffset.size() == m_Outline.size());
  orn_assert(m_Flow.empty() || m_Flow.size() == m_Outline.size());
}

void Path::rotate(int start)
{
  orn_assert(isCyclic());
  // The closing vertex is not a valid start: a closed square with five vertices accepts 0 to 3.
  orn_assert(start >= 0 && start + 1 < (int)m_Outline.size());
  rotateClosedArray(m_Outline, start);
  forEachVertexArray([start](auto &a) { rotateClosedArray(a, start); });
}

void Path::reverse()
{
  // A closed path stays closed and keeps its first vertex: A B C D A becomes A D C B A. Per-vertex
  // values change place but not content, so a second call restores the path.
  std::reverse(m_Outline.begin(), m_Outline.end());
  forEachVertexArray([](auto &a) { std::reverse(a.begin(), a.end()); });
  m_Reversed = !m_Reversed;
}

void Path::setPathType(unsigned int)
{
  orn_assert(false);
}
void Path::createPath(const std::vector<ClipperLib::IntPoint> &, bool)
{
  orn_assert(false);
}
int Path::addPathAttribute(const std::string &)
{
  orn_assert(false);
  return -1;
}
int Path::addPerVertexAttribute(const std::string &)
{
  orn_assert(false);
  return -1;
}
void Path::setPathAttributeValue(int, double)
{
  orn_assert(false);
}
void Path::setPerVertexAttributeValue(int, int, double)
{
  orn_assert(false);
}

ClipperLib::IntPoint Path::getVertexPos(int vidx) const
{
  orn_assert(vidx >= 0 && vidx < (int)m_Outline.size());
  const t_Vertex &v = m_Outline[size_t(vidx)];
  return ClipperLib::IntPoint(ClipperLib::cInt(v.x), ClipperLib::cInt(v.y), 0);
}

void Path::getPathAttributes(std::vector<std::string> &names) const
{
  names.clear();
  names.push_back(c_PathFlowName);
  names.push_back(c_PathSpeedName);
  appendMissingPathNames(m_Attribs, names);
}

int Path::getPathAttributeIndex(const std::string &name) const
{
  // The two multipliers have an index on any path, even one whose value table is empty.
  if (name == c_PathFlowName) {
    return 0;
  }
  if (name == c_PathSpeedName) {
    return 1;
  }
  // Stored indices must be 2 or higher, because the value getter answers 0 and 1 from the
  // multiplier fields.
  auto it = m_Attribs.find(name);
  return it == m_Attribs.end() ? -1 : it->second;
}

void Path::getPathAttributeValue(int idx, double &value) const
{
  // Reading the fields rather than the table makes a direct change to m_FlowMul or m_SpeedMul
  // visible to readers at once.
  if (idx == 0) {
    value = m_FlowMul;
  } else if (idx == 1) {
    value = m_SpeedMul;
  } else {
    value = m_AttribValues.at(size_t(idx));
  }
}

void Path::getPerVertexAttributes(std::vector<std::string> &names) const
{
  names.clear();
  if (!m_Flow.empty()) {
    names.push_back(c_PathFlowName);
  }
  if (!m_ZOffset.empty()) {
    names.push_back(c_PathZOffsetName);
  }
  if (!m_Slope.empty()) {
    names.push_back(c_PathSlopeName);
  }
  // A path copied from a plug-in's keeps a column for every built-in, empty
  // or not, and lists them all; the empty ones read as absent (index -1),
  // which readers skip. A host path lists only the columns it holds.
  if (m_PerVertexAttribValues.size() >= c_BuiltinVertexValues) {
    for (const char *name : {c_PathFlowName, c_PathZOffsetName, c_PathSlopeName}) {
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
  appendMissingPathNames(m_PerVertexAttribs, names);
}

int Path::getPerVertexAttributeIndex(const std::string &name) const
{
  if (name == c_PathFlowName) {
    // Presence is decided by the field array, so a converted path without flow answers -1 although
    // its table has an empty column 0.
    return m_Flow.empty() ? -1 : 0;
  }
  if (name == c_PathZOffsetName) {
    return m_ZOffset.empty() ? -1 : 1;
  }
  if (name == c_PathSlopeName) {
    return m_Slope.empty() ? -1 : 2;
  }
  auto it = m_PerVertexAttribs.find(name);
  return it == m_PerVertexAttribs.end() ? -1 : it->second;
}

void Path::getPerVertexAttributeValue(int attrib_idx, int vertex_idx, double &value) const
{
  orn_assert(vertex_idx >= 0 && vertex_idx < (int)m_Outline.size());
  // Indices 0 to 2 lead to the field arrays, so named columns must be stored from 3 upwards. A
  // caller has to check the index lookup for -1 first, as asking for an empty built-in column
  // fails the assertion.
  switch (attrib_idx) {
  case 0:
    orn_assert(!m_Flow.empty());
    value = m_Flow[size_t(vertex_idx)];
    break;
  case 1:
    orn_assert(!m_ZOffset.empty());
    value = m_ZOffset[size_t(vertex_idx)];
    break;
  case 2:
    orn_assert(!m_Slope.empty());
    value = m_Slope[size_t(vertex_idx)];
    break;
  default:
    // An unknown attribute index or an empty named column throws std::out_of_range.
    value = m_PerVertexAttribValues.at(size_t(attrib_idx)).at(size_t(vertex_idx));
    break;
  }
}
