/*
 * Builds a pyramid of cell grids in GPU buffers and runs compute programs over it, so that the
 * wave kernels of neighbouring cells come to agree. start() must come first, because it allocates
 * the levels that the other operations index. reset() and addConstraint() then write level 0, and
 * step() runs the passes, while run() chains start, reset and its own schedule. State passes from
 * pass to pass in the current `buffer` of each level, which render() draws and levelWords() reads
 * back. The programs and the quad are made once, on first need, and serve later pyramids too.
 */
#include "lib/libquivaro/Quivaro.h"

#include "AutoBindShader/sh_correct.h"
#include "AutoBindShader/sh_down.h"
#include "AutoBindShader/sh_render.h"
#include "AutoBindShader/sh_up.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

using LibOrn::Math::Tuple;
using LibOrn::Memory::Pointer::AutoPtr;

namespace {

// The kernel word, the line and phase helpers the four programs share.
const char *c_KernelCode = R"GLSL(
#define PI 3.14159265358979311599796346854
#define TWO_PI (2.0 * PI)

struct t_kernel
{
  float angle;
  float phase;
  uint mode;
};

t_kernel decode(uint v)
{
  t_kernel k;
  k.angle = 2.0 * (float(v & 32767u) / 32767.0 - 0.5) * PI;
  k.phase = 2.0 * (float((v >> 15) & 32767u) / 32767.0 - 0.5) * PI;
  k.mode = v >> 30;
  return k;
}

// Codes are rounded, not truncated: a decoded code that comes back a hair
// below itself would otherwise lose one code per pass, and constrained
// angles would drift over a run.
uint encode(t_kernel k)
{
  float ag = mod(k.angle + PI / 2.0, PI) - PI / 2.0;
  float ph = mod(k.phase + PI, TWO_PI) - PI;
  return uint(clamp(ag * 32767.0 * 0.5 / PI + 0.5 * 32767.0 + 0.5, 0.0, 32767.0)) |
         (uint(clamp(ph * 32767.0 * 0.5 / PI + 0.5 * 32767.0 + 0.5, 0.0, 32767.0)) << 15) | (k.mode << 30);
}

vec2 dir(float a) { return vec2(cos(a), sin(a)); }

vec4 constraints2Weights(bool c0, bool c1, bool c2, bool c3)
{
  if (!(c0 || c1 || c2 || c3)) {
    return vec4(1.0);
  }
  return vec4(c0 ? 1.0 : 0.0, c1 ? 1.0 : 0.0, c2 ? 1.0 : 0.0, c3 ? 1.0 : 0.0);
}

mat2 gram(vec2 d0, vec2 d1, vec2 d2, vec2 d3)
{
  return outerProduct(d0, d0) + outerProduct(d1, d1) + outerProduct(d2, d2) + outerProduct(d3, d3);
}

// The unit eigenvector of the larger eigenvalue of a symmetric G.  Of the
// two forms of the eigenvector the longer is taken: (l - G11, G10) vanishes
// when the lines all run along y.  Without any line (G = 0) or without a
// preferred one (equal eigenvalues) the x axis.
vec2 eigen(mat2 G)
{
  float g00 = G[0][0];
  float g11 = G[1][1];
  float g01 = G[1][0];
  float T = g00 + g11;
  float D = g00 * g11 - g01 * g01;
  float s = sqrt(max(T * T - 4.0 * D, 0.0));
  float l1 = (T + s) / 2.0;
  vec2 a = vec2(l1 - g11, g01);
  vec2 b = vec2(g01, l1 - g00);
  vec2 v = dot(a, a) >= dot(b, b) ? a : b;
  if (dot(v, v) < 1e-12) {
    return vec2(1.0, 0.0);
  }
  return normalize(v);
}

vec2 restrict_lines(vec2 d0, vec2 d1, vec2 d2, vec2 d3, float w0, float w1, float w2, float w3)
{
  return eigen(gram(d0 * w0, d1 * w1, d2 * w2, d3 * w3));
}

float align_sine_i_with_j(vec2 pi, vec2 di, vec2 pj, vec2 dj, float phj, float f)
{
  float t = f * dot(pi - pj, dj) + phj;
  return dot(di, dj) >= 0.0 ? t : -t + PI;
}

float align_sine_i_with_js(vec2 pi, vec2 di, vec2 p0, vec2 p1, vec2 p2, vec2 p3, vec2 d0, vec2 d1, vec2 d2, vec2 d3,
                           float ph0, float ph1, float ph2, float ph3, float f, float w0, float w1, float w2, float w3)
{
  vec2 sum = vec2(0.0);
  float t = align_sine_i_with_j(pi, di, p0, d0, ph0, f);
  sum += w0 * vec2(cos(t), sin(t));
  t = align_sine_i_with_j(pi, di, p1, d1, ph1, f);
  sum += w1 * vec2(cos(t), sin(t));
  t = align_sine_i_with_j(pi, di, p2, d2, ph2, f);
  sum += w2 * vec2(cos(t), sin(t));
  t = align_sine_i_with_j(pi, di, p3, d3, ph3, f);
  sum += w3 * vec2(cos(t), sin(t));
  return atan(sum.y, sum.x);
}
)GLSL";

