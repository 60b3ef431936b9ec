// The synthesizer front end.

#include "SynthTestHelpers.h"

#include "libsynthesizer/SurfaceVoxelExtractor.h"
#include "libsynthesizer/SynthesizeShape.h"
#include "libsynthesizer/Synthesizer.h"

#include "GLTestContext.h"
#include "LibOrn/Image/ImageFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using LibOrn::GLHelpers::Testing::ensureGLContext;
using LibOrn::Memory::Pointer::AutoPtr;

TEST(Synthesizer, AFourLevelRunOnASphereGivesSolidAndEmptyCells)
{
  // The optimiser behind the synthesizer runs compute programs, so a GL context has to exist
  // before one is built; without it the test ends here.
  ASSERT_TRUE(ensureGLContext());
  synthtest::TempDir dir;
  const std::string exemplar = dir.path + "stripes.png";
  synthtest::writeStripes(exemplar, 32, 32, 4);
  t_CSGTreeHandle sphere = synthtest::sphereNode(20.0f);
  Synthesizer s;
  s.init(synthesisMesh(*sphere.raw()), exemplar, 4, false);
  s.synthesize();
  AutoPtr<Synthesizer::t_Occupancy> occupancy(new Synthesizer::t_Occupancy());
  AutoPtr<Synthesizer::t_Colours> colours(new Synthesizer::t_Colours());
  s.dump(occupancy, colours, 0.0f);
  ASSERT_EQ(occupancy->xsize(), 16u);
  ASSERT_EQ(occupancy->zsize(), 16u);
  int solid = 0, empty = 0, other = 0;
  for (uint32_t i = 0; i < occupancy->size(); ++i) {
    // In the occupancy grid 0 means solid and 255 empty. Any third value is counted apart and must
    // not occur.
    const int v = occupancy->raw()[i][0];
    (v == 0 ? solid : v == 255 ? empty : other)++;
  }
  EXPECT_GT(solid, 0);
  EXPECT_GT(empty, 0);
  EXPECT_EQ(other, 0);
  // Every voxel read back lies on the sphere's shell and has a choice.
  for (const auto &c : s.GetOptimizer().GetChoices(4)) {
    EXPECT_GE(c.x, 0);
    EXPECT_GE(c.y, 0);
  }
  // A second init at another level changes the grid.
  s.init(synthesisMesh(*sphere.raw()), exemplar, 3, true);
  s.synthesize();
  // A null occupancy asks for the colours alone. The colours object has already been through the
  // level 4 dump, so a side of 2^3 = 8 also shows that dump sets the size anew.
  s.dump(AutoPtr<Synthesizer::t_Occupancy>(), colours, 0.0f);
  EXPECT_EQ(colours->xsize(), 8u);
}

TEST(Synthesizer, BinarisingSplitsAtAMeanOf128AndOtherImagesAreRefused)
{
  ASSERT_TRUE(ensureGLContext());
  synthtest::TempDir dir;
  LibOrn::Image::ImageRGB img(2, 1);
  // The two pixels straddle the threshold by one unit of their channel sum: 383 / 3 is just under
  // 128 and turns black, 384 / 3 is exactly 128 and turns white. PNG is lossless, so the values
  // survive the file.
  img.pixel(0, 0) = LibOrn::Image::ImageRGB::t_Pixel(200, 100, 83); // 383
  img.pixel(1, 0) = LibOrn::Image::ImageRGB::t_Pixel(200, 100, 84); // 384
  const std::string path = dir.path + "two.png";
  LibOrn::Image::saveImage(path.c_str(), &img);
  Synthesizer s;
  s.LoadTexture(path, 0.05f, true);
  ASSERT_NE(s.Exemplar(), nullptr);
  EXPECT_EQ(s.Exemplar()->pixel(0, 0), LibOrn::Image::ImageRGB::t_Pixel(0, 0, 0));
  EXPECT_EQ(s.Exemplar()->pixel(1, 0), LibOrn::Image::ImageRGB::t_Pixel(255, 255, 255));
  // Loading again without binarising replaces the black-and-white exemplar with the colours as
  // saved.
  s.LoadTexture(path, 0.05f, false);
  EXPECT_EQ(s.Exemplar()->pixel(0, 0), LibOrn::Image::ImageRGB::t_Pixel(200, 100, 83));

  LibOrn::Image::ImageRGBA rgba(4, 4);
  const std::string alpha = dir.path + "alpha.png";
  LibOrn::Image::saveImage(alpha.c_str(), &rgba);
  try {
    s.LoadTexture(alpha, 0.05f, true);
    FAIL() << "an RGBA exemplar was accepted";
  } catch (const LibOrn::Errors::Fatal &f) {
    EXPECT_EQ(std::string(f.message()), "loadImage<> - Image format mismatch! (" + alpha + ")");
  }
}

