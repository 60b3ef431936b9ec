// Construction, initialisation, scene changes, camera state and disposal of
// the dexel buffer.

#include "libcsg/DexelBuffer.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelPassGL.h"

#include "libcsg_context/CSGScenePrimitive.h"
#include "libcsg_context/RayCastPrimitives.h"
#include "libcsg_context/TreeRayCastLeaves.h"

#include "libcsgtree/CSGTree_cone.h"
#include "libcsgtree/CSGTree_implicit_solid.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_sphere.h"
#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/CSGTree_volume.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/Image/DistanceField.h"

#include <iostream>
#include <set>

VORL_REQUIRE(GL_ARB_sync)
VORL_REQUIRE(GL_VERSION_3_0)
VORL_REQUIRE(GL_VERSION_4_0)

namespace {

// The data hook of the insertion program: the primitive id and the packed
// normal of the fragment (view space, from screen-space derivatives).
const char *const c_DataCode =
    "uniform int   Id    = 0;\n"
    "uniform vec3  LightPos = vec3(0,0,1); \n"
    "uint computeData(uint facing)\n"
    "{\n"
    "  vec3 p = v_View;\n"
    "  vec3 nrm = normalize(-cross(dFdx(p), dFdy(p))) * (1.0 - 2.0 * float(facing));\n"
    "  vec2 enc = nrm.xy * 0.5 + 0.5;\n"
    "  uint sgn = nrm.z > 0.0 ? 1u : 0u;\n"
    "  return (sgn << 31) | (uint(enc.x * 127.0) << 24) | (uint(enc.y * 255.0) << 16) | uint(Id);\n"
    "}\n";

// Init, transition and final code of the three configurations of csg_render.
const char *const c_RenderInit = "uint lastd = MAX_DEPTH + 256u;\nclr = vec4(0.0, 0.0, 0.0, 1.0);\n";
// Composites in walk order: clr.rgb gathers colour and clr.a is the share of light still let
// through. The normal is unpacked from data, its z rebuilt from unit length with the sign in bit
// 31; max() keeps rounding from handing sqrt a negative value. With Opacity 0.4 and no
// attenuation, two surfaces leave clr.a at 0.6, then 0.36. When inside equals empty, the gap since
// lastd attenuates as well, fully once it reaches 1/30 of MAX_DEPTH, and the surface then adds no
// colour of its own.
const char *const c_RenderTransition =
    "{\n"
    "  float nx = 2.0 * float((data >> 24) & 127u) / 127.0 - 1.0;\n"
    "  float ny = 2.0 * float((data >> 16) & 255u) / 255.0 - 1.0;\n"
    "  float nz = (2.0 * float(data >> 31) - 1.0) * sqrt(max(0.0, 1.0 - nx * nx - ny * ny));\n"
    "  float diff = abs(nz) + 0.2;\n"
    "  float spec = pow(abs(nz), 30.0);\n"
    "  vec3 b = diff * vec3(0.7, 0.8, 0.9) + vec3(0.5 * spec);\n"
    "  float opp = Opacity;\n"
    "  float atten = 0.0;\n"
    "  if (inside == empty) {\n"
    "    float len = float(lastd - depth) / float(MAX_DEPTH);\n"
    "    atten = pow(min(30.0 * len, 1.0), 0.75);\n"
    "  }\n"
    "  clr.rgb += (b * opp * (1.0 - atten) + (1.0 - opp) * atten * vec3(0.1)) * clr.a;\n"
    "  clr.a = (1.0 - opp) * (1.0 - atten) * clr.a;\n"
    "  lastd = depth;\n"
    "}\n";
// The return ends the walk at the first transition, so later surfaces cannot overwrite the pixel.
// Stored depths run against window depth: MAX_DEPTH - 1 is written as 0, and 0 as just under 1.
const char *const c_FrontSurfaceTransition = "o_PixColor = vec4(float(prim_id_prev), 0.0, float(MAX_DEPTH - "
                                             "1u - depth) / float(MAX_DEPTH), float(brush));\n"
                                             "return;\n";
const char *const c_BoxDeclarations = "layout(r32ui) uniform COHERENT_UIMAGE u_Box;\n";
// The box starts inverted, so the first transition replaces the bounds, while a pixel without one
// keeps values that leave a later min/max fold unchanged.
const char *const c_BoxInit = "uvec3 mins = uvec3(MAX_DEPTH);\nuvec3 maxs = uvec3(0u);\n";
const char *const c_BoxTransition = "mins = min(mins, uvec3(key, depth));\n"
                                    "maxs = max(maxs, uvec3(key, depth));\n";
// A pixel owns six consecutive words: with V = 4, pixel (1, 2) starts at word 6 * (1 + 4 * 2) =
// 54.
const char *const c_BoxFinal = "{\n"
                               "  int o = int(6u * (key.x + V * key.y));\n"
                               "  imageStore(u_Box, o, uvec4(mins.x));\n"
                               "  imageStore(u_Box, o + 1, uvec4(mins.y));\n"
                               "  imageStore(u_Box, o + 2, uvec4(mins.z));\n"
                               "  imageStore(u_Box, o + 3, uvec4(maxs.x));\n"
                               "  imageStore(u_Box, o + 4, uvec4(maxs.y));\n"
                               "  imageStore(u_Box, o + 5, uvec4(maxs.z));\n"
                               "  memoryBarrier();\n"
                               "}\n";

// Only stores the texts, so it has to run before the program is compiled.
template <class T> void usePassParts(T &shader, const std::string &vertex, const std::string &header)
{
  shader.PassVertex = vertex;
  shader.PassHeader = header;
}

// A walking program before the first commit: N = defines, no csg() body.
template <class T> void startWalk(T &shader, const std::string &defines)
{
  shader.Defines = defines;
  shader.CSGBody.clear();
}

// The ray-cast leaves compile their programs for the lists the buffer
// takes at its next clear.
void registerCreators(RasterizablePrimitiveFactory &factory, const DexelBuffer &buffer)
{
  const t_RasterizablePrimitiveCreators::t_Creator mesh =
      RasterizablePrimitives::ctorRenderer<CSGScenePrimitive<DexelBuffer>>;
  factory.registerCreator<CSGTree_mesh>(mesh);
  factory.registerCreator<CSGTree_tessellated>(mesh);
  factory.registerCreator<CSGTree_cone>(mesh);
  factory.registerCreator<CSGTree_sphere>(mesh);
  // Leaves without triangles: one ray per pixel (the factory matches the
  // exact node type, so the implicit solid needs its own entry).
  registerTreeRayCastLeafReaders();
  // The lambdas keep a raw pointer and ask pushOnly() when a primitive is created, not at
  // registration, so a layout chosen later still reaches new primitives. The buffer deletes the
  // factory in its own destructor, which keeps the pointer valid for as long as the factory holds
  // it.
  const DexelBuffer *b = &buffer;
  factory.registerCreator<CSGTree_implicit>([b](const t_CSGTreeHandle &tree) {
    return RayCastPrimitiveBase::ctorRenderer<SphereTracedPrimitive<DexelBuffer>>(tree, b->pushOnly());
  });
  const t_RasterizablePrimitiveCreators::t_Creator marched = [b](const t_CSGTreeHandle &tree) {
    return RayCastPrimitiveBase::ctorRenderer<RayMarchedPrimitive<DexelBuffer>>(tree, b->pushOnly());
  };
  factory.registerCreator<CSGTree_implicit_solid>(marched);
  factory.registerCreator<CSGTree_volume>(marched);
}

} // namespace

