#include "libmesher/SVGSlicerProcessor.h"

#include "libservices/Environment.h"

#include "libmesher/SVGSlicer.h"
#include "libmesher/SVGSlicerLayer.h"

#include "libservices/Localization.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelBuffer.h"
#include "libcsgtree/CSGTreeVisitor.h"
#include "libslicer/CSGTreeDexelSlicer.h"
#include "libslicer/CSGTreePolygonSlicer.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/Time.h"

#include <cmath>
#include <iostream>

namespace {

std::string svgTr(const std::string &key)
{
  return StaticLocalization::getTranslation(key);
}

} // namespace

SVGSlicerProcessor::SVGSlicerProcessor(SVGSlicer *service, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene,
                                       const std::string &output)
    : ApplicationServiceProcessor(service, output), m_SVGService(service), m_ErrorString(svgTr("No error"))
{
  setUp(scene);
}

SVGSlicerProcessor::~SVGSlicerProcessor()
{
  releaseSlicer();
}

void SVGSlicerProcessor::releaseSlicer()
{
  if (!m_Slicer.isNull() && m_SlicerStep != nullptr) {
    m_Slicer->done(&m_SlicerStep);
  }
  m_Slicer = LibOrn::Memory::Pointer::AutoPtr<Slicer>();
  // The job no longer holds the scene once slicing ends.
  m_Scene = LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>();
}

void SVGSlicerProcessor::fail(const std::string &message)
{
  using namespace LibOrn::CppHelpers::Console;
  m_Error = true;
  m_ErrorString = message;
  m_State = e_Idle;
  releaseSlicer();
  std::cerr << red << message << gray << std::endl;
}

void SVGSlicerProcessor::setUp(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene)
{
  using namespace LibOrn::CppHelpers::Console;
  if (Dexel::emptyOnSomeAxis(CSGTreeVisitor::bbox(scene))) {
    fail(svgTr("Nothing to slice!"));
    return;
  }
  if (scene->hasErrors()) {
    fail(svgTr("Nothing to slice!") + " (" + svgTr("script contains error(s))"));
    return;
  }
  const SVGSlicer &s = *m_SVGService;
  if (!(s.pixel_size_mm > 0.0f) || !std::isfinite(s.pixel_size_mm)) {
    fail("[SVGSlicer] the discretization step pixel_size_mm must be a positive number of mm");
    return;
  }
  m_Scene = scene;
  try {
    LibOrn::System::Time::Timer timer("Preparing", true);
    LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> framing =
        DexelBuffer::prepareDexelizeTreeNode(scene, m_TightBox);
    if (framing.isNull() || Dexel::emptyOnSomeAxis(m_TightBox)) {
      fail(svgTr("Nothing to slice!"));
      return;
    }
    m_ProcessingBox = framing->getProcessingBoxMM();
    m_SlicingPlanner = new UniformSlicingPlanner(m_TightBox, double(s.slice_thickness_mm));

    LibOrn::Memory::Pointer::AutoPtr<CSGTreePolygonSlicer> polygon(new CSGTreePolygonSlicer());
    const int meshes = polygon->isApplicable(scene);
    bool usePolygon = false;
    switch (s.slicing_algorithm) {
    case SVGSlicer::e_AutoSelect:
      if (meshes >= 0) {
        std::cerr << "Polygonal slicer able to run, reported " << meshes << " mesh primitives." << std::endl;
        usePolygon = true;
      } else {
        std::cerr << yellow << "Cannot run Polygonal slicer." << gray << std::endl;
        std::cerr << "Trying Discrete slicer instead" << std::endl;
      }
      break;
    case SVGSlicer::e_Polygonal:
      if (meshes < 0) {
        m_Error = true;
        m_ErrorString =
            svgTr("Cannot use polygonal slicer on this model ; please select 'Auto' or 'Discrete' "
                  "slicing algorithms");
        releaseSlicer();
        return;
      }
      usePolygon = true;
      break;
    default:
      break;
    }
    if (usePolygon) {
      *polygon->fpMMPerInt() = s.pixel_size_mm;
      m_UsesPolygonSlicer = true;
      m_SlicerStep =
          polygon->start(m_SlicingPlanner->getSlicingPlan(), scene, CSGTreeVisitor::bbox(scene).mins);
      m_Slicer = LibOrn::Memory::Pointer::AutoPtr<Slicer>(polygon);
    } else {
      startDexelSlicer();
    }
    m_State = e_Slicing;
  } catch (const LibOrn::Errors::Fatal &e) {
    fail(e.message());
  }
}

