#include "libcellular/LibCellTex.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLException.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

using LibOrn::GLHelpers::GLShader;
using LibOrn::GLHelpers::GLTexBuffer;
typedef LibOrn::Math::Matrix4x4<float> t_Matrix;

namespace {

// ---- Programs ---------------------------------------------------------------

const char *const c_QuadVertex = R"(#version 430 core
layout(location = 0) in vec4 mvf_vertex;
uniform mat4 u_ViewProj;
out vec4 u_Pos;
void main()
{
  u_Pos = mvf_vertex;
  gl_Position = u_ViewProj * mvf_vertex;
}
)";

// The build and the raster programs draw either the mesh or the quad: the
// vertex stage hands on the position in the centred box frame, before the
// view rotation.
const char *const c_CellVertex = R"(#version 430 core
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
)";

// Keeps a triangle only in the view its normal is most aligned with (every
// triangle when u_AcceptAll is set), so each part of the surface is
// rasterised once, from a view facing it.
const char *const c_CellGeometry = R"(#version 430 core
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
)";

// Shared by the build and the raster programs: declarations.
const char *const c_SampleHeader = R"(#version 430 core
const int AccumCenterNumEntries = 11;
const int CentroidsNumEntries = 7;
const int BinaryShift = 16;
uniform int u_MaxLevel;
uniform int u_TreeNodeSize[16];
uniform int u_TreeNodeSizePow[16];
layout(r32f) readonly uniform imageBuffer u_InputFragments;
uniform mat4 u_InputFragmentsTrsf;
uniform int u_NumInputFragments;
uniform int u_InputFragmentsRes;
in vec4 u_Pos;
out vec4 o_PixColor;
)";

// The sample of this fragment, in the unit cube: the sample of the buffer
// at this pixel (discarded past the buffer's count)...
const char *const c_SampleFromFragments = R"(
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
)";

// ... or the point of the mesh this fragment covers.
const char *const c_SampleFromMesh = R"(
bool samplePosition(out vec3 p)
{
  p = u_Pos.xyz + vec3(0.5);
  return true;
}
)";

const char *const c_BuildFragment = R"(
uniform float u_RandomSeed;
layout(r32i) coherent volatile uniform iimageBuffer u_CentroidsTree;
layout(r32i) coherent uniform iimageBuffer u_NodeAllocator;
layout(r32i) coherent uniform iimageBuffer u_NextCentroid;
layout(r32i) coherent uniform iimageBuffer u_AccumCenter;

void main()
{
  o_PixColor = vec4(0.0);
  // Helper invocations (no covered sample) must not touch the tree: a lock
  // taken by one and never released would stall every later fragment of
  // its cell.
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  vec3 p;
  if (!samplePosition(p)) {
    discard;
  }
  if (any(lessThanEqual(p, vec3(0.0))) || any(greaterThanEqual(p, vec3(1.0)))) {
    return;
  }
  int rootSize = 1 << (3 * u_TreeNodeSizePow[0]);
  int ptr = 0;
  int lsize = 1 << u_TreeNodeSizePow[0];
  int l = 0;
  for (int iter = 0; iter < 1024 && l < u_MaxLevel; ++iter) {
    int pw = u_TreeNodeSizePow[l];
    int sz = u_TreeNodeSize[l];
    ivec3 c = ivec3(p * float(lsize)) % sz;
    int addr = ptr + c.x + (c.y << pw) + (c.z << (2 * pw));
    int child = imageAtomicCompSwap(u_CentroidsTree, addr, 0, 1);
    if (child == 0) {
      if (l < u_MaxLevel - 1) {
        int nodeSize = 1 << (3 * u_TreeNodeSizePow[l + 1]);
        int next = rootSize + imageAtomicAdd(u_NodeAllocator, 0, nodeSize);
        for (int k = 0; k < nodeSize; ++k) {
          imageStore(u_CentroidsTree, next + k, ivec4(0));
        }
        child = (next << 2) | 1;
      } else {
        int id = 1 + imageAtomicAdd(u_NextCentroid, 0, 1);
        float seed = u_RandomSeed;
        vec4 rnd = vec4(p.z + seed, p.y + seed, p.x + seed, p.x + p.y + p.z);
        for (int k = 0; k < 4; ++k) {
          rnd = vec4(fract(rnd.z * 1.3247 + rnd.y), fract(rnd.y * 7.13 + rnd.x), fract(rnd.w * 3.2137145 + rnd.z),
                     fract(rnd.y * 13.2137145 + rnd.w));
        }
        vec3 center = (floor(p * float(lsize)) + fract(rnd.xyz)) / float(lsize);
        int r = id * AccumCenterNumEntries;
        imageStore(u_AccumCenter, r + 0, ivec4(int(center.x * float(1 << BinaryShift))));
        imageStore(u_AccumCenter, r + 1, ivec4(int(center.y * float(1 << BinaryShift))));
        imageStore(u_AccumCenter, r + 2, ivec4(int(center.z * float(1 << BinaryShift))));
        imageStore(u_AccumCenter, r + 3, ivec4(1));
        for (int k = 4; k < AccumCenterNumEntries; ++k) {
          imageStore(u_AccumCenter, r + k, ivec4(0));
        }
        child = (id << 2) | 3;
      }
      memoryBarrier();
      imageAtomicExchange(u_CentroidsTree, addr, child);
    } else if (child > 1) {
      ptr = child >> 2;
      l = l + 1;
      if (l < u_MaxLevel) {
        lsize = lsize << u_TreeNodeSizePow[l];
      }
    }
  }
  o_PixColor = vec4(1.0);
}
)";

