// The filament job: construction and its checks, the choice and the steps
// of the slicer, the tool-path stage, failures and progress (the writing of
// the output is in FilamentSlicerProcessorSaving.cpp).

#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"

#include "libfdm/BridgeSupportsFDM.h"
#include "libfdm/FilamentSlicer/BedFit.h"
#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/FilamentSlicerCavity.h"
#include "libfdm/OverhangDetectorFDM.h"
#include "libfdm/RibSupportsFDM.h"
#include "libfdm/WingsSupportsFDM.h"

#include "libservices/Localization.h"

#include "libfdm/FDMInfillerFactory.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/EmptyScene.h"
#include "libslicer/CSGTreeDexelSlicer.h"
#include "libslicer/CSGTreePolygonSlicer.h"
#include "libslicer/CurvedSlicing.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/System/Parallel.h"
#include "LibOrn/System/Time.h"

#include <cmath>
#include <iostream>
#include <locale>
#include <sstream>

using LibOrn::CppHelpers::Console::cyan;
using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::green;
using LibOrn::CppHelpers::Console::yellow;
using LibOrn::Errors::Fatal;

namespace {

// Signed, so that m_StartTime_ms can hold -1 for a job whose clock has not started.
int64_t nowMs()
{
  return int64_t(LibOrn::System::Time::milliseconds());
}

// The scene's box with the bed part offset against the bed, as measured
// before slicing: why it is larger, or empty.
std::string sceneLargerThanBed(const FilamentSlicer &s, const LibOrn::Geometry::AAB<3, float> &tight)
{
  // Only the first axis that fails is named, x before y before z, and the bed offset counts on x
  // and y alone. With a 200 mm bed and a 10 mm offset, a part 195 mm long gives 205 and is
  // reported, while one of 190 mm gives exactly 200 and passes.
  const auto ext = tight.maxs - tight.mins;
  std::ostringstream why;
  // The classic locale keeps a point as the decimal mark and no digit grouping, whatever the
  // program's global locale is.
  why.imbue(std::locale::classic());
  if (ext[0] + s.bed_part_offset_x_mm > s.bed_size_x_mm) {
    why << "the part measures " << ext[0] << " mm along x, more than bed_size_x_mm " << s.bed_size_x_mm
        << " less bed_part_offset_x_mm " << s.bed_part_offset_x_mm;
  } else if (ext[1] + s.bed_part_offset_y_mm > s.bed_size_y_mm) {
    why << "the part measures " << ext[1] << " mm along y, more than bed_size_y_mm " << s.bed_size_y_mm
        << " less bed_part_offset_y_mm " << s.bed_part_offset_y_mm;
  } else if (ext[2] > s.bed_size_z_mm) {
    why << "the part measures " << ext[2] << " mm along z, more than bed_size_z_mm " << s.bed_size_z_mm;
  }
  return why.str();
}

} // namespace

FilamentSlicerProcessor::FilamentSlicerProcessor(FilamentSlicer *service, const SlicingPlan *plan,
                                                 const t_Box &processing, const t_Box &tight,
                                                 const std::string &output)
    : ServiceJob(service, output), m_FilamentSlicer(service), m_ProcessingBox(processing),
      m_SlicingPlan(plan), m_TightBox(tight)
{
  m_ErrorString = tr("No error");
  m_State = e_Slicing;
  showWritingProgress();
  // The null test must stay first, since the second operand reads through the plan.
  if (plan == nullptr || plan->m_Slices.empty()) {
    fail(tr("Planner failed to compute a slicing plan"), e_Quiet);
    return;
  }
  // The check below judges the settings as this call leaves them, so the two keep this order.
  ToolpathProcessor::applyPreconditions(service);
  const std::string why = ToolpathProcessor::checkPreconditions(service);
  if (!why.empty()) {
    fail(tr(why));
  }
}

FilamentSlicerProcessor::~FilamentSlicerProcessor()
{
  m_Previewers.clear(); // they read the layers and the box
  // Reached with a slicer only when the job is dropped before its slicing ends: stepSlicer()
  // closes the step and clears m_Slicer itself. The step has to be closed while its slicer still
  // exists.
  if (!m_Slicer.isNull() && m_SlicerStep != nullptr) {
    m_Slicer->done(&m_SlicerStep);
  }
  if (!m_Processor.isNull()) {
    m_Processor->done(&m_ProcessorStep);
  }
  // The writers' own destruction closes and removes a file being written;
  // they go before the layers they read.
  m_MachineCodeWriter.reset();
  m_GCodeWriter = nullptr;
}