DexelBuffer::DexelBuffer() : DexelBuffer(t_ContextPtr(new CSGProcessingContext())) {}

DexelBuffer::DexelBuffer(t_ContextPtr context) : m_Context(context)
{
  vorl::requireContext();
  m_Factory = new RasterizablePrimitiveFactory(64);
  registerCreators(*m_Factory, *this);
  // Brushes stay white until initialize() gives each index its own colour.
  m_BrushColors.allocate(MAX_NUMBER_OF_BRUSHES);
  for (int i = 0; i < MAX_NUMBER_OF_BRUSHES; ++i) {
    m_BrushColors[i] = t_Vec3(1.0f, 1.0f, 1.0f);
  }
}

DexelBuffer::~DexelBuffer()
{
  // In a destructor this call reaches this class's dispose(), even if a derived class overrides
  // it. The GL context must still be current.
  dispose();
  m_CSGExpressions.clear();
  m_PrimIds2CSGIds.terminate();
  delete m_Factory;
  m_Factory = nullptr;
  m_Context = nullptr;
}

void DexelBuffer::initialize(unsigned int resolution, unsigned int numRecords)
{
  // Without a record count, the table gets four records per pixel on average: resolution 512 gives
  // 1,048,576.
  Staxelizer::initialize(resolution, numRecords != 0 ? numRecords : 4u * resolution * resolution);
  clearCSGExpressions();
  try {
    const std::string vertex = Dexel::passVertex();
    const std::string header = Dexel::passHeader();
    usePassParts(m_ShToVoxels, vertex, header);
    usePassParts(m_ShGetFrags, vertex, header);
    usePassParts(m_ShVolume, vertex, header);
    usePassParts(m_ShRender, vertex, header);
    usePassParts(m_ShBox, vertex, header);
    usePassParts(m_ShFrontSurface, vertex, header);
    usePassParts(m_ShResolve, vertex, header);
    usePassParts(m_ShBoxReduce, vertex, header); // compiled by commitCSGExpressions
    // A repeated initialize starts again from N = 32 and no body, so that
    // a body committed for more CSG ids cannot break the compilation; the
    // next onSceneChanged finds every expression changed and commits.
    const std::string defines = Dexel::definesText(c_InitialNumCSGIds);
    startWalk(m_ShRender, defines);
    m_ShRender.InitCode = c_RenderInit;
    m_ShRender.TransitionCode = c_RenderTransition;
    startWalk(m_ShBox, defines);
    m_ShBox.ExtraDeclarations = c_BoxDeclarations;
    m_ShBox.InitCode = c_BoxInit;
    m_ShBox.TransitionCode = c_BoxTransition;
    m_ShBox.FinalCode = c_BoxFinal;
    // The box and resolve programs are compiled here at once, with the texts set just above; the
    // render and front-surface ones only get their texts and wait as pending.
    m_ShBox.init(0, 0, 0);
    startWalk(m_ShFrontSurface, defines);
    m_ShFrontSurface.TransitionCode = c_FrontSurfaceTransition;
    startWalk(m_ShResolve, defines);
    m_ShResolve.init(0, 0, 0);
    // Has to follow the reset of the resolve program's body, so that the processor's copy matches
    // what was compiled.
    readHostCSG();
    setStaxelDataCode(c_DataCode);
    m_PendingPrograms = e_RenderProgram | e_FrontSurfaceProgram | e_VolumeProgram | e_ToVoxelsProgram |
                        e_GetFragsProgram | e_NormalsProgram | e_ShadeProgram;
    for (int i = 0; i < 3; ++i) {
      m_LightPos[i] = t_Vec3(0.0f, 0.0f, 0.0f);
    }
    m_BkgColor = t_Vec3(0.5f, 0.5f, 0.5f);
    for (int i = 0; i < MAX_NUMBER_OF_BRUSHES; ++i) {
      m_BrushColors[i] = LibOrn::Image::randomColorFromIndex(unsigned(i));
    }
  } catch (const LibOrn::Errors::Fatal &e) {
    std::cerr << e.message() << std::endl;
  }
  // Also reached after a caught compile error, so no expressions are left stored in either case.
  clearCSGExpressions();
}

