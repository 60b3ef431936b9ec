// Per-brush CSG expressions: stored per brush, turned into the body of
// csg() and the size N of the counter array of the four programs that walk
// fragment lists with them (render, box and front-surface configurations of
// csg_render, and csg_resolve), which always hold the same two texts.

#include "libcsg/DexelBuffer.h"

#include "libcsg/DexelArithmetic.h"

void DexelBuffer::setCSGExpression(const char *expression, int brush)
{
  const std::string text(expression); // a null text throws before storing
  m_CSGExpressions[brush] = text;
}

void DexelBuffer::clearCSGExpressions()
{
  m_CSGExpressions.clear();
}

void DexelBuffer::setNumPrimitives(int n)
{
  const std::string defines = Dexel::definesText(n);
  m_ShRender.Defines = defines;
  m_ShBox.Defines = defines;
  m_ShFrontSurface.Defines = defines;
  m_ShResolve.Defines = defines;
}

int DexelBuffer::getNumPrimitives()
{
  return Dexel::definesCount(m_ShRender.Defines);
}

void DexelBuffer::commitCSGExpressions()
{
  const std::string body = Dexel::csgBody(m_CSGExpressions);
  m_ShRender.CSGBody = body;
  m_ShBox.CSGBody = body;
  m_ShFrontSurface.CSGBody = body;
  m_ShResolve.CSGBody = body;
  compileWalkPrograms();
}

void DexelBuffer::compileWalkPrograms()
{
  m_ShBox.init(0, 0, 0);
  m_ShBoxReduce.init(0, 0, 0);
  m_ShResolve.init(0, 0, 0);
  readHostCSG();
  m_PendingPrograms |= e_RenderProgram | e_FrontSurfaceProgram;
}

void DexelBuffer::compilePending(unsigned int programs)
{
  const unsigned int due = programs & m_PendingPrograms;
  // Cleared first: a program that fails to compile throws once, and is
  // left as initialize left it, as before.
  m_PendingPrograms &= ~due;
  if ((due & e_RenderProgram) != 0) {
    m_ShRender.init(0, 0, 0);
  }
  if ((due & e_FrontSurfaceProgram) != 0) {
    m_ShFrontSurface.init(0, 0, 0);
  }
  if ((due & e_VolumeProgram) != 0) {
    m_ShVolume.init(0, 0, 0);
  }
  if ((due & e_ToVoxelsProgram) != 0) {
    m_ShToVoxels.init(0, 0, 0);
  }
  if ((due & e_GetFragsProgram) != 0) {
    m_ShGetFrags.init(0, 0, 0);
  }
  if ((due & e_NormalsProgram) != 0) {
    Dexel::compileNormalsProgram(m_ShNormals);
  }
  if ((due & e_ShadeProgram) != 0) {
    Dexel::compileShadingProgram(m_ShShadeOpaque, Dexel::defaultShadingCode());
  }
}