// ---- Slicing ----------------------------------------------------------------------------

void FilamentSlicerProcessor::prepareSlicer(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene)
{
  // The clock starts before the checks and is not reset by a restart with the dexel slicer, so the
  // reported time includes a polygon attempt that failed.
  m_StartTime_ms = nowMs();
  m_Scene = scene;
  m_State = e_Slicing;
  FilamentSlicer &s = *m_FilamentSlicer;
  // A scene with a box but no material (a part minus a larger one) has an
  // empty tight box: nothing to slice either.
  if (scene.isNull() || CSGTreeVisitor::bbox(scene).isEmpty() || m_TightBox.isEmpty()) {
    fail(withEmptySceneCause(tr("Nothing to slice!"), scene));
    return;
  }
  if (m_Error) {
    return; // the job is not stepped: its error stands
  }
  // Refused before any work: the writer only checks the extruder below 64.
  if ((s.gen_supports || s.gen_inner_supports) && s.support_extruder >= s.extruder_count) {
    fail("Setting 'support_extruder' is " + std::to_string(s.support_extruder) + " but the printer has " +
         std::to_string(s.extruder_count) + " extruder(s)");
    return;
  }
  // Only noted here, not a failure: warnOfBedExcess() reports it once the layers exist.
  m_SceneLargerThanBed = sceneLargerThanBed(s, m_TightBox);
  if (scene->hasErrors()) {
    fail(tr("Nothing to slice!") + " (" + tr("script contains error(s)") + ")");
    return;
  }
  const std::string cavity = cavityBrushProblem(s, CSGTreeVisitor::brushes(scene));
  if (!cavity.empty()) {
    fail(cavity);
    return;
  }
  std::cerr << "slicing for printer '" << green << s.currentPrinterName() << gray << "'" << std::endl;
  LibOrn::System::Time::Timer timer("slicing and tool paths");
  // True only when the automatic choice picks the polygon slicer. It stays false when the setting
  // asks for that slicer by name, and manageFatalError() relies on this to retry the first case
  // and not the second.
  m_Polygonal = false;
  try {
    LibOrn::Memory::Pointer::AutoPtr<CSGTreePolygonSlicer> polygon(new CSGTreePolygonSlicer());
    // A negative count means the polygon slicer cannot take this scene; zero or more is the number
    // of mesh primitives it found.
    const int count = polygon->isApplicable(scene);
    bool usePolygonal = false;
    // This test comes first, so settings that rule out polygonal slicing win even over an explicit
    // choice of it, and the dexel slicer runs.
    if (!s.polygonalSlicingAllowed()) {
      usePolygonal = false;
    } else if (s.slicing_algorithm == FilamentSlicerSettings::e_Polygonal) {
      if (count < 0) {
        fail(tr("Cannot use polygonal slicer on this model ; please select 'Auto' or 'Discrete' slicing "
                "algorithms"),
             e_Quiet);
        return;
      }
      usePolygonal = true;
    } else if (count < 0) {
      std::cerr << yellow << "Cannot run Polygonal slicer." << gray << std::endl
                << "Trying Discrete slicer instead" << std::endl;
    } else {
      std::cerr << "Polygonal slicer able to run, reported " << count << " mesh primitives." << std::endl;
      usePolygonal = true;
      m_Polygonal = true;
    }
    // The contour unit is set before start(), and stepSlicer() reads it back through the same
    // accessor to fill the unit of the slices.
    if (usePolygonal) {
      *polygon->fpMMPerInt() = s.xy_mm_per_int;
      // Stored before start(), so that if start() throws, manageFatalError() finds the slicer and
      // releases it.
      m_Slicer = polygon;
      m_SlicerStep = polygon->start(m_SlicingPlan, m_Scene, m_ProcessingBox.mins);
      showSlicerProgress();
    } else {
      startDiscreteSlicer();
    }
  } catch (const Fatal &e) {
    // This may start the dexel slicer within the same call, so the job can still be slicing,
    // without an error, when prepareSlicer() returns.
    manageFatalError(e);
  }
}

