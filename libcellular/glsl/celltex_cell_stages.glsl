// The stages the programs that draw the samples of the cellular texture
// share (included by sh_buildtree_celltex.glsl, sh_capture_celltex.glsl and
// sh_raster_celltex.glsl):
// a vertex stage handing on the position in the centred box frame, before
// the view rotation u_Model; a geometry stage keeping a triangle only in the
// view its normal is most aligned with (every triangle when u_AcceptAll is
// set), so that each part of the surface is rasterised once, from a view
// facing it; and the start of the fragment stage: declarations, and the
// sample of this fragment in the unit cube, either the sample of the buffer
// at this pixel (m_UseFragments; discarded past the buffer's count) or the
// point of the mesh the fragment covers (shadedSample).
//@vertex
#version 430 core
layout(location = 0) in vec4 mvf_vertex;
uniform mat4 u_ViewProj;
uniform mat4 u_Model;
uniform mat4 u_Box;
out vec4 u_VPos;
void main()
{
  u_VPos = u_Box * mvf_vertex;
  gl_Position = u_ViewProj * u_Model * u_Box * mvf_vertex;
}
//@geometry
#version 430 core
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
uniform int u_AcceptAll;
in vec4 u_VPos[];
out vec4 u_Pos;
void main()
{
  vec3 p0 = gl_in[0].gl_Position.xyz;
  vec3 n = normalize(cross(gl_in[1].gl_Position.xyz - p0, gl_in[2].gl_Position.xyz - p0));
  vec3 a = abs(n);
  float m = max(a.x, max(a.y, a.z));
  if (m == a.z || u_AcceptAll > 0) {
    for (int i = 0; i < 3; ++i) {
      u_Pos = u_VPos[i];
      gl_Position = gl_in[i].gl_Position;
      EmitVertex();
    }
    EndPrimitive();
  }
}
//@fragment
#version 430 core
//@include celltex_levels.glsl
layout(r32f) readonly uniform imageBuffer u_InputFragments;
uniform mat4 u_InputFragmentsTrsf;
uniform int u_NumInputFragments;
uniform int u_InputFragmentsRes;
in vec4 u_Pos;
out vec4 o_PixColor;
//@if m_UseFragments

bool samplePosition(out vec3 p)
{
  int index = int(gl_FragCoord.x) + int(gl_FragCoord.y) * u_InputFragmentsRes;
  if (index >= u_NumInputFragments) {
    return false;
  }
  p = vec3(imageLoad(u_InputFragments, 3 * index).x, imageLoad(u_InputFragments, 3 * index + 1).x,
           imageLoad(u_InputFragments, 3 * index + 2).x);
  p = (u_InputFragmentsTrsf * vec4(p, 1.0)).xyz + vec3(0.5);
  return true;
}
//@else

bool samplePosition(out vec3 p)
{
  p = u_Pos.xyz + vec3(0.5);
  return true;
}
//@endif

// The sample this fragment shades.  False for a helper invocation (no
// covered sample): it must touch no buffer, as a lock taken by one and never
// released would stall every later fragment of its cell.  A fragment
// without sample is discarded.
bool shadedSample(out vec3 p)
{
  o_PixColor = vec4(0.0);
  p = vec3(0.0);
  if (gl_SampleMaskIn[0] == 0) {
    return false;
  }
  if (!samplePosition(p)) {
    discard;
  }
  return true;
}
