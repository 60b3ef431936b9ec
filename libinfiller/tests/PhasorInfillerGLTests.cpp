// The phasor plates: the kernel grids (drawn on the CPU, phases aligned on
// the GPU), the fields the plate program reads, and the plates themselves.

#include "InfillerTestHelpers.h"

#include "GLTestContext.h"

#include "libinfiller/PhasorPlateInfiller.h"

#include "LibOrn/Errors/Fatal.h"

#include <cmath>
#include <vector>

using namespace InfillerTest;
using ClipperLib::Paths;
// Checks the phasor infill from its settings up to finished plates. Phasor3DOptimizer takes a grid
// spacing from the density, draws random kernels into a flat float array and aligns their phases
// on the GPU; PhasorPlateInfiller owns two such optimizers plus the fields and turns surfaces into
// paths. Tests on PhasorTest work without a GL context, while those on PhasorGL need one. Both
// fixtures share one parameter record, which a test edits before it builds an optimizer or
// prepares an infiller, since later edits do not reach what was already built.
typedef LibOrn::Math::Tuple<float, 3> v3f;
typedef LibOrn::Math::Tuple<unsigned char, 4> v4b;
typedef EnumerableSettings::t_setting_nfo t_Setting;

namespace {

const int c_K = Phasor3DOptimizer::c_KernelsPerCell;
// A kernel record, as the tests index it: floats 0 to 2 are the offset inside its cell, 3 the
// frequency, 4 the phase and 5 to 7 the unit direction. Loops over m_Kernels step by this stride.
const int c_F = Phasor3DOptimizer::c_FloatsPerKernel;

class PhasorTest : public ::testing::Test
{
protected:
  // 20 %, isotropy 50 %, both directions 0 degrees, seed 1 (the defaults).
  t_PhasorParameters m_Phasor;