// Lets a Fatal from start() through: both callers, prepareSlicer() and manageFatalError(), catch
// it. Unlike the polygon slicer, this one is given its resolution as xy_mm_per_pixel and needs the
// tight box too.
void FilamentSlicerProcessor::startDiscreteSlicer()
{
  const FilamentSlicer &s = *m_FilamentSlicer;
  LibOrn::Memory::Pointer::AutoPtr<CSGTreeDexelSlicer> dexel(new CSGTreeDexelSlicer());
  m_Slicer = dexel;
  m_SlicerStep = dexel->start(s.xy_mm_per_pixel, m_SlicingPlan, m_Scene, m_ProcessingBox, m_TightBox,
                              s.curved_slicing, s.curved_slicing_slope, s.tile_size_mm);
  showSlicerProgress();
}

// For example "Mesh 12 has 3 holes" is looked up as "Mesh %s has %s holes", then 12 and 3 are put
// back into the translation. One key thus serves every number.
std::string FilamentSlicerProcessor::slicerWarningMessage(const std::string &warnings)
{
  std::string collected;
  size_t at = 0;
  while (at < warnings.size()) {
    size_t end = warnings.find('\n', at);
    if (end == std::string::npos) {
      end = warnings.size();
    }
    const std::string line = warnings.substr(at, end - at);
    // Steps over the newline. A final newline brings the position to the end of the text and adds
    // no empty line; a last line without one is still taken.
    at = end + 1;
    // Digit runs become "%s" in the key and come back, as text, in order.
    std::string key;
    std::vector<std::string> numbers;
    for (size_t i = 0; i < line.size();) {
      if (line[i] >= '0' && line[i] <= '9') {
        size_t j = i;
        while (j < line.size() && line[j] >= '0' && line[j] <= '9') {
          ++j;
        }
        // Kept as text, so leading zeros survive. A decimal such as 0.5 makes two runs and the key
        // "%s.%s".
        numbers.push_back(line.substr(i, j - i));
        key += "%s";
        i = j;
      } else {
        key += line[i++];
      }
    }
    std::string text = tr(key);
    size_t next = 0, pos = 0;
    // A translation with more placeholders than numbers keeps the extra ones.
    while (next < numbers.size() && (pos = text.find("%s", pos)) != std::string::npos) {
      text.replace(pos, 2, numbers[next]);
      pos += numbers[next].size();
      ++next;
    }
    collected += text + "\n";
  }
  return tr("There were some warnings during slicing. This is typically due to problems in the input meshes. "
            "Please check all slices carefully.") +
         "\n\n" + collected;
}

std::optional<t_FilamentSlices> FilamentSlicerProcessor::stepSlicer()
{
  Slicer &slicer = *m_Slicer;
  // False means the slicer has more to do and the caller must step again. The writers' step has
  // the opposite sense: true while more remains.
  if (!slicer.step(m_SlicerStep)) {
    return std::nullopt;
  }
  if (!slicer.m_Warnings.empty()) {
    m_Warning = slicerWarningMessage(slicer.m_Warnings);
    std::cerr << yellow << m_Warning << gray << std::endl;
  }
  slicer.done(&m_SlicerStep);
  // A contour the dexel slicer had to drop leaves a hole filled or a part
  // missing: such a layer is not printed as if it were right.
  if (const CSGTreeDexelSlicer *dexel = dynamic_cast<const CSGTreeDexelSlicer *>(&slicer)) {
    // A dexel run always has m_Polygonal false, so this failure ends the job instead of restarting
    // the slicing.
    if (!dexel->droppedSlices().empty()) {
      throw Fatal("%s", ("Discrete slicer: contours of the model cannot be closed in " +
                         describeLayers(*m_SlicingPlan, dexel->droppedSlices()) +
                         ", which would print wrong.\nRepair the mesh.")
                            .c_str());
    }
  }
  t_FilamentSlices slices;
  slices.contours = slicer.m_Contours;
  const float unit = *slicer.fpMMPerInt();
  slices.unit = unit;
  // Each slicer has its own contour origin. For the polygon slicer, a minimum of 10.07 mm with a
  // unit of 0.05 gives 10.05; floor also rounds negative values down, so -0.12 gives -0.15.
  if (const CSGTreeDexelSlicer *dexel = dynamic_cast<const CSGTreeDexelSlicer *>(&slicer)) {
    slices.origin = dexel->gridOriginMM();
  } else {
    // The polygon slicer counts from the start origin floored to its unit.
    slices.origin = LibOrn::Math::Tuple<float, 2>(float(std::floor(m_ProcessingBox.mins[0] / unit) * unit),
                                                  float(std::floor(m_ProcessingBox.mins[1] / unit) * unit));
  }
  // Ends the use of the reference `slicer`; the contours, unit and origin were taken above for
  // this reason.
  m_Slicer = nullptr;
  return slices;
}

