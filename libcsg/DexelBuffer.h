#pragma once
// DexelBuffer: the GPU engine that evaluates a CSG scene per pixel.
//
// It is a fragment-list table (Staxelizer) fed by a CSG processing context:
// population draws every realized primitive into per-pixel depth-sorted
// lists, each record's data word holding the primitive id (bits 0..15) and
// the packed surface normal (bit 31 sign of z, bits 24..30 x, 16..23 y).
// Per-brush boolean expressions over per-CSG-id counters then drive the
// per-pixel walks: the front-surface picture, resolving into brush start /
// end events, the tight box, and the measurements.
//
// Calling order: construct; make the GL context current; initialize(res,
// records); set the context's scene tree and call onSceneChanged(); set
// projection, view and model; populate() as often as needed (again
// onSceneChanged() after every change of the tree); dispose() or destroy
// with the GL context still current.  Framing (setOrthographicProjection-
// FromScene, dexelizeTreeNode) sets projection, view and model itself.
//
// Depths: dexel buffers look along +z; the orthographic frames of
// framing map the low z side of a box to window depth 0, so lists run from
// low z to high z.  Lengths are millimetres.
//
// Everything runs on the thread that owns the OpenGL context.

#include "libabuffer/Staxelizer.h"
#include "libcsg_context/CSGProcessingContext.h"
#include "libcsg_context/RasterizablePrimitiveFactory.h"

#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/GLHelpers/GLParameter.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"

#include "AutoBindShader/csg_boxreduce.h"
#include "AutoBindShader/csg_getfrags.h"
#include "AutoBindShader/csg_render.h"
#include "AutoBindShader/csg_resolve.h"
#include "AutoBindShader/csg_tovoxels.h"
#include "AutoBindShader/csg_volume_compute.h"

#include "libcsg/DexelHostResolve.h"
#include "libcsg/DexelScreen.h"

#include <functional>
#include <map>
#include <set>
#include <string>

#define MAX_NUMBER_OF_BRUSHES 256

class DexelBuffer : public Staxelizer
{
public:
  typedef LibOrn::Geometry::AAB<3, float> t_Box;
  typedef LibOrn::Math::Tuple<float, 3> t_Vec3;
  typedef LibOrn::Math::Tuple<float, 4> t_Plane;
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<float, 4>> t_RenderTarget;
  typedef LibOrn::Memory::Pointer::AutoPtr<t_RenderTarget> t_RenderTargetPtr;
  typedef LibOrn::Memory::Pointer::AutoPtr<CSGProcessingContext> t_ContextPtr;
  // Volume in mm^3, then the centre of mass x, y, z in mm.
  typedef LibOrn::Math::Tuple<double, 4> t_VolumeAndCOM;

  // Filter of the resolves made by the measurements, mm.
  static constexpr float c_MeasureFilterMM = 0.001f;
  // Initial number of CSG ids of the programs (before the first scene).
  static const int c_InitialNumCSGIds = 32;

  // A buffer with a new processing context that it alone holds.
  DexelBuffer();
  // A buffer sharing the given context; with a null handle every operation
  // that needs the context raises "Invalid pointer !".  No GPU storage yet.
  explicit DexelBuffer(t_ContextPtr context);