TEST(Synthesizer, ThickeningGrowsAtMostTwoStepsBehindTheSurface)
{
  // A flat patch facing +z: cells grow toward -z only.
  std::vector<Synthesizer::Voxel> surface;
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) {
      Synthesizer::Voxel v;
      v.x = x;
      v.y = y;
      v.z = 5;
      v.normal = LibOrn::Math::Tuple<float, 3>(0, 0, 1);
      v.solid = uint8_t((x + y) % 2);
      // A colour other than black, so that the zero sum checked below shows that ThickenSurface
      // does not carry the source's colour over.
      v.color = LibOrn::Math::Tuple<unsigned char, 3>(9, 9, 9);
      surface.push_back(v);
    }
  }
  // A thickness of 2.5 allows two whole steps, so cells behind the patch at z = 5 reach z = 4 and
  // z = 3.
  const auto grown = Synthesizer::ThickenSurface(surface, 8, 2.5f);
  int under = 0;
  for (const auto &v : grown) {
    // Never in front of the surface, never more than two steps from it.
    EXPECT_GE(v.z, 3);
    EXPECT_LE(v.z, 5);
    // Distance in x from the patch's range 0 to 3, zero inside it; dy is the same for y. Steps
    // sideways and in depth share one budget of two: a cell at (-1, 2, 4) uses 1 + 0 + 1 and
    // passes, one at (-1, 2, 3) would use three.
    const int dx = v.x < 0 ? -v.x : (v.x > 3 ? v.x - 3 : 0);
    const int dy = v.y < 0 ? -v.y : (v.y > 3 ? v.y - 3 : 0);
    EXPECT_LE(dx + dy + (5 - v.z), 2);
    EXPECT_EQ(v.color[0] + v.color[1] + v.color[2], 0);
    if (dx == 0 && dy == 0) {
      ++under;
      // Straight behind its source: the source's solidity.
      EXPECT_EQ(v.solid, uint8_t((v.x + v.y) % 2));
    }
  }
  // Sixteen columns with cells at z = 5, 4 and 3. The surface itself is part of the result, and a
  // cell given twice would raise the count.
  EXPECT_EQ(under, 16 * 3);
  // Less than one step leaves the sixteen surface cells alone.
  EXPECT_EQ(Synthesizer::ThickenSurface(surface, 8, 0.5f).size(), 16u);
}

namespace {

// Reads four bytes, lowest first, whatever the host's byte order. Each byte is widened before its
// shift so that the top one cannot overflow a signed int. The caller must make sure that at + 3
// lies within b.
uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The .vox layout read back field by field.
struct VoxFile
{
  std::string magic, main, size, xyzi;
  uint32_t version, mainContent, mainChildren, sizeContent, sizeChildren, extent[3], xyziContent,
      xyziChildren, n;
  std::vector<uint8_t> voxels;
  // Reads at fixed offsets, so b needs at least 60 bytes and its chunks in the order MAIN, SIZE,
  // XYZI. After the 8-byte file header, each chunk starts with 12 bytes: its name, content size
  // and children size. Voxels follow the count at 56, four bytes each.
  explicit VoxFile(const std::vector<uint8_t> &b)
  {
    magic.assign(b.begin(), b.begin() + 4);
    version = le32(b, 4);
    main.assign(b.begin() + 8, b.begin() + 12);
    mainContent = le32(b, 12);
    mainChildren = le32(b, 16);
    size.assign(b.begin() + 20, b.begin() + 24);
    sizeContent = le32(b, 24);
    sizeChildren = le32(b, 28);
    for (int k = 0; k < 3; ++k) {
      extent[k] = le32(b, 32 + 4 * size_t(k));
    }
    xyzi.assign(b.begin() + 44, b.begin() + 48);
    xyziContent = le32(b, 48);
    xyziChildren = le32(b, 52);
    n = le32(b, 56);
    voxels.assign(b.begin() + 60, b.end());
  }
};

} // namespace

