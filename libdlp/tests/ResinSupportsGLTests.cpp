// The resin job with "gen_supports": layers grown by the support grid's
// margin, support pixels under overhangs and in the lift layers that never
// replace a pixel of the print, the raft, the progress of the four phases,
// a part standing on the plate, the synthesis's exchange folder, and
// exemplars that cannot be read.

#include "ResinTestSupport.h"

#include "libdlp/SliceRescale.h"
#include "libpillars/State.h"

#include "LibOrn/System/File.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

using namespace ResinTest;

namespace {

// A T: a 4 x 4 x 4 mm stem under a 12 x 4 x 1 mm cap, both centred on the
// z axis; the cap overhangs the plate by 4 mm on two sides.
t_Scene tShape()
{
  t_Scene stem = csgtree_box(4.0f, 4.0f, 4.0f, false);
  stem->m_Transform =
      LibOrn::Math::Matrix4x4<float>::translation(LibOrn::Math::Tuple<float, 3>(-2.0f, -2.0f, 0.0f)) *
      stem->m_Transform;
  t_Scene cap = csgtree_box(12.0f, 4.0f, 1.0f, false);
  cap->m_Transform =
      LibOrn::Math::Matrix4x4<float>::translation(LibOrn::Math::Tuple<float, 3>(-6.0f, -2.0f, 4.0f)) *
      cap->m_Transform;
  return csgtree_wrap_in_brush(csgtree_union(stem, cap), 0);
}

// A 4 mm cube standing on the plate.
t_Scene cube4()
{
  return csgtree_wrap_in_brush(csgtree_box(4.0f, false), 0);
}

// The names of the files of a folder.
std::vector<std::string> filesOf(const std::string &folder)
{
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") {
        names.push_back(n);
      }
    }
    closedir(d);
  }
  return names;
}

class ResinSupports : public ResinJobTest
{
protected:
  void SetUp() override
  {
    ResinJobTest::SetUp();
    service().m_SlicingAlgorithm = 1; // the GPU slicer: layers at the printer pixel
    service().m_SupportExemplarFolder = BRIVO_ASSETS_DIR;
    service().max_voxelization_res = 100;
    PillarsBridges::State::setShuffleSeed(1);
  }
  void supportsOn(bool lift, bool raft)
  {
    service().gen_supports = true;
    service().lift_print = lift;
    service().gen_raft = raft;
  }
  // No exchange file of the synthesis, nor its folder, stays in the
  // per-user folder.
  void expectNoExchangeFiles()
  {
    for (const std::string &n : filesOf(m_Home.brivoFolder())) {
      EXPECT_EQ(n.find("2p-"), std::string::npos) << n;
      EXPECT_EQ(n.find("support-synthesis"), std::string::npos) << n;
    }
  }
};

