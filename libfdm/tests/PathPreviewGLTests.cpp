// The filament job's tool-path preview on the GPU: the bead geometry and
// instance meshes of the track store, its instanced draws, the first pass's
// type and layer filters, and the host previewer's tracks (segments, types,
// colours, heights), its tool-tip ids and its frames.

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/Layer.h"
#include "libfdm/PathsPreviewers/DepositionTrackContext.h"
#include "libfdm/PathsPreviewers/FilamentSlicerPreviewer.h"
#include "libfdm/SupportStructure.h"

#include "GLTestContext.h"
#include "brivo/BrivoSlicerApplication.h"
#include "brivo/tests/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef DepositionTrackRendering R;
typedef R::v3f v3f;
typedef R::v2f v2f;
typedef LibOrn::Math::Tuple<int, 2> v2i;

// The application as a previewer sees it: a view with its button size and
// mixing colours, without a window.
class PreviewHost : public BrivoSlicerApplication
{
public:
  bool hasView() const override { return true; }
  float viewButtonSize() const override { return 18.0f; }
  const float *mixingRatioColors() const override { return m_Ratios; }
  float m_Ratios[15] = {0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.45f, 0.55f, 0, 0, 0, 0, 0, 0};
};

// The transform of instance i of a mesh (row-major).
R::t_Matrix transformOf(const R::InstancingMeshAttributes &m, unsigned i)
{
  // Each instance has 16 floats, stored column after column as GLSL reads a matrix. The
  // constructor takes them as rows, so the transpose is needed before at(row, column) gives the
  // right element.
  return R::t_Matrix(&m.a_mmatrix[size_t(i) * 16]).transpose();
}

// Drops the fourth row. Columns 0 to 2 are the local axes with their scale, so their lengths are
// radii or segment lengths, and column 3 is the position.
v3f column(const R::t_Matrix &M, int c)
{
  return v3f(M.at(0, c), M.at(1, c), M.at(2, c));
}

float length(const v3f &v)
{
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Triangles drawn by `draw` (a primitives query around it).
GLuint primitivesOf(const std::function<void()> &draw)
{
  // The query counts the triangles of all instances before clipping, so the result depends neither
  // on the camera nor on the target's size. Reading GL_QUERY_RESULT waits for the GPU. Queries of
  // one target cannot be nested, so `draw` must not start another of this kind.
  GLuint query = 0, count = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_PRIMITIVES_GENERATED, query);
  draw();
  glEndQuery(GL_PRIMITIVES_GENERATED);
  glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
  glDeleteQueries(1, &query);
  return count;
}

// A failed assertion in SetUp keeps the test body from running, so the tests below can make GL
// calls without checking for a context themselves.
class TrackStore : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }
};

// ---- Bead geometry -----------------------------------------------------------------------------------

TEST(BeadGeometry, CapAreaAndSquashedRadius)
{
  struct t_Case
  {
    const char *what;
    double value, expected;
  };
  // The squashed radius belongs to a larger disk that, cut off at h above and below its centre,
  // keeps the area of the original one. For r = 1 and h = 0.5 it is 1.59728: that disk has an area
  // of 8.015, its two caps take 2 x 2.437, and 3.1416 remains, the area of the unit disk.
  const t_Case cases[] = {
      {"cap beyond a chord at half the radius", R::disk_cap_area(1.0, 0.5), 0.6141848},
      {"disk cut at half its radius", R::disk_squashed_radius(1.0, 0.5), 1.5972799},
      {"disk thinner than the cut: never below h", R::disk_squashed_radius(0.5, 1.0), 1.0},
      {"cut at the radius keeps the disk", R::disk_squashed_radius(0.3, 0.3), 0.3},
      {"disk area", R::disk_area(2.0), 4.0 * M_PI},
  };
  for (const t_Case &c : cases) {
    EXPECT_NEAR(c.value, c.expected, 2e-6) << c.what;
  }
}

