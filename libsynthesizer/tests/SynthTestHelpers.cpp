/*
 * Makes the inputs of the synthesizer tests in code and condenses their outcome into one number.
 * Meshes, shapes and images depend on the arguments alone, so a run can be repeated and its
 * choices compared by hash. Images are either written to a path the caller gives or returned for
 * the caller to save.
 */
#include "SynthTestHelpers.h"

#include "libcsgtree/CSGTree_sphere.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/Mesh/VertexFormat_descriptors.h"

#include <cstdlib>
#include <filesystem>

namespace synthtest {

namespace {
// Laid out as boxMesh declares its vertex format, position and then normal; the two must change
// together.
struct t_PosNormal
{
  LibOrn::Math::Tuple<float, 3> p, n;
};
} // namespace

LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> boxMesh(float lo, float hi)
{
  using namespace LibOrn::Mesh;
  typedef LibOrn::Math::Tuple<float, 3> V;
  LibOrn::Memory::Pointer::AutoPtr<MVF> f(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>>());
  auto *m = new TriangleMesh_generic<t_PosNormal>(24, 12, 0, f);
  unsigned v = 0, t = 0;
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      const float w = side ? hi : lo;
      V n(0, 0, 0);
      n[axis] = side ? 1.0f : -1.0f;
      // Taken cyclically, so a, b and axis form a right-handed set: for axis 1, a is 2 and b is 0.
      // The corners then run counter-clockwise seen from the positive side, and the low side swaps
      // two indices to face outward.
      const int a = (axis + 1) % 3, b = (axis + 2) % 3;
      const float corners[4][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
      for (int c = 0; c < 4; ++c) {
        V p(0, 0, 0);
        p[axis] = w;
        p[a] = corners[c][0];
        p[b] = corners[c][1];
        auto &rec = *static_cast<t_PosNormal *>(m->vertexDataAt(v + unsigned(c)));
        rec.p = p;
        rec.n = n;
      }
      if (side) {
        m->triangleAt(t++) = TriangleMesh::t_Triangle(v, v + 1, v + 2);
        m->triangleAt(t++) = TriangleMesh::t_Triangle(v, v + 2, v + 3);
      } else {
        m->triangleAt(t++) = TriangleMesh::t_Triangle(v, v + 2, v + 1);
        m->triangleAt(t++) = TriangleMesh::t_Triangle(v, v + 3, v + 2);
      }
      v += 4;
    }
  }
  return LibOrn::Memory::Pointer::AutoPtr<TriangleMesh>(m);
}

t_CSGTreeHandle sphereNode(float diameter, float cx, float cy, float cz)
{
  CSGTree_sphere *s = new CSGTree_sphere();
  s->m_Transform = CSGTree::t_Matrix::translation(LibOrn::Math::Tuple<float, 3>(cx, cy, cz)) *
                   CSGTree::t_Matrix::scale(diameter);
  return t_CSGTreeHandle(s);
}

void writeStripes(const std::string &path, int w, int h, int stripe)
{
  LibOrn::Image::ImageRGB img{uint32_t(w), uint32_t(h)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char v = ((x / stripe) % 2) ? 255 : 0;
      img.pixel(uint32_t(x), uint32_t(y)) = LibOrn::Image::ImageRGB::t_Pixel(v, v, v);
    }
  }
  LibOrn::Image::saveImage(path.c_str(), &img);
}

LibOrn::Image::ImageRGB noise(uint32_t w, uint32_t h)
{
  LibOrn::Image::ImageRGB img(w, h);
  uint32_t s = 12345;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Unsigned overflow wraps by definition, so the sequence is the same on every platform.
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        s = s * 1103515245u + 12345u;
        img.pixel(x, y)[c] = (unsigned char)(s >> 24);
      }
    }
  }
  return img;
}

uint32_t choicesHash(const lblsfsyn::Optimizer &o, int finest)
{
  uint32_t h = 2166136261u;
  for (int level = 0; level <= finest; ++level) {
    for (const lblsfsyn::Optimizer::t_Choice &c : o.GetChoices(level)) {
      for (const int32_t v : {c.x, c.y}) {
        for (int b = 0; b < 4; ++b) {
          // Bytes are taken low first by shifting, so the hash does not depend on the machine's
          // byte order. A choice of -1 enters as four 0xff bytes.
          h = (h ^ ((uint32_t(v) >> (8 * b)) & 0xffu)) * 16777619u;
        }
      }
    }
  }
  return h;
}

TempDir::TempDir()
{
  char tmpl[] = "/tmp/brivo-synth-test-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  path = std::string(dir != nullptr ? dir : "/tmp") + "/";
}

TempDir::~TempDir()
{
  // This overload reports a failed removal in the error code instead of throwing it out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

} // namespace synthtest
