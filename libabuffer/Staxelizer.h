#pragma once
// The GPU table of per-pixel fragment lists.
//
// For a V x V image, one GL buffer holds one depth-sorted linked list of
// fragment records per pixel (the pixel's dexel: every surface crossing
// along its ray, with a facing bit and a 32-bit data word) and a second,
// unsorted list per pixel of primitive-information records (per-pixel
// progress of multi-pass primitives).  Layout, in 32-bit words:
//
//   0 .. V*V-1           head of the fragment list of pixel (x, y) at x + y*V
//   V*V .. 2*V*V-1       head of its primitive-information list
//   2*V*V + 3*k ...      record k: link (word index of the next record's
//                        first word, 0 ends the list), payload, payload
//
// Fragment payload: ((q << 1) | facing, data) with q the 24-bit quantized
// depth, q = floor((1 - t) * (2^24 - 1)), t the normalised eye distance
// between zNear and zFar (larger q is nearer; lists run nearest first; at
// equal q front-facing first, then insertion order).  Facing 1 means the
// pixel's ray enters the solid there.
//
// The record count N is not stored: it is (byte size - 8*V*V) / 12.  The
// table never exceeds 512 MiB; resolutions whose heads alone would fill
// that (V >= 8192) are rejected.
//
// An insertion pass: clear() (or keep an earlier pass), beginRasterization,
// draws (with setModelMatrix / setClipPlanes / setOrientation between
// them), endRasterization, which answers false when the pass overflowed;
// readBackNumInserted() then gives the records the pass needed.
//
// Everything runs on the thread that owns the OpenGL context.

#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"

#include "AutoBindShader/stax_checkConsistency.h"
#include "AutoBindShader/stax_staxelizer.h"

#include <cstdint>
#include <string>

// What Staxelizer::getNumErrors counts (bit flags, combinable).
enum StaxelizerCheckConsistencyFlags : int
{
  EvenNumberOfFragments = 1,            // lists of odd length
  IncreasingOrEqualZ = 2,               // a fragment not strictly farther than its predecessor
  FirstFragmentInListIsFrontFacing = 4, // lists starting with a back face
  AlternatingFrontFacingBackFacing = 8, // facings that do not alternate
};

class Staxelizer
{
public:
  typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
  // The V x V frame buffers of the passes: one colour texture (R8 or RGBA8,
  // nearest filtering) and a 24-bit depth / 8-bit stencil render buffer.
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 1>> t_TargetR8;
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 4>> t_TargetRGBA8;

  // 512 MiB: the largest fragment table.
  static const uint64_t c_MaxTableBytes = 0x20000000ull;
  // Default data hook: every record's data word is 0.
  static const char *const c_DefaultDataCode;

  static bool s_Verbose;
  static bool s_GPUTypeDetermined;
  static bool s_IsAMDGPU;
  static int s_NumInstances;
  // The unit quad the full-screen passes draw with their own program
  // (render(false)).  Building it compiles a GL program, so it is made by the
  // first initialize() of the live instances (constructing a buffer needs no
  // context) and released with the last instance.
  static LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUHelpers::SimpleQuad> s_SimpleQuad;

  Staxelizer();

  // ---- Virtual slots (the dexel buffer overrides initialize, the
  // destructor and clear) ----
  // Sets u_Model of the bound insertion program.
  virtual void setModelMatrix(const t_Matrix &model);
  // Sets u_Clip0..3 (planes in the space after the model matrix); only the
  // clip distances the caller enables take effect.
  virtual void setClipPlanes(const LibOrn::Math::Tuple<float, 4> &p0, const LibOrn::Math::Tuple<float, 4> &p1,
                             const LibOrn::Math::Tuple<float, 4> &p2,
                             const LibOrn::Math::Tuple<float, 4> &p3);
  // Compiles the programs (the insertion program at the data hook or the
  // first pass, the consistency check at its first use), creates buffers
  // and render targets, clears.  res must be below 8192 (Fatal otherwise);
  // numRecords is capped.
  virtual void initialize(unsigned int res, unsigned int numRecords);
  virtual ~Staxelizer();
  // Replaces the data hook (GLSL defining uint computeData(uint facing))
  // and recompiles the insertion program.
  virtual void setStaxelDataCode(const char *code);
  // Empties every list; counter and flag 0.  Records are not touched.
  virtual void clear();
  // Binds the insertion program, counter and images; the program stays
  // current for the caller's draws.
  virtual void beginRasterization(const t_Matrix &projection, const t_Matrix &view);
  virtual void setOrientation(bool flip);
  virtual void swapOrientation();
  // Restores the GL state; false when an insertion was refused (overflow).
  virtual bool endRasterization();
  // Reallocates for n records (capped at getMaxNumberOfRecords(V)); the
  // content is undefined afterwards unless n equals the current count.
  virtual void setNumRecords(unsigned int n);

