// A libFuzzer target over every mesh and image reader, for long fuzzing
// runs outside the test suite (the suite runs a fixed set of mutants, see
// MeshFuzzTests.cpp and ImageFuzzTests.cpp).  The first byte of an input
// picks the extension; the rest is the file.  Build and run with clang:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     LibOrn/Mesh/tests/ReaderFuzzer.cpp
//     LibOrn/{Mesh,Image,Geometry,Math,System,CppHelpers,Memory,Errors}/*.cpp \ -l3ds -ltinyxml -ljpeg -lpng
//     -lz -lnewmat -lqhull_r -o reader_fuzzer
//   ./reader_fuzzer -runs=100000 corpus/     (seed corpus/ with the tests' fixtures)
// Every input must load or be refused with a Fatal; anything else (a crash,
// a sanitizer report, a hang caught by -timeout) is a fault of a reader.

#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const char *const s_Extensions[] = {"obj", "3ds",  "dae", "map", "proc", "stl",
                                             "off", "mesh", "tga", "jpg", "png"};
  const size_t count = sizeof(s_Extensions) / sizeof(s_Extensions[0]);
  if (size == 0) {
    return 0;
  }
  const std::string extension = s_Extensions[data[0] % count];
  const std::string path = "/tmp/brivo-fuzz-" + std::to_string(getpid()) + "." + extension;
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return 0;
  }
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  const bool image = extension == "tga" || extension == "jpg" || extension == "png";
  try {
    if (image) {
      std::unique_ptr<LibOrn::Image::Image> img(LibOrn::Image::loadImage(path.c_str()));
    } else {
      std::unique_ptr<LibOrn::Mesh::TriangleMesh> m(LibOrn::Mesh::loadTriangleMesh(path.c_str()));
    }
  } catch (LibOrn::Errors::Fatal &) {
  }
  unlink(path.c_str());
  return 0;
}
