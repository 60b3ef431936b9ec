#pragma once
// SceneRenderer: what the 3D view draws the scene with.
//
// The view owns one renderer (chosen by name from its registry: "Default
// Renderer", "Legacy Renderer", or a plug-in's) and drives it in this order:
//  - createViewport(w, h) once its viewport exists, then setScreenRes(w, h),
//    and setScreenRes again on every resize with both sides positive;
//  - after every scene change: setCSGTree (for a new root), onSceneChanged,
//    hasErrors(true); unless that fails, updateModelAndTightBoxes; then
//    setBrushColor for each brush colour of the script;
//  - every frame: setViewportOffset, renderROIs when regions are shown,
//    renderScene (unless the scene failed), then the overlays;
//  - pick on mouse motion, with window pixels minus the viewport offset,
//    y from the top edge.
// createViewport must precede renderScene, pick and renderROIs.
//
// The base holds the scene root and the overlay geometry, the one drawing
// object of the overlays (axis gizmo and circle, magnets, bounding boxes,
// screen boxes), which every renderer shares unchanged.  Constructing a
// renderer compiles the overlay program: the OpenGL context must be
// current.  Everything runs on the thread that owns that context; nothing
// is reentrant.
//
// Matrices are row-major and act on column vectors (a point p maps to
// M x (p, 1)); scene units are millimetres.

#include "librenderer/OverlayGeometry.h"
#include "librenderer/RendererPlugins.h"

#include "libcsg/DexelScreen.h"

#include "libcsg_context/CSGProcessingContext.h"

#include "libcsgtree/CSGTree.h"

