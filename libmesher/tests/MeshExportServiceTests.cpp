// The mesh export service and its job, in-process on the GPU: settings and
// their visibility, the job's stages and progress texts, failures at
// creation and at saving (no file left behind), jobs that outlive the next
// one, the STL bytes, and the volume the default voxel keeps.

#include "GLScenes.h"
#include "GLTestContext.h"
#include "MeshChecks.h"

#include "libmesher/MeshExportService.h"
#include "libmesher/MeshFromSliceMesher.h"

#include "libcsgtree/CSGTree_brush.h"

#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using LibOrn::Memory::Pointer::AutoPtr;
// Holds one job; assigning an empty t_Job lets go of the job held before, which the test with two
// jobs in a row relies on.
typedef AutoPtr<ApplicationServiceProcessor> t_Job;

// True for whatever stat can reach, a folder or FIFO included. stat follows symbolic links, so a
// link whose target is absent counts as absent, and so does a path that runs through a regular
// file.
bool exists(const std::string &path)
{
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

// A brush node whose script failed.
class FailedScriptNode : public CSGTree_brush
{
public:
  explicit FailedScriptNode(t_CSGTreeHandle child) : CSGTree_brush(child, 0) {}
  // The flag alone marks the failure: the child given in the test is a sound cube, so the
  // resulting error cannot come from empty geometry.
  bool hasErrors() const override { return true; }
};

// Puts the shape under brush 0. The scenes meant to be meshed go through here; the empty scene is
// passed bare.
t_CSGTreeHandle brushed(t_CSGTreeHandle shape)
{
  return csgtree_wrap_in_brush(shape, 0);
}

// Shared ground for the tests that run jobs. GoogleTest builds a new fixture object for each test,
// so settings changed in one test do not reach the next. The usual order is: adjust m_Service,
// call start(), check what creation decided, then runJob() and look at the output.
class MeshExportServiceGL : public ::testing::Test
{
protected:
  // A fatal failure in SetUp keeps the test body from running, so without a GL context a test
  // fails here instead of inside a mesher.
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  // Steps the job to its end as the interface does; the progress texts
  // seen on the way, in order without repeats.
  std::vector<std::string> runJob(ApplicationServiceProcessor &job)
  {
    std::vector<std::string> texts;
    // GoogleTest allows one capture per stream at a time, so runJob() must not be called while a
    // test still captures stderr or stdout itself.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The bound turns a job that never ends into a failed done() check instead of a hang. A job
    // that failed at creation takes no step and yields no texts.
    for (int k = 0; k < 100000 && !job.error() && !job.done(); ++k) {
      const std::string t = job.currentProcessStepDescription();
      // Only the last text is compared, so a stage that came back later would be listed again: a,
      // a, b, a gives a, b, a.
      if (texts.empty() || texts.back() != t) {
        texts.push_back(t);
      }
      const double p = job.currentProcessStepProgress();
      // Checked before each step, so the first value of a fresh job counts too. A NaN fails both
      // comparisons.
      EXPECT_TRUE(p >= 0.0 && p <= 1.0) << p;
      job.step();
    }
    testing::internal::GetCapturedStdout();
    m_Log = testing::internal::GetCapturedStderr();
    return texts;
  }

  // Selects the mesher by its label, then creates the job. A refusal at creation still returns a
  // job, with error() set, so callers may dereference the result.
  t_Job start(const std::string &method, t_CSGTreeHandle scene, const std::string &out)
  {
    m_Service.setStringValue("meshing_method", method, true);
    testing::internal::CaptureStderr();
    t_Job job = m_Service.start(scene, out);
    m_Log = testing::internal::GetCapturedStderr();
    return job;
  }

  // Intermediate files of the folder ("<output>.part-...") left behind.
  std::vector<std::string> partials() const
  {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(m_Folder.path())) {
      // Looks at the top level of the folder only; a test that writes into a subfolder has to
      // count the entries there itself.
      if (e.path().filename().string().find(".part-") != std::string::npos) {
        names.push_back(e.path().filename().string());
      }
    }
    return names;
  }

  MeshExportService m_Service{nullptr};
  LibOrnTest::TempFolder m_Folder;
  // What the latest start() or runJob() wrote to stderr. Each call replaces it, so messages of
  // creation must be checked before the job is run.
  std::string m_Log;
};

