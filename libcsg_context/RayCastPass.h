#pragma once
// The steps the two ray-cast primitive kinds share: copying the fragment-list
// buffer's insertion state into the primitive's own program, the ray
// uniforms, the full-viewport quad draw, and quiet compilation.

#include "libcsg_context/RasterizablePrimitives.h"
#include "libcsg_context/RayCastLeaf.h"

#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/Math/Matrix4x4.h"

#include <functional>
#include <string>

namespace RayCastPass {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;

// The insertion program's uniform values, read by name.
struct t_InsertionState
{
  unsigned int V = 0, u_ResX = 0, u_ResY = 0, u_MaxFragments = 0, u_FlipOrient = 0;
  int u_Records = 0, u_Interrupted = 0;
  // The image unit of the claims of pushed lists.
  int u_PushClaims = 0;
  float u_ZNear = 1, u_ZFar = 1;
  float u_Model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // GL storage order
  float u_View[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float u_Projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float u_Clip[4][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
  bool hasLightPos = false, hasId = false, hasBrush = false;
  float LightPos[3] = {0, 0, 1};
  int Id = 0, Brush = 0;

  // Row-major copies of the stored matrices.
  t_Matrix projection() const;
  t_Matrix view() const;
  t_Matrix model() const;
};

// Reads the state of the current insertion program, ends it and begins
// program, then writes the same-named uniforms there (matrices as stored).
// An insertion program naming its primitive id u_PrimId hands it on as Id.
t_InsertionState prologue(LibOrn::GLHelpers::GLShader &insertion, LibOrn::GLHelpers::GLShader &program);

// Sets, on the current program, u_InvViewProj = inverse(P V Model),
// u_QuadInv = inverse(P V), u_FlipOrient 0, u_Progressive, u_DrawId, the
// domain, u_QuadProjection, and for the dexel access functions u_InvModel =
// inverse(Model) and the scene box u_DexelSceneMinCorner /
// u_DexelSceneMaxCorner: the points of clip coordinates (-1, -1, -1) and
// (1, 1, 1) under inverse(P V) (the processing box of an orthographic
// frame).
void setRayUniforms(unsigned int program, const t_InsertionState &st, bool progressive, int drawIndex,
                    const LibOrn::Geometry::AAB<3, float> &box);

// The shared program pieces (generated classes) and the fragment-list
// library, for sorted or pushed lists.
std::string commonVertex();
std::string commonHeader();
std::string crossingCode();
std::string fragmentListLibrary(bool pushed = false);
std::string dexelAccessCode();

// Fills the insertion points every ray-cast program shares (vertex program,
// declarations, crossing insertion, fragment-list library for pushed or
// sorted lists, dexel access); before init().
template <class S> void fillCommonCode(S &shader, bool pushed)
{
  shader.CommonVertex = commonVertex();
  shader.CommonHeader = commonHeader();
  shader.Crossing = crossingCode();
  shader.FragmentListLibrary = fragmentListLibrary(pushed);
  shader.DexelAccess = dexelAccessCode();
}

// Whether a leaf's code reads the buffer through the dexel access functions
// (its draw then waits for the records of the draws before it).
bool readsDexels(const std::string &code);

// Makes the records of the draws so far visible to the next draw's reads.
void waitForEarlierRecords();

// Draws the shared unit quad with the current program, then runs finish
// (ending the program).  Under a time bound of the work the quad is drawn in
// bands with the bound checked between them (a ray march over a large
// buffer runs for seconds in one draw); finish runs before a stop passes on.
void drawQuad(const std::function<void()> &finish);

// Runs compile with the standard error stream discarded; on a GL
// exception returns false with its text in error.
bool compileQuietly(const std::function<void()> &compile, std::string &error);

// A one-channel 8-bit 3D texture of a voxel grid: everything outside reads
// 1 (border), nearest minification, linear magnification.
unsigned int createVoxelTexture(const uint8_t *voxels, const int res[3]);

} // namespace RayCastPass