  // ---- Virtual operations (after the builder's) ----
  // Allocates the table (numRecords 0: 4 res^2 records) and compiles the
  // programs.  A compile error is printed and ends the compilation early;
  // the function then still returns normally.
  void initialize(unsigned int resolution, unsigned int numRecords) override;
  ~DexelBuffer() override;
  // Empties the lists, resets needs-clear, marks every primitive for
  // drawing.
  void clear() override;
  // Re-realizes the context's scene; refreshes the id map, N and the
  // expressions, recompiling only when one of them changed.  A primitive
  // that failed to prepare (an implicit whose GLSL does not compile) throws
  // the context's report (CSGProcessingContext::throwIfAPrimitiveFailed)
  // unless m_DrawsFailedScenes: slices, meshes and measurements of a scene
  // without one of its parts would be wrong without a word.
  virtual void onSceneChanged();
  // onSceneChanged for lists of the layout given from the next clear on
  // (setPushOnly), pushed ones only where the processor resolves the scene
  // (resolvesOnHost), sorted otherwise: the primitives it prepares compile
  // their programs for those lists, and a program compiled for the other
  // layout is compiled again at its first draw.
  void onSceneChanged(e_ListLayout layout);
  // A view draws what it can of a scene in error, whose errors reach the
  // script through the context's hasErrors; everything else refuses it.
  bool m_DrawsFailedScenes = false;
  // Camera state.  A matrix that differs in any element sets needs-clear;
  // setPerspective also sets the builder's flip flag to (P[3][2] >= 0).
  virtual void setPerspective(const t_Matrix &P);
  virtual void setView(const t_Matrix &V);
  // light 0..2 (assertion otherwise).
  virtual void setLight(int light, const t_Vec3 &position, const t_Vec3 &colour, float specularExponent);
  virtual void setModel(t_Matrix M);
  // Per-brush expressions: see DexelExpressions.cpp.
  virtual void setNumPrimitives(int n);
  virtual int getNumPrimitives();
  // Stores a copy (a null text throws std::logic_error); compiles nothing.
  virtual void setCSGExpression(const char *expression, int brush);
  virtual void clearCSGExpressions();
  // Builds csg() from the stored expressions and recompiles the programs.
  virtual void commitCSGExpressions();
  // Sets the insertion program's "Id" (program current).
  virtual void begin(int primitiveId);
  virtual void end();
  // Volume and centre of mass of the resolved solid (all brushes) of a
  // buffer populated under a framing projection.
  virtual t_VolumeAndCOM calculateVolumeAndCOM_mm3();
  // brush 0..255 (assertion otherwise).
  virtual void setBrushColor(int brush, float r, float g, float b);
  virtual void getBrushColor(int brush, float *r, float *g, float *b);
  // The builder's work target at res x res.
  virtual void ensureRenderTargetCreated();
  // Resolves the lists into brush events (filter in mm along the view); out
  // is reinitialised to the table's size.  Fatal "[resolve] reallocation
  // failed!" when even the counted size overflows.
  virtual void resolve(float filterMM, LibOrn::GLHelpers::GLTexBuffer &out);
  // As resolve into a zero-filled out of at least the table's size.
  virtual void resolveNoInit(float filterMM, LibOrn::GLHelpers::GLTexBuffer &out);
  // The buffer's own table becomes its resolved version.
  virtual void resolveSelf(float filterMM);
  // Maps the table for resolving on the processor, as resolve does (see
  // DexelHostResolve.h), rows by rows through out; endHostResolve unmaps
  // it.  False, nothing mapped, when the committed csg() body is not one
  // the processor reads: the caller then resolves on the GPU.  The raw
  // lists stay.
  bool beginHostResolve(float filterMM, Dexel::HostResolver &out);
  void endHostResolve();
  // Whether beginHostResolve reads the committed csg() body: a buffer read
  // only through it may rasterize with pushed lists (setPushOnly).
  bool resolvesOnHost() const;
  // Draws every primitive not yet in the lists (clearing first when
  // needed); grows the table once after an overflow.  False when the lists
  // are incomplete; the next populate then starts from a clear.
  virtual bool populate(bool progressive);
  virtual bool changedOnLastPopulate();
  // Per pixel of target: (primitive id, 0, window depth, brush) of the
  // first surface of the resolved solid, w = -1 where there is none.
  virtual void generateFrontFacingPointBuffer(t_RenderTargetPtr target);
  virtual void setViewportOffset(int x, int y);
  virtual void setOpacity(float opacity);
  virtual void setScreenRes(int res);
  virtual int getScreenRes();
  // Releases the programs and screen targets made here (not the table).
  virtual void dispose();
  // Every primitive counts as brush 0 in the front-surface picture.
  virtual void setViewAll(bool all);
  virtual bool viewAll();
  // Draws the primitives not yet rasterized into the open rasterization.
  virtual void draw(bool progressive);

