/*
 * Turns one mesh node into a textured voxel volume and a separate colour field. synthesisMesh
 * flattens the node into unshared triangles in its parent frame, and synthesizeShape hands that
 * one mesh twice to a single Synthesizer, first for occupancy and then for colour. Each dump has
 * to run before the next init, because init replaces the voxels and the level that dump reads.
 */
#include "libsynthesizer/SynthesizeShape.h"

#include "libsynthesizer/Synthesizer.h"

#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/CSGTree_volume.h"

#include "LibOrn/Mesh/VertexFormat_descriptors.h"

#include <algorithm>
#include <cmath>

using LibOrn::Memory::Pointer::AutoPtr;
using LibOrn::Mesh::TriangleMesh;

namespace {

struct t_PosNormal
{
  LibOrn::Math::Tuple<float, 3> position;
  LibOrn::Math::Tuple<float, 3> normal;
};

} // namespace

// The node's transform is baked into the positions here, so callers must not apply it to the
// result again.
AutoPtr<TriangleMesh> synthesisMesh(CSGTree &node)
{
  AutoPtr<TriangleMesh> source;
  if (auto *m = dynamic_cast<CSGTree_mesh *>(&node)) {
    source = m->m_Mesh;
  } else if (auto *t = dynamic_cast<CSGTree_tessellated *>(&node)) {
    source = t->mesh();
  } else {
    throw LibOrn::Errors::Fatal("[synthesize] input shape via CSG operations not yet supported!");
  }
  if (source.isNull() || source->numTriangles() == 0 || source->numVertices() == 0) {
    throw LibOrn::Errors::Fatal("[synthesize] the shape's mesh has no triangles");
  }
  using namespace LibOrn::Mesh;
  const unsigned nt = source->numTriangles();
  AutoPtr<MVF> format(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>>());
  // Three records per triangle let a corner shared by several facets carry a different normal in
  // each.
  auto *mesh = new TriangleMesh_generic<t_PosNormal>(nt * 3, nt, 0, format);
  AutoPtr<TriangleMesh> result(mesh);
  const CSGTree::t_Matrix &m = node.m_Transform;
  for (unsigned t = 0; t < nt; ++t) {
    const TriangleMesh::t_Triangle &tri = source->triangleAt(t);
    const LibOrn::Math::Tuple<float, 3> a = m.mulPoint(source->posAt(tri.x));
    const LibOrn::Math::Tuple<float, 3> b = m.mulPoint(source->posAt(tri.y));
    const LibOrn::Math::Tuple<float, 3> c = m.mulPoint(source->posAt(tri.z));
    // Taken from the transformed corners, so the normal stays perpendicular to the facet under
    // uneven scaling too.
    const LibOrn::Math::Tuple<float, 3> n = facetNormal(a, b, c);
    const LibOrn::Math::Tuple<float, 3> corners[3] = {a, b, c};
    for (unsigned k = 0; k < 3; ++k) {
      t_PosNormal &v = *static_cast<t_PosNormal *>(mesh->vertexDataAt(3 * t + k));
      v.position = corners[k];
      v.normal = n;
    }
    mesh->triangleAt(t) = TriangleMesh::t_Triangle(3 * t, 3 * t + 1, 3 * t + 2);
  }
  return result;
}

t_SynthesisResult synthesizeShape(CSGTree &node, const std::string &exemplar, float thickness, int fineLevels,
                                  int colourLevels)
{
  AutoPtr<TriangleMesh> mesh = synthesisMesh(node);
  const CSGTree::t_BBox meshBox = mesh->computeBBox();
  Synthesizer synthesizer;

  synthesizer.init(mesh, exemplar, fineLevels, false);
  synthesizer.synthesize();
  AutoPtr<Synthesizer::t_Occupancy> occupancy(new Synthesizer::t_Occupancy());
  synthesizer.dump(occupancy, AutoPtr<Synthesizer::t_Colours>(new Synthesizer::t_Colours()), thickness);

  const int R = 1 << fineLevels;
  const LibOrn::Math::Tuple<float, 3> extent = meshBox.extent();
  const float diagonal = std::sqrt(extent.x * extent.x + extent.y * extent.y + extent.z * extent.z);
  // Edge of a cell when a cube with the mesh box's diagonal is cut into R per side. A 3 x 4 x 12
  // box has diagonal 13, so at R = 256 this is 13 / (256 * 1.732), about 0.0293.
  const float voxel = diagonal / (float(R) * std::sqrt(3.0f));
  CSGTree_volume::t_GridPtr grid(occupancy);
  CSGTree_volume *volume = new CSGTree_volume(CSGTreeTypes::t_Point(voxel, voxel, voxel), 0.5f, grid);
  t_SynthesisResult result;
  result.volume = t_CSGTreeHandle(volume);
  const LibOrn::Math::Tuple<float, 3> own = volume->m_Box.extent();
  const float largest = std::max(extent.x, std::max(extent.y, extent.z));
  typedef CSGTree::t_Matrix M;
  // An axis without extent gets factor 0 instead of a division by zero.
  const LibOrn::Math::Tuple<float, 3> inverse(
      own.x > 0 ? 1.0f / own.x : 0.0f, own.y > 0 ? 1.0f / own.y : 0.0f, own.z > 0 ? 1.0f / own.z : 0.0f);
  // Applied right to left: the volume's own extent shrinks to 1, its middle moves to the origin,
  // the longest mesh side scales it, and the mesh box's centre places it. A 2 x 4 x 6 mesh box
  // thus gives a cube of side 6.
  volume->m_Transform = M::translation(meshBox.center()) * M::scale(largest) *
                        M::translation(LibOrn::Math::Tuple<float, 3>(-0.5f, -0.5f, -0.5f)) *
                        M::scale(inverse);
  // Read after the transform is set, so that it is the box of the placed volume.
  result.box = volume->bbox();

  synthesizer.init(mesh, exemplar, colourLevels, true);
  synthesizer.synthesize();
  AutoPtr<Synthesizer::t_Colours> colours(new Synthesizer::t_Colours());
  // Thickness 0 keeps the surface voxels alone; thickened cells would come out black.
  synthesizer.dump(AutoPtr<Synthesizer::t_Occupancy>(new Synthesizer::t_Occupancy()), colours, 0.0f);
  result.fieldSize[0] = int(colours->xsize());
  result.fieldSize[1] = int(colours->ysize());
  result.fieldSize[2] = int(colours->zsize());
  result.colours.resize(size_t(colours->size()) * 3);
  for (uint32_t i = 0; i < colours->size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      result.colours[size_t(i) * 3 + size_t(c)] = colours->raw()[i][c];
    }
  }
  return result;
}