// The T with lift and raft, against the same T without supports: every
// layer grown by 2b per side with the print where it was, the lift layers
// first (the lowest one all support), support pixels under the cap and
// never on a print pixel; the progress runs through the four phases.
TEST_F(ResinSupports, TShapeWithLiftAndRaft)
{
  t_JobPtr plainJob = run(tShape());
  ASSERT_FALSE(plainJob->error()) << plainJob->errorString();
  const ImageSlicerProcessor::t_Layers plain = processor(plainJob).m_Images;
  const size_t N = plain.size();
  ASSERT_EQ(N, 100u);
  plainJob = t_JobPtr();

  supportsOn(true, true);
  std::vector<std::pair<int, double>> progress; // (phase, progress) in the support stage
  t_JobPtr job = run(tShape(), "", [&](ImageSlicerProcessor &p) {
    if (p.m_ProcessSubStage == ImageSlicerProcessor::e_Supports) {
      progress.emplace_back(p.m_SupportPhase, p.currentProcessStepProgress());
    }
  });
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  const size_t lift = 10; // 0.5 mm of 0.05 mm layers
  EXPECT_EQ(p.m_LiftLayers, int(lift));
  ASSERT_EQ(p.m_Images.size(), N + lift);
  const uint32_t b2 = uint32_t(2 * p.m_SupportBorder);
  EXPECT_EQ(p.m_SupportBorder, int(std::ceil(2.0 * 0.1 * double(p.m_PixelsPerMM))));
  const uint32_t W = plain.coded(0)->w(), H = plain.coded(0)->h();
  for (const ImageSlicerProcessor::t_LayerPtr &img : ResinTest::layersOf(p.m_Images)) {
    ASSERT_EQ(img->w(), W + 2 * b2);
    ASSERT_EQ(img->h(), H + 2 * b2);
  }
  EXPECT_EQ(valuesOf(*p.m_Images.layer(0)), (std::vector<int>{128})) << "the raft";
  size_t liftSupport = 0;
  for (size_t i = 1; i < lift; ++i) {
    const std::vector<int> v = valuesOf(*p.m_Images.layer(i));
    EXPECT_TRUE(v == std::vector<int>({0, 128})) << "lift layer " << i;
    liftSupport += countValue(*p.m_Images.layer(i), 128);
  }
  EXPECT_GT(liftSupport, 0u);

  // The cap's footprint (any of its layers) in the grown frame.
  const ImageSlicerProcessor::t_LayerPtr cap = plain.layer(N - 1);
  const ImageSlicerProcessor::t_Layer &capLayer = *cap;
  uint32_t capMinX = W, capMaxX = 0;
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      if (capLayer.pixel(x, y)[0] != 0) {
        capMinX = std::min(capMinX, x + b2);
        capMaxX = std::max(capMaxX, x + b2);
      }
    }
  }
  const uint32_t stemHalf = uint32_t(std::lround(2.0 * double(p.m_PixelsPerMM)));
  const uint32_t centre = (capMinX + capMaxX) / 2;
  size_t underTheCap = 0;
  for (size_t L = 0; L < N; ++L) {
    const ImageSlicerProcessor::t_LayerPtr plainLayer = plain.layer(L),
                                           supported = p.m_Images.layer(L + lift);
    const ImageSlicerProcessor::t_Layer &a = *plainLayer, &s = *supported;
    size_t replaced = 0, other = 0;
    for (uint32_t y = 0; y < s.h(); ++y) {
      for (uint32_t x = 0; x < s.w(); ++x) {
        const bool inside = x >= b2 && y >= b2 && x < W + b2 && y < H + b2;
        const int before = inside ? a.pixel(x - b2, y - b2)[0] : 0;
        const int after = s.pixel(x, y)[0];
        if (before != 0) {
          replaced += after != before ? 1 : 0;
        } else if (after == 128) {
          // Supports stand under the cap, beside the stem.
          EXPECT_TRUE(x + b2 >= capMinX && x <= capMaxX + b2) << "layer " << L << " x " << x;
          underTheCap += (x + stemHalf + 2 < centre || x > centre + stemHalf + 2) ? 1 : 0;
        } else {
          other += after != 0 ? 1 : 0;
        }
      }
    }
    EXPECT_EQ(replaced, 0u) << "print pixels replaced in layer " << L;
    EXPECT_EQ(other, 0u) << "values other than 0 and 128 around the print in layer " << L;
  }
  EXPECT_GT(underTheCap, 0u);

  // Progress: 0 in phase 0, 0.05 in phase 1, 0.25 .. 0.5 in phase 2, 0.5 ..
  // 1 in phase 3, never going back.
  ASSERT_FALSE(progress.empty());
  double last = 0.0;
  for (const auto &q : progress) {
    EXPECT_GE(q.second, last - 1e-12);
    last = q.second;
    if (q.first == 1) {
      EXPECT_DOUBLE_EQ(q.second, 0.05);
    }
  }
  EXPECT_DOUBLE_EQ(progress.back().second, 1.0);
  EXPECT_TRUE(p.m_SupportMask.empty() && p.m_Voxels.size() == 0 && p.m_ScaledVoxels.empty());
  expectNoExchangeFiles();
}

// A part standing on the plate needs no support, also when the lift
// distance is below one layer (the lowest slab has no cell beneath it).
TEST_F(ResinSupports, APartOnThePlateGetsNoSupports)
{
  supportsOn(false, false);
  service().lift_distance_mm = 0.02f;
  t_JobPtr job = run(cube4());
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  ASSERT_EQ(p.m_Images.size(), 80u);
  for (const ImageSlicerProcessor::t_LayerPtr &img : ResinTest::layersOf(p.m_Images)) {
    EXPECT_EQ(countValue(*img, 128), 0u);
  }
  expectNoExchangeFiles();
}

