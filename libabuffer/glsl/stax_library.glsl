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
// Table layout (32-bit words): V*V heads of the fragment lists, V*V heads of
// the primitive-information lists, then records of three words (link to the
// next record or 0, payload, payload).  Fragment payload: (q << 1) | facing,
// q the 24-bit quantized depth (larger is nearer), then the data word.
// Fragment lists are sorted nearest first.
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

// Loops over pixel ij's fragments, nearest first, setting the caller's
// depth, facing and data before the body:
//   FORALL_FRAGMENTS(ij, depth, facing, data) ... FORALL_FRAGMENTS_END
#define FORALL_FRAGMENTS_TABLE(T, ij, depth, facing, data) \
  for (uint fl_cur = imageLoad(T, int(uint(ij.x) + uint(ij.y) * FL_W)).x; fl_cur != 0u; \
       fl_cur = imageLoad(T, int(fl_cur)).x) { \
    uint fl_w = imageLoad(T, int(fl_cur + 1u)).x; \
    depth = fl_w >> 1; \
    facing = fl_w & 1u; \
    data = imageLoad(T, int(fl_cur + 2u)).x;
#define FORALL_FRAGMENTS_TABLE_END }
#define FORALL_FRAGMENTS(ij, depth, facing, data) FORALL_FRAGMENTS_TABLE(u_Records, ij, depth, facing, data)
#define FORALL_FRAGMENTS_END }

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
