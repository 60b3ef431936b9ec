// The array CSG processor: the resolve configurations, the expression
// updates and the per-frame population and resolve.

#include "libhashbuffer/ArrayCSGProcessor.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelPassGL.h"

#include "vorl/vorl.h"

VORL_LOAD(GL_ARB_map_buffer_range)
VORL_LOAD(GL_ARB_clear_buffer_object)

namespace {

// Count of CSG ids the programs are first compiled with, before any expression exists.
// updateCSGExpression puts the scene's own count in its place at the first change.
const int c_InitialNumCSGIds = 32;

// Surface: the first change of brush along the ray, then the walk ends.
const char *const c_SurfaceEventCode =
    "\n      clr = vec4(float(ID(prev_data)),\n               0,\n"
    "               float(MAX_DEPTH-1-prev_depth)/float(MAX_DEPTH),\n               float(brush) );\n"
    "      break;\n  ";

// Transparency: every surface shaded by its view-space normal and
// composited front to back; clr.a is the transmittance left.  At the exit
// of a solid the light is absorbed with the thickness crossed.
const char *const c_TransparencyInitCode =
    "\n      uint  lastd = MAX_DEPTH + 256u;\n      clr = vec4(0.0,0.0,0.0,1.0);\n    ";
// The normal is unpacked from the upper half of the data word: x in bits 24 to 30, y in bits 16 to
// 23 and the sign of z in bit 31, so an x field of 0 gives -1 and 127 gives 1. Stored depth falls
// along the ray, hence lastd - prev_depth is the positive thickness since the previous event. From
// 1/30 of the depth range on, atten reaches 1, clr.a becomes 0 and nothing behind contributes any
// more.
const char *const c_TransparencyEventCode =
    "\n"
    "      float ex = 2.0 * float((prev_data >> 24) & 127u) / 127.0 - 1.0;\n"
    "      float ey = 2.0 * float((prev_data >> 16) & 255u) / 255.0 - 1.0;\n"
    "      float es = float((prev_data >> 31) & 1u);\n"
    "      vec3 enrm = vec3(ex, ey, (2.0 * es - 1.0) * sqrt(max(0.0, 1.0 - ex * ex - ey * ey)));\n"
    "      float ediff = abs(enrm.z) + 0.2;\n"
    "      float espec = pow(abs(enrm.z), 30.0);\n"
    "      vec3 ebase = ediff * vec3(0.7, 0.8, 0.9) + vec3(0.5 * espec);\n"
    "      float opp = Opacity;\n"
    "      float atten = 0.0;\n"
    "      if (inside == empty) {\n"
    "        float len = float(lastd - prev_depth) / float(MAX_DEPTH);\n"
    "        atten = pow(min(30.0 * len, 1.0), 0.75);\n"
    "      }\n"
    "      clr.rgb = (ebase * opp * (1.0 - atten) + (1.0 - opp) * atten * vec3(0.1)) * clr.a + clr.rgb;\n"
    "      clr.a = (1.0 - opp) * (1.0 - atten) * clr.a;\n"
    "      lastd = prev_depth;\n  ";

// Box: per pixel the extent (pixel x, y and depth) of every change.
const char *const c_BoxDeclarationsCode = "layout(r32ui) coherent uniform uimageBuffer u_Box;\n";
// The extent starts inverted, minimum 2^24 and maximum 0, so the first change replaces both and a
// pixel without any change stays recognisable as empty.
const char *const c_BoxInitCode = "\n          uvec3 mins,maxs;\n          mins = "
                                  "uvec3(1u<<24u,1u<<24u,1u<<24u);\n          maxs = uvec3(0,0,0);\n  ";
const char *const c_BoxEventCode = "\n          mins = min( mins, uvec3(key.xy,prev_depth));\n          maxs "
                                   "= max( maxs, uvec3(key.xy,prev_depth));\n  ";
// Each list head owns six consecutive words, minimum x, y, z and then maximum x, y, z: head 10
// fills words 60 to 65. This is the 24 bytes per pixel that calculateTightBoxMM allocates.
const char *const c_BoxEndCode = "\n          int entry = int(6u * _head); //int(key.x + u_ResX * key.y)\n"
                                 "          imageStore(u_Box, entry + 0, uvec4(mins.x));\n"
                                 "          imageStore(u_Box, entry + 1, uvec4(mins.y));\n"
                                 "          imageStore(u_Box, entry + 2, uvec4(mins.z));\n"
                                 "          imageStore(u_Box, entry + 3, uvec4(maxs.x));\n"
                                 "          imageStore(u_Box, entry + 4, uvec4(maxs.y));\n"
                                 "          imageStore(u_Box, entry + 5, uvec4(maxs.z));\n"
                                 "          memoryBarrier();\n  ";

void fillFixedParts(DexelCSGProcessor::t_ResolveShader &shader)
{
  shader.PassVertex = Dexel::passVertex();
  shader.ListHeader = DexelLinkedList::listHeader();
}

} // namespace

