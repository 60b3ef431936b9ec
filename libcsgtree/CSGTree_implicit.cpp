/*
 * Implements a node defined by GLSL code and a box, together with named uniforms, volumes and 3D
 * textures. hash() writes code, box and uniform values into one text that tells programs apart,
 * and setUniforms() loads the same uniforms into a shader, numbering texture units upward from
 * firstUnit. For compiler errors, processGLSLerrorMsg() trims the log and mapGLSLLogLines() turns
 * line numbers of the assembled source into lines of the node's own code.
 */
#include "libcsgtree/CSGTree_implicit.h"

#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/GLHelpers/GLParameter.h"

#include <algorithm>
#include <sstream>

namespace {

void writeTuple(std::ostringstream &s, const CSGTreeTypes::t_Point &p)
{
  s << "(" << p.x << "," << p.y << "," << p.z << ")";
}

// A line number of a compiler log; saturates instead of overflowing.
long long parseLine(const std::string &digits)
{
  long long n = 0;
  for (char c : digits) {
    // The cap applies after each digit, so the next step reaches at most about 10^13, far inside
    // the range of long long.
    n = std::min(n * 10 + (c - '0'), 1000000000000LL);
  }
  return n;
}

// Returns the length of the digit run starting at i, which is 0 when i is at or past the end.
size_t digitsAt(const std::string &t, size_t i)
{
  size_t j = i;
  while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
    ++j;
  }
  return j - i;
}

// The length of a compiler line reference starting at t[i], 0 when there is
// none: "0", one of "(|:", the line number (into line), then ":", ")" or a
// parenthesised column followed by ":" (the ECMAScript pattern
// 0[\(|:]([0-9]+)(?::|\)|\([0-9]+\):) matched at i).
size_t lineReferenceAt(const std::string &t, size_t i, std::string &line)
{
  if (i + 2 >= t.size() || t[i] != '0' || (t[i + 1] != '(' && t[i + 1] != '|' && t[i + 1] != ':')) {
    return 0;
  }
  const size_t n = digitsAt(t, i + 2);
  size_t k = i + 2 + n;
  if (n == 0 || k >= t.size()) {
    return 0;
  }
  // line is filled before the ending is checked, so it means something only when the result is not
  // 0.
  line = t.substr(i + 2, n);
  if (t[k] == ':' || t[k] == ')') {
    return k + 1 - i;
  }
  if (t[k] != '(') {
    return 0;
  }
  // In "0:12(5):" the column has one digit, k moves from 4 to 6, and the result is 8, the length
  // of the whole reference.
  const size_t c = digitsAt(t, k + 1);
  k += 1 + c;
  if (c == 0 || k + 1 >= t.size() || t[k] != ')' || t[k + 1] != ':') {
    return 0;
  }
  return k + 2 - i;
}

long long countLines(const std::string &text)
{
  // Text without a newline counts as one line, and so does empty text; a trailing newline adds a
  // line.
  return 1 + std::count(text.begin(), text.end(), '\n');
}

// Sets every value of a uniform map on shader, by name, in name order.
template <class T_Map>
void setEach(LibOrn::GLHelpers::GLParameter &p, LibOrn::GLHelpers::GLShader &shader, const T_Map &values)
{
  for (const auto &u : values) {
    p.init(shader, u.first.c_str());
    p.set(u.second);
  }
}

void setLinearFiltering()
{
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

} // namespace

CSGTree_implicit::CSGTree_implicit(const std::string &code, CSGTreeTypes::t_Point boxMin,
                                   CSGTreeTypes::t_Point boxMax)
    : m_BoxMin(boxMin), m_BoxMax(boxMax), m_Code(code), m_Progressive(true), m_HasError(false)
{
}

CSGTree_implicit::~CSGTree_implicit() {}

// Copies what the constructor call in clone() does not cover. A new kind of uniform has to be
// added here as well as in hash() and setUniforms(), or copies would lose it.
void CSGTree_implicit::copyStateTo(CSGTree_implicit &copy) const
{
  copy.m_HasError = m_HasError;
  copy.m_ErrorMessage = m_ErrorMessage;
  copy.m_Progressive = m_Progressive;
  copy.m_BoolUniforms = m_BoolUniforms;
  copy.m_FloatUniforms = m_FloatUniforms;
  copy.m_Vec3Uniforms = m_Vec3Uniforms;
  copy.m_Mat4Uniforms = m_Mat4Uniforms;
  copy.m_VolumeTextures = m_VolumeTextures;
  copy.m_Textures3d = m_Textures3d;
  copy.m_Transform = m_Transform;
}

CSGTree *CSGTree_implicit::clone()
{
  CSGTree_implicit *copy = new CSGTree_implicit(m_Code, m_BoxMin, m_BoxMax);
  copyStateTo(*copy);
  return copy;
}

CSGTree::t_BBox CSGTree_implicit::bbox()
{
  return m_Transform * t_BBox(m_BoxMin, m_BoxMax);
}

