// pillarsgen: writes an exemplar of the resin support synthesis from its
// readable description, after checking that it can serve its phase.
//
//   pillarsgen <phase 1|2> <description.txt> <output.slab.vox>
//
// The shipped exemplars are generated so:
//   pillarsgen 1 tools/pillarsgen/2p-init.txt  resources/assets/2p-init.slab.vox
//   pillarsgen 2 tools/pillarsgen/2p-synth.txt resources/assets/2p-synth.slab.vox

#include "libpillars/Exemplar.h"
#include "libpillars/ExemplarDescription.h"
#include "libpillars/SlabVox.h"

#include "LibOrn/Errors/Fatal.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
  if (argc != 4 || (std::string(argv[1]) != "1" && std::string(argv[1]) != "2")) {
    fprintf(stderr, "usage: pillarsgen <phase 1|2> <description.txt> <output.slab.vox>\n");
    return 2;
  }
  try {
    const int phase = std::stoi(argv[1]);
    const PillarsBridges::t_SlabVox v = PillarsBridges::parseExemplarDescription(argv[2]);
    const PillarsBridges::Exemplar ex(v, argv[2]);
    const std::vector<std::string> problems = PillarsBridges::exemplarProblems(ex, phase);
    for (const std::string &p : problems) {
      fprintf(stderr, "[pillarsgen] '%s': %s\n", argv[2], p.c_str());
    }
    if (!problems.empty()) {
      return 1;
    }
    PillarsBridges::writeFileReplacing(argv[3], PillarsBridges::encodeSlabVox(v.size, v.cells, v.palette),
                                       "exemplar");
    printf("[pillarsgen] %s: %d x %d x %d voxels, %d labels\n", argv[3], int(v.size[0]), int(v.size[1]),
           int(v.size[2]), int(ex.num_lbls));
  } catch (const LibOrn::Errors::Fatal &e) {
    fprintf(stderr, "%s\n", e.message());
    return 1;
  }
  return 0;
}