// ---- Tool paths ----------------------------------------------------------------------------

void FilamentSlicerProcessor::prepareProcess(const t_FilamentSlices &slices)
{
  if (m_StartTime_ms < 0) {
    m_StartTime_ms = nowMs();
  }
  // The slicer is gone: its cuts go back before the tool paths start.
  returnFreedMemory();
  const float unit = slices.unit;
  const int planSlices = m_SlicingPlan->numSlices();
  const int sliced = int(slices.contours.size());
  // The polygon slicer leaves out the empty slices below the scene: the
  // output's first slice is the plan's slice `offset`.
  const int offset = std::max(0, planSlices - sliced);
  // Sized for the whole plan before the threads start, so that the parallel loop only fills
  // existing entries.
  m_BrushPolygons.allocate(uint32_t(planSlices));
  m_GridOrigin = LibOrn::Math::Tuple<float, 2>(m_ProcessingBox.mins[0], m_ProcessingBox.mins[1]);
  {
    LibOrn::System::Time::Timer timer("prepareSlice");
    // Each slice writes only its own polygons.
    const FilamentSlicer &settings = *m_FilamentSlicer;
    // Keeps both indexes in range: 12 contours for a plan of 10 give offset 0 and count 10, and
    // the last two are not read.
    const int count = std::max(0, std::min(sliced, planSlices - offset));
    LibOrn::System::Parallel::forEach(count, LibOrn::System::Parallel::defaultThreads(), [&](int i) {
      settings.prepareSlice(unit, slices.origin, m_GridOrigin, slices.contours[uint32_t(i)],
                            m_BrushPolygons[uint32_t(i + offset)]);
    });
  }
  // From here on a Fatal is final, even if the polygon slicer was chosen automatically.
  m_State = e_Processing;
  const FilamentSlicer &s = *m_FilamentSlicer;
  // A generator left null tells the processor's constructor that this kind of support is off.
  LibOrn::Memory::Pointer::AutoPtr<SupportStructure> external, internal;
  if (s.gen_supports) {
    if (s.support_algorithm == 0) {
      external = LibOrn::Memory::Pointer::AutoPtr<SupportStructure>(new BridgeSupportsFDM());
    } else {
      external = LibOrn::Memory::Pointer::AutoPtr<SupportStructure>(new WingsSupportsFDM());
    }
    external->setSettings(m_FilamentSlicer);
  }
  if (s.gen_inner_supports) {
    internal = LibOrn::Memory::Pointer::AutoPtr<SupportStructure>(new RibSupportsFDM());
    internal->setSettings(m_FilamentSlicer);
  }
  m_Processor = LibOrn::Memory::Pointer::AutoPtr<ToolpathProcessor>(
      new ToolpathProcessor(m_FilamentSlicer, external, internal, makeCavity(s)));
  m_Processor->m_OverhangDetector =
      [](float xy, LibOrn::Math::Tuple<float, 2> corner, const t_OverhangDetectorParameters &parameters,
         const ToolpathProcessor::t_Trees &trees, const ToolpathProcessor::t_SlicePaths &surfaces,
         const SlicingPlan *plan, std::vector<t_overhang_point> &points, bool inside) {
        OverhangDetectorFDM detector(xy, corner, parameters);
        detector.run(trees, surfaces, plan, points, inside);
      };
  m_Processor->m_SupportExtruder = s.support_extruder;
  m_Processor->m_InfillerFactory = fdmInfillerFactory(s);
  if (const CurvedSlicingPlan *curved = dynamic_cast<const CurvedSlicingPlan *>(m_SlicingPlan)) {
    // The field's own range: the slicer may have raised it above the part.
    m_CurvedField = curvedFieldOnGrid(*curved, curved->fieldHeightMM(), m_ProcessingBox, m_CurvedValues);
    // The processor holds a pointer to this member, whose values in turn point into
    // m_CurvedValues, so neither may be changed or refilled while it runs.
    m_Processor->m_CurvedHeightField = &m_CurvedField;
  }
  m_ProcessorStep = m_Processor->start(m_BrushPolygons, m_ProcessingBox, m_TightBox, m_SlicingPlan);
  showToolpathProgress();
  m_UsedBrushes.clear();
  for (uint32_t i = 0; i < m_BrushPolygons.size(); ++i) {
    for (const auto &kv : m_BrushPolygons[i]) {
      m_UsedBrushes.insert(kv.first);
    }
  }
}

