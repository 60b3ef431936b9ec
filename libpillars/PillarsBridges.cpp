/*
 * Runs the two synthesis phases in turn and converts the second result into support segments.
 * SupportStructurteCalculation holds a temporary folder for the duration of the run; wrapperPhase1
 * saves its solved state there as a voxel file and wrapperPhase2 loads that file as its scene, so
 * the order of the two is fixed. Both pass their state through runSynthesis, which throws when
 * there is no solution, and that ends the whole calculation.
 */
#include "libpillars/PillarsBridges.h"

#include "libpillars/Exemplar.h"
#include "libpillars/Model.h"
#include "libpillars/Scene.h"
#include "libpillars/State.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/TemporaryNames.h"
#include "LibOrn/System/TemporaryOutputs.h"
#include "LibOrn/System/Time.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

using LibOrn::Errors::Fatal;
namespace File = LibOrn::System::File;

namespace PillarsBridges {

namespace {

const unsigned c_RandomSeed = 1626277732u;
// These names serve both to build the paths and to recognise leftovers in ExchangeFolder, so
// another exchange file would have to be added to that test as well.
const char *const c_Phase1Result = "2p-init-out";
const char *const c_Phase2Result = "2p-synth-out";
const char *const c_Suffix = ".slab.vox";

} // namespace

// Resets the state, solves it and computes the cost only for a solved state. The returned cost
// loses its fraction.
int runSynthesis(int phase, State &state, const Exemplar &ex, int passes)
{
  std::cout << "Optimization passes...\t (" << passes << ")" << std::endl;
  bool solved = false;
  double cost = 0;
  {
    // The enclosing block ends the stopwatch before the outcome is reported.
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

t_PillarsFiles pillarsFiles(const std::string &exchangeFolder, const std::string &exemplarFolder)
{
  t_PillarsFiles f;
  f.phase1Result = exchangeFolder + "/" + c_Phase1Result + c_Suffix;
  f.phase2Result = exchangeFolder + "/" + c_Phase2Result + c_Suffix;
  f.phase1Exemplar = exemplarFolder + "/" + "2p-init" + c_Suffix;
  f.phase2Exemplar = exemplarFolder + "/" + "2p-synth" + c_Suffix;
  return f;
}

const char *const ExchangeFolder::c_Stem = "support-synthesis";

ExchangeFolder::ExchangeFolder(const std::string &workFolder)
{
  const std::string stem = workFolder + "/" + c_Stem;
  // The test accepts exactly the two result file names, suffix included.
  File::removeStaleWorkFolders(stem, [](const std::string &name) {
    return name == std::string(c_Phase1Result) + c_Suffix || name == std::string(c_Phase2Result) + c_Suffix;
  });
  std::string name = File::temporaryPrefix(stem, "tmp") + "XXXXXX";
  if (!File::makeTemporaryFolder(name)) {
    throw Fatal("[pillars] cannot make a folder for the exchange files of the support synthesis in '%s' (%s)",
                workFolder.c_str(), strerror(errno));
  }
  // Set last: if the constructor throws, the destructor does not run, so there is no folder to
  // remove.
  m_Path = name;
}

ExchangeFolder::~ExchangeFolder()
{
  File::removeTemporary(m_Path);
}

void SupportStructurteCalculation(const t_Occupancy &occupancy, const t_Voxel &sizes,
                                  t_SupportSegments &segments, const std::string &workFolder,
                                  const std::string &exemplarFolder)
{
  // Nothing of the exchange stays behind, whatever happens.
  const ExchangeFolder exchange(workFolder);
  const t_PillarsFiles f = pillarsFiles(exchange.path(), exemplarFolder);
  // Restarts the process-wide rand() sequence once for both phases, so each calculation begins
  // from the same point and phase 2 continues wherever phase 1 left it.
  srand(c_RandomSeed);
  wrapperPhase1(f.phase1Exemplar, f.phase1Result, 1, occupancy, sizes);
  wrapperPhase2(f.phase2Exemplar, f.phase1Result, f.phase2Result, 1, segments);
}

void wrapperPhase1(std::string exemplarPath, std::string resultPath, int passes, const t_Occupancy &occupancy,
                   const t_Voxel &sizes)
{
  std::cout << "PHASE 1: Tables" << std::endl;
  // The phase number selects the lists and must agree with the one given to runSynthesis below.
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
  // Reached only after solving, saving and building the model have succeeded, so an earlier
  // exception leaves `segments` as it was.
  model.save(segments);
}

} // namespace PillarsBridges