const char *const c_RasterFragment = R"(
layout(r32i) coherent uniform iimageBuffer u_AccumCenter;
layout(r32f) readonly uniform imageBuffer u_Centroids;
layout(r32i) readonly uniform iimageBuffer u_CentroidsTree;

int siteAt(vec3 q)
{
  int lsize = 1;
  int ptr = 0;
  for (int l = 0; l < u_MaxLevel; ++l) {
    int pw = u_TreeNodeSizePow[l];
    lsize = lsize << pw;
    ivec3 c = ivec3(q * float(lsize)) % u_TreeNodeSize[l];
    int addr = ptr + c.x + (c.y << pw) + (c.z << (2 * pw));
    int child = imageLoad(u_CentroidsTree, addr).x;
    if (child == 0) {
      return -1;
    }
    ptr = child >> 2;
    if ((child & 3) == 3) {
      return ptr;
    }
  }
  return -1;
}

vec3 sitePosition(int c)
{
  return vec3(imageLoad(u_Centroids, CentroidsNumEntries * c).x, imageLoad(u_Centroids, CentroidsNumEntries * c + 1).x,
              imageLoad(u_Centroids, CentroidsNumEntries * c + 2).x);
}

void main()
{
  o_PixColor = vec4(0.0);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  vec3 p;
  if (!samplePosition(p)) {
    discard;
  }
  float mind = 1e9;
  int mini = -1;
  int G = 1;
  for (int l = 0; l < u_MaxLevel; ++l) {
    G *= u_TreeNodeSize[l];
  }
  ivec3 cell = ivec3(p * float(G));
  for (int k = -1; k <= 1; ++k) {
    for (int j = -1; j <= 1; ++j) {
      for (int i = -1; i <= 1; ++i) {
        vec3 q = (vec3(cell + ivec3(i, j, k)) + vec3(0.5)) / float(G);
        int c = siteAt(q);
        if (c > 0) {
          float d = distance(p, sitePosition(c));
          if (d < mind) {
            mind = d;
            mini = c;
          }
        }
      }
    }
  }
  o_PixColor = vec4(p, 1.0);
  if (mini > -1) {
    const float s = float(1 << BinaryShift);
    int r = AccumCenterNumEntries * mini;
    imageAtomicAdd(u_AccumCenter, r + 0, int(p.x * s));
    imageAtomicAdd(u_AccumCenter, r + 1, int(p.y * s));
    imageAtomicAdd(u_AccumCenter, r + 2, int(p.z * s));
    imageAtomicAdd(u_AccumCenter, r + 3, 1);
    vec3 d = p - sitePosition(mini);
    imageAtomicAdd(u_AccumCenter, r + 4, int(d.x * d.x * s));
    imageAtomicAdd(u_AccumCenter, r + 5, int(d.y * d.y * s));
    imageAtomicAdd(u_AccumCenter, r + 6, int(d.z * d.z * s));
    imageAtomicAdd(u_AccumCenter, r + 7, int(d.x * d.y * s));
    imageAtomicAdd(u_AccumCenter, r + 8, int(d.x * d.z * s));
    imageAtomicAdd(u_AccumCenter, r + 9, int(d.y * d.z * s));
    imageAtomicMax(u_AccumCenter, r + 10, int(length(d) * s));
  }
}
)";

