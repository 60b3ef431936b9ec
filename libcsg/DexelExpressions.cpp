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
  m_ShRender.init(0, 0, 0);
  m_ShBox.init(0, 0, 0);
  m_ShBoxReduce.init(0, 0, 0);
  m_ShFrontSurface.init(0, 0, 0);
  m_ShResolve.init(0, 0, 0);
}
