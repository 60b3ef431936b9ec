#pragma once
// The skeleton of the sphere previewer: vertices (beads) and elements
// (edges between two of them), and its copy in GPU buffers.
//
// SpheresPolicyPreviewer::Vertex is the vertex-buffer record, 36 bytes:
// centre (0), colour (12), bead width and height (24; a negative height
// marks a round bead of the width's diameter), legend word (32).

#include "LibOrn/Math/Tuple.h"

#include <cstdint>
#include <vector>

namespace nubo {

struct SpheresPolicyPreviewer
{
  struct Vertex
  {
    LibOrn::Math::Tuple<float, 3> vertex;
    LibOrn::Math::Tuple<float, 3> color;
    LibOrn::Math::Tuple<float, 2> diameters;
    uint32_t ids = 0;
  };
  // One vertex attribute: location, components, GL component type,
  // normalized, component size (bytes), read as floating point.
  struct Attribute
  {
    unsigned location;
    int components;
    unsigned type;
    bool normalized;
    int componentSize;
    bool floating;
  };
  static const Attribute attributes[4];
};

static_assert(sizeof(SpheresPolicyPreviewer::Vertex) == 36, "the vertex buffer's record is 36 bytes");

} // namespace nubo

namespace tessora {

// Elements as runs of vertex indices.
template <bool T_Dynamic> class ElementVertexIncidenceMatrixT
{
public:
  virtual ~ElementVertexIncidenceMatrixT() = default;
  virtual void setNbVertices(int n) { m_NbVertices = n; }
  void addElement(const std::vector<int> &vertices)
  {
    m_ElementSizes.push_back(int(vertices.size()));
    m_ElementVertices.insert(m_ElementVertices.end(), vertices.begin(), vertices.end());
  }

  int m_NbVertices = 0;
  std::vector<int> m_ElementVertices; // every element's indices, one after another
  std::vector<int> m_ElementSizes;    // per element
};

template <bool T_Dynamic, class T_Vertex> class SkeletonT : public ElementVertexIncidenceMatrixT<T_Dynamic>
{
public:
  void setNbVertices(int n) override
  {
    ElementVertexIncidenceMatrixT<T_Dynamic>::setNbVertices(n);
    m_Vertices.resize(size_t(n));
  }

  std::vector<T_Vertex> m_Vertices;
};

// The vertices and the two-index elements of a skeleton in a vertex array
// object with its vertex and index buffers.  GL context current.
template <class T_Policy> class GPUSkeletonT
{
public:
  GPUSkeletonT() = default;
  ~GPUSkeletonT() { release(); }
  GPUSkeletonT(const GPUSkeletonT &) = delete;
  GPUSkeletonT &operator=(const GPUSkeletonT &) = delete;

  void generate(const std::vector<typename T_Policy::Vertex> &vertices,
                const std::vector<int> &elementVertices);
  void release();

  unsigned m_VAO = 0;
  unsigned m_VertexBuffer = 0;
  unsigned m_IndexBuffer = 0;
  unsigned m_NbVertices = 0;
  unsigned m_NbEdges = 0;
};

} // namespace tessora
