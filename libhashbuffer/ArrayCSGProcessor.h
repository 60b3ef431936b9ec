#pragma once
// ArrayCSGProcessor: the fragment-list processor of the "Default Renderer".
//
// It compiles the per-brush CSG expressions (a CSGArrayEvaluationContext)
// into three configurations of the resolve program:
//  - surface: the first surface along each pixel's ray into the
//    resolved-surface target, RGBA float per pixel: (primitive id, 0,
//    window depth (2^24 - 1 - z) / 2^24 in [0, 1) growing away from the eye,
//    brush 0..255); background (0, 0, 0, -1);
//  - transparency (display opacity below 1): every surface composited front
//    to back, RGB the colour, A the transmittance left; background
//    (0, 0, 0, 1);
//  - box: per pixel the extent of every surface, for the tight box.
// Each frame preProcess populates the lists incrementally (progressive
// primitives allowed) and resolves them when they changed.
//
// Everything runs on the thread that owns the OpenGL context.

#include "libhashbuffer/CSGArrayEvaluationContext.h"
#include "libhashbuffer/DexelCSGProcessor.h"

#include "AutoBindShader/csg_boxreduce.h"

#include <array>
#include <memory>

class ArrayCSGProcessor : public DexelCSGProcessor
{
public:
  typedef LibOrn::Geometry::AAB<3, float> t_Box;
  typedef AutoBindShader::Shader<AutoBindShader::csg_boxreduce_precompiled> t_BoxReduceShader;

  // No GL work: the programs are compiled by initialize.
  explicit ArrayCSGProcessor(std::unique_ptr<CSGProcessingContext> context);
  ArrayCSGProcessor();
  ~ArrayCSGProcessor() override;

  // The lists, then the four programs (N = 32, no expressions yet).
  void initialize(const t_Resolution &resolution, unsigned int numRecords) override;
  void dispose() override;
  // Recompiles the three resolve programs only when the number of CSG ids
  // or an expression changed; true when nothing changed.
  bool updateCSGExpression() override;
  void clearCSGExpression() override;
  int bindAdditionnalCSGData(t_ResolveShader &shader, int firstUnit, bool flag) override { return firstUnit; }
  int unbindAdditionnalCSGData(t_ResolveShader &shader, int firstUnit, bool flag) override
  {
    return firstUnit;
  }
  // The frame: population for the frustum over the scene's depth range,
  // then, when the lists changed, the resolve into renderTarget().  False
  // when the scene does not fit the lists (the target keeps the last
  // result).  Viewport restored.
  bool preProcess(bool progressiveAllowed) override;

  // Clip-space z range of the scene under the frustum, widened by 0.001.
  void getZRange(std::array<float, 2> &z);
  // Resolves the lists into the resolved-surface target (opacity 1) or
  // the transparency target (the arguments are not read).
  void preRenderFrameWithSubdiv(float z0, float z1);

  // Fits an orthographic frustum to the scene box, populates at res x res
  // (halving from 512 on while it does not fit), measures the tight box and
  // fits a square orthographic frustum to it (depth range of the scene).
  // Returns the tight box in mm, or the scene box when nothing fits.
  void setOrthographicProjectionFromScene(int res) override;
  t_Box orthographicProjectionFromScene(int res);
  // The box in mm around every surface of the evaluated CSG, hidden ones
  // included, under the current orthographic frustum (min > max when no
  // pixel shows a surface); the lists must hold its population.  The lists
  // must be square.
  t_Box calculateTightBoxMM();

  CSGArrayEvaluationContext &expressions() { return *m_Expressions; }
  t_ResolveShader &surfaceShader() { return *m_SurfaceShader; }

private:
  std::unique_ptr<CSGArrayEvaluationContext> m_Expressions;
  std::unique_ptr<t_ResolveShader> m_SurfaceShader;
  std::unique_ptr<t_ResolveShader> m_TransparencyShader;
  std::unique_ptr<t_ResolveShader> m_BoxShader;
  std::unique_ptr<t_BoxReduceShader> m_BoxReduceShader;

  void compileResolveShaders();
};
