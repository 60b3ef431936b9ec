/*
 * Prepares the GPU program that draws the foam. The context calls choose the shader variant and
 * attach density, angle and shrink to texture units 0 to 2. For the pass, setupPass takes the cell
 * size and width factor from cellSizing, which starts from getMinDensity, and the cone with its
 * sorted cell list from buildCone, then packs that list into a texture on unit 3. Sizing and cone
 * are computed anew on each pass, but the three settings are attached in setupContext_postShader,
 * so a change of parameters needs both steps to run again.
 */
#include "libinfiller/PolyFoamInfiller.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/Memory/Array.h"

#include <cfloat>
#include <cmath>
#include <iostream>

void PolyFoamInfiller::setParameters(const t_PolyFoamParameters &parameters)
{
  m_Foam = parameters;
  // The sizing and the density binding read the base's m_Cellular, not m_Foam.cellular, so both
  // copies have to be set together.
  setCellularParameters(parameters.cellular);
}

void PolyFoamInfiller::setupContext_preShader(void *context, int brush)
{
  static_cast<CellularInfillerContext *>(context)->m_Shader.polyfoamVariant = true;
}

void PolyFoamInfiller::setupContext_postShader(void *context, int brush)
{
  CellularInfillerContext &ctx = *static_cast<CellularInfillerContext *>(context);
  ctx.m_Shader.begin();
  const t_InfillSetting &S = m_Cellular.density;
  ctx.appendTexture(ctx.bindParameter("u_Density", 0, S), S);
  ctx.appendTexture(ctx.bindParameter("u_Angle", 1, m_Foam.angle), m_Foam.angle);
  ctx.appendTexture(ctx.bindParameter("u_Shrink", 2, m_Foam.shrink), m_Foam.shrink);
  // Must match the GL_TEXTURE3 that setupPass activates before it binds the ordering texture.
  ctx.m_Shader.u_Ordering.set(3);
  ctx.m_Shader.end();
}

float PolyFoamInfiller::getMinDensity(int brush) const
{
  const EnumerableSettings::t_setting_nfo &S = m_Cellular.density.record;
  if (!S.hasField()) {
    if (S.key_values.empty() && S.rare().key_ratios.empty()) {
      return *static_cast<const float *>(S.rawptr);
    }
    float m = FLT_MAX;
    for (const auto &kv : S.key_values) {
      m = std::min(m, float(kv.second));
    }
    return m;
  }
  const float lo = S.rawptr_min != nullptr ? *static_cast<const float *>(S.rawptr_min) : -FLT_MAX;
  const float hi = S.rawptr_max != nullptr ? *static_cast<const float *>(S.rawptr_max) : FLT_MAX;
  float m = FLT_MAX;
  for (uint32_t i = 0; i < S.rare().field.size(); ++i) {
    // Byte 0 stands for the lower limit and 255 for the upper: with limits 10 and 50, byte 51
    // gives 10 + 40 x 0.2 = 18.
    m = std::min(m, lo + (hi - lo) * float(S.rare().field.raw()[i][0]) / 255.0f);
  }
  return m;
}

void PolyFoamInfiller::cellSizing(int brush, float &cellMM, float &widthAdjust) const
{
  const t_PolyFoamParameters &p = m_Foam;
  float wa = 0.4f / p.beadWidthMm;
  // J is the reciprocal of the cell size. A varying density is sized by its sparsest place, but by
  // no less than minPercentage: with a 0.4 mm bead and 20 %, J is 0.2 and the cell 5 mm.
  float J = std::max(getMinDensity(brush), p.minPercentage) / 100.0f * wa;
  auto constant = [](const t_InfillSetting &s) { return !s.hasField() && s.record.key_values.empty(); };
  if (constant(m_Cellular.density) && constant(p.shrink)) {
    // The fit is about 1 at shrink 1 and about 0.38 at shrink 0.1, so a smaller shrink gives
    // larger base cells. In this branch J comes from the plain density, without the minPercentage
    // floor.
    const float aniso =
        4.106512f / (15.003409f / (1.0f + std::pow(p.shrink.value / 0.0966188f, 1.255777f)) + 3.349391f);
    wa *= aniso;
    J = wa * m_Cellular.density.value / 100.0f;
  }
  // Below 0.01 the reciprocal would pass 100 mm, and at 0 it would be infinite.
  cellMM = J < 0.01f ? 100.0f : 1.0f / J;
  widthAdjust = wa;
}

