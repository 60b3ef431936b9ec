#pragma once
// Walks a job once, support segments first and then every layer's paths,
// and turns every deposited point into a skeleton vertex and every piece of
// track between two consecutive points into an edge; per layer it counts
// the edges and boxes the deposits (support edges count in the first
// layer).  Edges are numbered in the order they are added.

#include "plugins/brivo-previewers/PluginSpherePreviewer/Skeleton.h"

#include "plugins/brivo-previewers/libpreviewer/PathTypeRegistry.h"
#include "plugins/brivo-previewers/libpreviewer/TrackWalk.h"

#include <string>

namespace nubo {

typedef tessora::SkeletonT<true, SpheresPolicyPreviewer::Vertex> t_Skeleton;

class SkeletonBuilder
{
public:
  // extents: one empty extent per layer (at least one).
  SkeletonBuilder(const TrackInputs &inputs, t_PathTypes &types, t_LayerExtents &extents)
      : m_Inputs(inputs), m_Types(types), m_Extents(extents)
  {
  }

  // The whole job; std::out_of_range for a path-type name missing from the
  // preview-colour table.
  t_Skeleton build();

  // Appends one vertex and, unless `starts`, the edge from the previous
  // vertex to it; returns its index.
  int addDepositionPoint(t_Skeleton &skeleton, t_LayerExtent &extent, const t_V3 &centre,
                         const t_V2 &diameters, const t_V3 &color, const std::string &name, int tool,
                         bool starts);
  // Appends two vertices and the edge between them.
  void addDepositionLine(t_Skeleton &skeleton, t_LayerExtent &extent, const t_V3 &start, const t_V3 &end,
                         const t_V2 &diameters, const t_V3 &color, const std::string &name, int tool);

  // Support beads: round, 0.3 mm, raised 0.15 mm.
  static constexpr float c_SupportWidth = 0.3f;
  static constexpr float c_SupportRaise = 0.15f;

private:
  void addSupports(t_Skeleton &skeleton);
  void addPath(t_Skeleton &skeleton, t_LayerExtent &extent, const Path &path, const TrackStyle &style,
               float zTop, float thickness);

  const TrackInputs &m_Inputs;
  t_PathTypes &m_Types;
  t_LayerExtents &m_Extents;
};

} // namespace nubo
