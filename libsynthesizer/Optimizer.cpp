// The optimiser's construction, its GPU objects and the exemplar pyramids.

#include "libsynthesizer/OptimizerGPU.h"

#include <cmath>

namespace lblsfsyn {

// Scans down from bit 31 and returns the index of the first bit set, which for positive v is log2
// rounded down: 64 and 100 both give 6. Zero gives -1; a negative v gives 31, its sign bit.
int highestBitSet(int v)
{
  const uint32_t u = uint32_t(v);
  for (int i = 31; i >= 0; --i) {
    if ((u >> i) & 1u) {
      return i;
    }
  }
  return -1;
}

// Adds up the lowest bit while shifting right. The shift is done on an unsigned copy, which fills
// with zeros, so the loop ends for negative values too: -1 gives 32.
int bitCount(int v)
{
  uint32_t u = uint32_t(v);
  int n = 0;
  for (; u != 0; u >>= 1) {
    n += int(u & 1u);
  }
  return n;
}

// Wraps an index into 0..n-1. In C++ the remainder takes the sign of i, hence the added n and the
// second remainder: for n = 8, i = -1 gives -1, then 7, and i = 8 gives 0. n must be positive.
int sampleRepeat(int i, int n)
{
  return ((i % n) + n) % n;
}

// Allocates storage without filling it. The size and the colour flag fix the format, RGB8 or one
// float per pixel, and later uploads must keep to them.
Optimizer::Texture::Texture(int w, int h, bool colour)
{
  vorl::requireContext();
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // There is just level 0; without this limit GL would expect a mipmap chain whenever a mipmap
  // filter is used.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, colour ? GL_RGB8 : GL_R32F, w, h, 0, colour ? GL_RGB : GL_RED,
               colour ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
}

Optimizer::Texture::~Texture()
{
  if (id != 0) {
    glDeleteTextures(1, &id);
  }
}

void Optimizer::Texture::upload(int w, int h, bool colour, const void *pixels)
{
  glBindTexture(GL_TEXTURE_2D, id);
  // Rows are packed without padding: 5 RGB pixels take 15 bytes, where GL's default alignment of 4
  // would step 16 bytes per row and skew the image.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, colour ? GL_RGB : GL_RED,
                  colour ? GL_UNSIGNED_BYTE : GL_FLOAT, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  LIBORN_GL_CHECK_ERROR;
}

Optimizer::BufferTexture::BufferTexture()
{
  glGenTextures(1, &id);
  LIBORN_GL_CHECK_ERROR;
}

Optimizer::BufferTexture::~BufferTexture()
{
  glDeleteTextures(1, &id);
}

// The texture is a view of the buffer's storage, not a copy, so later writes to the buffer are
// seen through it without attaching again. The format tells how the bytes are read as texels.
void Optimizer::BufferTexture::attach(const qel::OpenGL::Buffer &buffer, GLenum format)
{
  glBindTexture(GL_TEXTURE_BUFFER, id);
  glTexBuffer(GL_TEXTURE_BUFFER, format, buffer.GetBufferId());
  glBindTexture(GL_TEXTURE_BUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
}

// Buffer name 0 drops the link, so the texture no longer holds on to the buffer's storage.
void Optimizer::BufferTexture::detach()
{
  glBindTexture(GL_TEXTURE_BUFFER, id);
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, 0);
  glBindTexture(GL_TEXTURE_BUFFER, 0);
}

void Optimizer::BufferTexture::bind(int unit) const
{
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_BUFFER, id);
  // Unit 0 is made active again because the other texture calls here bind to whichever unit is
  // active.
  glActiveTexture(GL_TEXTURE0);
}

void Optimizer::BufferTexture::unbind(int unit)
{
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_BUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
}

Optimizer::Timer::Timer()
{
  GLint bits = 0;
  glGetQueryiv(GL_TIME_ELAPSED, GL_QUERY_COUNTER_BITS, &bits);
  // Checked before the query is made: the destructor does not run after a throwing constructor, so
  // a query made earlier would leak.
  if (bits == 0) {
    throw LibOrn::Errors::Fatal("LibOrn::GLHelpers::GLTimer - hardware does not support timers");
  }
  glGenQueries(1, &query_);
}

Optimizer::Timer::~Timer()
{
  glDeleteQueries(1, &query_);
}

// GL allows one active GL_TIME_ELAPSED query at a time, so a start must be followed by its stop
// before any other timer starts.
void Optimizer::Timer::start()
{
  glBeginQuery(GL_TIME_ELAPSED, query_);
}

// Blocks the calling thread until the GPU has finished the timed commands. The result is read in
// 64 bits, as 32 bits of nanoseconds overflow after about 4.3 seconds.
uint64_t Optimizer::Timer::stopNanoseconds()
{
  glEndQuery(GL_TIME_ELAPSED);
  GLint available = 0;
  while (!available) {
    glGetQueryObjectiv(query_, GL_QUERY_RESULT_AVAILABLE, &available);
  }
  GLuint64 ns = 0;
  glGetQueryObjectui64v(query_, GL_QUERY_RESULT, &ns);
  return uint64_t(ns);
}

