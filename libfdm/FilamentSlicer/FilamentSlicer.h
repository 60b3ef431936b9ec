#pragma once
// The filament printing service "FilamentSlicer" ("Slice to GCode"): every
// filament setting (it is the program's filament settings object) and the
// service that turns a scene into a G-code job.  From a scene root and an
// output name it measures the scene's boxes on the GPU, chooses a slicing
// planner and starts a FilamentSlicerProcessor.  One instance per program,
// made by the service registration; main thread only.

#include "libservices/ApplicationService.h"
#include "libservices/JobSize.h"

#include "libfdm/FilamentSlicer/FilamentSlicerSettings.h"

#include "BrivoInterface/IPathPreviewer.h"
#include "BrivoInterface/PluginKinds.h"

#include "LibOrn/System/Time.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FilamentSlicer : public FilamentSlicerSettings, public ApplicationService
{
public:
  typedef LibOrn::Geometry::AAB<3, float> t_Box;

  // Reads the recently used printers, profile and material from the
  // per-user settings and selects the most recent printer ("Ultimaker2"
  // when none is stored).  Fatal when no printer is installed.
  explicit FilamentSlicer(ServiceHost *application);
  // Writes the recently used printers, profile and material back.
  ~FilamentSlicer() override;

  // The service entry: boxes, planner, job; the job has started its slicer
  // (or carries the reason it cannot).  Errors of the boxes or the planner
  // reach the caller.
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
  start(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene, std::string output) override;
  // A job on a given plan (null: a new planner over the tight box); its
  // slicer is not started.
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor>
  start(const SlicingPlan *plan, const t_Box &processing, const t_Box &tight, const std::string &output);
  // Replaces the current planner by one over the tight box (see
  // makePlanner).  Fatal naming the setting when jobSize(tight) refuses the
  // job.
  void startPlanner(const t_Box &tight);
  // The job's size over the material's tight box (mm), told before any
  // plan is made: the part against the bed, the layers, the pixels of the
  // dexel slicer's layer grid, the raft, the brushes' contour offsets and
  // the cells as wide as the finest nozzle in use.  An empty box refuses nothing (the job reports it).
  JobSize jobSize(const t_Box &tight) const;
  // The value of the setting `key` farthest from 0 at any height: its
  // stored value, or the farthest of its per-layer values (NaN when one
  // is).  `stored` (the owner's variable) when the key has no record yet.
  double farthestValue(const std::string &key, double stored) const;
  // The processing box (what the GPU frame of the scene covers) and the
  // tight box of the scene's material, mm: on the meshes when the polygon
  // slicer will cut the scene and they tell it (measureSceneBoxes), else on
  // a small dexel buffer.
  std::pair<t_Box, t_Box> getProcessingAndTightBoxes(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene) const;

  // The machine-code plug-in that "output_machine_code" chooses (its entry
  // k >= 1 is plug-in k - 1 of m_MachineCodePlugins); null for the G-code
  // writer (0) and for a choice whose plug-in is not loaded.
  BrivoInterface::IMachineCodePlugin *machineCodePlugin() const;
  // "gcode", or the chosen machine-code plug-in's extension ("DIR": the
  // output is a folder), for the save dialog.
  std::string getFileExtension() const override;

  // Saves the per-printer custom settings when the custom profile is in use.
  void saveApplicationSettings() override;

  // ---- What the program asks of the service ----------------------------------
  // The plug-in lists of the settings (infillers, machine code,
  // post-processing) and the job's previewers.
  bool pluginLists(t_ServicePluginLists &lists) override;
  // Selects the printer the file names under "printer" (a .lua or .xml
  // file; any other extension names none, with a message), then loads the
  // file's values as that printer's custom settings, the custom profile
  // selected.  Always true.
  bool loadSettingsFile(const std::string &path) override;
  // "*.<extension>" of the chosen output (getFileExtension()).
  std::vector<std::string> outputFilters() const override { return {"*." + getFileExtension()}; }
  bool savesWhenDone() const override { return true; }
  // The host's open dialog ("Open File"); none without a host.
  bool openFileDialog(const std::string &folder, const std::vector<std::string> &patterns,
                      std::string &chosen) override;
  bool afterSelectedPrinterChanged() override;
  void setStringValue(const std::string &key, const std::string &text, bool plain) override;
  int getNumberOfExtruders() const override { return c_NumExtruders; }
  int getNumberOfBrushes() const override { return c_NumBrushes; }

  // The simple settings window (FilamentSlicerSimpleWindow.cpp).
  bool hasCustomGUI() override { return true; }
  void customGUI(bool &run, bool &showAdvanced, bool &hideAdvanced, std::string &advancedLabel) override;
  // The scene root reports errors (the window's "Slice!" is disabled).
  bool sceneHasErrors() const;

  bool hasSceneRoot() const override;
  bool sceneBoxEmpty() const override;
  void onDensityFieldButton(int brush, bool cover) override;
  void onOverhangsButton() override;
  void onOptimizeLayerHeightsButton() override;

  // The planner of the last start; owns the plan the last job received.
  LibOrn::Memory::Pointer::AutoPtr<SlicingPlanner> m_Planner;
  int m_MaxRememberedPrinters = 3;
  std::vector<std::string> m_LastUsedPrinters; // most recent first
  // The folder a job window saved into last (the chosen folder itself for a
  // folder output); empty before the first save.
  std::string m_LastSaveFolder;
  // The delayed tool-tip of the simple window: the key waiting, the 100 ms
  // the key survives leaving its widget, the 500 ms of rest before it shows.
  std::string m_TooltipKey;
  LibOrn::System::Time::Timeout m_TooltipHover{100};
  LibOrn::System::Time::Timeout m_TooltipShow{500};
  bool m_TooltipShown = false;
  // The widgets the simple window drew in its last frame, by name
  // ("printer", "profile", "material", "load", "save", "reset", "slice"):
  // window pixels (left, top, right, bottom).
  std::map<std::string, LibOrn::Math::Tuple<float, 4>> m_SimpleWindowItems;
  // The previewers a finished job offers, in this order: the program's own
  // (bound first at start-up), then the previewer plug-ins'; not owned.
  // Without any a job shows no preview.
  std::vector<BrivoInterface::IPathPreviewerPlugin *> m_PathPreviewerPlugins;
};