// Selects the program in pass(). The first two work between a level and the next coarser one,
// e_Correct within a single level.
enum e_Program
{
  e_Down,
  e_Up,
  e_Correct
};

// Owns the four programs behind the empty Quivaro::Context, so the header needs none of the shader
// types. pass() and render() cast m_Context back to this class, which holds because
// ensureContext() creates nothing else.
class InternalContext : public Quivaro::Context
{
public:
  InternalContext()
  {
    // The shared helper source has to be in place before init() builds the programs that use it.
    sh_down.kernelCode = c_KernelCode;
    sh_up.kernelCode = c_KernelCode;
    sh_correct.kernelCode = c_KernelCode;
    sh_render.kernelCode = c_KernelCode;
    sh_down.init();
    sh_up.init();
    sh_correct.init();
    sh_render.init();
  }
  // Runs from m_Context.reset() in ~Quivaro, so the GL context must still be current here.
  ~InternalContext() override
  {
    sh_down.terminate();
    sh_up.terminate();
    sh_correct.terminate();
    sh_render.terminate();
  }
  AutoBindShader::Compute<AutoBindShader::sh_down_precompiled> sh_down;
  AutoBindShader::Compute<AutoBindShader::sh_up_precompiled> sh_up;
  AutoBindShader::Compute<AutoBindShader::sh_correct_precompiled> sh_correct;
  AutoBindShader::Shader<AutoBindShader::sh_render_precompiled> sh_render;
};

// Widens a level's size to the four-component form in which the size uniforms are set; the last
// two components are unused zeros.
Tuple<int, 4> size4(const Quivaro::s_layer &l)
{
  return Tuple<int, 4>(l.size[0], l.size[1], 0, 0);
}

// Maps [-pi, pi] linearly to 0..32767 and truncates: 0 gives 16383.5, hence 16383, and -pi/2 gives
// 8191.75, hence 8191. The caller does any folding of the angle.
unsigned code15(double v)
{
  // The cast goes through a signed type because converting a negative double straight to unsigned
  // is undefined. The mask then keeps the result within 15 bits, so it cannot spill into the
  // neighbouring fields of the word.
  return unsigned((long long)((v * 0.5 / M_PI + 0.5) * 32767.0)) & 32767u;
}

} // namespace

Quivaro::s_layer::s_layer(int w, int h) : size(w, h)
{
  vorl::requireContext();
  LIBORN_GL_CHECK_ERROR;
  for (unsigned *b : {&buffer, &spare}) {
    glGenBuffers(1, b);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, *b);
    // Four bytes per cell, multiplied as size_t so that large grids do not overflow int. The null
    // pointer leaves the contents undefined until reset() or a pass writes them.
    glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(size_t(w) * size_t(h) * 4), nullptr, GL_DYNAMIC_COPY);
  }
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
}

Quivaro::s_layer::~s_layer()
{
  for (unsigned *b : {&buffer, &spare}) {
    if (*b != 0) {
      glDeleteBuffers(1, b);
    }
  }
}

Quivaro::Quivaro() {}

Quivaro::~Quivaro()
{
  // The programs, the quad and the level buffers are all GL objects, so they are released here
  // while the caller still has the context current.
  m_Context.reset();
  if (m_QuadBuffer != 0) {
    glDeleteBuffers(1, &m_QuadBuffer);
  }
  if (m_QuadArray != 0) {
    glDeleteVertexArrays(1, &m_QuadArray);
  }
  m_OptimizationLevels.clear();
  m_Angles.clear();
}