std::optional<FilamentSlicerProcessor::t_Processed> FilamentSlicerProcessor::stepProcess()
{
  orn_assert(m_State == e_Processing);
  if (!m_Processor->step(m_ProcessorStep)) {
    return std::nullopt;
  }
  m_Processor->done(&m_ProcessorStep);
  m_SlicingTime_ms = nowMs() - m_StartTime_ms;
  const int64_t t = m_SlicingTime_ms;
  // For example 3723004 ms prints as 1h 2m 3s 4ms.
  std::cerr << cyan << "complete slicing done in " << t / 3600000 << "h " << (t % 3600000) / 60000 << "m "
            << (t % 60000) / 1000 << "s " << t % 1000 << "ms" << gray << std::endl;
  m_UsedExtruders.clear();
  // Negative means not known yet; copyWriterFigures() sets the real time after a G-code file is
  // written.
  m_PrintTime_sec = -1.0f;
  const auto &box = m_Processor->m_ContoursBox;
  const float s = m_FilamentSlicer->xy_mm_per_int;
  // The middle of the processor's contours, in mm, not that of the scene's box. It must be set
  // before warnOfBedExcess(), which derives the bed shift from it.
  m_PrintCenter = LibOrn::Math::Tuple<float, 2>(s * float((box.mins[0] + box.maxs[0]) / 2),
                                                s * float((box.mins[1] + box.maxs[1]) / 2));
  t_Processed layers = m_Processor->m_Layers;
  m_SupportStructure = m_Processor->m_ExternalSupports; // the preview shows it
  m_Processor = nullptr;
  warnOfBedExcess(layers);
  return layers;
}

LibOrn::Math::Tuple<float, 2> FilamentSlicerProcessor::modelAtBedCentre() const
{
  // Subtracting moves the print the positive way: with the print's centre at 50, an offset of 10
  // and a 200 mm bed, model x 40 lands on the bed's centre at 100, and the print's centre at 110.
  const FilamentSlicer &s = *m_FilamentSlicer;
  return LibOrn::Math::Tuple<float, 2>(m_PrintCenter[0] - s.bed_part_offset_x_mm,
                                       m_PrintCenter[1] - s.bed_part_offset_y_mm);
}

void FilamentSlicerProcessor::warnOfBedExcess(const t_Processed &layers)
{
  const FilamentSlicer &s = *m_FilamentSlicer;
  t_BedPlacement bed;
  bed.xyMMPerInt = s.xy_mm_per_int;
  bed.sizeX = s.bed_size_x_mm;
  bed.sizeY = s.bed_size_y_mm;
  bed.sizeZ = s.bed_size_z_mm;
  bed.circular = s.bed_circular;
  const LibOrn::Math::Tuple<float, 2> centre = modelAtBedCentre();
  bed.shiftX = bed.sizeX / 2.0 - double(centre[0]);
  bed.shiftY = bed.sizeY / 2.0 - double(centre[1]);
  std::string excess = bedExcess(layers, bed);
  // What the paths themselves exceed takes precedence; the note made before slicing is used only
  // when they all fit.
  if (excess.empty()) {
    excess = m_SceneLargerThanBed;
  }
  if (excess.empty()) {
    return;
  }
  const std::string warning = tr("Geometry exceeds bed size!") + " (" + excess + ")";
  std::cerr << yellow << "[FilamentSlicer] " << warning << gray << std::endl;
  // After the slicer's repairs, which the window shows too.
  m_Warning += (m_Warning.empty() ? "" : "\n\n") + warning;
}

