/*
 * Turns a leaf's user code into program text and runs the guarded compilation that both ray-cast
 * primitive kinds go through. A createRenderer reads the leaf with readLeaf, fits the code in
 * through prepareCode or implicitSolidCode, and hands its callbacks to compile, which reports the
 * outcome through the primitive and the node. The compilation counters are shared by the whole
 * process, one per list layout.
 */
#include "libcsg_context/RayCastPrimitives.h"

#include "vorl/vorl.h"

#include <regex>

// Ray-marched and sphere-traced leaves write into the fragment lists, buffer
// textures of OpenGL 3.1: the version is checked at start-up.
VORL_REQUIRE(GL_VERSION_3_1)

const char *const RayMarchedProgram::c_VolumeCode =
    "float volume(vec3 uvw) { return textureLod(u_Voxels, uvw, 0.0).x; }";

std::string RayMarchedProgram::implicitSolidCode(const std::string &userCode, const int n[3])
{
  std::ostringstream s;
  s << userCode << "\nfloat volume(vec3 uvw) { vec3 n = vec3(" << n[0] << "," << n[1] << "," << n[2] << ");"
    << "uvw = (uvw - vec3(0.5)/n);"
    << "return solid(u_MinDomain + (u_MaxDomain - u_MinDomain) * uvw); }\n";
  return s.str();
}

std::string SphereTracedProgram::prepareCode(const std::string &code, bool &defaultNormal)
{
  std::string out = code;
  const std::string old = "distanceEstimator";
  size_t at = out.find(old);
  // Just the first occurrence is renamed: "float distanceEstimator(vec3 p)" becomes "float
  // distance(vec3 p)", and later mentions stay as written.
  if (at != std::string::npos) {
    out.replace(at, old.size(), "distance");
  }
  static const std::regex c_Normal(
      R"(vec3[[:blank:]]*normal[[:blank:]]*\([[:blank:]]*vec3[[:blank:]]*\w+[[:blank:]]*\))");
  defaultNormal = !std::regex_search(out, c_Normal);
  return out;
}

t_RayCastLeaf RayCastPrimitiveBase::readLeaf(const t_CSGTreeHandle &tree)
{
  t_RayCastLeaf leaf;
  const t_RayCastLeaf *impl = readRayCastLeaf(tree, leaf) ? &leaf : nullptr;
  orn_assert(impl != NULL);
  return leaf;
}

unsigned int RayCastPrimitiveBase::s_Compilations[2] = {0, 0};

unsigned int RayCastPrimitiveBase::compilations(bool pushed)
{
  return s_Compilations[pushed ? 1 : 0];
}

bool RayCastPrimitiveBase::compile(const t_RayCastLeaf &leaf, const std::function<void()> &init,
                                   const std::function<std::string()> &program,
                                   const std::function<void()> &terminate, bool &error)
{
  ++s_Compilations[m_PushedLayout ? 1 : 0];
  // Clears what an earlier compilation left in the node, so a leaf that compiles this time does
  // not keep an old message.
  if (leaf.m_SetError) {
    leaf.m_SetError(false, "none");
  }
  std::string message;
  if (RayCastPass::compileQuietly(init, message)) {
    error = false;
    return true;
  }
  terminate();
  m_ErrorMessage =
      leaf.m_MapError ? leaf.m_MapError(message, program()) : mapGLSLErrorLines(message, program());
  if (leaf.m_SetError) {
    leaf.m_SetError(true, m_ErrorMessage);
  }
  error = true;
  return false;
}
