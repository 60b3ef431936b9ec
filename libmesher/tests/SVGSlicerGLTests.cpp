// The SVG slice-stack service and its job in the test's process, on the
// GPU: files of real scenes read back with TinyXML (counts, areas, the y
// flip, styles), the choice between the polygon and the dexel slicer, the
// two routes against each other, and the failures that write nothing.

#include "libmesher/SVGSlicer.h"
#include "libmesher/SVGSlicerProcessor.h"

#include "GLTestContext.h"
#include "brivo/tests/ServiceJob.h"
#include "brivo/tests/TestHome.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_implicit.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/engine.h"

#include "LibOrn/System/File.h"
#include "LibOrn/System/WorkBound.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sstream>

namespace {

typedef LibOrn::Math::Tuple<float, 3> v3f;

t_CSGTreeHandle svgMoved(float x, float y, float z, t_CSGTreeHandle node)
{
  node->m_Transform = CSGTree::t_Matrix::translation(v3f(x, y, z)) * node->m_Transform;
  return node;
}

t_CSGTreeHandle svgBox(float x, float y, float z, int brush)
{
  return csgtree_wrap_in_brush(csgtree_box(x, y, z, false), brush);
}

t_CSGTreeHandle svgImplicitSphere(float r, int brush)
{
  CSGTree_implicit *s =
      new CSGTree_implicit("uniform float R;\nfloat distance(vec3 p) { return sphere(p, R); }\n",
                           v3f(-r - 1, -r - 1, -r - 1), v3f(r + 1, r + 1, r + 1));
  s->m_FloatUniforms["R"] = r;
  return csgtree_wrap_in_brush(t_CSGTreeHandle(s), brush);
}

// One path element of a slice file: its style and its subpaths.
struct t_SvgElement
{
  std::string style;
  std::vector<std::vector<std::pair<double, double>>> polygons;
};

struct t_SvgFile
{
  bool ok = false;
  std::string viewBox;
  std::vector<t_SvgElement> elements;
};

// Reads "M x,y x,y ... Z" path data.
std::vector<std::vector<std::pair<double, double>>> svgParsePath(const std::string &d)
{
  std::vector<std::vector<std::pair<double, double>>> out;
  std::istringstream in(d);
  std::string w;
  while (in >> w) {
    if (w == "M") {
      out.emplace_back();
    } else if (w != "Z" && !out.empty()) {
      const size_t comma = w.find(',');
      out.back().emplace_back(std::strtod(w.substr(0, comma).c_str(), nullptr),
                              std::strtod(w.substr(comma + 1).c_str(), nullptr));
    }
  }
  return out;
}

t_SvgFile svgRead(const std::string &file)
{
  t_SvgFile f;
  TiXmlDocument doc;
  if (!doc.LoadFile(file.c_str()) || doc.RootElement() == nullptr) {
    return f;
  }
  const TiXmlElement *svg = doc.RootElement();
  f.viewBox = svg->Attribute("viewBox") != nullptr ? svg->Attribute("viewBox") : "";
  const TiXmlElement *g = svg->FirstChildElement("g");
  for (const TiXmlElement *p = g != nullptr ? g->FirstChildElement("path") : nullptr; p != nullptr;
       p = p->NextSiblingElement("path")) {
    t_SvgElement e;
    e.style = p->Attribute("style");
    e.polygons = svgParsePath(p->Attribute("d"));
    f.elements.push_back(e);
  }
  f.ok = true;
  return f;
}

double svgArea(const std::vector<std::pair<double, double>> &poly)
{
  double a = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const auto &p = poly[i], &q = poly[(i + 1) % poly.size()];
    a += p.first * q.second - q.first * p.second;
  }
  return 0.5 * a;
}

// Net area of an element (outlines and holes of opposite orientations).
double svgNetArea(const t_SvgElement &e)
{
  double a = 0;
  for (const auto &p : e.polygons) {
    a += svgArea(p);
  }
  return std::fabs(a);
}

