/*
 * Takes over a processing context and stores the frustum and tree it works with, leaving the
 * change flag alone when the camera is the same.
 */
#include "libcsg_context/CSGProcessor.h"

#include "LibOrn/Errors/Assert.h"

CSGProcessor::CSGProcessor(std::unique_ptr<CSGProcessingContext> &context) : m_Context(std::move(context))
{
  // Tests the member, because the move has already emptied the parameter.
  orn_assert(m_Context != nullptr);
  m_Frustum.m_FlipOrient = false;
}

CSGProcessor::~CSGProcessor() {}

void CSGProcessor::setFrustum(const Frustum &f)
{
  bool same = true;
  for (int i = 0; i < 16; ++i) {
    same = same && f.m_Projection.data()[i] == m_Frustum.m_Projection.data()[i];
  }
  for (int i = 0; i < 16; ++i) {
    same = same && f.m_View.data()[i] == m_Frustum.m_View.data()[i];
  }
  if (same) {
    return;
  }
  m_Frustum.m_Projection = f.m_Projection;
  m_Frustum.m_View = f.m_View;
  m_Frustum.m_FlipOrient = f.m_FlipOrient;
  // Only raised here, so a change stays pending across later calls with an equal frustum.
  m_FrustumChanged = true;
}

void CSGProcessor::setCSGTree(t_CSGTreeHandle tree)
{
  m_Context->m_Tree = tree;
}

t_CSGTreeHandle CSGProcessor::findNodeFromPrimitiveId(int32_t id) const
{
  return m_Context->findNodeFromPrimitiveId(id);
}