// Creates the programs and the quad on the first call and returns at once on later ones. It does
// not build a pyramid.
void Quivaro::ensureContext()
{
  if (m_Context) {
    return;
  }
  m_Context.reset(new InternalContext());
  // The unit quad as a strip: position and texture coordinate 0 alike.
  static const float c_Quad[16] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1};
  glGenVertexArrays(1, &m_QuadArray);
  glBindVertexArray(m_QuadArray);
  glGenBuffers(1, &m_QuadBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, m_QuadBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof(c_Quad), c_Quad, GL_STATIC_DRAW);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
}

void Quivaro::start(int resX, int resY)
{
  m_ResX = resX;
  m_ResY = resY;
  init();
}

// Replaces the whole pyramid, so earlier kernels and constraints are gone and reset() must follow.
// The programs are kept.
void Quivaro::init()
{
  // The halving only ends at 1 x 1 from a size of at least 1.
  if (m_ResX < 1 || m_ResY < 1) {
    throw LibOrn::Errors::Fatal(
        "[Quivaro::init] a field of %d x %d kernels has no cell; both sizes must be 1 or more", m_ResX,
        m_ResY);
  }
  ensureContext();
  if (m_ResX != m_ResY) {
    std::cerr << LibOrn::CppHelpers::Console::yellow
              << "[Quivaro::init] WARNING: Quivaro doesn not yet support non-square resolutions"
              << LibOrn::CppHelpers::Console::gray << std::endl;
  }
  // Puts the progress counters at the first downsampling, for which stepNumber() gives 1.
  m_Level = 0;
  m_Pass = 0;
  m_Stage = 1;
  m_OptimizationLevels.clear();
  int w = m_ResX, h = m_ResY;
  for (;;) {
    m_OptimizationLevels.push_back(std::make_shared<s_layer>(w, h));
    if (w == 1 && h == 1) {
      break;
    }
    // Halves rounding up, so an odd last row or column keeps a coarse cell: 5 goes to 3, 2, 1. An
    // axis already at 1 stays there while the other shrinks, as in 6 x 3, 3 x 2, 2 x 1, 1 x 1.
    w = (w >> 1) + (w & 1);
    h = (h >> 1) + (h & 1);
  }
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

unsigned Quivaro::encodeAngle(double a)
{
  orn_assert(std::isfinite(a));
  // fmod keeps the sign of its dividend, so pi is added and a second fmod taken to bring negative
  // angles into range. For a = -2 the first gives -0.429, the sum 2.712, and the result is 1.142,
  // which is -2 + pi and thus the same line.
  a = std::fmod(std::fmod(a + M_PI / 2.0, M_PI) + M_PI, M_PI) - M_PI / 2.0;
  orn_assert(a >= -M_PI / 2.0 && a <= M_PI / 2.0);
  return code15(a);
}

// Codes that are too large saturate at 32767 instead of running into the next field: 40000 becomes
// 32767. The shift by 30 keeps just the low two bits of the mode.
unsigned Quivaro::encodeKernel(unsigned angleCode, unsigned phaseCode, unsigned mode) const
{
  return std::min(angleCode, 32767u) | (std::min(phaseCode, 32767u) << 15) | (mode << 30);
}

// Inverts code15() up to its truncation, so a value can come back lower by as much as one code
// step, 2 pi / 32767 or about 0.0002 radians. Code 8191 gives about -1.5709.
Quivaro::t_kernel Quivaro::decodeKernel(unsigned word) const
{
  t_kernel k;
  k.angle = float((double(word & 32767u) / 32767.0 - 0.5) * 2.0 * M_PI);
  k.phase = float((double((word >> 15) & 32767u) / 32767.0 - 0.5) * 2.0 * M_PI);
  k.mode = word >> 30;
  return k;
}

// Overwrites whole words, mode bits included, so constraints set by addConstraint() are lost and
// have to be added after this call.
void Quivaro::reset()
{
  const s_layer &l0 = *m_OptimizationLevels.at(0);
  const size_t n = size_t(l0.size[0]) * size_t(l0.size[1]);
  const unsigned P = encodeAngle(m_Phase);
  if (m_UseAngles != 0) {
    // m_Angles needs one entry per level-0 cell, ordered x + y * width like the words themselves.
    orn_assert(m_Angles.size() == n);
  }
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, l0.buffer);
  unsigned *words = static_cast<unsigned *>(glMapBuffer(GL_SHADER_STORAGE_BUFFER, GL_READ_WRITE));
  orn_assert(words != nullptr);
  const unsigned constant = encodeAngle(m_Angle) | P << 15;
  for (size_t i = 0; i < n; ++i) {
    if (m_UseAngles == 0) {
      words[i] = constant;
    } else {
      const int c = int(m_Angles[i].second);
      // A constraint value outside 1..3 counts as unconstrained.
      const unsigned mode = c >= 1 && c <= 3 ? unsigned(c) : 0u;
      words[i] = encodeAngle(m_Angles[i].first) | P << 15 | mode << 30;
    }
  }
  glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void Quivaro::addConstraint(Tuple<double, 2> position, Tuple<double, 2> direction, double phase,
                            bool angleConstrained, bool phaseConstrained)
{
  // Throws std::out_of_range when no pyramid has been built yet.
  const s_layer &l0 = *m_OptimizationLevels.at(0);
  // Outside the field: the border cell on that side.
  auto cell = [](double p, int n) {
    const double c = std::floor(double(n) * p);
    // The clamp is done in double, before the cast, because a large value would not fit an int.
    // With n = 4, 0.3 gives cell 1, 1.0 gives 3 and -0.2 gives 0. Positive infinity goes to the
    // last cell, negative infinity and NaN to cell 0.
    return std::isfinite(c) ? int(std::min(std::max(c, 0.0), double(n - 1))) : (p > 0.0 ? n - 1 : 0);
  };
  const int i = cell(position[0], l0.size[0]), j = cell(position[1], l0.size[1]);
  // The wave vector is perpendicular to the stripes: this is the angle of (dy, -dx), the direction
  // turned by -90 degrees. Stripes along (1, 0) give -pi/2. The angle is not folded by pi here, so
  // (-1, -1) is stored as 3 pi / 4, code 28671, until a correction pass folds it.
  const double angle = std::atan2(-direction[0], direction[1]);
  const unsigned word = code15(angle) | code15(phase) << 15 |
                        (unsigned(angleConstrained) | unsigned(phaseConstrained) << 1) << 30;
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, l0.buffer);
  unsigned *words = static_cast<unsigned *>(glMapBuffer(GL_SHADER_STORAGE_BUFFER, GL_READ_WRITE));
  orn_assert(words != nullptr);
  // Replaces the cell's entire word, so a second constraint in the same cell supersedes the first
  // rather than adding to it.
  words[size_t(i) + size_t(j) * size_t(l0.size[0])] = word;
  glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// Binds the level buffers, sets the uniforms and runs one program. A level outside the pyramid
// throws from at(), a negative one included, since it turns into a huge size_t.
void Quivaro::pass(int program, int level)
{
  InternalContext &ctx = static_cast<InternalContext &>(*m_Context);
  s_layer &h = *m_OptimizationLevels.at(size_t(level));
  if (program == e_Correct) {
    // Every cell is corrected from its neighbours as the previous pass left
    // them: corrected in place, a cell would see some neighbours already
    // updated by this pass, and which ones would follow the order in which
    // the driver runs the work groups (another field, and other lines, on
    // every run).  The pass writes every cell, so the spare buffer needs no
    // clearing.
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, h.buffer);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, h.spare);
    ctx.sh_correct.begin();
    ctx.sh_correct.Freq.set(float(m_Freq));
    ctx.sh_correct.Size.set(size4(h));
    ctx.sh_correct.run(Tuple<int, 3>(h.size[0], h.size[1], 1));
    ctx.sh_correct.end();
    // Exchanges the buffer names without copying data. Later passes, drawing and reading back go
    // through `buffer` and so see the corrected field.
    std::swap(h.buffer, h.spare);
  } else {
    // These two programs need a coarser neighbour, so the last level, 1 x 1, is not a valid
    // argument.
    orn_assert(level < (int)(m_OptimizationLevels.size()) - 1);
    const s_layer &l = *m_OptimizationLevels.at(size_t(level) + 1);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, h.buffer);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, l.buffer);
    // Generic because the two programs have different types. Both see the finer level at binding 0
    // and the coarser at 1, and both are run over the coarser level's size, even when going up.
    auto go = [&](auto &sh) {
      sh.begin();
      sh.Freq.set(float(m_Freq));
      sh.HSize.set(size4(h));
      sh.LSize.set(size4(l));
      sh.run(Tuple<int, 3>(l.size[0], l.size[1], 1));
      sh.end();
    };
    if (program == e_Down) {
      go(ctx.sh_down);
    } else {
      go(ctx.sh_up);
    }
  }
  // Makes this pass's storage writes visible to the shader reads of the next one; without it a
  // pass could work on stale words.
  glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
}

