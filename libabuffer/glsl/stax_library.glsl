// The fragment-list library: insertion into and walks over the table of
// per-pixel fragment lists.  Its text is inserted (insertion point
// FragmentListLibrary) into every program that writes or reads the table;
// such a program declares before it:
//
//   #define COHERENT_UIMAGE coherent uimageBuffer
//   uniform uint V;                                                   // pixels per side
//   layout(r32ui) uniform COHERENT_UIMAGE u_Records;                  // the table
//   layout(binding = 0, offset = 0) uniform atomic_uint u_NumInserted; // insert counter
//   uniform uint u_MaxFragments;                                      // record capacity
//   layout(r32ui) uniform COHERENT_UIMAGE u_Interrupted;              // word 0: overflow flag
//
// and, for pushed lists (below), their claims (Staxelizer's):
//
//   layout(r32ui) uniform COHERENT_UIMAGE u_PushClaims;
//
// Table layout (32-bit words): V*V heads of the fragment lists, V*V heads of
// the primitive-information lists, then records of three words (link to the
// next record or 0, payload, payload).  Fragment payload: (q << 1) | facing,
// q the 24-bit quantized depth (larger is nearer), then the data word.
// Fragment lists are sorted nearest first.
//
// The text is compiled for one layout of the lists: sorted, or, where
// FL_PUSHED_LISTS is defined before it (Staxelizer::fragmentListLibrary
// does so), pushed.  A program holds the code of its own layout only: a
// software renderer runs the image operations of every branch at every
// pixel it shades, whether the pixel takes the branch or not.
//
// A table of pushed lists (Staxelizer::setPushOnly) is laid out for a
// reader that sorts each list itself, and every fragment, whatever program
// inserts it, is pushed: the first word of a pixel counts its fragments;
// its first PUSH_SLOTS fragments take the pixel's own slots, two words each
// (q << 1 | facing, data) from word 3*V*V on, in the order they came; later
// ones are records pushed at the head of the pixel's overflow list (head at
// word 2*V*V + pixel), newest first.  The records of the overflow lists and
// of the primitive-information lists come after the slots, through the
// push claims.  So most fragments cost one atomic addition and two stores,
// and a reader row by row finds them in order.
//
// A program whose table is not square defines FL_W and FL_H (its width and
// height in pixels) before the library; both are V otherwise.
//@fragment
// Table size (this line keeps the directives below at the start of a line
// whatever text precedes the library).
#ifndef FL_W
#define FL_W V
#define FL_H V
#endif
const uint MAX_DEPTH = 16777216u;
const int MAX_ITER = 1024;

void raiseInterrupted()
{
  imageStore(u_Interrupted, 0, uvec4(1u));
}

