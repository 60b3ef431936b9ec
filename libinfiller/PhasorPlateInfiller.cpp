/*
 * Feeds the phasor variant of the cellular shader with two kernel grids and three fields. The
 * parameters and the coordinate spaces must be set first; prepareInfill then samples the settings
 * into field records, uploads them, and builds one optimizer for the base direction x and one for
 * z. It does this once, and setupPass only binds the finished buffers and sets the uniforms that
 * describe them. The uniforms and the kernels share m_Origin, so the box must stay the same after
 * preparation.
 */
#include "libinfiller/PhasorPlateInfiller.h"

#include "LibOrn/GLHelpers/GLException.h"

#include <algorithm>
#include <cmath>
#include <string>

using LibOrn::Memory::Pointer::AutoPtr;
typedef LibOrn::Math::Tuple<float, 3> v3f;
typedef EnumerableSettings::t_setting_nfo t_Setting;

namespace {

const unsigned c_PhasorFieldFormat = 0x822E;
const double c_DegToRad = 2.0 * 3.1415927 / 360.0;

// The seven uniforms of a field record under `prefix` ("u_density_"...),
// in the bound program.
void setFieldUniforms(unsigned program, const std::string &prefix, const t_phasor_field &f)
{
  auto at = [&](const char *name) { return glGetUniformLocation(program, (prefix + name).c_str()); };
  glUniform3i(at("size"), f.size.x, f.size.y, f.size.z);
  glUniform3f(at("world_extent"), f.world_extent.x, f.world_extent.y, f.world_extent.z);
  glUniform3f(at("world_corner"), f.world_corner.x, f.world_corner.y, f.world_corner.z);
  glUniform1i(at("type"), f.type);
  glUniform1f(at("min"), f.min);
  glUniform1f(at("max"), f.max);
  glUniform1f(at("val"), f.val);
  LIBORN_GL_CHECK_ERROR;
}

} // namespace

// The first voxel answers for the box's lower face and the last for its upper face: with 11 voxels
// over 0 to 50 mm, 27 mm gives 10 * 27 / 50 = 5.4, hence voxel 5. Positions outside the box take
// the border voxel, and a box without thickness takes voxel 0.
float get_field_at(const t_Setting &s, const v3f &p, int channel)
{
  if (!s.hasField()) {
    return float(EnumerableSettings::valueAtHeight(double(p.z), s));
  }
  const LibOrn::Geometry::AAB<3, float> &box = s.rare().field_box_mm;
  const uint32_t size[3] = {s.rare().field.xsize(), s.rare().field.ysize(), s.rare().field.zsize()};
  int idx[3];
  for (int a = 0; a < 3; ++a) {
    const double f = (double(size[a]) - 1.0) * double(p[a] - box.mins[a]) / double(box.maxs[a] - box.mins[a]);
    idx[a] = std::isfinite(f) ? int(std::min(std::max(f, 0.0), double(size[a]) - 1.0)) : 0;
  }
  // Every channel maps onto the setting's limits, so that an angle field
  // reads here as it does for the kernels (a byte of 255 is 360 degrees).
  float lo, hi;
  Phasor3DOptimizer::limits(s, lo, hi);
  return lo + float(s.rare().field.at(idx[0], idx[1], idx[2])[channel]) / 255.0f * (hi - lo);
}

// Flattens a setting into one float array whose layout depends on the type. A grid holds the bytes
// unscaled as 0 to 255, with the limits beside them in min and max. Height keys become pairs of
// height and value, so 3 keys give 6 floats and a size of (1, 1, 3). A constant leaves the array
// empty and uses val alone.
t_phasor_field to_field(const t_Setting &s, int channel)
{
  t_phasor_field f;
  if (s.hasField()) {
    f.type = t_phasor_field::e_Grid;
    f.size = LibOrn::Math::Tuple<int, 3>(int(s.rare().field.xsize()), int(s.rare().field.ysize()),
                                         int(s.rare().field.zsize()));
    f.world_corner = s.rare().field_box_mm.mins;
    f.world_extent = s.rare().field_box_mm.maxs - s.rare().field_box_mm.mins;
    f.values.resize(s.rare().field.size());
    for (uint32_t i = 0; i < s.rare().field.size(); ++i) {
      f.values[i] = float(s.rare().field.raw()[i][channel]);
    }
    Phasor3DOptimizer::limits(s, f.min, f.max);
  } else if (!s.key_values.empty()) {
    f.type = t_phasor_field::e_PerHeight;
    f.size = LibOrn::Math::Tuple<int, 3>(1, 1, int(s.key_values.size()));
    for (const auto &kv : s.key_values) {
      f.values.push_back(float(kv.first));
      f.values.push_back(float(kv.second));
    }
  } else {
    f.type = t_phasor_field::e_Constant;
    f.val = float(EnumerableSettings::valueAtHeight(0.0, s));
  }
  return f;
}

