// Resolves the raw fragment lists of a dexel buffer into lists of brush
// events: one invocation per pixel walks its raw list (u_InputRecords)
// front to back with the per-CSG-id counters and appends, in walk order, an
// end record (depth g + 1, facing 0) where a brush stops and a start record
// (depth g, facing 1) where one begins, g being the depth of the first raw
// record of the group.  Surfaces closer than the filter window (FilterSize,
// a fraction of the depth range) form one group.  Data word of an event:
// the brush in bits 0..15, the packed normal of the group's first record in
// bits 16..31.
//@vertex
//@insert PassVertex
//@fragment
//@insert PassHeader
layout(r32i) uniform COHERENT_IIMAGE u_PrimIds2CSGIds;
layout(r32ui) uniform COHERENT_UIMAGE u_InputRecords;
out vec4 o_PixColor;
uniform float FilterSize;
//@insert Defines
int Id[N];
const int empty = 256;
int csg()
{
//@insert CSGBody
  return empty;
}
// Appends the events of a change from prev_inside to inside at depth.
void emitEvents(uvec2 key, uint depth, int prev_inside, int inside, uint prev_data, inout uint last)
{
  uint upper = prev_data & 0xFFFF0000u;
  if (prev_inside != empty) {
    uint r = insertFragment_non_concurrent_list_at_the_end(uvec3(key, depth + 1u), 0u, uint(prev_inside) | upper, last);
    if (r != 0u) {
      last = r;
    }
  }
  if (inside != empty) {
    uint r = insertFragment_non_concurrent_list_at_the_end(uvec3(key, depth), 1u, uint(inside) | upper, last);
    if (r != 0u) {
      last = r;
    }
  }
}
int CSGID(uint d)
{
  return imageLoad(u_PrimIds2CSGIds, int(ID(d))).x;
}
void main()
{
  if (gl_SampleMaskIn[0] == 0) {
    o_PixColor = vec4(1.0);
    return;
  }
  uvec2 key = uvec2(floor((u_Pos.xy * 0.5 + 0.5) * float(V)));
  for (int i = 0; i < N; ++i) {
    Id[i] = 0;
  }
  uint filter_sz = uint(FilterSize * float(MAX_DEPTH));
  uint depth = MAX_DEPTH + filter_sz + 1u;
  uint last = key.x + key.y * V;
  uint prev_data = 0u;
  int prev_inside = empty;
  int inside = empty;
  uint fdepth;
  uint ffacing;
  uint fdata;
  FORALL_FRAGMENTS_TABLE(u_InputRecords, key, fdepth, ffacing, fdata)
    if (fdepth + filter_sz < depth) {
      if (prev_inside != inside) {
        emitEvents(key, depth, prev_inside, inside, prev_data, last);
      }
      prev_inside = inside;
      prev_data = fdata;
      depth = fdepth;
    }
    int id = CSGID(fdata);
    int f = 1 - int(ffacing);
    if (id >= 0 && id < N) {
      Id[id] += 1 - 2 * f;
    }
    inside = csg();
  FORALL_FRAGMENTS_TABLE_END
  if (prev_inside != inside) {
    emitEvents(key, depth, prev_inside, inside, prev_data, last);
  }
  o_PixColor = vec4(0.0, 0.0, 0.0, 1.0);
}