TEST(MeshExportServiceSettings, IdentityDefaultsAndVisibility)
{
  MeshExportService s(nullptr);
  EXPECT_EQ(s.getServiceName(), "MeshExportService");
  EXPECT_EQ(s.getShortName(), "Export to mesh");
  EXPECT_EQ(s.getDescription(),
            "Produces a mesh [.stl]. Marching cubes and dual contouring sample the scene at "
            "0.25 mm voxels by default (voxel_size_mm), which keeps volumes within 1 % down "
            "to details of a few millimetres.");
  EXPECT_EQ(s.getGroup(), "Exporters");
  EXPECT_EQ(s.getFileExtension(), "stl");
  // The order is part of the contract: the position of a label is the value of m_MeshingMethod and
  // the index into m_Meshers. "Mesh ribbons" is at 2, and m_Meshers[2] is the ribbon mesher.
  EXPECT_EQ(s.m_MeshingMethodLabels,
            (std::vector<std::string>{"Marching cubes", "Dual contouring", "Mesh ribbons", "Mesh slices"}));
  EXPECT_EQ(s.m_Meshers[2].sliceMesher->m_Name, "ribbon_mesher");
  EXPECT_EQ(s.m_Meshers[3].sliceMesher->m_Description, "Produces a watertight mesh with the slices");
  EXPECT_EQ(s.m_Meshers[1].dexelMesher->m_Name, "dual_contouring");
  EXPECT_EQ(s.m_MeshingMethod, 0);
  // Collects the keys a user would see now. A setting without a visibility function counts as
  // shown; the others are asked anew at each call, so the result follows the chosen method.
  auto shown = [&s]() {
    std::set<std::string> keys;
    for (const char *k : {"meshing_method", "voxel_size_mm", "slice_thickness_mm", "union_tops_bottoms",
                          "pixel_size_mm", "tile_size_mm"}) {
      auto r = s.getSetting(k);
      EXPECT_FALSE(r.isNull()) << k;
      if (!r.isNull() && (!r->visible || r->visible())) {
        keys.insert(k);
        EXPECT_EQ(r->group, "Settings");
      }
    }
    return keys;
  };
  EXPECT_EQ(shown(), (std::set<std::string>{"meshing_method", "voxel_size_mm"}));
  s.setStringValue("meshing_method", "Mesh ribbons", true);
  EXPECT_EQ(s.m_MeshingMethod, 2);
  EXPECT_EQ(shown(), (std::set<std::string>{"meshing_method", "slice_thickness_mm", "union_tops_bottoms",
                                            "pixel_size_mm", "tile_size_mm"}));
  EXPECT_EQ(s.getSetting("voxel_size_mm")->label, "Voxel size (mm)");
  EXPECT_EQ(s.getSetting("tile_size_mm")->tooltip,
            "Size of a tile during processing, decrease to reduce memory consumption.");
  // Read after the switch to ribbons, so these also show that changing the method leaves the
  // default values alone.
  EXPECT_FLOAT_EQ(s.m_VoxelSizeMM, 0.25f);
  EXPECT_FLOAT_EQ(s.m_PixelSizeMM, 0.05f);
  EXPECT_FLOAT_EQ(s.m_TileSizeMM, 30.0f);
  EXPECT_FLOAT_EQ(s.m_SliceThicknessMM, 0.2f);
  EXPECT_TRUE(s.m_UnionTopsBottoms);
}