int svgCountFiles(const std::string &folder)
{
  int n = 0;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      n += e->d_name[0] != '.' ? 1 : 0;
    }
    closedir(d);
  }
  return n;
}

// A 5 mm cube with only one of its four side walls: no slice of it closes,
// so the polygon slicer refuses it (a missing triangle or two it would
// bridge); the dexel slicer still cuts it, between its top and bottom.
t_CSGTreeHandle svgOpenCube()
{
  LibOrn::Mesh::TriangleMesh *cube =
      dynamic_cast<CSGTree_mesh *>(csgtree_box(1.0f, false).raw())->m_Mesh->clone();
  std::vector<v3f> points;
  std::vector<LibOrn::Math::Tuple<unsigned, 3>> triangles;
  for (unsigned i = 0; i < cube->numVertices(); ++i) {
    points.push_back(cube->posAt(i) * 5.0f);
  }
  for (unsigned i = 0; i < cube->numTriangles(); ++i) {
    const LibOrn::Math::Tuple<unsigned, 3> &t = cube->triangleAt(i);
    const bool flat = points[t.x].z == points[t.y].z && points[t.x].z == points[t.z].z;
    const bool front = points[t.x].y < 0.0f && points[t.y].y < 0.0f && points[t.z].y < 0.0f;
    if (flat || front) {
      triangles.push_back(t);
    }
  }
  delete cube;
  return csgtree_wrap_in_brush(csgtree_polyhedron(points, triangles), 0);
}

class SVGSlicerJob : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  // Runs the job into the home folder; without an application (so without
  // a script name) the files are named after "model".
  void slice(t_CSGTreeHandle scene)
  {
    m_Job = runServiceJob(m_Service, scene, m_Home.path());
    ASSERT_FALSE(m_Job->error()) << m_Job->errorString();
    ASSERT_TRUE(m_Job->done());
  }
  void fails(t_CSGTreeHandle scene, const std::string &message)
  {
    m_Job = runServiceJob(m_Service, scene, m_Home.path());
    EXPECT_TRUE(m_Job->error());
    EXPECT_EQ(m_Job->errorString().find(message), 0u) << m_Job->errorString();
    EXPECT_FALSE(LibOrn::System::File::exists(folder().c_str()));
  }
  std::string folder() const { return m_Home.path() + "model_slices_SVG"; }
  t_SvgFile file(int k) const { return svgRead(folder() + "/model_slice_" + std::to_string(k) + ".svg"); }
  SVGSlicerProcessor &job() { return dynamic_cast<SVGSlicerProcessor &>(*m_Job); }

  TestHome m_Home;
  SVGSlicer m_Service{nullptr};
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> m_Job;
};

TEST_F(SVGSlicerJob, BoxGivesOneFilePerLayerWithItsArea)
{
  for (int algorithm : {int(SVGSlicer::e_Discrete), int(SVGSlicer::e_AutoSelect)}) {
    m_Service.slicing_algorithm = algorithm;
    slice(svgBox(10, 10, 1, 0));
    EXPECT_EQ(job().usesPolygonSlicer(), algorithm == SVGSlicer::e_AutoSelect);
    EXPECT_EQ(svgCountFiles(folder()), 5) << algorithm; // 1 mm in layers of 0.2 mm
    for (int k = 0; k < 5; ++k) {
      const t_SvgFile f = file(k);
      ASSERT_TRUE(f.ok) << k;
      ASSERT_EQ(f.elements.size(), 1u);
      ASSERT_EQ(f.elements[0].polygons.size(), 1u);
      // 100 mm^2 within a rim of one pixel (0.05 mm) along the 40 mm outline.
      EXPECT_NEAR(svgNetArea(f.elements[0]), 100.0, 40 * 0.05) << k;
      EXPECT_EQ(f.elements[0].style.find("fill:#"), 0u);
      EXPECT_NE(f.elements[0].style.find("stroke-width:0px;"), std::string::npos);
    }
    EXPECT_EQ(svgRead(folder() + "/model_slice_5.svg").ok, false);
  }
}