void PolyFoamInfiller::buildCone(int brush, t_cone_nfo &cone,
                                 std::vector<std::pair<float, Vec3<int>>> &ordering, float &apex) const
{
  const float angle = m_Foam.minAngle * 3.1415927f / 180.0f;
  std::vector<Vec3<int>> triangles;
  double scale = 1.0;
  // The silhouettes are appended to, so the cone passed in should be a fresh one, as in setupPass.
  const unsigned count = kgon_cone(cone.vertices, triangles, angle, 360, m_Foam.normAlpha, scale,
                                   cone.silhouette_xy, cone.silhouette_yz, cone.silhouette_zx, true);
  get_planes_polyhedron(cone.vertices, triangles, cone.planes, count);
  // At gauge distance lambda the cone holds an upright cube of side 2, which contains a whole unit
  // cell wherever it lies. At 45 degrees and normAlpha 0.5, scale is about 0.863 and lambda about
  // 2.32.
  const float lambda = float(2.0 / scale);
  bbox_search_bounds_for_given_distance(cone.vertices, lambda, cone.search_min, cone.search_max);
  compute_reflected_bounding_box(cone.vertices, cone.reflected_min, cone.reflected_max);
  // Reads the planes, silhouettes and both boxes, so it has to come after the calls that fill
  // them.
  set_cell_ordering(cone, ordering, lambda, false);
  apex = cone.vertices[0].z;
  std::cerr << "CREATE_CONE\n"
            << "APEX=" << apex << "\n"
            << "BASE=" << cone.vertices[1].z << "\n"
            << "RADIUS=" << std::hypot(cone.vertices[1].x, cone.vertices[1].y) << "\n"
            << "Reflected BBOX= [" << cone.reflected_min.x << " " << cone.reflected_min.y << " "
            << cone.reflected_min.z << "] --> [" << cone.reflected_max.x << " " << cone.reflected_max.y << " "
            << cone.reflected_max.z << "]\n"
            << "Reflected SEARCH INT BBOX= [" << cone.search_min.x << " " << cone.search_min.y << " "
            << cone.search_min.z << "] --> [" << cone.search_max.x << " " << cone.search_max.y << " "
            << cone.search_max.z << "]\n"
            << "Lambda Max is " << lambda << std::endl;
}

void PolyFoamInfiller::setupPass(void *context, int pass, int slice, float z, int brush)
{
  CellularInfillerContext &ctx = *static_cast<CellularInfillerContext *>(context);
  float cellMM = 1.0f, wa = 1.0f;
  cellSizing(brush, cellMM, wa);
  std::cerr << "BASE CELL SIZE IS " << cellMM << std::endl;
  t_cone_nfo cone;
  std::vector<std::pair<float, Vec3<int>>> ordering;
  float apex = 0.0f;
  buildCone(brush, cone, ordering, apex);
  const float angle = m_Foam.minAngle * 3.1415927f / 180.0f;
  const float s = std::sin(angle);
  ctx.m_Shader.u_apex.set(-apex);
  ctx.m_Shader.u_base_height.set(1.0f);
  ctx.m_Shader.u_radius.set(std::sqrt(s * s / (1.0f - s * s)));

  const size_t n = ordering.size();
  unsigned width = 1;
  // Takes the power of two strictly above n: 27 cells give 32, but 32 cells give 64. At least one
  // zeroed texel therefore follows the list.
  while (width <= n) {
    width *= 2;
  }
  std::cerr << "* Cell ordering size = " << n << "\n* Cell ordering texture size = " << width << std::endl;
  LibOrn::Memory::Array::Array2D<LibOrn::Math::Tuple<unsigned char, 4>> texels;
  texels.allocate(width, 1);
  for (uint32_t i = 0; i < texels.size(); ++i) {
    texels.raw()[i] = LibOrn::Math::Tuple<unsigned char, 4>((unsigned char)(0));
  }
  for (size_t c = 0; c < n; ++c) {
    const Vec3<int> &o = ordering[c].second;
    // Each offset is stored plus 128 in one byte, so -3 becomes 125; the limits keep the sum
    // within 2 to 254.
    orn_assert(std::abs(o.x) < 127);
    orn_assert(std::abs(o.y) < 127);
    orn_assert(std::abs(o.z) < 127);
    orn_assert(std::fabs(ordering[c].first) < 255.0f);
    // The distance is rounded down, so the stored byte remains a lower bound: 1.7 is kept as 1.
    texels.at(int(c), 0) = LibOrn::Math::Tuple<unsigned char, 4>(
        (unsigned char)(o.x + 128), (unsigned char)(o.y + 128), (unsigned char)(o.z + 128),
        (unsigned char)(std::floor(ordering[c].first)));
  }
  ctx.m_OrderingTexture =
      CellularInfillerContext::t_TexturePtr(new CellularInfillerContext::t_Texture(texels));
  ctx.m_Shader.num_cell_ordering.set(int(n));
  ctx.m_Shader.cell_mm.set(cellMM);
  ctx.m_Shader.width_adjust.set(wa);

  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, ctx.m_OrderingTexture->texture());
  // Interpolation would blend the offsets of neighbouring list entries into cells that are not in
  // the list.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  ctx.bindTextures();
  LIBORN_GL_CHECK_ERROR;
}