struct t_DefaultVoxelCase
{
  // Becomes the suffix of the test's name, where GoogleTest takes only letters, digits and
  // underscores; hence 3_5 for 3.5.
  const char *name;
  const char *method;
  double pitch; // of the lattice of merged balls
};

// GoogleTest finds this by argument-dependent lookup; without it, a failure would show the raw
// bytes of the struct.
void PrintTo(const t_DefaultVoxelCase &c, std::ostream *os)
{
  *os << c.name;
}

class MeshExportDefaultVoxel : public MeshExportServiceGL,
                               public ::testing::WithParamInterface<t_DefaultVoxelCase>
{
};

// At the former default of 0.5 mm, marching cubes lost 2.5 % of a lattice
// of merged balls of radius 2 mm (and at 0.3 mm 1.5 % of the one at a
// 3.9 mm pitch).
TEST_P(MeshExportDefaultVoxel, RegressionTheDefaultKeepsTheVolumeOfMergedBallsWithinOnePercent)
{
  const t_DefaultVoxelCase &c = GetParam();
  const std::string out = m_Folder / "lattice.stl";
  // No voxel size is set before this, so the job runs at the service's default, which is the point
  // of the test.
  t_Job job = start(c.method, brushed(GLScenes::mergedSphereLatticeOfPitch(c.pitch)), out);
  runJob(*job);
  ASSERT_TRUE(job->done()) << job->errorString();
  const MeshChecks::t_Admesh a = MeshChecks::admesh(out);
  // Comes before the volume because the volume computed for an open or inward-facing mesh would
  // prove nothing.
  EXPECT_TRUE(a.closedAndOutward()) << a.output;
  const double exact = GLScenes::mergedSphereLatticeVolumeOfPitch(c.pitch);
  EXPECT_NEAR(a.volume, exact, 0.01 * exact) << a.output;
}

// The pitch sets how thin the necks between balls are. Two balls of radius 2 at 3.9 mm meet in a
// circle of radius sqrt(4 - 1.95^2) = 0.44 mm, less than two voxels of 0.25 mm; at 3.5 mm it is
// 0.97 mm and at 3.1 mm 1.26 mm.
INSTANTIATE_TEST_SUITE_P(
    Lattices, MeshExportDefaultVoxel,
    ::testing::Values(t_DefaultVoxelCase{"MarchingCubesPitch3_5", "Marching cubes", 3.5},
                      t_DefaultVoxelCase{"MarchingCubesPitch3_9", "Marching cubes", 3.9},
                      t_DefaultVoxelCase{"DualContouringPitch3_5", "Dual contouring", 3.5},
                      t_DefaultVoxelCase{"DualContouringPitch3_1", "Dual contouring", 3.1}),
    [](const ::testing::TestParamInfo<t_DefaultVoxelCase> &i) { return std::string(i.param.name); });

TEST_F(MeshExportServiceGL, AnEmptySceneFailsAtCreationAndSaysSoOnce)
{
  t_Job job = start("Marching cubes", t_CSGTreeHandle(new CSGTree()), m_Folder / "a.stl");
  EXPECT_TRUE(job->error());
  EXPECT_FALSE(job->done());
  EXPECT_EQ(job->state(), ApplicationServiceProcessor::e_Idle);
  EXPECT_EQ(job->errorString(), "Nothing to export! (nothing was emitted)");
  // The whole log is compared, so a message printed twice would fail. The escape codes switch the
  // terminal to red and back to white.
  EXPECT_EQ(m_Log, "\x1b[31mNothing to export! (nothing was emitted)\x1b[37m\n");
  // A box flat in z.
  job = start("Mesh slices", brushed(csgtree_box(10.0f, 10.0f, 0.0f, true)), m_Folder / "a.stl");
  EXPECT_EQ(job->errorString(), "Nothing to export! (a transform scales a shape to nothing, to zero or flat "
                                "along some axis)");
  EXPECT_FALSE(exists(m_Folder / "a.stl"));
}