// A hollow 6 mm cube on the plate (0.5 mm walls and covers): its inside
// holds supports under the top cover only with inner supports on; outside
// it there is nothing to support either way.
TEST_F(ResinSupports, InnerSupportsGrowInsideHollowPartsOnlyWhenAsked)
{
  supportsOn(false, false);
  const auto hollowCube = [] { return csgtree_wrap_in_brush(csgtree_box(6.0f, false), 0); };
  size_t inside[2] = {0, 0};
  for (bool inner : {false, true}) {
    service().gen_inner_supports = inner;
    t_JobPtr job = run(hollowCube());
    ASSERT_FALSE(job->error()) << job->errorString();
    for (const ImageSlicerProcessor::t_LayerPtr &img : ResinTest::layersOf(processor(job).m_Images)) {
      inside[inner ? 1 : 0] += countValue(*img, 128);
    }
    expectNoExchangeFiles();
  }
  EXPECT_EQ(inside[0], 0u);
  EXPECT_GT(inside[1], 0u);
}

// With anti-aliasing supports are exposed fully (255) like the print: the
// lift layers hold 0 and 255 only, and no layer holds 128.
TEST_F(ResinSupports, AntiAliasedSupportsAreFullyLit)
{
  supportsOn(true, false);
  service().use_antialiasing = true;
  t_JobPtr job = run(tShape());
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  ASSERT_EQ(p.m_Images.size(), 110u);
  size_t lit = 0;
  for (size_t i = 0; i < p.m_Images.size(); ++i) {
    const ImageSlicerProcessor::t_LayerPtr image = p.m_Images.layer(i);
    EXPECT_EQ(countValue(*image, 128), 0u) << i;
    if (i < 10) {
      EXPECT_EQ(countValue(*image, 0) + countValue(*image, 255), size_t(image->w()) * image->h()) << i;
      lit += countValue(*image, 255);
    }
  }
  EXPECT_GT(lit, 0u);
}

// The polygon slicer's layers are drawn at the printer's pixel too: the
// support margin is measured in that pixel, and the layers grow by it.
TEST_F(ResinSupports, ThePolygonSlicersPixelSizesTheSupports)
{
  supportsOn(false, false);
  service().m_SlicingAlgorithm = 0; // "Auto": the polygon slicer on meshes
  t_JobPtr job = run(tShape());
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  ASSERT_FALSE(p.m_UseDexelSlicer);
  EXPECT_FLOAT_EQ(p.m_PixelsPerMM, 1.0f / service().xy_mm_per_pixel);
  EXPECT_EQ(p.m_SupportBorder, int(std::ceil(2.0 * 0.1 * double(p.m_PixelsPerMM))));
  const uint32_t grow = uint32_t(4 * p.m_SupportBorder);
  const uint32_t W = uint32_t(p.m_PixelBox.maxs[0] - p.m_PixelBox.mins[0]);
  const uint32_t H = uint32_t(p.m_PixelBox.maxs[1] - p.m_PixelBox.mins[1]);
  for (const ImageSlicerProcessor::t_LayerPtr &img : ResinTest::layersOf(p.m_Images)) {
    ASSERT_EQ(img->w(), W + grow);
    ASSERT_EQ(img->h(), H + grow);
  }
  size_t support = 0;
  for (const ImageSlicerProcessor::t_LayerPtr &img : ResinTest::layersOf(p.m_Images)) {
    support += countValue(*img, 128);
  }
  EXPECT_GT(support, 0u);
}

// Without supports nothing of the support grid is made, lift or not.
TEST_F(ResinSupports, WithoutSupportsThereIsNoGrid)
{
  service().lift_print = true;
  size_t cells = 0;
  t_JobPtr job =
      run(cube4(), "", [&](ImageSlicerProcessor &p) { cells = std::max(cells, p.m_Voxels.size()); });
  ASSERT_FALSE(job->error()) << job->errorString();
  EXPECT_EQ(cells, 0u);
  EXPECT_EQ(processor(job).m_Images.size(), 80u);
}

class SupportsOnPrinter : public ResinSupports, public ::testing::WithParamInterface<t_SlicerCase>
{
};