TEST(BeadGeometry, AlignAlongSegmentPutsTheAxisFromBToA)
{
  // Local z from 0 to 1 runs from the second point back to the first: column 3 is b = (1, 0, 0)
  // and column 2 is a - b = (-1, 0, 0), not normalised. Column 1 is world z, so a horizontal bead
  // has its local y pointing up.
  const R::t_Matrix M = R::alignAlongSegment(v3f(0, 0, 0), v3f(1, 0, 0));
  const float rows[4][4] = {{0, 0, -1, 1}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(M.at(r, c), rows[r][c], 1e-6) << r << "," << c;
    }
  }
  // Vertical: no yaw, local x stays world x; zero length: a zero axis.
  const R::t_Matrix V = R::alignAlongSegment(v3f(0, 0, 0), v3f(0, 0, 2));
  EXPECT_NEAR(length(column(V, 0) - v3f(1, 0, 0)), 0.0f, 1e-6f);
  EXPECT_NEAR(length(column(V, 2) - v3f(0, 0, -2)), 0.0f, 1e-6f);
  // Compared exactly: a segment of no length must give a zero axis, not the NaN that normalising
  // it could produce. Paths do yield such segments, as SegmentsOfPaths shows.
  EXPECT_EQ(length(column(R::alignAlongSegment(v3f(3, 4, 5), v3f(3, 4, 5)), 2)), 0.0f);
}

TEST(BeadGeometry, MeshesHaveTheirCountsAndFaceOutward)
{
  struct t_Case
  {
    const char *what;
    std::unique_ptr<R::t_Mesh> mesh;
    unsigned vertices, triangles;
    v3f centre;
  };
  // The counts fit closed surfaces with shared vertices, where triangles = 2 x vertices - 4: 2 x
  // 218 - 4 = 432, 2 x 24 - 4 = 44 and 2 x 98 - 4 = 192. A duplicated seam vertex would break
  // this. The centres must lie inside their shapes for the direction test below; the cylinder's is
  // at z = 0.5 because it stands on z = 0.
  t_Case cases[] = {
      {"sphere of the store", std::unique_ptr<R::t_Mesh>(R::shape_sphere(1.0f, 6)), 218, 432, v3f(0, 0, 0)},
      {"cylinder of the store", std::unique_ptr<R::t_Mesh>(R::shape_cylinder(1, 1, 1, 12)), 24, 44,
       v3f(0, 0, 0.5f)},
      {"5 x 5 cube grid", std::unique_ptr<R::t_Mesh>(R::shape_cube_grid(5, 5)), 98, 192,
       v3f(0.5f, 0.5f, 0.5f)}};
  for (t_Case &c : cases) {
    R::t_Mesh &m = *c.mesh;
    EXPECT_EQ(m.numVertices(), c.vertices) << c.what;
    EXPECT_EQ(m.numTriangles(), c.triangles) << c.what;
    int inward = 0;
    double volume = 0.0;
    for (unsigned t = 0; t < m.numTriangles(); ++t) {
      const auto &tri = m.triangleAt(t);
      const v3f p0 = m.posAt(tri[0]), p1 = m.posAt(tri[1]), p2 = m.posAt(tri[2]);
      // The winding gives the normal n, and g points from the centre to the triangle's centroid.
      // On these convex shapes the two must agree in direction. A product of exactly zero counts
      // as inward, so a degenerate triangle fails as well.
      const v3f n = LibOrn::Math::cross(p1 - p0, p2 - p0);
      const v3f g = (p0 + p1 + p2) * (1.0f / 3.0f) - c.centre;
      inward += LibOrn::Math::dot(n, g) <= 0.0f ? 1 : 0;
      // Sums the signed volumes of the tetrahedra between the centre and each triangle. With
      // outward winding they add up to a positive volume.
      volume +=
          double(LibOrn::Math::dot(p0 - c.centre, LibOrn::Math::cross(p1 - c.centre, p2 - c.centre))) / 6.0;
    }
    EXPECT_EQ(inward, 0) << c.what;
    EXPECT_GT(volume, 0.0) << c.what;
  }
  // Every vertex of the sphere on its radius.
  std::unique_ptr<R::t_Mesh> sphere(R::shape_sphere(2.0f, 6));
  for (unsigned i = 0; i < sphere->numVertices(); ++i) {
    ASSERT_NEAR(length(sphere->posAt(i)), 2.0f, 1e-5f);
  }
}

// ---- The store -----------------------------------------------------------------------------------------

