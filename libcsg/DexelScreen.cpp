/*
 * Derives normals and a lit image from a front-surface picture, and answers picks by reading
 * single texels back. A program is compiled into one of two configurations, then a draw call sets
 * the camera uniforms through shared helpers and renders one quad. The normals have to be drawn
 * before drawShading or pickPicture reads them. Programs, targets and the framebuffer drawn into
 * belong to the caller.
 */
#include "libcsg/DexelScreen.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelPassGL.h"

#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLException.h"

#include <cmath>

namespace Dexel {

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_ScreenMatrix;
typedef LibOrn::Math::Tuple<float, 3> t_ScreenVec3;

// The vertex stage's matrices (PassVertex, looked up by name).
void unitSquareUniforms(t_ScreenProgram &program)
{
  const t_PassUniforms pass(program.program());
  pass.unitSquare();
}

// Camera uniforms both configurations read.
void cameraUniforms(t_ScreenProgram &program, const t_ScreenMatrix &P, const t_ScreenMatrix &V)
{
  float zNear = 1.0f, zFar = 1.0f;
  zNearFar(P, zNear, zFar);
  program.u_InvViewProj.set((P * V).inverse());
  program.u_ZNear.set(zNear);
  program.u_ZFar.set(zFar);
}

// Row 0 is the bottom one, as glReadPixels counts. The read waits for the GPU to finish drawing
// the target, so it suits single picks and not loops over pixels. The target is left unbound.
LibOrn::Math::Tuple<float, 4> readTexel(t_PictureTarget &target, int x, int row)
{
  float texel[4] = {0, 0, 0, 0};
  target.bind();
  glReadPixels(x, row, 1, 1, GL_RGBA, GL_FLOAT, texel);
  target.unbind();
  LIBORN_GL_CHECK_ERROR;
  return LibOrn::Math::Tuple<float, 4>(texel[0], texel[1], texel[2], texel[3]);
}

} // namespace

// The light's share is the diffuse colour plus a highlight or a rim. With diff = 1, a reflection
// in line with the view gives clr + 0.7, and one at right angles to it gives clr + 0.5, each times
// lclr.
const std::string &defaultShadingCode()
{
  static const std::string s_Code =
      "vec3 shade_light(vec3 clr, vec3 pos, vec3 view, vec3 nrm, vec3 lpos, vec3 lclr, float specexp)\n"
      "{\n"
      "  vec3 light = normalize(lpos - pos);\n"
      "  vec3 refl = reflect(light, nrm);\n"
      "  float spec = pow(max(0.0, dot(view, refl)), specexp);\n"
      "  float diff = max(0.0, dot(nrm, light));\n"
      "  float silh = (1.0 - max(0.0, dot(view, refl))) * diff;\n"
      "  return (clr * diff + (0.7 * spec + 0.5 * silh)) * lclr;\n"
      "}\n";
  return s_Code;
}

void compileNormalsProgram(t_ScreenProgram &program)
{
  program.PassVertex = passVertex();
  program.Normals = true;
  program.ShadingCode.clear();
  program.init(0, 0, 0);
}

// The fields are the configuration that init builds from, so they must be set before it. The old
// program goes first, since this is called again whenever the shading code changes.
void compileShadingProgram(t_ScreenProgram &program, const std::string &code)
{
  program.terminate();
  program.PassVertex = passVertex();
  program.Normals = false;
  program.ShadingCode = code;
  program.init(0, 0, 0);
}

// The bound framebuffer must not have picture's texture attached: OpenGL leaves sampling a texture
// while drawing into it undefined.
void drawNormals(t_ScreenProgram &program, LibOrn::GPUHelpers::SimpleGeometry &quad, t_PictureTarget &picture,
                 const t_ScreenMatrix &P, const t_ScreenMatrix &V)
{
  program.begin();
  unitSquareUniforms(program);
  cameraUniforms(program, P, V);
  program.u_OneTexelX.set(1.0f / float(picture.w()));
  program.u_OneTexelY.set(1.0f / float(picture.h()));
  program.u_3DP.set(0);
  LIBORN_GL_CHECK_ERROR;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, picture.texture(0));
  quad.render(false);
  glBindTexture(GL_TEXTURE_2D, 0);
  program.end();
}

