#include "libfdm/FilamentSlicer/FilamentSlicer.h"

#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"

#include "libcellular/DensityFields.h"

#include "libservices/Environment.h"
#include "libservices/Localization.h"
#include "libservices/ServiceRegistry.h"

#include "BrivoInterface/PluginKinds.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelBuffer.h"
#include "libcsgtree/CSGTreeVisitor.h"
#include "libslicer/CSGTreePolygonSlicer.h"
#include "libslicer/CSGTreePolygonSlicer_CSGScene.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::yellow;

namespace {

// The printer the service selects when none was used before.
const char *const c_DefaultPrinter = "Ultimaker2";
// The side of the frame in which the scene's tight box is measured.
const int c_BoxResolution = 256;

// An index stored as text; `fallback` when the text is not a whole number.
int storedIndex(const std::string &text, int fallback)
{
  char *end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end == text.c_str() || value < 0 || value > 1000000) {
    return fallback;
  }
  return int(value);
}

const ServiceRegistration s_FilamentSlicerRegistration("FilamentSlicer", 1, [](ServiceHost *host) {
  return ServiceRegistry::t_ServicePtr(new FilamentSlicer(host));
});

} // namespace

FilamentSlicer::FilamentSlicer(ServiceHost *application)
    : FilamentSlicerSettings(StaticLocalization::language(), application->settingsFileName(),
                             application->version(), application->filamentMetricsName(),
                             application->serviceMode()),
      ApplicationService(application)
{
  m_ServiceName = "FilamentSlicer";
  m_ShortName = "Slice to GCode";
  m_Description = "Produces instructions for 3D printing [.gcode]";
  m_Group = "Printer slicers";
  m_FileExtension = "gcode";

  std::string printers, profile, material;
  if (application->environment() != nullptr) {
    printers = application->environment()->getSettingValue("last_used_printers");
    profile = application->environment()->getSettingValue("selected_profile");
    material = application->environment()->getSettingValue("selected_material");
  }
  std::istringstream in(printers);
  std::string name;
  while (std::getline(in, name, ',')) {
    // A hand-edited list may hold empty entries: they name no printer.
    if (!name.empty()) {
      m_LastUsedPrinters.push_back(name);
    }
  }
  // A script in service mode runs with the user's custom settings or not
  // at all; the window shows the profile instead of a refused file.
  m_RefusedCustomSettingsFail = application->serviceMode();
  if (m_LastUsedPrinters.empty()) {
    selectPrinter(c_DefaultPrinter);
  } else {
    // A printer remembered from an earlier run may be gone or broken
    // since: the program still starts, with the default printer.
    m_SelectedProfile = storedIndex(profile, 0);
    m_SelectedMaterial = storedIndex(material, 0);
    selectPrinterOrFallBack(m_LastUsedPrinters.front(), c_DefaultPrinter);
  }
}

FilamentSlicer::~FilamentSlicer()
{
  if (m_Application != nullptr && m_Application->environment() != nullptr) {
    Environment &env = *m_Application->environment();
    if (!m_LastUsedPrinters.empty()) {
      std::string joined;
      for (size_t i = 0; i < m_LastUsedPrinters.size(); ++i) {
        joined += (i > 0 ? "," : "") + m_LastUsedPrinters[i];
      }
      env.saveSettingValue("last_used_printers", joined);
    }
    // Through the environment, which rewrites the per-user file at shutdown.
    env.saveSettingValue("selected_profile", std::to_string(m_SelectedProfile));
    env.saveSettingValue("selected_material", std::to_string(m_SelectedMaterial));
  }
}

