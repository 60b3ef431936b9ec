#pragma once
// One tool path of a printed layer: a polyline or closed loop of integer
// vertices that the nozzle follows, with its kind (PathType bits), extruder,
// multipliers, optional per-vertex values and named attributes.
//
// Coordinates are grid units of the slice (one unit is the printer's
// "xy_mm_per_int" millimetres).  A cyclic path repeats its first vertex as
// its last one (a closed square has five vertices).  Every per-vertex array
// (m_Flow, m_ZOffset, m_Slope and each array of m_PerVertexAttribValues) is
// either empty or holds exactly one value per vertex; both multipliers are
// at least 0.  Contract violations end the program through orn_assert.
//
// Path is also the host's BrivoInterface::IPath: plug-ins read host paths
// through it, but its mutators (other than setTool) are refused, and a
// plug-in path enters the host only as a copy (Path(const IPath &)).

#include "BrivoInterface/IPath.h"
#include "LibOrn/Math/Tuple.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The kind bits of a path, shared by paths, toolpath tree nodes, the
// ordering, the G-code writer and the previewers.  Values are stored and
// exchanged with plug-ins: never renumber.  Bits 0 and 16 are unused.
enum PathType : uint32_t
{
  e_Travel = 2,            // the nozzle moves without printing
  e_Perimeter = 4,         // perimeter of a slice
  e_Infill = 8,            // infill
  e_GapFill = 16,          // gap fill (may come with e_Infill)
  e_Shell = 32,            // shell
  e_Support = 64,          // support structure
  e_Bridge = 128,          // bridge
  e_Raft = 256,            // raft
  e_Brim = 512,            // brim
  e_Shield = 1024,         // shield
  e_Tower = 2048,          // prime tower
  e_OuterPerimeter = 4096, // outermost perimeter of a contour (always with e_Perimeter)
  e_FreeStart = 8192,      // perimeter without a fixed seam: may be entered at any vertex
  e_NoRetract = 16384,     // travel: no retraction (also on ironing)
  e_SwapTravel = 32768,    // travel: the nozzle may lift during it
  e_Cover = 131072,        // cover (solid top or bottom), with e_Shell or e_Infill
  e_Prime = 262144,        // travel: prime before the move instead of retracting
  e_Ironing = 524288       // ironing
};

constexpr PathType operator|(PathType a, PathType b)
{
  return PathType(uint32_t(a) | uint32_t(b));
}
constexpr PathType operator&(PathType a, PathType b)
{
  return PathType(uint32_t(a) & uint32_t(b));
}
inline PathType &operator|=(PathType &a, PathType b)
{
  return a = a | b;
}

// The names of the built-in attributes: the path multipliers, and the
// per-vertex columns m_Flow, m_ZOffset and m_Slope.
inline constexpr const char *c_PathFlowName = "flow_multiplier";
inline constexpr const char *c_PathSpeedName = "speed_multiplier";
inline constexpr const char *c_PathZOffsetName = "zoffset";
inline constexpr const char *c_PathSlopeName = "slope";

class Path : public BrivoInterface::IPath
{
public:
  typedef LibOrn::Math::Tuple<int, 2> t_Vertex;

  // Mixing ratios of up to five base filaments (mixing nozzles).
  struct t_Ratios
  {
    enum : int
    {
      e_Size = 5
    };
    float ratios[e_Size] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float &operator[](int i) { return ratios[i]; }
    const float &operator[](int i) const { return ratios[i]; }
  };

  // The outline is taken as given (a cyclic path brings its closing vertex).
  // Negative multipliers end the program ("flowMul >= 0.0f", "speedMul >= 0.0f").
  Path(const std::vector<t_Vertex> &outline, PathType type, int tool, int index, bool cyclic, float flowMul,
       float speedMul);
  // The same with both multipliers 1.
  Path(const std::vector<t_Vertex> &outline, PathType type, int tool, int index, bool cyclic);
  // Copy of a plug-in path through its interface: index -1, custom flag,
  // type, tool, vertices (X and Y narrowed to their low 32 bits, Z dropped),
  // the per-vertex "flow_multiplier", "zoffset" and "slope", the two path
  // multipliers (1 when absent), then every other named attribute.  Names
  // whose index lookup answers -1 are skipped.
  explicit Path(const BrivoInterface::IPath &other);
  Path(const Path &) = default;
  Path &operator=(const Path &) = default;
  ~Path() override;

  // ---- Host-side access ----------------------------------------------------
  const std::vector<t_Vertex> &outline() const { return m_Outline; }
  std::vector<t_Vertex> &outline() { return m_Outline; }
  bool isTravel() const { return (m_PathType & e_Travel) != 0; }
  bool isPerimeter() const { return (m_PathType & e_Perimeter) != 0; }