  // ---- Non-virtual ----
  t_Matrix getModel() const { return m_Model; }
  t_Matrix getPerspective() const { return m_Projection; }
  t_Matrix getView() const { return m_View; }
  t_Matrix getCurrentModelTransform() const { return m_CurrentModelTransform; }
  t_ContextPtr context() const { return m_Context; }
  const std::map<int, std::string> &csgExpressions() const { return m_CSGExpressions; }
  // The csg() body installed by the last commit ("" before any).
  const std::string &csgBody() const { return m_ShRender.CSGBody; }
  t_Vec3 backgroundColor() const { return m_BkgColor; }
  void setBackgroundColor(const t_Vec3 &c) { m_BkgColor = c; }

  // ---- Framing and dexelization ----
  void getZNearFar(float &zNear, float &zFar) const;
  // The box the current (orthographic) projection covers, mm.
  t_Box getProcessingBoxMM() const;
  // Frames the realized scene: populates at firstRes (halving from 512 up
  // after failures), measures the tight box (written to tightBox when not
  // null) and leaves a square projection around it.  Fatal "Out of GPU
  // memory" when every resolution fails.
  void setOrthographicProjectionFromScene(t_Box *tightBox, int firstRes);
  // Box of the surfaces of the resolved solid at the current resolution;
  // min > max when there is none.  Pushed lists are measured on the
  // processor (Dexel::HostResolver::boxWords), to the same box.
  t_Box calculateTightBoxMM();
  // Pixels per side for a voxel size (mm) over the box (see DexelArithmetic).
  static int getSamplingResolution(float voxelSizeMM, const t_Box &box, bool even);
  // A framed buffer for node (its own context, 128 pixels, framed at 1024),
  // null when the node or its solid is empty.  Framed on lists of the
  // layout given where they can be (onSceneChanged(layout)): that of the
  // slicing that follows, so that a ray-cast leaf's program is compiled
  // once for the job.
  static LibOrn::Memory::Pointer::AutoPtr<DexelBuffer>
  prepareDexelizeTreeNode(t_CSGTreeHandle &node, t_Box &tightBox, e_ListLayout layout = e_SortedLists);
  // The same, populated at the resolution of the voxel size (mm) with its
  // tight box; Fatal "Out of GPU memory" when the population fails.  The
  // framing resolution is that of the voxel size over the scene box when
  // below 1024, so the cost follows the voxel size asked for.
  // checkGrid, when given, is called before the population with the voxel
  // grid of the framed tight box at that resolution (the counts getVoxels
  // will find, give or take a voxel of framing), so that a grid too large
  // is refused before any of the work for it.
  static LibOrn::Memory::Pointer::AutoPtr<DexelBuffer>
  dexelizeTreeNode(t_CSGTreeHandle &node, float voxelSizeMM, t_Box &tightBox,
                   const std::function<void(int nx, int ny, int nz)> &checkGrid = {});
  // The records a population over frame at res x res pixels is expected
  // to need (two per pixel of each primitive's box over it, at most two
  // per pixel of the frame, with room to spare), and a table made for n
  // records at least at the current resolution: a run over tiles sizes the
  // table once for its largest tile.
  uint64_t expectedTileRecords(const t_Box &frame, int res) const;
  void reserveTileRecords(uint64_t n);
  // Populates buffer under the exact orthographic projection of box at res
  // (the table made for expectedTileRecords first); returns the insertion
  // count.  Fatal "Out of GPU memory, please reduce tile size." on failure.
  static int dexelizeTreeNodeSub(LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> buffer, const t_Box &box,
                                 int res);
  // The framing resolution of prepareDexelizeTreeNode.
  static const int c_FramingResolution = 1024;
  // Frames scene on a small buffer of its own at res pixels (as services
  // measure a scene before slicing it): the tight box of its material and
  // the processing box (mm; min > max when there is no material), and the
  // brushes the scene uses when brushes is given.  On lists of the layout
  // given where they can be (onSceneChanged(layout)), by default those the
  // dexel slicer's tiles take (CSGTreeDexelSlicer): measured on the layout
  // of the slicing that follows, a ray-cast leaf's program is compiled
  // once for the job, where a software renderer compiling it again for
  // the other layout takes about as long as the measure and the slicing.
  static void measureScene(const t_CSGTreeHandle &scene, t_Box &tightBox, t_Box &processingBox,
                           std::set<int> *brushes = nullptr, int res = 256,
                           e_ListLayout layout = e_PushedLists);

