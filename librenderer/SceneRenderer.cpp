// The scene renderer base: scene root, overlay geometry and the overlays
// every renderer shares.  Each overlay call restarts the overlay mesh,
// uploads its few positions and draws at once; nothing carries over from
// one call to the next.

#include "librenderer/SceneRenderer.h"

#include "libcsg/DexelPassGL.h"

#include "libcsgtree/CSGTree_magnet.h"

#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/Image/DistanceField.h"

namespace {

typedef LibOrn::Math::Tuple<float, 4> t_Colour4;

const t_Colour4 c_MagnetColour(1.0f, 0.0f, 1.0f, 1.0f);

} // namespace

SceneRenderer::SceneRenderer(t_CSGTreeHandle root) : m_CSGTree(root)
{
  m_Overlay = new LibOrn::GPUHelpers::SimpleGeometry();
}

SceneRenderer::~SceneRenderer()
{
  // The raw pointer has a single owner, since copying a renderer is deleted.
  delete m_Overlay;
  m_Overlay = nullptr;
  m_CSGTree = t_CSGTreeHandle();
}

void SceneRenderer::setCSGTree(t_CSGTreeHandle root)
{
  m_CSGTree = root;
}

Dexel::t_Lights SceneRenderer::cameraLights(const t_Matrix &view)
{
  // The inverse view takes eye space to world space, so lights fixed in eye space follow the
  // camera. With a view that translates by (0, 0, -10), the first light lands at (0, 200, 10).
  const t_Matrix eyeToWorld = view.inverse();
  const t_Vec3 eyePoints[3] = {t_Vec3(0.0f, 200.0f, 0.0f), t_Vec3(200.0f, 0.0f, 0.0f),
                               t_Vec3(-200.0f, 0.0f, 0.0f)};
  const t_Vec3 colours[3] = {t_Vec3(0.6f, 0.6f, 0.6f), t_Vec3(0.4f, 0.36f, 0.28f),
                             t_Vec3(0.28f, 0.36f, 0.4f)};
  const float exponents[3] = {5.0f, 7.0f, 7.0f};
  Dexel::t_Lights lights;
  for (int i = 0; i < 3; ++i) {
    lights.position[i] = eyeToWorld.mulPoint(eyePoints[i]);
    lights.colour[i] = colours[i];
    lights.specularExponent[i] = exponents[i];
  }
  return lights;
}

bool SceneRenderer::extensionsAvailable(const std::vector<std::string> &required)
{
  vorl::requireContext();
  bool ok = true;
  // Testing ok in the loop condition ends the search at the first missing extension.
  for (size_t i = 0; ok && i < required.size(); ++i) {
    ok = vorlIsExtensionAvailable(required[i].c_str());
  }
  return ok;
}

void SceneRenderer::drawOverlay(unsigned int primitive, const std::vector<t_Vec3> &points,
                                const t_Matrix &projection, const t_Matrix &modelView,
                                const t_Colour4 &colour)
{
  // All overlays share this one mesh object, so each call replaces the vertices and sets both
  // matrices and the colour again; otherwise the previous overlay's values would be used. The mesh
  // must be closed with end() before it is rendered.
  LibOrn::GPUHelpers::SimpleGeometry::t_Mesh &mesh = m_Overlay->mesh();
  mesh.begin(int(primitive));
  for (const t_Vec3 &p : points) {
    mesh.vertex_3(p.x, p.y, p.z);
  }
  mesh.end();
  m_Overlay->setModelView(modelView);
  m_Overlay->setProjection(projection);
  m_Overlay->setColor(colour);
  m_Overlay->render(true);
}

void SceneRenderer::renderAxis(const t_Matrix &projection, const t_Matrix &view,
                               LibOrn::Math::Tuple<int, 2> position)
{
  Dexel::ViewportGuard viewport;
  const int side = Overlay::c_AxisGizmoSide;
  const LibOrn::Math::Tuple<int, 2> res = getScreenRes();
  // Puts the square against the right edge of the 3D viewport: with position.x 0 and a width of
  // 1024 it starts at x = 768. The guard above brings the old viewport back on return.
  glViewport(position.x + res.x - side, position.y, side, side);
  // Without this, scene depth already in the buffer could hide the gizmo.
  glDisable(GL_DEPTH_TEST);
  const t_Vec3 origin(0.0f, 0.0f, 0.0f);
  const t_Vec3 axes[3] = {t_Vec3(1, 0, 0), t_Vec3(0, 1, 0), t_Vec3(0, 0, 1)};
  const t_Colour4 colours[3] = {t_Colour4(1, 0, 0, 1), t_Colour4(0, 1, 0, 1), t_Colour4(0, 0, 1, 1)};
  for (int i = 0; i < 3; ++i) {
    // One draw per axis, because drawOverlay takes a single colour.
    drawOverlay(GL_LINES, {origin, axes[i]}, projection, view, colours[i]);
  }
  glEnable(GL_DEPTH_TEST);
}