// On the printer's grid, where every writer but B9J puts the layers, the
// print keeps every pixel with supports: a pixel differs only where an
// empty one became support.
TEST_P(SupportsOnPrinter, ThePrintKeepsItsPixels)
{
  service().m_SlicingAlgorithm = GetParam().algorithm;
  const std::vector<size_t> layers = {0, 40, 79, 90}; // stem and cap
  std::vector<std::unique_ptr<LibOrn::Image::ImageL8>> printer[2];
  for (int withSupports = 0; withSupports < 2; ++withSupports) {
    supportsOn(false, false);
    service().gen_supports = withSupports != 0;
    t_JobPtr job = run(tShape());
    ASSERT_FALSE(job->error()) << job->errorString();
    const ImageSlicerProcessor &p = processor(job);
    ASSERT_EQ(p.m_Images.size(), 100u);
    for (size_t L : layers) {
      printer[withSupports].push_back(
          Dlp::rescaleSliceForPrinter(*p.m_Images.layer(L), 1.0f / p.m_PixelsPerMM, service()));
    }
  }
  for (size_t k = 0; k < printer[0].size(); ++k) {
    const LibOrn::Image::ImageL8 &a = *printer[0][k], &b = *printer[1][k];
    size_t moved = 0, lit = 0;
    for (uint32_t y = 0; y < a.h(); ++y) {
      for (uint32_t x = 0; x < a.w(); ++x) {
        const int before = a.pixel(x, y)[0], after = b.pixel(x, y)[0];
        lit += before != 0 ? 1 : 0;
        moved += after != before && !(before == 0 && after == 128) ? 1 : 0;
      }
    }
    EXPECT_GT(lit, 0u) << "layer " << layers[k];
    EXPECT_EQ(moved, 0u) << "print pixels changed by the supports in layer " << layers[k];
  }
}

INSTANTIATE_TEST_SUITE_P(BothSlicers, SupportsOnPrinter, c_BothSlicers, slicerCaseName);

// The supports differ from run to run only through the order of the
// synthesis fronts: with that order seeded, the file of a job with lift,
// raft and supports keeps every byte whether the slicing, the layer zones
// and the encoding run on one thread or on several.
class SeededSupports : public ResinSupports, public ::testing::WithParamInterface<t_SlicerCase>
{
};

TEST_P(SeededSupports, WriteTheSameFileOnOneThreadAndOnSeveral)
{
  service().m_SlicingAlgorithm = GetParam().algorithm;
  supportsOn(true, true);
  // A small printer of the same pixel keeps the files small.
  service().bed_size_x_mm = service().bed_size_y_mm = 20.0f;
  service().resolution_x = service().resolution_y = 423.0f;
  setFormat("wow");
  std::string bytes[2];
  for (int k = 0; k < 2; ++k) {
    LibOrnTest::ScopedEnv threads("BRIVO_THREADS", k == 0 ? "1" : "6");
    const std::string out = m_Home.path() + "t" + std::to_string(k) + ".wow";
    t_JobPtr job = run(tShape(), out);
    ASSERT_FALSE(job->error()) << job->errorString();
    ASSERT_GT(countValue(*processor(job).m_Images.layer(50), 128), 0u) << "supports under the cap";
    bytes[k] = TestHome::read(out);
  }
  ASSERT_FALSE(bytes[0].empty());
  const auto first = std::mismatch(bytes[0].begin(), bytes[0].end(), bytes[1].begin(), bytes[1].end());
  EXPECT_TRUE(bytes[0] == bytes[1]) << "sizes " << bytes[0].size() << " and " << bytes[1].size()
                                    << ", first difference at byte " << (first.first - bytes[0].begin());
}

INSTANTIATE_TEST_SUITE_P(BothSlicers, SeededSupports, c_BothSlicers, slicerCaseName);

struct t_JobEndCase
{
  const char *name;
  int dropInPhase; // the job is dropped as its support stage reaches this phase; -1: it ends
  bool twoJobs;    // a second job steps alongside the first
  int folders;     // exchange folders made in the per-user folder
};

class ExchangeFolderOfAJob : public ResinSupports, public ::testing::WithParamInterface<t_JobEndCase>
{
};

