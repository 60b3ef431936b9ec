#pragma once
// One uniform of one program, bound by name, with typed setters.  Setters
// run a guard first: the parameter must be bound (and, when strict, exist)
// and its program must be between begin() and end(); a uniform a non-strict
// program lacks is then set to nothing.  Matrices go to GLSL row by row with
// transpose true, so the shader sees the same matrix.

#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

namespace LibOrn {
namespace GLHelpers {

class GLParameter
{
public:
  GLParameter() : m_Shader(nullptr), m_Location(-1), m_Strict(true) {}

  void init(GLBaseShader &shader, const char *name);
  // Throws when the parameter cannot be set now; false when it may be set
  // but its uniform does not exist (nothing to do).
  bool authorize() const;
  int location() const { return m_Location; }

  void set(float x) const;
  void set(float x, float y) const;
  void set(float x, float y, float z) const;
  void set(float x, float y, float z, float w) const;
  void set(const Math::Tuple<float, 2> &v) const { set(v.x, v.y); }
  void set(const Math::Tuple<float, 3> &v) const { set(v.x, v.y, v.z); }
  void set(const Math::Tuple<float, 4> &v) const { set(v.x, v.y, v.z, v.w); }
  void set(const Math::Tuple<int, 3> &v) const;
  void set(const Math::Tuple<int, 4> &v) const;
  void set(int i) const;
  void set(bool b) const { set(b ? 1 : 0); }
  void set(unsigned int u) const;
  void set(const Math::Matrix4x4<float> &m) const { set(m.data()); }
  // 16 floats, row by row.
  void set(const float *matrix) const;
  template <class T_Init, class T_Check>
  void set(const Memory::Array::Array<Math::Matrix4x4<float>, T_Init, T_Check> &matrices) const
  {
    setMatrices(matrices.empty() ? nullptr : matrices.raw()[0].data(), int(matrices.size()));
  }

  void setArray(const float *values, int count) const;
  void setArray(const int *values, int count) const;
  void setArray(const unsigned int *values, int count) const;
  void setArray(const Math::Tuple<float, 2> *values, int count) const;
  void setArray(const Math::Tuple<int, 2> *values, int count) const;
  void setArray(const Math::Tuple<unsigned int, 2> *values, int count) const;
  void setArray(const Math::Tuple<float, 3> *values, int count) const;
  void setArray(const Math::Tuple<int, 3> *values, int count) const;
  void setArray(const Math::Tuple<unsigned int, 3> *values, int count) const;
  void setArray(const Math::Tuple<float, 4> *values, int count) const;
  void setArray(const Math::Tuple<int, 4> *values, int count) const;
  void setArray(const Math::Tuple<unsigned int, 4> *values, int count) const;

private:
  void setMatrices(const float *values, int count) const;

  GLBaseShader *m_Shader;
  int m_Location;
  bool m_Strict;
};

} // namespace GLHelpers
} // namespace LibOrn
