// Population: drawing the context's primitives into the fragment lists,
// incrementally, clipped to each primitive's screen rectangle, with one
// regrowth of the record table after an overflow.

#include "libcsg/DexelBuffer.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelPassGL.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/System/WorkBound.h"

#include <iostream>

namespace {

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;
using LibOrn::CppHelpers::Console::yellow;

} // namespace

bool DexelBuffer::populate(bool progressive)
{
  Dexel::ViewportGuard viewport;
  m_Context.operator->(); // a buffer without context fails here
  m_ChangedOnLastPopulate = false;
  if (m_NeedsClear) {
    m_ChangedOnLastPopulate = true;
    clear();
  }
  if (rasterize(progressive)) {
    return true;
  }
  // Whatever happens next, the lists of this attempt may be truncated: the
  // next population must start from a clear, never append to them.
  m_NeedsClear = true;
  if (!adaptSizeAfterFailedPopulate()) {
    return false;
  }
  // The second attempt costs as much as the first: work past its time
  // bound stops between them.
  LibOrn::System::WorkBound::check();
  if (rasterize(progressive)) {
    m_NeedsClear = false;
    return true;
  }
  m_NeedsClear = true;
  if (!progressive) {
    clear();
    m_NeedsClear = true;
  }
  std::cerr << red << "[DexelBuffer] sorry, something went wrong (please send us a bug report)" << gray
            << std::endl;
  return false;
}

bool DexelBuffer::rasterize(bool progressive)
{
  beginRasterization(m_Projection, m_View);
  try {
    draw(progressive);
  } catch (...) {
    // Stopped amid the primitives (a time bound): the lists hold part of
    // them, and those not drawn count as drawn.
    m_NeedsClear = true;
    endRasterization();
    throw;
  }
  return endRasterization();
}

bool DexelBuffer::adaptSizeAfterFailedPopulate()
{
  const unsigned int needed = readBackNumInserted();
  std::cerr << yellow << "[DexelBuffer] Num required records: " << gray << needed << std::endl;
  const unsigned int maxRecords = getMaxNumberOfRecords(getStaxelRes());
  unsigned int n = 0;
  if (!Dexel::regrownRecordCount(needed, maxRecords, n)) {
    std::cerr << red << "[DexelBuffer] *** out of memory ***" << gray << std::endl;
    std::cerr << red << "[DexelBuffer] selected resolution:                     " << getStaxelRes() << gray
              << std::endl;
    std::cerr << red << "[DexelBuffer] max records possible at this resolution: " << maxRecords << gray
              << std::endl;
    return false;
  }
  std::cerr << yellow << "[DexelBuffer] Reallocating records: " << n << gray << std::endl;
  setNumRecords(n);
  clear();
  return true;
}

void DexelBuffer::draw(bool progressive)
{
  CSGProcessingContext &ctx = *m_Context.operator->();
  glDisable(GL_CULL_FACE);
  const auto clipDistances = [](bool on) {
    for (int i = 0; i < 4; ++i) {
      if (on) {
        glEnable(GLenum(GL_CLIP_DISTANCE0 + i));
      } else {
        glDisable(GLenum(GL_CLIP_DISTANCE0 + i));
      }
    }
  };
  clipDistances(true);
  // Keeps every point: used when a primitive's rectangle cannot be formed.
  const t_Plane keepAll(0.0f, 0.0f, 0.0f, 1.0f);
  int k = 0;
  for (CSGScenePrimitiveStatus &rec : ctx.m_Primitives) {
    ++k;
    if (rec.m_Rasterized) {
      continue;
    }
    m_ChangedOnLastPopulate = true;
    RasterizablePrimitivesT<DexelBuffer> *prim =
        dynamic_cast<RasterizablePrimitivesT<DexelBuffer> *>(rec.m_Primitive.operator->());
    if (prim == nullptr) {
      throw LibOrn::Errors::Fatal("Invalid pointer !, file %s, line %d", __FILE__, __LINE__);
    }
    if (!(prim->isProgressive(rec.m_Node) && progressive)) {
      rec.m_Rasterized = true;
    }
    if (rec.m_ROI.isEmpty()) {
      continue; // outside every region where it can change the result
    }
    const t_Matrix &T = rec.m_Transform;
    const float orientation = Dexel::orientationValue(T);
    rec.m_Determinant = orientation;
    t_Plane planes[4] = {keepAll, keepAll, keepAll, keepAll};
    Dexel::clipPlanes(m_Projection, m_View, m_Model, rec.m_ROI, m_Orientation, planes);
    setClipPlanes(planes[0], planes[1], planes[2], planes[3]);
    m_CurrentModelTransform = T;
    setModelMatrix(m_Model * T);
    begin(rec.m_PrimitiveId);
    if (orientation < 0.0f) {
      swapOrientation();
    }
    try {
      prim->insert(this, k, rec.m_Node, progressive);
    } catch (...) {
      if (orientation < 0.0f) {
        swapOrientation();
      }
      clipDistances(false);
      throw;
    }
    if (orientation < 0.0f) {
      swapOrientation();
    }
    end();
  }
  clipDistances(false);
}
