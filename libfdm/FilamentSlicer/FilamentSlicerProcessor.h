#pragma once
// One run of the filament service, from a scene to a G-code file, in small
// steps so that the interface never blocks: slicing (the dexel or the
// polygon slicer), tool paths (the toolpath processor, one infiller per
// brush), then writing the layers through the printer profile, one layer per
// step, or through the writer of the machine-code plug-in that the setting
// "output_machine_code" chooses, one writer step per step.  With an output path given from the start (service
// mode, scripts) the file is written as soon as the tool paths exist; otherwise the job waits for the user to
// choose it.
//
// Errors are recorded in the job (error(), errorString()) and never end
// the program.  Open meshes: the polygon slicer closes their contours (and
// fails naming the layers where it cannot, after which an automatic choice
// restarts with the dexel slicer); a dexel run that had to drop a contour
// fails naming its layers instead of printing them wrong.  The slicer's
// repairs, and what of the print leaves the bed (BedFit.h), are the job's
// warning, also written to standard error; the job goes on.  Main thread
// only (the slicer needs the OpenGL context).

#include "libservices/ServiceJob.h"

#include "libfdm/GCode/GCode.h"
#include "libfdm/Layer.h"
#include "libfdm/ToolpathProcessor.h"
#include "libslicer/Slicer.h"
#include "libslicer/SlicingPlan.h"

#include "BrivoInterface/IMachineCodeInterface.h"
#include "BrivoInterface/IPathPreviewer.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <clipper/clipper.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FilamentSlicer;
class CurvedSlicingPlan;

// What the slicing stage hands to the processing stage: the contours of
// every slice, the model-space xy (mm) of contour point (0, 0) and the size
// of one contour unit (mm).
struct t_FilamentSlices
{
  Slicer::t_SliceContours contours;
  LibOrn::Math::Tuple<float, 2> origin;
  float unit = 0.0f;
};