TEST(Synthesizer, VoxFilesFollowTheMagicaVoxelLayout)
{
  ASSERT_TRUE(ensureGLContext());
  synthtest::TempDir dir;
  Synthesizer s;
  const std::string path = dir.path + "none.vox";
  s.dumpVoxelsInFile(path);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file without voxels: 8 bytes of file header, 12 for MAIN, 12 + 12 for SIZE and 12 + 4 for
  // XYZI. The last two, 24 + 16 = 40, are the children size of MAIN.
  ASSERT_EQ(bytes.size(), 60u);
  const VoxFile f(bytes);
  EXPECT_EQ(f.magic, "VOX ");
  EXPECT_EQ(f.version, 150u);
  EXPECT_EQ(f.main, "MAIN");
  EXPECT_EQ(f.mainContent, 0u);
  EXPECT_EQ(f.mainChildren, 40u);
  EXPECT_EQ(f.size, "SIZE");
  EXPECT_EQ(f.sizeContent, 12u);
  EXPECT_EQ(f.sizeChildren, 0u);
  EXPECT_EQ(f.extent[0] + f.extent[1] + f.extent[2], 0u);
  EXPECT_EQ(f.xyzi, "XYZI");
  EXPECT_EQ(f.xyziContent, 4u);
  EXPECT_EQ(f.n, 0u);

  Synthesizer::Voxel a{3, 260, 1, {0, 0, 0}, 1, {0, 0, 0}};
  Synthesizer::Voxel b{0, 2, 9, {0, 0, 0}, 0, {1, 0, 0}};
  const VoxFile g(Synthesizer::voxBytes({a, b}));
  EXPECT_EQ(g.n, 2u);
  // The 40 bytes of an empty file plus four for each of the two voxels.
  EXPECT_EQ(g.mainChildren, 48u);
  // Each extent is the largest written coordinate plus one: x is 3 + 1 here, and z is 9 + 1 = 10.
  EXPECT_EQ(g.extent[0], 4u);
  EXPECT_EQ(g.extent[1], 5u); // 260 is written as byte 4
  EXPECT_EQ(g.extent[2], 10u);
  EXPECT_EQ(g.voxels, std::vector<uint8_t>({3, 4, 1, 0, 0, 2, 9, 1}));

  // The parent folder does not exist, so the file cannot be opened, and the error must name the
  // path.
  const std::string bad = dir.path + "missing/folder/out.vox";
  try {
    s.dumpVoxelsInFile(bad);
    FAIL() << "an unwritable file was reported as written";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_NE(std::string(e.message()).find(bad), std::string::npos) << e.message();
  }
}

TEST(Synthesizer, AMeshWithoutTrianglesIsRefused)
{
  ASSERT_TRUE(ensureGLContext());
  Synthesizer s;
  AutoPtr<LibOrn::Mesh::TriangleMesh> empty(
      new LibOrn::Mesh::TriangleMesh_generic<SurfaceVoxelExtractor::t_VertexData>());
  EXPECT_THROW(s.init(empty, "none.png", 3, false), LibOrn::Errors::Fatal);
  // A null mesh is refused with the same type of error as an empty one.
  EXPECT_THROW(s.init(AutoPtr<LibOrn::Mesh::TriangleMesh>(), "none.png", 3, false), LibOrn::Errors::Fatal);
}
