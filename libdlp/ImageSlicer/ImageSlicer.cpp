/*
 * Registers the resin slicing service, declares its settings and works out which setting groups a
 * scene needs. A static object hands the registry a factory at program start; the constructor run
 * by that factory sets the defaults, then declares settings by the address of the member or record
 * that holds the value. The drainage hole settings of a brush share one frame record, which must
 * exist before the button and radius that refer to it. File extension and output folder follow
 * from the chosen export format. start() hands this object to the job, which reads the settings
 * from it.
 */
#include "libdlp/ImageSlicer/ImageSlicer.h"

#include "libservices/Environment.h"
#include "libservices/Localization.h"
#include "libservices/ServiceRegistry.h"

#include "libdlp/DlpFormats.h"
#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <set>

namespace {

typedef BrivoInterface::EnumerableSettingsInterface I;

std::string applicationSettingsFile(ServiceHost *app)
{
  return app == nullptr ? std::string("brivo_settings.txt") : app->settingsFileName();
}

// The brush of a group named "<text>_<number>": the decimal number after
// the first underscore (leading blanks skipped), -1 when there is none.
int brushOfGroup(const std::string &group)
{
  size_t us = group.find('_');
  if (us == std::string::npos) {
    return -1;
  }
  size_t i = us + 1;
  while (i < group.size() && group[i] == ' ') {
    ++i;
  }
  // -1 also means "no digit seen yet": the first digit restarts from 0, so "Brush_12" goes -1, 1,
  // 12, while "Brush_" stays at -1. Text after the digits is ignored.
  long long n = -1;
  for (; i < group.size() && std::isdigit(static_cast<unsigned char>(group[i])) != 0; ++i) {
    n = (n < 0 ? 0 : n) * 10 + (group[i] - '0');
    // Checked after each digit, so the sum cannot overflow however long the digit run is, and the
    // cast to int below loses nothing.
    if (n > 1000000) {
      return -1;
    }
  }
  return int(n);
}

const ServiceRegistration s_ImageSlicerRegistration("DLPSlicer", 2, [](ServiceHost *host) {
  return ServiceRegistry::t_ServicePtr(new ImageSlicer(host));
});

} // namespace

// Setting records keep the addresses of these limits, and every brush's radius setting shares the
// same pair: changing one changes it for all brushes.
float ImageSlicer::s_HoleRadiusMin = 1.0f;
float ImageSlicer::s_HoleRadiusMax = 5.0f;
float ImageSlicer::s_QualityMax = 1.0f;
int ImageSlicer::s_PreviewResolutionMin = 1;

// The MetricsDLP base is built before the body runs, so its settings store is ready for the
// declarations. A null app is allowed: it gives the default settings file and no restriction.
ImageSlicer::ImageSlicer(ServiceHost *app)
    : MetricsDLP(StaticLocalization::language(), applicationSettingsFile(app),
                 app != nullptr && app->restrictedFunctionality()),
      ApplicationService(app)
{
  m_ServiceName = "DLPSlicer";
  m_ShortName = "Slice for DLP";
  m_Description = "Produces instructions for DLP Printers";
  m_Group = "Printer slicers";
  m_FileExtension = "";
  // The base constructor reset the MetricsAM part only: the resin bed and
  // layer defaults come from this class.
  ImageSlicer::clearSettings();
  declareServiceSettings();
  for (int b = 0; b < c_NumBrushes; ++b) {
    declareDrainageHole(b);
  }
  m_SlicingAlgorithm = 0;
}

ImageSlicer::~ImageSlicer() {}