void Quivaro::downsample(int level)
{
  pass(e_Down, level);
}
void Quivaro::upsample(int level)
{
  pass(e_Up, level);
}
void Quivaro::optimize(int level)
{
  pass(e_Correct, level);
}

// Runs the schedule to its end in one call and returns true in all cases. Seven levels with 8
// iterations make 6 downsamplings, 6 upsamplings and 48 corrections.
bool Quivaro::step()
{
  const int n = int(m_OptimizationLevels.size());
  // A single cell has no neighbour to agree with and no coarser level, so it stays as it was set.
  if (n < 2) {
    return true;
  }
  // Finest first, because each pass reads the level that the one before it wrote.
  for (int L = 0; L <= n - 2; ++L) {
    downsample(L);
  }
  for (int L = n - 2; L >= 0; --L) {
    upsample(L);
    for (int i = 0; i < m_NumIterations; ++i) {
      optimize(L);
    }
  }
  return true;
}

// Rebuilds and resets the pyramid, which discards constraints added beforehand. To use
// addConstraint(), call start(), reset(), the constraints and then step().
void Quivaro::run(int resX, int resY)
{
  start(resX, resY);
  reset();
  const int n = int(m_OptimizationLevels.size());
  if (n <= 1) {
    return;
  }
  for (int L = 0; L <= n - 2; ++L) {
    downsample(L);
  }
  if (n == 2) {
    return;
  }
  // Starts one level finer than step() does: level n - 2 keeps its downsampled state and is the
  // first source for going up. Seven levels give L = 4 to 0, so 5 upsamplings and 40 corrections.
  for (int L = n - 3; L >= 0; --L) {
    upsample(L);
    for (int i = 0; i < m_NumIterations; ++i) {
      optimize(L);
    }
  }
}