TEST_F(TrackStore, AHorizontalBeadIsSquashedToItsLayer)
{
  R store;
  store.changeCurrentLayerNumber(0);
  // The first pair is the thickness at the two ends and the second the width. The line runs
  // through the middle of the bead's height. Each call adds a sphere for either end and one
  // cylinder, so the spheres of cylinder i are 2i and 2i + 1, which later tests use to find a
  // track's start.
  store.addDepositionLine(v3f(0, 0, 1), v3f(10, 0, 1), v2f(0.2f, 0.2f), v2f(0.4f, 0.4f));
  ASSERT_EQ(store.m_SphereInstances.m_NumInstances, 2u);
  ASSERT_EQ(store.m_CylinderInstances.m_NumInstances, 1u);
  // The bead's section has the area 0.2 x 0.4 = 0.08, so a round disk of that area has a radius of
  // 0.1596. Squashing it to half the thickness, 0.1, widens it to 0.2083.
  const float R0 = float(R::disk_squashed_radius(std::sqrt(0.08 / M_PI), 0.1));
  EXPECT_NEAR(R0, 0.2083f, 1e-4f);
  for (unsigned i = 0; i < 2; ++i) {
    const R::t_Matrix S = transformOf(store.m_SphereInstances, i);
    EXPECT_NEAR(length(column(S, 3) - v3f(10.0f * float(i), 0, 1)), 0.0f, 1e-5f)
        << "sphere centred at the end";
    EXPECT_NEAR(S.at(0, 0), 0.1924f, 1e-4f);
  }
  const R::t_Matrix C = transformOf(store.m_CylinderInstances, 0);
  // The cylinder's origin is at the segment's end and its axis leads back to the start, as
  // alignAlongSegment lays it out.
  EXPECT_NEAR(length(column(C, 3) - v3f(10, 0, 1)), 0.0f, 1e-5f);
  EXPECT_NEAR(length(column(C, 2) - v3f(-10, 0, 0)), 0.0f, 1e-4f);
  EXPECT_NEAR(length(column(C, 0)), R0, 1e-5f);
  EXPECT_NEAR(length(column(C, 1)), R0, 1e-5f);
  // The stored height is that of the bead's top, not of its middle line: 1 + 0.2 / 2 = 1.1.
  EXPECT_NEAR(store.m_CylinderInstances.a_height[0][0], 1.1f, 1e-6f);
  EXPECT_NEAR(store.m_CylinderInstances.a_height[0][1], 1.1f, 1e-6f);
  // The spheres' zero thickness and height at their other end.
  EXPECT_EQ(store.m_SphereInstances.a_thickness[0][1], 0.0f);
  EXPECT_EQ(store.m_SphereInstances.a_thickness[1][0], 0.0f);

  // Narrower than thick: the sphere sits its radius below the top.
  store.addDepositionLine(v3f(0, 0, 0), v3f(1, 0, 0), v2f(0.4f, 0.4f), v2f(0.1f, 0.1f));
  // Thickness 0.4 and width 0.1 give a radius of 0.1128, less than half the thickness. The top is
  // at 0 + 0.4 / 2 = 0.2, so the centre is at 0.0872. Index 2 is this bead's first sphere, after
  // the two of the bead above.
  const float r = float(std::sqrt(0.04 / M_PI));
  EXPECT_NEAR(transformOf(store.m_SphereInstances, 2).at(2, 3), 0.2f - r, 1e-5f);
}

