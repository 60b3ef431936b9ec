/*
 * Turns a job's supports and tracks into one growing vertex list, cut into runs of 32 segments. A
 * segment is added in a fixed order: open a meshlet if the last is full, take the local index,
 * append the vertex, then append the legend word and index pair. Supports go in first, then each
 * path, and all of them share the set, the per-layer extents and the last kept point. taskLaunch
 * later maps a segment range back to those runs.
 */
#include "plugins/brivo-previewers/PluginTubePreviewer/Meshlets.h"

namespace nubo {

namespace {

// A negative height marks a round bead, so half the width serves as half the height too: size
// (0.25, -1) gives 0.125 on all three axes, size (0.4, 0.2) gives 0.2, 0.2 and 0.1.
LibOrn::Geometry::AAB<3, float> beadBox(const t_V3 &c, const t_V2 &size)
{
  const float hz = size[1] < 0.0f ? size[0] / 2.0f : size[1] / 2.0f;
  const t_V3 half(size[0] / 2.0f, size[0] / 2.0f, hz);
  return LibOrn::Geometry::AAB<3, float>(c - half, c + half);
}

} // namespace

TaskLaunch taskLaunch(unsigned first, unsigned count)
{
  TaskLaunch t;
  // count must be at least 1, since m1 is the meshlet of the last segment. Segments 30 to 33 give
  // m0 = 0 and m1 = 1, so two meshlets are launched although the range holds only four segments.
  const unsigned m0 = first / 32, m1 = (first + count - 1) / 32;
  t.startMeshlets = m0;
  t.countMeshlets = m1 - m0 + 1;
  t.firstGroup = m0 / 32;
  t.groupCount = m1 / 32 - m0 / 32 + 1;
  return t;
}

void MeshletBuilder::addDepositionPoint(MeshletSet &set, t_LayerExtent &extent, const t_V3 &position,
                                        const t_V2 &size, const t_V3 &color)
{
  Vertex v;
  v.position = position;
  v.width = size[0];
  v.color = color;
  v.height = size[1];
  set.vertices.push_back(v);
  const LibOrn::Geometry::AAB<3, float> box = beadBox(position, size);
  // Only the newest meshlet's box grows, so a line must open its meshlet before it adds its
  // points. A lone point never opens one.
  if (!set.meshlets.empty()) {
    Meshlet &m = set.meshlets.back();
    m.pMin = LibOrn::Math::tupleMin(m.pMin, box.mins);
    m.pMax = LibOrn::Math::tupleMax(m.pMax, box.maxs);
  }
  extent.second.addBox(box);
}

void MeshletBuilder::openSegment(MeshletSet &set)
{
  // Equality holds for an empty set and whenever the last meshlet is full, which keeps primBegin a
  // multiple of 32. After a withdrawal the sizes differ, so the meshlet already opened is used
  // again.
  if (set.segments.size() == c_MeshletSize * set.meshlets.size()) {
    Meshlet m;
    // The inverted box lets the first bead set both corners.
    m.pMin = t_V3(3.4028235e38f);
    m.pMax = t_V3(-3.4028235e38f);
    m.vertexBegin = uint32_t(set.vertices.size());
    m.primBegin = uint32_t(set.segments.size());
    set.meshlets.push_back(m);
  }
}

void MeshletBuilder::appendSegment(MeshletSet &set, t_LayerExtent &extent, uint32_t first, uint32_t second,
                                   const std::string &name, int tool)
{
  set.segments.push_back(legendWord(registerPathType(m_Types, name), tool));
  set.indices.push_back(first);
  set.indices.push_back(second);
  ++extent.first;
}

void MeshletBuilder::withdrawSegment(MeshletSet &set, t_LayerExtent &extent)
{
  // Undoes appendSegment only: the vertex, the grown boxes and the registered path type stay.
  set.segments.pop_back();
  set.indices.resize(set.indices.size() - 2);
  --extent.first;
}

void MeshletBuilder::addDepositionLine(MeshletSet &set, t_LayerExtent &extent, const t_V3 &start,
                                       const t_V3 &end, const t_V2 &size, const t_V3 &color,
                                       const std::string &name, int tool)
{
  openSegment(set);
  const uint32_t l = uint32_t(set.vertices.size()) - set.meshlets.back().vertexBegin;
  addDepositionPoint(set, extent, start, size, color);
  addDepositionPoint(set, extent, end, size, color);
  appendSegment(set, extent, l, l + 1, name, tool);
}

void MeshletBuilder::addDepositionLine(MeshletSet &set, t_LayerExtent &extent, const t_V3 &position,
                                       const t_V2 &size, const t_V3 &color, const std::string &name, int tool,
                                       bool opens)
{
  openSegment(set);
  // The index is taken after openSegment, which may move vertexBegin, and before the point is
  // added. With opens, l + 1 names a vertex that does not exist yet, so the caller must append one
  // next.
  const uint32_t l = uint32_t(set.vertices.size()) - set.meshlets.back().vertexBegin;
  addDepositionPoint(set, extent, position, size, color);
  if (opens) {
    appendSegment(set, extent, l, l + 1, name, tool);
  } else {
    appendSegment(set, extent, l - 1, l, name, tool);
  }
}

void MeshletBuilder::addSupports(MeshletSet &set)
{
  const t_V3 colour = previewColor("Support");
  const t_V2 size(c_SupportWidth, -1.0f);
  const t_V3 raise(0.0f, 0.0f, c_SupportRaise);
  t_LayerExtent &extent = m_Extents.front();
  forEachSupportSegment(m_Inputs, [&](const t_V3 &a, const t_V3 &b, bool continues) {
    if (continues) {
      // A continuing segment shares its start with the previous vertex, so only b is added.
      addDepositionLine(set, extent, b + raise, size, colour, "Support", m_Inputs.supportTool, false);
    } else {
      addDepositionLine(set, extent, a + raise, b + raise, size, colour, "Support", m_Inputs.supportTool);
    }
  });
}

void MeshletBuilder::addPath(MeshletSet &set, t_LayerExtent &extent, const Path &path,
                             const TrackStyle &style, float zTop, float thickness)
{
  const std::vector<Path::t_Vertex> &v = path.outline();
  const size_t n = v.size();
  const int tool = path.getTool();
  const float raise = style.raised ? 0.001f : 0.0f;
  auto size = [&](size_t j) { return beadSize(m_Inputs, path, style, j, thickness); };
  // Here every vertex is kept: n points give n - 1 opening lines and one closing point. Travels
  // and paths of up to three points take the other branch, which can drop points.
  if (!style.travel && n >= 4) {
    for (size_t j = 0; j < n; ++j) {
      const t_V2 s = size(j);
      const t_V3 p = m_Inputs.toWorld(v[j], vertexLevel(path, j, zTop), s[1]) + t_V3(0.0f, 0.0f, raise);
      if (j + 1 < n) {
        addDepositionLine(set, extent, p, s, style.color, style.name, tool, true);
      } else {
        addDepositionPoint(set, extent, p, s, style.color);
      }
    }
  } else {
    const bool ironing = (path.getPathType() & e_Ironing) != 0;
    const float lift = ironing && !path.m_ZOffset.empty() ? m_Inputs.layerHeight / 10.0f : 0.0f;
    bool pending = false;
    for (size_t j = 0; j < n; ++j) {
      const t_V2 s = size(j);
      t_V3 p;
      if (ironing) {
        p = m_Inputs.toWorld(v[j], vertexLevel(path, j, zTop) + lift, s[1]);
      } else {
        p = m_Inputs.toWorld(v[j], vertexLevel(path, j, zTop), 0.0f);
      }
      const bool last = j + 1 == n;
      if (squaredDistance(p, m_LastKept) < 1e-4f) {
        // The last kept point opened a segment that now gets no end. Left in place, its second
        // index would pick up the next path's first vertex.
        if (last && pending) {
          withdrawSegment(set, extent);
        }
        continue;
      }
      if (!ironing) {
        p += t_V3(0.0f, 0.0f, raise - (style.travel ? 0.0f : s[1] / 2.0f));
      }
      if (last) {
        addDepositionPoint(set, extent, p, s, style.color);
        m_LastKept = unsetPoint();
      } else {
        addDepositionLine(set, extent, p, s, style.color, style.name, tool, true);
        pending = true;
        // Ironing puts back the unset value, so its next point is not compared with this one.
        m_LastKept = ironing ? unsetPoint() : p;
      }
    }
  }
  // The seam comes after the path's closing point, because a vertex added earlier would be taken
  // as the end of the open segment.
  if (path.getPathType() & e_Perimeter) {
    t_V3 from, to;
    if (seamStroke(m_Inputs, path, zTop, thickness, from, to)) {
      addDepositionLine(set, extent, from, to, t_V2(thickness, -1.0f), previewColor("Seam"), "Seam", -1);
    }
  }
}

MeshletSet MeshletBuilder::build()
{
  MeshletSet set;
  addSupports(set);
  forEachTrackPath(m_Inputs, [&](size_t layer, const Path &path, const TrackStyle &style, float zTop,
                                 float t) { addPath(set, m_Extents[layer], path, style, zTop, t); });
  return set;
}

} // namespace nubo
