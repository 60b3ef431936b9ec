/*
 * Builds the ribbon mesh in small steps: makeMesh does one item of work per call and returns true
 * on the call that ends the run. m_Step selects the phase and m_Index the item within it, so each
 * phase sets m_Index back to 0 before it hands over. Vertices and triangles are first gathered in
 * vectors, because the mesh is allocated with its final counts, and these are known once the last
 * slice is through. The same slices must be passed on each call of phase 2, which looks them up by
 * index again.
 */
#include "libmesher/RibbonFromSliceMesher.h"

#include "libcsg/PositionMesh.h"

#include "libcore/Geom2D.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/Contour.h"

typedef LibOrn::Math::Tuple<int, 2> t_RibbonPoint;

RibbonFromSliceMesher::RibbonFromSliceMesher()
    : FromSliceMesher("ribbon_mesher", "Mesh ribbons", "Produces a ribbon mesh with the slices", 3)
{
}

RibbonFromSliceMesher::~RibbonFromSliceMesher() {}

bool RibbonFromSliceMesher::makeMesh(const t_Slices &slices)
{
  switch (m_Step) {
  case 2: {
    m_Count = int(slices.size());
    if (m_Index < m_Count) {
      const int k = m_Index++;
      std::vector<std::vector<t_RibbonPoint>> kept;
      for (const Slicer::s_contour &c : slices[k]) {
        if (c.points.size() < 2) {
          continue;
        }
        std::vector<t_RibbonPoint> simple;
        LibOrn::Geometry::Contour::simplify(c.points, simple, 1.41f);
        if (!Geom2D::isContourFlat(simple)) {
          kept.push_back(simple);
        }
      }
      const float z0 = float(sliceBottom(k)), z1 = float(sliceTop(k));
      for (const std::vector<t_RibbonPoint> &points : kept) {
        // Point c of this contour owns vertices base + 2c (bottom) and base + 2c + 1 (top). With
        // base 8, the first quad becomes the triangles (11, 9, 8) and (10, 11, 8).
        const int base = int(m_Vertices.size());
        for (const t_RibbonPoint &p : points) {
          const LibOrn::Math::Tuple<float, 2> xy = contourPointMM(p.x, p.y);
          m_Vertices.push_back(LibOrn::Math::Tuple<float, 3>(xy.x, xy.y, z0));
          m_Vertices.push_back(LibOrn::Math::Tuple<float, 3>(xy.x, xy.y, z1));
        }
        // (C top, P top, P bottom) and (C bottom, C top, P bottom): with the
        // material on the contour's left the bands face out of it.  The
        // contour repeats its first point, so the band closes.
        for (int c = 1; c < int(points.size()); ++c) {
          const int p = c - 1;
          m_Triangles.push_back(
              LibOrn::Math::Tuple<int, 3>(base + 2 * c + 1, base + 2 * p + 1, base + 2 * p));
          m_Triangles.push_back(LibOrn::Math::Tuple<int, 3>(base + 2 * c, base + 2 * c + 1, base + 2 * p));
        }
      }
      return false;
    }
    // Tested after the last slice and not per slice, since a single slice may well contribute
    // nothing. An empty slice list arrives here on the first call and fails too.
    if (m_Vertices.empty() || m_Triangles.empty()) {
      throw LibOrn::Errors::Fatal("[RibbonFromSliceMesher] no contour of the %d slices is left after "
                                  "simplification: there is nothing to mesh (a part thinner than about two "
                                  "pixels of %g mm?)",
                                  m_Count, double(m_PixelSizeMM));
    }
    m_Mesh = t_MeshPtr(newPositionMesh(unsigned(m_Vertices.size()), unsigned(m_Triangles.size())));
    m_Index = 0;
    m_Step = 3;
    return false;
  }
  case 3:
    m_Count = int(m_Vertices.size());
    if (m_Index < m_Count) {
      m_Mesh->posAt(unsigned(m_Index)) = m_Vertices[size_t(m_Index)];
      ++m_Index;
      return false;
    }
    m_Index = 0;
    m_Step = 4;
    return false;
  case 4: {
    m_Count = int(m_Triangles.size());
    if (m_Index >= m_Count) {
      // Step 0 lies outside 2 to 4, so from here makeMeshProgress gives 0 and another makeMesh
      // call ends in the Fatal below.
      m_Index = 0;
      m_Step = 0;
      return true;
    }
    const LibOrn::Math::Tuple<int, 3> &t = m_Triangles[size_t(m_Index)];
    m_Mesh->triangleAt(unsigned(m_Index)) = LibOrn::Mesh::TriangleMesh::t_Triangle(t);
    ++m_Index;
    return false;
  }
  default:
    throw LibOrn::Errors::Fatal("Unknown step when making mesh");
  }
}

float RibbonFromSliceMesher::makeMeshProgress()
{
  // m_Count is 0 until the first makeMesh call has set it; returning early also keeps the integer
  // division below from dividing by zero.
  if (m_Count == 0 || m_Step < 2 || m_Step > 4) {
    return 0.0f;
  }
  const float n = float(m_NumPhases);
  const float q = float(m_Index / m_Count);
  return float(m_Step - 2) / n + q / n;
}

void RibbonFromSliceMesher::reset()
{
  FromSliceMesher::reset();
  m_Index = 0;
  m_Count = 0;
  // Phase 2 appends to both vectors, so ribbons left from an earlier run would end up in the next
  // mesh.
  m_Vertices.clear();
  m_Triangles.clear();
}
