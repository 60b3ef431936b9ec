#pragma once
// The tube previewer: the job's tracks packed into meshlets that a task and
// mesh shader turn into screen quads (see PreviewerFrame.h for the frame).

#include "plugins/brivo-previewers/PluginTubePreviewer/MeshShaderProcessor.h"

#include "plugins/brivo-previewers/libpreviewer/PreviewerFrame.h"

namespace nubo {

class MeshShaderPreviewer : public PreviewerFrame<MeshShaderProcessor>
{
public:
  MeshShaderPreviewer(const std::vector<t_LayerPtr> &layers,
                      LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports, FilamentSlicer *slicer,
                      const LibOrn::Geometry::AAB<3, float> &box, float zOffset);

  // The meshlets of the whole job; fills the layer extents and registers the
  // path types.
  MeshletSet createMeshlets();
};

} // namespace nubo