TEST_F(SVGSlicerJob, YIsMirroredSoThePageShowsTheTopView)
{
  // An L: a long bar along x at low y, and an arm up at its left end.
  m_Service.slicing_algorithm = SVGSlicer::e_Discrete;
  slice(csgtree_union(svgBox(20, 4, 1, 0), svgBox(4, 20, 1, 0)));
  const t_SvgFile f = file(0);
  ASSERT_EQ(f.elements.size(), 1u);
  // The arm's far end (y = 20 in the scene) is at the top of the page (y
  // near 0), the bar at the bottom (y near 20).
  double minY = 1e9, xAtMinY = 0;
  for (const auto &p : f.elements[0].polygons[0]) {
    if (p.second < minY) {
      minY = p.second;
      xAtMinY = p.first;
    }
  }
  EXPECT_NEAR(minY, 0.0, 1e-6);
  EXPECT_LT(xAtMinY, 4.1);
  EXPECT_NEAR(svgNetArea(f.elements[0]), 20 * 4 + 4 * 16, 48 * 0.05);
}

TEST_F(SVGSlicerJob, BrushesInIncreasingOrderAndStrokedBrushesOutlined)
{
  m_Service.setValue<float>("stroke_width_px_3", 0.5f);
  slice(csgtree_union(svgBox(5, 5, 1, 3), svgMoved(8, 0, 0, svgBox(5, 5, 1, 1))));
  const t_SvgFile f = file(0);
  ASSERT_EQ(f.elements.size(), 2u);
  EXPECT_EQ(f.elements[0].style.find("fill:#"), 0u) << f.elements[0].style; // brush 1, filled
  EXPECT_EQ(f.elements[1].style.find("fill:none;"), 0u) << f.elements[1].style;
  EXPECT_NE(f.elements[1].style.find("stroke-width:0.5px;"), std::string::npos);
  // The page is the 13 x 5 mm of the layer grown by 0.5 mm on every side.
  double x, y, w, h;
  std::istringstream(f.viewBox) >> x >> y >> w >> h;
  EXPECT_NEAR(x, -0.5, 0.06);
  EXPECT_NEAR(y, -0.5, 0.06);
  EXPECT_NEAR(w, 14.0, 0.06);
  EXPECT_NEAR(h, 6.0, 0.06);
}

// The polygon and the dexel slicer cut the same seeded random scenes of
// boxes turned about z (exact meshes for both): the same layers, with
// areas within a pixel rim of each other.
TEST_F(SVGSlicerJob, PolygonAndDexelRoutesAgree)
{
  std::srand(27);
  auto uniform = [](float a, float b) { return a + (b - a) * float(std::rand()) / float(RAND_MAX); };
  for (int round = 0; round < 3; ++round) {
    std::vector<t_CSGTreeHandle> parts;
    double outline = 0; // mm, bounds the outline of every layer
    for (int i = 0; i < 3; ++i) {
      const float w = uniform(2, 6), d = uniform(2, 6);
      t_CSGTreeHandle b = csgtree_box(w, d, uniform(1, 2.5f), false);
      b->m_Transform = CSGTree::t_Matrix::rotation(v3f(0, 0, 1), uniform(0, 3)) * b->m_Transform;
      parts.push_back(svgMoved(uniform(0, 8), uniform(0, 8), uniform(0, 0.5f), b));
      outline += 2 * (w + d);
    }
    outline += 12; // the hole
    const t_CSGTreeHandle scene = csgtree_wrap_in_brush(
        csgtree_difference(csgtree_array_union(parts), svgMoved(2, 2, -1, csgtree_box(3, 3, 5, false))), 0);
    std::vector<std::vector<double>> areas;
    for (int algorithm : {int(SVGSlicer::e_Polygonal), int(SVGSlicer::e_Discrete)}) {
      m_Service.slicing_algorithm = algorithm;
      slice(scene);
      std::vector<double> a;
      for (const auto &layer : job().slicePolygons()) {
        double sum = 0;
        for (const auto &poly : layer.begin()->second) {
          for (size_t i = 0; i < poly.size(); ++i) {
            const auto &p = poly[i], &q = poly[(i + 1) % poly.size()];
            sum += 0.5 * (double(p.x) * q.y - double(q.x) * p.y);
          }
        }
        a.push_back(std::fabs(sum));
      }
      areas.push_back(a);
    }
    ASSERT_EQ(areas[0].size(), areas[1].size()) << round;
    for (size_t k = 0; k < areas[0].size(); ++k) {
      // One pixel (0.05 mm) along the outline.
      EXPECT_NEAR(areas[0][k], areas[1][k], outline * 0.05) << round << " layer " << k;
    }
  }
}

