/*
 * Does the arithmetic of the script's vectors and matrices. The functions share no state and
 * return new values. Most matrix builders start from the identity and overwrite only the entries
 * they need, the rotation and frame builders through setBlock. Geometric functions such as the dot
 * product, length and matrix times vector ignore the w of their input, whereas most component-wise
 * operators carry it along.
 */
#include "libcsgtree_lua/LuaVector.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Vector.h"

#include <cmath>
#include <sstream>

namespace {
const float c_DegToRad = 0.017453292f;
const float c_RadToDeg = 57.295776f;
} // namespace

std::string lua_Vector::toString() const
{
  std::ostringstream s;
  s << *this;
  return s.str();
}

std::ostream &operator<<(std::ostream &s, const lua_Vector &v)
{
  // With the default six digits 0.1f prints as 0.1 although it is widened to double; the text is
  // for reading and does not keep the exact value.
  s << "(" << double(v.x) << "," << double(v.y) << "," << double(v.z) << "," << double(v.w) << ")";
  return s;
}

lua_Vector operator+(const lua_Vector &a, const lua_Vector &b)
{
  return lua_Vector(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
lua_Vector operator-(const lua_Vector &a, const lua_Vector &b)
{
  return lua_Vector(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
lua_Vector operator-(const lua_Vector &a)
{
  return lua_Vector(-a.x, -a.y, -a.z, -a.w);
}
lua_Vector operator*(const lua_Vector &a, float s)
{
  return lua_Vector(a.x * s, a.y * s, a.z * s, a.w * s);
}
lua_Vector operator/(const lua_Vector &a, float s)
{
  return lua_Vector(a.x / s, a.y / s, a.z / s, a.w / s);
}
// The order of the operands matters for w: 2 * (1,2,3,4) gives (2,4,6,0), but (1,2,3,4) * 2 gives
// (2,4,6,8).
lua_Vector operator*(float s, const lua_Vector &a)
{
  return lua_Vector(s * a.x, s * a.y, s * a.z, 0.0f);
}
lua_Vector operator*(const lua_Vector &a, const lua_Vector &b)
{
  return lua_Vector(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
}
// A zero divisor raises no error: the component becomes infinite, or NaN for 0/0.
lua_Vector operator/(const lua_Vector &a, const lua_Vector &b)
{
  return lua_Vector(a.x / b.x, a.y / b.y, a.z / b.z, a.w / b.w);
}
bool operator==(const lua_Vector &a, const lua_Vector &b)
{
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

float lua_Matrix::at(int i, int j) const
{
  if (i < 0 || i > 3 || j < 0 || j > 3) {
    throw LibOrn::Errors::Fatal("[Matrix:at] indices must be from 0 to 3 (got %d, %d)", i, j);
  }
  // The column comes first here, unlike m.at(row, column) used elsewhere: at(3, 0) reads
  // data()[3], the x translation.
  return m.data()[i + 4 * j];
}

std::string lua_Matrix::toString() const
{
  std::ostringstream s;
  for (int r = 0; r < 4; ++r) {
    if (r > 0) {
      s << "\n";
    }
    s << "[";
    for (int c = 0; c < 4; ++c) {
      s << (c > 0 ? "," : "") << double(m.at(r, c));
    }
    s << "]";
  }
  return s.str();
}

lua_Vector operator*(const lua_Matrix &a, const lua_Vector &v)
{
  // The fourth component is set to 1 so that the translation column takes effect: a translation by
  // (5,0,0) moves (1,2,3) to (6,2,3). The matrix's last row is not used, so there is no
  // perspective division.
  const float p[4] = {v.x, v.y, v.z, 1.0f};
  float r[3];
  for (int row = 0; row < 3; ++row) {
    r[row] = a.m.at(row, 0) * p[0] + a.m.at(row, 1) * p[1] + a.m.at(row, 2) * p[2] + a.m.at(row, 3) * p[3];
  }
  return lua_Vector(r[0], r[1], r[2], 0.0f);
}

lua_Matrix operator*(const lua_Matrix &a, const lua_Matrix &b)
{
  // With column vectors the right-hand matrix acts first.
  return lua_Matrix(a.m * b.m);
}

bool operator==(const lua_Matrix &a, const lua_Matrix &b)
{
  for (int i = 0; i < 16; ++i) {
    if (a.m.data()[i] != b.m.data()[i]) {
      return false;
    }
  }
  return true;
}

lua_Vector lua_make_vector(float x, float y, float z, float w)
{
  return lua_Vector(x, y, z, w);
}

// The values are given row by row, so a3, a7 and a11 are the translation.
lua_Matrix lua_make_matrix(float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7,
                           float a8, float a9, float a10, float a11, float a12, float a13, float a14,
                           float a15)
{
  const float v[16] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
  return lua_Matrix(LibOrn::Math::Matrix4x4<float>(v));
}

lua_Matrix lua_translation(const lua_Vector &t)
{
  lua_Matrix r;
  r.m.at(0, 3) = t.x;
  r.m.at(1, 3) = t.y;
  r.m.at(2, 3) = t.z;
  return r;
}

// A zero factor is accepted and makes the matrix singular, in which case lua_inverse returns the
// zero matrix.
lua_Matrix lua_scale(const lua_Vector &s)
{
  lua_Matrix r;
  r.m.at(0, 0) = s.x;
  r.m.at(1, 1) = s.y;
  r.m.at(2, 2) = s.z;
  return r;
}

namespace {

// Matches only the three positive unit axes, compared exactly. (0,0,-1) or (0,0,2) returns false,
// leaves axis untouched and sends the caller to the general formula.
bool isExactAxis(const lua_Vector &a, int &axis)
{
  if (a.x == 1.0f && a.y == 0.0f && a.z == 0.0f) {
    axis = 0;
  } else if (a.x == 0.0f && a.y == 1.0f && a.z == 0.0f) {
    axis = 1;
  } else if (a.x == 0.0f && a.y == 0.0f && a.z == 1.0f) {
    axis = 2;
  } else {
    return false;
  }
  return true;
}

// Takes the nine values row by row and leaves the last row and column alone, so r must already
// hold what belongs there.
void setBlock(lua_Matrix &r, const float b[9])
{
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.m.at(i, j) = b[3 * i + j];
    }
  }
}

} // namespace

lua_Matrix lua_rotation(float angleDeg, const lua_Vector &axis)
{
  lua_Matrix r;
  // Whole turns leave before the axis is looked at, so a zero axis does no harm here.
  if (std::fmod(angleDeg, 360.0f) == 0.0f) {
    return r;
  }
  int which = -1;
  // Quarter turns use exact 0 and 1 entries, because the computed sine and cosine would leave tiny
  // residues where zeros belong.
  if (std::fmod(angleDeg, 90.0f) == 0.0f && isExactAxis(axis, which)) {
    float s, c;
    if (std::fmod(angleDeg, 180.0f) != 0.0f) {
      c = 0.0f;
      // Tells the two odd quarter turns apart: 270 + 90 = 360 and -90 + 90 = 0 give s = -1, while
      // 90 + 90 = 180 gives s = 1.
      s = (std::fmod(angleDeg + 90.0f, 360.0f) != 0.0f) ? 1.0f : -1.0f;
    } else {
      s = 0.0f;
      // Whole turns are already gone, so only odd multiples of 180 degrees, such as 180 or -540,
      // arrive here.
      c = -1.0f;
    }
    if (which == 0) {
      const float b[9] = {1, 0, 0, 0, c, -s, 0, s, c};
      setBlock(r, b);
    } else if (which == 1) {
      const float b[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
      setBlock(r, b);
    } else {
      const float b[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
      setBlock(r, b);
    }
    return r;
  }
  const double theta = double(angleDeg) * 3.141592653589793 / 180.0;
  // General case: a unit quaternion built from the half angle and the normalised axis, then
  // expanded to a matrix. The work is in double and rounded to float once at the end. For 60
  // degrees about Z, w is 0.866 and z is 0.5, so the first entry is 1 - 2 * 0.25 = 0.5, the
  // cosine.
  const double s = std::sin(theta / 2.0), c = std::cos(theta / 2.0);
  const double len = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
  const double ax = axis.x / len, ay = axis.y / len, az = axis.z / len;
  const double w = c, x = s * ax, y = s * ay, z = s * az;
  const float b[9] = {
      float(1 - 2 * (y * y + z * z)), float(2 * (x * y - w * z)),     float(2 * (x * z + w * y)),
      float(2 * (x * y + w * z)),     float(1 - 2 * (x * x + z * z)), float(2 * (y * z - w * x)),
      float(2 * (x * z - w * y)),     float(2 * (y * z + w * x)),     float(1 - 2 * (x * x + y * y))};
  setBlock(r, b);
  return r;
}

lua_Matrix lua_mirror(const lua_Vector &n)
{
  lua_Matrix r;
  const float v[3] = {n.x, n.y, n.z};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // This is the identity minus 2 n n^T, which reflects only for a unit n: (0,0,1) gives -1 at
      // z, but (0,0,2) gives 1 - 8 = -7.
      r.m.at(i, j) = (i == j ? 1.0f : 0.0f) - 2.0f * v[i] * v[j];
    }
  }
  return r;
}

lua_Matrix lua_inverse(const lua_Matrix &m)
{
  try {
    return lua_Matrix(m.m.inverse());
  } catch (...) {
    const float zeros[16] = {0};
    return lua_Matrix(LibOrn::Math::Matrix4x4<float>(zeros));
  }
}

lua_Matrix lua_frame(const lua_Vector &d)
{
  lua_Matrix r;
  LibOrn::Math::v3f n = d.xyz();
  const float len = LibOrn::Math::length(n);
  // The negated test also sends a NaN length to the identity.
  if (!(len > 1e-9f)) {
    return r;
  }
  n = n / len;
  // A unit n always has n.x^2 + n.y^2 or n.x^2 + n.z^2 large enough, so the
  // base library's frame cannot fail here.
  std::pair<LibOrn::Math::v3f, LibOrn::Math::v3f> uv = LibOrn::Math::frame(n);
  const LibOrn::Math::v3f &t1 = uv.first;
  const LibOrn::Math::v3f &t2 = uv.second;
  // Listed by rows, so each vector runs down a column and (0,0,1) is mapped to n.
  const float b[9] = {t1.x, t2.x, n.x, t1.y, t2.y, n.y, t1.z, t2.z, n.z};
  setBlock(r, b);
  return r;
}

float lua_dot(const lua_Vector &a, const lua_Vector &b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

lua_Vector lua_cross(const lua_Vector &a, const lua_Vector &b)
{
  return lua_Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

lua_Vector lua_normalize(const lua_Vector &a)
{
  // The length leaves w out: (3,4,0,9) has length 5 and becomes (0.6,0.8,0,0).
  const float len = lua_length(a);
  if (!(len > 1e-9f)) {
    return lua_Vector(0, 0, 0, 0);
  }
  return lua_Vector(a.x / len, a.y / len, a.z / len, 0.0f);
}

float lua_length(const lua_Vector &a)
{
  return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

// The angle is rounded when converted, so cos_deg(90) is a tiny number and not exactly 0, unlike
// the quarter turns of lua_rotation.
float cos_deg(float d)
{
  return std::cos(d * c_DegToRad);
}
float sin_deg(float d)
{
  return std::sin(d * c_DegToRad);
}
float tan_deg(float d)
{
  return std::tan(d * c_DegToRad);
}
// An argument outside -1 to 1 gives NaN, here and in asin_deg.
float acos_deg(float x)
{
  return std::acos(x) * c_RadToDeg;
}
float asin_deg(float x)
{
  return std::asin(x) * c_RadToDeg;
}
float atan_deg(float x)
{
  return std::atan(x) * c_RadToDeg;
}
// Takes y first and uses both signs to find the quadrant: (1, -1) gives 135, where atan_deg(-1)
// gives -45.
float atan2_deg(float y, float x)
{
  return std::atan2(y, x) * c_RadToDeg;
}
