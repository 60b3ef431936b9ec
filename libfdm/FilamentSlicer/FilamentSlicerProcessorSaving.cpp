// The filament job's last stage: the choice of the output file, the writer
// (the G-code writer through the printer profile, or the writer of a
// machine-code plug-in) and its steps.

#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/GCode/GCodeParametersFDM.h"
#include "libfdm/LayerSet.h"

#include "libservices/Localization.h"

#include "BrivoInterface/PluginKinds.h"

#include "LibOrn/System/MemoryReturn.h"
#include "LibOrn/System/Time.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

using LibOrn::Errors::Fatal;

namespace {

// The job's error when its writer cannot start: the known sentence, then
// why, so that the reason is not left behind on the console.
std::string outputRefused(const std::string &why)
{
  return tr("Failed to use output format") + ": " + why;
}

// Runs one call into a machine-code plug-in; the message of what it threw
// (a Fatal, or a standard exception a plug-in may let out) goes to `error`.
template <class F> bool pluginCall(F call, std::string &error)
{
  try {
    call();
    return true;
  } catch (const Fatal &e) {
    error = e.message();
  } catch (const std::exception &e) {
    error = e.what();
  }
  return false;
}

} // namespace

void FilamentSlicerProcessor::prepareSave(t_Processed &&layers)
{
  m_Layers = std::move(layers);
  showWritingProgress();
  if (!m_OutputPath.empty()) {
    m_State = e_Saving;
    save();
  } else {
    m_State = e_DelayingSaving;
    m_Done = true;
  }
}

void FilamentSlicerProcessor::returnFreedMemory() const
{
  const ServiceHost *app = m_FilamentSlicer->m_Application;
  if (app != nullptr && app->serviceMode()) {
    LibOrn::System::returnFreedMemory();
  }
}

void FilamentSlicerProcessor::save()
{
  if (m_OutputPath.empty()) {
    return;
  }
  ServiceHost *app = m_FilamentSlicer->m_Application;
  const bool serviceMode = app != nullptr && app->serviceMode();
  // Before the writer builds its state (the printer's scripts, every
  // setting published to them).
  returnFreedMemory();
  // A service run writes the whole file here: its time goes to the console
  // beside the slicing's.
  LibOrn::System::Time::Timer timer(serviceMode ? "writing the output" : nullptr);
  const bool started =
      m_FilamentSlicer->output_machine_code != 0 ? startMachineCodeWriter() : startGCodeWriter();
  if (started && serviceMode) {
    writeAll();
  }
}

bool FilamentSlicerProcessor::startGCodeWriter()
{
  FilamentSlicer &s = *m_FilamentSlicer;
  const unsigned first = s.save_layer_subset ? unsigned(std::max(0, s.first_layer_saved)) : 0u;
  const int count = s.save_layer_subset ? s.number_layers_saved : -1;
  GCode::t_Thumbnail small, large;
  ServiceHost *app = s.m_Application;
  if (s.export_gcode_thumbnails && app != nullptr && app->hasView()) {
    large = app->previewImage(400, 300);
    small = app->previewImage(32, 32);
  }
  const LibOrn::Math::Tuple<float, 2> center = modelAtBedCentre();
  const bool allowOsIo = app != nullptr && app->allowIoOs();
  // The writer reads the settings once, here; it reaches them again only
  // for its profile state and the settings comments.
  m_GCodeWriter = LibOrn::Memory::Pointer::AutoPtr<GCode>(
      new GCode(m_Layers, gcodeParameters(s, m_Layers), std::make_shared<GCodeProfileSettingsFDM>(s), center,
                m_GridOrigin, m_UsedBrushes, first, count, allowOsIo, small, large));
  bool started = false;
  try {
    started = m_GCodeWriter->startWriting(m_OutputPath.c_str());
  } catch (const Fatal &e) {
    // A stop at a bound: the job's error as it is, which its runner
    // reports once (no refused output).
    manageFatalError(e);
    m_GCodeWriter = nullptr;
    return false;
  }
  if (!started) {
    fail(outputRefused(tr(m_GCodeWriter->startError())), e_Quiet);
    m_GCodeWriter = nullptr;
    return false;
  }
  return true;
}

