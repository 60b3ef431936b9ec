#pragma once
// Leaves without triangles, drawn by casting one ray per pixel of the
// buffer through the leaf's domain box and inserting a fragment record at
// every surface crossing (same records and data words as mesh fragments):
//
//  - SphereTracedPrimitive<Buffer>: implicit surfaces, the user's signed
//    distance function (float distance(vec3 p); older code naming it
//    distanceEstimator keeps working), sphere-traced;
//  - RayMarchedPrimitive<Buffer>: voxel volumes and implicit solids (the
//    user's float solid(vec3 p) sampled on a voxel grid), marched voxel by
//    voxel with bisection at each change between solid and empty.
//
// The leaf is read through the readers of RayCastLeaf.h.  A compile error
// is not thrown: the primitive carries m_Error and the message (with line
// numbers of the user's code), the node gets the same message and flag, and
// nothing is drawn.  Progressive leaves keep per-pixel progress in restart
// records of the buffer's second lists and are completed over several draws.
//
// A leaf's program is compiled for the lists it is made for (sorted ones
// unless ctorRenderer is told otherwise), and again, at its next draw, for
// the layout of a buffer whose lists are of the other one: a program holds
// the code of one layout only.
//
// T_Buffer must provide LibOrn::GLHelpers::GLShader &insertionProgram(): the
// program current between its beginRasterization and endRasterization, and
// bool pushedLists(): whether its lists are pushed ones.

#include "libcsg_context/RasterizablePrimitives.h"
#include "libcsg_context/RayCastLeaf.h"
#include "libcsg_context/RayCastPass.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLException.h"

#include "AutoBindShader/csg_primitive_renderRayMarchIntoDexels.h"
#include "AutoBindShader/csg_primitive_renderSphereTraceIntoDexels.h"

#include <cmath>
#include <regex>
#include <sstream>
#include <string>

// Preparation shared by both kinds (not templated on the buffer).
class RayCastPrimitiveBase
{
public:
  typedef LibOrn::Geometry::AAB<3, float> t_Box;

  t_Box m_Box;
  std::string m_ErrorMessage;
  // The leaf's code calls the dexel access functions (sphere-traced leaves,
  // whose code follows them): its draws wait for the records drawn before.
  bool m_ReadsDexels = false;
  // Volume textures of the leaf's uniforms, uploaded on first use.
  t_RayCastTextures m_Textures;

protected:
  // Compiles through init (stderr discarded); on failure terminates the
  // program, maps the message onto the user's lines, and stores it in the
  // primitive and the node.  True when it compiled.
  bool compile(const t_RayCastLeaf &leaf, const std::function<void()> &init,
               const std::function<std::string()> &program, const std::function<void()> &terminate,
               bool &error);
  // Compiles shader again for lists pushed (or sorted) as the buffer's are,
  // when it was compiled for the other layout.  Fatal when it then does not
  // compile: the leaf would be missing from the lists.
  template <class S> void useLayout(S &shader, bool pushed, const t_RayCastLeaf &leaf, bool &error)
  {
    if (pushed == m_PushedLayout) {
      return;
    }
    shader.FragmentListLibrary = RayCastPass::fragmentListLibrary(pushed);
    m_PushedLayout = pushed;
    if (!compile(
            leaf, [&shader]() { shader.init(); }, [&shader]() { return shader.fpCode(); },
            [&shader]() { shader.terminate(); }, error)) {
      throw LibOrn::Errors::Fatal(
          "[ray cast] the program of a leaf does not compile for %s fragment lists: %s",
          pushed ? "pushed" : "sorted", m_ErrorMessage.c_str());
    }
  }
  // The layout the program was compiled for: pushed lists, or sorted ones.
  bool m_PushedLayout = false;
  static unsigned int s_Compilations[2]; // sorted, pushed

public:
  // A new T prepared for tree (createRenderer called) with its program
  // compiled for lists pushed in no order (or sorted ones): those of the
  // buffer it is to be drawn into.  Null for a null handle.
  template <class T>
  static std::unique_ptr<RasterizablePrimitives> ctorRenderer(const t_CSGTreeHandle &tree, bool pushed)
  {
    if (tree.isNull()) {
      return nullptr;
    }
    std::unique_ptr<T> p(new T());
    static_cast<RayCastPrimitiveBase &>(*p).m_PushedLayout = pushed;
    p->createRenderer(tree);
    return p;
  }
  // The programs of leaves compiled so far in this process, for pushed
  // lists (or sorted ones): on a first run each costs a software renderer
  // seconds.  Main thread only, as every compilation.
  static unsigned int compilations(bool pushed);

protected:
  // The leaf of tree, or an assertion failure ("impl != NULL") when no reader
  // knows it.
  static t_RayCastLeaf readLeaf(const t_CSGTreeHandle &tree);
};