  // ---- Measurements ----
  // Voxels of box (mm, within the processing box): records [x, y, z * 256 +
  // coverage] relative to the box's first voxel, and the grid counts.
  // Fatal "exceeded max. number of voxels" beyond 43,690,666 voxels.  The
  // pass stops at the time bound of the work (LibOrn::System::WorkBound).
  void getVoxels(const t_Box &box, LibOrn::Memory::Array::Array<LibOrn::Math::Tuple<int, 3>> &voxels, int &nx,
                 int &ny, int &nz);
  // Every fragment as a point (three floats, scene coordinates) in a new
  // R32F buffer the caller owns; returns the fragments visited (only the
  // first (ceil(sqrt N) + 1)^2 are stored, N the last insertion count).
  int getFragments(LibOrn::GLHelpers::GLTexBuffer &destination);

  // ---- Shading and picking (DexelShading.cpp) ----
  // The frame of a perspective camera: after a populate that changed the
  // lists, prepareRenderFrame (re)creates the position and normal targets
  // at res x res and fills them; renderFrame then paints at the viewport
  // offset, the viewport restored afterwards.
  virtual void prepareRenderFrame();
  virtual void renderFrame();
  // Opacity 1: the opaque shading pass (colour and depth, surfaces lit by
  // the three lights in their brush colours); below 1: the transparent pass
  // compositing every surface along each pixel (blended over the
  // framebuffer as colour + destination x alpha).
  virtual void paintFrame();
  // Normals pass from the position target into target (res x res).
  void generateNormalsBuffer(t_RenderTargetPtr target);
  // Replace the GLSL shading function (vec3 shade_light(clr, pos, view, nrm,
  // lpos, lclr, specexp)) and recompile at once; a compile error throws
  // GLException and leaves no shading program until a code compiles.
  void setShadingCode(const std::string &code);
  void setDefaultShadingCode();
  // The opaque shading program, for callers binding their own uniforms.
  LibOrn::GLHelpers::GLShader &shadingShader();
  // The programs that only some uses of a buffer draw (a slicer never shades
  // nor counts voxels): each is compiled on first use, with the texts in
  // force then, instead of by initialize or a commit of the expressions.
  enum e_LazyProgram : unsigned int
  {
    e_RenderProgram = 1,
    e_FrontSurfaceProgram = 2,
    e_VolumeProgram = 4,
    e_ToVoxelsProgram = 8,
    e_GetFragsProgram = 16,
    e_NormalsProgram = 32,
    e_ShadeProgram = 64,
  };
  // Compiles those of `programs` (e_LazyProgram bits) not compiled since
  // they were last set.
  void compilePending(unsigned int programs);
  // e_LazyProgram bits of the programs waiting for their first use.
  unsigned int pendingPrograms() const { return m_PendingPrograms; }
  // The leaf seen at pixel (x, y) of the last prepared frame (y from the top
  // row, viewport offset not subtracted), or a null handle (outputs
  // untouched) outside the image or on background.  On a hit writes the
  // world position and normal (three floats each).
  t_CSGTreeHandle pick(int x, int y, float *position, float *normal);

protected:
  // Called by dispose.
  void disposeShadingPrograms();
  // Fatal, naming the pass, when the lists are pushed ones (setPushOnly),
  // which only the resolve on the processor reads.
  void refusePushedLists(const char *pass) const;
  // Binds the primitive id of the data hook in each build of the insertion
  // program.
  void insertionProgramBuilt() override;
  // Binds target (res x res) as framebuffer with the whole target as
  // viewport, cleared to (background colour, 0) and depth 1.
  void bindScreenTarget(t_RenderTargetPtr target);
  // One full-screen walk of the lists with a csg_render configuration: unit
  // square, V, ZNear, ZFar, Opacity, and lists, flag and primitive map on
  // their image units (unbound afterwards); setUniforms sets the rest while
  // the program is current.
  void drawWalk(AutoBindShader::Shader<AutoBindShader::csg_render_precompiled> &shader,
                const std::function<void()> &setUniforms);
  Dexel::t_ScreenProgram m_ShNormals;
  Dexel::t_ScreenProgram m_ShShadeOpaque;

  static const unsigned int c_RecordsUnit = 1;
  static const unsigned int c_FlagUnit = 2;
  static const unsigned int c_PrimMapUnit = 4;