void Quivaro::render(Tuple<float, 4> color, bool showDistortion)
{
  ensureContext();
  InternalContext &ctx = static_cast<InternalContext &>(*m_Context);
  // ensureContext() supplies the programs but no field, so a pyramid must already exist; otherwise
  // at() throws.
  const s_layer &l0 = *m_OptimizationLevels.at(0);
  ctx.sh_render.begin();
  ctx.sh_render.Freq.set(float(m_Freq));
  ctx.sh_render.Size.set(size4(l0));
  ctx.sh_render.Color.set(color);
  ctx.sh_render.ShowDistortion.set(showDistortion ? 1 : 0);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, l0.buffer);
  glBindVertexArray(m_QuadArray);
  glBindBuffer(GL_ARRAY_BUFFER, m_QuadBuffer);
  glEnableVertexAttribArray(0);
  // The pointer calls record the array buffer bound at that moment, so m_QuadBuffer has to be
  // bound first. A vertex is four floats: position at offset 0 for attribute 0, texture coordinate
  // at offset 8 bytes for attribute 8.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glEnableVertexAttribArray(8);
  glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                        reinterpret_cast<const void *>(2 * sizeof(float)));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(8);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
  ctx.sh_render.end();
}

AutoPtr<LibOrn::Image::ImageRGBA> Quivaro::renderImage(int w, int h, bool distortion)
{
  typedef Tuple<unsigned char, 4> v4b;
  // Declared outside the block so that the pixels outlive the render target, which is released as
  // soon as they are read back.
  LibOrn::Memory::Array::Array2D<v4b> pixels;
  {
    LibOrn::GPUTex::RenderTarget2D<v4b> target{unsigned(w), unsigned(h)};
    target.bind();
    glViewport(0, 0, w, h);
    // Clears to transparent black, on which the white stripes are then drawn.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render(Tuple<float, 4>(1.0f, 1.0f, 1.0f, 1.0f), distortion);
    target.unbind();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    target.readBack(pixels);
  }
  AutoPtr<LibOrn::Image::ImageRGBA> image(new LibOrn::Image::ImageRGBA(uint32_t(w), uint32_t(h)));
  std::copy(pixels.raw(), pixels.raw() + size_t(w) * size_t(h), &image->pixel(0, 0));
  return image;
}