TEST_F(TrackStore, DrawsLayerRangesAndKeepsTheSupportsWhole)
{
  DepositionTrackContext ctx(16);
  R &store = ctx.m_Rendering;
  store.changeCurrentLayerNumber(0);
  store.addDepositionLine(v3f(0, 0, 0), v3f(5, 0, 0), v2f(0.2f, 0.2f), v2f(0.4f, 0.4f)); // a support
  // Marks what has been added so far as support, so it has to come after the support's line and
  // before the first line of the part.
  store.setSupportStructureLastInstanceID();
  for (int i = 0; i < 4; ++i) {
    store.addDepositionLine(v3f(0, float(i), 0), v3f(5, float(i), 0), v2f(0.2f, 0.2f), v2f(0.4f, 0.4f));
  }
  store.changeCurrentLayerNumber(1);
  store.addDepositionLine(v3f(0, 0, 0.2f), v3f(5, 0, 0.2f), v2f(0.2f, 0.2f), v2f(0.4f, 0.4f));
  const int *a = ctx.m_AttributeLocations;
  // A location of -1 would mean that the linked shader has no such active attribute, and the
  // buffers would have nothing to feed.
  for (int i = 0; i < 7; ++i) {
    EXPECT_GE(a[i], 0) << "attribute " << i;
  }
  // Uploads the instances collected so far, so it follows the last line added and precedes the
  // draws.
  store.attributeBuffering(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
  // Triangles of one bead: two spheres of 432 and a cylinder of 44 make 908.
  const GLuint segment = 2 * 432 + 44;
  struct t_Case
  {
    int first, last;
    float percent;
    GLuint segments;
  };
  // The percentage cuts only the last layer of the range and leaves the support whole. Layer 0
  // holds one support and four beads, so 50% gives 1 + 2 = 3 segments and 0% still gives 1. For
  // layers 0 to 1 at 0%, layer 0 is complete with 5 and layer 1 adds none. A range starting at
  // layer 1 leaves out the support, which was added in layer 0.
  const t_Case cases[] = {{0, 0, 0.0f, 1}, {0, 0, 100.0f, 5}, {0, 0, 50.0f, 3}, {1, 1, 100.0f, 1},
                          {0, 1, 0.0f, 5}, {0, 1, 100.0f, 6}, {1, 1, 0.0f, 0}};
  ctx.m_ShaderFirstPass.begin();
  for (const t_Case &c : cases) {
    EXPECT_EQ(primitivesOf([&] { store.performAllInstancing(c.first, c.last, c.percent); }),
              c.segments * segment)
        << c.first << ".." << c.last << " at " << c.percent << "%";
  }
  ctx.m_ShaderFirstPass.end();
  // Only layers 0 and 1 were ever announced, so asking for layer 2 must throw and not draw
  // something else.
  EXPECT_THROW(store.performAllInstancing(2, 2, 100.0f), std::out_of_range);
}

TEST_F(TrackStore, FirstPassShowsAlwaysShownTypesOutsideTheRangeAndHiddenOnesNever)
{
  // Three types, ids 0 to 2, to match the three entries of the status array set below. The bead
  // has type 2, so the last entry decides about it.
  DepositionTrackContext ctx(3);
  R &store = ctx.m_Rendering;
  store.changeCurrentLayerNumber(0);
  store.changeDepositionType(2);
  store.addDepositionLine(v3f(-0.5f, 0, 0), v3f(0.5f, 0, 0), v2f(0.2f, 0.2f), v2f(0.4f, 0.4f));
  // No bead follows, but the store now knows layer 1, and the draw of layers 0 to 1 below stays
  // within its range.
  store.changeCurrentLayerNumber(1);
  const int *a = ctx.m_AttributeLocations;
  store.attributeBuffering(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
  DepositionTrackContext::t_Target target(32, 32, 0u, 3u);
  // Seen from above, the bead across the middle of the target.
  const R::t_Matrix view = R::t_Matrix::lookat(v3f(0, 0, 10), v3f(0, 0, 0), v3f(0, 1, 0));
  // Two units across 32 pixels make 16 pixels per unit. The bead covers roughly columns 8 to 24
  // and is 0.4 x 16 = 6.4 pixels wide around the middle row, so pixel (16, 16) lies well inside
  // it.
  const R::t_Matrix projection = R::t_Matrix::ortho(-1, 1, -1, 1, 1, 20);
  struct t_Case
  {
    int status, firstLayer, lastLayer;
    bool drawn;
  };
  // The bead is on layer 0. Status -1 shows it even when the range is 1 to 1, status 1 only when
  // the range includes its layer, and status 0 not even then.
  const t_Case cases[] = {
      {-1, 1, 1, true}, {1, 1, 1, false}, {1, 0, 1, true}, {0, 0, 1, false}, {-1, 0, 0, true}};
  for (const t_Case &c : cases) {
    auto &sh = ctx.m_ShaderFirstPass;
    sh.begin();
    sh.v_matrix.set(view);
    sh.p_matrix.set(projection);
    sh.u_ZNear.set(1.0f);
    sh.u_ZFar.set(20.0f);
    sh.u_Alpha.set(1.0f);
    sh.u_FirstLayer.set(c.firstLayer);
    sh.u_LastLayer.set(c.lastLayer);
    const int status[3] = {1, 1, c.status};
    sh.u_TypesShowStatus.setArray(status, 3);
    target.bind();
    glViewport(0, 0, 32, 32);
    glEnable(GL_DEPTH_TEST);
    // Alpha 0 stands for no track, so an alpha of 255 after the draw proves that the bead reached
    // the pixel.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The draw covers both layers in every case. What disappears has therefore been dropped by the
    // shader through its uniforms, not by the store's choice of instances.
    store.performAllInstancing(0, 1, 100.0f);
    target.unbind();
    sh.end();
    LibOrn::Memory::Array::Array2D<LibOrn::Math::Tuple<unsigned char, 4>> ids;
    // Attachment 2 holds the ids, with the type in the second channel.
    target.readBack(ids, 2);
    const auto centre = ids.at(16, 16);
    EXPECT_EQ(centre[3] == 255, c.drawn)
        << "status " << c.status << " layers " << c.firstLayer << ".." << c.lastLayer;
    if (c.drawn) {
      EXPECT_EQ(int(centre[1]), 2); // the type id read back
    }
  }
}

// ---- The host previewer --------------------------------------------------------------------------------

class HostPreviewer : public ::testing::Test
{
protected:
  typedef LibOrn::Memory::Pointer::AutoPtr<Layer> t_LayerPtr;

  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_Host.m_FilamentMetricsName = BRIVO_BUILD_DIR;
    m_Service.reset(new FilamentSlicer(&m_Host));
    // One path unit is 0.001 mm, so a vertex at 1000 lies 1 mm from the origin.
    m_Service->xy_mm_per_int = 0.001f;
    for (float &d : m_Service->nozzle_diameter_mm) {
      d = 0.4f;
    }
    // The box's lower corner is deliberately away from the origin, so that a missing or doubled
    // offset shows up in world positions.
    m_Box = LibOrn::Geometry::AAB<3, float>(v3f(10, 20, 0), v3f(50, 60, 20));
  }
  // One layer 0.2 mm thick whose top is at 0.4 mm, spiral or not.
  Layer &layer(bool spiral = false)
  {
    // The layer lives on the heap, so the returned reference survives further calls that grow the
    // vector, but not m_Layers.clear().
    m_Layers.push_back(t_LayerPtr(new Layer(1, 0.0, 0.2, 0.4)));
    m_Layers.back()->m_Spiral = spiral;
    return *m_Layers.back();
  }
  // `type` is a combination of PathType bits and is cast because an | of enumerators is an
  // integer.
  static Layer::t_PathPtr path(const std::vector<Path::t_Vertex> &v, uint32_t type, int tool = 0,
                               bool cyclic = false)
  {
    return Layer::t_PathPtr(new Path(v, PathType(type), tool, 0, cyclic));
  }
  std::unique_ptr<FilamentSlicerPreviewer> previewer()
  {
    std::unique_ptr<FilamentSlicerPreviewer> p(new FilamentSlicerPreviewer(
        m_Layers, LibOrn::Memory::Pointer::AutoPtr<SupportStructure>(), m_Service.get(), m_Box, 0.0f));
    // Empties the store first, so that the instances counted by the tests come from exactly one
    // build. The support goes in before the tool paths, the order that the store's support mark
    // relies on.
    p->m_Context->m_Rendering.clearAllInstancing();
    p->updateSupportMesh();
    p->updateToolPathMeshes();
    return p;
  }
  // The cylinders of type `name`.
  static std::vector<unsigned> cylinders(const FilamentSlicerPreviewer &p, const std::string &name)
  {
    // Counts cylinders because each segment has one of them but two spheres, so the number found
    // is the number of segments.
    const auto &c = p.m_Context->m_Rendering.m_CylinderInstances;
    std::vector<unsigned> found;
    for (unsigned i = 0; i < c.m_NumInstances; ++i) {
      if (c.a_type[i] == unsigned(getIndexInVectorOfString(p.m_PathTypesStatus, name))) {
        found.push_back(i);
      }
    }
    return found;
  }

  // The service holds a pointer to the host, so the host is declared before it and outlives it.
  TestHome m_Home;
  PreviewHost m_Host;
  std::unique_ptr<FilamentSlicer> m_Service;
  std::vector<t_LayerPtr> m_Layers;
  LibOrn::Geometry::AAB<3, float> m_Box;
};

TEST_F(HostPreviewer, ConvertsGridAndBuildSpaceToWorldSpace)
{
  auto p = previewer();
  // In x and y, (1000, -500) units are (1, -0.5) mm, and the box's corner moves them to (11,
  // 19.5). In z, the layer's top less half the thickness gives the middle of the bead: 0.4 - 0.2 /
  // 2 = 0.3.
  const v3f grid = p->toWorldSpace(v2i(1000, -500), 0.4f, 0.2f);
  EXPECT_NEAR(length(grid - v3f(11.0f, 19.5f, 0.3f)), 0.0f, 1e-5f);
  EXPECT_NEAR(length(p->toWorldSpace(v3f(0, 0, 0)) - v3f(10, 20, 0)), 0.0f, 1e-6f);
}

TEST_F(HostPreviewer, SegmentsOfPaths)
{
  struct t_Case
  {
    const char *what;
    std::vector<Path::t_Vertex> outline;
    uint32_t type;
    bool cyclic;
    const char *name;
    size_t segments;
  };
  const std::vector<Path::t_Vertex> square = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}};
  // The closed square has four edges plus the repeated first one, making 5. The open path has
  // three edges plus one of zero length, making 4, while a path of just two vertices gets no such
  // extra segment. The limit below which two vertices leave no track lies between 5 and 20 units.
  const t_Case cases[] = {
      {"closed path of five vertices: its edges and the first once more", square, e_Perimeter, true,
       "Perimeter", 5},
      {"open path of four vertices: the last of zero length",
       {{0, 0}, {1000, 0}, {2000, 0}, {3000, 0}},
       e_Infill,
       false,
       "Infill",
       4},
      {"two vertices 0.005 mm apart: no track", {{0, 0}, {5, 0}}, e_Infill, false, "Infill", 0},
      {"two vertices 0.02 mm apart: one track", {{0, 0}, {20, 0}}, e_Infill, false, "Infill", 1},
      {"a single vertex: none", {{0, 0}}, e_Infill, false, "Infill", 0},
  };
  for (const t_Case &c : cases) {
    // Starts each case from an empty list; otherwise the segments of earlier cases would be
    // counted again.
    m_Layers.clear();
    layer().addPath(path(c.outline, c.type, 0, c.cyclic));
    auto p = previewer();
    EXPECT_EQ(cylinders(*p, c.name).size(), c.segments) << c.what;
  }
}

