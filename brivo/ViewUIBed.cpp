// The machine bed under the model, the selected service's background, and
// textures shown as rectangles of the window.

#include "brivo/ViewUI.h"

#include "brivo/Application.h"
#include "libservices/ApplicationService.h"

#include "librenderer/SceneRenderer.h"

#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include "AutoBindShader/sh_bed.h"
#include "AutoBindShader/sh_textured_quad.h"

#include "vorl/vorl.h"

// Draws flat quads, all made from one unit square and one vertex stage. bedTransform() turns the
// service's bed settings and the model's box into a placement matrix, which renderMachineBed()
// hands to the bed program; drawTexturedQuadOnScreen() builds its own pixel matrices for the
// textured program. Both get the shared programs from bedResources(), so whichever first passes
// its early return creates them and needs a current OpenGL context. Each changes GL state and
// undoes it with explicit calls at its end, so a new early return belongs before those changes.
struct ViewUI::t_BedResources
{
  AutoBindShader::Shader<AutoBindShader::sh_bed_precompiled> bed;
  AutoBindShader::Shader<AutoBindShader::sh_textured_quad_precompiled> quad;
  // The unit square (0,0,0)-(1,1,0), positions only.
  LibOrn::GPUHelpers::SimpleQuad square;

  t_BedResources()
  {
    // The source is assigned before init() runs, as init() takes no arguments and has to find it
    // in the member.
    bed.QuadVertex = c_QuadVertex;
    quad.QuadVertex = c_QuadVertex;
    bed.init();
    quad.init();
  }
  // The vertex stage both programs share: the unit square placed by u_mdl,
  // its own coordinates handed on.
  static const char *const c_QuadVertex;
  ~t_BedResources()
  {
    bed.terminate();
    quad.terminate();
  }
};

// The shader has no separate projection, so u_view must lead all the way to clip space: the bed
// passes projection times view, the screen quad a pixel scale.
const char *const ViewUI::t_BedResources::c_QuadVertex = "#version 430 core\n"
                                                         "uniform mat4 u_view;\n"
                                                         "uniform mat4 u_mdl;\n"
                                                         "in vec4 mvf_vertex;\n"
                                                         "out vec3 v_vertex;\n"
                                                         "void main()\n"
                                                         "{\n"
                                                         "  v_vertex = mvf_vertex.xyz;\n"
                                                         "  gl_Position = u_view * u_mdl * mvf_vertex;\n"
                                                         "}\n";

// Compiled on first use: the service-mode view never draws.
ViewUI::t_BedResources &ViewUI::bedResources()
{
  if (!m_BedResources) {
    m_BedResources = std::make_shared<t_BedResources>();
  }
  return *m_BedResources;
}

namespace {

// A float setting's value, or `fallback` when it is absent.
float floatSetting(EnumerableSettings &settings, const char *key, float fallback)
{
  auto s = settings.getSetting(key);
  // rawptr carries no type, so the type tag is checked before the cast; a setting of another type
  // yields the fallback rather than misread bytes.
  if (s.isNull() || s->rawptr == nullptr || s->type != EnumerableSettings::e_Float) {
    return fallback;
  }
  return *static_cast<float *>(s->rawptr);
}

} // namespace