const char *const c_UpdateFragment = R"(#version 430 core
const int AccumCenterNumEntries = 11;
const int CentroidsNumEntries = 7;
const int BinaryShift = 16;
layout(r32f) writeonly uniform imageBuffer u_Centroids;
layout(r32i) readonly uniform iimageBuffer u_AccumCenter;
uniform int u_NumCentroids;
uniform float u_InvertScale;
uniform int u_ScreenWidth;
out vec4 o_PixColor;

float entry(int r, int k)
{
  return float(imageLoad(u_AccumCenter, r + k).x) / float(1 << BinaryShift);
}

void main()
{
  o_PixColor = vec4(1.0, 0.0, 0.0, 0.0);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  int id = int(gl_FragCoord.x) + int(gl_FragCoord.y) * u_ScreenWidth;
  if (id >= u_NumCentroids) {
    return;
  }
  int r = id * AccumCenterNumEntries;
  int totw = imageLoad(u_AccumCenter, r + 3).x;
  float rec[7] = float[7](0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  if (totw > 0) {
    vec3 ctr = vec3(entry(r, 0), entry(r, 1), entry(r, 2)) / float(totw);
    float xx = entry(r, 4), yy = entry(r, 5), zz = entry(r, 6);
    float xy = entry(r, 7), xz = entry(r, 8), yz = entry(r, 9);
    float det_x = yy * zz - yz * yz;
    float det_y = xx * zz - xz * xz;
    float det_z = xx * yy - xy * xy;
    float det_m = max(det_x, max(det_y, det_z));
    vec3 n;
    if (!(det_m > 0.0)) {
      // The samples span no plane (one sample, or all on a line).
      n = vec3(0.0, 0.0, 1.0);
    } else if (det_m == det_x) {
      n = vec3(1.0, (xz * yz - xy * zz) / det_x, (xy * yz - xz * yy) / det_x);
    } else if (det_m == det_y) {
      n = vec3((yz * xz - xy * zz) / det_y, 1.0, (xy * xz - yz * xx) / det_y);
    } else {
      n = vec3((yz * xy - xz * yy) / det_z, (xz * xy - yz * xx) / det_z, 1.0);
    }
    n = normalize(n);
    rec = float[7](ctr.x, ctr.y, ctr.z, n.x, n.y, n.z, entry(r, 10) * u_InvertScale);
  }
  for (int k = 0; k < CentroidsNumEntries; ++k) {
    imageStore(u_Centroids, id * CentroidsNumEntries + k, vec4(rec[k]));
  }
}
)";

const char *const c_ClearFragment = R"(#version 430 core
layout(r32i) writeonly uniform iimageBuffer u_Table;
uniform int u_TableSize;
uniform int u_Width;
out vec4 o_PixColor;
void main()
{
  int id = int(gl_FragCoord.x) + int(gl_FragCoord.y) * u_Width;
  if (id < u_TableSize) {
    imageStore(u_Table, id, ivec4(0));
  }
  o_PixColor = vec4(0.0, 1.0, 0.0, 0.0);
}
)";

GLint loc(const GLShader &shader, const char *name)
{
  return glGetUniformLocation(shader.handle(), name);
}

void setInt(const GLShader &shader, const char *name, int v)
{
  glUniform1i(loc(shader, name), v);
}

void setMatrix(const GLShader &shader, const char *name, const t_Matrix &m)
{
  glUniformMatrix4fv(loc(shader, name), 1, GL_TRUE, &m.at(0, 0));
}

