#pragma once
// The optimiser's GPU objects (textures, the elapsed-time timer, the four
// compute programs); private to the library's optimiser sources.

#include "libsynthesizer/Optimizer.h"
#include "libsynthesizer/SynthesisGLSL.h"

#include "AutoBindShader/optimize2.h"
#include "AutoBindShader/randomize2.h"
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

struct Optimizer::Programs
{
  AutoBindShader::Compute<AutoBindShader::upsample2_precompiled> upsample2;
  AutoBindShader::Compute<AutoBindShader::randomize2_precompiled> randomize2;
  AutoBindShader::Compute<AutoBindShader::optimize2_precompiled> optimize2;
  AutoBindShader::Compute<AutoBindShader::updateResult_precompiled> updateResult;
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
