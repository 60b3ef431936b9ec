// Writing a resin job in each format: 500 layers of a 1440 x 2560 disc with
// grey edges, through the whole protocol (header, layers, footer, save).
// Counters: the output's size and the process's peak resident memory; run
// one format per process (tests/bench_layer_files.sh) for a peak of its own.

#include "libdlp/DlpFormats.h"
#include "libdlp/MetricsDLP.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const int c_Layers = 500;

// The job's printer: the common 1440 x 2560 LCD, at 0.125 mm pixels so that
// slices and printer pixels match exactly.
struct BenchPrinter : public MetricsDLP
{
  BenchPrinter() : MetricsDLP("en", "brivo_settings.txt", true)
  {
    resolution_x = 1440;
    resolution_y = 2560;
    bed_size_x_mm = 180;
    bed_size_y_mm = 320;
    xy_mm_per_pixel = 0.125f;
    z_layer_height_mm = 0.05f;
    use_antialiasing = true;
    antialising_level = 2;
  }
};

// A disc of radius 600 pixels with a one-pixel grey ramp at its edge.
std::unique_ptr<LibOrn::Image::ImageL8> greyEdgedDisc(uint64_t &lit)
{
  std::unique_ptr<LibOrn::Image::ImageL8> img(new LibOrn::Image::ImageL8(1440, 2560));
  lit = 0;
  for (uint32_t y = 0; y < 2560; ++y) {
    for (uint32_t x = 0; x < 1440; ++x) {
      const double d = std::hypot(double(x) + 0.5 - 720, double(y) + 0.5 - 1280) - 600;
      const uint8_t v = d <= 0 ? 255 : d >= 1 ? 0 : uint8_t(255 * (1 - d));
      img->pixel(x, y)[0] = v;
      lit += v != 0 ? 1 : 0;
    }
  }
  return img;
}

void writeJob(benchmark::State &state, const char *format)
{
  char folder[] = "/tmp/brivo-dlp-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  BenchPrinter m;
  uint64_t lit = 0;
  const auto disc = greyEdgedDisc(lit);
  const std::string out = std::string(folder) + "/job";
  for (auto _ : state) {
    t_DlpFormatArgs a;
    a.metrics = &m;
    a.outputPath = out;
    a.slicePixel_mm = 0.125f;
    a.totalHeight_mm = c_Layers * m.z_layer_height_mm;
    std::unique_ptr<DlpFormat> w = createDlpFormat(format, a);
    w->writeHeader(c_Layers);
    for (int i = 0; i < c_Layers; ++i) {
      w->writeSlice(*disc);
    }
    w->m_NumVoxels = lit * c_Layers;
    w->writeFooter();
    w->save(out);
  }
  uintmax_t bytes = 0;
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) {
    for (const auto &e : std::filesystem::directory_iterator(out)) {
      bytes += e.file_size();
    }
  } else {
    bytes = std::filesystem::file_size(out, ec);
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["file_MB"] = double(bytes) / 1048576.0;
  state.counters["peak_RSS_MB"] = double(usage.ru_maxrss) / 1024.0;
  std::filesystem::remove_all(folder, ec);
}

} // namespace

BENCHMARK_CAPTURE(writeJob, cbddlp, "cbddlp")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(writeJob, cbddlp_v2_aa8, "cbddlp v2")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(writeJob, ctb, "ctb")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(writeJob, phz, "phz")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(writeJob, wow, "wow")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(writeJob, b9j, "b9j")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(writeJob, png, "png")->Unit(benchmark::kSecond)->Iterations(1);
