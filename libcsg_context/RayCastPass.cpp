/*
 * Supplies the steps shared by primitives that draw by casting a ray per pixel. The prologue moves
 * the insertion program's uniforms to the ray-cast program and returns them as a state, from which
 * setRayUniforms then derives the inverse matrices and domain. With that program still current,
 * drawQuad covers the viewport and runs the caller's cleanup. The remaining functions hand out
 * GLSL pieces, compile with error capture and upload voxel grids.
 */
#include "libcsg_context/RayCastPass.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/GPUHelpers/BandedDraw.h"

#include "libabuffer/Staxelizer.h"

#include "AutoBindShader/csg_dexel_access.h"
#include "AutoBindShader/csg_raycast_common.h"
#include "AutoBindShader/csg_raycast_crossing.h"

#include "vorl/vorl.h"

#include <iostream>
#include <sstream>

namespace RayCastPass {

namespace {

// GL hands matrices back column by column while t_Matrix is row-major, so the transpose puts the
// translation, stored in elements 12 to 14, into column 3.
t_Matrix fromStorage(const float m[16])
{
  return t_Matrix(m).transpose();
}

int location(unsigned int program, const char *name)
{
  return glGetUniformLocation(program, name);
}

} // namespace

t_Matrix t_InsertionState::projection() const
{
  return fromStorage(u_Projection);
}
t_Matrix t_InsertionState::view() const
{
  return fromStorage(u_View);
}
t_Matrix t_InsertionState::model() const
{
  return fromStorage(u_Model);
}

// Reads the state from the insertion program itself, so the caller need not pass it along. On
// return the insertion program has ended and the given program is current, as the later uniform
// calls require.
t_InsertionState prologue(LibOrn::GLHelpers::GLShader &insertion, LibOrn::GLHelpers::GLShader &program)
{
  t_InsertionState st;
  const unsigned int from = insertion.handle();
  // Uniforms the insertion program lacks keep their defaults (reading
  // location -1 would be a GL error).
  auto readU = [from](const char *name, unsigned int *out) {
    const int loc = location(from, name);
    if (loc != -1) {
      glGetUniformuiv(from, loc, out);
    }
    return loc != -1;
  };
  auto readI = [from](const char *name, int *out) {
    const int loc = location(from, name);
    if (loc != -1) {
      glGetUniformiv(from, loc, out);
    }
    return loc != -1;
  };
  auto readF = [from](const char *name, float *out) {
    const int loc = location(from, name);
    if (loc != -1) {
      glGetUniformfv(from, loc, out);
    }
    return loc != -1;
  };
  readU("V", &st.V);
  readU("u_ResX", &st.u_ResX);
  readU("u_ResY", &st.u_ResY);
  readU("u_MaxFragments", &st.u_MaxFragments);
  readI("u_Records", &st.u_Records);
  readI("u_Interrupted", &st.u_Interrupted);
  readI("u_PushClaims", &st.u_PushClaims);
  readU("u_FlipOrient", &st.u_FlipOrient);
  readF("u_ZNear", &st.u_ZNear);
  readF("u_ZFar", &st.u_ZFar);
  readF("u_Model", st.u_Model);
  readF("u_View", st.u_View);
  readF("u_Projection", st.u_Projection);
  const char *clips[4] = {"u_Clip0", "u_Clip1", "u_Clip2", "u_Clip3"};
  for (int i = 0; i < 4; ++i) {
    readF(clips[i], st.u_Clip[i]);
  }
  st.hasLightPos = readF("LightPos", st.LightPos);
  // The second name is asked for only when the first is missing; both fill the same field.
  st.hasId = readI("Id", &st.Id) || readI("u_PrimId", &st.Id);
  st.hasBrush = readI("Brush", &st.Brush);
  LIBORN_GL_CHECK_ERROR;
  insertion.end();
  // glUniform calls act on the current program, so this must come before the writes below.
  // Locations of -1 are silently ignored there, so the target may lack any of these uniforms.
  program.begin();
  const unsigned int to = program.handle();
  glUniform1ui(location(to, "V"), st.V);
  glUniform1ui(location(to, "u_ResX"), st.u_ResX);
  glUniform1ui(location(to, "u_ResY"), st.u_ResY);
  glUniform1ui(location(to, "u_MaxFragments"), st.u_MaxFragments);
  glUniform1i(location(to, "u_Records"), st.u_Records);
  glUniform1i(location(to, "u_Interrupted"), st.u_Interrupted);
  glUniform1i(location(to, "u_PushClaims"), st.u_PushClaims);
  glUniform1ui(location(to, "u_FlipOrient"), st.u_FlipOrient);
  glUniform1f(location(to, "u_ZNear"), st.u_ZNear);
  glUniform1f(location(to, "u_ZFar"), st.u_ZFar);
  // Sent back in the storage order in which it was read, hence no transpose here, unlike the
  // matrices in setRayUniforms.
  glUniformMatrix4fv(location(to, "u_Model"), 1, GL_FALSE, st.u_Model);
  glUniformMatrix4fv(location(to, "u_View"), 1, GL_FALSE, st.u_View);
  glUniformMatrix4fv(location(to, "u_Projection"), 1, GL_FALSE, st.u_Projection);
  for (int i = 0; i < 4; ++i) {
    glUniform4fv(location(to, clips[i]), 1, st.u_Clip[i]);
  }
  // The optional uniforms are written only if they were found, so a default never replaces the
  // target program's own value.
  if (st.hasLightPos) {
    glUniform3fv(location(to, "LightPos"), 1, st.LightPos);
  }
  if (st.hasId) {
    glUniform1i(location(to, "Id"), st.Id);
  }
  if (st.hasBrush) {
    glUniform1i(location(to, "Brush"), st.Brush);
  }
  LIBORN_GL_CHECK_ERROR;
  return st;
}

// Needs program to be current and st to come from prologue. It must run after prologue, since it
// replaces the orientation flag that prologue copied.
void setRayUniforms(unsigned int program, const t_InsertionState &st, bool progressive, int drawIndex,
                    const LibOrn::Geometry::AAB<3, float> &box)
{
  const t_Matrix pv = st.projection() * st.view();
  // Row-major matrices: transposed on upload, so GLSL sees the same matrix.
  const t_Matrix inv = (pv * st.model()).inverse();
  // Leaves the model matrix out, so it leads from clip space back to scene space, whereas inv goes
  // on to the leaf's own coordinates.
  const t_Matrix quadInv = pv.inverse();
  // Maps the unit quad onto the whole viewport: x = 0 gives -1, x = 0.25 gives -0.5 and x = 1
  // gives 1.
  const t_Matrix quad(2, 0, 0, -1, 0, 2, 0, -1, 0, 0, -1, 0, 0, 0, 0, 1);
  glUniformMatrix4fv(location(program, "u_InvViewProj"), 1, GL_TRUE, inv.data());
  glUniformMatrix4fv(location(program, "u_QuadInv"), 1, GL_TRUE, quadInv.data());
  glUniformMatrix4fv(location(program, "u_QuadProjection"), 1, GL_TRUE, quad.data());
  glUniform1ui(location(program, "u_FlipOrient"), 0u);
  glUniform1i(location(program, "u_Progressive"), progressive ? 1 : 0);
  glUniform1ui(location(program, "u_DrawId"), unsigned(drawIndex));
  glUniform3f(location(program, "u_MinDomain"), box.mins[0], box.mins[1], box.mins[2]);
  glUniform3f(location(program, "u_MaxDomain"), box.maxs[0], box.maxs[1], box.maxs[2]);
  const t_Matrix invModel = st.model().inverse();
  glUniformMatrix4fv(location(program, "u_InvModel"), 1, GL_TRUE, invModel.data());
  const char *corners[2] = {"u_DexelSceneMinCorner", "u_DexelSceneMaxCorner"};
  // Takes the clip-space corners (-1, -1, -1) and (1, 1, 1) back to the scene. With an identity
  // view and an orthographic scale of 0.2 and offset of -1 on each axis, they become 0 and 10 on
  // each axis.
  for (int k = 0; k < 2; ++k) {
    const float c = k == 0 ? -1.0f : 1.0f;
    float p[4];
    for (int r = 0; r < 4; ++r) {
      p[r] = quadInv.at(r, 0) * c + quadInv.at(r, 1) * c + quadInv.at(r, 2) * c + quadInv.at(r, 3);
    }
    // A zero w would make the corner infinite or NaN, so the division is then by 1.
    const float w = p[3] != 0.0f ? p[3] : 1.0f;
    glUniform3f(location(program, corners[k]), p[0] / w, p[1] / w, p[2] / w);
  }
  LIBORN_GL_CHECK_ERROR;
}

std::string commonVertex()
{
  return AutoBindShader::csg_raycast_common_precompiled().vpCode();
}

std::string commonHeader()
{
  return AutoBindShader::csg_raycast_common_precompiled().fpCode();
}

std::string crossingCode()
{
  return AutoBindShader::csg_raycast_crossing_precompiled().fpCode();
}

std::string fragmentListLibrary(bool pushed)
{
  return Staxelizer::fragmentListLibrary(pushed ? Staxelizer::e_PushedLists : Staxelizer::e_SortedLists);
}

std::string dexelAccessCode()
{
  return AutoBindShader::csg_dexel_access_precompiled().fpCode();
}

// A plain text search, so a name that appears only in a GLSL comment counts as well.
bool readsDexels(const std::string &code)
{
  return code.find("dexelBuffer_") != std::string::npos || code.find("dexelCoord_") != std::string::npos;
}

void waitForEarlierRecords()
{
  // Makes image writes of earlier draws visible to image reads in later ones; without it a shader
  // could see stale records.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
}

// Runs finish exactly once, whether the draw returns or throws, and passes the exception on. The
// shared quad exists only while some primitive is alive, so one must be.
void drawQuad(const std::function<void()> &finish)
{
  try {
    LibOrn::GPUHelpers::drawBounded([] { RasterizablePrimitives::s_SimpleQuad->render(false); });
  } catch (...) {
    finish();
    throw;
  }
  // Outside the try block, so an exception thrown by finish itself does not run it a second time.
  finish();
}

// Turns a GLException into a false result with its message in error; on success error keeps its
// previous content.
bool compileQuietly(const std::function<void()> &compile, std::string &error)
{
  std::ostringstream discarded;
  // The old buffer must be put back before discarded is destroyed, or std::cerr would be left
  // pointing at a dead buffer.
  std::streambuf *saved = std::cerr.rdbuf(discarded.rdbuf());
  bool ok = true;
  try {
    compile();
  } catch (const LibOrn::GLHelpers::GLException &e) {
    error = e.message();
    ok = false;
  } catch (...) {
    std::cerr.rdbuf(saved);
    orn_assert(false && "unexpected exception while compiling a ray-cast primitive");
  }
  std::cerr.rdbuf(saved);
  return ok;
}

// Returns a new texture name that the caller must delete. Bytes are read back as 0 to 1, so 128
// samples as about 0.502.
unsigned int createVoxelTexture(const uint8_t *voxels, const int res[3])
{
  vorl::requireContext();
  LIBORN_GL_CHECK_ERROR;
  unsigned int tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_3D, tex);
  // Rows are packed without padding. Under GL's default alignment of 4, a row of 5 voxels would be
  // read as 8 bytes and shear the grid.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_R8, res[0], res[1], res[2], 0, GL_RED, GL_UNSIGNED_BYTE, voxels);
  // Samples outside the grid read 1, which is above the default threshold of 0.5 and so counts as
  // empty, because solid lies below it.
  const float border[4] = {1, 1, 1, 1};
  glTexParameterfv(GL_TEXTURE_3D, GL_TEXTURE_BORDER_COLOR, border);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER);
  // A filter without mipmaps is required: only level 0 is uploaded, and GL's default minifying
  // filter would leave the texture incomplete.
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_3D, 0);
  LIBORN_GL_CHECK_ERROR;
  return tex;
}

} // namespace RayCastPass