void SVGSlicerProcessor::startDexelSlicer()
{
  const SVGSlicer &s = *m_SVGService;
  LibOrn::Memory::Pointer::AutoPtr<CSGTreeDexelSlicer> dexel(new CSGTreeDexelSlicer());
  m_UsesPolygonSlicer = false;
  m_SlicerStep = dexel->start(s.pixel_size_mm, m_SlicingPlanner->getSlicingPlan(), m_Scene, m_TightBox,
                              m_ProcessingBox, false, 0.0f, s.tile_size_mm);
  m_Slicer = LibOrn::Memory::Pointer::AutoPtr<Slicer>(dexel);
}

std::optional<ApplicationServiceProcessor::t_SlicedContours> SVGSlicerProcessor::stepSlicer()
{
  using namespace LibOrn::CppHelpers::Console;
  orn_check_throw(!m_Slicer.isNull() && m_SlicerStep != nullptr);
  bool finished = false;
  try {
    finished = m_Slicer->step(m_SlicerStep);
  } catch (const LibOrn::Errors::Fatal &e) {
    // A defective mesh stops the polygon slicer; when the user let the
    // service choose, the dexel slicer takes over.
    if (!m_UsesPolygonSlicer || m_SVGService->slicing_algorithm != SVGSlicer::e_AutoSelect) {
      throw;
    }
    std::cerr << yellow << "Cannot run Polygonal slicer." << gray << " (" << e.message() << ")" << std::endl;
    std::cerr << "Trying Discrete slicer instead" << std::endl;
    m_Slicer->done(&m_SlicerStep);
    startDexelSlicer();
    return std::nullopt;
  }
  if (!finished) {
    return std::nullopt;
  }
  return t_SlicedContours(std::any(m_Slicer->m_Contours), std::any(*m_Slicer->fpMMPerInt()));
}

void SVGSlicerProcessor::prepareProcess(const t_SlicedContours &contours)
{
  m_Contours = std::any_cast<const Slicer::t_SliceContours &>(contours.first);
  m_MaxContourY = SVGSlicerFiles::maxContourY(m_Contours);
  m_State = e_Processing;
  m_ProcessStage = 1;
  m_CurrentSlice = 0;
  releaseSlicer();
}

std::any SVGSlicerProcessor::stepProcess()
{
  if (makeSVG()) {
    return std::any(m_SlicePolygons);
  }
  return std::any();
}

bool SVGSlicerProcessor::makeSVG()
{
  if (m_OutputPath.empty()) {
    return true;
  }
  if (m_ProcessStage != 1) {
    throw LibOrn::Errors::Fatal("Unknown step when producing SVG");
  }
  m_NumSlices = int(m_Contours.size());
  if (m_CurrentSlice < m_NumSlices) {
    const int i = m_CurrentSlice++;
    SVGSlicerFiles::t_Layer layer;
    LibOrn::Geometry::AAB<2, float> box;
    if (SVGSlicerFiles::convertLayer(m_Contours[i], m_SVGService->pixel_size_mm, m_MaxContourY, layer, box)) {
      m_SVGBox.addBox(box);
      m_SlicePolygons.push_back(std::move(layer));
    }
    return false;
  }
  m_CurrentSlice = 0;
  m_State = e_Idle;
  m_ProcessStage = 0;
  return true;
}

