/*
 * Binds a uniform's location to its program and uploads values to it. init stores the program, the
 * location and whether a missing name is an error; after that every setter asks authorize() first
 * and calls the matching glUniform function only when it returns true. These functions write to
 * the program currently in use, which is why setting outside begin/end is refused. The setters do
 * not check GL errors, so a type mismatch shows up at a later check.
 */
#include "LibOrn/GLHelpers/GLParameter.h"

#include "LibOrn/GLHelpers/GLException.h"

namespace LibOrn {
namespace GLHelpers {

void GLParameter::init(GLBaseShader &shader, const char *name)
{
  if (!shader.isReady()) {
    throw GLException(
        "GLParameter::init - shader '%s' - Shader is not ready ! (call init before load parameters)",
        shader.name());
  }
  // Only a pointer is kept, so the shader must outlive this parameter. The location belongs to the
  // linked program; after a rebuild, init has to run again.
  m_Shader = &shader;
  m_Location = glGetUniformLocation(shader.handle(), name);
  m_Strict = shader.isStrict();
  // A uniform that the linker dropped because nothing reads it also gives -1, so a strict program
  // throws for unused uniforms too.
  if (m_Location == -1 && m_Strict) {
    throw GLException("GLParameter::init - shader '%s' - parameter '%s' does not exist !", shader.name(),
                      name);
  }
}

// There are three outcomes: a throw for misuse, false for a missing uniform of a non-strict
// program, and true when the upload can go ahead.
bool GLParameter::authorize() const
{
  if (m_Shader == nullptr || (m_Strict && m_Location == -1)) {
    throw GLException("GLParameter::authorize - parameter used without having been initialized !");
  }
  if (!m_Shader->isActive()) {
    throw GLException("GLParameter::authorize - parameter used while shader not active (parameters can only "
                      "be set between begin/end) !");
  }
  return m_Location != -1;
}

void GLParameter::set(float x) const
{
  if (authorize()) {
    glUniform1f(m_Location, x);
  }
}

void GLParameter::set(float x, float y) const
{
  if (authorize()) {
    glUniform2f(m_Location, x, y);
  }
}

void GLParameter::set(float x, float y, float z) const
{
  if (authorize()) {
    glUniform3f(m_Location, x, y, z);
  }
}

void GLParameter::set(float x, float y, float z, float w) const
{
  if (authorize()) {
    glUniform4f(m_Location, x, y, z, w);
  }
}

void GLParameter::set(const Math::Tuple<int, 3> &v) const
{
  if (authorize()) {
    glUniform3i(m_Location, v.x, v.y, v.z);
  }
}

void GLParameter::set(const Math::Tuple<int, 4> &v) const
{
  if (authorize()) {
    glUniform4i(m_Location, v.x, v.y, v.z, v.w);
  }
}

// Sampler uniforms are set through this overload with a texture unit number; GL does not accept
// glUniform1ui for them.
void GLParameter::set(int i) const
{
  if (authorize()) {
    glUniform1i(m_Location, i);
  }
}

void GLParameter::set(unsigned int u) const
{
  if (authorize()) {
    glUniform1ui(m_Location, u);
  }
}

void GLParameter::set(const float *matrix) const
{
  if (authorize()) {
    // GL_TRUE makes GL transpose the row-by-row values into its own column order.
    glUniformMatrix4fv(m_Location, 1, GL_TRUE, matrix);
  }
}

void GLParameter::setMatrices(const float *values, int count) const
{
  // The guard runs before the count test, so an empty array still throws outside begin/end, while
  // its null pointer never reaches GL.
  if (authorize() && count > 0) {
    glUniformMatrix4fv(m_Location, count, GL_TRUE, values);
  }
}

// n counts array elements, not bytes; in the tuple overloads below it counts whole tuples, so 2
// tuples of 3 floats pass n = 2.
void GLParameter::setArray(const float *v, int n) const
{
  if (authorize()) {
    glUniform1fv(m_Location, n, v);
  }
}

void GLParameter::setArray(const int *v, int n) const
{
  if (authorize()) {
    glUniform1iv(m_Location, n, v);
  }
}

void GLParameter::setArray(const unsigned int *v, int n) const
{
  if (authorize()) {
    glUniform1uiv(m_Location, n, v);
  }
}

void GLParameter::setArray(const Math::Tuple<float, 2> *v, int n) const
{
  if (authorize()) {
    // The cast relies on the tuples lying in memory as tightly packed components, with no padding
    // or other members.
    glUniform2fv(m_Location, n, reinterpret_cast<const float *>(v));
  }
}

void GLParameter::setArray(const Math::Tuple<int, 2> *v, int n) const
{
  if (authorize()) {
    glUniform2iv(m_Location, n, reinterpret_cast<const int *>(v));
  }
}

void GLParameter::setArray(const Math::Tuple<unsigned int, 2> *v, int n) const
{
  if (authorize()) {
    glUniform2uiv(m_Location, n, reinterpret_cast<const unsigned int *>(v));
  }
}

void GLParameter::setArray(const Math::Tuple<float, 3> *v, int n) const
{
  if (authorize()) {
    glUniform3fv(m_Location, n, reinterpret_cast<const float *>(v));
  }
}

void GLParameter::setArray(const Math::Tuple<int, 3> *v, int n) const
{
  if (authorize()) {
    glUniform3iv(m_Location, n, reinterpret_cast<const int *>(v));
  }
}

void GLParameter::setArray(const Math::Tuple<unsigned int, 3> *v, int n) const
{
  if (authorize()) {
    glUniform3uiv(m_Location, n, reinterpret_cast<const unsigned int *>(v));
  }
}

void GLParameter::setArray(const Math::Tuple<float, 4> *v, int n) const
{
  if (authorize()) {
    glUniform4fv(m_Location, n, reinterpret_cast<const float *>(v));
  }
}

void GLParameter::setArray(const Math::Tuple<int, 4> *v, int n) const
{
  if (authorize()) {
    glUniform4iv(m_Location, n, reinterpret_cast<const int *>(v));
  }
}

void GLParameter::setArray(const Math::Tuple<unsigned int, 4> *v, int n) const
{
  if (authorize()) {
    glUniform4uiv(m_Location, n, reinterpret_cast<const unsigned int *>(v));
  }
}

} // namespace GLHelpers
} // namespace LibOrn