#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class SceneRenderer
{
public:
  typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
  typedef LibOrn::Math::Tuple<float, 3> t_Vec3;
  typedef LibOrn::Geometry::AAB<3, float> t_Box;
  typedef LibOrn::Geometry::AAB<2, float> t_Rect;
  // A region of interest: its id (which picks its colour) and its box in
  // scene coordinates.
  typedef std::pair<int, t_Box> t_Region;

  // root: the scene root (never empty; the view starts with an empty
  // CSGTree).  Creates the overlay geometry (GL context current).
  explicit SceneRenderer(t_CSGTreeHandle root);

  // ---- Virtual operations (slot order) ----
  // The registry name ("Default Renderer", "Legacy Renderer", ...).
  virtual std::string name() const = 0;
  // Whether the current OpenGL context has what the renderer needs.
  virtual bool available() const = 0;
  virtual ~SceneRenderer();
  // A new scene root; the view follows with onSceneChanged.
  virtual void setCSGTree(t_CSGTreeHandle root);
  // Draws the model for this camera into the bound framebuffer; calls
  // preFrame once, when it holds a target, after the evaluation passes and
  // before the final shading pass.  alpha 1 is opaque display, below 1
  // see-through.  Leaves the viewport as it found it.
  virtual void renderScene(const t_Matrix &projection, const t_Matrix &view, float alpha,
                           std::function<void()> &preFrame) = 0;
  // Outlines the scene's regions of interest; the base draws nothing.
  virtual void renderROIs(const t_Matrix &projection, const t_Matrix &view) {}
  // The axis gizmo in a 256 x 256 square whose lower-left corner is
  // (position.x + screen width - 256, position.y), window pixels; projection
  // and view are the gizmo's own.  Leaves the depth test on and the
  // viewport as found.
  virtual void renderAxis(const t_Matrix &projection, const t_Matrix &view,
                          LibOrn::Math::Tuple<int, 2> position);
  // A white circle of diameter size (mm) around centre, perpendicular to
  // normal, with a point at centre.  A normal shorter than 0.001 draws
  // nothing.  Leaves line smoothing, depth clamping and blending off and the
  // depth function GL_LESS.
  virtual void renderCircle(const t_Matrix &projection, const t_Matrix &view, const t_Vec3 &centre,
                            const t_Vec3 &normal, float size);
  virtual void makeGUI() {}
  // Creates the resolution-dependent GPU objects; the viewport offset goes
  // back to (0, 0).  Sizes in pixels, positive.
  virtual void createViewport(int width, int height) = 0;
  // Makes what createViewport left for later now, outside any frame (a
  // caller about to bind its own frame buffer calls it first).
  virtual void prepareViewport() {}
  virtual void setScreenRes(int width, int height) = 0;
  // (width, height) in use.
  virtual LibOrn::Math::Tuple<int, 2> getScreenRes() const = 0;
  // Window pixel of the lower-left corner of the 3D viewport.
  virtual void setViewportOffset(int x, int y) = 0;
  virtual void setViewAll(bool all) = 0;
  virtual bool viewAll() const = 0;
  // brush 0..255 (anything else ends the program through an assertion);
  // colour components 0..1.
  virtual void setBrushColor(int brush, float r, float g, float b) = 0;
  virtual void setDefaultShadingCode() = 0;
  // GLSL defining vec3 shade_light(vec3 clr, vec3 pos, vec3 view, vec3 nrm,
  // vec3 lpos, vec3 lclr, float specexp).  A code that does not compile
  // throws GLException; set one that compiles before the next frame.
  virtual void setShadingCode(const std::string &code) = 0;
  // The final shading pass's program, for callers binding their uniforms in
  // the pre-frame callback.
  virtual LibOrn::GLHelpers::GLShader &getShadingShader() = 0;
  virtual void onSceneChanged() = 0;
  // The processing box, the tight box of the visible solid and the model
  // box (bounding box of the scene), mm; all three empty for a scene
  // without primitives or flat on an axis.
  virtual void updateModelAndTightBoxes(t_Box &processing, t_Box &tight, t_Box &model) = 0;
  // True when a primitive of the scene failed to prepare; verbose prints.
  virtual bool hasErrors(bool verbose) const = 0;
  // The scene node seen at pixel (x, y) of the 3D viewport (y from the top)
  // in the last frame, or an empty handle (outputs untouched).  On a hit
  // writes the world position and the surface normal.
  virtual t_CSGTreeHandle pick(const t_Matrix &projection, const t_Matrix &view, int x, int y,
                               t_Vec3 &position, t_Vec3 &normal) = 0;

  // ---- Shared overlays (not virtual) ----
  // Every magnet of the subtree at node (model: the transforms above node)
  // as a magenta ring of radius 2.5 in its x-y plane and a segment of
  // length 1 along its z axis; a magnet's children are not visited.
  void renderMagnets(const t_Matrix &projection, const t_Matrix &view, const t_CSGTreeHandle &node,
                     const t_Matrix &model);
  // The magnet symbol placed by model (the product of the transforms from
  // the root down to the magnet).
  void renderMagnetSymbol(const t_Matrix &projection, const t_Matrix &view, const t_Matrix &model);
  // The 12 edges of box in one opaque colour (depth state as the caller
  // left it).  The empty box shows nothing.
  void renderBBox(const t_Matrix &projection, const t_Matrix &view, const t_Box &box, t_Vec3 colour);
  // The outline of rect (normalised device coordinates of clip =
  // projection x view) between the near and far planes, drawn over the
  // scene (depth test off, then on whatever it was).  A singular clip throws
  // Fatal before anything changes.
  void renderBox(const t_Matrix &projection, const t_Matrix &view, float zNear, float zFar,
                 const t_Matrix &clip, const t_Rect &rect, const t_Vec3 &colour);

  // The three lights that follow the camera, in world space: eye points
  // (0, 200, 0), (200, 0, 0) and (-200, 0, 0) (above, right, left), colours
  // (0.6, 0.6, 0.6), (0.4, 0.36, 0.28), (0.28, 0.36, 0.4), specular
  // exponents 5, 7, 7.  A singular view throws Fatal.
  static Dexel::t_Lights cameraLights(const t_Matrix &view);
  // Whether the extension loader validated every name of required (in
  // order, stopping at the first missing one); true for an empty list.
  static bool extensionsAvailable(const std::vector<std::string> &required);

  t_CSGTreeHandle csgTree() const { return m_CSGTree; }
  LibOrn::GPUHelpers::SimpleGeometry &overlayGeometry() { return *m_Overlay; }

protected:
  // The model box of a realised scene (its bounding box, mm) into model;
  // false, with all three boxes empty, for a scene without primitives or
  // flat on an axis (nothing to frame).
  static bool modelBox(const CSGProcessingContext &context, t_Box &processing, t_Box &tight, t_Box &model);
  // One renderBox per region, in order: its screen rectangle (empty for an
  // empty box) in the colour of its id.
  void renderRegions(const t_Matrix &projection, const t_Matrix &view, const std::vector<t_Region> &regions);

  t_CSGTreeHandle m_CSGTree;
  LibOrn::GPUHelpers::SimpleGeometry *m_Overlay = nullptr;

private:
  // Restarts the overlay mesh with primitive and points, then draws it.
  void drawOverlay(unsigned int primitive, const std::vector<t_Vec3> &points, const t_Matrix &projection,
                   const t_Matrix &modelView, const LibOrn::Math::Tuple<float, 4> &colour);

  SceneRenderer(const SceneRenderer &) = delete;
  SceneRenderer &operator=(const SceneRenderer &) = delete;
};

// The view's per-frame magnet walk: applied by CSGTreeIterativeVisitor to
// every node with the product of its ancestors' transforms, it draws each
// magnet's symbol and hands each node's children parent x its transform.
struct MagnetRenderer
{
  std::shared_ptr<SceneRenderer> m_Renderer;
  LibOrn::Math::Matrix4x4<float> m_View;
  LibOrn::Math::Matrix4x4<float> m_Projection;

  std::tuple<LibOrn::Math::Matrix4x4<float>> operator()(const t_CSGTreeHandle &node, int depth,
                                                        const LibOrn::Math::Matrix4x4<float> &parent);
};