t_CurvedHeightField FilamentSlicerProcessor::curvedFieldOnGrid(const CurvedSlicingPlan &plan,
                                                               double slicedHeightMM, const t_Box &processing,
                                                               std::vector<uint32_t> &values)
{
  values.clear();
  t_CurvedHeightField field;
  const int res = plan.resolution();
  const double p = plan.m_PixelSizeMM;
  const double processingHeight = double(processing.maxs[2]) - double(processing.mins[2]);
  // Written as negated comparisons so that NaN is refused as well. The field returned is then
  // empty and `values` stays cleared.
  if (res == 0 || !(p > 0.0) || !(processingHeight > 0.0)) {
    return field;
  }
  // Converts between the two height ranges. With 12 mm sliced and a 10 mm box the scale is 1.2: a
  // raw value at half range, 6 mm, becomes 0.6 of the box, again 6 mm.
  const double scale = slicedHeightMM / processingHeight;
  const double ox = double(processing.mins[0]), oy = double(processing.mins[1]);
  // Far enough to reach the plan's last pixel from the grid's origin.
  auto cells = [&](double planOrigin, double gridOrigin) {
    // A plan from 5 mm with 10 pixels of 0.5 mm, seen from a grid origin at 4 mm, needs (5 + 5 -
    // 4) / 0.5 = 12 cells. At least one cell is kept when the plan ends before the grid's origin.
    return std::max(1, int(std::ceil((planOrigin + double(res) * p - gridOrigin) / p)));
  };
  const int w = cells(double(plan.m_Origin.x), ox);
  const int h = cells(double(plan.m_Origin.y), oy);
  values.resize(size_t(w) * size_t(h));
  for (int j = 0; j < h; ++j) {
    // The half cell samples at the centre. Floor, unlike a plain cast, keeps cells before the
    // plan's origin negative: -1.5 becomes -2, not -1.
    const int py = int(std::floor((oy + (j + 0.5) * p - double(plan.m_Origin.y)) / p));
    for (int i = 0; i < w; ++i) {
      const int px = int(std::floor((ox + (i + 0.5) * p - double(plan.m_Origin.x)) / p));
      values[size_t(j) * size_t(w) + size_t(i)] =
          uint32_t(std::lround(double(plan.heightAt(px, py)) * scale));
    }
  }
  field.width = w;
  field.height = h;
  field.cellSizeMM = p;
  // Taken after the last resize; any later change of the vector's size may leave this pointer
  // dangling.
  field.values = values.data();
  return field;
}

// ---- Failures and progress -------------------------------------------------------------------------

void FilamentSlicerProcessor::manageFatalError(const Fatal &error)
{
  // Recorded before the retry is decided, so the polygon slicer's reason is passed on even when
  // the restart then clears the error.
  fail(tr(error.message()), echoOf(error));
  // Only a failure of the automatically chosen polygon slicer is retried,
  // with the dexel slicer; a failure of any later stage is the job's error,
  // and so is a stop at the time bound.
  if (!m_Polygonal || m_State != e_Slicing || pastItsTimeBound()) {
    return;
  }
  std::cerr << "Restarting with discrete slicer." << std::endl;
  m_Done = false;
  m_Error = false;
  m_ErrorString = tr("No error");
  // Cleared before the new start, so that a failure of the dexel slicer cannot lead to another
  // restart.
  m_Polygonal = false;
  if (!m_Slicer.isNull() && m_SlicerStep != nullptr) {
    m_Slicer->done(&m_SlicerStep);
  }
  m_Slicer = nullptr;
  // Caught here because this function is itself called from a catch block, whose own try no longer
  // covers it.
  try {
    startDiscreteSlicer();
  } catch (const Fatal &e) {
    fail(tr(e.message()), echoOf(e));
  }
}

void FilamentSlicerProcessor::showSlicerProgress()
{
  // Reads m_Slicer and m_SlicerStep, so it must be called after both are set, and again after a
  // restart, to follow the new slicer.
  setSubSteps({engineSubSteps(m_Slicer->numProcessingSteps(), m_Slicer, m_SlicerStep, 1.0)});
  runSubStep(0);
}

void FilamentSlicerProcessor::showToolpathProgress()
{
  // The number of steps is asked for the step just started, so start() must come first.
  setSubSteps(
      {engineSubSteps(m_Processor->numProcessingSteps(m_ProcessorStep), m_Processor, m_ProcessorStep, 1.0)});
  runSubStep(0);
}
