#pragma once
// A minimal draw loop for the tests and the benchmark: realizes a tree with
// mesh primitives, frames it orthographically along world z and inserts
// every primitive into a Staxelizer, each fragment's data word holding its
// primitive id.  (The dexel buffer's own loop also sets clip planes and
// draws progressive primitives.)

#include "libcsg_context/CSGProcessingContext.h"
#include "libcsg_context/CSGScenePrimitive.h"
#include "libcsg_context/Frustum.h"

#include "libabuffer/Staxelizer.h"

#include "libcsgtree/CSGTree_cone.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_sphere.h"

#include "vorl/vorl.h"

namespace TestDraw {

// A Staxelizer whose data word is the primitive id (uniform Id).
class IdStaxelizer : public Staxelizer
{
public:
  void initialize(unsigned int res, unsigned int numRecords) override
  {
    Staxelizer::initialize(res, numRecords);
    setStaxelDataCode("uniform int Id;\nuint computeData(uint facing) { return uint(Id); }\n");
  }
  void setId(int id) { glUniform1i(glGetUniformLocation(m_ShStaxelizer.program().handle(), "Id"), id); }
};

inline void registerMeshes(RasterizablePrimitiveFactory &factory)
{
  factory.registerCreator<CSGTree_mesh>(
      RasterizablePrimitives::ctorRenderer<CSGScenePrimitive<IdStaxelizer>>);
  factory.registerCreator<CSGTree_cone>(
      RasterizablePrimitives::ctorRenderer<CSGScenePrimitive<IdStaxelizer>>);
  factory.registerCreator<CSGTree_sphere>(
      RasterizablePrimitives::ctorRenderer<CSGScenePrimitive<IdStaxelizer>>);
}

// One insertion pass of every realized primitive not drawn yet (a
// progressive one is drawn on every pass); false on overflow.
inline bool drawScene(IdStaxelizer &stax, CSGProcessingContext &ctx, const Frustum &frustum,
                      bool allowProgressive = false)
{
  stax.setOrientation(frustum.m_FlipOrient);
  stax.beginRasterization(frustum.m_Projection, frustum.m_View);
  for (size_t i = 0; i < ctx.m_Primitives.size(); ++i) {
    CSGScenePrimitiveStatus &rec = ctx.m_Primitives[i];
    if (rec.m_Rasterized) {
      continue;
    }
    RasterizablePrimitivesT<IdStaxelizer> *prim =
        dynamic_cast<RasterizablePrimitivesT<IdStaxelizer> *>(rec.m_Primitive.raw());
    rec.m_Determinant = rec.m_Transform.det();
    const bool mirrored = rec.m_Determinant < 0;
    stax.setModelMatrix(rec.m_Transform);
    stax.setId(rec.m_PrimitiveId);
    if (mirrored) {
      stax.swapOrientation();
    }
    prim->insert(&stax, int(i), rec.m_Node, allowProgressive);
    if (mirrored) {
      stax.swapOrientation();
    }
    rec.m_Rasterized = !(allowProgressive && prim->isProgressive(rec.m_Node));
  }
  return stax.endRasterization();
}

} // namespace TestDraw