// ---- Sphere-traced implicit surfaces ----

class SphereTracedProgram
{
public:
  AutoBindShader::Shader<AutoBindShader::csg_primitive_renderSphereTraceIntoDexels_precompiled> m_Shader;
  // The leaf's code made ready: first "distanceEstimator" renamed; the
  // built-in normal switched on unless the code defines vec3 normal(vec3 x).
  static std::string prepareCode(const std::string &code, bool &defaultNormal);
};

template <class T_Buffer>
class SphereTracedPrimitive : public RasterizablePrimitivesT<T_Buffer>,
                              public RayCastPrimitiveBase,
                              public SphereTracedProgram
{
public:
  ~SphereTracedPrimitive() override
  {
    if (m_Shader.program().isReady()) {
      m_Shader.terminate();
    }
  }

  void createRenderer(t_CSGTreeHandle tree) override
  {
    LIBORN_GL_CHECK_ERROR;
    t_RayCastLeaf leaf = readLeaf(tree);
    bool defaultNormal = true;
    m_Shader.UserCode = prepareCode(leaf.m_Code, defaultNormal);
    m_Shader.DefaultNormal = defaultNormal;
    m_ReadsDexels = RayCastPass::readsDexels(leaf.m_Code);
    RayCastPass::fillCommonCode(m_Shader, m_PushedLayout);
    compile(
        leaf, [this]() { m_Shader.init(); }, [this]() { return m_Shader.fpCode(); },
        [this]() { m_Shader.terminate(); }, this->m_Error);
    m_Box = leaf.m_Box;
    LIBORN_GL_CHECK_ERROR;
  }

  const t_Box &untransformed_bbox() override { return m_Box; }
  bool isProgressive(t_CSGTreeHandle tree) const override { return readLeaf(tree).m_Progressive; }
  std::string errorMessage() const override { return m_ErrorMessage; }

  void insert(T_Buffer *buffer, int drawIndex, t_CSGTreeHandle tree, bool allowProgressive) override
  {
    LIBORN_GL_CHECK_ERROR;
    if (this->m_Error) {
      return;
    }
    const t_RayCastLeaf leaf = readLeaf(tree);
    useLayout(m_Shader, buffer->pushedLists(), leaf, this->m_Error);
    const bool progressive = allowProgressive && leaf.m_Progressive;
    RayCastPass::t_InsertionState st = RayCastPass::prologue(buffer->insertionProgram(), m_Shader.program());
    RayCastPass::setRayUniforms(m_Shader.program().handle(), st, progressive, drawIndex, m_Box);
    if (leaf.m_SetUniforms) {
      leaf.m_SetUniforms(m_Shader.program(), m_Textures);
    }
    if (m_ReadsDexels) {
      RayCastPass::waitForEarlierRecords();
    }
    RayCastPass::drawQuad([&] {
      m_Shader.end();
      buffer->insertionProgram().begin();
    });
    LIBORN_GL_CHECK_ERROR;
  }
};

// ---- Ray-marched implicit solids and voxel volumes ----

class RayMarchedProgram
{
public:
  AutoBindShader::Shader<AutoBindShader::csg_primitive_renderRayMarchIntoDexels_precompiled> m_Shader;
  int m_VoxelRes[3] = {0, 0, 0};
  unsigned int m_VoxelTexture = 0; // volumes only

  // The volume() definition of an implicit solid sampled on an n-voxel grid.
  static std::string implicitSolidCode(const std::string &userCode, const int n[3]);
  static const char *const c_VolumeCode;
};