  // One attempt of populate: the open rasterization of the primitives not
  // yet drawn; false when the lists overflowed.  A stop while drawing
  // closes the rasterization and leaves the lists to be cleared.
  bool rasterize(bool progressive);
  // One overflow: reads the need, grows the table (false when it cannot).
  bool adaptSizeAfterFailedPopulate();
  // One full-screen pass of program over lists (image unit 1) writing into
  // output (image unit 2) with a fresh counter at atomic-counter binding 1;
  // setUniforms sets the program's own uniforms.  Returns the counter.
  // With bandRows > 0 the pass is drawn that many rows at a time, and the
  // time bound of the work (LibOrn::System::WorkBound) is checked between
  // the bands.
  unsigned int countingPass(LibOrn::GLHelpers::GLShader &program, const LibOrn::GLHelpers::GLTexBuffer &lists,
                            const LibOrn::GLHelpers::GLTexBuffer &output, unsigned int outputAccess,
                            unsigned int outputFormat, const std::function<void()> &setUniforms,
                            int bandRows = 0);
  // Rows of one band of the voxel pass: on a software renderer a band of a
  // grid near the voxel limit takes some tens of milliseconds.
  static const int c_VoxelPassRows = 32;
  // Compiles the box configuration, the resolve and the box reduction, which
  // every framing and slicing draws, and leaves the render and
  // front-surface configurations to their first use.
  void compileWalkPrograms();
  unsigned int m_PendingPrograms = 0;
  // The resolve program's csg() body as the processor reads it, read when
  // the program is compiled; m_HostCSGRead is false when it cannot be.
  void readHostCSG();
  Dexel::CSGProgram m_HostCSG;
  bool m_HostCSGRead = false;

  bool m_ViewAll = false;
  bool m_NeedsClear = true;
  bool m_ChangedOnLastPopulate = false;
  t_RenderTargetPtr m_PositionTarget;
  t_RenderTargetPtr m_NormalTarget;
  AutoBindShader::Shader<AutoBindShader::csg_render_precompiled> m_ShRender;
  AutoBindShader::Shader<AutoBindShader::csg_render_precompiled> m_ShBox;
  AutoBindShader::Shader<AutoBindShader::csg_render_precompiled> m_ShFrontSurface;
  AutoBindShader::Shader<AutoBindShader::csg_resolve_precompiled> m_ShResolve;
  AutoBindShader::Shader<AutoBindShader::csg_volume_compute_precompiled> m_ShVolume;
  AutoBindShader::Shader<AutoBindShader::csg_boxreduce_precompiled> m_ShBoxReduce;
  AutoBindShader::Shader<AutoBindShader::csg_tovoxels_precompiled> m_ShToVoxels;
  AutoBindShader::Shader<AutoBindShader::csg_getfrags_precompiled> m_ShGetFrags;
  LibOrn::Memory::Array::Array<t_Vec3> m_BrushColors;
  t_Vec3 m_BkgColor;
  LibOrn::GLHelpers::GLParameter m_PrimitiveIdParam;
  t_ContextPtr m_Context;
  RasterizablePrimitiveFactory *m_Factory = nullptr;
  t_Matrix m_CurrentModelTransform;
  int m_ViewportOffset[2] = {0, 0};
  t_Matrix m_Model;
  float m_Opacity = 1.0f;
  t_Matrix m_Projection;
  t_Matrix m_View;
  t_Vec3 m_LightPos[3];
  t_Vec3 m_LightColor[3];
  float m_LightSpecExp[3] = {0, 0, 0};
  LibOrn::GLHelpers::GLTexBuffer m_PrimIds2CSGIds;
  std::map<int, std::string> m_CSGExpressions;

private:
  // prepareDexelizeTreeNode framing at the resolution of the voxel size
  // (mm) over the scene box, at most c_FramingResolution; a voxel size of 0
  // frames at c_FramingResolution.
  static LibOrn::Memory::Pointer::AutoPtr<DexelBuffer>
  prepareDexelize(t_CSGTreeHandle &node, t_Box &tightBox, float voxelSizeMM, e_ListLayout layout);
  DexelBuffer(const DexelBuffer &) = delete;
  DexelBuffer &operator=(const DexelBuffer &) = delete;
};
