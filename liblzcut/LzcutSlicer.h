#pragma once
// The laser-cutting service "Contouring for laser cutting", registered as
// "LaserCutSlicer" (its own name is "LzcutSlicer"): the laser-cutter
// settings plus the processing tile size, the setting groups that matter
// for a scene, and the job that cuts the scene at one height into G-code.
//
// The laser settings are written to the per-user file "lasercutter.lua" at
// every job start and read back when the service is built, so they survive
// a restart.

#include "liblzcut/MetricsLzcut.h"
#include "libservices/ApplicationService.h"

#include <map>
#include <string>
#include <vector>

class LzcutSlicer : public ApplicationService, public MetricsLzcut
{
public:
  // Declares the settings, then reads the per-user file when it exists (a
  // broken file is reported and the defaults stay).  Throws
  // LibOrn::Errors::Fatal when no home folder can be found (Metrics).
  explicit LzcutSlicer(ServiceHost *application);
  ~LzcutSlicer() override;

  // Saves the settings, then returns a new job on `scene` writing G-code to
  // `output` (empty: no file).  Never null; a scene the job cannot cut gives
  // a job already failed with its message.
  AutoPtr<ApplicationServiceProcessor> start(DHAutoPtr<CSGTree> scene, std::string output) override;
  // Writes every setting to "lasercutter.lua" in the per-user folder; a file
  // that cannot be written is reported by the settings framework.
  void saveApplicationSettings() override;
  // "Cutter", "Processing", "Slicing" and the groups of the brushes the
  // scene uses.
  std::map<std::string, int> groupsFromScene(const DHAutoPtr<CSGTree> &scene) override;
  void getGroupsSortedByRankFromScene(const DHAutoPtr<CSGTree> &scene,
                                      std::vector<std::string> &groups) override;

  // Side of a processing tile of the slicer, mm, 10 .. 1000: smaller tiles
  // need less GPU memory.
  float tile_size_mm = 30.0f;

protected:
  float m_TileMin = 10.0f;
  float m_TileMax = 1000.0f;
};