bool FilamentSlicer::afterSelectedPrinterChanged()
{
  const bool ok = MetricsFDM::afterSelectedPrinterChanged();
  // The printer in use goes first in the list of recent printers.
  const std::string name = currentPrinterName();
  if (m_CurrentPrinter >= 0) {
    for (auto it = m_LastUsedPrinters.begin(); it != m_LastUsedPrinters.end();) {
      it = *it == name ? m_LastUsedPrinters.erase(it) : it + 1;
    }
    m_LastUsedPrinters.insert(m_LastUsedPrinters.begin(), name);
    if (int(m_LastUsedPrinters.size()) > m_MaxRememberedPrinters) {
      m_LastUsedPrinters.resize(size_t(m_MaxRememberedPrinters));
    }
  }
  return ok;
}

void FilamentSlicer::setStringValue(const std::string &key, const std::string &text, bool plain)
{
  MetricsFDM::setStringValue(key, text, plain);
}

void FilamentSlicer::saveApplicationSettings()
{
  if (m_SelectedProfile == int(m_Profiles.size())) {
    saveCustomSettings("", "");
  }
}

// ---- What the program asks ------------------------------------------------------------------

bool FilamentSlicer::pluginLists(t_ServicePluginLists &lists)
{
  lists.settings = this;
  lists.infillers = &m_InfillerPlugins;
  lists.machineCode = &m_MachineCodePlugins;
  lists.postProcessing = &m_PostProcessingPlugins;
  lists.postProcessingStates = &m_PostProcessingPluginStates;
  lists.pathPreviewers = &m_PathPreviewerPlugins;
  return true;
}

bool FilamentSlicer::loadSettingsFile(const std::string &path)
{
  loadCheckedCustomSettings(path);
  return true;
}

bool FilamentSlicer::openFileDialog(const std::string &folder, const std::vector<std::string> &patterns,
                                    std::string &chosen)
{
  if (m_Application == nullptr) {
    return false;
  }
  chosen = m_Application->openFileDialog(StaticLocalization::getTranslation("Open File"), folder, patterns);
  return true;
}

// ---- Scene hooks -------------------------------------------------------------------------

BrivoInterface::IMachineCodePlugin *FilamentSlicer::machineCodePlugin() const
{
  const int k = output_machine_code;
  return k >= 1 && size_t(k) <= m_MachineCodePlugins.size() ? m_MachineCodePlugins[size_t(k - 1)] : nullptr;
}

std::string FilamentSlicer::getFileExtension() const
{
  const BrivoInterface::IMachineCodePlugin *plugin = machineCodePlugin();
  return plugin != nullptr ? plugin->fileExtension() : ApplicationService::getFileExtension();
}

bool FilamentSlicer::hasSceneRoot() const
{
  return m_Application != nullptr && !m_Application->sceneRoot().isNull();
}

bool FilamentSlicer::sceneBoxEmpty() const
{
  return m_Application == nullptr || m_Application->sceneBoxEmpty();
}

