#pragma once
// The script's value classes Vector (four floats) and Matrix (a row-major
// 4x4 float matrix acting on column vectors, translation in the last
// column), and the free functions that build and combine them.  Angles are
// degrees; results are single precision.

#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"

#include <string>

struct lua_Vector
{
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  lua_Vector() = default;
  lua_Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_), w(0.0f) {}
  lua_Vector(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  LibOrn::Math::v3f xyz() const { return LibOrn::Math::v3f(x, y, z); }
  // "(x,y,z,w)", each component as a double in the default stream format.
  std::string toString() const;
};

lua_Vector operator+(const lua_Vector &a, const lua_Vector &b);
lua_Vector operator-(const lua_Vector &a, const lua_Vector &b);
lua_Vector operator-(const lua_Vector &a);
lua_Vector operator*(const lua_Vector &a, float s);
lua_Vector operator/(const lua_Vector &a, float s);
lua_Vector operator*(float s, const lua_Vector &a); // w becomes 0
lua_Vector operator*(const lua_Vector &a, const lua_Vector &b);
lua_Vector operator/(const lua_Vector &a, const lua_Vector &b);
bool operator==(const lua_Vector &a, const lua_Vector &b); // exact, all four
std::ostream &operator<<(std::ostream &s, const lua_Vector &v);

struct lua_Matrix
{
  LibOrn::Math::Matrix4x4<float> m; // identity by default

  lua_Matrix() = default;
  explicit lua_Matrix(const LibOrn::Math::Matrix4x4<float> &mat) : m(mat) {}

  // Element of row j and column i.  Indices outside 0..3 raise
  // Fatal "[Matrix:at] indices must be from 0 to 3".
  float at(int i, int j) const;
  // Four lines "[a,b,c,d]" joined by "\n", no newline at the end.
  std::string toString() const;
};

// The vector is taken as the point (x, y, z, 1); the result's w is 0.
lua_Vector operator*(const lua_Matrix &a, const lua_Vector &v);
lua_Matrix operator*(const lua_Matrix &a, const lua_Matrix &b);
bool operator==(const lua_Matrix &a, const lua_Matrix &b); // exact

lua_Vector lua_make_vector(float x, float y, float z, float w);
lua_Matrix lua_make_matrix(float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7,
                           float a8, float a9, float a10, float a11, float a12, float a13, float a14,
                           float a15);
lua_Matrix lua_translation(const lua_Vector &t);
lua_Matrix lua_scale(const lua_Vector &s);
// Exact for multiples of 90 degrees about a unit axis; 360k gives the
// identity whatever the axis; a zero axis otherwise gives NaN elements.
lua_Matrix lua_rotation(float angleDeg, const lua_Vector &axis);
// Reflection in the plane through the origin with normal n (not normalised).
lua_Matrix lua_mirror(const lua_Vector &n);
// The inverse; a singular matrix gives the zero matrix (no error).
lua_Matrix lua_inverse(const lua_Matrix &m);
// Columns t1, t2, n: turns +Z onto d; a (near) zero d gives the identity.
lua_Matrix lua_frame(const lua_Vector &d);
float lua_dot(const lua_Vector &a, const lua_Vector &b);
lua_Vector lua_cross(const lua_Vector &a, const lua_Vector &b);
lua_Vector lua_normalize(const lua_Vector &a); // (0,0,0,0) below length 1e-9
float lua_length(const lua_Vector &a);

float cos_deg(float d);
float sin_deg(float d);
float tan_deg(float d);
float acos_deg(float x);
float asin_deg(float x);
float atan_deg(float x);
float atan2_deg(float y, float x);