TEST_F(HostPreviewer, TravelsRunOnTopOfTheirLayerAndRetractsAbove)
{
  // The e_NoRetract bit decides the name: with it the move is shown as "Travel", without it as
  // "Retract". The second path is added through m_Layers.back(), because another call of layer()
  // would create a second layer.
  layer().addPath(path({{0, 0}, {5000, 0}}, e_Travel | e_NoRetract));
  m_Layers.back()->addPath(path({{0, 1000}, {5000, 1000}}, e_Travel));
  auto p = previewer();
  const auto &s = p->m_Context->m_Rendering.m_SphereInstances;
  const auto &c = p->m_Context->m_Rendering.m_CylinderInstances;
  const std::vector<unsigned> travel = cylinders(*p, "Travel"), retract = cylinders(*p, "Retract");
  ASSERT_EQ(travel.size(), 1u);
  ASSERT_EQ(retract.size(), 1u);
  EXPECT_NEAR(c.a_thickness[travel[0]][0], 0.1f, 1e-6f);
  // The sphere at the travel's start is centred on the layer's top (0.4 mm).
  EXPECT_NEAR(transformOf(s, 2 * travel[0]).at(2, 3), 0.4f, 1e-5f);
  EXPECT_NEAR(transformOf(s, 2 * retract[0]).at(2, 3), 0.401f, 1e-5f);
  // Width and thickness are both 0.1 mm, so the area is 0.01 and the cut is at 0.05.
  const float R01 = float(R::disk_squashed_radius(std::sqrt(0.01 / M_PI), 0.05));
  EXPECT_NEAR(length(column(transformOf(c, travel[0]), 0)), R01, 1e-5f) << "0.1 mm wide";
}