void SVGSlicerProcessor::prepareSave(const std::any &polygons)
{
  m_SlicePolygons = std::any_cast<const t_Polygons &>(polygons);
  m_State = e_Saving;
  if (m_OutputPath.empty()) {
    return; // no file, so no folder either
  }
  if (m_Service->m_Application != nullptr && m_Service->m_Application->environment() != nullptr) {
    m_Name = m_Service->m_Application->environment()->getFileName();
  }
  if (m_Name.empty()) {
    m_Name = "model"; // no script named the scene
  }
  m_Folder = SVGSlicerFiles::sliceFolder(m_OutputPath, m_Name);
  SVGSlicerFiles::createSliceFolder(m_Folder);
}

void SVGSlicerProcessor::stepSave()
{
  save();
  m_State = e_Idle;
  m_ProcessStage = 0;
  m_Done = true;
}

void SVGSlicerProcessor::save()
{
  if (m_SlicePolygons.empty() || m_Folder.empty()) {
    return;
  }
  std::vector<LibOrn::Math::Tuple<float, 3>> colors(size_t(SVGSlicer::c_NumBrushes));
  const ServiceHost *host = m_Service->m_Application;
  for (int b = 0; b < SVGSlicer::c_NumBrushes; ++b) {
    colors[size_t(b)] = host != nullptr ? host->brushColor(b) : ServiceHost::defaultBrushColor(b);
  }
  SVGSlicerFiles::t_Style style;
  style.strokeWidths = m_SVGService->stroke_width_px;
  style.colors = colors.data();
  m_NumSaved = SVGSlicerFiles::saveSlices(m_Folder, m_Name, m_SlicePolygons, m_SVGBox, style, m_NumSaved);
}

void SVGSlicerProcessor::manageFatalError(const LibOrn::Errors::Fatal &error)
{
  using namespace LibOrn::CppHelpers::Console;
  m_Error = true;
  m_ErrorString = error.message();
  std::cerr << red << m_ErrorString << gray << std::endl;
}

int SVGSlicerProcessor::numProcessingSteps()
{
  return CSGTreeDexelSlicer::staticNumProcessingSteps() + 2;
}

int SVGSlicerProcessor::currentProcessingStep()
{
  switch (m_State) {
  case e_Slicing:
    return (!m_Slicer.isNull() && m_SlicerStep != nullptr) ? m_Slicer->currentProcessingStep(m_SlicerStep)
                                                           : 0;
  case e_Processing:
    return CSGTreeDexelSlicer::staticNumProcessingSteps();
  case e_Saving:
    return CSGTreeDexelSlicer::staticNumProcessingSteps() + 1;
  default:
    return 0;
  }
}

std::string SVGSlicerProcessor::currentProcessStepDescription()
{
  switch (m_State) {
  case e_Slicing:
    return (!m_Slicer.isNull() && m_SlicerStep != nullptr)
               ? m_Slicer->currentProcessStepDescription(m_SlicerStep)
               : std::string();
  case e_Processing:
    return "contouring";
  case e_Saving:
    return "saving";
  default:
    return std::string();
  }
}

double SVGSlicerProcessor::currentProcessStepProgress()
{
  switch (m_State) {
  case e_Slicing:
    return (!m_Slicer.isNull() && m_SlicerStep != nullptr)
               ? m_Slicer->currentProcessStepProgress(m_SlicerStep)
               : 1.0;
  case e_Processing:
    return MakeSVGProgress();
  case e_Saving:
    return SaveProgress();
  default:
    return 1.0;
  }
}

double SVGSlicerProcessor::MakeSVGProgress() const
{
  orn_check_throw(m_State == e_Processing);
  return (m_ProcessStage == 1 && m_NumSlices > 0) ? double(m_CurrentSlice) / double(m_NumSlices) : 0.0;
}

double SVGSlicerProcessor::SaveProgress() const
{
  // Nothing to write counts as written.
  return m_SlicePolygons.empty() ? 1.0 : double(m_NumSaved) / double(m_SlicePolygons.size());
}