  // ---- Sizes ----
  // New resolution and render targets; keeps the table's bytes when at
  // least one record still fits, else reallocates for the old count.
  // Ends with clear().
  void setStaxelRes(unsigned int res);
  unsigned int getStaxelRes() const { return m_StaxelRes; }
  unsigned int getNumRecords() const;
  // 12*n + 8*V*V at the current V (n capped as setNumRecords caps it).
  unsigned int byteSizeToAllocateForNumRecords(unsigned int n) const;
  // (2^29 - 8*res^2) / 12, 0 when the heads alone fill the 512 MiB.
  static unsigned int getMaxNumberOfRecords(unsigned int res);

  bool getOrientation() const { return m_Orientation; }
  // The layouts of the lists.  Every program that writes or reads the table
  // is compiled for one of them (fragmentListLibrary): a program for one
  // layout refuses a table of the other (requireListLayout).
  enum e_ListLayout
  {
    e_SortedLists, // each list sorted nearest first (the default)
    e_PushedLists, // pushed in no order (setPushOnly)
  };
  // Whether the insertion programs push fragments in no order (true) or
  // keep each list sorted (false, the default).  Only for a table whose
  // reader sorts the lists itself (the slicer's resolve on the processor):
  // the GPU walks need sorted lists.  Takes effect at the next clear; the
  // first pass after it compiles the insertion program for that layout.
  //
  // A table of pushed lists: word x + y*V counts the fragments of pixel
  // (x, y); its first c_PushSlots fragments, in the order they came, are
  // its slots, two words each ((q << 1) | facing, data) at word
  // 3*V*V + 2*(c_PushSlots*(x + y*V) + k); later ones are records of its
  // overflow list, headed at word 2*V*V + x + y*V, newest first.  The heads
  // of the primitive-information lists are as above; their records and the
  // overflow records follow the first pushReservedRecords(V) records'
  // room, which the overflow heads and the slots take.
  void setPushOnly(bool push) { m_PushOnly = push; }
  bool pushOnly() const { return m_PushOnly; }
  // Whether the lists are pushed ones (setPushOnly at the last clear).
  bool pushedLists() const { return m_PushedLists; }
  e_ListLayout listLayout() const { return m_PushedLists ? e_PushedLists : e_SortedLists; }
  // Fatal, naming the program and both layouts, when the table's lists are
  // not of the layout the program was compiled for: it would misread them
  // (a pixel's count taken for a record leads a sorted walk astray).
  void requireListLayout(e_ListLayout layout, const char *program) const;
  static void requireListLayout(e_ListLayout program, e_ListLayout table, const char *name);
  // "sorted" or "pushed".
  static const char *layoutName(e_ListLayout layout);
  // How pushes claim records (glsl/stax_library.glsl holds the same
  // numbers): c_PushCounters counters on c_PushClaimStride words each, the
  // chunk counter at word c_PushChunkCounter, the chunk table from word
  // c_PushChunkTable, records in chunks of c_PushChunk, each counter's
  // first chunk named at the clear.
  static const unsigned int c_PushCounters = 16;
  static const unsigned int c_PushClaimStride = 16;
  static const unsigned int c_PushChunk = 256;
  static const unsigned int c_PushChunkCounter = 256;
  static const unsigned int c_PushChunkTable = 272;
  static const unsigned int c_PushSlots = 2;
  // The records whose room the overflow heads and the slots of a table of
  // pushed lists take at resolution res.
  static unsigned int pushReservedRecords(unsigned int res);
  // The records past the slots that a table needs to hold every claim of
  // pushes since the clear, refused ones too, from the counters and the
  // chunks taken: every counter's claims in whole chunks and the one named
  // ahead, or the chunks taken when more (a claim that finds its chunk not
  // named yet takes one of its own).
  static unsigned int pushedRecordSpan(const unsigned int counts[c_PushCounters], unsigned int chunks);

  // ---- Counters and synchronisation ----
  // The insert counter (attempts of the passes since clear, including
  // refused ones); it keeps its value.  For pushed lists, the records a
  // table needs to hold them (the slots' room and the claims past it), 0
  // when nothing was pushed.
  unsigned int readBackNumInserted();
  // Waits for the GPU (fence, on AMD drivers only), then a memory barrier.
  static void waitForGLCommandComplete(unsigned int barrierBits);
  static bool isAMDGPU();

  // ---- Storage ----
  // Shrinks the table to the records inserted (at most the current count:
  // after an overflow the table keeps its size).
  void compact();
  // Copies the whole table to the CPU (byte size / 4 words).
  void getRecordsTable(LibOrn::Memory::Array::Array<unsigned int> &out);
  // Takes over buffers made elsewhere, with the layout above for the
  // current V (the int is unused).
  void adopt(int unused, LibOrn::GLHelpers::GLTexBuffer &records, LibOrn::GLHelpers::GLTexBuffer &flag,
             unsigned int counter);

