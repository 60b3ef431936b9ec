/*
 * Construction packs the job's tracks into meshlets, hands them to a new GPU processor and passes
 * that to the shared frame, which finishes the setup.
 */
#include "plugins/brivo-previewers/PluginTubePreviewer/MeshShaderPreviewer.h"

namespace nubo {

MeshShaderPreviewer::MeshShaderPreviewer(const std::vector<t_LayerPtr> &layers,
                                         LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports,
                                         FilamentSlicer *slicer, const LibOrn::Geometry::AAB<3, float> &box,
                                         float zOffset)
    : PreviewerFrame<MeshShaderProcessor>(layers, supports, slicer, box, zOffset)
{
  std::unique_ptr<MeshShaderProcessor> processor;
  {
    // The inner block frees the CPU copy once it is uploaded, before the rest of construction
    // runs; 16 x 16 is only a starting size.
    const MeshletSet set = createMeshlets();
    processor.reset(new MeshShaderProcessor(set, LibOrn::Math::Tuple<unsigned, 2>(16u, 16u)));
  }
  finishConstruction(std::move(processor));
}

MeshletSet MeshShaderPreviewer::createMeshlets()
{
  const TrackInputs inputs = trackInputs();
  return MeshletBuilder(inputs, m_PathTypes, m_LayerExtents).build();
}

} // namespace nubo