template <class T_Buffer>
class RayMarchedPrimitive : public RasterizablePrimitivesT<T_Buffer>,
                            public RayCastPrimitiveBase,
                            public RayMarchedProgram
{
public:
  ~RayMarchedPrimitive() override
  {
    if (m_VoxelTexture != 0) {
      glDeleteTextures(1, &m_VoxelTexture);
    }
    if (m_Shader.program().isReady()) {
      m_Shader.terminate();
    }
  }

  void createRenderer(t_CSGTreeHandle tree) override
  {
    LIBORN_GL_CHECK_ERROR;
    t_RayCastLeaf leaf = readLeaf(tree);
    m_Box = leaf.m_Box;
    RayCastPass::fillCommonCode(m_Shader, m_PushedLayout);
    if (leaf.m_Kind == t_RayCastLeaf::e_Volume) {
      m_Shader.VolumeCode = c_VolumeCode;
      m_Shader.Implicit = false;
      for (int i = 0; i < 3; ++i) {
        m_VoxelRes[i] = leaf.m_Res[i];
      }
      if (leaf.m_Voxels == nullptr || leaf.m_Res[0] <= 0 || leaf.m_Res[1] <= 0 || leaf.m_Res[2] <= 0) {
        m_Box = t_Box(); // a volume without voxels is empty: nothing to draw
        return;
      }
      m_VoxelTexture = RayCastPass::createVoxelTexture(leaf.m_Voxels, leaf.m_Res);
    } else {
      for (int i = 0; i < 3; ++i) {
        m_VoxelRes[i] = std::max(1, int(std::lround((m_Box.maxs[i] - m_Box.mins[i]) / leaf.m_VoxelSize[i])));
      }
      m_Shader.VolumeCode = implicitSolidCode(leaf.m_Code, m_VoxelRes);
      m_Shader.Implicit = true;
    }
    compile(
        leaf, [this]() { m_Shader.init(); }, [this]() { return m_Shader.fpCode(); },
        [this]() { m_Shader.terminate(); }, this->m_Error);
    LIBORN_GL_CHECK_ERROR;
  }

  const t_Box &untransformed_bbox() override { return m_Box; }
  // Volumes never are; implicit solids as the leaf says.
  bool isProgressive(t_CSGTreeHandle tree) const override
  {
    return m_VoxelTexture == 0 && readLeaf(tree).m_Progressive;
  }
  std::string errorMessage() const override { return m_ErrorMessage; }

  void insert(T_Buffer *buffer, int drawIndex, t_CSGTreeHandle tree, bool allowProgressive) override
  {
    LIBORN_GL_CHECK_ERROR;
    if (this->m_Error || !m_Shader.program().isReady()) {
      return; // failed to compile, or an empty volume
    }
    const t_RayCastLeaf leaf = readLeaf(tree);
    useLayout(m_Shader, buffer->pushedLists(), leaf, this->m_Error);
    const bool progressive = allowProgressive && isProgressive(tree);
    RayCastPass::t_InsertionState st = RayCastPass::prologue(buffer->insertionProgram(), m_Shader.program());
    m_Shader.u_SolidThreshold.set(leaf.m_Threshold);
    RayCastPass::setRayUniforms(m_Shader.program().handle(), st, progressive, drawIndex, m_Box);
    if (leaf.m_Kind == t_RayCastLeaf::e_ImplicitSolid && leaf.m_SetUniforms) {
      leaf.m_SetUniforms(m_Shader.program(), m_Textures);
    }
    if (m_VoxelTexture != 0) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_3D, m_VoxelTexture);
      m_Shader.u_Voxels.set(0);
    }
    m_Shader.u_VoxelRes.set(float(m_VoxelRes[0]), float(m_VoxelRes[1]), float(m_VoxelRes[2]));
    RayCastPass::drawQuad([&] {
      m_Shader.end();
      if (m_VoxelTexture != 0) {
        glBindTexture(GL_TEXTURE_3D, 0);
        glActiveTexture(GL_TEXTURE0);
      }
      buffer->insertionProgram().begin();
    });
    LIBORN_GL_CHECK_ERROR;
  }
};