void FilamentSlicer::onDensityFieldButton(int brush, bool cover)
{
  if (!hasSceneRoot()) {
    return;
  }
  const std::string n = std::to_string(brush);
  auto value = [this](const std::string &key) -> float {
    float v = 0.0f;
    const auto record = getSetting(key);
    if (!record.isNull()) {
      EnumerableSettings::Setting(record).getValue(v);
    }
    return v;
  };
  auto flag = [this](const std::string &key) -> bool {
    bool v = false;
    const auto record = getSetting(key);
    if (!record.isNull()) {
      EnumerableSettings::Setting(record).getValue(v);
    }
    return v;
  };
  const auto infill = getSetting("infill_percentage_" + n);
  if (infill.isNull()) {
    return;
  }
  t_DensityGrid grid;
  LibOrn::Geometry::AAB<3, float> box;
  try {
    if (cover) {
      compute_cover_density_field(m_Application->sceneRoot(), brush, value("cover_thickness_mm_" + n),
                                  value("cover_density_crust_mm_" + n), value("infill_percentage_" + n),
                                  value("cover_density_max_density_" + n), grid, box);
    } else {
      compute_distance_density_field(m_Application->sceneRoot(), brush,
                                     value("distance_density_crust_mm_" + n), value("infill_percentage_" + n),
                                     value("distance_density_max_density_" + n),
                                     flag("distance_xy_only_" + n), flag("distance_outside_" + n), grid, box);
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    std::cerr << yellow << "[FilamentSlicer] density field of brush " << brush << ": " << e.message() << gray
              << std::endl;
    return;
  }
  EnumerableSettings::t_Field field;
  field.allocate(grid.xsize(), grid.ysize(), grid.zsize());
  const size_t cells = size_t(grid.xsize()) * grid.ysize() * grid.zsize();
  for (size_t i = 0; i < cells; ++i) {
    const unsigned char b = grid.raw()[i][0];
    field.raw()[i] = LibOrn::Math::Tuple<unsigned char, 4>(b, b, b, b);
  }
  infill->editRare().field = field;
  infill->editRare().field_box_mm = box;
}

void FilamentSlicer::onOverhangsButton()
{
  const auto points = getSetting("overhang_points");
  if (points.isNull() || points->rare().overhang_points.empty()) {
    const std::string text = StaticLocalization::getTranslation("Slice at least once before doing this");
    std::cerr << yellow << text << gray << std::endl;
    if (m_Application != nullptr) {
      m_Application->showViewMessage(StaticLocalization::getTranslation("Select the points to support"), text,
                                     false);
    }
    return;
  }
  if (m_Application != nullptr) {
    m_Application->openSettingEditor(ServiceHost::e_SupportPointsEditor, points);
  }
}

void FilamentSlicer::onOptimizeLayerHeightsButton()
{
  const auto layer = getSetting("z_layer_height_mm");
  if (layer.isNull() || m_Application == nullptr) {
    return;
  }
  // The editor goes first: it hosts the optimiser's window, which shows the
  // run's progress and then writes its layers into the setting.  Without a
  // view the run goes on alone.
  m_Application->openSettingEditor(ServiceHost::e_PerLayerEditor, layer);
  if (!layer->rare().optimizer.isNull()) {
    layer->rare().optimizer->start(m_Application->sceneRoot(), layer);
  }
}

// ---- Starting a job --------------------------------------------------------------------------

std::pair<FilamentSlicer::t_Box, FilamentSlicer::t_Box>
FilamentSlicer::getProcessingAndTightBoxes(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene) const
{
  // Nothing to frame: both boxes empty (the job then reports it).
  if (scene.isNull() || CSGTreeVisitor::bbox(scene).isEmpty()) {
    return std::make_pair(t_Box(), t_Box());
  }
  t_Box tight, processing;
  // A scene the polygon slicer cuts is measured on its meshes: exact, and
  // no GPU work, which such a job then never needs.
  t_Box primitives;
  const bool polygonal = polygonalSlicingAllowed() && CSGTreePolygonSlicer().isApplicable(scene) >= 0;
  if (polygonal && measureSceneBoxes(scene, tight, primitives)) {
    if (!tight.isEmpty()) {
      // As the GPU measures it: one depth unit of the frame beyond the
      // surfaces in z, so that a layer whose middle meets a flat top
      // exactly is sliced just below it.
      const float unit = (primitives.maxs[2] - primitives.mins[2] + 2.0f) / float(1 << 24);
      tight.mins[2] -= unit;
      tight.maxs[2] += unit;
    }
    processing = Dexel::squareFrame(tight, primitives);
    return std::make_pair(processing, tight);
  }
  // On the lists the dexel slicer's tiles take: a curved run reads them on
  // the GPU, sorted.
  DexelBuffer::measureScene(scene, tight, processing, nullptr, c_BoxResolution,
                            curved_slicing ? DexelBuffer::e_SortedLists : DexelBuffer::e_PushedLists);
  return std::make_pair(processing, tight);
}

double FilamentSlicer::farthestValue(const std::string &key, double stored) const
{
  // A brush nothing asked for has no record yet and holds no per-layer
  // values: its variable is its value.  Looking its key up would make the
  // records of the whole brush, for each of the 256.
  const auto filed = filedSettings().find(key);
  if (filed == filedSettings().end()) {
    return stored;
  }
  const t_setting_nfo *record = filed->second.raw();
  // Per-layer values replace the stored one, and lie between their keys.
  double farthest = record->key_values.empty() ? EnumerableSettings::valueAtHeight(0.0, *record) : 0.0;
  for (const auto &k : record->key_values) {
    if (std::isnan(k.second)) {
      return k.second;
    }
    if (std::fabs(k.second) > std::fabs(farthest)) {
      farthest = k.second;
    }
  }
  return farthest;
}

JobSize FilamentSlicer::jobSize(const t_Box &tight) const
{
  JobSize size(m_ServiceName);
  if (tight.isEmpty()) {
    return size;
  }
  const auto ext = tight.maxs - tight.mins;
  // A circular bed's diameter is its x size, both ways.
  size.withinBed("bed_size_x_mm", bed_size_x_mm, "x", ext[0])
      .withinBed(bed_circular ? "bed_size_x_mm" : "bed_size_y_mm",
                 bed_circular ? bed_size_x_mm : bed_size_y_mm, "y", ext[1])
      .withinBed("bed_size_z_mm", bed_size_z_mm, "z", ext[2])
      .layers("z_layer_height_mm", z_layer_height_mm, ext[2])
      .pixelsPerLayer("xy_mm_per_pixel", xy_mm_per_pixel, ext[0], ext[1]);
  if (add_raft) {
    size.raftLayers("raft_layers", raft_layers);
  }
  for (int b = 0; b < c_NumBrushes; ++b) {
    const std::string key = "contour_offset_mm_" + std::to_string(b);
    size.contourOffset(key, farthestValue(key, brushes[size_t(b)].contour_offset_mm));
  }
  // A nozzle has no upper bound of its own (large-format printers carry
  // nozzles of many millimetres); one wider than the bed's narrowest side
  // (a side of size 0 bounds nothing) prints nothing.
  const bool alongX =
      bed_circular || !(bed_size_y_mm > 0.0f) || (bed_size_x_mm > 0.0f && bed_size_x_mm <= bed_size_y_mm);
  int finest = 0;
  const int extruders = std::max(1, std::min(extruder_count, int(c_NumExtruders)));
  for (int e = 0; e < extruders; ++e) {
    size.narrowerThanBed("nozzle_diameter_mm_" + std::to_string(e), nozzle_diameter_mm[e],
                         alongX ? "bed_size_x_mm" : "bed_size_y_mm", alongX ? bed_size_x_mm : bed_size_y_mm,
                         c_MaxMachineSizeMM);
    if (nozzle_diameter_mm[e] < nozzle_diameter_mm[finest]) {
      finest = e;
    }
  }
  size.beadCellsPerLayer("nozzle_diameter_mm_" + std::to_string(finest), nozzle_diameter_mm[finest], ext[0],
                         ext[1]);
  return size;
}

void FilamentSlicer::startPlanner(const t_Box &tight)
{
  jobSize(tight).throwIfRefused();
  m_Planner = makePlanner(tight);
}

LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> FilamentSlicer::start(const SlicingPlan *plan,
                                                                                    const t_Box &processing,
                                                                                    const t_Box &tight,
                                                                                    const std::string &output)
{
  saveApplicationSettings();
  if (plan == nullptr) {
    startPlanner(tight);
    plan = m_Planner->getSlicingPlan();
  }
  return LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>(
      new FilamentSlicerProcessor(this, plan, processing, tight, output));
}

LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
FilamentSlicer::start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output)
{
  std::pair<t_Box, t_Box> boxes = getProcessingAndTightBoxes(scene);
  startPlanner(boxes.second);
  auto job = start(m_Planner->getSlicingPlan(), boxes.first, boxes.second, output);
  static_cast<FilamentSlicerProcessor *>(job.raw())->prepareSlicer(scene);
  return job;
}