void ImageSlicer::declareServiceSettings()
{
  const std::string g = "Processing";
  // The order of this list must match m_DiscreteChoice (1) and m_PolygonalChoice (2), since the
  // stored value is the position in it.
  addSelectSetting(&m_SlicingAlgorithm, "slicing_algorithm", {"Auto select", "Discrete", "Polygonal"},
                   "Slicing algorithm", g, "Choose a slicing algorithm", nullptr, nullptr, 1001, nullptr,
                   I::e_NoUnit, I::e_Flags(0));
  // The condition reads m_SlicingAlgorithm each time it is called, so it follows the current
  // choice. It captures this, as the value pointers do, and so relies on the service staying alive
  // at its address.
  addSetting<float>(
      &m_PolygonalSlicerQuality, &m_PolygonalSlicerQualityMin, &s_QualityMax, "polygonal_slicer_quality",
      "Output quality of polygonal slicer", g,
      "Quality factor of the polygonal slicer output. 1.0 means the best possible quality w.r.t. "
      "printer resolution",
      1002, [this]() { return m_SlicingAlgorithm == m_PolygonalChoice; }, I::e_NoUnit, I::e_Flags(0));
  addSetting<int>(&m_PreviewMaxXYResolution, &s_PreviewResolutionMin, nullptr, "preview_max_xy_resolution",
                  "Maximum preview resolution", g,
                  "Maximum X/Y resolution of preview. Lower this to increase performance when slicing and "
                  "previewing",
                  1003, nullptr, I::e_NoUnit, I::e_Hidden);
}

// Brush 3 gets "drainage_hole_3", "button_drainage_3" and "drainage_hole_radius_3" in group
// "Brush_3", ranked 1001 to 1003. The group name must keep its number after the underscore,
// because groupsFromScene() parses it back.
void ImageSlicer::declareDrainageHole(int brush)
{
  const std::string n = std::to_string(brush);
  const std::string g = "Brush_" + n;
  AutoPtr<t_setting_nfo> frame =
      addSetting<void>(nullptr, nullptr, nullptr, "drainage_hole_" + n, "Drainage hole", g, "", 1001, nullptr,
                       I::e_NoUnit, I::e_Flags(0));
  orn_assert(!frame.isNull());
  // The frame has no value pointer; its state lives in the record itself. drainageHole() asserts
  // on this type.
  frame->type = I::e_Frame;
  frame->editRare().frame_set = false;
  frame->editRare().frame_radius = 1.0f;

  AutoPtr<t_setting_nfo> button(new t_setting_nfo());
  button->type = I::e_Bool;
  button->num_components = 1;
  // The button's value is a flag inside its own record, so no member of this class backs it.
  button->rawptr = &button->editRare().parameters_open;
  button->editRare().parameters_open = false;
  button->name = "button_drainage_" + n;
  button->label = "Drainage hole";
  button->group = g;
  button->tooltip = "Select a surface point where to add a resin drainage hole";
  button->rank = 1002;
  // The frame pointer is captured by value because the local one ends with this call, long before
  // a click.
  button->editRare().on_click = [this, frame]() { pickDrainageHole(frame); };
  addSetting(button);

  // The radius setting writes straight into the frame record, so whoever reads the hole through
  // drainageHole() sees the edited radius without a copy step.
  addSetting<float>(&frame->editRare().frame_radius, &s_HoleRadiusMin, &s_HoleRadiusMax,
                    "drainage_hole_radius_" + n, "Drainage hole radius (mm)", g,
                    "Resin drainage hole radius in millimeters", 1003, nullptr, I::e_Millimeters, e_Size);
}

ImageSlicer::AutoPtr<ImageSlicer::t_setting_nfo> ImageSlicer::drainageHole(int brush) const
{
  orn_assert(brush >= 0 && brush < c_NumBrushes);
  AutoPtr<t_setting_nfo> s = getSetting("drainage_hole_" + std::to_string(brush));
  orn_assert(!s.isNull() && s->type == I::e_Frame);
  return s;
}

void ImageSlicer::pickDrainageHole(const AutoPtr<t_setting_nfo> &frame)
{
  if (m_Application != nullptr && m_Application->hasView()) {
    m_Application->openSettingEditor(ServiceHost::e_PickFrameEditor, frame);
    return;
  }
  std::cerr << LibOrn::CppHelpers::Console::yellow
            << "[ImageSlicer] no pick-frame editor in this build: set '" << frame->name << "' from code"
            << LibOrn::CppHelpers::Console::gray << std::endl;
}

