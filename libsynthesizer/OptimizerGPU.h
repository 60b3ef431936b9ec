#pragma once
// The optimiser's GPU objects (textures, the elapsed-time timer, the compute
// programs); private to the library's optimiser sources.

#include "libsynthesizer/Optimizer.h"
#include "libsynthesizer/SynthesisGLSL.h"

#include "AutoBindShader/optimize2.h"
#include "AutoBindShader/randomize2.h"
#include "AutoBindShader/sampleNeighbours.h"
#include "AutoBindShader/updateResult.h"
#include "AutoBindShader/upsample2.h"
#include "LibOrn/GLHelpers/AutoBindShader.h"

namespace lblsfsyn {

// One 2D texture, a single level, nearest filtering, default (repeating) wrap.
struct Optimizer::Texture
{
  Texture(int w, int h, bool colour);
  ~Texture();
  Texture(const Texture &) = delete;
  Texture &operator=(const Texture &) = delete;
  void upload(int w, int h, bool colour, const void *pixels);
  GLuint id = 0;
};

// A buffer texture over a buffer's storage, in a texel format of the same
// size as the buffer's records (GL_RGBA32F or GL_RGBA32I for 16-byte
// records, GL_R32I for ints); attach again after the buffer got new
// storage, and detach so as not to keep storage the buffer let go of.
struct Optimizer::BufferTexture
{
  BufferTexture();
  ~BufferTexture();
  BufferTexture(const BufferTexture &) = delete;
  BufferTexture &operator=(const BufferTexture &) = delete;
  void attach(const qel::OpenGL::Buffer &buffer, GLenum format);
  // Lets go of the buffer's storage.
  void detach();
  // Binds it to texture unit `unit`; 0 unbinds.
  void bind(int unit) const;
  static void unbind(int unit);
  GLuint id = 0;
};

struct Optimizer::Programs
{
  AutoBindShader::Compute<AutoBindShader::upsample2_precompiled> upsample2;
  AutoBindShader::Compute<AutoBindShader::randomize2_precompiled> randomize2;
  AutoBindShader::Compute<AutoBindShader::optimize2_precompiled> optimize2;
  AutoBindShader::Compute<AutoBindShader::updateResult_precompiled> updateResult;
  AutoBindShader::Compute<AutoBindShader::sampleNeighbours_precompiled> sampleNeighbours;
  void build();
  void terminate();
};

// GPU elapsed time of the commands between start and stop.
class Optimizer::Timer
{
public:
  // Fatal "LibOrn::GLHelpers::GLTimer - hardware does not support timers"
  // when the implementation has no elapsed-time counter.
  Timer();
  ~Timer();
  void start();
  // Waits for the result.
  uint64_t stopNanoseconds();

private:
  GLuint query_ = 0;
};

} // namespace lblsfsyn
