#pragma once
// A tool path as plug-ins see it.
//
// This header is compiled into the program and into every plug-in, and each
// side calls the other's paths only through the virtual table below: the
// declaration order of the virtual operations is part of the plug-in binary
// interface.  Never reorder, insert or remove one.
//
// Vertices are ClipperLib::IntPoint in the host's integer slice grid (one
// unit is the printer's "xy_mm_per_int" millimetres); a cyclic path repeats
// its first vertex as its last.  Attributes are doubles addressed by an
// index that is looked up once by name: path attributes hold one value per
// path, per-vertex attributes one value per vertex.  A name that is absent
// looks up as -1.  Paths handed across the boundary become the receiver's
// and are deleted through the virtual destructor.

#include <clipper/clipper.hpp>

#include <string>
#include <vector>

namespace BrivoInterface {

class IPath
{
public:
  virtual ~IPath() {}

  // True when the path is a closed loop.
  virtual bool isCyclic() const = 0;
  // True for paths built by a plug-in's interface library, false for host paths.
  virtual bool isCustom() const = 0;
  // The extruder that prints the path (-1 on a host path not yet assigned).
  virtual int getTool() const = 0;
  virtual void setTool(int tool) = 0;
  // The path type bits (their meaning belongs to the host's PathType).
  virtual unsigned int getPathType() const = 0;
  virtual void setPathType(unsigned int type) = 0;
  // Replaces the vertices; a cyclic path gets a closing copy of its first point.
  virtual void createPath(const std::vector<ClipperLib::IntPoint> &points, bool cyclic) = 0;
  // Adds a named attribute and returns its index.
  virtual int addPathAttribute(const std::string &name) = 0;
  virtual int addPerVertexAttribute(const std::string &name) = 0;
  // Number of vertices, the closing copy of a cyclic path included.
  virtual int getNumVertices() const = 0;
  // Vertex idx, 0 <= idx < getNumVertices().
  virtual ClipperLib::IntPoint getVertexPos(int idx) const = 0;
  // Clears names, then lists the path attributes.
  virtual void getPathAttributes(std::vector<std::string> &names) const = 0;
  // Index of a path attribute, -1 when absent.
  virtual int getPathAttributeIndex(const std::string &name) const = 0;
  virtual void getPathAttributeValue(int idx, double &value) const = 0;
  virtual void setPathAttributeValue(int idx, double value) = 0;
  // Clears names, then lists the per-vertex attributes.
  virtual void getPerVertexAttributes(std::vector<std::string> &names) const = 0;
  // Index of a per-vertex attribute, -1 when absent.
  virtual int getPerVertexAttributeIndex(const std::string &name) const = 0;
  virtual void getPerVertexAttributeValue(int attrib_idx, int vertex_idx, double &value) const = 0;
  virtual void setPerVertexAttributeValue(int attrib_idx, int vertex_idx, double value) = 0;
};

} // namespace BrivoInterface
