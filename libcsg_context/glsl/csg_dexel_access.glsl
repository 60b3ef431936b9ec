// Dexel access for the code of ray-cast leaves: reading the records the
// buffer already holds (primitives drawn before this one).  Inserted into
// both ray-cast programs after the fragment-list library (insertion point
// DexelAccess); in the sphere-tracing program before the implicit's code,
// which may call it.  A view coordinate is (x, y, depth) in [0, 1]^3 over
// the buffer's scene box (u_DexelSceneMinCorner to u_DexelSceneMaxCorner,
// scene space); u_InvModel takes scene points back to the leaf's space, the
// space of the implicit's p.  The corners and u_InvModel are set with the
// ray uniforms (RayCastPass::setRayUniforms).
//@fragment
uniform mat4 u_InvModel;
uniform vec3 u_DexelSceneMinCorner;
uniform vec3 u_DexelSceneMaxCorner;

// pos: [0, 1]^2 over the buffer; fdepth: a record's quantized depth
// (MAX_DEPTH - 1 at the near side of the scene box, 0 at the far side).
struct dexelCoord
{
  vec2 pos;
  uint fdepth;
};

// facing: 1 where the pixel's ray enters a solid; data: the record's data
// word (packed normal and primitive id).
struct dexel
{
  dexelCoord coord;
  uint facing;
  uint data;
};

vec3 dexelCoord_getViewCoord(dexelCoord d)
{
  return vec3(d.pos, 1.0 - float(d.fdepth) / float(MAX_DEPTH));
}

vec3 dexelBuffer_viewToWorld(vec3 c)
{
  return (u_InvModel * vec4(c * (u_DexelSceneMaxCorner - u_DexelSceneMinCorner) + u_DexelSceneMinCorner, 1.0)).xyz;
}

vec3 dexelCoord_getWorldCoord(dexelCoord d)
{
  return dexelBuffer_viewToWorld(dexelCoord_getViewCoord(d));
}

// Among the records of facing d.facing in the list of the pixel of d moved
// by offset, the point (leaf space, at its pixel's centre) nearest to d's
// own point; d's own point when there is none (or the pixel lies outside
// the buffer).
vec3 dexelBuffer_getClosest(dexel d, ivec2 offset)
{
  vec3 p = dexelCoord_getWorldCoord(d.coord);
  vec3 best = p;
  float bestDistance = 1e16;
  ivec2 at = ivec2(floor(d.coord.pos * vec2(FL_W, FL_H))) + offset;
  if (at.x < 0 || at.y < 0 || at.x >= int(FL_W) || at.y >= int(FL_H)) {
    return best;
  }
  uvec2 pixel = uvec2(at);
  dexelCoord c;
  c.pos = (vec2(pixel) + vec2(0.5)) / vec2(FL_W, FL_H);
  uint depth;
  uint facing;
  uint data;
  FORALL_FRAGMENTS(pixel, depth, facing, data)
    if (facing == d.facing) {
      c.fdepth = depth;
      vec3 q = dexelCoord_getWorldCoord(c);
      float dq = distance(p, q);
      if (dq < bestDistance) {
        bestDistance = dq;
        best = q;
      }
    }
  FORALL_FRAGMENTS_END
  return best;
}

// The surface normal at d from the closest records of the four neighbouring
// pixels (leaf space), negated for a record of facing 0.
vec3 dexelBuffer_getNormal(dexel d)
{
  vec3 dx = dexelBuffer_getClosest(d, ivec2(-1, 0)) - dexelBuffer_getClosest(d, ivec2(1, 0));
  vec3 dy = dexelBuffer_getClosest(d, ivec2(0, -1)) - dexelBuffer_getClosest(d, ivec2(0, 1));
  vec3 n = normalize(cross(dx, dy));
  return d.facing < 1u ? -n : n;
}
