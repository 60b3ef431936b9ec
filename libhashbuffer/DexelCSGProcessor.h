#pragma once
// DexelCSGProcessor: evaluates a realised CSG scene on the GPU with
// per-pixel fragment lists (its DexelLinkedList base) for a frustum (its
// CSGProcessor base, which owns the processing context).
//
// Populate (populateWClip): draw every primitive not yet in the lists into
// them for the frustum and a clip-space depth slab, each primitive clipped
// to the screen rectangle of its region of interest; on overflow regrow
// and draw again.  With m_AllowIncremental the lists persist between
// populates (cleared only when the scene, the frustum or an earlier clear
// asks for it) and only pending primitives are drawn; with
// m_AllowProgressive, progressive primitives stay pending and are drawn
// again at each populate.
//
// Resolve (processLinkedList): one full-screen pass of a DexBuf_render
// configuration over the lists into the framebuffer the caller has bound.
//
// The class is abstract: ArrayCSGProcessor supplies the expressions, the
// per-frame preProcess and the orthographic framing.  Everything runs on
// the thread that owns the OpenGL context; constructing needs it current.

#include "libhashbuffer/DexelLinkedList.h"
#include "libhashbuffer/DexelPrimitives.h"

#include "libcsg_context/CSGProcessor.h"
#include "libcsg_context/RasterizablePrimitiveFactory.h"

#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Memory/AutoPtr.h"

#include "AutoBindShader/DexBuf_render.h"

#include <functional>
#include <memory>

class DexelCSGProcessor : public CSGProcessor, public DexelLinkedList
{
public:
  typedef AutoBindShader::Shader<AutoBindShader::DexBuf_render_precompiled> t_ResolveShader;
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<float, 4>> t_Target;
  typedef LibOrn::Memory::Pointer::AutoPtr<t_Target> t_TargetPtr;
  // A resolve hook or bind step: (shader, first free unit, flag) -> next
  // free unit.
  typedef std::function<int(t_ResolveShader &, int, bool)> t_Hook;

  // Half-width of the depth margin of the slab tests, clip-space z.
  static constexpr double c_SlabMargin = 0.001;

  // Takes the context over (a new empty one for the default constructor);
  // registers the built-in primitive kinds.
  explicit DexelCSGProcessor(std::unique_ptr<CSGProcessingContext> context);
  DexelCSGProcessor();
  ~DexelCSGProcessor() override;

  // Copies every (leaf type, creator) of factory into the primitive
  // factory, replacing built-in kinds of the same type.
  void registerRasterizables(const t_RasterizablePrimitiveCreators &factory);

  // Re-realises the scene (the next populate clears when it changed) and
  // refreshes the CSG expression.
  void onSceneChanged() override;
  // Lists for W x H (0 records: 4 W H), then the expressions cleared.
  void initialize(const t_Resolution &resolution, unsigned int numRecords) override;
  // Releases the resolve targets and the insertion program.
  void dispose() override;
  // Empties the lists and marks every primitive to be drawn again.
  void clear() override;
  // Whether the last populate changed the lists.
  virtual bool changedOnLastPopulate() { return m_ChangedOnLastPopulate; }
  // Creates the resolve targets at W x H when missing or of another size
  // (and a rasterization target of that size).
  virtual void resizeGraphicMemory();
  // One frame: population and, when it changed the lists, a resolve.
  virtual bool preProcess(bool progressiveAllowed) = 0;
  virtual int bindAdditionnalCSGData(t_ResolveShader &shader, int firstUnit, bool flag) = 0;
  virtual int unbindAdditionnalCSGData(t_ResolveShader &shader, int firstUnit, bool flag) = 0;
  // Refreshes the expressions; true when nothing changed.
  virtual bool updateCSGExpression() = 0;
  virtual void clearCSGExpression() = 0;

  // Whether the next populate clears.
  bool clearRequired() const;
  void markAsCleared();
  void setViewportOffset(int x, int y);

  // One populate into the lists for the frustum and the slab [zClipNear,
  // zClipFar) of clip-space z; false when the scene does not fit even at
  // the largest buffer.  isFirstStep false tests against the depth target
  // holds (only without progressive primitives).  Viewport restored.
  bool populateWClip(t_TargetPtr &target, bool progressiveAllowed, bool isFirstStep, float zClipNear,
                     float zClipFar);
  // Draws the pending primitives (inside a pass).
  void drawPrimitives(bool progressiveAllowed, float zClipNear, float zClipFar);
  // Per-primitive uniforms of insertion program T; false (nothing set)
  // when the primitive's transformed box misses the slab.
  template <class T>
  bool prologueShaderPrimitive(T &shader, CSGScenePrimitiveStatus &status, float zNear, float zFar,
                               float zClipNear, float zClipFar);
  // The resolve pass of shader over the lists into the bound framebuffer;
  // target's texture is the shader's previous target.
  void processLinkedList(t_ResolveShader &shader, t_TargetPtr &target, bool isFirstStep, bool isLastStep,
                         bool isLearning, bool hookFlag, float zNear, float zFar);

  // Dumps the centre pixel's list to standard output and checks that the
  // entering and leaving records of every primitive balance along it; true
  // when they do not.  Outside a pass, after a populate.
  bool hasErrorsCPU();

  // The resolved-surface target of the last resolve (null before).
  t_TargetPtr &renderTarget() { return m_RenderTarget; }
  RasterizablePrimitiveFactory &primitiveFactory() { return *m_PrimitiveFactory; }

  int m_ViewportOffset[2] = {0, 0};
  // Opacity of the display; exactly 1 is opaque.
  float m_Opacity = 1.0f;
  t_TargetPtr m_RenderTarget;
  t_TargetPtr m_BackRenderTarget;
  t_Hook m_BindHook;
  t_Hook m_UnbindHook;
  bool m_UseROIClipping = true;
  float m_FilterSize = 0.05f;
  bool m_SceneChanged = true;
  bool m_ChangedOnLastPopulate = false;
  bool m_AllowIncremental = false;
  bool m_AllowProgressive = false;

protected:
  std::unique_ptr<RasterizablePrimitiveFactory> m_PrimitiveFactory;

private:
  void registerDefaultKinds();
};

template <class T>
bool DexelCSGProcessor::prologueShaderPrimitive(T &shader, CSGScenePrimitiveStatus &status, float zNear,
                                                float zFar, float zClipNear, float zClipFar)
{
  const Frustum::t_Matrix VP = m_Frustum.m_Projection * m_Frustum.m_View;
  if (m_UseROIClipping) {
    Dexel::t_Plane planes[4];
    DexelRessources::regionClipPlanes(m_Frustum, status.m_ROI, planes);
    shader.u_Clip0.set(planes[0]);
    shader.u_Clip1.set(planes[1]);
    shader.u_Clip2.set(planes[2]);
    shader.u_Clip3.set(planes[3]);
  }
  const RasterizablePrimitives::t_Box &box = status.m_Primitive->untransformed_bbox();
  if (!DexelRessources::boxMeetsSlab(VP * status.m_Transform, box, zClipNear, zClipFar)) {
    return false;
  }
  shader.IsOrtho.set(m_Frustum.m_Projection.at(3, 2) >= 0.0f);
  shader.u_AABB.setArray(&status.m_ROI.mins, 2);
  shader.u_Model.set(status.m_Transform);
  shader.u_PrimId.set(status.m_PrimitiveId);
  status.m_Determinant = Dexel::orientationValue(status.m_Transform);
  if (status.m_Determinant < 0.0f) {
    shader.u_FlipOrient.set(m_Frustum.m_FlipOrient ? 0u : 1u);
  }
  return true;
}
