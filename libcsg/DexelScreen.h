#pragma once
// Screen-space shading of a front-surface picture, shared by the dexel
// buffer's opaque frame and the scene renderers' deferred passes.
//
// A front-surface picture is an RGBA float texture: per pixel (primitive id,
// 0, window depth in [0, 1), brush), w < 0 where no surface shows.  Window
// depth is linear in the eye distance between the projection's zNear and
// zFar, so everything here needs a perspective projection (P[3][2] < 0);
// with another projection zNear = zFar and positions are not finite.
//
// The two programs (normals, shading) are configurations of csg_screen;
// both draw the unit quad under the unit-square projection into whatever
// framebuffer and viewport the caller has bound.  Everything runs on the
// thread that owns the OpenGL context.

#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

#include "AutoBindShader/csg_screen.h"

#include <string>

namespace Dexel {

typedef AutoBindShader::Shader<AutoBindShader::csg_screen_precompiled> t_ScreenProgram;
typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<float, 4>> t_PictureTarget;

// Number of brush colours the shading pass reads (brushes 0..255).
const int c_NumBrushColours = 256;

// The three lights of the shading pass, in world coordinates.
struct t_Lights
{
  LibOrn::Math::Tuple<float, 3> position[3];
  LibOrn::Math::Tuple<float, 3> colour[3];
  float specularExponent[3] = {0, 0, 0};
};

// The built-in shading function: diffuse brush colour plus white specular
// and rim terms, tinted by the light colour.
const std::string &defaultShadingCode();

// Compiles the normals configuration (a compile error throws GLException).
void compileNormalsProgram(t_ScreenProgram &program);
// Releases the shading program, then compiles it with code as its shading
// function.  A code that does not compile throws GLException and leaves the
// program released: the caller must set a code that compiles before the
// next shading pass.
void compileShadingProgram(t_ScreenProgram &program, const std::string &code);

// Normals (world space, w = 1) of picture into the bound framebuffer; one
// texel is 1/width by 1/height.  Checks for a GL error after the uniforms.
// Uses texture unit 0.
void drawNormals(t_ScreenProgram &program, LibOrn::GPUHelpers::SimpleGeometry &quad, t_PictureTarget &picture,
                 const LibOrn::Math::Matrix4x4<float> &P, const LibOrn::Math::Matrix4x4<float> &V);
// Shaded colour and depth of picture into the bound framebuffer (depth
// state as the caller set it).  brushColours holds c_NumBrushColours
// entries.  Uses texture units 0 (picture) and 1 (normals), leaving unit 0
// active; checks for GL errors before binding the textures and after.
void drawShading(t_ScreenProgram &program, LibOrn::GPUHelpers::SimpleGeometry &quad, t_PictureTarget &picture,
                 t_PictureTarget &normals, const LibOrn::Math::Matrix4x4<float> &P,
                 const LibOrn::Math::Matrix4x4<float> &V, const t_Lights &lights,
                 const LibOrn::Math::Tuple<float, 3> *brushColours);

// World position of a picture point: uvz = (u, v, window depth), u and v in
// [0, 1] over the picture; invViewProj = inverse(P x V).  The CPU twin of
// the programs' hash2world (no division by w).
LibOrn::Math::Tuple<float, 3> pictureToWorld(const LibOrn::Math::Tuple<float, 3> &uvz,
                                             const LibOrn::Math::Matrix4x4<float> &invViewProj, float zNear,
                                             float zFar);

// Reads the picture and normal texels at pixel (x, y), y counted from the
// top row.  Returns the primitive id there, or -1 (outputs untouched) for a
// pixel outside the picture or without surface (w < 0 or not a number).
// On a hit, position receives the world position (perspective P and V of
// the picture) and normal the normal texel's x, y, z.
int pickPicture(t_PictureTarget &picture, t_PictureTarget &normals, int x, int y,
                const LibOrn::Math::Matrix4x4<float> &P, const LibOrn::Math::Matrix4x4<float> &V,
                float *position, float *normal);

} // namespace Dexel
