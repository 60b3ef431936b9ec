// The tight box of the evaluated CSG and the orthographic processing frustum
// fitted to it: the box resolve writes one small box per pixel, halving
// passes fold them on the GPU, the last one is read back.

#include "libhashbuffer/ArrayCSGProcessor.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelBoxReduce.h"
#include "libcsg/DexelPassGL.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLParameter.h"

namespace {

// Empties the resolve hooks on every way out of the measurement (they
// capture its local buffers).
class HookReset
{
public:
  explicit HookReset(DexelCSGProcessor &p) : m_Processor(p) {}
  ~HookReset()
  {
    m_Processor.m_BindHook = nullptr;
    m_Processor.m_UnbindHook = nullptr;
  }

private:
  DexelCSGProcessor &m_Processor;
};

// Restores the display opacity on every way out of the framing.
class OpacityReset
{
public:
  explicit OpacityReset(float &opacity) : m_Opacity(opacity), m_Saved(opacity) {}
  ~OpacityReset() { m_Opacity = m_Saved; }

private:
  float &m_Opacity;
  float m_Saved;
};

} // namespace

void ArrayCSGProcessor::setOrthographicProjectionFromScene(int res)
{
  orthographicProjectionFromScene(res);
}

ArrayCSGProcessor::t_Box ArrayCSGProcessor::orthographicProjectionFromScene(int res)
{
  OpacityReset opacity(m_Opacity);
  // See-through: population without the depth test, every surface counts.
  m_Opacity = 0.6f;
  const t_Box S = m_Context->getBoundingBox(Frustum::t_Matrix());
  Frustum frame;
  frame.setPerspective(Dexel::orthoProjection(Dexel::sceneFrame(S)));
  frame.setView(Frustum::t_Matrix());
  setFrustum(frame);
  for (int d = res;; d /= 2) {
    setResolution(t_Resolution(unsigned(d), unsigned(d)));
    t_TargetPtr scratch(new t_Target(m_Resolution.x, m_Resolution.y));
    std::array<float, 2> z;
    getZRange(z);
    const bool ok = populateWClip(scratch, false, true, z[0], z[1]);
    scratch = nullptr;
    if (ok) {
      break;
    }
    if (d < 512) {
      return S;
    }
  }
  const t_Box T = calculateTightBoxMM();
  if (Dexel::emptyOnSomeAxis(T)) {
    return T; // nothing shows: keep the scene's frame
  }
  Frustum tight;
  tight.setPerspective(Dexel::orthoProjection(Dexel::squareFrame(T, S)));
  tight.setView(Frustum::t_Matrix());
  setFrustum(tight);
  return T;
}

ArrayCSGProcessor::t_Box ArrayCSGProcessor::calculateTightBoxMM()
{
  const unsigned int R = m_Resolution.x;
  orn_assert(m_Resolution.x == m_Resolution.y);
  HookReset hooks(*this);
  t_TargetPtr scratch(new t_Target(R, R));
  LibOrn::GLHelpers::GLTexBuffer boxes[2];
  boxes[0].init(R * R * 24u, GL_R32UI);
  boxes[1].init(R * R * 24u, GL_R32UI);
  Dexel::ViewportGuard viewport;
  m_RasterTarget->bind();
  LIBORN_GL_CHECK_ERROR;
  glViewport(0, 0, GLsizei(R), GLsizei(R));
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  LIBORN_GL_CHECK_ERROR;
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  LIBORN_GL_CHECK_ERROR;
  m_BindHook = [&boxes](t_ResolveShader &shader, int unit, bool) {
    LibOrn::GLHelpers::GLParameter box;
    box.init(shader.program(), "u_Box");
    box.set(unit);
    Dexel::bindImage(unsigned(unit), boxes[0], GL_READ_WRITE, GL_R32UI);
    return unit + 1;
  };
  m_UnbindHook = [](t_ResolveShader &, int unit, bool) {
    glBindImageTexture(GLuint(unit), 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
    return unit + 1;
  };
  float zNear = 1.0f, zFar = 1.0f;
  m_Frustum.getZNearFar(zNear, zFar);
  processLinkedList(*m_BoxShader, scratch, true, true, false, false, zNear, zFar);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  LIBORN_GL_CHECK_ERROR;
  uint32_t words[6];
  Dexel::reduceBoxes(*m_BoxReduceShader, *s_SimpleQuad, boxes, R, words);
  m_RasterTarget->unbind();
  LIBORN_GL_CHECK_ERROR;
  return Dexel::tightBoxFromWords(words, R, m_Frustum.getProcessingBoxMM());
}