  t_InfillSetting &density() { return m_Phasor.cellular.density; }
  // The constructor already works out the smallest density and the spacing, so the settings must
  // be in place before this is called. It throws when the density leaves no spacing; b is the
  // brush named in that error.
  Phasor3DOptimizer optimizer(int b = 0)
  {
    return Phasor3DOptimizer(v3f(0.0f), m_Phasor.phi, m_Phasor.theta, m_Phasor.iso, density(), b);
  }
  // A 64^3 field of `byte` everywhere over a 100 mm cube.
  void paint(t_InfillSetting &setting, unsigned char byte)
  {
    t_Setting &s = setting.record;
    s.editRare().field.allocate(64, 64, 64);
    for (uint32_t i = 0; i < s.rare().field.size(); ++i) {
      s.editRare().field.raw()[i] = v4b(byte);
    }
    s.editRare().field_box_mm = LibOrn::Geometry::AAB<3, float>(v3f(0.0f), v3f(100.0f));
  }
};

class PhasorGL : public PhasorTest
{
protected:
  // The fatal assertion keeps a test's body from running when no context can be made.
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  // A plate infiller of the record over a box of `size` mm, prepared.
  void prepare(PhasorPlateInfiller &p, const v3f &size, int b = 0)
  {
    // The record goes in first, then the boxes, and prepareInfill comes last because it builds
    // grids and fields from both. One box serves for all three pairs, so no offset between them
    // enters the results.
    p.setParameters(m_Phasor);
    p.setCoordSpaces(v3f(0.0f), size, v3f(0.0f), size, v3f(0.0f), size);
    p.prepareInfill(b);
  }
};

// ---- Kernel grid -------------------------------------------------------------------------------

struct t_DensityCase
{
  const char *name;
  float percent;
  // A painted field takes precedence over the plain value: byte 51 reads as 51 / 255 * 100 = 20 %,
  // although the plain value of that case is 80. Both expected spacings fit 150 / density: 7.5 for
  // 20 % and 1.5 for 100 %.
  int fieldByte; // < 0: a plain value
  float minDensity;
  float spacing;
};

class PhasorDensity : public PhasorTest, public ::testing::WithParamInterface<t_DensityCase>
{
};

TEST_P(PhasorDensity, SpacingFollowsTheSmallestDensity)
{
  const t_DensityCase &c = GetParam();
  density().value = c.percent;
  if (c.fieldByte >= 0) {
    paint(density(), (unsigned char)(c.fieldByte));
  }
  Phasor3DOptimizer o = optimizer();
  EXPECT_FLOAT_EQ(o.m_MinDensity, c.minDensity);
  EXPECT_FLOAT_EQ(o.m_Spacing, c.spacing);
  o.generateKernels(v3f(2.0f, 2.0f, 1.0f), v3f(1.0f, 0.0f, 0.0f), 1);
  for (size_t k = 0; k < o.m_Kernels.size(); k += c_F) {
    EXPECT_FLOAT_EQ(o.m_Kernels[k + 3], 2.0f) << "every frequency is 2 over a uniform density";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhasorDensity,
                         ::testing::Values(t_DensityCase{"Plain20", 20.0f, -1, 20.0f, 7.5f},
                                           t_DensityCase{"FieldAll255", 20.0f, 255, 100.0f, 1.5f},
                                           t_DensityCase{"Field51", 80.0f, 51, 20.0f, 7.5f}),
                         [](const ::testing::TestParamInfo<t_DensityCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(PhasorTest, GridRoundsUpAndHoldsEightRecordsOfEightFloatsPerCell)
{
  density().value = 20.0f;
  Phasor3DOptimizer o = optimizer();
  // The size is given in cells, and each axis is rounded up: 2.1 becomes 3, 2.0 stays 2 and 0.5
  // becomes 1. That makes 6 cells of 8 records of 8 floats, or 256 bytes a cell.
  o.generateKernels(v3f(2.1f, 2.0f, 0.5f), v3f(1.0f, 0.0f, 0.0f), 7);
  EXPECT_EQ(o.m_GridX, 3);
  EXPECT_EQ(o.m_GridY, 2);
  EXPECT_EQ(o.m_GridZ, 1);
  EXPECT_EQ(o.m_NumCells, 6);
  ASSERT_EQ(o.m_Kernels.size() * sizeof(float), 6u * 256u);
  for (size_t k = 0; k < o.m_Kernels.size(); k += c_F) {
    for (int a = 0; a < 3; ++a) {
      EXPECT_GE(o.m_Kernels[k + a], 0.0f);
      // Offsets are fractions of a cell, with 1 excluded, so a kernel stays in the cell that its
      // index implies. The neighbour search of the phase alignment relies on this.
      EXPECT_LT(o.m_Kernels[k + a], 1.0f);
    }
    EXPECT_EQ(o.m_Kernels[k + 4], 0.0f) << "phases start at 0";
    const float *d = &o.m_Kernels[k + 5];
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5f);
  }
}

TEST_F(PhasorTest, SeedAndDirectionChooseTheSequence)
{
  density().value = 20.0f;
  auto draw = [this](const v3f &dir, int seed) {
    Phasor3DOptimizer o = optimizer();
    o.generateKernels(v3f(2.0f, 2.0f, 2.0f), dir, seed);
    // Offsets and frequencies only: the base directions differ anyway.
    std::vector<float> v;
    for (size_t k = 0; k < o.m_Kernels.size(); k += c_F) {
      v.insert(v.end(), o.m_Kernels.begin() + std::ptrdiff_t(k), o.m_Kernels.begin() + std::ptrdiff_t(k + 4));
    }
    return v;
  };
  // Two separate optimizers with the same seed must agree, so the sequence cannot depend on the
  // state of the object that draws it.
  Phasor3DOptimizer a = optimizer(), b = optimizer();
  a.generateKernels(v3f(2.0f), v3f(1.0f, 0.0f, 0.0f), 5);
  b.generateKernels(v3f(2.0f), v3f(1.0f, 0.0f, 0.0f), 5);
  EXPECT_EQ(a.m_Kernels, b.m_Kernels);
  EXPECT_NE(draw(v3f(1.0f, 0.0f, 0.0f), 5), draw(v3f(0.0f, 0.0f, 1.0f), 5));
  EXPECT_NE(draw(v3f(1.0f, 0.0f, 0.0f), 5), draw(v3f(1.0f, 0.0f, 0.0f), 6));
}

TEST_F(PhasorTest, WithoutSpreadKernelsFollowTheAngles)
{
  density().value = 20.0f;
  m_Phasor.iso.value = 0.0f;
  m_Phasor.theta.value = 30.0f;
  m_Phasor.phi.value = 60.0f;
  // With no spread, phi first tilts the base direction about x, then theta turns it about z by
  // -theta. For 30 and 60 degrees the x base becomes (0.866, -0.5, 0), untouched by phi, and the z
  // base becomes (-0.433, -0.75, 0.5).
  const double t = 30.0 * 3.1415927 / 180.0, p = 60.0 * 3.1415927 / 180.0;
  struct
  {
    v3f base;
    v3f expected;
  } cases[] = {{v3f(1.0f, 0.0f, 0.0f), v3f(float(std::cos(t)), float(-std::sin(t)), 0.0f)},
               {v3f(0.0f, 0.0f, 1.0f), v3f(float(-std::sin(t) * std::sin(p)),
                                           float(-std::cos(t) * std::sin(p)), float(std::cos(p)))}};
  for (const auto &c : cases) {
    Phasor3DOptimizer o = optimizer();
    o.generateKernels(v3f(2.0f), c.base, 3);
    for (size_t k = 0; k < o.m_Kernels.size(); k += c_F) {
      for (int a = 0; a < 3; ++a) {
        ASSERT_NEAR(o.m_Kernels[k + 5 + size_t(a)], c.expected[a], 1e-5f) << "axis " << a;
      }
    }
  }
}

// A density that reaches 0 leaves no spacing; a grid past what the records
// can hold: both refused with the brush named, not an unbounded grid or a
// bad-array-length error escaping the infiller.
TEST_F(PhasorTest, NoGridIsRefusedWithTheBrushNamed)
{
  density().value = 0.0f;
  try {
    // The constructor itself must throw here, before a grid is asked for.
    optimizer(3);
    ADD_FAILURE() << "a density of 0 was accepted";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_NE(std::string(e.message()).find("brush 3"), std::string::npos) << e.message();
  }
  // At 100 % construction succeeds, so the refusals below come from generateKernels. The first
  // grid has 8 million cells, about 2 GB of records; the other two have a side that no int can
  // count.
  density().value = 100.0f;
  Phasor3DOptimizer o = optimizer(3);
  for (const v3f &grid : {v3f(2000.0f, 2000.0f, 2.0f), v3f(1e30f, 1.0f, 1.0f), v3f(INFINITY, 1.0f, 1.0f)}) {
    try {
      o.generateKernels(grid, v3f(1.0f, 0.0f, 0.0f), 1);
      ADD_FAILURE() << "a grid of " << grid.x << " x " << grid.y << " x " << grid.z << " was accepted";
    } catch (const LibOrn::Errors::Fatal &e) {
      EXPECT_NE(std::string(e.message()).find("brush 3"), std::string::npos) << e.message();
    }
  }
}

// ---- Phase alignment -----------------------------------------------------------------------------

// The 64 steps on the CPU: each reads the previous step's phases.
std::vector<float> alignOnCPU(std::vector<float> rec, int gx, int gy, int gz)
{
  const double twoPi = 2.0 * 3.14159265358979323846;
  for (int step = 0; step < Phasor3DOptimizer::c_Steps; ++step) {
    // Results go to a copy, because writing into rec would let kernels visited later see phases of
    // the current step and make the outcome depend on the loop order.
    std::vector<float> next = rec;
    for (int z = 0; z < gz; ++z) {
      for (int y = 0; y < gy; ++y) {
        for (int x = 0; x < gx; ++x) {
          for (int k = 0; k < c_K; ++k) {
            // Cells run along x first, then y, then z. In a 3 x 3 x 2 grid, cell (1, 2, 1) is
            // number 1 + 6 + 9 = 16, and its first record starts at float 16 * 8 * 8 = 1024.
            const size_t own = size_t(((x + y * gx + z * gx * gy) * c_K + k) * c_F);
            const double P[3] = {x + rec[own], y + rec[own + 1], z + rec[own + 2]};
            double sx = 0.0, sy = 0.0;
            // The neighbourhood is cut off at the grid's border and does not wrap: an inner cell
            // sees 27 cells, a corner cell at most 8. It includes the kernel itself, which adds
            // its own phase with weight 1, as its direction has unit length and its distance is 0.
            for (int c = std::max(0, z - 1); c <= std::min(gz - 1, z + 1); ++c) {
              for (int b = std::max(0, y - 1); b <= std::min(gy - 1, y + 1); ++b) {
                for (int a = std::max(0, x - 1); a <= std::min(gx - 1, x + 1); ++a) {
                  for (int m = 0; m < c_K; ++m) {
                    const size_t n = size_t(((a + b * gx + c * gx * gy) * c_K + m) * c_F);
                    const double Q[3] = {a + rec[n], b + rec[n + 1], c + rec[n + 2]};
                    double dd = 0.0, proj = 0.0;
                    for (int i = 0; i < 3; ++i) {
                      dd += double(rec[own + 5 + size_t(i)]) * rec[n + 5 + size_t(i)];
                      proj += (P[i] - Q[i]) * rec[n + 5 + size_t(i)];
                    }
                    // Kernels pointing more than 90 degrees away get no weight instead of a
                    // negative one.
                    const double w = std::max(dd, 0.0);
                    // This is the phase that the neighbour's wave has at P: cycles travelled along
                    // its direction, turned into radians, plus its own phase.
                    const double o = rec[n + 3] * proj * twoPi + rec[n + 4];
                    sx += w * std::cos(o);
                    sy += w * std::sin(o);
                  }
                }
              }
            }
            // Summing weighted cosines and sines and taking the angle averages phases correctly
            // across the jump at pi, which a plain mean would not.
            next[own + 4] = float(std::atan2(sy, sx));
          }
        }
      }
    }
    rec = next;
  }
  return rec;
}

TEST_F(PhasorGL, PhasesMatchTheStepsOnTheCPU)
{
  density().value = 20.0f;
  m_Phasor.iso.value = 80.0f;
  Phasor3DOptimizer o = optimizer();
  o.init(v3f(3.0f, 3.0f, 2.0f), v3f(1.0f, 0.0f, 0.0f), 11);
  // The copy is taken between init and run, while the phases are still 0, so the CPU starts from
  // the same records as the GPU.
  const std::vector<float> drawn = o.m_Kernels;
  o.run();
  const std::vector<float> gpu = o.readKernels();
  const std::vector<float> cpu = alignOnCPU(drawn, 3, 3, 2);
  ASSERT_EQ(gpu.size(), cpu.size());
  size_t moved = 0;
  for (size_t k = 0; k < gpu.size(); k += c_F) {
    for (int f = 0; f < c_F; ++f) {
      if (f != 4) {
        ASSERT_EQ(gpu[k + size_t(f)], drawn[k + size_t(f)]) << "only phases change";
      }
    }
    // Phases are compared modulo a full turn: 3.1415 and -3.1415 are almost the same angle, and
    // remainder folds their difference to nearly 0.
    const double d = std::remainder(double(gpu[k + 4]) - cpu[k + 4], 2.0 * 3.14159265358979323846);
    EXPECT_NEAR(d, 0.0, 2e-3) << "kernel " << k / c_F;
    moved += std::fabs(gpu[k + 4]) > 1e-3f ? 1 : 0;
  }
  // More than half of the 144 kernels, that is over 72, must have left phase 0; otherwise the
  // match would say little about the alignment.
  EXPECT_GT(moved, gpu.size() / c_F / 2);
  // A second run from the same kernels repeats the phases exactly.
  o.init(v3f(3.0f, 3.0f, 2.0f), v3f(1.0f, 0.0f, 0.0f), 11);
  o.run();
  EXPECT_EQ(o.readKernels(), gpu);
}

// ---- Fields --------------------------------------------------------------------------------------

// An angle field reads alike for the kernels and for the orientation
// field: a byte of 255 is 360 degrees, 51 is 72 (it used to read 100 and
// 20 here, the percent of the byte).
TEST_F(PhasorTest, AngleFieldReadsTheSameForFieldsAndKernels)
{
  t_InfillSetting &theta = m_Phasor.theta;
  // The optimizer may be built before the painting, because evaluateField is handed the setting
  // and reads it at the time of the call.
  Phasor3DOptimizer o = optimizer();
  for (int byte : {255, 51, 0}) {
    paint(theta, (unsigned char)(byte));
    const v3f p(50.0f);
    EXPECT_FLOAT_EQ(get_field_at(theta.record, p, 0), float(byte) / 255.0f * 360.0f) << byte;
    EXPECT_FLOAT_EQ(get_field_at(theta.record, p, 0), o.evaluateField(p, theta, 0)) << byte;
  }
}

TEST_F(PhasorTest, FieldRecordsOfTheDensity)
{
  t_Setting &d = density().record;
  density().value = 35.0f;
  t_phasor_field plain = to_field(d, 0);
  EXPECT_EQ(plain.type, 2);
  EXPECT_EQ(plain.val, 35.0f);
  EXPECT_TRUE(plain.values.empty());
  // Key values win over the plain 35 that is still set. The two pairs are flattened to position,
  // value, position, value, and size.z counts pairs, not floats.
  d.key_values = {{0.0, 20.0}, {10.0, 60.0}};
  t_phasor_field keys = to_field(d, 0);
  EXPECT_EQ(keys.type, 1);
  EXPECT_EQ(keys.size.z, 2);
  EXPECT_EQ(keys.values, (std::vector<float>{0.0f, 20.0f, 10.0f, 60.0f}));
  d.key_values.clear();
  paint(density(), 77);
  t_phasor_field field = to_field(d, 0);
  EXPECT_EQ(field.type, 0);
  EXPECT_EQ(field.size.x, 64);
  EXPECT_EQ(field.values.size(), 64u * 64u * 64u);
  // The bytes are not scaled here: 77 stays 77 rather than becoming about 30 %. The range 0 to 100
  // travels beside them in min and max.
  EXPECT_EQ(field.values[1234], 77.0f) << "raw bytes";
  EXPECT_EQ(field.min, 0.0f);
  EXPECT_EQ(field.max, 100.0f);
  EXPECT_EQ(field.world_extent.x, 100.0f);
}

// ---- The plate infiller ----------------------------------------------------------------------

TEST_F(PhasorGL, PreparationSizesTheKernelGridsOverTheSquaredBox)
{
  density().value = 20.0f;
  PhasorPlateInfiller p;
  // The 40 mm side is widened to 100 to make the base square, while the height is kept. At 7.5 mm
  // spacing, 100 mm takes 13.3 cells, rounded up to 14, and 30 mm takes exactly 4.
  prepare(p, v3f(100.0f, 40.0f, 30.0f));
  ASSERT_FALSE(p.m_Optimizer.isNull());
  ASSERT_FALSE(p.m_OptimizerOrtho.isNull());
  EXPECT_FLOAT_EQ(p.m_KernelSpacing, 7.5f);
  EXPECT_EQ(p.m_Extent.y, 100.0f);
  for (const Phasor3DOptimizer *o : {p.m_Optimizer.operator->(), p.m_OptimizerOrtho.operator->()}) {
    EXPECT_EQ(o->m_GridX, 14);
    EXPECT_EQ(o->m_GridY, 14);
    EXPECT_EQ(o->m_GridZ, 4);
  }
  EXPECT_EQ(p.m_DensityField.type, 2);
  EXPECT_EQ(p.m_DensityField.val, 20.0f);
  // The divergence weight is computed before the kernel spacing is known:
  // every neighbourhood is the voxel alone, which gives 0.
  ASSERT_EQ(p.m_DivField.values.size(), 64u * 64u * 64u);
  for (float v : p.m_DivField.values) {
    ASSERT_LT(std::fabs(v), 1e-3f);
  }
  // The orientation field holds two floats per voxel.
  ASSERT_EQ(p.m_OrientationField.values.size(), 64u * 64u * 64u * 2u);
  // A second preparation keeps fields and kernels.
  const Phasor3DOptimizer *first = p.m_Optimizer.operator->();
  const std::vector<float> kernels = p.m_Optimizer->readKernels();
  p.terminateInfill(0);
  // The new density must have no effect: once prepared, an infiller keeps its optimizers and
  // fields even after terminateInfill and setParameters.
  density().value = 40.0f;
  p.setParameters(m_Phasor);
  p.prepareInfill(0);
  EXPECT_EQ(p.m_Optimizer.operator->(), first);
  EXPECT_EQ(p.m_Optimizer->readKernels(), kernels);
  EXPECT_EQ(p.m_DensityField.val, 20.0f);
  p.terminateInfill(0);
}

TEST_F(PhasorGL, PlatesFillASquareMoreAtAHigherDensity)
{
  double length[2] = {0.0, 0.0};
  const float percents[2] = {20.0f, 40.0f};
  for (int i = 0; i < 2; ++i) {
    density().value = percents[i];
    // Each density gets a fresh infiller, since a prepared one would keep the fields of the first
    // density.
    PhasorPlateInfiller p;
    prepare(p, v3f(30.0f, 30.0f, 10.0f));
    std::vector<Paths> out;
    const ClipperLib::Path square = rectangle(5000, 5000, 25000, 25000);
    EXPECT_TRUE(p.generateInfill(0, 5.0f, 0.2, 0, {square}, out));
    p.terminateInfill(0);
    ASSERT_EQ(out.size(), 1u) << percents[i];
    for (const ClipperLib::Path &path : out[0]) {
      // Writing j + 1 < size instead of j < size - 1 keeps an empty path from wrapping the
      // unsigned size.
      for (size_t j = 0; j + 1 < path.size(); ++j) {
        for (const ClipperLib::IntPoint &q : {path[j], path[j + 1]}) {
          // One grid unit of slack on each side allows for rounding where plates are clipped to
          // the square.
          ASSERT_GE(q.X, 4999);
          ASSERT_LE(q.X, 25001);
        }
        length[i] += segmentLength(path[j], path[j + 1]);
      }
    }
  }
  EXPECT_GT(length[0], 20000.0 * 2.0) << "at least a few plates cross the square";
  // Twice the density need not give exactly twice the length, as the plates are irregular, so a
  // gain of 30 % is enough.
  EXPECT_GT(length[1], length[0] * 1.3);
}

} // namespace
