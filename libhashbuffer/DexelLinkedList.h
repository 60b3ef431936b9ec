#pragma once
// DexelLinkedList: the GPU storage of the fragment-list processor, one
// depth-sorted linked list of fragment records per pixel of a W x H view.
//
// One buffer (32-bit words) holds, for pixel index i = x + y W:
//   word i                 head of its fragment list
//   word W H + i           head of its primitive-information list
//   word 2 W H + 3 k ...   record k: next link (0 ends a list), payload,
//                          payload
// Fragment record payload: depth word (z << 1) | facing, z the 24-bit
// depth (larger is nearer; lists run nearest first, at equal z entering
// before leaving, then in insertion order), facing 1 where the view ray
// enters the solid; then the data word: bit 31 view-space normal z > 0,
// bits 24-30 and 16-23 its x and y, bits 0-15 the primitive id.
// Primitive-information record payload: primitive id, a 32-bit value of
// its writer (the restart distance of progressive ray-cast primitives).
// The buffer holds N = (bytes - 8 W H) / 12 records and never exceeds
// s_MaxBufferSize.  An atomic counter hands out records (every attempt
// counts, refused ones too, so one overflowing pass measures its whole
// need); a one-word flag tells that a pass ran out of records.
//
// A pass: beginRasterization (the mesh insertion program current), the
// primitives' draws, endRasterization (false after an overflow: regrow with
// adaptSizeAfterFailedPopulate and draw again).  The GLSL side is
// libabuffer's fragment-list library, with this buffer's W and H.
//
// Everything runs on the thread that owns the OpenGL context; constructing
// an instance needs the context current (the shared quad).

#include "libcsg_context/Frustum.h"

#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/GLHelpers/GLParameter.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"

#include "AutoBindShader/DexBuf_staxelizer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The uniforms of the list header (DexBuf_lists) on one program, looked up
// by name (the program current while they are set).
struct t_ListUniforms
{
  explicit t_ListUniforms(LibOrn::GLHelpers::GLShader &program)
  {
    u_ResX.init(program, "u_ResX");
    u_ResY.init(program, "u_ResY");
    u_Records.init(program, "u_Records");
    u_Interrupted.init(program, "u_Interrupted");
    u_MaxFragments.init(program, "u_MaxFragments");
  }
  LibOrn::GLHelpers::GLParameter u_ResX, u_ResY, u_Records, u_Interrupted, u_MaxFragments;
};

class DexelLinkedList
{
public:
  typedef LibOrn::Math::Tuple<unsigned int, 2> t_Resolution;
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 1>> t_RasterTarget;
  typedef AutoBindShader::Shader<AutoBindShader::DexBuf_staxelizer_precompiled> t_InsertionShader;

  // 512 MiB: the largest record buffer.
  static uint32_t s_MaxBufferSize;
  // Diagnostic lines on the error stream ("[staxelizer] ...").
  static bool s_Verbose;
  static int s_NumInstances;
  // The unit quad of the full-screen passes, shared by all instances.
  static std::unique_ptr<LibOrn::GPUHelpers::SimpleQuad> s_SimpleQuad;

  // Head table bytes: 8 W H (64 bits: no overflow for any resolution).
  static uint64_t headByteSize(const t_Resolution &res);
  // Records a buffer of bytes holds at res: 0 when bytes < 8 W H, else
  // (bytes - 8 W H) / 12.
  static unsigned int numRecords(uint64_t bytes, const t_Resolution &res);
  // The default staxel data code: the geometric normal of the surface from
  // screen-space derivatives, turned outwards, packed with u_PrimId.
  static const char *const c_DefaultDataCode;

  DexelLinkedList();
  virtual ~DexelLinkedList();

  // Compiles the insertion program with the default data code, then creates
  // counter, flag, rasterization target and a record buffer of numRecords
  // records (at most maxNumberOfRecords()), and clears.  W and H from 1 to
  // below GL_MAX_VIEWPORT_DIMS, else Fatal.  A compile error throws
  // GLException before any buffer exists.
  virtual void initialize(const t_Resolution &resolution, unsigned int numRecords);
  // Deletes the insertion program (buffers stay).
  virtual void dispose();
  // Counter 0, every head 0, flag 0, depth of the bound framebuffer 1.0 over
  // (0, 0, W, H).
  virtual void clear();

  // A new W x H (same limits as initialize); keeps the buffer's bytes while
  // it still holds a record at the new size, else re-allocates for the old
  // count; then clears.
  void setResolution(const t_Resolution &resolution);
  const t_Resolution &resolution() const { return m_Resolution; }
  // Resizes to n records (n above the maximum: a message, then the
  // maximum).  Contents undefined afterwards: clear before use.
  void setNumRecords(unsigned int n);
  unsigned int getNumRecords() const;
  unsigned int maxNumberOfRecords() const;