AutoPtr<LibOrn::Image::ImageRGBA> Quivaro::getFieldAsImage(int w, int h)
{
  return renderImage(w, h, false);
}

AutoPtr<LibOrn::Image::ImageRGBA> Quivaro::getDistortionFieldAsImage(int w, int h)
{
  return renderImage(w, h, true);
}

// Copies a level's current words to the CPU, cell (x, y) at x + y * width. The GL context must be
// current although the method is const.
std::vector<unsigned> Quivaro::levelWords(int level) const
{
  const s_layer &l = *m_OptimizationLevels.at(size_t(level));
  std::vector<unsigned> words(size_t(l.size[0]) * size_t(l.size[1]));
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, l.buffer);
  glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(words.size() * 4), words.data());
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  return words;
}

std::vector<std::vector<Quivaro::t_kernel>> Quivaro::getOptimizedKernels() const
{
  // The resolution members are public and serve as indices below, so they must still be the ones
  // the pyramid was built with.
  orn_assert(m_ResX > 0 && m_ResY > 0);
  const std::vector<unsigned> words = levelWords(0);
  std::vector<std::vector<t_kernel>> result(static_cast<size_t>(m_ResX),
                                            std::vector<t_kernel>(static_cast<size_t>(m_ResY)));
  for (int y = 0; y < m_ResY; ++y) {
    for (int x = 0; x < m_ResX; ++x) {
      // Turns the row-by-row words into columns: in a 3 x 2 field, word 5 goes to result[2][1].
      result[size_t(x)][size_t(y)] = decodeKernel(words[size_t(x) + size_t(y) * size_t(m_ResX)]);
    }
  }
  return result;
}

std::vector<Tuple<int, 2>> Quivaro::levelSizes() const
{
  std::vector<Tuple<int, 2>> sizes;
  for (const auto &l : m_OptimizationLevels) {
    sizes.push_back(l->size);
  }
  return sizes;
}

int Quivaro::totalSteps() const
{
  const int n = int(m_OptimizationLevels.size());
  // The empty pyramid is handled apart because the formula would give -8 for it with 8 iterations.
  // Seven levels give 7 + 6 * 8 = 55.
  return n == 0 ? 0 : n + (n - 1) * m_NumIterations;
}

// Computes a 1-based number from the stage, level and pass counters. In stage 3 the formula
// expects m_Level one below its value in the preceding stage 2. With n = 7 and I = 8, stage 2 at L
// = 4 is step 7, stage 3 at L = 3 covers steps 8 to 15, and stage 2 at L = 3 is step 16.
int Quivaro::stepNumber() const
{
  const int n = int(m_OptimizationLevels.size()), L = m_Level, p = m_Pass, I = m_NumIterations;
  switch (m_Stage) {
  case 1:
    return L + 1;
  case 2:
    return 2 * n - 3 - L + (n - 3 - L) * I;
  case 3:
    return 2 * n - 3 - L + (n - 4 - L) * I + p;
  default:
    orn_assert(false);
    return 0;
  }
}

// Names the same position in words. Levels going up are counted from 1 at L = n - 3, and stage 3
// subtracts one more to allow for its lower m_Level: with n = 7, L = 4 in stage 2 and L = 3 in
// stage 3 both read as level 1.
std::string Quivaro::stepDescription() const
{
  const int n = int(m_OptimizationLevels.size()), L = m_Level, p = m_Pass;
  switch (m_Stage) {
  case 1:
    return "[Quivaro] Downsampling level " + std::to_string(L + 1);
  case 2:
    return "[Quivaro] Upsampling level " + std::to_string(n - 2 - L);
  case 3:
    return "[Quivaro] Optimizing pass " + std::to_string(p + 1) + " in level " + std::to_string(n - L - 3);
  default:
    orn_assert(false);
    return std::string();
  }
}