// Returns false, leaving the outputs untouched, when the service has no enumerable settings or no
// bed width setting. Otherwise `placement` maps the unit square onto the bed rectangle in model
// space.
bool ViewUI::bedTransform(t_Matrix &placement, float &sizeX, float &sizeY, bool &circular) const
{
  EnumerableSettings *settings = serviceAsEnumerableSettings();
  if (settings == nullptr || settings->getSetting("bed_size_x_mm").isNull()) {
    return false;
  }
  auto c = settings->getSetting("bed_circular");
  circular = !c.isNull() && c->rawptr != nullptr && c->type == EnumerableSettings::e_Bool &&
             *static_cast<bool *>(c->rawptr);
  sizeX = floatSetting(*settings, "bed_size_x_mm", 0.0f);
  // A circular bed has one diameter, taken from the X size; the Y setting is then ignored.
  sizeY = circular ? sizeX : floatSetting(*settings, "bed_size_y_mm", 0.0f);
  const float ox = floatSetting(*settings, "bed_part_offset_x_mm", 0.0f);
  const float oy = floatSetting(*settings, "bed_part_offset_y_mm", 0.0f);
  t_Matrix m = t_Matrix::identity();
  bool empty = false;
  for (int i = 0; i < 3; ++i) {
    // The negated comparison also counts a box that is flat along an axis, or has NaN bounds, as
    // empty; the bed then stays centred on the origin.
    empty = empty || !(m_TightBox.mins[i] < m_TightBox.maxs[i]);
  }
  if (!empty) {
    const LibOrn::Math::v3f centre = (m_TightBox.mins + m_TightBox.maxs) * 0.5f;
    // The bed moves to the model, not the model to the bed, hence the subtracted offsets. With a
    // box centre of (20, 30), a lowest z of 0 and offsets (5, 0), the bed centre lands at (15, 30,
    // 0), which puts the part 5 mm to the +X side of it.
    m = t_Matrix::translation(LibOrn::Math::v3f(centre[0] - ox, centre[1] - oy, m_TightBox.mins[2]));
  }
  t_Matrix scale = t_Matrix::identity();
  scale.at(0, 0) = sizeX;
  // Shifting by half the size centres the square: for a width of 200, x = 0 maps to -100 and x = 1
  // to 100.
  scale.at(0, 3) = -sizeX / 2.0f;
  scale.at(1, 1) = sizeY;
  scale.at(1, 3) = -sizeY / 2.0f;
  // Scale and centring apply first, then the move under the model; the reverse order would scale
  // the translation too.
  placement = m * scale;
  return true;
}

void ViewUI::renderMachineBed()
{
  t_Matrix placement;
  float sx = 0.0f, sy = 0.0f;
  bool circular = false;
  if (!bedTransform(placement, sx, sy, circular)) {
    return;
  }
  t_BedResources &resources = bedResources();
  LibOrn::UIHelpers::StyleManager &styles = LibOrn::UIHelpers::StyleManager::get();
  const ImVec4 border = styles.getColor("3dView", "BedBorder");
  const ImVec4 grid = styles.getColor("3dView", "Grid");
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The bed is a single sheet, so with culling on it would vanish from one side.
  glDisable(GL_CULL_FACE);
  // The scene renderers write depths of their own frusta, which do not
  // compare with the view's: the bed writes none, so the model drawn after
  // it is never hidden by grid lines.
  glDepthMask(GL_FALSE);
  auto &bed = resources.bed;
  bed.begin();
  bed.u_view.set(getProjectionMatrix() * getViewMatrix());
  bed.u_bed_circular.set(circular);
  bed.u_mdl.set(placement);
  bed.u_tex_scale.set(sx, sy);
  bed.border_color.set(border.x, border.y, border.z, border.w);
  bed.grid_color.set(grid.x, grid.y, grid.z, grid.w);
  resources.square.render(false);
  bed.end();
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}

void ViewUI::renderServiceBackground()
{
  if (ApplicationService *s = serviceAsApplicationService()) {
    s->renderBackground();
  }
}

// x and y give the lower left corner in window pixels, with y growing upwards. The viewport and
// the depth test flag are restored afterwards.
void ViewUI::drawTexturedQuadOnScreen(int texture, int x, int y, int width, int height)
{
  // Both sizes are divisors below, and a window without area has nothing to show.
  if (m_WindowWidth <= 0 || m_WindowHeight <= 0) {
    return;
  }
  t_BedResources &resources = bedResources();
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
  glViewport(0, 0, m_WindowWidth, m_WindowHeight);
  glDisable(GL_DEPTH_TEST);
  t_Matrix pixels = t_Matrix::identity();
  // Maps pixels to clip space: in a window 800 wide, x = 200 gives 200 * 2 / 800 - 1 = -0.5.
  pixels.at(0, 0) = 2.0f / float(m_WindowWidth);
  pixels.at(0, 3) = -1.0f;
  pixels.at(1, 1) = 2.0f / float(m_WindowHeight);
  pixels.at(1, 3) = -1.0f;
  pixels.at(2, 2) = -1.0f;
  t_Matrix rect = t_Matrix::identity();
  rect.at(0, 0) = float(width);
  rect.at(0, 3) = float(x);
  rect.at(1, 1) = float(height);
  rect.at(1, 3) = float(y);
  auto &quad = resources.quad;
  quad.begin();
  quad.u_view.set(pixels);
  quad.u_mdl.set(rect);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, GLuint(texture));
  // The sampler value must match the unit activated above, GL_TEXTURE3.
  quad.u_tex.set(3);
  resources.square.render(false);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  quad.end();
  if (depth) {
    glEnable(GL_DEPTH_TEST);
  }
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}
