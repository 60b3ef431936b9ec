// The laser and SVG services on the perforated plate at their default
// pixel sizes (laser 0.025 mm, one cut; SVG 0.05 mm, 40 layers of 0.2 mm):
// wall time of a whole job, from start to the written files, and the
// process's peak resident memory.  Run one service per process
// (bench_services.sh) so each peak is that service's own.

#include "liblzcut/LzcutSlicer.h"
#include "liblzcut/tests/PerforatedPlate.h"
#include "libmesher/SVGSlicer.h"

#include "GLTestContext.h"
#include "brivo/tests/ServiceJob.h"
#include "brivo/tests/TestHome.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

double peakResidentMB()
{
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

// False, with the benchmark skipped, without an OpenGL context.
bool benchGL(benchmark::State &state)
{
  if (!LibOrn::GLHelpers::Testing::ensureGLContext()) {
    state.SkipWithError("no OpenGL context");
    return false;
  }
  return true;
}

void runService(benchmark::State &state, ApplicationService &service, const std::string &output)
{
  const t_CSGTreeHandle scene = perforatedPlate();
  for (auto _ : state) {
    auto job = runServiceJob(service, scene, output);
    if (job.isNull() || !job->done()) {
      state.SkipWithError(job.isNull() ? "no job" : job->errorString().c_str());
      break;
    }
  }
  state.counters["peak_MB"] = peakResidentMB();
}

void laserPlate(benchmark::State &state)
{
  if (!benchGL(state)) {
    return;
  }
  TestHome home;
  LzcutSlicer service(nullptr);
  runService(state, service, home.path() + "plate.gcode");
  state.counters["gcode_bytes"] = double(TestHome::read(home.path() + "plate.gcode").size());
}

void svgPlate(benchmark::State &state)
{
  if (!benchGL(state)) {
    return;
  }
  TestHome home;
  SVGSlicer service(nullptr);
  service.slicing_algorithm = int(state.range(0));
  runService(state, service, home.path());
}

} // namespace

BENCHMARK(laserPlate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(svgPlate)
    ->Arg(SVGSlicer::e_Discrete)
    ->Arg(SVGSlicer::e_Polygonal)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