// The job's synthesis keeps its exchange files in a folder of its own in the
// per-user folder, one per job also when two run at once, and nothing of it
// stays there once the job has ended or was dropped half-way.
TEST_P(ExchangeFolderOfAJob, IsItsOwnAndGoesWithIt)
{
  const t_JobEndCase &c = GetParam();
  supportsOn(false, false);
  const std::vector<std::string> before = LibOrnTest::namesIn(m_Home.brivoFolder());
  LibOrnTest::FolderChanges changes(m_Home.brivoFolder());
  std::vector<t_JobPtr> jobs = {service().start(tShape(), m_Home.path() + "first")};
  if (c.twoJobs) {
    jobs.push_back(service().start(tShape(), m_Home.path() + "second"));
  }
  for (bool running = true; running;) {
    running = false;
    for (t_JobPtr &job : jobs) {
      if (job.isNull() || job->error() || job->done()) {
        continue;
      }
      job->step();
      const ImageSlicerProcessor &p = processor(job);
      if (p.m_ProcessSubStage == ImageSlicerProcessor::e_Supports && p.m_SupportPhase == c.dropInPhase) {
        job = t_JobPtr();
        continue;
      }
      ASSERT_FALSE(job->error()) << job->errorString();
      running = true;
    }
  }
  if (c.dropInPhase < 0) {
    for (const t_JobPtr &job : jobs) {
      EXPECT_TRUE(job->done());
      EXPECT_GT(countValue(*processor(job).m_Images.layer(50), 128), 0u) << "supports under the cap";
    }
  }
  jobs.clear();
  std::vector<std::string> made, removed;
  for (const std::string &change : changes.take()) {
    const std::string name = change.substr(change.find(' ') + 1);
    if (change.rfind("created ", 0) == 0) {
      made.push_back(name);
    } else if (change.rfind("removed ", 0) == 0) {
      removed.push_back(name);
    } else {
      ADD_FAILURE() << change;
    }
  }
  ASSERT_EQ(made.size(), size_t(c.folders));
  for (const std::string &name : made) {
    EXPECT_EQ(name.rfind("support-synthesis.tmp-" + std::to_string(getpid()) + "-", 0), 0u) << name;
  }
  EXPECT_EQ(removed, made);
  EXPECT_EQ(LibOrnTest::namesIn(m_Home.brivoFolder()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeFolderOfAJob,
                         ::testing::Values(t_JobEndCase{"Ends", -1, false, 1},
                                           t_JobEndCase{"TwoJobsAtOnce", -1, true, 2},
                                           t_JobEndCase{"DroppedBeforeTheSynthesis", 1, false, 0},
                                           t_JobEndCase{"DroppedAmidTheSegments", 2, false, 1},
                                           t_JobEndCase{"DroppedWhilePainting", 3, false, 1}),
                         [](const ::testing::TestParamInfo<t_JobEndCase> &i) {
                           return std::string(i.param.name);
                         });

struct t_ExemplarCase
{
  const char *name;
  const char *broken; // the exemplar file spoilt
  int keep;           // bytes of it kept; -1: no file at all
};

class BadExemplar : public ResinSupports, public ::testing::WithParamInterface<t_ExemplarCase>
{
};

// The job fails naming the file, writes nothing and leaves no exchange file.
TEST_P(BadExemplar, FailsTheJobNamingTheFile)
{
  const std::string folder = m_Home.path() + "assets";
  for (const char *name : {"2p-init.slab.vox", "2p-synth.slab.vox"}) {
    const std::string content = TestHome::read(std::string(BRIVO_ASSETS_DIR) + "/" + name);
    ASSERT_FALSE(content.empty()) << name;
    if (std::string(name) != GetParam().broken) {
      m_Home.write(std::string("assets/") + name, content);
    } else if (GetParam().keep >= 0) {
      m_Home.write(std::string("assets/") + name, content.substr(0, size_t(GetParam().keep)));
    }
  }
  service().m_SupportExemplarFolder = folder;
  supportsOn(true, false);
  setFormat("wow");
  const std::string out = m_Home.path() + "out.wow";
  t_JobPtr job = run(tShape(), out);
  ASSERT_TRUE(job->error());
  EXPECT_NE(job->errorString().find(folder + "/" + GetParam().broken), std::string::npos)
      << job->errorString();
  EXPECT_FALSE(LibOrn::System::File::exists(out.c_str()));
  EXPECT_FALSE(temporaryLeftOf(out));
  expectNoExchangeFiles();
}

INSTANTIATE_TEST_SUITE_P(Cases, BadExemplar,
                         ::testing::Values(t_ExemplarCase{"MissingInit", "2p-init.slab.vox", -1},
                                           t_ExemplarCase{"TruncatedInit", "2p-init.slab.vox", 100},
                                           t_ExemplarCase{"EmptySynth", "2p-synth.slab.vox", 0}),
                         [](const ::testing::TestParamInfo<t_ExemplarCase> &i) {
                           return std::string(i.param.name);
                         });

} // namespace
