#pragma once
// The plug-in kinds of the interface (post-processing plug-ins in
// IPostProcessingPlugin.h, included here).  The host never asks a plug-in for its
// kind: it casts the IPlugin pointer to each kind where that kind is used, so
// one object may implement several.  Each kind keeps the ten operations of
// IPlugin and appends its own (binary interface: never reorder, insert or
// remove an operation).
//
// Objects a plug-in returns (previewers, infillers, post-processing objects,
// machine-code writers) become the host's and are deleted through their
// virtual destructors; the base of previewers (IPathPreviewer.h) is completed
// by the part of the program that uses it.

#include "BrivoInterface/IInfillerInterface.h"
#include "BrivoInterface/ILayerSet.h"
#include "BrivoInterface/IMachineCodeInterface.h"
#include "BrivoInterface/IPathPreviewer.h"
#include "BrivoInterface/IPlugin.h"
#include "BrivoInterface/IPostProcessingPlugin.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <memory>
#include <set>
#include <vector>

class Layer;
class SupportStructure;
class FilamentSlicer;

namespace BrivoInterface {

// Draws the deposition tracks of a filament job.
class IPathPreviewerPlugin : public IPluginDefaults
{
public:
  // A previewer of the job's layers (the arguments of the IPathPreviewer
  // constructor); the host owns it.  zOffset: bottom height of the first
  // slice, mm.  The display name is the plug-in's name().
  virtual std::unique_ptr<IPathPreviewer>
  createPathPreviewer(const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> &layers,
                      LibOrn::Memory::Pointer::AutoPtr<SupportStructure> supports, FilamentSlicer *slicer,
                      const LibOrn::Geometry::AAB<3, float> &box, float zOffset) = 0;
};

// Offers an infill pattern to every brush.
class IInfillerPlugin : public IPlugin
{
public:
  bool initialize(IPluginEnvironment &) override { return true; }

  // A new pattern object in its initial state; the host owns it.
  virtual std::unique_ptr<IInfillerInterface> createInfiller() = 0;
};

// Writes a filament job's layers in a machine code of its own, in place of
// the printer profile's G-code (chosen by the setting "output_machine_code").
class IMachineCodePlugin : public IPluginDefaults
{
public:
  // Extension of the output file, without the dot ("nc"); "DIR" when the
  // output is a folder.
  virtual std::string fileExtension() const = 0;
  // A writer of one job.  layers: the job's layers (the host's LayerSet);
  // the plug-in may move it out and keep it as long as its writer lives,
  // else the host destroys it after this call.  The layers it shows belong
  // to the job, which outlives the writer.  settings: the filament settings
  // (not owned, outlive the writer).  usedBrushes: every brush printed.
  // Null when the plug-in cannot write this job.
  virtual std::unique_ptr<IMachineCodeInterface>
  createMachineCodeWriter(std::unique_ptr<ILayerSet> &layers, EnumerableSettingsInterface &settings,
                          const std::set<int> &usedBrushes) = 0;
};

} // namespace BrivoInterface