// Processed: the layers of tool paths, bottom first.
class FilamentSlicerProcessor
    : public ServiceJob<t_FilamentSlices, std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>>>
{
public:
  typedef LibOrn::Geometry::AAB<3, float> t_Box;
  typedef LibOrn::Memory::Pointer::AutoPtr<Layer> t_LayerPtr;

  // The states of the job (stored in the base's state).
  enum e_Step : int
  {
    e_Idle = 0,
    e_Slicing = 1,
    e_Processing = 2,
    e_DelayingSaving = 3, // tool paths ready, waiting for the output file
    e_Saving = 4
  };

  // A job on `plan` (borrowed from the service's planner) over the boxes
  // (mm).  Leaves the job slicing, or failed when the plan has no slice or
  // the settings cannot be processed.
  FilamentSlicerProcessor(FilamentSlicer *service, const SlicingPlan *plan, const t_Box &processing,
                          const t_Box &tight, const std::string &output);
  ~FilamentSlicerProcessor() override;

  // Starts slicing `scene`; fails the job at once on nothing to slice, a
  // scene with errors, a support extruder the printer lacks or a cavity
  // brush the scene does not hold.
  void prepareSlicer(LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> scene) override;
  std::optional<t_FilamentSlices> stepSlicer() override;
  void prepareProcess(const t_FilamentSlices &slices) override;
  std::optional<t_Processed> stepProcess() override;
  void prepareSave(t_Processed &&layers) override;
  // One layer (or one machine-code writer step) per call; true once the
  // file is written.
  bool stepSave() override;
  // Records the error, translated; a failure of the automatically chosen
  // polygon slicer restarts the slicing with the dexel slicer instead.
  void manageFatalError(const LibOrn::Errors::Fatal &error) override;
  // Opens the writer on the output path (nothing while it is empty); in
  // service mode writes the whole file at once.  A writer that cannot start
  // fails the job with "Failed to use output format" and the reason.
  void save() override;

  // The message shown for slicer warnings: a translated sentence, a blank
  // line, then each warning line translated with its numbers kept (digit
  // runs stand as "%s" in the translation key).
  static std::string slicerWarningMessage(const std::string &warnings);

  // A curved plan's height field as the tool-path stage reads it: cells of
  // the plan's pixel size counted from the processing box's minimum corner
  // (the pipeline's grid origin), each the plan's pixel under its centre
  // (clamped into the plan's grid), in 2^-24 of the processing box's
  // height, while the plan's raw values are 2^-24 of `slicedHeightMM` (the
  // plan's fieldHeightMM, the range the dexel slicer sampled).  `values` receives the
  // storage the field points at.  An unprepared plan gives an empty field.
  static t_CurvedHeightField curvedFieldOnGrid(const CurvedSlicingPlan &plan, double slicedHeightMM,
                                               const t_Box &processing, std::vector<uint32_t> &values);

  // ---- Read by the job window and the tests ---------------------------------------------
  const std::vector<t_LayerPtr> &layers() const { return m_Layers; }
  const std::string &warning() const { return m_Warning; }
  const std::vector<int> &usedExtruders() const { return m_UsedExtruders; }
  float printTime_sec() const { return m_PrintTime_sec; }
  const std::vector<double> &filamentLengths() const { return m_FilamentLengths; }
  int64_t slicingTime_ms() const { return m_SlicingTime_ms; }
  bool polygonalSlicerChosen() const { return m_Polygonal; }
  // The machine-code plug-in's writer while it writes (null with G-code).
  BrivoInterface::IMachineCodeInterface *machineCodeWriter() const { return m_MachineCodeWriter.get(); }

  // ---- The job window (FilamentSlicerProcessorWindow.cpp) ----------------------------------
  typedef std::vector<std::pair<std::string, std::unique_ptr<BrivoInterface::IPathPreviewer>>> t_Previewers;
  // The window "Paths preview" of the finished job, drawn each frame by the
  // view: the tool paths by the chosen previewer, the slicing time, print
  // time and filament, the warning, Save (while no output was chosen) and
  // Close; while the file is written from it, it steps the writer and shows
  // its progress.  False drops the job (Close, or no layers).
  bool gui() override;
  // The window's figures: "1h 2m 3s 4ms", "1h 0m 0s" (whole seconds; a
  // negative time is not known yet), "1m 23cm 4mm" (whole millimetres).
  static std::string slicingTimeText(int64_t ms);
  static std::string printTimeText(float seconds);
  static std::string lengthText(double mm);
  // What Save offers: <folder>/<model>.<extension>, the folder being the one
  // saved into last, else the model's own.
  std::string saveProposal() const;
  // The previewers of the window ("Default", then one per previewer
  // plug-in), made at its first frame; and the one shown.
  const t_Previewers &previewers() const { return m_Previewers; }
  int m_CurrentPreviewer = 0;
  // Window rectangles (top left, bottom right, pixels) of the buttons drawn
  // last, "Save" and "Close", for the interface tests.
  typedef std::pair<LibOrn::Math::Tuple<float, 2>, LibOrn::Math::Tuple<float, 2>> t_Rect;
  std::map<std::string, t_Rect> m_WindowRects;

private:
  void startDiscreteSlicer();
  // In service mode, gives the memory that worker threads freed back to the
  // system between two stages, so that it does not add up with the next
  // stage's at the run's peak (glibc keeps it in each thread's heap).
  void returnFreedMemory() const;
  // The progress shows the running slicer's steps, then the tool-path
  // processor's, then the writing of the file.
  void showSlicerProgress();
  void showToolpathProgress();
  void showWritingProgress();
  // Open the chosen writer on the output path; false, with the job failed,
  // when it cannot be used.
  bool startGCodeWriter();
  bool startMachineCodeWriter();
  // One step of the open writer: true while more remains.
  bool stepWriter();
  void writeAll();
  // The writer's extruders, time and filament figures, once it is done.
  void copyWriterFigures();
  // The model-space xy (mm) that the writers place at the bed's centre:
  // the print's centre less the bed part offset.
  LibOrn::Math::Tuple<float, 2> modelAtBedCentre() const;
  // Once the layers exist: warns, naming what leaves the bed and by how
  // much, when a printed path lies off the bed or the scene is larger than
  // the bed; the job goes on.
  void warnOfBedExcess(const t_Processed &layers);
  // The job window's parts.
  void makePreviewers();
  void drawPreview();
  void drawFigures();
  // Save: asks for the output and starts the writer (nothing when cancelled).
  void saveFromWindow();

  FilamentSlicer *m_FilamentSlicer; // not owned
  int64_t m_StartTime_ms = -1;
  int64_t m_SlicingTime_ms = 0;
  LibOrn::Memory::Pointer::AutoPtr<GCode> m_GCodeWriter;
  std::unique_ptr<BrivoInterface::IMachineCodeInterface> m_MachineCodeWriter;
  std::vector<t_LayerPtr> m_Layers;
  LibOrn::Math::Tuple<float, 2> m_PrintCenter;
  LibOrn::Math::Tuple<float, 2> m_GridOrigin; // model xy (mm) of the pipeline's grid point (0, 0)
  std::set<int> m_UsedBrushes;
  float m_PrintTime_sec = 0.0f;
  std::vector<double> m_FilamentLengths;
  std::vector<int> m_UsedExtruders;
  std::string m_Warning;
  // Set before slicing when the scene's box with the bed part offset is
  // larger than the bed: said even when the paths end up on it.
  std::string m_SceneLargerThanBed;
  t_Box m_ProcessingBox;
  const SlicingPlan *m_SlicingPlan; // not owned
  t_Box m_TightBox;
  LibOrn::Memory::Pointer::AutoPtr<Slicer> m_Slicer;
  Slicer::Step *m_SlicerStep = nullptr;
  LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> m_Scene;
  bool m_Polygonal = false;
  // The processing input: per slice, brush -> polygons on the grid.
  ToolpathProcessor::t_SliceArray m_BrushPolygons;
  LibOrn::Memory::Pointer::AutoPtr<ToolpathProcessor> m_Processor;
  ToolpathProcessor::Step *m_ProcessorStep = nullptr;
  // The curved plan's field on the pipeline's grid, while the processor runs.
  std::vector<uint32_t> m_CurvedValues;
  t_CurvedHeightField m_CurvedField;
  // The processor's support generator, kept for the preview.
  LibOrn::Memory::Pointer::AutoPtr<SupportStructure> m_SupportStructure;
  // Destroyed before the layers and the box they read (see the destructor).
  t_Previewers m_Previewers;
  bool m_PreviewersMade = false;
  bool m_WindowPlaced = false;
};