void ImageSlicer::clearSettings()
{
  // The base reset must come first, or it could overwrite the resin values set below.
  MetricsDLP::clearSettings();
  xy_mm_per_pixel = 0.05f;
  bed_size_x_mm = 68.04f;
  bed_size_y_mm = 120.96f;
  bed_size_z_mm = 150.0f;
  z_layer_height_mm = 0.05f;
  m_LayerHeightMin = 0.001f;
  m_LayerHeightMax = 1.0f;
  m_SlicingAlgorithm = 0;
  m_PolygonalSlicerQuality = 0.3f;
  // Called by the constructor before the frame records exist.
  for (int b = 0; b < c_NumBrushes; ++b) {
    AutoPtr<t_setting_nfo> s = getSetting("drainage_hole_" + std::to_string(b));
    if (!s.isNull()) {
      s->editRare().frame_set = false;
    }
  }
}

std::map<std::string, int> ImageSlicer::groupsFromScene(const DHAutoPtr<CSGTree> &scene)
{
  std::set<int> used;
  if (!scene.isNull()) {
    std::vector<DHAutoPtr<CSGTree>> nodes;
    CSGTreeVisitor::getDescendants(scene, nodes);
    // The root may itself be a brush node. Adding it twice would do no harm, as the brush numbers
    // go into a set.
    nodes.push_back(scene);
    for (const DHAutoPtr<CSGTree> &n : nodes) {
      if (const CSGTree_brush *b = dynamic_cast<const CSGTree_brush *>(n.raw())) {
        used.insert(b->brush());
      }
    }
  }
  std::map<std::string, int> kept;
  for (const auto &g : groupRanks()) {
    // With brushes 0 and 2 in the scene, "Brush_0" and "Brush_2" stay, "Brush_1" goes and
    // "Processing" stays. A null scene uses no brush, so every brush group goes. A group with
    // "Brush" in its name but no number trips the assertion.
    if (g.first.find("Brush") != std::string::npos) {
      const int brush = brushOfGroup(g.first);
      orn_assert(brush >= 0);
      if (used.count(brush) == 0) {
        continue;
      }
    }
    kept.insert(g);
  }
  return kept;
}

void ImageSlicer::getGroupsSortedByRankFromScene(const DHAutoPtr<CSGTree> &scene,
                                                 std::vector<std::string> &groups)
{
  groups.clear();
  for (const auto &g : groupsFromScene(scene)) {
    groups.push_back(g.first);
  }
  // The map yields names in alphabetical order, with "Brush_10" before "Brush_2", so the rank
  // order has to be made here.
  std::sort(groups.begin(), groups.end(), sort_by_group_rank(this));
}

std::string ImageSlicer::getFileExtension() const
{
  const std::string name = exportFormatName();
  return name.empty() ? std::string() : dlpFormatExtension(name);
}

std::vector<std::string> ImageSlicer::outputFilters() const
{
  return dlpOutputFilters(export_format_choices);
}

std::string ImageSlicer::replacedOutput(const std::string &output) const
{
  const std::string name = exportFormatName();
  return name.empty() ? std::string() : dlpReplacedFolder(name, output);
}

std::string ImageSlicer::proposedOutputFolder() const
{
  const std::string folder = ApplicationService::proposedOutputFolder();
  if (getFileExtension() != "DIR") {
    return folder;
  }
  const std::string model = m_Application != nullptr ? m_Application->outputName() : std::string();
  const std::string name = (model.empty() ? std::string("resin") : model) + "_slices_PNG";
  // The empty test comes first because back() needs a non-empty string. "/tmp" and "bracket.stl"
  // give "/tmp/bracket.stl_slices_PNG"; an empty folder gives a relative name.
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

ImageSlicer::AutoPtr<ApplicationServiceProcessor> ImageSlicer::start(DHAutoPtr<CSGTree> scene,
                                                                     std::string output)
{
  // The job keeps using this service for its settings and host, so the service must outlive it.
  return AutoPtr<ApplicationServiceProcessor>(new ImageSlicerProcessor(this, scene, output));
}