TEST_F(MeshExportServiceGL, AFailedScriptGivesTheCombinedText)
{
  t_Job job =
      start("Dual contouring", t_CSGTreeHandle(new FailedScriptNode(GLScenes::cube())), m_Folder / "a.stl");
  EXPECT_TRUE(job->error());
  EXPECT_EQ(job->errorString(), "Nothing to export! (script contains error(s))");
}

TEST_F(MeshExportServiceGL, DexelJobsMeshFromCreationAndWriteTheScenesCoordinates)
{
  const std::string out = m_Folder / "cube.stl";
  t_Job job = start("Dual contouring", brushed(GLScenes::cube()), out);
  ASSERT_FALSE(job->error());
  // A dexel job has no slicing stage: it is ready to mesh as soon as it is created, where a slice
  // job starts in e_Slicing.
  EXPECT_EQ(job->state(), ApplicationServiceProcessor::e_Processing);
  EXPECT_EQ(job->numProcessingSteps(), 2);
  EXPECT_EQ(runJob(*job), (std::vector<std::string>{"meshing", "saving"}));
  ASSERT_TRUE(job->done()) << job->errorString();
  EXPECT_EQ(job->state(), ApplicationServiceProcessor::e_Idle);
  const std::string bytes = MeshChecks::fileBytes(out);
  ASSERT_GE(bytes.size(), 84u);
  uint32_t n = 0;
  std::memcpy(&n, bytes.data() + 80, 4);
  // Binary STL is an 80-byte header, a 32-bit triangle count, then 50 bytes per triangle: twelve
  // floats and a two-byte attribute. Twelve triangles would make 84 + 600 = 684 bytes.
  EXPECT_EQ(bytes.size(), 84u + 50u * n);
  // The explicit length 15 keeps the terminating zero in the comparison: 14 characters of text and
  // the NUL after them.
  EXPECT_EQ(bytes.compare(0, 15, std::string("LibOrn_STL_1.0\0", 15)), 0);
  // Facet normals are those of the triangles; the cube lies at (3, -2, 5).
  float f[12];
  // The first facet: f[0..2] is the stored normal, f[3..5], f[6..8] and f[9..11] are its corners.
  std::memcpy(f, bytes.data() + 84, 48);
  const float ux = f[6] - f[3], uy = f[7] - f[4], uz = f[8] - f[5];
  const float vx = f[9] - f[3], vy = f[10] - f[4], vz = f[11] - f[5];
  // Cross product of the two edges from the first corner. Its direction follows the corner order,
  // so a facet with reversed winding would fail although its normal lies on the same line.
  float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
  EXPECT_NEAR(f[0], nx / len, 1e-4f);
  EXPECT_NEAR(f[1], ny / len, 1e-4f);
  EXPECT_NEAR(f[2], nz / len, 1e-4f);
  const MeshChecks::t_Admesh a = MeshChecks::admesh(out);
  EXPECT_TRUE(a.closedAndOutward()) << a.output;
  float minX = 0.0f, maxX = 0.0f;
  ASSERT_EQ(std::sscanf(a.output.c_str() + a.output.find("Min X ="), "Min X = %f, Max X = %f", &minX, &maxX),
            2);
  // Side 10 centred on x = 3 spans 3 - 5 = -2 to 3 + 5 = 8. A mesh left in the grid's own
  // coordinates would miss these.
  EXPECT_NEAR(minX, -2.0f, 1e-3f);
  EXPECT_NEAR(maxX, 8.0f, 1e-3f);
  EXPECT_EQ(partials(), std::vector<std::string>{});
}