void bindImage(int unit, const GLTexBuffer &buffer, GLenum access, GLenum format)
{
  glBindImageTexture(GLuint(unit), buffer.texture(), 0, GL_FALSE, 0, access, format);
}

void unbindImage(int unit)
{
  glBindImageTexture(GLuint(unit), 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32I);
}

int sideFor(double records)
{
  return int(std::ceil(std::sqrt(float(records)))) + 1;
}

} // namespace

int LibCellTex::s_DefaultResolution = 1024;

struct LibCellTex::t_Context
{
  GLShader m_ShBuildtree, m_ShRaster, m_ShUpdate, m_ShClear;
  GLuint m_QuadArray = 0, m_QuadBuffer = 0;
  GLuint m_Framebuffer = 0, m_Colour = 0;
  int m_Side = 0;

  // The build and raster programs read their samples from the buffers or
  // from the rasterised mesh.
  explicit t_Context(bool useFragments)
  {
    const char *sample = useFragments ? c_SampleFromFragments : c_SampleFromMesh;
    const std::string build = std::string(c_SampleHeader) + sample + c_BuildFragment;
    const std::string raster = std::string(c_SampleHeader) + sample + c_RasterFragment;
    GLShader::t_GeometryShaderNfo geometry{c_CellGeometry, 3u, GL_TRIANGLES, GL_TRIANGLE_STRIP};
    m_ShRaster.init(c_CellVertex, raster.c_str(), &geometry);
    m_ShBuildtree.init(c_CellVertex, build.c_str(), &geometry);
    m_ShUpdate.init(c_QuadVertex, c_UpdateFragment);
    m_ShClear.init(c_QuadVertex, c_ClearFragment);
    const float quad[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
    glGenVertexArrays(1, &m_QuadArray);
    glGenBuffers(1, &m_QuadBuffer);
    glBindVertexArray(m_QuadArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_QuadBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }

  ~t_Context()
  {
    m_ShBuildtree.terminate();
    m_ShRaster.terminate();
    m_ShUpdate.terminate();
    m_ShClear.terminate();
    glDeleteBuffers(1, &m_QuadBuffer);
    glDeleteVertexArrays(1, &m_QuadArray);
    if (m_Framebuffer != 0) {
      glDeleteFramebuffers(1, &m_Framebuffer);
      glDeleteTextures(1, &m_Colour);
    }
  }
};

void LibCellTex::levelsOf(float density, int &rootLevelPow, float &scale)
{
  const int a = std::max(0, std::min(int(std::trunc(density)) - 1, 2));
  rootLevelPow = 3 + a;
  const float f = density - float(a);
  scale = 0.35f + 0.65f * std::max(0.0f, std::min(f, 1.0f));
}

LibCellTex::LibCellTex(t_MeshPtr mesh, const t_Box &box, float density, const t_Matrix &trsf)
    : m_Mesh(mesh), m_Trsf(trsf)
{
  init(box, density);
}

LibCellTex::LibCellTex(const t_Box &box, float density, const t_Fragments &fragments)
    : m_InputFragments(fragments)
{
  init(box, density);
}

void LibCellTex::init(const t_Box &box, float density)
{
  vorl::requireContext();
  m_Box = box;
  const LibOrn::Math::v3f e = box.maxs - box.mins;
  const float M = std::max(e.x, std::max(e.y, e.z));
  if (!(e.x >= 0.0f && e.y >= 0.0f && e.z >= 0.0f) || !(M > 0.0f) || !std::isfinite(M)) {
    throw LibOrn::Errors::Fatal("[LibCellTex] the sample box is empty or has no extent");
  }
  levelsOf(density, m_RootLevelPow, m_Scale);
  const LibOrn::Math::v3f c = (box.mins + box.maxs) * 0.5f;
  const float S = 0.95f * m_Scale / M;
  m_BoxTrsf = t_Matrix::scale(S) * t_Matrix::translation(c * -1.0f);
  LIBORN_GL_CHECK_ERROR;
  m_Context.reset(new t_Context(m_Mesh.isNull()));
  LIBORN_GL_CHECK_ERROR;
}

LibCellTex::~LibCellTex()
{
  m_Context.reset();
  m_CentroidsTree.terminate();
  m_Centroids.terminate();
  m_NextCentroid.terminate();
  m_NodeAllocator.terminate();
  m_AccumCenter.terminate();
}

void LibCellTex::beginSurface(int n)
{
  t_Context &c = *m_Context;
  if (c.m_Side < n) {
    if (c.m_Framebuffer != 0) {
      glDeleteFramebuffers(1, &c.m_Framebuffer);
      glDeleteTextures(1, &c.m_Colour);
    }
    glGenTextures(1, &c.m_Colour);
    glBindTexture(GL_TEXTURE_2D, c.m_Colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &c.m_Framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, c.m_Framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.m_Colour, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      throw LibOrn::Errors::Fatal("[LibCellTex] cannot create a render target of %d x %d pixels", n, n);
    }
    c.m_Side = n;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, c.m_Framebuffer);
  const GLenum draw = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &draw);
  glViewport(0, 0, n, n);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}

void LibCellTex::endSurface()
{
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void LibCellTex::drawQuad()
{
  glBindVertexArray(m_Context->m_QuadArray);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
}

void LibCellTex::setLevels(GLShader &shader)
{
  int pw[16] = {0}, size[16] = {0};
  pw[0] = m_RootLevelPow;
  pw[1] = m_LeafLevelPow;
  size[0] = 1 << pw[0];
  size[1] = 1 << pw[1];
  glUniform1iv(loc(shader, "u_TreeNodeSizePow"), 16, pw);
  glUniform1iv(loc(shader, "u_TreeNodeSize"), 16, size);
  setInt(shader, "u_MaxLevel", 2);
}

void LibCellTex::drawSamples(GLShader &shader)
{
  if (!m_Mesh.isNull()) {
    // Quarter turns about x and about y: the views along x and along y.
    const float c = 5.9604645e-8f, s = 0.99999994f;
    t_Matrix X, Y;
    X.at(1, 1) = c;
    X.at(1, 2) = -s;
    X.at(2, 1) = s;
    X.at(2, 2) = c;
    Y.at(0, 0) = c;
    Y.at(0, 2) = s;
    Y.at(2, 0) = -s;
    Y.at(2, 2) = c;
    const t_Matrix views[3] = {t_Matrix(), X, Y};
    setInt(shader, "u_AcceptAll", 0);
    setMatrix(shader, "u_Box", m_BoxTrsf * m_Trsf);
    const int N = std::max(1, m_NumTiles);
    for (int I = 0; I < N; ++I) {
      for (int J = 0; J < N; ++J) {
        // The tile's part of the centred unit square, depth -0.5 to 0.5.
        const float left = float(J) / float(N) - 0.5f, right = left + 1.0f / float(N);
        const float bottom = float(I) / float(N) - 0.5f, top = bottom + 1.0f / float(N);
        t_Matrix P;
        P.at(0, 0) = 2.0f / (right - left);
        P.at(0, 3) = -(right + left) / (right - left);
        P.at(1, 1) = 2.0f / (top - bottom);
        P.at(1, 3) = -(top + bottom) / (top - bottom);
        P.at(2, 2) = -2.0f;
        P.at(2, 3) = -0.0f;
        setMatrix(shader, "u_ViewProj", P);
        for (const t_Matrix &view : views) {
          setMatrix(shader, "u_Model", view);
          m_Mesh->render();
        }
      }
    }
    return;
  }
  setInt(shader, "u_AcceptAll", 1);
  for (const auto &input : m_InputFragments) {
    if (input.first.isNull() || input.second <= 0) {
      continue;
    }
    const int n = sideFor(double(input.second));
    beginSurface(n);
    setMatrix(shader, "u_InputFragmentsTrsf", m_BoxTrsf);
    setInt(shader, "u_InputFragmentsRes", n);
    setInt(shader, "u_NumInputFragments", input.second);
    setInt(shader, "u_InputFragments", 3);
    setMatrix(shader, "u_ViewProj", t_Matrix());
    setMatrix(shader, "u_Model", t_Matrix());
    setMatrix(shader, "u_Box", t_Matrix());
    bindImage(3, *input.first, GL_READ_ONLY, GL_R32F);
    drawQuad();
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
  }
}

void LibCellTex::Reset()
{
  m_CentroidsTree.terminate();
  m_Centroids.terminate();
  m_NodeAllocator.terminate();
  m_NextCentroid.terminate();
  m_AccumCenter.terminate();
  m_CentroidsTree.init(m_NodePoolSizeMB, GL_R32I);
  m_AccumCenter.init(unsigned(m_CentroidsPoolSize) * 44u, GL_R32I);
  m_Centroids.init(unsigned(m_CentroidsPoolSize) * 28u, GL_R32I);
  m_NodeAllocator.init(4u, GL_R32I);
  m_NextCentroid.init(4u, GL_R32I);
  m_NumCentroids = 0;
  Clear(m_NextCentroid, -1);
  Clear(m_NodeAllocator, -1);
  Clear(m_CentroidsTree, 4 << (3 * m_RootLevelPow));
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

int LibCellTex::readInt(GLTexBuffer &buffer, int index)
{
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  glBindBuffer(GL_TEXTURE_BUFFER, buffer.glId());
  const void *ptr = glMapBufferRange(GL_TEXTURE_BUFFER, GLintptr(index) * 4, 4, GL_MAP_READ_BIT);
  if (ptr == nullptr) {
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    throw LibOrn::Errors::Fatal("[LibCellTex] cannot read a GPU buffer");
  }
  int v = 0;
  std::memcpy(&v, ptr, 4);
  glUnmapBuffer(GL_TEXTURE_BUFFER);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  return v;
}

void LibCellTex::Buildtree()
{
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  beginSurface(m_Resolution);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  GLShader &sh = m_Context->m_ShBuildtree;
  sh.begin();
  setLevels(sh);
  glUniform1f(loc(sh, "u_RandomSeed"), m_RandomSeed);
  setInt(sh, "u_CentroidsTree", 0);
  setInt(sh, "u_AccumCenter", 2);
  setInt(sh, "u_NodeAllocator", 4);
  setInt(sh, "u_NextCentroid", 5);
  bindImage(0, m_CentroidsTree, GL_READ_WRITE, GL_R32I);
  bindImage(2, m_AccumCenter, GL_READ_WRITE, GL_R32I);
  bindImage(4, m_NodeAllocator, GL_READ_WRITE, GL_R32I);
  bindImage(5, m_NextCentroid, GL_READ_WRITE, GL_R32I);
  drawSamples(sh);
  sh.end();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  for (int unit : {0, 2, 3, 4, 5}) {
    unbindImage(unit);
  }
  endSurface();
  LIBORN_GL_CHECK_ERROR;
  const int nodes = readInt(m_NodeAllocator, 0);
  std::cerr << LibOrn::CppHelpers::Console::yellow << "allocated node memory = " << 4ll * nodes << " bytes"
            << LibOrn::CppHelpers::Console::gray << std::endl;
  const long long rootEntries = 1ll << (3 * m_RootLevelPow);
  if (nodes < 0 || rootEntries + nodes > (long long)(m_NodePoolSizeMB / 4u)) {
    throw LibOrn::Errors::Fatal("[LibCellTex] %lld tree entries exceed the pool of %u (use a lower density)",
                                rootEntries + nodes, m_NodePoolSizeMB / 4u);
  }
  LIBORN_GL_CHECK_ERROR;
  m_NumCentroids = readInt(m_NextCentroid, 0);
  std::cerr << LibOrn::CppHelpers::Console::yellow << "m_NumCentroids = " << m_NumCentroids
            << LibOrn::CppHelpers::Console::gray << std::endl;
  if (m_NumCentroids < 0 || m_NumCentroids >= m_CentroidsPoolSize) {
    const int found = m_NumCentroids;
    m_NumCentroids = 0;
    throw LibOrn::Errors::Fatal("[LibCellTex] %d cells exceed the pool of %d sites (use a lower density)",
                                found, m_CentroidsPoolSize - 1);
  }
  LIBORN_GL_CHECK_ERROR;
  Update();
}

void LibCellTex::Raster()
{
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
  beginSurface(m_Resolution);
  GLShader &sh = m_Context->m_ShRaster;
  sh.begin();
  setLevels(sh);
  setInt(sh, "u_CentroidsTree", 0);
  setInt(sh, "u_Centroids", 1);
  setInt(sh, "u_AccumCenter", 2);
  bindImage(0, m_CentroidsTree, GL_READ_ONLY, GL_R32I);
  bindImage(1, m_Centroids, GL_READ_ONLY, GL_R32F);
  bindImage(2, m_AccumCenter, GL_READ_WRITE, GL_R32I);
  drawSamples(sh);
  sh.end();
  for (int unit : {0, 1, 2, 3}) {
    unbindImage(unit);
  }
  endSurface();
}

void LibCellTex::Update()
{
  LIBORN_GL_CHECK_ERROR;
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  const int k = m_NumCentroids + 1;
  const int n = sideFor(double(k));
  beginSurface(n);
  GLShader &sh = m_Context->m_ShUpdate;
  sh.begin();
  setMatrix(sh, "u_ViewProj", t_Matrix());
  setInt(sh, "u_ScreenWidth", n);
  setInt(sh, "u_Centroids", 1);
  setInt(sh, "u_AccumCenter", 2);
  setInt(sh, "u_NumCentroids", k);
  const LibOrn::Math::v3f e = m_Box.maxs - m_Box.mins;
  glUniform1f(loc(sh, "u_InvertScale"), std::max(e.x, std::max(e.y, e.z)) / m_Scale);
  bindImage(1, m_Centroids, GL_WRITE_ONLY, GL_R32F);
  bindImage(2, m_AccumCenter, GL_READ_ONLY, GL_R32I);
  LIBORN_GL_CHECK_ERROR;
  drawQuad();
  LIBORN_GL_CHECK_ERROR;
  sh.end();
  unbindImage(1);
  unbindImage(2);
  endSurface();
  LIBORN_GL_CHECK_ERROR;
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void LibCellTex::Clear(GLTexBuffer &buffer, int bytes)
{
  const unsigned b = bytes < 0 ? buffer.size() : unsigned(bytes);
  const int n = sideFor(double(b) * 0.25);
  beginSurface(n);
  GLShader &sh = m_Context->m_ShClear;
  sh.begin();
  setMatrix(sh, "u_ViewProj", t_Matrix());
  setInt(sh, "u_Width", n);
  setInt(sh, "u_Table", 0);
  setInt(sh, "u_TableSize", int(b >> 2));
  bindImage(0, buffer, GL_WRITE_ONLY, GL_R32I);
  drawQuad();
  sh.end();
  unbindImage(0);
  endSurface();
}

void LibCellTex::Iter()
{
  Clear(m_AccumCenter, (m_NumCentroids + 1) * 44);
  Raster();
  Update();
}

void LibCellTex::GetCentroids(LibOrn::Memory::Array::Array<t_centroid> &sites, t_Matrix &trsf, float &scale)
{
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
  // Never more than the site records hold (record 0 belongs to no site).
  const int count = std::max(0, std::min(m_NumCentroids, int(m_Centroids.size() / 28u) - 1));
  sites.erase();
  if (count > 0) {
    sites.allocate(uint32_t(count));
    glBindBuffer(GL_TEXTURE_BUFFER, m_Centroids.glId());
    const void *ptr = glMapBufferRange(GL_TEXTURE_BUFFER, 28, GLsizeiptr(count) * 28, GL_MAP_READ_BIT);
    if (ptr == nullptr) {
      glBindBuffer(GL_TEXTURE_BUFFER, 0);
      throw LibOrn::Errors::Fatal("[LibCellTex] cannot read the sites");
    }
    std::memcpy(sites.raw(), ptr, size_t(count) * 28u);
    glUnmapBuffer(GL_TEXTURE_BUFFER);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
  trsf = (t_Matrix::translation(LibOrn::Math::v3f(0.5f, 0.5f, 0.5f)) * m_BoxTrsf).inverse();
  scale = 1.0f;
}
