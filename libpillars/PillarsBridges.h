#pragma once
// The pillar support driver: turns the occupancy of a part on a voxel grid
// into support segments (pillars, tables and bridges, anchors, diagonals,
// feet) by example-based synthesis in two phases.
//
//   phase 1, "Tables":  part, anchors and the ground stay fixed; the rest is
//                       synthesised from the exemplar "2p-init", tables only
//                       on even layers;
//   phase 2, "Bridges": the result of phase 1 is the scene; all but its
//                       bottom pillars and empty cells stays fixed, and the
//                       rest is synthesised again from "2p-synth", bridges
//                       only on even layers.
//
// Phase 1 hands its state to phase 2 through the file "2p-init-out" in the
// call's exchange folder; phase 2 writes "2p-synth-out" there.  The folder is
// made for the call alone inside the work folder (ExchangeFolder below) and
// removed with both files when the call ends, whether it succeeds or fails.
// The exemplars are read from "<exemplar folder>/2p-init.slab.vox" and
// "2p-synth.slab.vox".
//
// Everything runs on the caller's thread and blocks it until both phases
// are done.  The C library generator is seeded with 1626277732 at the start
// of each call; the order within each synthesis front also draws from the
// system's random device unless State::setShuffleSeed was called, so two
// runs need not give the same supports, and a part that one run supports
// may make another run fail.  A phase is synthesised once: a contradiction
// ends the call, with no backtracking and no second attempt.
//
// Failures throw LibOrn::Errors::Fatal: a missing, short or inconsistent
// exemplar (naming its file), an unusable grid, a phase without solution
// ("No solution found ..."), an unstable initial state, an exchange file
// that cannot be written or read back.

#include "libpillars/PillarsTables.h"
#include "libpillars/SupportTypes.h"

#include <string>

namespace PillarsBridges {

class Exemplar;
class State;

// Appends the segments of the synthesis of grid `sizes` (in the mirrored
// coordinates of the synthesis grid: input voxel (a, b, c) is (X-1-a,
// Y-1-b, c)) to `segments`; segments already there stay in front.
// `occupancy` holds at least X*Y*Z pairs.  Folders are used as folder + "/"
// + file name.  The name is spelled so.
void SupportStructurteCalculation(const t_Occupancy &occupancy, const t_Voxel &sizes,
                                  t_SupportSegments &segments, const std::string &workFolder,
                                  const std::string &exemplarFolder);

// Phase 1: synthesises from the exemplar at `exemplarPath` and writes the
// state to `resultPath`.  `passes` is only printed.
void wrapperPhase1(std::string exemplarPath, std::string resultPath, int passes, const t_Occupancy &occupancy,
                   const t_Voxel &sizes);

// Phase 2: synthesises from the exemplar over the scene read from
// `scenePath`, writes the state to `resultPath` and appends the segments.
void wrapperPhase2(std::string exemplarPath, std::string scenePath, std::string resultPath, int passes,
                   t_SupportSegments &segments);

// Resets the state, synthesises it once with the rules of `phase`
// (printing "Optimization passes..." and the stopwatch "phase") and returns
// the cost of the result, truncated.  When the synthesis meets a
// contradiction, prints "No solution found, exiting..." on standard output
// and throws LibOrn::Errors::Fatal "No solution found in phase ..." naming
// the exemplar.
int runSynthesis(int phase, State &state, const Exemplar &ex, int passes);

// The four file names under their folders.
struct t_PillarsFiles
{
  std::string phase1Exemplar, phase2Exemplar, phase1Result, phase2Result;
};
t_PillarsFiles pillarsFiles(const std::string &exchangeFolder, const std::string &exemplarFolder);

// The folder of one call's exchange files, alive as long as the object.
//
// Jobs of one user share the work folder (the per-user folder): under fixed
// names there, two jobs at once would rename over each other's state and
// one would go on from the other's.  So each call makes a folder no other
// job holds, "<work folder>/support-synthesis.tmp-<pid>-<random>" (mkdtemp:
// a fresh name, mode 0700), creates its files in it exclusively, and removes
// it with everything in it at its end; a link in it is removed, never
// followed.  The folder is registered with the temporaries under way
// (LibOrn/System/TemporaryOutputs.h), so a run that its deadline ends
// leaves it behind neither; one a killed run left is removed by the next
// call in that work folder once its process is gone (only such a folder
// holding nothing but the two exchange files, never a link or anything of
// the user's).
class ExchangeFolder
{
public:
  // Throws LibOrn::Errors::Fatal naming the work folder when no folder can
  // be made in it.
  explicit ExchangeFolder(const std::string &workFolder);
  ~ExchangeFolder();
  ExchangeFolder(const ExchangeFolder &) = delete;
  ExchangeFolder &operator=(const ExchangeFolder &) = delete;

  // Without a trailing "/".
  const std::string &path() const { return m_Path; }

  // The name, in the work folder, that the exchange folders' names extend.
  static const char *const c_Stem;

private:
  std::string m_Path;
};

} // namespace PillarsBridges
