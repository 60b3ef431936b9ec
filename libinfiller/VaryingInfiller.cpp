/*
 * Selects the shader's varying variant, binds the density to it, and gives each pass its direction
 * and phase.
 */
#include "libinfiller/VaryingInfiller.h"

void VaryingInfiller::setupContext_preShader(void *context, int brush)
{
  static_cast<CellularInfillerContext *>(context)->m_Shader.varyingVariant = true;
}

void VaryingInfiller::setupContext_postShader(void *context, int brush)
{
  CellularInfillerContext &ctx = *static_cast<CellularInfillerContext *>(context);
  const t_InfillSetting &S = m_Cellular.density;
  ctx.m_Shader.begin();
  // bindParameter needs the program bound, hence begin() first; its result tells appendTexture
  // which kind of texture to add.
  ctx.appendTexture(ctx.bindParameter("u_Density", 0, S), S);
  ctx.m_Shader.end();
}

void VaryingInfiller::setupPass(void *context, int pass, int slice, float z, int brush)
{
  CellularInfillerContext &ctx = *static_cast<CellularInfillerContext *>(context);
  static const float c_Dirs[3][2] = {{0.70710677f, 0.70710677f}, {-0.70710677f, 0.70710677f}, {0.0f, 1.0f}};
  ctx.m_Shader.u_Dir.set(c_Dirs[pass % 3][0], c_Dirs[pass % 3][1]);
  // At z = 3 the phases are 3, 3 and -3.
  ctx.m_Shader.u_Phase.set(pass == 2 ? -z : z);
  ctx.bindTextures();
}