ArrayCSGProcessor::ArrayCSGProcessor(std::unique_ptr<CSGProcessingContext> context)
    : DexelCSGProcessor(std::move(context)), m_Expressions(new CSGArrayEvaluationContext()),
      m_SurfaceShader(new t_ResolveShader()), m_TransparencyShader(new t_ResolveShader()),
      m_BoxShader(new t_ResolveShader()), m_BoxReduceShader(new t_BoxReduceShader())
{
  // Lets populateWClip keep the lists between frames: clearRequired then asks for a clear only
  // after a scene or frustum change.
  m_AllowIncremental = true;
  // Progressive primitives stay unmarked in drawPrimitives and are visited again at each populate.
  // In return populateWClip accepts only first steps, which is why preProcess passes true.
  m_AllowProgressive = true;
}

ArrayCSGProcessor::ArrayCSGProcessor()
    : ArrayCSGProcessor(std::unique_ptr<CSGProcessingContext>(new CSGProcessingContext()))
{
}

ArrayCSGProcessor::~ArrayCSGProcessor()
{
  // Needed here although the base destructor disposes too: by then virtual calls no longer reach
  // this class, and the four programs would not be terminated.
  dispose();
}

void ArrayCSGProcessor::initialize(const t_Resolution &resolution, unsigned int numRecords)
{
  // The base version also calls clearCSGExpression, which lands in this class and empties
  // m_Expressions. Every brush of the scene therefore counts as changed at the next
  // updateCSGExpression.
  DexelCSGProcessor::initialize(resolution, numRecords);
  const std::string defines = Dexel::definesText(c_InitialNumCSGIds);
  for (t_ResolveShader *shader : {m_SurfaceShader.get(), m_TransparencyShader.get(), m_BoxShader.get()}) {
    fillFixedParts(*shader);
    shader->definesCode = defines;
  }
  m_SurfaceShader->eventCode = c_SurfaceEventCode;
  m_TransparencyShader->initCode = c_TransparencyInitCode;
  m_TransparencyShader->eventCode = c_TransparencyEventCode;
  m_BoxShader->declarationsCode = c_BoxDeclarationsCode;
  m_BoxShader->initCode = c_BoxInitCode;
  m_BoxShader->eventCode = c_BoxEventCode;
  m_BoxShader->endCode = c_BoxEndCode;
  // Comes after the assignments above, because init builds the programs from these strings.
  compileResolveShaders();
  m_BoxReduceShader->PassVertex = Dexel::passVertex();
  m_BoxReduceShader->PassHeader = Dexel::passHeader();
  m_BoxReduceShader->init(0, 0, 0);
}

void ArrayCSGProcessor::compileResolveShaders()
{
  m_SurfaceShader->init(0, 0, 0);
  m_TransparencyShader->init(0, 0, 0);
  m_BoxShader->init(0, 0, 0);
}