  // Appends other's vertices and per-vertex arrays as they are (no vertex is
  // merged at the joint: the caller joins paths with the same per-vertex
  // arrays).  Every named path attribute of other must exist here with an
  // equal value, and every named per-vertex attribute of other must exist
  // here (assertions).  Type, tool, index, multipliers and flags stay.
  void concatenate(const Path &other);

  // Cuts every segment at least 2 * step long into k = floor(len / step)
  // equal pieces (vertices rounded half away from zero, per-vertex values
  // interpolated); shorter segments and every input vertex are kept.
  // step in grid units, > 0 (assertion).  An empty path stays empty.
  void resample(double step);

  // Makes vertex start (0 <= start < number of distinct vertices) the first
  // vertex of a cyclic path, moving every per-vertex array along; the path
  // stays closed.  An open path ends the program ("isCyclic()").
  void rotate(int start);

  // Reverses the vertex order and every per-vertex array, and toggles
  // m_Reversed.
  void reverse();

  // ---- BrivoInterface::IPath -------------------------------------------------
  bool isCyclic() const override { return m_Cyclic; }
  bool isCustom() const override { return m_Custom; }
  int getTool() const override { return m_Tool; }
  void setTool(int tool) override { m_Tool = tool; }
  unsigned int getPathType() const override { return m_PathType; }
  // Refused on host paths (assertion "false").
  void setPathType(unsigned int type) override;
  void createPath(const std::vector<ClipperLib::IntPoint> &points, bool cyclic) override;
  int addPathAttribute(const std::string &name) override;
  int addPerVertexAttribute(const std::string &name) override;
  int getNumVertices() const override { return int(m_Outline.size()); }
  // X and Y of vertex vidx widened to 64 bits, Z = 0.
  ClipperLib::IntPoint getVertexPos(int vidx) const override;
  // "flow_multiplier", "speed_multiplier", then the named attributes.
  void getPathAttributes(std::vector<std::string> &names) const override;
  int getPathAttributeIndex(const std::string &name) const override;
  // Index 0: m_FlowMul, 1: m_SpeedMul, else m_AttribValues (std::out_of_range
  // when outside).
  void getPathAttributeValue(int idx, double &value) const override;
  void setPathAttributeValue(int idx, double value) override;
  // The built-in names whose arrays hold values, then the named ones.
  void getPerVertexAttributes(std::vector<std::string> &names) const override;
  // "flow_multiplier" 0, "zoffset" 1, "slope" 2 when their arrays hold
  // values (else -1), named attributes at their stored index, -1 when absent.
  int getPerVertexAttributeIndex(const std::string &name) const override;
  void getPerVertexAttributeValue(int attrib_idx, int vertex_idx, double &value) const override;
  void setPerVertexAttributeValue(int attrib_idx, int vertex_idx, double value) override;

  // ---- Fields (read and set directly by the pipeline, the writer, mixing) ----
  std::vector<t_Vertex> m_Outline;
  std::vector<float> m_Flow;     // per-vertex flow multiplier
  std::vector<double> m_ZOffset; // per-vertex height offset, mm (curved layers)
  std::vector<double> m_Slope;   // per-vertex surface slope, radians (curved layers)
  uint32_t m_PathType = 0;       // PathType bits
  int32_t m_Tool = -1;           // extruder; -1 until assigned
  float m_FlowMul = 1.0f;        // >= 0
  float m_SpeedMul = 1.0f;       // >= 0
  // Grouping key of the ordering: 0 for generated paths, -1 for travels, raft
  // and converted paths, the contour identifier for paths stored from polygons.
  int32_t m_Index = 0;
  bool m_Reversed = false; // vertex order reversed since generation
  bool m_Cyclic = false;
  bool m_Custom = false; // copied from a plug-in path
  t_Ratios m_MixRatios;
  bool m_HasMixRatios = false;
  // Name -> index in m_AttribValues, of the values beyond the built-in ones
  // (a path copied from a plug-in's holds flow and speed at 0 and 1).
  std::unordered_map<std::string, int> m_Attribs;
  std::vector<double> m_AttribValues;
  // Name -> index in m_PerVertexAttribValues, beyond the built-in columns
  // (a path copied from a plug-in's holds flow, z offset and slope at 0..2).
  std::unordered_map<std::string, int> m_PerVertexAttribs;
  std::vector<std::vector<double>> m_PerVertexAttribValues; // each empty or one value per vertex

private:
  // Calls f on every per-vertex array that holds values (as a template over
  // the element type), the outline not included.
  template <class F> void forEachVertexArray(F f);
};
