/*
 * Flattens supports and tool paths into one vertex list and one list of index pairs. build() runs
 * the supports, then the paths; both end in addDepositionPoint(), which chains a vertex to the one
 * before it, or addDepositionLine(), which adds a separate pair. Chaining relies on the last
 * vertex appended, so the points of one chain must be added with nothing in between. Both adders
 * also update the edge count and box of the extent they are given.
 */
#include "plugins/brivo-previewers/PluginSpherePreviewer/SkeletonBuilder.h"

namespace nubo {

namespace {

// The box a bead covers: +-w/2 across, +-h/2 (w/2 for a round bead) in z.
LibOrn::Geometry::AAB<3, float> beadBox(const t_V3 &c, const t_V2 &d)
{
  const float hz = d[1] < 0.0f ? d[0] / 2.0f : d[1] / 2.0f;
  const t_V3 half(d[0] / 2.0f, d[0] / 2.0f, hz);
  return LibOrn::Geometry::AAB<3, float>(c - half, c + half);
}

LibOrn::Geometry::AAB<3, float> cube(const t_V3 &c, float half)
{
  return LibOrn::Geometry::AAB<3, float>(c - t_V3(half), c + t_V3(half));
}

} // namespace

int SkeletonBuilder::addDepositionPoint(t_Skeleton &skeleton, t_LayerExtent &extent, const t_V3 &centre,
                                        const t_V2 &diameters, const t_V3 &color, const std::string &name,
                                        int tool, bool starts)
{
  SpheresPolicyPreviewer::Vertex v;
  v.vertex = centre;
  v.color = color;
  v.diameters = diameters;
  v.ids = legendWord(registerPathType(m_Types, name), tool);
  skeleton.m_Vertices.push_back(v);
  // m_NbVertices has to equal the number of stored vertices: the new one has index n - 1 and its
  // predecessor n - 2. A chain's first point must pass starts, or its edge would reach back into
  // the previous chain.
  const int n = ++skeleton.m_NbVertices;
  if (!starts) {
    skeleton.addElement({n - 2, n - 1});
    ++extent.first;
  }
  extent.second.addBox(beadBox(centre, diameters));
  return n - 1;
}

void SkeletonBuilder::addDepositionLine(t_Skeleton &skeleton, t_LayerExtent &extent, const t_V3 &start,
                                        const t_V3 &end, const t_V2 &diameters, const t_V3 &color,
                                        const std::string &name, int tool)
{
  SpheresPolicyPreviewer::Vertex v;
  v.color = color;
  v.diameters = diameters;
  v.ids = legendWord(registerPathType(m_Types, name), tool);
  v.vertex = start;
  skeleton.m_Vertices.push_back(v);
  v.vertex = end;
  skeleton.m_Vertices.push_back(v);
  skeleton.m_NbVertices += 2;
  skeleton.addElement({skeleton.m_NbVertices - 2, skeleton.m_NbVertices - 1});
  ++extent.first;
  extent.second.addBox(cube(start, diameters[0] / 2.0f));
  extent.second.addBox(cube(end, diameters[0] / 2.0f));
}

void SkeletonBuilder::addSupports(t_Skeleton &skeleton)
{
  const t_V3 colour = previewColor("Support");
  const t_V2 size(c_SupportWidth, -1.0f);
  const t_V3 raise(0.0f, 0.0f, c_SupportRaise);
  t_LayerExtent &extent = m_Extents.front();
  forEachSupportSegment(m_Inputs, [&](const t_V3 &a, const t_V3 &b, bool continues) {
    if (continues) {
      // The previous segment's end is already the last vertex, so only b is added: two joined
      // segments give 3 vertices and 2 edges.
      addDepositionPoint(skeleton, extent, b + raise, size, colour, "Support", m_Inputs.supportTool, false);
    } else {
      addDepositionLine(skeleton, extent, a + raise, b + raise, size, colour, "Support",
                        m_Inputs.supportTool);
    }
  });
}

void SkeletonBuilder::addPath(t_Skeleton &skeleton, t_LayerExtent &extent, const Path &path,
                              const TrackStyle &style, float zTop, float thickness)
{
  const std::vector<Path::t_Vertex> &v = path.outline();
  const size_t n = v.size();
  const int tool = path.getTool();
  const float raise = style.raised ? 0.001f : 0.0f;
  auto size = [&](size_t j) { return beadSize(m_Inputs, path, style, j, thickness); };
  if (!style.travel && n > 3) {
    // Every vertex kept; a cyclic path closes back to its first vertex.
    auto position = [&](size_t j) {
      const t_V2 s = size(j);
      return m_Inputs.toWorld(v[j], vertexLevel(path, j, zTop), s[1]) + t_V3(0.0f, 0.0f, raise);
    };
    const int first =
        addDepositionPoint(skeleton, extent, position(0), size(0), style.color, style.name, tool, true);
    // A cyclic outline repeats its first point at the end. With n = 5 the loop stops at vertex 3,
    // and the edge from there back to the first closes the ring without a duplicate vertex.
    const size_t last = path.isCyclic() ? n - 2 : n - 1;
    int lastIndex = first;
    for (size_t j = 1; j <= last; ++j) {
      lastIndex =
          addDepositionPoint(skeleton, extent, position(j), size(j), style.color, style.name, tool, false);
    }
    if (path.isCyclic()) {
      skeleton.addElement({lastIndex, first});
      ++extent.first;
    }
  } else if (path.getPathType() & e_Ironing) {
    const float lift = path.m_ZOffset.empty() ? 0.0f : m_Inputs.layerHeight / 10.0f;
    t_V3 kept;
    for (size_t j = 0; j < n; ++j) {
      const t_V2 s = size(j);
      const t_V3 p = m_Inputs.toWorld(v[j], vertexLevel(path, j, zTop) + lift, s[1]);
      // Compared with the last kept point, not the last one seen, so tiny steps add up until they
      // reach 0.01 mm, whose square is 1e-4.
      if (j == 0 || squaredDistance(p, kept) >= 1e-4f) {
        addDepositionPoint(skeleton, extent, p, s, style.color, style.name, tool, j == 0);
        kept = p;
      }
    }
  } else {
    // Positions compared before their vertical adjustments.
    t_V3 kept;
    for (size_t j = 0; j < n; ++j) {
      const t_V2 s = size(j);
      const t_V3 raw = m_Inputs.toWorld(v[j], vertexLevel(path, j, zTop), 0.0f);
      // Only the unadjusted position counts here, so a change in bead height alone cannot keep a
      // repeated point.
      if (j > 0 && squaredDistance(raw, kept) < 1e-4f) {
        continue;
      }
      // raw was taken with height 0, so half the bead height comes off here. A travel is exempt:
      // with a round bead's height of -1 the subtraction would lift it by 0.5.
      const t_V3 adjusted = raw + t_V3(0.0f, 0.0f, raise - (style.travel ? 0.0f : s[1] / 2.0f));
      addDepositionPoint(skeleton, extent, adjusted, s, style.color, style.name, tool, j == 0);
      kept = raw;
    }
  }
  if (path.getPathType() & e_Perimeter) {
    t_V3 from, to;
    // The stroke brings its own two vertices and comes after the path's last point, so it does not
    // break the chain. Tool -1 leaves its word without a tool bit.
    if (seamStroke(m_Inputs, path, zTop, thickness, from, to)) {
      addDepositionLine(skeleton, extent, from, to, t_V2(thickness, -1.0f), previewColor("Seam"), "Seam", -1);
    }
  }
}

t_Skeleton SkeletonBuilder::build()
{
  t_Skeleton skeleton;
  addSupports(skeleton);
  forEachTrackPath(m_Inputs, [&](size_t layer, const Path &path, const TrackStyle &style, float zTop,
                                 float t) { addPath(skeleton, m_Extents[layer], path, style, zTop, t); });
  return skeleton;
}

} // namespace nubo