void ArrayCSGProcessor::dispose()
{
  // Can run twice, from a caller and again from the destructor, and also without a preceding
  // initialize, so each terminate has to accept a program that is not there.
  m_SurfaceShader->terminate();
  m_TransparencyShader->terminate();
  m_BoxShader->terminate();
  m_BoxReduceShader->terminate();
  DexelCSGProcessor::dispose();
}

bool ArrayCSGProcessor::updateCSGExpression()
{
  // The two results have opposite senses: onSceneChange returns true for a change, this method
  // returns true when the compiled programs are still valid.
  if (!m_Expressions->onSceneChange(*m_Context)) {
    return true;
  }
  // A scene with 0 CSG ids passes 1, so the programs are not built for a count of zero.
  const std::string defines = Dexel::definesText(std::max(m_Expressions->getNumCSGId(), 1));
  // Must precede the loop: committedCode returns the body of the last commit, and the programs
  // would otherwise be compiled with the previous expressions.
  m_Expressions->commitCSGExpressions(*m_Context);
  for (t_ResolveShader *shader : {m_SurfaceShader.get(), m_TransparencyShader.get(), m_BoxShader.get()}) {
    shader->definesCode = defines;
    shader->csgCode = m_Expressions->committedCode();
  }
  compileResolveShaders();
  return false;
}

void ArrayCSGProcessor::clearCSGExpression()
{
  m_Expressions->clearCSGExpressions();
}

void ArrayCSGProcessor::getZRange(std::array<float, 2> &z)
{
  // The margin also gives a flat scene some depth: a box lying wholly at z = 0.2 yields the range
  // 0.199 to 0.201.
  const t_Box box = m_Context->getBoundingBox(m_Frustum.m_Projection * m_Frustum.m_View);
  z[0] = box.mins.z - 0.001f;
  z[1] = box.maxs.z + 0.001f;
}

bool ArrayCSGProcessor::preProcess(bool progressiveAllowed)
{
  Dexel::ViewportGuard viewport;
  std::array<float, 2> z;
  getZRange(z);
  // Has to come before the population, which draws into the raster target that this call may
  // recreate.
  resizeGraphicMemory();
  const bool ok = populateWClip(m_RenderTarget, progressiveAllowed, true, z[0], z[1]);
  // With unchanged lists the resolve is skipped, and m_RenderTarget still holds the result of an
  // earlier frame.
  if (ok && changedOnLastPopulate()) {
    preRenderFrameWithSubdiv(z[0], z[1]);
  }
  return ok;
}

void ArrayCSGProcessor::preRenderFrameWithSubdiv(float, float)
{
  Dexel::ViewportGuard viewport;
  const GLsizei w = GLsizei(m_Resolution.x), h = GLsizei(m_Resolution.y);
  glViewport(m_ViewportOffset[0], m_ViewportOffset[1], w, h);
  m_RenderTarget->bind();
  glViewport(0, 0, w, h);
  glDepthMask(GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, -1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  m_RenderTarget->unbind();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  // The resolve samples m_RenderTarget as its previous target while drawing into the back one,
  // since OpenGL leaves reading a texture that is being rendered to undefined. Both are cleared to
  // the same background.
  m_BackRenderTarget->bind();
  glViewport(0, 0, w, h);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  float zNear = 1.0f, zFar = 1.0f;
  m_Frustum.getZNearFar(zNear, zFar);
  glDisable(GL_BLEND);
  t_ResolveShader *shader = m_TransparencyShader.get();
  if (m_Opacity == 1.0f) {
    glEnable(GL_DEPTH_TEST);
    // OpenGL writes depth only while the depth test is enabled, so the test is switched on and
    // made to pass for every fragment.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    shader = m_SurfaceShader.get();
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  processLinkedList(*shader, m_RenderTarget, true, true, false, false, zNear, zFar);
  m_BackRenderTarget->unbind();
  // The fresh result becomes renderTarget(), and the old one serves as the back target of the next
  // resolve.
  std::swap(m_RenderTarget, m_BackRenderTarget);
  // populateWClip enables the depth test without choosing a function, so GL_ALWAYS must not be
  // left behind.
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
}
