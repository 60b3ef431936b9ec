/*
 * Builds a grid of randomly placed wave kernels and lets a compute program refine them. The
 * constructor derives the cell size from the lowest density; init then draws the records on the
 * CPU through generateKernels and uploads them, and run passes them back and forth between two
 * equal buffers. The final state is in m_KernelBuffer, while m_Kernels keeps the records as they
 * were drawn. The order is therefore constructor, init, run, and only then readKernels or binding
 * the buffer elsewhere.
 */
#include "libinfiller/PhasorOptimizer.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/Math/Random.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using LibOrn::Errors::Fatal;

namespace {

// The constructor's default brush of -1 gives the wording without a number.
std::string phasorBrushName(int brush)
{
  return brush >= 0 ? "brush " + std::to_string(brush) : "a brush";
}

// A direction turned by a about z (x toward y).
Phasor3DOptimizer::v3f rotZ(const Phasor3DOptimizer::v3f &v, double a)
{
  const double c = std::cos(a), s = std::sin(a);
  return Phasor3DOptimizer::v3f(float(v.x * c - v.y * s), float(v.x * s + v.y * c), v.z);
}

// A direction turned by a about x (y toward z).
Phasor3DOptimizer::v3f rotX(const Phasor3DOptimizer::v3f &v, double a)
{
  const double c = std::cos(a), s = std::sin(a);
  return Phasor3DOptimizer::v3f(v.x, float(v.y * c - v.z * s), float(v.y * s + v.z * c));
}

const unsigned c_KernelFormat = 0x822E;

} // namespace

Phasor3DOptimizer::Phasor3DOptimizer(const v3f &origin, const t_InfillSetting &phi,
                                     const t_InfillSetting &theta, const t_InfillSetting &iso,
                                     const t_InfillSetting &density, int brush)
    : m_Phi(phi), m_Theta(theta), m_Iso(iso), m_Density(density), m_Origin(origin), m_Brush(brush)
{
  // The lowest density is searched in the same order of precedence as in evaluateField: field,
  // then height keys, then the plain value. Field bytes count as percent of 255, so a byte of 51
  // is 20 %, and a single 0 byte is enough for the Fatal below.
  const t_Setting &d = m_Density.record;
  m_MinDensity = 100.0f;
  if (d.hasField()) {
    for (uint32_t i = 0; i < d.rare().field.size(); ++i) {
      m_MinDensity = std::min(m_MinDensity, float(d.rare().field.raw()[i][0]) / 255.0f * 100.0f);
    }
  } else if (!d.key_values.empty()) {
    for (const auto &kv : d.key_values) {
      m_MinDensity = std::min(m_MinDensity, float(kv.second));
    }
  } else {
    // The plain density must be a float setting, since the pointer is read without a look at the
    // type.
    m_MinDensity = *static_cast<const float *>(d.rawptr);
  }
  // A density of 0 somewhere would stretch the waves without end: there is
  // no grid to draw the plates from.
  if (!(m_MinDensity > 0.0f)) {
    throw Fatal(
        "[Phasor] %s: the infill density ('%s') falls to %g %%; the phasor plates need a density above 0 "
        "everywhere",
        phasorBrushName(m_Brush).c_str(), d.name.c_str(), double(m_MinDensity));
  }
  // A lowest density of 20 % gives cells of 100 / 20 * 1.5 = 7.5 mm, 100 % gives 1.5 mm. Halving
  // the density doubles the edge and so cuts the number of cells to about an eighth.
  m_Spacing = 100.0f / m_MinDensity * 1.5f;
}

// Each missing bound falls back on its own, and a type other than int or float gets 0 and 1.
void Phasor3DOptimizer::limits(const t_Setting &s, float &lo, float &hi)
{
  lo = 0.0f;
  hi = 1.0f;
  if (s.type == EnumerableSettings::e_Int) {
    lo = s.rawptr_min != nullptr ? float(*static_cast<const int *>(s.rawptr_min)) : 0.0f;
    hi = s.rawptr_max != nullptr ? float(*static_cast<const int *>(s.rawptr_max)) : 1.0f;
  } else if (s.type == EnumerableSettings::e_Float) {
    lo = s.rawptr_min != nullptr ? *static_cast<const float *>(s.rawptr_min) : 0.0f;
    hi = s.rawptr_max != nullptr ? *static_cast<const float *>(s.rawptr_max) : 1.0f;
  }
}