// Uniforms are written as name=value_ after the code and the box corners. The node's transform is
// left out, so moving the node does not change the text.
std::string CSGTree_implicit::hash()
{
  std::ostringstream s;
  s << m_Code;
  writeTuple(s, m_BoxMin);
  writeTuple(s, m_BoxMax);
  for (const auto &u : m_BoolUniforms) {
    s << u.first << "=" << (u.second ? "true" : "false") << "_";
  }
  for (const auto &u : m_FloatUniforms) {
    s << u.first << "=" << u.second << "_";
  }
  for (const auto &u : m_Vec3Uniforms) {
    s << u.first << "=vec3(" << u.second.x << "," << u.second.y << "," << u.second.z << ")_";
  }
  for (const auto &u : m_Mat4Uniforms) {
    // Column by column, as the GLSL mat4 constructor takes them.
    s << u.first << "=mat4(";
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) {
        // The comma goes before every value but the first. Since p' = M p keeps the translation in
        // the last column, its x is the thirteenth value written.
        s << (c + r > 0 ? "," : "") << u.second.at(r, c);
      }
    }
    s << ")_";
  }
  for (const auto &u : m_VolumeTextures) {
    // The volume's identity too: implicits that bind different volumes
    // under one name must not share a program and its cached textures.
    s << u.first << "=";
    if (!u.second.isNull()) {
      s << u.second->hash() << "#" << u.second->uniqueID().Data1;
    }
    s << "_";
  }
  for (const auto &u : m_Textures3d) {
    s << u.first << "=" << (u.second.isNull() ? 0u : unsigned(u.second->texture())) << "_";
  }
  return s.str();
}

void CSGTree_implicit::setUniforms(LibOrn::GLHelpers::GLShader &shader, int firstUnit,
                                   t_TextureCache &textures)
{
  LibOrn::GLHelpers::GLParameter p;
  setEach(p, shader, m_BoolUniforms);
  setEach(p, shader, m_FloatUniforms);
  setEach(p, shader, m_Vec3Uniforms);
  setEach(p, shader, m_Mat4Uniforms);
  int unit = firstUnit;
  for (const auto &u : m_VolumeTextures) {
    p.init(shader, u.first.c_str());
    p.set(unit);
    // The unit is selected before the texture is created or bound, because glBindTexture and
    // glTexParameteri act on the active unit.
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    // The cache is looked up by uniform name alone, so one cache must not serve nodes that bind
    // different volumes under the same name. hash() includes the volume's identity for that
    // reason.
    t_TextureCache::iterator cached = textures.find(u.first);
    LibOrn::Memory::Pointer::AutoPtr<t_Texture> tex;
    if (cached != textures.end()) {
      tex = cached->second;
    } else {
      const CSGTree_volume::t_Grid &grid = *u.second->m_Voxels;
      tex = LibOrn::Memory::Pointer::AutoPtr<t_Texture>(new t_Texture(grid, 0));
      setLinearFiltering();
      LIBORN_GL_CHECK_ERROR;
      textures[u.first] = tex;
    }
    glBindTexture(GL_TEXTURE_3D, tex->texture());
    ++unit;
  }
  // These continue with the units after the volumes, so the two groups never overlap. A null
  // texture still uses up a unit, with texture 0 bound to it.
  for (const auto &u : m_Textures3d) {
    p.init(shader, u.first.c_str());
    p.set(unit);
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_3D, u.second.isNull() ? 0u : GLuint(u.second->texture()));
    setLinearFiltering();
    ++unit;
  }
  // Later texture calls that do not choose a unit act on unit 0 again.
  glActiveTexture(GL_TEXTURE0);
}

std::string CSGTree_implicit::processGLSLerrorMsg(std::string message, std::string source, std::string code)
{
  // Drop the banner (the first three lines) when there is one.
  size_t from = 0;
  int found = 0;
  for (; found < 3; ++found) {
    const size_t lf = message.find('\n', from);
    if (lf == std::string::npos) {
      break;
    }
    from = lf + 1;
  }
  // With fewer than three newlines the message is kept whole. Otherwise "a\nb\nc\nerr\n" becomes
  // "err\n", and the cut at the last newline below leaves "err".
  std::string log = found == 3 ? message.substr(from) : message;
  const size_t last = log.rfind('\n');
  if (last != std::string::npos) {
    log.erase(last);
  }
  return mapGLSLLogLines(log, source, code);
}

std::string CSGTree_implicit::mapGLSLLogLines(const std::string &log, const std::string &source,
                                              const std::string &code)
{
  const std::string prologue = source.substr(0, source.find("// explicit or implicit"));
  const long long prologueLines = countLines(prologue);
  const long long codeLines = countLines(code);

  std::string out;
  size_t i = 0;
  while (i < log.size()) {
    std::string digits;
    const size_t length = lineReferenceAt(log, i, digits);
    if (length == 0) {
      // Text that is not a line reference is copied one character at a time, so a reference is
      // found anywhere in a log line.
      out += log[i++];
      continue;
    }
    const long long line = std::max(1LL, std::min(codeLines, parseLine(digits) - prologueLines));
    out += "(" + std::to_string(line) + ")";
    i += length;
  }
  return out;
}