// A cylinder of radius 10 mm with the default choice (the polygon slicer):
// every edge of every drawn circle stays near the exact circle, within
// half a pixel of simplification and half a pixel's diagonal of rounding
// to the grid.  The chords once cut up to 1.18 mm into the section (6 to
// 16 points per circle).
TEST_F(SVGSlicerJob, CircleIsDrawnWithinHalfAPixelOfItsSection)
{
  slice(csgtree_wrap_in_brush(csgtree_cylinder(10, 1, false), 0));
  ASSERT_TRUE(job().usesPolygonSlicer());
  const double r = 10, px = m_Service.pixel_size_mm;
  const double bound = (0.5 + 0.5 * std::sqrt(2.0)) * px;
  double depth = 0, bulge = 0;
  int circles = 0;
  for (int k = 0; k < svgCountFiles(folder()); ++k) {
    const t_SvgFile f = file(k);
    ASSERT_TRUE(f.ok) << k;
    for (const auto &poly : f.elements.at(0).polygons) {
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (const auto &p : poly) {
        x0 = std::min(x0, p.first), y0 = std::min(y0, p.second);
        x1 = std::max(x1, p.first), y1 = std::max(y1, p.second);
      }
      const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1);
      for (size_t i = 0; i < poly.size(); ++i) {
        const auto &a = poly[i], &b = poly[(i + 1) % poly.size()];
        const double dx = b.first - a.first, dy = b.second - a.second;
        const double t =
            std::clamp(((cx - a.first) * dx + (cy - a.second) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        depth = std::max(depth, r - std::hypot(a.first + t * dx - cx, a.second + t * dy - cy));
        bulge = std::max(bulge, std::hypot(a.first - cx, a.second - cy) - r);
      }
      ++circles;
    }
  }
  EXPECT_EQ(circles, 5); // 1 mm in 0.2 mm layers
  EXPECT_LE(depth, bound);
  EXPECT_LE(bulge, bound);
}

TEST_F(SVGSlicerJob, ImplicitsNeedTheDexelSlicer)
{
  LibOrnTest::CaptureStream err(std::cerr);
  m_Service.slicing_algorithm = SVGSlicer::e_Polygonal;
  fails(svgImplicitSphere(3, 0),
        "Cannot use polygonal slicer on this model ; please select 'Auto' or 'Discrete' "
        "slicing algorithms");
  const std::string refusal = err.take(); // this refusal is not printed, only shown
  EXPECT_EQ(refusal.find("polygonal"), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find("Polygonal"), std::string::npos) << refusal;
  m_Service.slicing_algorithm = SVGSlicer::e_AutoSelect;
  slice(svgImplicitSphere(3, 0));
  const std::string text = err.take();
  EXPECT_NE(text.find("Cannot run Polygonal slicer."), std::string::npos) << text;
  EXPECT_NE(text.find("Trying Discrete slicer instead"), std::string::npos) << text;
  EXPECT_FALSE(job().usesPolygonSlicer());
  EXPECT_EQ(svgCountFiles(folder()), 30); // 6 mm in 0.2 mm layers
  EXPECT_NEAR(svgNetArea(file(15).elements[0]), M_PI * 9, 2 * M_PI * 3 * 0.05 + 0.3);
}

TEST_F(SVGSlicerJob, AutoSelectHandsADefectiveMeshToTheDexelSlicer)
{
  LibOrnTest::CaptureStream err(std::cerr);
  m_Service.slicing_algorithm = SVGSlicer::e_Polygonal;
  m_Job = runServiceJob(m_Service, svgOpenCube(), m_Home.path());
  EXPECT_TRUE(m_Job->error());
  EXPECT_NE(m_Job->errorString().find("the mesh is open and its contours cannot be closed"),
            std::string::npos)
      << m_Job->errorString();
  m_Service.slicing_algorithm = SVGSlicer::e_AutoSelect;
  slice(svgOpenCube());
  EXPECT_FALSE(job().usesPolygonSlicer());
  EXPECT_NE(err.text().find("Trying Discrete slicer instead"), std::string::npos) << err.text();
  EXPECT_EQ(svgCountFiles(folder()), 25);
}

// A stop at the job's bound in the polygon slicer was taken for a defective
// mesh: "Cannot run Polygonal slicer. ([script] run stopped at its time
// limit ...)", "Trying Discrete slicer instead", and the other slicer
// started after the bound.  Whatever slicer the job runs, and whatever
// fallback it has, the stop leaves the step as the stop it is.
struct t_SvgStopCase
{
  const char *name;
  int algorithm;
  bool mesh;    // a scene of meshes, else an implicit
  bool polygon; // the job slices with the polygon slicer
};

void PrintTo(const t_SvgStopCase &c, std::ostream *os)
{
  *os << c.name;
}

class SVGSlicerStop : public ::testing::TestWithParam<t_SvgStopCase>
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }
  TestHome m_Home;
  SVGSlicer m_Service{nullptr};
};