TEST_F(HostPreviewer, TypesAndColoursOfPaths)
{
  struct t_Case
  {
    const char *what;
    uint32_t type;
    bool spiral;
    const char *name;
  };
  // A path can carry several type bits, so the order in which they are tested matters: shell wins
  // over cover, outer perimeter over cover, cover over infill, and brim over perimeter. A spiral
  // layer renames its perimeters only; a shell on it stays a shell.
  const t_Case cases[] = {
      {"perimeter", e_Perimeter, false, "Perimeter"},
      {"perimeter on a spiral layer", e_Perimeter, true, "Spiral"},
      {"shell on a spiral layer", e_Shell, true, "Shell"},
      {"cover with shell", e_Cover | e_Shell, false, "Shell"},
      {"cover", e_Cover | e_Infill, false, "Cover"},
      {"outer cover", e_Cover | e_OuterPerimeter, false, "Perimeter"},
      {"gap fill", e_GapFill, false, "Gapfill"},
      {"bridge", e_Bridge, false, "Bridge"},
      {"ironing", e_Ironing, false, "Ironing"},
      {"brim", e_Brim | e_Perimeter, false, "Brim"},
      {"plain infill", e_Infill, false, "Infill"},
  };
  for (const t_Case &c : cases) {
    m_Layers.clear();
    layer(c.spiral).addPath(path({{0, 0}, {3000, 0}}, c.type));
    auto p = previewer();
    const std::vector<unsigned> found = cylinders(*p, c.name);
    ASSERT_EQ(found.size(), 1u) << c.what;
    const auto colour = p->m_Context->m_Rendering.m_CylinderInstances.a_color[found[0]];
    // at() throws for a name without a colour, so a type missing from the colour table fails here
    // too.
    const v3f expected = ApplicationServiceProcessor::m_PreviewColors.at(c.name);
    EXPECT_NEAR(length(v3f(colour[0], colour[1], colour[2]) - expected), 0.0f, 1e-6f) << c.what;
  }
}