void drawShading(t_ScreenProgram &program, LibOrn::GPUHelpers::SimpleGeometry &quad, t_PictureTarget &picture,
                 t_PictureTarget &normals, const t_ScreenMatrix &P, const t_ScreenMatrix &V,
                 const t_Lights &lights, const t_ScreenVec3 *brushColours)
{
  program.begin();
  unitSquareUniforms(program);
  cameraUniforms(program, P, V);
  program.u_LightPos.setArray(lights.position, 3);
  program.u_LightColor.setArray(lights.colour, 3);
  program.u_LightSpecExp.setArray(lights.specularExponent, 3);
  program.u_Brush2Color.setArray(brushColours, c_NumBrushColours);
  // The camera sits at the origin of view space, so the inverse view matrix takes that point to
  // the eye's world position.
  program.u_Eye.set(V.inverse().mulPoint(t_ScreenVec3(0.0f, 0.0f, 0.0f)));
  program.u_OneTexel.set(1.0f / float(picture.w()));
  program.u_3DP.set(0);
  program.u_Nrm.set(1);
  LIBORN_GL_CHECK_ERROR;
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, normals.texture(0));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, picture.texture(0));
  LIBORN_GL_CHECK_ERROR;
  quad.render(false);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  program.end();
}

// Rebuilds the clip coordinates, w included, before applying the inverse matrix; with the true w
// the result already has w = 1 and needs no division. Window depth 0 stands for clip z = -zNear
// and depth 1 for clip z = zFar. With zNear = 1 and zFar = 3, a depth of 0.5 gives vz = 1, z = -2
// and vw = 2, halfway between the two planes.
t_ScreenVec3 pictureToWorld(const t_ScreenVec3 &uvz, const t_ScreenMatrix &invViewProj, float zNear,
                            float zFar)
{
  const float vz = uvz.z * (zFar + zNear) - zNear;
  const float z = (vz - 2.0f * zFar * zNear / (zNear - zFar)) * (zNear - zFar) / (zNear + zFar);
  const float vw = -z;
  const LibOrn::Math::Tuple<float, 4> clip((uvz.x * 2.0f - 1.0f) * vw, (uvz.y * 2.0f - 1.0f) * vw, vz, vw);
  const LibOrn::Math::Tuple<float, 4> p = invViewProj.mul(clip);
  return t_ScreenVec3(p.x, p.y, p.z);
}

int pickPicture(t_PictureTarget &picture, t_PictureTarget &normals, int x, int y, const t_ScreenMatrix &P,
                const t_ScreenMatrix &V, float *position, float *normal)
{
  const int width = int(picture.w());
  const int height = int(picture.h());
  // Callers count y from the top and OpenGL from the bottom: in a picture 600 high, y = 0 reads
  // row 599.
  const int row = height - y - 1;
  if (x < 0 || row < 0 || x >= width || row >= height) {
    return -1;
  }
  const LibOrn::Math::Tuple<float, 4> surface = readTexel(picture, x, row);
  const LibOrn::Math::Tuple<float, 4> n = readTexel(normals, x, row);
  if (!(surface.w >= 0.0f)) { // background, or not a number
    return -1;
  }
  float zNear = 1.0f, zFar = 1.0f;
  zNearFar(P, zNear, zFar);
  const t_ScreenVec3 uvz(float(x) / float(width), float(row) / float(height), surface.z);
  const t_ScreenVec3 p = pictureToWorld(uvz, (P * V).inverse(), zNear, zFar);
  for (int i = 0; i < 3; ++i) {
    position[i] = p.data()[i];
    normal[i] = n.data()[i];
  }
  // The id travels through a float channel, and a 32-bit float holds whole numbers exactly only up
  // to 16777216.
  return int(surface.x);
}

} // namespace Dexel