  // Starts a pass for frustum and the depth slab [zClipNear, zClipFar) of
  // clip-space z: flag 0, culling off, depth clamping on, the insertion
  // program current with its buffers and uniforms.  Lists and counter keep
  // what earlier passes since clear wrote.
  void beginRasterization(const Frustum &frustum, float zClipNear, float zClipFar);
  // Ends the pass; false when an allocation was refused (overflow).
  bool endRasterization();
  // The counter: records the passes since clear asked for.
  unsigned int readBackNumInserted();
  // After an overflow: regrows to 1.2 x the need (at most the maximum) and
  // clears (true), or prints the out-of-memory lines and changes nothing
  // (false) when the need exceeds the maximum.
  bool adaptSizeAfterFailedPopulate();
  // Replaces the data code (GLSL defining uint computeData(uint facing))
  // and recompiles; a compile error throws GLException.
  void setStaxelDataCode(const std::string &code);

  // On the current insertion program T: the buffer images, the frustum and
  // the slab, u_Model identity.
  template <class T> void prologueShader(T &shader, const Frustum &frustum, float zClipNear, float zClipFar);

  // The declarations of the lists and the fragment-list library, for every
  // program that reads or writes them (insertion ListHeader).
  static std::string listHeader();

  static bool isAMDGPU();
  // On AMD drivers waits (at most 4 s) for the submitted commands, then a
  // memory barrier with barrierBits.
  static void waitForGLCommandComplete(unsigned int barrierBits);

  // ---- For the processor and the primitives ----
  t_InsertionShader &insertionShader() { return *m_InsertionShader; }
  // The insertion program, current between begin- and endRasterization.
  LibOrn::GLHelpers::GLShader &insertionProgram() { return m_InsertionShader->program(); }
  // Its lists are always sorted ones.
  bool pushedLists() const { return false; }
  const LibOrn::GLHelpers::GLTexBuffer &recordBuffer() const { return m_Records; }
  unsigned int counterBuffer() const { return m_Counter; }
  LibOrn::Memory::Pointer::AutoPtr<t_RasterTarget> &rasterTarget() { return m_RasterTarget; }
  // Replaces the rasterization target by a new one of the current size.
  void createRasterTarget();
  // The buffer words copied to the CPU (diagnostics and tests).
  std::vector<uint32_t> readRecords();

protected:
  static const unsigned int c_RecordsUnit = 1;
  static const unsigned int c_FlagUnit = 2;

  t_Resolution m_Resolution;
  LibOrn::GLHelpers::GLTexBuffer m_Records;
  LibOrn::GLHelpers::GLTexBuffer m_Interrupted;
  unsigned int m_Counter = 0;
  LibOrn::Memory::Pointer::AutoPtr<t_RasterTarget> m_RasterTarget;
  std::unique_ptr<t_InsertionShader> m_InsertionShader;

  void checkResolution(const t_Resolution &resolution) const;

private:
  DexelLinkedList(const DexelLinkedList &) = delete;
  DexelLinkedList &operator=(const DexelLinkedList &) = delete;
};

template <class T>
void DexelLinkedList::prologueShader(T &shader, const Frustum &frustum, float zClipNear, float zClipFar)
{
  const t_ListUniforms lists(shader.program());
  lists.u_Records.set(int(c_RecordsUnit));
  glBindImageTexture(c_RecordsUnit, m_Records.texture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  lists.u_Interrupted.set(int(c_FlagUnit));
  glBindImageTexture(c_FlagUnit, m_Interrupted.texture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  float zNear = 1.0f, zFar = 1.0f;
  frustum.getZNearFar(zNear, zFar);
  shader.IsOrtho.set(frustum.m_Projection.at(3, 2) >= 0.0f);
  shader.u_Projection.set(frustum.m_Projection);
  shader.u_View.set(frustum.m_View);
  shader.u_Model.set(LibOrn::Math::Matrix4x4<float>());
  shader.u_ZNear.set(zNear);
  shader.u_ZFar.set(zFar);
  shader.u_FlipOrient.set(frustum.m_FlipOrient ? 1u : 0u);
  lists.u_ResX.set(m_Resolution.x);
  lists.u_ResY.set(m_Resolution.y);
  lists.u_MaxFragments.set(getNumRecords());
  shader.u_ZClipNear.set(zClipNear);
  shader.u_ZClipFar.set(zClipFar);
  LIBORN_GL_CHECK_ERROR;
}