void DexelBuffer::onSceneChanged()
{
  CSGProcessingContext &ctx = *m_Context.operator->();
  // A change in the realized scene makes the present lists stale, so the next populate has to
  // start from a clear.
  if (ctx.realizeCSGTree(*m_Factory)) {
    m_NeedsClear = true;
  }
  if (!m_DrawsFailedScenes) {
    // Throws before the id map and the expressions are touched, so both still describe the
    // previous scene; needs-clear may already be set.
    ctx.throwIfAPrimitiveFailed();
  }
  const int count = ctx.m_NumPrimIds2CSGIds;
  m_PrimIds2CSGIds.terminate();
  // A texture buffer needs storage; an empty scene gets one unused entry.
  m_PrimIds2CSGIds.init(unsigned(4 * std::max(count, 1)), GL_R32I);
  if (count > 0) {
    orn_assert(m_PrimIds2CSGIds.glId() != 0);
    orn_assert(unsigned(4 * count) <= m_PrimIds2CSGIds.size());
    // Entries are 4-byte integers indexed by primitive id, so three primitives upload 12 bytes.
    glBindBuffer(GL_TEXTURE_BUFFER, m_PrimIds2CSGIds.glId());
    glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(4 * count), ctx.m_PrimIds2CSGIds.get());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
  LIBORN_GL_CHECK_ERROR;
  bool changed = false;
  // A new number of CSG ids forces a commit even when every expression text is the same, because
  // the programs are compiled for a fixed N.
  if (getNumPrimitives() != ctx.m_NumCSGIds) {
    setNumPrimitives(ctx.m_NumCSGIds);
    changed = true;
  }
  // Takes the brushes of the new scene together with those already stored, so that a brush the
  // scene no longer uses gets its old expression replaced. With 0 and 3 stored and 0 and 1 in the
  // scene, the loop visits 0, 1 and 3. Walking this separate set also lets setCSGExpression()
  // alter the map during the loop.
  std::set<int> brushes(ctx.m_Brushes.begin(), ctx.m_Brushes.end());
  for (const auto &e : m_CSGExpressions) {
    brushes.insert(e.first);
  }
  for (int b : brushes) {
    const std::string e = ctx.csgExpressionForBrush(e_CSGExpGLSL, b);
    std::map<int, std::string>::const_iterator it = m_CSGExpressions.find(b);
    const std::string stored = it == m_CSGExpressions.end() ? std::string() : it->second;
    if (stored != e) {
      setCSGExpression(e.c_str(), b);
      changed = true;
    }
  }
  // One commit after the loop covers all changed brushes, since each commit recompiles programs.
  if (changed) {
    commitCSGExpressions();
  }
}