TEST_F(MeshExportServiceGL, SliceJobsReportTheSlicerThenMeshingThenSaving)
{
  const std::string out = m_Folder / "slices.stl";
  m_Service.m_PixelSizeMM = 0.1f;
  // The opposite of the default, so the check of m_UnionCaps below shows that the setting reached
  // the job's mesher.
  m_Service.m_UnionTopsBottoms = false;
  t_Job job = start("Mesh slices", brushed(GLScenes::cube()), out);
  ASSERT_FALSE(job->error());
  EXPECT_EQ(job->state(), ApplicationServiceProcessor::e_Slicing);
  const MeshExportServiceProcessor &p = dynamic_cast<const MeshExportServiceProcessor &>(*job);
  EXPECT_FALSE(dynamic_cast<MeshFromSliceMesher &>(*p.m_Mesher.sliceMesher).m_UnionCaps);
  const std::vector<std::string> texts = runJob(*job);
  ASSERT_TRUE(job->done()) << job->errorString();
  // Guards the index texts.size() - 2. Only the first and the last two texts are fixed; the slicer
  // may report others in between.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts.front(), "slicing");
  EXPECT_EQ(texts[texts.size() - 2], "meshing");
  EXPECT_EQ(texts.back(), "saving");
  const MeshChecks::t_Admesh a = MeshChecks::admesh(out);
  EXPECT_NEAR(a.volume, 1000.0, 1.0) << a.output;
}

TEST_F(MeshExportServiceGL, RegressionAnOldJobNoLongerResetsTheNextJobsMesher)
{
  t_Job first = start("Marching cubes", brushed(GLScenes::cube()), m_Folder / "first.stl");
  runJob(*first);
  ASSERT_TRUE(first->done());
  t_Job second = start("Marching cubes", brushed(GLScenes::sphere()), m_Folder / "second.stl");
  testing::internal::CaptureStderr();
  // Two steps bring the second job under way without finishing it, so dropping the first one falls
  // in the middle of its work.
  second->step();
  second->step();
  testing::internal::GetCapturedStderr();
  first = t_Job(); // the old job goes while the new one is half-way
  runJob(*second);
  ASSERT_TRUE(second->done()) << second->errorString();
  const MeshChecks::t_Admesh a = MeshChecks::admesh(m_Folder / "second.stl");
  EXPECT_TRUE(a.closedAndOutward()) << a.output;
  EXPECT_NEAR(a.volume, GLScenes::sphereVolume(), 0.03 * GLScenes::sphereVolume());
}

TEST_F(MeshExportServiceGL, MissingFoldersOfThePathAreMade)
{
  const std::string out = m_Folder / "missing/folder/out.stl";
  t_Job job = start("Marching cubes", brushed(GLScenes::cube()), out);
  runJob(*job);
  ASSERT_TRUE(job->done()) << job->errorString();
  EXPECT_TRUE(exists(out));
  // Counts the directory entries; the empty braces make the end iterator.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Folder / "missing/folder"), {}),
            1); // no partial
}

// The folder of the output cannot be made (a file in the way), or the
// partial file beside it cannot (a name that fits while the partial one,
// longer, does not).
TEST_F(MeshExportServiceGL, AnUnwritablePathFailsNamingItAndLeavesNoFile)
{
  m_Folder.write("blocker", "x");
  // The name has 244 characters, within the usual limit of 255 for a file name; the longer name of
  // the partial file exceeds it.
  const std::string longName = m_Folder / (std::string(240, 'x') + ".stl");
  const std::pair<std::string, std::string> cases[] = {
      {m_Folder / "blocker/folder/out.stl",
       "cannot create the folder '" + (m_Folder / "blocker/folder") + "'"},
      {longName,
       "[MeshExportService] cannot create a file beside '" + longName + "': " + std::strerror(ENAMETOOLONG)}};
  for (const auto &c : cases) {
    t_Job job = start("Marching cubes", brushed(GLScenes::cube()), c.first);
    runJob(*job);
    EXPECT_TRUE(job->error());
    EXPECT_FALSE(job->done());
    EXPECT_NE(job->errorString().find(c.second), std::string::npos) << job->errorString();
    EXPECT_FALSE(exists(c.first));
  }
  EXPECT_EQ(partials(), std::vector<std::string>{});
}