// The program is held by a raw pointer that this class owns, hence the deleted copy operations. It
// is terminated before it is deleted, here and when init replaces it.
Phasor3DOptimizer::~Phasor3DOptimizer()
{
  if (m_Compute != nullptr) {
    m_Compute->terminate();
    delete m_Compute;
  }
}

float Phasor3DOptimizer::evaluateField(const v3f &p, const t_InfillSetting &setting, int channel) const
{
  const t_Setting &s = setting.record;
  if (s.hasField()) {
    const LibOrn::Geometry::AAB<3, float> &box = s.rare().field_box_mm;
    const uint32_t size[3] = {s.rare().field.xsize(), s.rare().field.ysize(), s.rare().field.zsize()};
    int idx[3];
    for (int a = 0; a < 3; ++a) {
      // Ten voxels over 0 to 50 mm put 27 mm at 5.4, hence voxel 5; 50 mm gives 10 and is clamped
      // to 9. Clamping comes before the cast because a double outside the int range has no defined
      // conversion. A box without thickness divides by zero, and the finite test then picks voxel
      // 0.
      const double f = double(size[a]) * double(p[a] - box.mins[a]) / double(box.maxs[a] - box.mins[a]);
      const double c = std::isfinite(f) ? std::min(std::max(f, 0.0), double(size[a]) - 1.0) : 0.0;
      idx[a] = int(c);
    }
    const double t = double(s.rare().field.at(idx[0], idx[1], idx[2])[channel]) / 255.0;
    if (channel > 1) {
      return float(t * 100.0);
    }
    float lo, hi;
    limits(s, lo, hi);
    return float(double(lo) + t * double(hi - lo));
  }
  if (!s.key_values.empty()) {
    return float(EnumerableSettings::valueAtHeight(double(p.z - m_Origin.z), s));
  }
  return float(EnumerableSettings::valueAtHeight(0.0, s));
}

void Phasor3DOptimizer::generateKernels(const v3f &grid, const v3f &direction, int seed)
{
  // The product is formed in double, because three axes that each pass the limit could still
  // overflow 64 bits when multiplied.
  double cells = 1.0;
  int n[3];
  for (int a = 0; a < 3; ++a) {
    const double g = std::ceil(double(grid[a]));
    if (!std::isfinite(g) || g > double(c_MaxCells)) {
      cells = double(c_MaxCells) + 1.0;
      n[a] = 0;
      continue;
    }
    n[a] = std::max(0, int(g));
    cells *= double(n[a]);
  }
  if (cells > double(c_MaxCells)) {
    throw Fatal(
        "[Phasor] %s: a kernel grid of %g x %g x %g cells of %.3f mm is more than the %lld cells the phasor "
        "infill can hold; raise the infill density or make the part smaller",
        phasorBrushName(m_Brush).c_str(), std::ceil(double(grid.x)), std::ceil(double(grid.y)),
        std::ceil(double(grid.z)), double(m_Spacing), c_MaxCells);
  }
  // Members change only after the check, so a Fatal leaves the former grid and kernels in place. A
  // grid of 10.2 x 10.2 x 4.5 becomes 11 x 11 x 5 = 605 cells, which is 4840 kernels or 38720
  // floats.
  m_GridX = n[0];
  m_GridY = n[1];
  m_GridZ = n[2];
  m_NumCells = (long long)(m_GridX)*m_GridY * m_GridZ;
  m_Kernels.assign(size_t(m_NumCells) * c_KernelsPerCell * c_FloatsPerKernel, 0.0f);

  // The base direction enters the seed so that two grids with the same user seed differ: seed 5
  // gives 12398569 along x and 97123573 along z. This reseeds the generator of the whole program.
  std::srand(unsigned(int(double(seed) + 12398564.0 * double(direction.x) + 12356478.0 * double(direction.y) +
                          97123568.0 * double(direction.z))));
  const double toRad = 2.0 * 3.1415927 / 360.0;
  const float below1 = std::nextafter(1.0f, 0.0f);
  size_t at = 0;
  for (int z = 0; z < m_GridZ; ++z) {
    for (int y = 0; y < m_GridY; ++y) {
      for (int x = 0; x < m_GridX; ++x) {
        for (int k = 0; k < c_KernelsPerCell; ++k) {
          // The order of the draws (z, y, x, then the spread) is part of the result: changing it
          // gives other kernels for the same seed. An offset of exactly 1 would belong to the next
          // cell, so it is held just below.
          v3f offset;
          offset.z = std::min(LibOrn::Math::rnd(), below1);
          offset.y = std::min(LibOrn::Math::rnd(), below1);
          offset.x = std::min(LibOrn::Math::rnd(), below1);
          const v3f p = m_Origin + (v3f(float(x), float(y), float(z)) + offset) * m_Spacing;
          // The frequency is 2 where the density is lowest and grows in proportion: 40 % over a
          // lowest 20 % gives 4.
          const float freq = 2.0f * evaluateField(p, m_Density, 0) / m_MinDensity;
          const double theta = double(evaluateField(p, m_Theta, 0)) * toRad;
          const double phi = double(evaluateField(p, m_Phi, 0)) * toRad;
          const double s = double(evaluateField(p, m_Iso, 0)) / 100.0;
          // An isotropy of 0 gives no spread, 100 turns the direction by up to a quarter turn
          // either way.
          const double j = s * (double(LibOrn::Math::rnd()) - 0.5) * 3.1415927;
          // The spread is applied before the two angles, so it acts about the z axis of the
          // unturned frame. For the base direction z that first turn has no effect.
          const v3f d = rotZ(rotX(rotZ(direction, j), phi), -theta);
          const float record[c_FloatsPerKernel] = {offset.x, offset.y, offset.z, freq, 0.0f, d.x, d.y, d.z};
          std::copy(record, record + c_FloatsPerKernel, m_Kernels.begin() + std::ptrdiff_t(at));
          at += c_FloatsPerKernel;
        }
      }
    }
  }
}

