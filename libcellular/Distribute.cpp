// distribute: relaxed points over the surface of a shape, from the cellular
// texture generator fed with the triangles of a mesh or a tessellated
// primitive, or else with dexel fragments of the shape seen along the three
// axes.

#include "libcellular/Distribute.h"
#include "libcellular/LibCellTex.h"

#include "libcsg/DexelBuffer.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/SceneMesh.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Time.h"

#include <algorithm>
#include <cmath>

using LibOrn::Math::v3f;
typedef LibOrn::Math::Matrix4x4<float> t_Matrix;

namespace {

typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> t_MeshPtr;

// The triangle mesh of a mesh node or a tessellated primitive (null for any
// other node).
t_MeshPtr surfaceMeshOf(CSGTree *node)
{
  if (CSGTree_mesh *m = dynamic_cast<CSGTree_mesh *>(node)) {
    return m->m_Mesh;
  }
  if (CSGTree_tessellated *t = dynamic_cast<CSGTree_tessellated *>(node)) {
    return t->mesh();
  }
  return t_MeshPtr();
}

// A position-only GPU mesh of the mesh (scene meshes already hold positions
// only; any other record is reduced to its position first).
LibCellTex::t_MeshPtr positionMesh(const LibOrn::Mesh::TriangleMesh &mesh)
{
  if (mesh.sizeOfVertexData() == unsigned(LibCellTex::t_MeshRenderer::c_VertexSize)) {
    return LibCellTex::t_MeshPtr(new LibCellTex::t_MeshRenderer(&mesh));
  }
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> copy(
      newSceneMesh(mesh.numVertices(), mesh.numTriangles()));
  for (unsigned i = 0; i < mesh.numVertices(); ++i) {
    copy->posAt(i) = mesh.posAt(i);
  }
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    copy->triangleAt(t) = mesh.triangleAt(t);
  }
  return LibCellTex::t_MeshPtr(new LibCellTex::t_MeshRenderer(copy.raw()));
}

// The dexel path: the shape's tree sampled along the three axes at 0.1 mm,
// a generator over the three fragment buffers and the tight box (null for an
// empty shape; null and `stopped` set when `stop` answered true before a
// view).
LibOrn::Memory::Pointer::AutoPtr<LibCellTex> samplesFromDexels(const t_CSGTreeHandle &node, float level,
                                                               const t_StopQuery &stop, bool &stopped)
{
  t_CSGTreeHandle brush(new CSGTree_brush(node, 0));
  DexelBuffer::t_Box tight; // empty
  LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> buffer;
  {
    LibOrn::System::Time::Timer gather("[distribute] gather::dxb");
    buffer = DexelBuffer::prepareDexelizeTreeNode(brush, tight);
  }
  if (buffer.isNull()) {
    return LibOrn::Memory::Pointer::AutoPtr<LibCellTex>();
  }
  const DexelBuffer::t_Box pb = buffer->getProcessingBoxMM();
  const v3f e = pb.maxs - pb.mins;
  const float L_ = std::max(e.x, std::max(e.y, e.z));
  const float S = (std::ceil(L_ / 0.1f) + 1.0f) * 0.1f;
  const v3f c = (pb.mins + pb.maxs) * 0.5f;
  t_Matrix P;
  for (int k = 0; k < 3; ++k) {
    P.at(k, k) = 2.0f / S;
    P.at(k, 3) = -1.0f;
  }
  buffer->setPerspective(P);
  buffer->setScreenRes(int(std::lround(S / 0.1f)));
  const t_Matrix T = t_Matrix::translation(v3f(S * 0.5f, S * 0.5f, S * 0.5f) - c);
  LibCellTex::t_Fragments fragments;
  for (int k = 0; k < 3; ++k) {
    if (stop()) {
      stopped = true;
      return LibOrn::Memory::Pointer::AutoPtr<LibCellTex>();
    }
    // The views: (x, y, z), then (z, x, y), then (y, z, x).
    t_Matrix Pk;
    if (k > 0) {
      Pk = t_Matrix();
      for (int r = 0; r < 3; ++r) {
        Pk.at(r, r) = 0.0f;
      }
      for (int r = 0; r < 3; ++r) {
        Pk.at(r, (r + (k == 1 ? 2 : 1)) % 3) = 1.0f;
      }
    }
    buffer->setModel(Pk * T);
    if (!buffer->populate(false)) {
      throw LibOrn::Errors::Fatal("[distribute] Out of GPU memory");
    }
    buffer->resolveSelf(0.001f);
    LibCellTex::t_BufferPtr points(new LibOrn::GLHelpers::GLTexBuffer());
    const int visited = buffer->getFragments(*points);
    fragments.emplace_back(points, std::min(visited, int(points->size() / 12u)));
  }
  buffer = LibOrn::Memory::Pointer::AutoPtr<DexelBuffer>();
  return LibOrn::Memory::Pointer::AutoPtr<LibCellTex>(new LibCellTex(tight, level, fragments));
}

} // namespace

bool distributePoints(const t_CSGTreeHandle &node, float level, const t_StopQuery &stop,
                      std::vector<t_DistributedPoint> &points)
{
  points.clear();
  LibOrn::Memory::Pointer::AutoPtr<LibCellTex> generator;
  const t_MeshPtr mesh = node.isNull() ? t_MeshPtr() : surfaceMeshOf(node.raw());
  if (!mesh.isNull()) {
    // A mesh, or a sphere or cone: its own triangles, placed by the node's
    // transform, in the shape's box.
    if (mesh->numTriangles() == 0 || mesh->numVertices() == 0) {
      return true;
    }
    const CSGTree::t_BBox box = CSGTreeVisitor::bbox(node);
    if (box.isEmpty()) {
      return true;
    }
    generator = LibOrn::Memory::Pointer::AutoPtr<LibCellTex>(
        new LibCellTex(positionMesh(*mesh), box, level, node->m_Transform));
  } else {
    bool stopped = false;
    generator = samplesFromDexels(node, level, stop, stopped);
    if (generator.isNull()) {
      return !stopped;
    }
  }
  if (stop()) {
    return false;
  }
  generator->Reset();
  generator->Buildtree();
  for (int i = 0; i < 32; ++i) {
    if (stop()) {
      return false;
    }
    generator->Iter();
  }
  LibOrn::Memory::Array::Array<LibCellTex::t_centroid> sites;
  t_Matrix M;
  float scale = 1.0f;
  generator->GetCentroids(sites, M, scale);
  std::vector<LibCellTex::t_centroid> sorted(sites.raw(), sites.raw() + sites.size());
  std::sort(sorted.begin(), sorted.end(),
            [](const LibCellTex::t_centroid &a, const LibCellTex::t_centroid &b) {
              return std::lexicographical_compare(a.center, a.center + 3, b.center, b.center + 3);
            });
  for (const LibCellTex::t_centroid &s : sorted) {
    if (s.center[0] == 0.0f && s.center[1] == 0.0f && s.center[2] == 0.0f) {
      continue;
    }
    // M is a uniform scale and a translation: the normal keeps its
    // direction, and is handed back of unit length.
    v3f n(s.normal[0], s.normal[1], s.normal[2]);
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = len > 0.0f ? n * (1.0f / len) : v3f(0.0f, 0.0f, 1.0f);
    points.push_back(
        t_DistributedPoint{M.mulPoint(v3f(s.center[0], s.center[1], s.center[2])), n, s.farthest * scale});
  }
  return true;
}
