/*
 * Builds the job's bead skeleton, gives it to a new processor and hands that to the frame, then
 * adds the shader's controls and the timing of whole frames.
 */
#include "plugins/brivo-previewers/PluginSpherePreviewer/DirectSkeletonPreviewer.h"

#include <iostream>

namespace nubo {

DirectSkeletonPreviewer::DirectSkeletonPreviewer(const std::vector<t_LayerPtr> &layers,
                                                 LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports,
                                                 FilamentSlicer *slicer,
                                                 const LibOrn::Geometry::AAB<3, float> &box, float zOffset)
    : PreviewerFrame<DirectSkeletonProcessor>(layers, supports, slicer, box, zOffset)
{
  // Declared outside the block so that the skeleton of the whole job is freed before
  // finishConstruction runs; by then the processor has generated m_GPUSkeleton from it.
  std::unique_ptr<DirectSkeletonProcessor> processor;
  {
    const t_Skeleton skeleton = createSkeleton();
    processor.reset(new DirectSkeletonProcessor(skeleton, LibOrn::Math::Tuple<unsigned, 2>(16u, 16u)));
  }
  finishConstruction(std::move(processor));
}

t_Skeleton DirectSkeletonPreviewer::createSkeleton()
{
  const TrackInputs inputs = trackInputs();
  return SkeletonBuilder(inputs, m_PathTypes, m_LayerExtents).build();
}

void DirectSkeletonPreviewer::guiEnd()
{
  ImGui::Separator();
  m_DeferredShader->gui();
}

void DirectSkeletonPreviewer::beginFrameProfiling()
{
  // The chronometers are optional, and without them a frame is neither timed nor reported.
  if (ProfilingChronometers *c = m_Processor->chronometers()) {
    c->clear();
    c->startTotalTime();
  }
}

void DirectSkeletonPreviewer::endFrameProfiling()
{
  if (ProfilingChronometers *c = m_Processor->chronometers()) {
    c->stopTotalTime();
    std::cout << "TotalTimeFrame: " << c->m_Times.at("TotalTime") << std::endl;
  }
}

} // namespace nubo