#ifdef FL_PUSHED_LISTS
// Claims in a table of pushed lists.  A claim counts on the counter of its
// 64-pixel bin (PUSH_COUNTERS of them, counter i at word 16 i of
// u_PushClaims, a cache line each), bins side by side and one above the
// other counting on different ones: a software renderer hands whole bins
// to its threads, so that threads seldom meet on one counter, where all of
// them on the single insert counter wait for each other at every fragment.
// The table's records go in chunks of PUSH_CHUNK, numbered from 1 by the
// chunk counter (word PUSH_GLOBAL): the c-th claim of counter i lies in the
// chunk that entry c / PUSH_CHUNK of counter i's row of the chunk table
// (from word PUSH_TABLE, one row per counter of an entry per chunk the
// table holds) names, each named one chunk ahead.  The records of a bin so
// lie together, in the order it was drawn, as a reader of the lists row by
// row finds them.
// These constants go with Staxelizer's c_Push*.
const uint PUSH_COUNTERS = 16u;
const uint PUSH_CHUNK = 256u;
const uint PUSH_GLOBAL = 256u;
const uint PUSH_TABLE = 272u;
const uint PUSH_SLOTS = 2u;
// The records that the overflow heads and the slots of a table of pushed
// lists take, before the first chunk.
uint pushReservedRecords()
{
  return (FL_W * FL_H * (1u + 2u * PUSH_SLOTS) + 2u) / 3u;
}
// The claim of a record past the slots for pixel (which lies in the
// table); 0 when the table holds no room for it.  A software renderer runs
// every operation on the table for all the pixels it shades at once,
// whether they take it or not: a claim keeps to few of them.
uint claimPushRecordIn(uvec2 pixel)
{
  uint i = ((pixel.x >> 6) + 4u * (pixel.y >> 6)) & (PUSH_COUNTERS - 1u);
  uint c = imageAtomicAdd(u_PushClaims, int(16u * i), 1u);
  uint reserved = pushReservedRecords();
  uint chunks = u_MaxFragments > reserved ? (u_MaxFragments - reserved) / PUSH_CHUNK : 0u;
  uint k = c / PUSH_CHUNK;
  if (k >= chunks) {
    return 0u;
  }
  uint row = PUSH_TABLE + i * chunks;
  if (c % PUSH_CHUNK == 0u && k + 1u < chunks) {
    // The first claim of a chunk names the counter's next one, long before
    // that one's first claim comes (the owner names every counter's first
    // chunk at the clear).
    uint next = imageAtomicAdd(u_PushClaims, int(PUSH_GLOBAL), 1u) + 1u;
    imageAtomicCompSwap(u_PushClaims, int(row + k + 1u), 0u, next);
  }
  memoryBarrierImage();
  uint g = imageLoad(u_PushClaims, int(row + k)).x;
  if (g == 0u) {
    // Not named yet (its naming claim, in a thread that is late): a chunk
    // of this claim's own, unless one was named meanwhile.  Each chunk
    // serves one entry, each claim its own place in it, so that the claims
    // of an entry split between two chunks never meet.  The chunks so lost
    // count on the chunk counter, and a table that then overflows grows.
    uint fresh = imageAtomicAdd(u_PushClaims, int(PUSH_GLOBAL), 1u) + 1u;
    uint found = imageAtomicCompSwap(u_PushClaims, int(row + k), 0u, fresh);
    g = found == 0u ? fresh : found;
  }
  if (g == 0u || g > chunks) {
    return 0u;
  }
  return 2u * FL_W * FL_H + 3u * (reserved + (g - 1u) * PUSH_CHUNK + c % PUSH_CHUNK);
}
// Claims a record slot past the slots; 0 (and the flag raised) when the
// table is full or the pixel lies outside the image (the push claims count
// every attempt).
uint claimRecord(uvec2 pixel)
{
  uint r = pixel.x < FL_W && pixel.y < FL_H ? claimPushRecordIn(pixel) : 0u;
  if (r == 0u) {
    raiseInterrupted();
  }
  return r;
}
// Pushes one fragment into pixel key.xy's list, in no order, for a table
// whose reader sorts each list itself (the slicer's resolve on the
// processor): into the pixel's next slot, or past them at the head of its
// overflow list.  1 when stored; 0 (and the flag raised) when refused.
int insertFragment(uvec3 key, uint facing, uint data)
{
  uint at = 0u;
  uint r = 0u;
  uint p = key.x + key.y * FL_W;
  if (key.x < FL_W && key.y < FL_H) {
    uint n = imageAtomicAdd(u_Records, int(p), 1u);
    if (n < PUSH_SLOTS) {
      at = u_MaxFragments < pushReservedRecords() ? 0u : 3u * FL_W * FL_H + 2u * (PUSH_SLOTS * p + n);
    } else {
      r = claimPushRecordIn(key.xy);
      at = r == 0u ? 0u : r + 1u;
    }
  }
  if (at == 0u) {
    raiseInterrupted();
    return 0;
  }
  imageStore(u_Records, int(at), uvec4((min(key.z, MAX_DEPTH - 1u) << 1) + facing));
  imageStore(u_Records, int(at + 1u), uvec4(data));
  if (r != 0u) {
    uint old = imageAtomicExchange(u_Records, int(2u * FL_W * FL_H + p), r);
    imageStore(u_Records, int(r), uvec4(old));
  }
  return 1;
}
#else
// Claims a record slot; 0 (and the flag raised) when the table is full or
// the pixel lies outside the image.  The counter counts every attempt.
uint claimRecord(uvec2 pixel)
{
  uint c = atomicCounterIncrement(u_NumInserted);
  if (c >= u_MaxFragments || pixel.x >= FL_W || pixel.y >= FL_H) {
    raiseInterrupted();
    return 0u;
  }
  return 2u * FL_W * FL_H + 3u * c;
}

// Concurrent sorted insertion of one fragment into pixel key.xy at depth
// key.z.  1 when linked; 0 when refused or when the walk ran out of steps
// (the flag is raised in both cases, so the owner regrows and redraws
// instead of resolving a list with a missing fragment).
int insertFragment(uvec3 key, uint facing, uint data)
{
  uint q = min(key.z, MAX_DEPTH - 1u);
  uint w = (q << 1) + facing;
  uint r = claimRecord(key.xy);
  if (r == 0u) {
    return 0;
  }
  imageStore(u_Records, int(r + 1u), uvec4(w));
  imageStore(u_Records, int(r + 2u), uvec4(data));
  memoryBarrier();
  uint prev = key.x + key.y * FL_W;
  uint cur = imageLoad(u_Records, int(prev)).x;
  for (int i = 0; i < MAX_ITER; ++i) {
    if (cur == 0u || w > imageLoad(u_Records, int(cur + 1u)).x) {
      imageStore(u_Records, int(r), uvec4(cur));
      memoryBarrier();
      uint found = imageAtomicCompSwap(u_Records, int(prev), cur, r);
      if (found == cur) {
        memoryBarrier();
        return 1;
      }
      cur = found;
    } else {
      prev = cur;
      cur = imageLoad(u_Records, int(cur)).x;
    }
  }
  raiseInterrupted();
  memoryBarrier();
  return 0;
}