// The finished mesh is renamed over its output: only a regular file may
// bear the name.
TEST_F(MeshExportServiceGL, AFolderFifoOrLinkOfTheOutputsNameIsRefused)
{
  ASSERT_EQ(mkdir((m_Folder / "folder.stl").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((m_Folder / "fifo.stl").c_str(), 0600), 0);
  // The target does not exist, so if the job wrote through the link, elsewhere.stl would appear;
  // the check after the loop looks for it.
  ASSERT_EQ(symlink((m_Folder / "elsewhere.stl").c_str(), (m_Folder / "link.stl").c_str()), 0);
  const std::pair<const char *, const char *> cases[] = {{"folder.stl", "a folder of that name exists"},
                                                         {"fifo.stl", "it is a FIFO"},
                                                         {"link.stl", "it is a symbolic link"}};
  for (const auto &c : cases) {
    t_Job job = start("Marching cubes", brushed(GLScenes::cube()), m_Folder / c.first);
    runJob(*job);
    EXPECT_EQ(job->errorString(),
              "[MeshExportService] cannot write '" + m_Folder / c.first + "': " + c.second);
  }
  EXPECT_FALSE(exists(m_Folder / "elsewhere.stl"));
  EXPECT_EQ(partials(), std::vector<std::string>{});
}

// The message names the output, not a line of the mesh library.
TEST_F(MeshExportServiceGL, APathWithoutExtensionFailsAtSaving)
{
  const std::string out = m_Folder / "noextension";
  t_Job job = start("Dual contouring", brushed(GLScenes::cube()), out);
  runJob(*job);
  EXPECT_TRUE(job->error());
  EXPECT_FALSE(job->done());
  EXPECT_EQ(job->errorString(), "[MeshExportService] cannot write '" + out +
                                    "': the name has no extension (known extensions: mesh, obj, off, ply, "
                                    "stl, wrl)");
  EXPECT_FALSE(exists(out));
}

// A folder ('.' in a script) can never be the mesh file: refused before
// any work, naming it.
TEST_F(MeshExportServiceGL, AFolderAsTheOutputFailsAtCreation)
{
  const std::string out = m_Folder.path(); // ends with "/"
  // The job is never stepped: the error must be there as soon as start() returns.
  t_Job job = start("Dual contouring", brushed(GLScenes::cube()), out);
  EXPECT_TRUE(job->error());
  EXPECT_EQ(job->state(), ApplicationServiceProcessor::e_Idle);
  EXPECT_EQ(job->errorString(), "[MeshExportService] cannot write '" + out +
                                    "': the name ends in a folder, not a file name (known "
                                    "extensions: mesh, obj, off, ply, stl, wrl)");
}

TEST_F(MeshExportServiceGL, RibbonsOfNothingFailTheJobClearly)
{
  // A plate thinner than a pixel: contours flat after simplification.
  m_Service.m_PixelSizeMM = 1.0f;
  t_Job job = start("Mesh ribbons", brushed(csgtree_box(0.6f, 30.0f, 5.0f, true)), m_Folder / "r.stl");
  // The job may fail at creation or while running; either is accepted, as long as it ends in an
  // error and leaves no file.
  if (!job->error()) {
    runJob(*job);
  }
  EXPECT_TRUE(job->error());
  EXPECT_FALSE(exists(m_Folder / "r.stl"));
}

TEST_F(MeshExportServiceGL, TheSameMethodWorksAgainAfterAFinishedJob)
{
  // Both rounds use the same service, and the first job is gone before the second starts. The file
  // names differ, so the output of the first round cannot pass for that of the second.
  for (int k = 0; k < 2; ++k) {
    const std::string out = m_Folder / ("again" + std::to_string(k) + ".stl");
    t_Job job = start("Mesh ribbons", brushed(GLScenes::cube()), out);
    runJob(*job);
    ASSERT_TRUE(job->done()) << job->errorString();
    EXPECT_TRUE(exists(out));
  }
}

} // namespace
