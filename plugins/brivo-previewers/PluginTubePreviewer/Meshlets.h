#pragma once
// The tube previewer's geometry: every track segment packed into meshlets
// of at most 32 consecutive segments, in the memory layout the GPU programs
// read (std430, no padding): meshlets, vertices, one legend word per
// segment and two vertex indices per segment, relative to the vertexBegin
// of the segment's meshlet (unsigned arithmetic: a closing segment first in
// its meshlet refers to the previous meshlet's last vertex as 0xFFFFFFFF).
//
// MeshletBuilder walks a job once, support segments first and then every
// layer's paths, and fills per layer the segment count and the box of its
// beads (support segments count in the first layer).

#include "plugins/brivo-previewers/libpreviewer/PathTypeRegistry.h"
#include "plugins/brivo-previewers/libpreviewer/TrackWalk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nubo {

struct Meshlet
{
  LibOrn::Math::Tuple<float, 3> pMin;
  uint32_t vertexBegin = 0; // vertex count when the meshlet was opened
  LibOrn::Math::Tuple<float, 3> pMax;
  uint32_t primBegin = 0; // index of its first segment (32 k)
};

struct Vertex
{
  LibOrn::Math::Tuple<float, 3> position; // bead centre, mm
  float width = 0.0f;
  LibOrn::Math::Tuple<float, 3> color;
  float height = 0.0f; // negative: a round bead of the width's diameter
};

static_assert(sizeof(Meshlet) == 32, "meshlet record of the programs");
static_assert(sizeof(Vertex) == 32, "vertex record of the programs");

struct MeshletSet
{
  std::vector<Meshlet> meshlets;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> segments; // legend words
  std::vector<uint32_t> indices;  // two per segment
};

class MeshletBuilder
{
public:
  static const unsigned c_MeshletSize = 32;
  // Support tubes: round, 0.25 mm, raised 0.125 mm.
  static constexpr float c_SupportWidth = 0.25f;
  static constexpr float c_SupportRaise = 0.125f;

  // extents: one empty extent per layer (at least one).
  MeshletBuilder(const TrackInputs &inputs, t_PathTypes &types, t_LayerExtents &extents)
      : m_Inputs(inputs), m_Types(types), m_Extents(extents)
  {
  }

  // The whole job; std::out_of_range for a name missing from the
  // preview-colour table.
  MeshletSet build();

  // One vertex, no segment.
  void addDepositionPoint(MeshletSet &set, t_LayerExtent &extent, const t_V3 &position, const t_V2 &size,
                          const t_V3 &color);
  // A segment between two new vertices.
  void addDepositionLine(MeshletSet &set, t_LayerExtent &extent, const t_V3 &start, const t_V3 &end,
                         const t_V2 &size, const t_V3 &color, const std::string &name, int tool);
  // One new vertex and a segment: to the next vertex appended (opens) or
  // from the previous one.
  void addDepositionLine(MeshletSet &set, t_LayerExtent &extent, const t_V3 &position, const t_V2 &size,
                         const t_V3 &color, const std::string &name, int tool, bool opens);

private:
  void openSegment(MeshletSet &set);
  void appendSegment(MeshletSet &set, t_LayerExtent &extent, uint32_t first, uint32_t second,
                     const std::string &name, int tool);
  void withdrawSegment(MeshletSet &set, t_LayerExtent &extent);
  void addSupports(MeshletSet &set);
  void addPath(MeshletSet &set, t_LayerExtent &extent, const Path &path, const TrackStyle &style, float zTop,
               float thickness);

  const TrackInputs &m_Inputs;
  t_PathTypes &m_Types;
  t_LayerExtents &m_Extents;
  t_V3 m_LastKept = unsetPoint(); // carried from one careful path to the next
};

// The task work groups that draw the segments [first, first + count): the
// meshlet range and the groups of 32 meshlets that cover it.
struct TaskLaunch
{
  unsigned startMeshlets = 0;
  unsigned countMeshlets = 0;
  unsigned firstGroup = 0;
  unsigned groupCount = 0;
};
TaskLaunch taskLaunch(unsigned first, unsigned count);

} // namespace nubo