// Appends a fragment after the link word 'last' (the pixel's head word for
// an empty list).  For a program in which one invocation builds a pixel's
// whole list in order.  Returns the new record's index, 0 when refused
// (never pass that 0 on as 'last').
uint insertFragment_non_concurrent_list_at_the_end(uvec3 key, uint facing, uint data, uint last)
{
  uint q = min(key.z, MAX_DEPTH - 1u);
  uint w = (q << 1) + facing;
  uint r = claimRecord(key.xy);
  if (r == 0u) {
    return 0u;
  }
  imageStore(u_Records, int(r + 2u), uvec4(data));
  imageStore(u_Records, int(r + 1u), uvec4(w));
  imageStore(u_Records, int(r), uvec4(0u));
  imageStore(u_Records, int(last), uvec4(r));
  return r;
}

#endif

// Pushes a primitive-information record (id, data) at the head of the
// pixel's second list.
int insertPrimitiveNfo(uvec2 key, uint id, uint data)
{
  uint r = claimRecord(key);
  if (r == 0u) {
    return 0;
  }
  imageStore(u_Records, int(r + 2u), uvec4(data));
  imageStore(u_Records, int(r + 1u), uvec4(id));
  uint h = FL_W * FL_H + key.x + key.y * FL_W;
  uint old = imageAtomicExchange(u_Records, int(h), r);
  imageStore(u_Records, int(r), uvec4(old));
  return 1;
}

// (record index, data word) of the newest record of id_search in the
// pixel's second list, (0, 0) when there is none.
uvec2 locatePrimitiveNfo(uvec2 key, uint id_search)
{
  uint cur = imageLoad(u_Records, int(FL_W * FL_H + key.x + key.y * FL_W)).x;
  while (cur > 0u) {
    if (imageLoad(u_Records, int(cur + 1u)).x == id_search) {
      return uvec2(cur, imageLoad(u_Records, int(cur + 2u)).x);
    }
    cur = imageLoad(u_Records, int(cur)).x;
  }
  return uvec2(0u, 0u);
}

// Loops over pixel ij's fragments, setting the caller's depth, facing and
// data before the body:
//   FORALL_FRAGMENTS(ij, depth, facing, data) ... FORALL_FRAGMENTS_END
// (FORALL_FRAGMENTS over u_Records, nearest first, or in a table of pushed
// lists in no order; FORALL_FRAGMENTS_TABLE over a table T of sorted
// lists).
#define FORALL_FRAGMENTS_TABLE(T, ij, depth, facing, data) \
  for (uint fl_cur = imageLoad(T, int(uint(ij.x) + uint(ij.y) * FL_W)).x; fl_cur != 0u; \
       fl_cur = imageLoad(T, int(fl_cur)).x) { \
    uint fl_w = imageLoad(T, int(fl_cur + 1u)).x; \
    depth = fl_w >> 1; \
    facing = fl_w & 1u; \
    data = imageLoad(T, int(fl_cur + 2u)).x;
#define FORALL_FRAGMENTS_TABLE_END }
#ifdef FL_PUSHED_LISTS
// Step n of the walk over pixel p's pushed list (cur: the step before):
// the word before the fragment's two payload words (its record's link, or
// the word before its slot), 0 past the last.
uint flStep(uint p, uint cur, inout uint n)
{
  uint k = n++;
  uint slots = min(imageLoad(u_Records, int(p)).x, PUSH_SLOTS);
  if (k < slots) {
    return 3u * FL_W * FL_H + 2u * (PUSH_SLOTS * p + k) - 1u;
  }
  return imageLoad(u_Records, int(k == slots ? 2u * FL_W * FL_H + p : cur)).x;
}
#define FORALL_FRAGMENTS(ij, depth, facing, data) \
  for (uint fl_p = uint(ij.x) + uint(ij.y) * FL_W, fl_n = 0u, fl_cur = flStep(fl_p, 0u, fl_n); fl_cur != 0u; \
       fl_cur = flStep(fl_p, fl_cur, fl_n)) { \
    uint fl_w = imageLoad(u_Records, int(fl_cur + 1u)).x; \
    depth = fl_w >> 1; \
    facing = fl_w & 1u; \
    data = imageLoad(u_Records, int(fl_cur + 2u)).x;
#define FORALL_FRAGMENTS_END }
#else
#define FORALL_FRAGMENTS(ij, depth, facing, data) FORALL_FRAGMENTS_TABLE(u_Records, ij, depth, facing, data)
#define FORALL_FRAGMENTS_END }
#endif

// Colour from the bytes 24-31, 16-23 and 8-15 of a packed word.
vec3 RGB(uint rgba)
{
  return vec3(float((rgba >> 24) & 255u), float((rgba >> 16) & 255u), float((rgba >> 8) & 255u)) / 255.0;
}

// The identifier in the low 16 bits of a data word.
uint ID(uint rgba)
{
  return rgba & 0xFFFFu;
}
