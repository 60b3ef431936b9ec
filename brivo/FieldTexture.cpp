// The tiled texture of a painted field and the field shading codes.

#include "brivo/FieldTexture.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLException.h"

#include "vorl/vorl.h"

#include <cmath>
#include <cstdio>
#include <vector>

using LibOrn::Math::Tuple;

// Packs a 3D grid into a flat texture and supplies the GLSL that reads it back during shading.
// This function fixes the layout for both the full and the partial upload: texel (5, 6, 10) lies
// in tile column 2 and row 1, at pixel (133, 70). The GLSL tex3d_to_tex2d repeats the same
// arithmetic, so the two must change together. Each complete shading code joins uniforms, lookup
// functions and a shared lighting head and tail around its own colour computation.
Tuple<int, 2> fieldTexelPixel(int x, int y, int z)
{
  return Tuple<int, 2>((z % 8) * c_FieldSize + x, (z / 8) * c_FieldSize + y);
}

LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture> tex2DFromArray3D(const t_FieldGrid &field)
{
  vorl::requireContext();
  orn_assert(field.xsize() == 64);
  orn_assert(field.ysize() == 64);
  orn_assert(field.zsize() == 64);
  LibOrn::Memory::Array::Array2D<t_FieldTexel> image;
  image.allocate(c_FieldTextureSize, c_FieldTextureSize);
  for (int z = 0; z < c_FieldSize; ++z) {
    for (int y = 0; y < c_FieldSize; ++y) {
      // Texels of one x row are adjacent in a tile, so the pixel is computed once per row.
      const Tuple<int, 2> p = fieldTexelPixel(0, y, z);
      for (int x = 0; x < c_FieldSize; ++x) {
        image.at(p[0] + x, p[1]) = field.at(x, y, z);
      }
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Flag 0 asks for no mipmaps. Reduced levels would average texels across tile borders and so mix
  // slices that are far apart in z.
  return LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture>(new t_FieldTexture(image, 0));
}

void updateTex2DFromArray3D(LibOrn::Memory::Pointer::AutoPtr<t_FieldTexture> texture,
                            const LibOrn::Geometry::AAB<3, int> &box, const t_FieldGrid &block)
{
  orn_assert(!texture.isNull());
  // Only the box's lower corner is used; the extent comes from the block itself.
  const int x0 = box.mins[0], y0 = box.mins[1], z0 = box.mins[2];
  orn_assert(x0 >= 0 && y0 >= 0 && z0 >= 0);
  orn_assert(x0 + int(block.xsize()) <= c_FieldSize && y0 + int(block.ysize()) <= c_FieldSize &&
             z0 + int(block.zsize()) <= c_FieldSize);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, texture->texture());
  const size_t sliceTexels = size_t(block.xsize()) * block.ysize();
  // Consecutive slices lie in different tiles, so each needs its own upload. Two slices from z = 7
  // go to column 448, row 0 and then column 0, row 64. The source offset relies on the block
  // storing x fastest, then y, then z.
  for (int i = 0; i < int(block.zsize()); ++i) {
    const Tuple<int, 2> p = fieldTexelPixel(x0, y0, z0 + i);
    glTexSubImage2D(GL_TEXTURE_2D, 0, p[0], p[1], GLsizei(block.xsize()), GLsizei(block.ysize()), GL_RGBA,
                    GL_UNSIGNED_BYTE, block.raw() + sliceTexels * size_t(i));
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  LIBORN_GL_CHECK_ERROR;
}

namespace {

const char *c_Uniforms = "uniform sampler2D u_ParameterTexture;\n"
                         "uniform sampler2D u_ColorMap;\n"
                         "uniform vec3 u_ParameterRemapTrl;\n"
                         "uniform vec3 u_ParameterRemapScl;\n";

std::string twoPi()
{
  char text[32];
  std::snprintf(text, sizeof(text), "%f", 2.0 * M_PI);
  return text;
}

// The head leaves the function open: the code placed between head and tail must declare `colour`,
// and can use `uvw`, the position within the field box.
const char *c_ShadeHead =
    "vec3 shade_light(vec3 clr, vec3 pos, vec3 view, vec3 nrm, vec3 lpos, vec3 lclr, float specexp)\n"
    "{\n"
    "  vec3 light = normalize(lpos - pos);\n"
    "  vec3 refl = reflect(light, nrm);\n"
    "  float spec = pow(max(0.0, dot(view, refl)), 8.0 * specexp);\n"
    "  float diff = max(0.0, dot(nrm, light));\n"
    "  vec3 uvw = (pos + u_ParameterRemapTrl) * u_ParameterRemapScl;\n";
const char *c_ShadeTail = "  return colour * (diff * 0.7 + spec * 0.2);\n"
                          "}\n";

} // namespace

const std::string c_Tex3DToTex2D =
    "vec2 tex3d_to_tex2d(vec3 uvw)\n"
    "{\n"
    "  float fz = uvw.z * 64.0;\n"
    "  float iz = floor(fz);\n"
    "  float islice = fract(iz / 8.0) * 8.0;\n"
    "  float jslice = floor(iz / 8.0);\n"
    "  return vec2((uvw.x + islice) * 64.0 / 512.0, (uvw.y + jslice) * 64.0 / 512.0);\n"
    "}\n";

// The GPU filters x and y within a slice, and z is blended by hand between two slices. The
// half-texel clamp keeps the filter from reading a neighbouring tile. For z = 0.25, fz is 15.5, so
// slices 15 and 16 count half each; at the upper limit, the slice past the end gets weight 0.
const std::string c_Tex3DToTex2DLookup =
    "vec4 tex3d_tex2d_lookup(sampler2D T, vec3 uvw)\n"
    "{\n"
    "  uvw = clamp(uvw, vec3(0.5 / 64.0), vec3(1.0 - 0.5 / 64.0));\n"
    "  float fz = uvw.z * 64.0 - 0.5;\n"
    "  float i0 = floor(fz);\n"
    "  float i1 = i0 + 1.0;\n"
    "  float iz = fz - i0;\n"
    "  vec4 v0 = textureLod(T, tex3d_to_tex2d(vec3(uvw.xy, (i0 + 0.5) / 64.0)), 0.0);\n"
    "  vec4 v1 = textureLod(T, tex3d_to_tex2d(vec3(uvw.xy, (i1 + 0.5) / 64.0)), 0.0);\n"
    "  return v0 * (1.0 - iz) + iz * v1;\n"
    "}\n";

// Interpolates the stored cosine and sine, not the angle, because angles jump at a full turn:
// midway between 350 and 10 degrees this gives 0, where averaging would give 180.
const std::string c_Tex3DToTex2DLookupDirectionField =
    "const float c_2PI = " + twoPi() +
    ";\n"
    "float tex3d_tex2d_lookup(sampler2D T, vec3 uvw)\n"
    "{\n"
    "  uvw = clamp(uvw, vec3(0.5 / 64.0), vec3(1.0 - 0.5 / 64.0));\n"
    "  float fz = uvw.z * 64.0 - 0.5;\n"
    "  float i0 = floor(fz);\n"
    "  float i1 = i0 + 1.0;\n"
    "  float iz = fz - i0;\n"
    "  vec2 v0 = textureLod(T, tex3d_to_tex2d(vec3(uvw.xy, (i0 + 0.5) / 64.0)), 0.0).yz * 2.0 - 1.0;\n"
    "  vec2 v1 = textureLod(T, tex3d_to_tex2d(vec3(uvw.xy, (i1 + 0.5) / 64.0)), 0.0).yz * 2.0 - 1.0;\n"
    "  vec2 v = mix(v0, v1, iz);\n"
    "  float a = atan(v.y, v.x) / c_2PI;\n"
    "  if (a < 0.0) a += 1.0;\n"
    "  return a;\n"
    "}\n";

// These strings are joined during static initialisation, so the pieces must be defined above this
// point in the same file. Factor 0 needs its own branch, as the formula would divide 0 by 0. With
// factor 5, a value of 0.2 maps to log 2 / log 6, about 0.39.
const std::string c_FieldParameterEditShadingCode =
    std::string(c_Uniforms) + "uniform float u_LogScale;\n" + c_Tex3DToTex2D + c_Tex3DToTex2DLookup +
    c_ShadeHead +
    "  vec3 val = tex3d_tex2d_lookup(u_ParameterTexture, uvw).xyz;\n"
    "  float u = u_LogScale == 0.0 ? val.x : log(u_LogScale * val.x + 1.0) / log(u_LogScale + 1.0);\n"
    "  vec3 colour = textureLod(u_ColorMap, vec2(u, 0.5), 0.0).rgb;\n" +
    c_ShadeTail;

const std::string c_DirectionFieldParameterEditShadingCode =
    std::string(c_Uniforms) + c_Tex3DToTex2D + c_Tex3DToTex2DLookupDirectionField + c_ShadeHead +
    "  float val = tex3d_tex2d_lookup(u_ParameterTexture, uvw);\n"
    "  vec3 colour = textureLod(u_ColorMap, vec2(val, 0.5), 0.0).rgb;\n" +
    c_ShadeTail;

// A texel holds four ratios, so the fifth is what they leave of 1: 0.4, 0.2, 0.1 and 0.1 give the
// last colour a share of 0.2.
const std::string c_FieldParameterEditShadingCodeRatios =
    std::string(c_Uniforms) + "uniform int u_NumRatios;\nuniform vec3 u_BaseColors[5];\n" + c_Tex3DToTex2D +
    c_Tex3DToTex2DLookup + c_ShadeHead +
    "  vec4 r = tex3d_tex2d_lookup(u_ParameterTexture, uvw);\n"
    "  vec3 colour = r.x * u_BaseColors[0] + r.y * u_BaseColors[1] + r.z * u_BaseColors[2] + r.w * "
    "u_BaseColors[3]"
    " + (1.0 - (r.x + r.y + r.z + r.w)) * u_BaseColors[4];\n" +
    c_ShadeTail;