// Needs a current GL context, since queries, textures and programs are made here. The timer comes
// first, so that hardware without timer queries is refused before the buffer textures and programs
// are made.
Optimizer::Optimizer()
    : activeLevel_(-1), gpuPhase_(false), neighborhoodSize_(5), planeCount_(0), layerCount_(0),
      normalDeviationAngle_(0.8f), tableTexels_(int64_t(1) << 21), borderSize_(0.0f), measureA_(1000),
      measureB_(1000)
{
  timer_.reset(new Timer());
  for (qel::OpenGL::Buffer *b :
       {&voxelsBuffer_, &vectorfieldBuffer_, &statesBuffer_, &parentsBuffer_, &neighborsBuffer_,
        &planesBuffer_, &layersBuffer_, &uvsBuffer_, &neighbourTableBuffer_}) {
    b->SetBufferType(GL_SHADER_STORAGE_BUFFER);
  }
  for (std::unique_ptr<BufferTexture> *t : {&neighbourTable_, &planeTable_, &layerTable_, &voxelTable_,
                                            &stateTable_, &neighbourList_, &orientationTable_}) {
    t->reset(new BufferTexture());
  }
  shaders_.reset(new Programs());
  shaders_->build();
  debugRenderer_ = LibOrn::Memory::Pointer::AutoPtr<qel::Visualization::DebugRenderer>(
      new qel::Visualization::DebugRenderer());
}

Optimizer::~Optimizer()
{
  if (shaders_) {
    shaders_->terminate();
  }
}

void Optimizer::Programs::build()
{
  upsample2.recordsPiece = glsl::c_Records;
  updateResult.mathPiece = glsl::c_Math;
  updateResult.recordsPiece = glsl::c_Records;
  updateResult.planeLayerPiece = glsl::c_PlaneLayer;
  updateResult.gridPiece = glsl::c_Volume;
  randomize2.recordsPiece = glsl::c_Records;
  randomize2.mathPiece = glsl::c_Math;
  randomize2.randomPiece = glsl::c_Random;
  randomize2.planeLayerPiece = glsl::c_PlaneLayer;
  optimize2.mathPiece = glsl::c_Math;
  optimize2.planeLayerPiece = glsl::c_PlaneLayer;
  optimize2.recordsPiece = glsl::c_Records;
  optimize2.gridPiece = glsl::c_Volume;
  optimize2.randomPiece = glsl::c_Random;
  sampleNeighbours.mathPiece = glsl::c_Math;
  sampleNeighbours.planeLayerPiece = glsl::c_PlaneLayer;
  sampleNeighbours.recordsPiece = glsl::c_Records;
  sampleNeighbours.gridPiece = glsl::c_Volume;
  // Initialised only after all shared source pieces above have been assigned.
  upsample2.init();
  randomize2.init();
  optimize2.init();
  updateResult.init();
  sampleNeighbours.init();
}

void Optimizer::Programs::terminate()
{
  upsample2.terminate();
  randomize2.terminate();
  optimize2.terminate();
  updateResult.terminate();
  sampleNeighbours.terminate();
}

namespace {

// One pixel of a level from the previous level P (PW x PH), bilinear with
// wrap-around, as the pyramid rule says.
template <class T_Image, class T_Store>
void resample(const T_Image &prev, uint32_t w, uint32_t h, uint32_t x, uint32_t y, T_Store store)
{
  const int PW = int(prev.w()), PH = int(prev.h());
  // Maps pixel centres to pixel centres. Going from 8 rows to 4, y = 0 gives 0.5 / 4 * 8 - 0.5 =
  // 0.5, so rows 0 and 1 are mixed half and half; from 5 to 2 it gives 0.75, a quarter of row 0
  // and three quarters of row 1.
  const float v = (float(y) + 0.5f) / float(h) * float(PH) - 0.5f;
  const float y0f = std::floor(v);
  const float fy = v - y0f;
  const int y0 = int(y0f);
  const int r0 = sampleRepeat(y0, PH), r1 = sampleRepeat(y0 + 1, PH);
  const float u = (float(x) + 0.5f) / float(w) * float(PW) - 0.5f;
  const float x0f = std::floor(u);
  const float fx = u - x0f;
  const int x0 = int(x0f);
  const int c0 = sampleRepeat(x0, PW), c1 = sampleRepeat(x0 + 1, PW);
  const int n = int(prev.numComp());
  for (int k = 0; k < n; ++k) {
    const float value = (1 - fx) * ((1 - fy) * float(prev.pixel(uint32_t(c0), uint32_t(r0))[k]) +
                                    fy * float(prev.pixel(uint32_t(c0), uint32_t(r1))[k])) +
                        fx * ((1 - fy) * float(prev.pixel(uint32_t(c1), uint32_t(r0))[k]) +
                              fy * float(prev.pixel(uint32_t(c1), uint32_t(r1))[k]));
    store(k, value);
  }
}

} // namespace

