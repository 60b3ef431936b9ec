#pragma once
// The filament settings of the benchmarks: the test printer's, with the
// per-user files in a temporary folder of the benchmark's own (HOME is set
// to it) and the settings' console chatter muted while they load.

#include "libfdm/MetricsFDM.h"

#include <cstdlib>
#include <iostream>
#include <string>

// Benchmarks of the libraries in libfdm's subfolders name libfdm/tests in
// BRIVO_FDM_TEST_DATA_DIR.
#ifndef BRIVO_FDM_TEST_DATA_DIR
#define BRIVO_FDM_TEST_DATA_DIR BRIVO_TEST_DATA_DIR
#endif

// home: a mkdtemp template ("/tmp/brivo-...-XXXXXX"), filled in place.
inline MetricsFDM *newBenchSettings(char *home)
{
  if (mkdtemp(home) != nullptr) {
    setenv("HOME", home, 1);
  }
  std::cerr.setstate(std::ios::failbit);
  MetricsFDM *m = new MetricsFDM("en", "brivo_bench_settings.txt", "bench",
                                 std::string(BRIVO_FDM_TEST_DATA_DIR) + "/printers");
  m->clearSettings();
  std::cerr.clear();
  return m;
}
