/*
 * Does the work that slice-based meshers share: it measures the scene, plans the slices, drives
 * the dexel slicer, and turns contour units and slice numbers into millimetres. start() sets up
 * the planner and grid origin that the conversions read, so slice heights can be asked for only
 * between start() and reset().
 */
#include "libmesher/FromSliceMesher.h"

#include "libcsgtree/CSGTree.h"

FromSliceMesher::FromSliceMesher(const char *name, const char *label, const char *description, int numPhases)
    : m_NumPhases(numPhases), m_Name(name), m_Label(label), m_Description(description)
{
}

FromSliceMesher::~FromSliceMesher()
{
  if (!m_Slicer.isNull()) {
    m_Slicer->done(&m_SlicerStep);
  }
}

void FromSliceMesher::start(t_CSGTreeHandle tree, float pixelSizeMM, float tileSizeMM, float sliceThicknessMM)
{
  // A slicer left from an earlier run has to end with its own step state before both are replaced.
  if (!m_Slicer.isNull()) {
    m_Slicer->done(&m_SlicerStep);
  }
  m_SlicerStep = nullptr;
  m_PixelSizeMM = pixelSizeMM;
  LibOrn::Geometry::AAB<3, float> processing;
  DexelBuffer::measureScene(tree, m_Box, processing);
  m_Planner =
      LibOrn::Memory::Pointer::AutoPtr<SlicingPlanner>(new UniformSlicingPlanner(m_Box, sliceThicknessMM));
  m_Slicer = LibOrn::Memory::Pointer::AutoPtr<CSGTreeDexelSlicer>(new CSGTreeDexelSlicer());
  // The slicer's grid follows the tight box of the material, which the
  // framing just measured.
  m_SlicerStep =
      m_Slicer->start(pixelSizeMM, m_Planner->getSlicingPlan(), tree, m_Box, m_Box, false, 0.0f, tileSizeMM);
  m_ContourOrigin = m_Slicer->gridOriginMM();
}

bool FromSliceMesher::step()
{
  return m_Slicer->step(m_SlicerStep);
}

void FromSliceMesher::reset()
{
  if (!m_Slicer.isNull()) {
    m_Slicer->done(&m_SlicerStep);
  }
  m_Slicer = LibOrn::Memory::Pointer::AutoPtr<CSGTreeDexelSlicer>();
  m_Planner = LibOrn::Memory::Pointer::AutoPtr<SlicingPlanner>();
  m_Mesh = t_MeshPtr();
  m_SlicerStep = nullptr;
  m_Step = 0;
}

LibOrn::Math::Tuple<float, 2> FromSliceMesher::contourPointMM(double X, double Y) const
{
  const LibOrn::Math::Tuple<float, 2> &o = m_ContourOrigin;
  // Worked out in double and rounded to float once: origin 10 mm, pixel 0.05 mm and X = 200 give
  // 20 mm. X may be fractional.
  return LibOrn::Math::Tuple<float, 2>(float(double(o.x) + double(m_PixelSizeMM) * X),
                                       float(double(o.y) + double(m_PixelSizeMM) * Y));
}

double FromSliceMesher::sliceBottom(int k) const
{
  // k runs from 0 to the number of slices less one.
  return m_Planner->getSlicingPlan()->m_Slices[size_t(k)].bottom;
}

double FromSliceMesher::sliceTop(int k) const
{
  return m_Planner->getSlicingPlan()->m_Slices[size_t(k)].top;
}
