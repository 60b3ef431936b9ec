#pragma once
// One nesting level of the cavities of the cavity brush, one slice per call
// from the top slice down.  A level receives the region it may hollow
// (level 0: the slice's cavity region; level k: the complement level k - 1
// left on the same slice) and gives:
//   - the proto cavity: the hollowed part, seeded by tears (medial-axis lines
//     or a cross through the centre) and always holding the proto cavity of
//     the slice above grown by the growth step, limited to the region;
//   - the cavity: the proto cavity shaped for printing (a Clipper tree, and
//     as paths: closed outlines with double walls, wall lines with single
//     walls);
//   - the complement, which the next level hollows;
//   - the local minima: solid islands over void, which get bridges.
// A level is stateful: each call reads what the call for the slice above
// left.  Coordinates are integer micrometres.  A level touches no shared
// state but the circle cache, which is safe on any thread: levels of
// different jobs may run side by side.

#include "libfdm/cavities/CavityPolygons.h"

#include <clipper/clipper.hpp>

#include <vector>

class SuperCavityMaker;

// Open and closed wall lines.
struct OpenAndClosedPaths
{
  ClipperLib::Paths open;
  ClipperLib::Paths closed;
};

// A wall line whose middle vertex lies on a sticky loop.
struct PartialMatch
{
  int loop;       // index in the sticky loops
  int loopVertex; // vertex index on the loop
  int line;       // index in the open lines
  int lineVertex; // vertex index on the line
};

class CavityMaker
{
public:
  enum e_TearingMethod
  {
    Skeletal = 0,
    Cross = 1
  };

  struct t_tear
  {
    double cx, cy;             // centre, micrometres
    double dx, dy;             // unit direction of one arm
    ClipperLib::Paths surface; // the outline with its holes the tear was laid in
  };

  CavityMaker(const SuperCavityMaker &owner, bool singleWall, e_TearingMethod method);
  // Copies the parameters; results and state start empty.
  CavityMaker(const CavityMaker &other);
  CavityMaker &operator=(const CavityMaker &) = delete;

  // Computes the level on one slice.  slice: for messages only; level: 0
  // filters small surfaces out of the cross tears.  A medial axis that
  // cannot be built throws LibOrn::Errors::Fatal naming the slice.
  void operator()(int slice, int level, const ClipperLib::Paths &region);

  void makeDoubleWallCavity();
  void makeSingleWallCavity(const ClipperLib::Paths &region);
  void computeStickySingleWallCavities();
  void fixSingleWallCavity(const ClipperLib::Paths &lines, OpenAndClosedPaths &out) const;
  void extendOpenPathsAlongClosedPath(ClipperLib::Paths &lines, const ClipperLib::Path &loop,
                                      const std::vector<PartialMatch> &matches, ClipperLib::Paths &walls);

  // The 16-gon of radius r (first vertex (r, 0)), built once per radius for
  // the whole process.  The reference stays valid for the process's life
  // whatever other radii are asked for later; any thread may ask.
  static const ClipperLib::Path &getCircleOfRadius(unsigned r);
  // a intersected with b (both closed, non-zero fill); area: |area| of the result.
  static bool pathintersects(const ClipperLib::Paths &a, const ClipperLib::Paths &b, long long &area);
  static void extractOuterCavitiesContours(const ClipperLib::PolyTree &tree, ClipperLib::Paths &out);
  static int nbPointsInSlice(const ClipperLib::Paths &paths);

  // Results of the last call.
  ClipperLib::PolyTree m_CavityTree;
  ClipperLib::PolyTree m_WallTree;
  e_TearingMethod m_TearingMethod;
  std::vector<t_tear> m_Tears;
  ClipperLib::Paths m_ProtoCavity;
  ClipperLib::Paths m_Cavity;
  std::vector<ClipperLib::Path> m_WallsQueryPoints;
  ClipperLib::Paths m_Complement;
  ClipperLib::Paths m_OuterCavitiesContours;
  ClipperLib::Paths m_Skeleton;
  ClipperLib::Paths m_StickyLoops;
  unsigned m_Width;
  unsigned m_HalfWidth;
  unsigned m_ErodeRadius;
  unsigned m_DilateRadius;
  unsigned m_GrowthStep;
  double m_MinTubularity;
  double m_MinErosionThickness;
  bool m_SingleWall;
  std::vector<LocalMinima> m_LocalMinima;

private:
  void skeletalSeeds(int slice, const ClipperLib::Paths &region);
  void crossSeeds(int level, const ClipperLib::Paths &region, const ClipperLib::Paths &grown);
};

// Appends the interval of `loop` covered by `line` (line[i] equals loop[j],
// 1 <= i <= line size - 2); may reverse the line in place.
void fillSegmentOnPath(ClipperLib::Path &line, unsigned i, const ClipperLib::Path &loop, unsigned j,
                       const std::vector<double> &lengths, std::vector<CavityPolygons::SegOnPath> &out);