  // ---- CPU access (no bounds checks; only between begin/endCPUAccess) ----
  void beginCPUAccess();
  void endCPUAccess();
  unsigned int cpuFirstFragment(unsigned int col, unsigned int row) const
  {
    return m_CPUMappedRecords[col + row * m_StaxelRes];
  }
  unsigned int cpuNextFragment(unsigned int i) const { return m_CPUMappedRecords[i]; }
  unsigned int cpuFragmentDepthRaw(unsigned int i) const { return m_CPUMappedRecords[i + 1] >> 1; }
  unsigned int cpuFragmentFacing(unsigned int i) const { return m_CPUMappedRecords[i + 1] & 1u; }
  unsigned int cpuFragmentDataRaw(unsigned int i) const { return m_CPUMappedRecords[i + 2]; }
  // (2^24 - 1 - q) * 2^-24: 0 nearest, growing with distance.
  float cpuFragmentDepth(unsigned int i) const { return float(cpuFragmentDepth_double(i)); }
  double cpuFragmentDepth_double(unsigned int i) const;
  // Sorted insertion by the CPU into pixel (col, row) at depth q (< 2^24);
  // false, with a message, when the table is full or the pixel outside.
  bool cpuInsertFragment_non_concurrent(const LibOrn::Math::Tuple<int, 3> &key, unsigned int facing,
                                        unsigned int data);

  // ---- Consistency check ----
  unsigned int getNumErrors(StaxelizerCheckConsistencyFlags flags);

  // The fragment-list GLSL library, for programs that insert into or read
  // the table (see glsl/stax_library.glsl for what they declare before it),
  // compiled for lists of the layout given: a program holds the code of
  // that layout only.
  static std::string fragmentListLibrary(e_ListLayout layout = e_SortedLists);

  // The insertion program (current between beginRasterization and
  // endRasterization, compiled for the lists of the table); other programs
  // that insert into the table copy its state and make it current again
  // after their draw.
  LibOrn::GLHelpers::GLShader &insertionProgram() { return m_ShStaxelizer.program(); }
  // The layout the insertion program was last compiled for.
  e_ListLayout insertionLayout() const { return m_InsertionLayout; }

  // The unit-square orthographic projection used by the full-screen passes.
  static t_Matrix unitSquareProjection();

protected:
  bool m_Orientation = false;
  bool m_PushOnly = false;
  bool m_PushedLists = false;
  unsigned int m_StaxelRes = 0;
  LibOrn::GLHelpers::GLTexBuffer m_Records;
  LibOrn::GLHelpers::GLTexBuffer m_Interrupted;
  LibOrn::GLHelpers::GLTexBuffer m_PushClaims; // the push counters (see setPushOnly)
  unsigned int m_NumErrorsCounter = 0;
  unsigned int m_NumInsertedCounter = 0;
  LibOrn::Memory::Pointer::AutoPtr<t_TargetR8> m_RenderTarget;
  LibOrn::Memory::Pointer::AutoPtr<t_TargetRGBA8> m_RenderTargetRGBA;
  AutoBindShader::Shader<AutoBindShader::stax_staxelizer_precompiled> m_ShStaxelizer;
  AutoBindShader::Shader<AutoBindShader::stax_checkConsistency_precompiled> m_ShCheckConsistency;
  bool m_CheckConsistencyPending = false; // set by initialize, compiled by getNumErrors
  e_ListLayout m_InsertionLayout = e_SortedLists;
  bool m_InsertionPending = false; // set by initialize, compiled by the first pass
  unsigned int *m_CPUMappedRecords = nullptr;
  unsigned int m_CPUNumInserted = 0;

  // Reads / writes word 0 of a 4-byte buffer bound to target.
  static unsigned int readWord(unsigned int target, unsigned int buffer);
  static void writeWord(unsigned int target, unsigned int buffer, unsigned int value);
  static unsigned int newCounter();
  // The R8 target at the current V, kept when it has that size already; an
  // RGBA target of another size is let go.
  void createRenderTargets();
  // The push claims' counters and chunk table for a table of `records`
  // records, zeroed.
  void resizePushClaims(unsigned int records);
  // Whether a pixel of a table of pushed lists counts a fragment.
  bool anyPixelPushed();
  // The RGBA target at the current V, made on first use.
  t_TargetRGBA8 &renderTargetRGBA();
  // Fatal for resolutions whose heads leave no room for records.
  static void checkResolution(unsigned int res);
  // Compiles the insertion program, with the data hook in force, for lists
  // of the layout given, then calls insertionProgramBuilt.
  void buildInsertionProgram(e_ListLayout layout);
  // After every compilation of the insertion program: a derived buffer
  // binds its own uniforms of the hook there again.
  virtual void insertionProgramBuilt() {}

private:
  Staxelizer(const Staxelizer &) = delete;
  Staxelizer &operator=(const Staxelizer &) = delete;
};
