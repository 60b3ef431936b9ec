/*
 * Reports in words how far the printed paths reach past the bed, feature by feature. A first pass
 * over the layers gathers each feature's extent in a t_Reach; a second pass over the features
 * converts the extents to mm and compares them with the bed. The result is empty when nothing
 * sticks out or when there is no layer.
 */
#include "libfdm/FilamentSlicer/BedFit.h"

#include "libcore/EnumerableSettingsPersistence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>

namespace {

using EnumerableSettingsPersistence::numberText;

// The features told apart, in the order they are named.
enum e_Feature : int
{
  // The values index both c_FeatureNames and the reach array, so a new feature needs its name at
  // the same position, and e_NumFeatures must stay last.
  e_Part = 0,
  e_BrimFeature,
  e_RaftFeature,
  e_ShieldFeature,
  e_TowerFeature,
  e_SupportsFeature,
  e_NumFeatures
};

const char *const c_FeatureNames[e_NumFeatures] = {"part",   "brim",        "raft",
                                                   "shield", "prime tower", "supports"};

// Past the edge by less than this, a coordinate written with three decimals
// still reads as the edge.
const double c_ToleranceMM = 0.0005;

// The first matching bit wins, so a path with both raft and support bits counts as raft. Whatever
// matches none is the part.
e_Feature featureOf(uint32_t type)
{
  if ((type & e_Raft) != 0) {
    return e_RaftFeature;
  }
  if ((type & e_Brim) != 0) {
    return e_BrimFeature;
  }
  if ((type & e_Shield) != 0) {
    return e_ShieldFeature;
  }
  if ((type & e_Tower) != 0) {
    return e_TowerFeature;
  }
  if ((type & e_Support) != 0) {
    return e_SupportsFeature;
  }
  return e_Part;
}

// How far one feature's paths reach: grid units across, squared grid units
// from the bed's centre, mm up.
struct t_Reach
{
  // The bounds start inverted, so the first vertex replaces both of them; they mean something only
  // once any is true.
  int64_t lo[2] = {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()};
  int64_t hi[2] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()};
  // Gathered only for a circular bed, and kept squared so that one root per feature is enough.
  double radiusSq = 0.0;
  double top = -std::numeric_limits<double>::infinity();
  bool any = false;
};

std::string number(double v, int decimals)
{
  std::ostringstream o;
  // The classic locale keeps the decimal point a point, whatever the global locale is.
  o.imbue(std::locale::classic());
  o.setf(std::ios::fixed);
  o.precision(decimals);
  o << v;
  return o.str();
}

std::string amount(double mm)
{
  // An excess just over the tolerance, such as 0.0006, would round to 0.00; it is raised to 0.01
  // so that a reported excess never reads as none.
  return number(std::max(0.01, std::round(mm * 100.0) / 100.0), 2) + " mm";
}

} // namespace

std::string bedExcess(const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> &layers,
                      const t_BedPlacement &bed)
{
  t_Reach reach[e_NumFeatures];
  // A grid coordinate v lies at s * v + shift on the bed, and solving that for size / 2 gives the
  // centre below. For size 200, shift 50 and s = 0.01 it is 5000.
  const double s = bed.xyMMPerInt;
  // The disc's centre in grid units.
  const double cx = (bed.sizeX / 2.0 - bed.shiftX) / s, cy = (bed.sizeY / 2.0 - bed.shiftY) / s;
  const Layer *first = nullptr;
  for (const auto &l : layers) {
    if (!l.isNull()) {
      first = l.raw();
      break;
    }
  }
  if (first == nullptr) {
    return std::string();
  }
  // The bottom of the first non-null layer becomes height 0, so the bed's height is compared with
  // the height of the print itself.
  const double zOrigin = first->zTopBuildSpace() - first->thickness();
  for (const auto &l : layers) {
    if (l.isNull()) {
      continue;
    }
    const double z = l->zTopBuildSpace() - zOrigin;
    for (const auto &p : l->getPaths()) {
      // Travel moves lay no material and may leave the bed without being reported.
      if (p.isNull() || p->isTravel() || p->m_Outline.empty()) {
        continue;
      }
      t_Reach &r = reach[featureOf(p->m_PathType)];
      r.any = true;
      for (const Path::t_Vertex &v : p->m_Outline) {
        for (int a = 0; a < 2; ++a) {
          r.lo[a] = std::min(r.lo[a], int64_t(v[a]));
          r.hi[a] = std::max(r.hi[a], int64_t(v[a]));
        }
        if (bed.circular) {
          const double dx = double(v[0]) - cx, dy = double(v[1]) - cy;
          r.radiusSq = std::max(r.radiusSq, dx * dx + dy * dy);
        }
      }
      // Starting from the layer's top, offsets can only raise the result; negative ones are
      // ignored.
      double top = z;
      for (double o : p->m_ZOffset) {
        top = std::max(top, z + o);
      }
      r.top = std::max(r.top, top);
    }
  }
  std::string text;
  for (int f = 0; f < e_NumFeatures; ++f) {
    const t_Reach &r = reach[f];
    if (!r.any) {
      continue;
    }
    std::string sides;
    // Adds one phrase to sides when the excess is over the tolerance; a negative value means room
    // to spare and adds nothing.
    auto past = [&sides](double by, const std::string &where) {
      if (by > c_ToleranceMM) {
        sides += (sides.empty() ? "" : ", ") + amount(by) + " " + where;
      }
    };
    if (bed.circular) {
      // The diameter is sizeX; sizeY serves only to place the centre.
      past(s * std::sqrt(r.radiusSq) - bed.sizeX / 2.0,
           "past the rim (radius " + numberText(bed.sizeX / 2.0) + ")");
    } else {
      const double size[2] = {bed.sizeX, bed.sizeY};
      const double shift[2] = {bed.shiftX, bed.shiftY};
      const char *const axis[2] = {"x", "y"};
      for (int a = 0; a < 2; ++a) {
        // The sign is flipped so that an overhang below 0 is positive: lo = -100 with s = 0.01 and
        // shift 0 gives 1 mm. On the far side hi = 21000 on a bed of 200 gives 10 mm.
        past(-(s * double(r.lo[a]) + shift[a]), std::string("past ") + axis[a] + " 0");
        past(s * double(r.hi[a]) + shift[a] - size[a],
             std::string("past ") + axis[a] + " " + numberText(size[a]));
      }
    }
    past(r.top - bed.sizeZ, "above z " + numberText(bed.sizeZ));
    if (!sides.empty()) {
      // Features are separated by semicolons and the sides of one feature by commas, as in "part:
      // 1.00 mm past x 0, 2.00 mm past y 0; brim: ...".
      text += (text.empty() ? "" : "; ") + std::string(c_FeatureNames[f]) + ": " + sides;
    }
  }
  return text;
}
