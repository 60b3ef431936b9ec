#pragma once
// Base of the GPU evaluators that turn a realized scene into per-pixel
// fragment lists and resolve them.  Owns its processing context exclusively
// and its processing frustum, and tells derived processors when the
// frustum changed (their fragment lists are then stale).

#include "libcsg_context/CSGProcessingContext.h"
#include "libcsg_context/Frustum.h"

#include <memory>

class CSGProcessor
{
public:
  Frustum m_Frustum;
  // Set by setFrustum on a change; derived processors reset it when they
  // clear their fragment storage.
  bool m_FrustumChanged = false;
  std::unique_ptr<CSGProcessingContext> m_Context;

  // Takes the context over (the caller's pointer is left empty).
  explicit CSGProcessor(std::unique_ptr<CSGProcessingContext> &context);
  virtual ~CSGProcessor();

  // Realize the tree again and refresh the expressions.
  virtual void onSceneChanged() = 0;
  // Frame the realized scene with an orthographic processing frustum.
  virtual void setOrthographicProjectionFromScene(int option) = 0;

  // Stores f when its projection or view differs (exact float comparison,
  // NaN never equal) and raises m_FrustumChanged; an f that differs only by
  // its flip flag is ignored.
  void setFrustum(const Frustum &f);
  // Sets the context's tree; realization waits for onSceneChanged.
  void setCSGTree(t_CSGTreeHandle tree);
  t_CSGTreeHandle findNodeFromPrimitiveId(int32_t id) const;
};
