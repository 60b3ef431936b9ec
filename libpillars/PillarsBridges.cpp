#include "libpillars/PillarsBridges.h"

#include "libpillars/Exemplar.h"
#include "libpillars/Model.h"
#include "libpillars/Scene.h"
#include "libpillars/State.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Time.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

using LibOrn::Errors::Fatal;

namespace PillarsBridges {

namespace {

const unsigned c_RandomSeed = 1626277732u;

} // namespace

int runSynthesis(int phase, State &state, const Exemplar &ex, int passes)
{
  std::cout << "Optimization passes...\t (" << passes << ")" << std::endl;
  bool solved = false;
  double cost = 0;
  {
    LibOrn::System::Time::Timer stopwatch("phase");
    state.resetSub(ex, t_Box());
    solved = state.synthesizePhaseShuffle(phase, ex);
    if (solved) {
      cost = state.costBlocks(ex, t_Box());
    }
  }
  if (!solved) {
    std::cout << "No solution found, exiting...\n" << std::flush;
    throw Fatal("[pillars] No solution found in phase %d (%s) with exemplar '%s'", phase,
                phase == 1 ? "tables" : "bridges", ex.name.c_str());
  }
  return int(cost);
}

t_PillarsFiles pillarsFiles(const std::string &workFolder, const std::string &exemplarFolder)
{
  const std::string suffix = ".slab.vox";
  t_PillarsFiles f;
  f.phase1Result = workFolder + "/" + "2p-init-out" + suffix;
  f.phase2Result = workFolder + "/" + "2p-synth-out" + suffix;
  f.phase1Exemplar = exemplarFolder + "/" + "2p-init" + suffix;
  f.phase2Exemplar = exemplarFolder + "/" + "2p-synth" + suffix;
  return f;
}

void SupportStructurteCalculation(const t_Occupancy &occupancy, const t_Voxel &sizes,
                                  t_SupportSegments &segments, const std::string &workFolder,
                                  const std::string &exemplarFolder)
{
  const t_PillarsFiles f = pillarsFiles(workFolder, exemplarFolder);
  srand(c_RandomSeed);
  // The exchange files are the synthesis's own business: nothing of them
  // stays behind, whatever happens.
  struct t_Cleanup
  {
    const t_PillarsFiles &files;
    ~t_Cleanup()
    {
      remove(files.phase1Result.c_str());
      remove(files.phase2Result.c_str());
    }
  } cleanup{f};
  wrapperPhase1(f.phase1Exemplar, f.phase1Result, 1, occupancy, sizes);
  wrapperPhase2(f.phase2Exemplar, f.phase1Result, f.phase2Result, 1, segments);
}

void wrapperPhase1(std::string exemplarPath, std::string resultPath, int passes, const t_Occupancy &occupancy,
                   const t_Voxel &sizes)
{
  std::cout << "PHASE 1: Tables" << std::endl;
  const t_PhaseLists l = phaseLists(1);
  const Exemplar ex(exemplarPath);
  const Scene scene(occupancy, sizes);
  std::cout << "Initializing state..." << std::endl;
  State state(scene, ex, l.preserved, l.forbidden, l.seeds, l.oddXYForbidden, l.oddZForbidden);
  const int cost = runSynthesis(1, state, ex, passes);
  std::cout << "[P1] FINAL COST:\t" << cost << std::endl;
  state.saveAsVox(resultPath, ex);
}

void wrapperPhase2(std::string exemplarPath, std::string scenePath, std::string resultPath, int passes,
                   t_SupportSegments &segments)
{
  std::cout << "\nPHASE 2: Bridges" << std::endl;
  const t_PhaseLists l = phaseLists(2);
  const Exemplar ex(exemplarPath);
  const Scene scene(scenePath);
  std::cout << "Initializing state..." << std::endl;
  State state(scene, ex, l.preserved, l.forbidden, l.seeds, l.oddXYForbidden, l.oddZForbidden);
  const int cost = runSynthesis(2, state, ex, passes);
  std::cout << "[P2] FINAL COST:\t" << cost << std::endl;
  state.saveAsVox(resultPath, ex);
  std::cout << "\nConstructing list of segments..." << std::endl;
  const Model model(state, ex);
  model.save(segments);
}

} // namespace PillarsBridges
