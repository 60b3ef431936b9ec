#pragma once
// Shared pieces of the support-synthesis tests: the shipped exemplars,
// occupancy grids built in code, exemplars and states built from values,
// and a temporary work folder.

#include "libpillars/Exemplar.h"
#include "libpillars/ExemplarDescription.h"
#include "libpillars/PillarsBridges.h"
#include "libpillars/Scene.h"
#include "libpillars/SlabVox.h"
#include "libpillars/State.h"
#include "libpillars/SupportTypes.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace PillarsTest {

using namespace PillarsBridges;

inline std::string assetsFolder()
{
  return std::string(BRIVO_SOURCE_DIR) + "/resources/assets";
}
inline std::string descriptionsFolder()
{
  return std::string(BRIVO_SOURCE_DIR) + "/tools/pillarsgen";
}
inline std::string phaseExemplar(int phase)
{
  return assetsFolder() + (phase == 1 ? "/2p-init.slab.vox" : "/2p-synth.slab.vox");
}

// The shipped exemplars, loaded once.
inline const Exemplar &shippedExemplar(int phase)
{
  static const Exemplar s_Init(phaseExemplar(1));
  static const Exemplar s_Synth(phaseExemplar(2));
  return phase == 1 ? s_Init : s_Synth;
}

// The bytes of a file ("" when it cannot be read).
inline std::string bytesOf(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message of the Fatal that `f` throws, or "" when it throws none.
template <class T_F> std::string fatalOf(T_F f)
{
  try {
    f();
  } catch (const LibOrn::Errors::Fatal &e) {
    return e.message();
  }
  return "";
}

// An occupancy grid in the job's (unmirrored) coordinates.
struct Grid
{
  t_Voxel size;
  t_Occupancy pairs;

  Grid(uint32_t X, uint32_t Y, uint32_t Z) : size{{X, Y, Z}}, pairs(size_t(X) * Y * Z) {}
  std::pair<bool, bool> &at(int x, int y, int z)
  {
    return pairs[size_t(x) + size[0] * (size_t(y) + size[1] * size_t(z))];
  }
  // Part voxels in [x0, x1) x [y0, y1) x [z0, z1).
  void box(int x0, int y0, int z0, int x1, int y1, int z1)
  {
    for (int z = z0; z < z1; ++z) {
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          at(x, y, z).first = true;
        }
      }
    }
  }
  // Anchors where the resin job puts them: part voxels with empty below, at
  // positions that the synthesis grid sees as even, no two closer than r.
  void anchors(int r)
  {
    std::vector<std::array<int, 3>> chosen;
    for (int z = 1; z < int(size[2]); ++z) {
      for (int y = 0; y < int(size[1]); ++y) {
        for (int x = 0; x < int(size[0]); ++x) {
          if (!at(x, y, z).first || at(x, y, z - 1).first || ((size[0] - x) & 1) == 0 ||
              ((size[1] - y) & 1) == 0) {
            continue;
          }
          bool near = false;
          for (const auto &p : chosen) {
            const int dx = p[0] - x, dy = p[1] - y, dz = p[2] - z;
            near = near || dx * dx + dy * dy + dz * dz < r * r;
          }
          if (!near) {
            at(x, y, z).second = true;
            chosen.push_back({{x, y, z}});
          }
        }
      }
    }
  }
};

// An exemplar from voxel values given layer by layer, top layer first,
// each layer as rows of y (first row y = 0) of x values.
inline Exemplar exemplarOf(const std::vector<std::vector<std::vector<int>>> &layersTopFirst,
                           const std::string &name = "test-exemplar")
{
  t_SlabVox v;
  const int Z = int(layersTopFirst.size()), Y = int(layersTopFirst[0].size()),
            X = int(layersTopFirst[0][0].size());
  v.size = {{X, Y, Z}};
  v.cells.resize(size_t(X * Y * Z));
  for (int z = 0; z < Z; ++z) {
    for (int y = 0; y < Y; ++y) {
      for (int x = 0; x < X; ++x) {
        v.cells[size_t(x + X * (y + Y * z))] =
            uint8_t(layersTopFirst[size_t(Z - 1 - z)][size_t(y)][size_t(x)]);
      }
    }
  }
  v.palette.assign(768, 7);
  return Exemplar(v, name);
}

// The labels of the given palette values.
inline Presence labelsOf(const Exemplar &ex, std::initializer_list<int> values)
{
  Presence p;
  p.clear();
  for (int v : values) {
    p.set(ex.labelOf(uint8_t(v), "a test"), true);
  }
  return p;
}

// A state of the given sizes whose cells hold exactly the labels of the
// given palette values (cell (x, y, z) at x + X*(y + Y*z)); nothing is
// preserved.  For building grids by hand.
inline State stateOfValues(const Exemplar &ex, int X, int Y, int Z, const std::vector<uint8_t> &values)
{
  State s;
  s.possible.allocate(uint32_t(X), uint32_t(Y), uint32_t(Z));
  for (size_t i = 0; i < values.size(); ++i) {
    Presence p;
    p.clear();
    p.set(ex.labelOf(values[i], "a test"), true);
    s.possible[int(i)] = p;
  }
  s.initial = s.possible;
  s.preserved_vox.assign(values.size(), false);
  s.lbl_below = ex.labelOf(e_PalBelow, "a test");
  s.lbl_empty = ex.labelOf(e_PalEmpty, "a test");
  return s;
}

// The state of a phase built from occupancy pairs with the shipped lists.
inline State phaseState(int phase, const Exemplar &ex, const Scene &scene)
{
  const t_PhaseLists l = phaseLists(phase);
  return State(scene, ex, l.preserved, l.forbidden, l.seeds, l.oddXYForbidden, l.oddZForbidden);
}

// A temporary folder for exchange files.
class WorkFolder : public LibOrnTest::TempFolder
{
public:
  // The folder without its trailing "/".
  std::string folder() const { return path().substr(0, path().size() - 1); }
  std::vector<std::string> entries() const
  {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
};

// The text of standard output and standard error while alive.
struct Quiet
{
  LibOrnTest::CaptureStream out{std::cout};
  LibOrnTest::CaptureStream err{std::cerr};
};

} // namespace PillarsTest