bool FilamentSlicerProcessor::startMachineCodeWriter()
{
  FilamentSlicer &s = *m_FilamentSlicer;
  m_MachineCodeWriter.reset();
  if (s.machineCodePlugin() == nullptr) {
    fail(outputRefused("no machine-code plug-in is loaded for output format " +
                       std::to_string(s.output_machine_code)),
         e_Quiet);
    return false;
  }
  BrivoInterface::IMachineCodePlugin &plugin = *s.machineCodePlugin();
  const std::string name = "plug-in '" + plugin.name() + "'";
  // The plug-in may take the set; one it leaves goes with this scope.
  const LibOrn::Math::Tuple<float, 2> center = modelAtBedCentre();
  std::unique_ptr<BrivoInterface::ILayerSet> layers(new LayerSet(
      &m_Layers, center[0], center[1], s.bed_size_x_mm, s.bed_size_y_mm, s.xy_mm_per_int, m_GridOrigin));
  std::string error;
  bool started = false;
  const bool called = pluginCall(
      [&] {
        m_MachineCodeWriter = plugin.createMachineCodeWriter(layers, s, m_UsedBrushes);
        started = m_MachineCodeWriter != nullptr && m_MachineCodeWriter->start(m_OutputPath);
      },
      error);
  if (!called) {
    error = name + ": " + tr(error);
  } else if (m_MachineCodeWriter == nullptr) {
    error = name + " made no writer for this job";
  } else if (!started) {
    error = name + " cannot write '" + m_OutputPath + "'";
  }
  if (!started) {
    m_MachineCodeWriter.reset();
    fail(outputRefused(error), e_Quiet);
  }
  return started;
}

bool FilamentSlicerProcessor::stepWriter()
{
  if (m_MachineCodeWriter == nullptr) {
    return m_GCodeWriter->stepWriting();
  }
  bool more = false;
  std::string error;
  if (!pluginCall([&] { more = m_MachineCodeWriter->step(); }, error)) {
    throw Fatal("%s", error.c_str());
  }
  return more;
}

void FilamentSlicerProcessor::writeAll()
{
  try {
    while (stepWriter()) {
    }
    copyWriterFigures();
  } catch (const Fatal &e) {
    fail(tr(e.message()), e_Quiet);
  }
  finish();
}

bool FilamentSlicerProcessor::stepSave()
{
  if (m_GCodeWriter.isNull() && m_MachineCodeWriter == nullptr) {
    m_State = e_Idle;
    return false;
  }
  try {
    if (stepWriter()) {
      return false;
    }
  } catch (const Fatal &e) {
    fail(tr(e.message()), e_Quiet);
    return false;
  }
  copyWriterFigures();
  return true;
}

void FilamentSlicerProcessor::copyWriterFigures()
{
  // A machine-code plug-in reports no print time or filament figures.
  if (m_GCodeWriter.isNull()) {
    return;
  }
  m_UsedExtruders = m_GCodeWriter->extruders();
  m_PrintTime_sec = m_GCodeWriter->printTime_sec();
  m_FilamentLengths.assign(m_GCodeWriter->filamentLengths().begin(), m_GCodeWriter->filamentLengths().end());
}

void FilamentSlicerProcessor::showWritingProgress()
{
  // One step, named once a writer exists; a G-code file of one layer counts
  // as written.
  t_SubStep writing;
  writing.engine = [this]() -> std::optional<t_EnginePosition> {
    t_EnginePosition p;
    p.description = m_GCodeWriter.isNull() && m_MachineCodeWriter == nullptr ? "" : "saving";
    p.progress = 1.0;
    if (m_MachineCodeWriter != nullptr) {
      const double f = double(m_MachineCodeWriter->progress());
      p.progress = f >= 0.0 ? std::min(f, 1.0) : 0.0; // NaN reads as 0
    } else if (!m_GCodeWriter.isNull() && m_Layers.size() > 1) {
      p.progress = std::max(0.0, double(m_GCodeWriter->writingLayer()) / double(m_Layers.size() - 1));
    }
    return p;
  };
  setSubSteps({writing});
  runSubStep(0);
}