TEST_P(SVGSlicerStop, PassesEveryFallbackAsAStop)
{
  const t_SvgStopCase &c = GetParam();
  m_Service.slicing_algorithm = c.algorithm;
  LibOrnTest::CaptureStream err(std::cerr);
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> started =
      m_Service.start(c.mesh ? svgBox(10, 10, 2, 0) : svgImplicitSphere(3, 0), m_Home.path());
  SVGSlicerProcessor &job = dynamic_cast<SVGSlicerProcessor &>(*started);
  ASSERT_FALSE(job.error()) << job.errorString();
  ASSERT_EQ(job.usesPolygonSlicer(), c.polygon);
  err.take();
  {
    using LibOrn::System::WorkBound;
    const WorkBound passed(WorkBound::t_Clock::now() - std::chrono::hours(1), 1.0,
                           [](double) { return std::string("stopped at the bound"); });
    try {
      // Its first steps may check nothing (they set up): the stop comes
      // at the first that checks, before the slicer is done.
      while (!job.stepSlicer()) {
      }
      ADD_FAILURE() << "the slicer ran past its bound";
    } catch (const LibOrn::Errors::BoundStop &e) {
      EXPECT_STREQ(e.message(), "stopped at the bound");
    }
  }
  EXPECT_EQ(job.usesPolygonSlicer(), c.polygon);
  const std::string text = err.text();
  EXPECT_EQ(text.find("Trying Discrete slicer instead"), std::string::npos) << text;
  EXPECT_EQ(text.find("Cannot run"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Algorithms, SVGSlicerStop,
    ::testing::Values(t_SvgStopCase{"AutoSelectOnAMesh", SVGSlicer::e_AutoSelect, true, true},
                      t_SvgStopCase{"PolygonalOnAMesh", SVGSlicer::e_Polygonal, true, true},
                      t_SvgStopCase{"DiscreteOnAMesh", SVGSlicer::e_Discrete, true, false},
                      t_SvgStopCase{"AutoSelectOnAnImplicit", SVGSlicer::e_AutoSelect, false, false}),
    [](const ::testing::TestParamInfo<t_SvgStopCase> &i) { return std::string(i.param.name); });

TEST_F(SVGSlicerJob, ScenesThatCannotBeSlicedFailWithoutAFolder)
{
  fails(t_CSGTreeHandle(new CSGTree()), "Nothing to slice!");
  fails(csgtree_wrap_in_brush(csgtree_box(10, 10, 0, false), 0), "Nothing to slice!");
  fails(csgtree_wrap_in_brush(csgtree_difference(csgtree_box(5, 5, 5, false),
                                                 svgMoved(-1, -1, -1, csgtree_box(7, 7, 7, false))),
                              0),
        "Nothing to slice!");
}

TEST_F(SVGSlicerJob, FolderThatCannotBeMadeIsAJobError)
{
  m_Home.write("blocked", "a file where the folder's parent should be");
  m_Job = runServiceJob(m_Service, svgBox(10, 10, 1, 0), m_Home.path() + "blocked");
  EXPECT_TRUE(m_Job->error());
  EXPECT_NE(m_Job->errorString().find("blocked/model_slices_SVG"), std::string::npos) << m_Job->errorString();
  EXPECT_NE(m_Job->errorString().find(std::strerror(ENOTDIR)), std::string::npos) << m_Job->errorString();
}

TEST_F(SVGSlicerJob, ProgressCountsTheSlicerStepsThenContouringAndSaving)
{
  m_Service.slicing_algorithm = SVGSlicer::e_Discrete;
  m_Job = m_Service.start(svgBox(10, 10, 1, 0), m_Home.path());
  EXPECT_EQ(m_Job->numProcessingSteps(), 4);
  std::vector<std::string> seen;
  while (!m_Job->error() && !m_Job->done()) {
    const std::string d = m_Job->currentProcessStepDescription();
    if (seen.empty() || seen.back() != d) {
      seen.push_back(d);
    }
    const double p = m_Job->currentProcessStepProgress();
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
    m_Job->step();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"slicing", "contouring", "saving"}));
}