// Replaces both pyramids and their textures. Level 0 copies the given images, each at its own
// size; from level 1 on both have the exemplar's size, halved and rounded down each time, and each
// level is sampled from the one before. The images are checked first, so a refused call leaves the
// old pyramids in place.
void Optimizer::InitExemplar(const t_ColorImage &exemplar, const t_FillImage &fill, float borderSize)
{
  uint32_t w = exemplar.w(), h = exemplar.h();
  if (w == 0 || h == 0) {
    throw LibOrn::Errors::Fatal("[Optimizer::InitExemplar] the exemplar image is empty (%u x %u)", w, h);
  }
  if (fill.w() == 0 || fill.h() == 0) {
    throw LibOrn::Errors::Fatal("[Optimizer::InitExemplar] the fill image is empty (%u x %u)", fill.w(),
                                fill.h());
  }
  borderSize_ = borderSize;
  // The width alone sets the number of texture slots, but the levels end once either side is 1. A
  // 64 x 16 exemplar gets 7 slots and 5 levels, down to 4 x 1; the last two slots stay null, so
  // the pyramids' size is the valid level count.
  const int L = highestBitSet(int(w));
  colorPyramid_.clear();
  fillPyramid_.clear();
  colorTextures_.clear();
  fillTextures_.clear();
  // Waits until the GPU is done with its pending commands before new textures are allocated.
  glFinish();
  colorTextures_.resize(size_t(L + 1));
  fillTextures_.resize(size_t(L + 1));

  auto addLevel = [&](size_t k, const std::shared_ptr<t_ColorImage> &c,
                      const std::shared_ptr<t_FillImage> &f) {
    colorTextures_[k] = std::make_shared<Texture>(int(c->w()), int(c->h()), true);
    colorTextures_[k]->upload(int(c->w()), int(c->h()), true, c->raw());
    fillTextures_[k] = std::make_shared<Texture>(int(f->w()), int(f->h()), false);
    fillTextures_[k]->upload(int(f->w()), int(f->h()), false, f->raw());
    colorPyramid_.push_back(c);
    fillPyramid_.push_back(f);
    totals_.exemplarBytes += uint64_t(c->w()) * c->h() * 8;
  };
  std::shared_ptr<t_ColorImage> prevColor = std::make_shared<t_ColorImage>(exemplar);
  std::shared_ptr<t_FillImage> prevFill = std::make_shared<t_FillImage>(fill);
  addLevel(0, prevColor, prevFill);
  for (size_t k = 1; w > 1 && k < colorTextures_.size(); ++k) {
    if (h <= 1) {
      break;
    }
    w /= 2;
    h /= 2;
    auto color = std::make_shared<t_ColorImage>(w, h);
    auto fillLevel = std::make_shared<t_FillImage>(w, h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        // The weights mix values between 0 and 255, so the result fits a byte. The cast drops the
        // fraction: 10 and 11 in equal parts give 10. The fill below keeps its floats.
        resample(*prevColor, w, h, x, y,
                 [&](int c, float v) { color->pixel(x, y)[c] = (unsigned char)(int(v)); });
        resample(*prevFill, w, h, x, y, [&](int, float v) { fillLevel->pixel(x, y)[0] = v; });
      }
    }
    addLevel(k, color, fillLevel);
    prevColor = color;
    prevFill = fillLevel;
  }
}

// Picks the pyramid image for a synthesis level; the highest level uses the finest images, and
// each level below moves one image coarser. q compares the grid step with the size of an exemplar
// pixel. With 8 levels, 7 images and q = 2, floor(ln 2) is 0: level 7 gets image 0, level 3 image
// 4, and level 0 would get 7 but is held at 6.
int Optimizer::GetTextureIndex(int level) const
{
  const int N = int(levels_.size());
  // -1 tells callers that the level does not exist or no exemplar has been set.
  if (level >= N || colorPyramid_.empty()) {
    return -1;
  }
  const float w = float(colorPyramid_[0]->w());
  const float s = GetTextureScale();
  const float q = (1.0f / float(measureA_)) / (s / w);
  const int P = int(colorPyramid_.size());
  const int t = N - level - 1 + int(std::floor(std::log(q)));
  return std::max(0, std::min(t, P - 1));
}

Optimizer::t_ColorImage Optimizer::GetColorImage(int level) const
{
  const int t = GetTextureIndex(level);
  if (t < 0) {
    throw LibOrn::Errors::Fatal("[Optimizer::GetColorImage] no exemplar image for level %d", level);
  }
  // The index needs no upper check, being clamped to the pyramid already. The caller gets its own
  // copy of the image.
  return t_ColorImage(*colorPyramid_[size_t(t)]);
}

Optimizer::t_FillImage Optimizer::GetFillImage(int level) const
{
  const int t = GetTextureIndex(level);
  if (t < 0) {
    throw LibOrn::Errors::Fatal("[Optimizer::GetFillImage] no fill image for level %d", level);
  }
  // The index was clamped by the colour pyramid's size; it fits here because addLevel extends both
  // pyramids together.
  return t_FillImage(*fillPyramid_[size_t(t)]);
}

} // namespace lblsfsyn