void DexelBuffer::onSceneChanged(e_ListLayout layout)
{
  // Must come before the scene is realized, because the ray-cast creators read pushOnly() while
  // making their primitives.
  setPushOnly(layout == e_PushedLists);
  // The existing lists keep their layout until a clear, so a differing request has to force one.
  if (pushOnly() != pushedLists()) {
    m_NeedsClear = true;
  }
  onSceneChanged();
  // Can only be decided now: resolvesOnHost() judges the csg() body that the call above may just
  // have committed. If the processor cannot read it, the lists go back to being sorted.
  if (pushOnly() && !resolvesOnHost()) {
    setPushOnly(false);
  }
}

// Leaves the id map, the expressions and the factory alone; the destructor releases those.
void DexelBuffer::dispose()
{
  m_PositionTarget = nullptr;
  m_NormalTarget = nullptr;
  m_ShRender.terminate();
  m_ShBox.terminate();
  m_ShFrontSurface.terminate();
  m_ShBoxReduce.terminate();
  m_ShResolve.terminate();
  m_ShVolume.terminate();
  m_ShToVoxels.terminate();
  m_ShGetFrags.terminate();
  disposeShadingPrograms();
}

void DexelBuffer::clear()
{
  Staxelizer::clear();
  m_NeedsClear = false;
  // initialize() clears through the builder before any scene exists; a
  // buffer without context has no primitive flags to reset then.
  if (!m_Context.isNull()) {
    // With the lists emptied, primitives still flagged as drawn would be skipped by the next
    // populate and be absent from the picture.
    m_Context->flagAllPrimitivesAsNotRasterized();
  }
}