TEST(SVGSlicerService, SettingsNamesAndGroups)
{
  TestHome home;
  SVGSlicer s(nullptr);
  EXPECT_EQ(s.getServiceName(), "SVGSlicer");
  EXPECT_EQ(s.getShortName(), "Slice to SVG");
  EXPECT_EQ(s.getDescription(), "Produces images for all slices [.SVG]");
  EXPECT_EQ(s.getGroup(), "Image slicers");
  EXPECT_EQ(s.getFileExtension(), "DIR");
  EXPECT_EQ(s.settings().size(), 260u);
  EXPECT_FALSE(s.getSetting("stroke_width_px_9").isNull());
  EXPECT_TRUE(s.getSetting("stroke_width_px_09").isNull());
  EXPECT_EQ(s.getSetting("stroke_width_px_10")->group, "Brush_10");
  EXPECT_EQ(s.getSetting("slicing_algorithm")->selections,
            (std::vector<std::string>{"Auto select", "Discrete", "Polygonal"}));
  for (float w : s.stroke_width_px) {
    EXPECT_EQ(w, 0.0f);
  }
  std::vector<std::string> groups;
  s.getGroupsSortedByRankFromScene(csgtree_union(svgBox(1, 1, 1, 3), svgBox(1, 1, 1, 0)), groups);
  EXPECT_EQ(groups, (std::vector<std::string>{"Processing", "Settings", "Brush_0", "Brush_3"}));
  s.getGroupsSortedByRankFromScene(svgBox(1, 1, 1, 255), groups);
  EXPECT_EQ(groups.back(), "Brush_255");
  EXPECT_EQ(s.groupsFromScene(csgtree_box(1, 1, 1, false)).size(), 2u);
}

} // namespace