PhasorPlateInfiller::~PhasorPlateInfiller() = default;

void PhasorPlateInfiller::setParameters(const t_PhasorParameters &parameters)
{
  // prepareInfill reads both the phasor and the cellular part, so this has to come before it. Once
  // the kernels exist, new parameters no longer change them.
  m_Phasor = parameters;
  setCellularParameters(parameters.cellular);
}

void PhasorPlateInfiller::setCoordSpaces(const v3f &processingMin, const v3f &processingSize,
                                         const v3f &tightMin, const v3f &tightSize, const v3f &contoursMin,
                                         const v3f &contoursSize)
{
  CellularInfiller::setCoordSpaces(processingMin, processingSize, tightMin, tightSize, contoursMin,
                                   contoursSize);
  // The processing box, not the tight one or that of the contours, carries the kernel grid and the
  // sampled fields. prepareInfill may later widen this copy of the extent.
  m_Origin = processingMin;
  m_Extent = processingSize;
}

void PhasorPlateInfiller::upload(t_phasor_field &field)
{
  // An empty record still gets a buffer, so that every image unit of the
  // program has one bound.
  const size_t n = std::max<size_t>(field.values.size(), 1);
  // The buffer is made anew on each call and sized from the values. The values stay in the record,
  // though the uniforms need only its size, box, type and limits.
  field.buffer = AutoPtr<LibOrn::GLHelpers::GLTexBuffer>(
      new LibOrn::GLHelpers::GLTexBuffer(unsigned(n * sizeof(float)), c_PhasorFieldFormat));
  if (!field.values.empty()) {
    glBindBuffer(GL_TEXTURE_BUFFER, field.buffer->glId());
    glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(field.values.size() * sizeof(float)),
                    field.values.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
  LIBORN_GL_CHECK_ERROR;
}

v3f PhasorPlateInfiller::voxelPosition(int i, int j, int k) const
{
  // c_FieldSide samples have one interval less between them, so index 0 lies on the origin and
  // index c_FieldSide - 1 on the far face.
  const float n = float(c_FieldSide - 1);
  return m_Origin + v3f(float(i) * m_Extent.x / n, float(j) * m_Extent.y / n, float(k) * m_Extent.z / n);
}

t_phasor_field PhasorPlateInfiller::printBoxGrid(float min, float max, int channels) const
{
  t_phasor_field f;
  f.type = t_phasor_field::e_Grid;
  f.size = LibOrn::Math::Tuple<int, 3>(c_FieldSide);
  f.world_corner = m_Origin;
  f.world_extent = m_Extent;
  f.min = min;
  f.max = max;
  // size counts voxels, while the array holds `channels` floats for each voxel; a reader has to
  // know the channel count. Origin and extent are copied, so the extent must be final by now.
  f.values.resize(size_t(c_FieldSide) * c_FieldSide * c_FieldSide * size_t(channels));
  return f;
}

// Each voxel takes two neighbouring floats, phi first and then theta, already in radians. The
// loops run with i fastest, the order in which the array is filled.
t_phasor_field PhasorPlateInfiller::dir_field(const t_Setting &phi, const t_Setting &theta) const
{
  t_phasor_field f = printBoxGrid(0.0f, 6.2831855f, 2);
  size_t at = 0;
  for (int k = 0; k < c_FieldSide; ++k) {
    for (int j = 0; j < c_FieldSide; ++j) {
      for (int i = 0; i < c_FieldSide; ++i) {
        const v3f p = voxelPosition(i, j, k);
        f.values[at++] = float(double(get_field_at(phi, p, 0)) * c_DegToRad);
        f.values[at++] = float(double(get_field_at(theta, p, 0)) * c_DegToRad);
      }
    }
  }
  return f;
}

t_phasor_field PhasorPlateInfiller::compute_Div(const t_Setting &phi, const t_Setting &theta,
                                                const t_Setting &iso) const
{
  t_phasor_field f = printBoxGrid(0.0f, 1.0f, 1);
  // The same step as in voxelPosition, so that whole steps from a voxel land on its neighbours.
  const v3f h = m_Extent / float(c_FieldSide - 1);
  // Half a kernel spacing around each voxel, in voxels (0 before the
  // kernels exist: the voxel alone).
  const int rx = int(0.5f * m_KernelSpacing / h.x), ry = int(0.5f * m_KernelSpacing / h.y),
            rz = int(0.5f * m_KernelSpacing / h.z);
  size_t at = 0;
  for (int k = 0; k < c_FieldSide; ++k) {
    for (int j = 0; j < c_FieldSide; ++j) {
      for (int i = 0; i < c_FieldSide; ++i) {
        const v3f p = voxelPosition(i, j, k);
        if (rx < 0 || ry < 0 || rz < 0) {
          f.values[at++] = 255.0f;
          continue;
        }
        const double ph = double(get_field_at(phi, p, 0)) * c_DegToRad;
        const double th = double(get_field_at(theta, p, 0)) * c_DegToRad;
        const double d1[3] = {std::cos(th), std::sin(th), 0.0};
        const double d2[3] = {std::sin(th) * std::sin(ph), -std::cos(th) * std::sin(ph), std::cos(ph)};
        double M = 0.0;
        for (int c = -rz; c <= rz; ++c) {
          for (int b = -ry; b <= ry; ++b) {
            for (int a = -rx; a <= rx; ++a) {
              // Near the border q can lie outside the print box; a field setting then answers with
              // its border voxel.
              const v3f q = p + v3f(float(a) * h.x, float(b) * h.y, float(c) * h.z);
              const double s = double(get_field_at(iso, q, 0)) / 100.0;
              const double t = double(get_field_at(theta, q, 0)) * c_DegToRad;
              const double n[3] = {std::cos(t), std::sin(t), 0.0};
              const double dot1 = d1[0] * n[0] + d1[1] * n[1];
              const double dot2 = d2[0] * n[0] + d2[1] * n[1];
              M = std::max({M, 1.0 - dot1, 1.0 - dot2, 2.0 * s});
            }
          }
        }
        f.values[at++] = M < 1.0 ? float((1.0 - M) * 255.0) : 0.0f;
      }
    }
  }
  return f;
}

void PhasorPlateInfiller::prepareInfill(int brush)
{
  // The base class runs on every call, before the early return; only the phasor data are kept from
  // the first call.
  CellularInfiller::prepareInfill(brush);
  if (!m_Optimizer.isNull()) {
    return;
  }
  // The grid below uses the same cell count for x and y, so the extent is made square first. This
  // must precede the fields, which sample the box over this extent.
  m_Extent.x = m_Extent.y = std::max(m_Extent.x, m_Extent.y);
  const t_InfillSetting &Phi = m_Phasor.phi, &Theta = m_Phasor.theta, &Iso = m_Phasor.iso;
  const t_InfillSetting &Density = m_Cellular.density;
  const int seedValue = m_Phasor.seed;

  m_DensityField = to_field(Density.record, 0);
  m_OrientationField = dir_field(Phi.record, Theta.record);
  m_DivField = compute_Div(Phi.record, Theta.record, Iso.record);
  upload(m_DensityField);
  upload(m_OrientationField);
  upload(m_DivField);

  // The constructor can throw on the density and init on the grid size. m_Optimizer is set only at
  // the end, so a later call after such a failure starts over.
  AutoPtr<Phasor3DOptimizer> opt(new Phasor3DOptimizer(m_Origin, Phi, Theta, Iso, Density, brush));
  m_KernelSpacing = opt->m_Spacing;
  // A box of 200 x 120 x 30 mm is widened to 200 x 200; at a lowest density of 20 % the spacing is
  // 7.5 mm, which gives 27 x 27 x 4 = 2916 cells.
  const float a = m_Extent.x / m_KernelSpacing, c = m_Extent.z / m_KernelSpacing;
  opt->init(v3f(a, a, c), v3f(1.0f, 0.0f, 0.0f), seedValue);
  opt->run();
  // Built from the same settings and the same grid, so its cell counts and spacing equal those of
  // the first. setupPass relies on this and takes the grid uniforms from m_Optimizer for both.
  AutoPtr<Phasor3DOptimizer> ortho(new Phasor3DOptimizer(m_Origin, Phi, Theta, Iso, Density, brush));
  ortho->init(v3f(a, a, c), v3f(0.0f, 0.0f, 1.0f), seedValue);
  ortho->run();
  m_Optimizer = opt;
  m_OptimizerOrtho = ortho;
}

void PhasorPlateInfiller::setupContext_preShader(void *context, int brush)
{
  // The context arrives untyped and must be a CellularInfillerContext, as the cast can't check it.
  // The same holds in the two methods below.
  static_cast<CellularInfillerContext *>(context)->m_Shader.phasorVariant = true;
}

void PhasorPlateInfiller::setupContext_postShader(void *context, int brush)
{
  CellularInfillerContext &ctx = *static_cast<CellularInfillerContext *>(context);
  const t_InfillSetting &S = m_Cellular.density;
  // The density is bound between begin and end because setting a uniform needs the program in use.
  ctx.m_Shader.begin();
  ctx.appendTexture(ctx.bindParameter("u_Density", 0, S), S);
  ctx.m_Shader.end();
}

// Needs prepareInfill to have finished, since both optimizers and the three field buffers are used
// without a null test. The shader must be in use already: unlike setupContext_postShader, this
// method doesn't call begin.
void PhasorPlateInfiller::setupPass(void *context, int pass, int slice, float z, int brush)
{
  CellularInfillerContext &ctx = *static_cast<CellularInfillerContext *>(context);
  auto &sh = ctx.m_Shader;
  // A missing or null first texture is skipped, and unit 0 is then left as it was.
  if (!ctx.m_Textures.empty() && !ctx.m_Textures[0].isNull()) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, ctx.m_Textures[0]->texture());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  }
  LIBORN_GL_CHECK_ERROR;
  // Image units 1 to 5 hold the kernels, the orthogonal kernels, the density, the orientation and
  // the div field. Each number given to glBindImageTexture must match the one set on its uniform.
  // Image units are counted apart from texture units, so these don't clash with the texture on
  // unit 0.
  glBindImageTexture(1, m_Optimizer->m_KernelBuffer->texture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
  sh.u_Kernels.set(1);
  glBindImageTexture(2, m_OptimizerOrtho->m_KernelBuffer->texture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
  sh.u_KernelsOrtho.set(2);
  LIBORN_GL_CHECK_ERROR;
  glBindImageTexture(3, m_DensityField.buffer->texture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
  glBindImageTexture(4, m_OrientationField.buffer->texture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
  glBindImageTexture(5, m_DivField.buffer->texture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
  sh.u_densityBuffer.set(3);
  sh.u_orientationBuffer.set(4);
  sh.u_divBuffer.set(5);
  LIBORN_GL_CHECK_ERROR;
  const unsigned program = sh.program().handle();
  setFieldUniforms(program, "u_density_", m_DensityField);
  sh.u_min_density.set(m_Optimizer->m_MinDensity);
  setFieldUniforms(program, "u_orientation_", m_OrientationField);
  setFieldUniforms(program, "u_div_", m_DivField);
  sh.u_GridX.set(m_Optimizer->m_GridX);
  sh.u_GridY.set(m_Optimizer->m_GridY);
  sh.u_GridZ.set(m_Optimizer->m_GridZ);
  sh.u_GridCorner.set(m_Origin);
  // The extent is whole cells times the spacing, not m_Extent: 27 cells of 7.5 mm cover 202.5 mm
  // of a 200 mm box. With m_Extent the program would see cells smaller than those the kernels were
  // drawn in.
  sh.u_GridExtent.set(
      v3f(float(m_Optimizer->m_GridX), float(m_Optimizer->m_GridY), float(m_Optimizer->m_GridZ)) *
      m_Optimizer->m_Spacing);
  LIBORN_GL_CHECK_ERROR;
}