// ---- Camera state ----

void DexelBuffer::setPerspective(const t_Matrix &P)
{
  if (P != m_Projection) {
    m_NeedsClear = true;
  }
  m_Projection = P;
  // Set on every call, whether or not the matrix changed. An entry of exactly 0 counts as true; a
  // negative one such as -1 gives false.
  setOrientation(P.at(3, 2) >= 0.0f);
}

void DexelBuffer::setView(const t_Matrix &V)
{
  // Setting an equal matrix again keeps the lists, so a caller may pass the view on every frame
  // without causing a new rasterization.
  if (V != m_View) {
    m_NeedsClear = true;
  }
  m_View = V;
}

void DexelBuffer::setModel(t_Matrix M)
{
  // The lists hold fragments drawn under the old model matrix, so a different one invalidates
  // them.
  if (M != m_Model) {
    m_NeedsClear = true;
  }
  m_Model = M;
}

// Does not set needs-clear: the records hold a primitive id and a normal but no lighting, so
// lights can change without a new population.
void DexelBuffer::setLight(int light, const t_Vec3 &position, const t_Vec3 &colour, float specularExponent)
{
  orn_assert(light >= 0 && light < 3);
  m_LightPos[light] = position;
  m_LightColor[light] = colour;
  m_LightSpecExp[light] = specularExponent;
}

void DexelBuffer::setBrushColor(int brush, float r, float g, float b)
{
  orn_assert(brush >= 0 && brush < MAX_NUMBER_OF_BRUSHES);
  m_BrushColors[brush] = t_Vec3(r, g, b);
}

// Writes through all three pointers, so none may be null.
void DexelBuffer::getBrushColor(int brush, float *r, float *g, float *b)
{
  orn_assert(brush >= 0 && brush < MAX_NUMBER_OF_BRUSHES);
  *r = m_BrushColors[brush].x;
  *g = m_BrushColors[brush].y;
  *b = m_BrushColors[brush].z;
}

void DexelBuffer::setOpacity(float opacity)
{
  // Stored without clamping; the render walk uses 1 - Opacity as a factor, so values are expected
  // within 0..1.
  m_Opacity = opacity;
}

void DexelBuffer::setViewAll(bool all)
{
  // Leaves the lists valid, as brushes are not part of the records.
  m_ViewAll = all;
}

bool DexelBuffer::viewAll()
{
  return m_ViewAll;
}

void DexelBuffer::setViewportOffset(int x, int y)
{
  m_ViewportOffset[0] = x;
  m_ViewportOffset[1] = y;
}

void DexelBuffer::setScreenRes(int res)
{
  // The cast would turn a negative res into a huge unsigned value, so res has to be positive.
  setStaxelRes(unsigned(res));
}

int DexelBuffer::getScreenRes()
{
  return int(getStaxelRes());
}

bool DexelBuffer::changedOnLastPopulate()
{
  return m_ChangedOnLastPopulate;
}

void DexelBuffer::begin(int primitiveId)
{
  // The data hook ORs the id into the record without a mask, so it must fit in 16 bits: 65536
  // would set the lowest bit of the packed y normal.
  m_PrimitiveIdParam.set(primitiveId);
}

void DexelBuffer::end() {}

void DexelBuffer::getZNearFar(float &zNear, float &zFar) const
{
  // Derived from the current projection on each call, so the result follows setPerspective() with
  // nothing cached.
  Dexel::zNearFar(m_Projection, zNear, zFar);
}