void SceneRenderer::renderCircle(const t_Matrix &projection, const t_Matrix &view, const t_Vec3 &centre,
                                 const t_Vec3 &normal, float size)
{
  // Comes before the frame is built and before any state is changed, so a degenerate normal leaves
  // OpenGL as it was.
  if (!Overlay::circleDrawable(normal)) {
    return;
  }
  const t_Matrix model = Overlay::circleModel(centre, normal);
  // size is a diameter, so it is halved: 10 mm gives a radius of 5.
  const std::vector<t_Vec3> loop = Overlay::ring(Overlay::c_CircleVertices, 0.5f * size);
  glEnable(GL_LINE_SMOOTH);
  // Depth clamping keeps parts of the circle beyond the near or far plane from being clipped away,
  // and GL_LEQUAL lets fragments at the same depth as the surface pass.
  glEnable(GL_DEPTH_CLAMP);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const t_Colour4 white(1.0f, 1.0f, 1.0f, 1.0f);
  drawOverlay(GL_LINE_LOOP, loop, projection, view * model, white);
  // centre is already in world space, so the point uses view alone, whereas the ring needs its
  // model matrix too.
  drawOverlay(GL_POINTS, {centre}, projection, view, white);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_DEPTH_CLAMP);
  glDisable(GL_BLEND);
  glDepthFunc(GL_LESS);
}

void SceneRenderer::renderMagnetSymbol(const t_Matrix &projection, const t_Matrix &view,
                                       const t_Matrix &model)
{
  const t_Matrix modelView = view * model;
  // A line strip does not close itself; it relies on the ring's last point repeating the first.
  drawOverlay(GL_LINE_STRIP, Overlay::ring(Overlay::c_MagnetRingVertices, Overlay::c_MagnetRadius),
              projection, modelView, c_MagnetColour);
  drawOverlay(GL_LINES, {t_Vec3(0, 0, 0), t_Vec3(0, 0, Overlay::c_MagnetAxisLength)}, projection, modelView,
              c_MagnetColour);
}

void SceneRenderer::renderMagnets(const t_Matrix &projection, const t_Matrix &view,
                                  const t_CSGTreeHandle &node, const t_Matrix &model)
{
  // model leaves out this node's own transform, which is added here and passed down to the
  // children. A parent moved by (1, 0, 0) and a child moved by (0, 2, 0) place the child at (1, 2,
  // 0).
  const t_Matrix placed = model * node->m_Transform;
  if (dynamic_cast<CSGTree_magnet *>(node.raw()) != nullptr) {
    renderMagnetSymbol(projection, view, placed);
    return;
  }
  const int n = node->getNumChildren();
  for (int i = 0; i < n; ++i) {
    renderMagnets(projection, view, node->getChild(unsigned(i)), placed);
  }
}

void SceneRenderer::renderBBox(const t_Matrix &projection, const t_Matrix &view, const t_Box &box,
                               t_Vec3 colour)
{
  // The model matrix acts before view, so a single unit cube serves boxes of any size.
  drawOverlay(GL_LINES, Overlay::unitCubeEdges(), projection, view * Overlay::boxModel(box),
              t_Colour4(colour.x, colour.y, colour.z, 1.0f));
}

void SceneRenderer::renderBox(const t_Matrix &projection, const t_Matrix &view, float zNear, float zFar,
                              const t_Matrix &clip, const t_Rect &rect, const t_Vec3 &colour)
{
  // Computed before the depth test is turned off, so an exception from a singular clip does not
  // leave it disabled.
  const std::vector<t_Vec3> outline = Overlay::rectangleOutline(zNear, zFar, clip, rect);
  glDisable(GL_DEPTH_TEST);
  drawOverlay(GL_LINES, outline, projection, view, t_Colour4(colour.x, colour.y, colour.z, 1.0f));
  glEnable(GL_DEPTH_TEST);
}

bool SceneRenderer::modelBox(const CSGProcessingContext &context, t_Box &processing, t_Box &tight,
                             t_Box &model)
{
  // On success only model is written and the caller fills the other two. A box with equal min and
  // max on one axis fails allLt, and model is then reset as well, so no flat box gets out.
  if (!context.hasNoPrimitive()) {
    model = context.getBoundingBox(t_Matrix());
    if (model.mins.allLt(model.maxs)) {
      return true;
    }
  }
  processing = tight = model = t_Box();
  return false;
}

void SceneRenderer::renderRegions(const t_Matrix &projection, const t_Matrix &view,
                                  const std::vector<t_Region> &regions)
{
  float zNear = 0.0f, zFar = 0.0f;
  // Plane distances and clip matrix are the same for all regions, so they are worked out once
  // before the loop.
  Overlay::nearFar(projection, zNear, zFar);
  const t_Matrix clip = projection * view;
  for (const t_Region &region : regions) {
    // The colour depends on the id alone, so a region keeps it wherever it stands in the list.
    const t_Vec3 colour = LibOrn::Image::randomColorFromIndex(unsigned(region.first));
    renderBox(projection, view, zNear, zFar, clip, Overlay::screenRectangle(clip, region.second), colour);
  }
}

std::tuple<LibOrn::Math::Matrix4x4<float>>
MagnetRenderer::operator()(const t_CSGTreeHandle &node, int depth,
                           const LibOrn::Math::Matrix4x4<float> &parent)
{
  // Does one node's share of what renderMagnets does by recursion: the visitor supplies the
  // product of the transforms above, and the node adds its own.
  const LibOrn::Math::Matrix4x4<float> placed = parent * node->m_Transform;
  if (dynamic_cast<CSGTree_magnet *>(node.raw()) != nullptr) {
    m_Renderer->renderMagnetSymbol(m_Projection, m_View, placed);
  }
  // Returned for magnets too, so this functor does not itself stop the walk at a magnet as
  // renderMagnets does.
  return std::make_tuple(placed);
}