void Phasor3DOptimizer::init(const v3f &grid, const v3f &direction, int seed)
{
  generateKernels(grid, direction, seed);
  // An empty grid still gets a buffer, so that the fragment program always
  // has something bound.
  const unsigned bytes = unsigned(std::max<size_t>(m_Kernels.size(), 1) * sizeof(float));
  // Both buffers need the same size because they trade places in run. Only the first is filled, as
  // the second is written before it is read.
  m_KernelBuffer.reset(new LibOrn::GLHelpers::GLTexBuffer(bytes, c_KernelFormat));
  m_Scratch.reset(new LibOrn::GLHelpers::GLTexBuffer(bytes, c_KernelFormat));
  if (!m_Kernels.empty()) {
    glBindBuffer(GL_TEXTURE_BUFFER, m_KernelBuffer->glId());
    glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(m_Kernels.size() * sizeof(float)), m_Kernels.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
  LIBORN_GL_CHECK_ERROR;
  if (m_Compute != nullptr) {
    m_Compute->terminate();
    delete m_Compute;
  }
  m_Compute = new AutoBindShader::Compute<AutoBindShader::phasoropt3D_precompiled>();
  m_Compute->init();
}

void Phasor3DOptimizer::run()
{
  if (m_Compute == nullptr || m_NumCells == 0) {
    return;
  }
  // Work-group counts are limited per dimension: cells are laid out in
  // rows of at most 65535 groups.
  const long long rowLength = std::min<long long>(m_NumCells, 65535);
  const int rows = int((m_NumCells + rowLength - 1) / rowLength);
  m_Compute->begin();
  m_Compute->u_GridX.set(m_GridX);
  m_Compute->u_GridY.set(m_GridY);
  m_Compute->u_GridZ.set(m_GridZ);
  m_Compute->u_Kernels.set(0);
  m_Compute->u_KernelsOut.set(1);
  LibOrn::GLHelpers::GLTexBuffer *from = m_KernelBuffer.get(), *to = m_Scratch.get();
  for (int step = 0; step < c_Steps; ++step) {
    glBindImageTexture(0, from->texture(), 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
    glBindImageTexture(1, to->texture(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    m_Compute->run(LibOrn::Math::Tuple<int, 3>(int(rowLength), rows, 1));
    // Without the barrier the next step could read records that this step has not finished
    // writing.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
    // After the swap "from" is the buffer just written; with 64 steps that is m_KernelBuffer
    // again.
    std::swap(from, to);
  }
  glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
  glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
  m_Compute->end();
  if (from != m_KernelBuffer.get()) {
    // An odd number of steps: the result is in the scratch buffer.
    m_KernelBuffer.swap(m_Scratch);
  }
  glFinish();
  LIBORN_GL_CHECK_ERROR;
}

// The length comes from m_Kernels but the data from the buffer, so init must have run since the
// last generateKernels. An empty grid returns an empty vector without touching GL.
std::vector<float> Phasor3DOptimizer::readKernels() const
{
  std::vector<float> out(m_Kernels.size());
  if (!out.empty()) {
    glBindBuffer(GL_TEXTURE_BUFFER, m_KernelBuffer->glId());
    glGetBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(out.size() * sizeof(float)), out.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
  return out;
}