TEST_F(HostPreviewer, MixingNamesFallBackOnTheTypeWithoutMixing)
{
  struct t_Case
  {
    uint32_t type;
    const char *name;
  };
  // The order differs from that of the displayed types: cover with shell is "Cover" here but
  // "Shell" in TypesAndColoursOfPaths. An infill bit wins over gap fill.
  const t_Case cases[] = {{e_Perimeter | e_OuterPerimeter, "Perimeter"},
                          {e_Cover | e_Shell, "Cover"},
                          {e_Support, "Support"},
                          {e_Infill | e_GapFill, "Infill"},
                          {e_GapFill, "Gapfill"},
                          {e_Shield, "Shield"}};
  for (const t_Case &c : cases) {
    EXPECT_EQ(FilamentSlicerPreviewer::mixingTypeName(c.type), c.name) << c.type;
  }
}

TEST_F(HostPreviewer, ToolChangesOnTheTowerShowPerPreviewer)
{
  Layer &l = layer();
  l.addPath(path({{0, 0}, {3000, 0}}, e_Tower, 1));
  l.addPath(path({{0, 1000}, {3000, 1000}}, e_Tower, 1));
  // Both tower paths use tool 1. The first one changes the tool and gets the complement of the
  // grey, 1 - 0.6 = 0.4; the second continues with the same tool and stays grey. If the last tool
  // were shared between previewers, the second job would see no change and its first path would be
  // grey.
  const v3f complement(0.4f, 0.4f, 0.4f), grey(0.6f, 0.6f, 0.6f);
  // A second job's previewer starts afresh: its colours do not depend on
  // the first one's last tool.
  for (int job = 0; job < 2; ++job) {
    auto p = previewer();
    const std::vector<unsigned> towers = cylinders(*p, "Tower");
    ASSERT_EQ(towers.size(), 2u);
    const auto &colours = p->m_Context->m_Rendering.m_CylinderInstances.a_color;
    EXPECT_NEAR(length(v3f(colours[towers[0]][0], colours[towers[0]][1], colours[towers[0]][2]) - complement),
                0.0f, 1e-6f)
        << "job " << job;
    EXPECT_NEAR(length(v3f(colours[towers[1]][0], colours[towers[1]][1], colours[towers[1]][2]) - grey), 0.0f,
                1e-6f)
        << "job " << job;
  }
}

