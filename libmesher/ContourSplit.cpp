// MeshFromSliceMesher::contourSplit: the meeting points of two closed integer
// contours, inserted into both.

#include "libmesher/MeshFromSliceMesher.h"

#include "libcore/Geom2D.h"

#include <algorithm>

namespace {

typedef MeshFromSliceMesher::t_Point t_SplitPoint;

bool nearPoint(const t_SplitPoint &p, const t_SplitPoint &q, int64_t snapSq)
{
  return Geom2D::sqLength64(p - q) < snapSq;
}

void insertAfter(MeshFromSliceMesher::t_Contour &c, size_t j, const t_SplitPoint &p)
{
  c.insert(c.begin() + long((j + 1) % c.size()), p);
}

} // namespace

void MeshFromSliceMesher::contourSplit(const t_Contour &A, const t_Contour &B, t_Contour &outA,
                                       t_Contour &outB, int64_t snapSq)
{
  // Copies first: A and B may be the same list, and either may be an output.
  t_Contour a = A, b = B;
  std::vector<t_SplitPoint> crossings;
  size_t i = 0;
  while (i < a.size()) {
    const t_SplitPoint a0 = a[i], a1 = a[(i + 1) % a.size()];
    crossings.clear();
    size_t j = 0;
    while (j < b.size()) {
      const t_SplitPoint b0 = b[j], b1 = b[(j + 1) % b.size()];
      switch (Geom2D::segmentCrossingTest(a0, a1, b0, b1)) {
      case Geom2D::e_Proper: {
        t_SplitPoint p = Geom2D::computeCrossing(a0, a1, b0, b1);
        if (nearPoint(p, a0, snapSq)) {
          p = a0;
        } else if (nearPoint(p, a1, snapSq)) {
          p = a1;
        } else {
          if (nearPoint(p, b0, snapSq)) {
            p = b0;
          } else if (nearPoint(p, b1, snapSq)) {
            p = b1;
          }
          if (p != a0 && p != a1) {
            crossings.push_back(p);
          }
        }
        if (p != b0 && p != b1) {
          // Both halves of the crossed segment meet a0-a1 only at p: they
          // are not examined again.  (The truncated p lies up to a unit off
          // both lines, and nearly parallel halves would otherwise keep
          // "crossing" a0-a1 a little further along, without end.)
          insertAfter(b, j, p);
          j += 2;
        } else {
          ++j;
        }
        break;
      }
      case Geom2D::e_Collinear: {
        if (Geom2D::inBetween(b0, a0, a1)) {
          crossings.push_back(b0);
        }
        if (Geom2D::inBetween(b1, a0, a1)) {
          crossings.push_back(b1);
        }
        const bool h = Geom2D::inBetween(a0, b0, b1), k = Geom2D::inBetween(a1, b0, b1);
        if (h && k) {
          const bool a0First = Geom2D::dot_64(a0 - b0, b1 - b0) < Geom2D::dot_64(a1 - b0, b1 - b0);
          insertAfter(b, j, a0First ? a1 : a0);
          insertAfter(b, j, a0First ? a0 : a1);
          j += 2;
        } else if (h) {
          insertAfter(b, j, a0);
          ++j;
        } else if (k) {
          insertAfter(b, j, a1);
          ++j;
        } else {
          ++j;
        }
        break;
      }
      case Geom2D::e_A0InsideB:
        insertAfter(b, j, a0);
        ++j;
        break;
      case Geom2D::e_A1InsideB:
        insertAfter(b, j, a1);
        ++j;
        break;
      case Geom2D::e_B0InsideA:
        crossings.push_back(b0);
        ++j;
        break;
      case Geom2D::e_B1InsideA:
        crossings.push_back(b1);
        ++j;
        break;
      default:
        ++j;
        break;
      }
    }
    size_t inserted = 0;
    if (!crossings.empty()) {
      // Farthest along a0-a1 first: inserting each right after a0 leaves
      // them in increasing distance from a0.
      std::sort(crossings.begin(), crossings.end(), [a0, a1](const t_SplitPoint &p, const t_SplitPoint &q) {
        return Geom2D::dot_64(p - a0, a1 - a0) > Geom2D::dot_64(q - a0, a1 - a0);
      });
      t_SplitPoint prev = a1;
      for (const t_SplitPoint &p : crossings) {
        if (p != prev) {
          insertAfter(a, i, p);
          prev = p;
          ++inserted;
        }
      }
    }
    // The pieces of a0-a1 were examined as a whole: go on after them.
    i += inserted + 1;
  }
  outA.swap(a);
  outB.swap(b);
}
