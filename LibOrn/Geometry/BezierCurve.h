#pragma once
// Piecewise cubic Bezier curves through control points, each with an
// incoming and an outgoing handle, and the arc-length table that turns a
// distance along the curve into a curve parameter (constant-speed travel,
// as camera paths need).
//
// T is a point type with component-wise + and -, multiplication by a float
// and a free function length(T) (LibOrn::Math::Tuple<float, N>).  N is the
// number of samples of the arc-length table, at least 2.

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Tuple.h"

#include <utility>
#include <vector>

namespace LibOrn {
namespace Geometry {

template <class T, int T_N> class BezierCurve
{
  static_assert(T_N >= 2, "the arc-length table needs at least two samples");

public:
  struct ControlPoint
  {
    T in;    // incoming handle
    T out;   // outgoing handle
    T point; // the anchor the curve passes through
  };

  // The control points in curve order.  Owners may empty the list directly;
  // that leaves the table, its length and the flags as they were.
  std::vector<ControlPoint> m_ControlPoints;

  // Appends a control point; the table is rebuilt at the next arc2param.
  void addControlPoint(const T &in, const T &point, const T &out)
  {
    m_ControlPoints.push_back(ControlPoint{in, out, point});
    m_Dirty = true;
    m_Closed = false;
  }

  // Joins the last control point back to the first (or not).
  void setClosed(bool closed)
  {
    m_Closed = closed;
    m_Dirty = true;
  }
  bool closed() const { return m_Closed; }
  bool dirty() const { return m_Dirty; }

  // The point at parameter t, 0 the first anchor, 1 the last anchor (the
  // first again on a closed curve); t outside [0, 1] extrapolates the end
  // segments.  Needs at least two control points (assertion).
  T pointAt(float t) const
  {
    orn_assert(m_ControlPoints.size() >= 2);
    const int n = int(m_ControlPoints.size());
    const int segments = m_Closed ? n : n - 1;
    const float u = float(segments) * t;
    int i = int(u);
    if (i > segments - 1) {
      i = segments - 1;
    }
    if (i < 0) {
      i = 0;
    }
    const float s = u - float(i);
    const ControlPoint &a = m_ControlPoints[size_t(i)];
    const ControlPoint &b = m_ControlPoints[size_t((i + 1) % n)];
    const T p0 = a.point, p1 = a.out, p2 = b.in, p3 = b.point;
    const T c = (p1 - p0) * 3.0f;
    const T bb = (p2 - p1) * 3.0f - c;
    const T aa = p3 - p0 - c - bb;
    return aa * (s * s * s) + bb * (s * s) + c * s + p0;
  }

  // Rebuilds the table of N (parameter, cumulative length) samples, the
  // start and end points and the total length.  Throws Fatal with fewer than
  // two control points.
  void computeArcLength()
  {
    if (m_ControlPoints.size() < 2) {
      throw Errors::Fatal("BezierCurve::computeArcLength() - invalid curve !");
    }
    m_Start = pointAt(0.0f);
    m_End = pointAt(1.0f);
    m_Table.clear();
    m_Table.reserve(T_N);
    T previous = m_Start;
    float len = 0.0f;
    for (int i = 0; i < T_N; ++i) {
      const float t = float(i) / float(T_N - 1);
      const T p = pointAt(t);
      len += float(length(p - previous));
      m_Table.push_back(std::make_pair(t, len));
      previous = p;
    }
    m_Length = len;
    m_Dirty = false;
  }

  // The parameter at distance s (scene units) from the start along the
  // curve, rebuilding the table first when control points changed.  Beyond
  // the ends it extrapolates the first or last interval.  Over a stretch
  // of the table that does not move (coinciding points) it returns the
  // parameter where that stretch starts.  Throws Fatal when the table cannot
  // be built (fewer than two control points).
  float arc2param(float s)
  {
    if (m_Dirty) {
      computeArcLength();
    }
    size_t lo = 0, hi = m_Table.size() - 1;
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      if (s < m_Table[mid].second) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    if (lo + 1 >= m_Table.size()) {
      throw Errors::Fatal("LibOrn::Geometry::BezierCurve::arc2param - error !");
    }
    const float t0 = m_Table[lo].first, a0 = m_Table[lo].second;
    const float t1 = m_Table[lo + 1].first, a1 = m_Table[lo + 1].second;
    if (!(a1 > a0)) {
      return t0;
    }
    const float w = (s - a0) / (a1 - a0);
    return t0 * (1.0f - w) + t1 * w;
  }

  // Valid after computeArcLength (or an arc2param that rebuilt the table).
  float totalLength() const { return m_Length; }
  const T &startPoint() const { return m_Start; }
  const T &endPoint() const { return m_End; }
  const std::vector<std::pair<float, float>> &arcLengthTable() const { return m_Table; }

private:
  T m_Start = T();
  T m_End = T();
  std::vector<std::pair<float, float>> m_Table;
  float m_Length = 0.0f;
  bool m_Dirty = true;
  bool m_Closed = false;
};

} // namespace Geometry
} // namespace LibOrn
