#pragma once
// The sphere previewer: the job's tracks as a skeleton of beads whose edges
// a geometry shader expands into screen quads (see PreviewerFrame.h for the
// frame).  With chronometers attached to its processor, each frame prints
// "TotalTimeFrame: " and the frame's total time on the standard output.

#include "plugins/brivo-previewers/PluginSpherePreviewer/DirectSkeletonProcessor.h"

#include "plugins/brivo-previewers/libpreviewer/PreviewerFrame.h"

namespace nubo {

class DirectSkeletonPreviewer : public PreviewerFrame<DirectSkeletonProcessor>
{
public:
  DirectSkeletonPreviewer(const std::vector<t_LayerPtr> &layers,
                          LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports, FilamentSlicer *slicer,
                          const LibOrn::Geometry::AAB<3, float> &box, float zOffset);

  // The skeleton of the whole job; fills the layer extents and registers
  // the path types.
  t_Skeleton createSkeleton();

protected:
  void guiEnd() override;
  void beginFrameProfiling() override;
  void endFrameProfiling() override;
};

} // namespace nubo