TEST_F(HostPreviewer, ReadBackIdsOutsideTheExtrudersOrTypesNameNothing)
{
  layer();
  auto p = previewer();
  struct t_Case
  {
    unsigned char pixel[4];
    const char *type;
    int extruder;
  };
  const int perimeter = getIndexInVectorOfString(p->m_PathTypesStatus, "Perimeter");
  // The pixel's first channel is the extruder, the second the type, and the fourth is 255 where a
  // track was drawn. Valid extruders are 0 to 63 and valid types 0 to 15, so {63, 15} is the last
  // pair that names something. With alpha 0 the ids are ignored even when they are in range.
  const t_Case cases[] = {
      {{0, (unsigned char)perimeter, 0, 255}, "Perimeter", 0},
      {{63, 15, 0, 255}, p->m_PathTypesStatus[15].first.c_str(), 63},
      {{0, 16, 0, 255}, "", 0}, // one past the types
      {{64, 1, 0, 255}, "", 0}, // one past the extruders
      {{200, 250, 0, 255}, "", 0},
      {{0, 1, 0, 0}, "", 0}, // no track
  };
  for (const t_Case &c : cases) {
    const FilamentSlicerPreviewer::t_TrackId id = p->trackAt(c.pixel);
    EXPECT_EQ(id.type, c.type) << int(c.pixel[0]) << "," << int(c.pixel[1]);
    // The extruder has meaning only together with a type, so it is not compared when nothing was
    // named.
    if (!id.type.empty()) {
      EXPECT_EQ(id.extruder, c.extruder);
    }
  }
}

TEST_F(HostPreviewer, AFrameWithNothingChangedOnlyComposes)
{
  layer().addPath(path({{0, 0}, {3000, 0}}, e_Perimeter));
  auto p = previewer();
  DepositionTrackContext::t_Target screen(64, 48, 0u, 1u);
  screen.bind();
  const R::t_Matrix view = R::t_Matrix::lookat(v3f(30, 40, 30), v3f(30, 40, 0), v3f(0, 1, 0));
  const R::t_Matrix projection = R::t_Matrix::perspective(1.0f, 4.0f / 3.0f, 1.0f, 100.0f);
  p->createViewport(v2i(0, 0), v2i(64, 48));
  struct t_Frame
  {
    const char *what;
    R::t_Matrix view;
    bool held;
    unsigned fullRenders;
  };
  R::t_Matrix moved = view;
  // Shifts the view by one unit in x, enough to make the matrix differ from that of the previous
  // frame.
  moved.at(0, 3) += 1.0f;
  // The frames run in this order on one previewer and the counts are running totals. A repeated
  // view must leave the total unchanged, while a held button renders anew although the camera
  // stands still.
  const t_Frame frames[] = {{"first frame", view, false, 1},
                            {"nothing changed", view, false, 1},
                            {"camera moved", moved, false, 2},
                            {"nothing changed again", moved, false, 2},
                            {"a button held in the view", moved, true, 3}};
  for (const t_Frame &f : frames) {
    p->renderPreview(projection, f.view, f.held, false);
    EXPECT_EQ(p->m_FullRenders, f.fullRenders) << f.what;
  }
  p->createViewport(v2i(0, 0), v2i(32, 24)); // resized
  // Clears what the held frame left behind, so that the fourth full rendering can be put down to
  // the new size.
  p->m_Interacting = false;
  p->renderPreview(projection, moved, false, false);
  EXPECT_EQ(p->m_FullRenders, 4u);
  screen.unbind();
}

TEST_F(HostPreviewer, NeedsTheApplicationsView)
{
  BrivoSlicerApplication windowless;
  // Set up like the other hosts, and the service is constructed outside EXPECT_THROW, so the
  // expected error can only come from the previewer's constructor.
  windowless.m_FilamentMetricsName = BRIVO_BUILD_DIR;
  FilamentSlicer service(&windowless);
  EXPECT_THROW(FilamentSlicerPreviewer(m_Layers, LibOrn::Memory::Pointer::AutoPtr<SupportStructure>(),
                                       &service, m_Box, 0.0f),
               LibOrn::Errors::Fatal);
  // A null service must be reported with the same error and not be dereferenced.
  EXPECT_THROW(FilamentSlicerPreviewer(m_Layers, LibOrn::Memory::Pointer::AutoPtr<SupportStructure>(),
                                       nullptr, m_Box, 0.0f),
               LibOrn::Errors::Fatal);
}

} // namespace
