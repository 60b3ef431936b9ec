#pragma once
// The nested cavity levels of the cavity brush, run slice by slice from the
// top down: level 0 hollows the slice's cavity region, each further level
// hollows the complement the level before it left on the same slice, so the
// cavities nest inside one another, separated by walls.  Also lays the
// bridge lines under the solid islands that a level reports over void.
// Lengths are integer micrometres.  An instance belongs to one job; it
// shares nothing with other instances.

#include "libfdm/cavities/CavityMaker.h"

#include <fstream>
#include <vector>

class SuperCavityMaker
{
public:
  // The engine keeps at most this many levels.
  static const int c_MaxLevels = 20;

  // numLevels is clamped to 0..20.  Prints the two medial-axis lower bounds
  // on standard output.
  SuperCavityMaker(double growthStep, double minErosionThickness, double minTubularity, int numLevels,
                   double halfWidth, bool singleWall, CavityMaker::e_TearingMethod method);

  // Computes one slice for every level; debugStreams: empty, or one stream
  // per level receiving its complement.
  void operator()(int slice, const ClipperLib::Paths &region, std::vector<std::ofstream> &debugStreams);

  int numLevels() const { return m_NumLevels; }

  // Level index in 0..numLevels() - 1 (not checked).
  std::vector<LocalMinima> &getLocalMinima(int level) { return m_Levels[size_t(level)].m_LocalMinima; }
  const ClipperLib::Paths &getSkeleton(int level) const { return m_Levels[size_t(level)].m_Skeleton; }
  const ClipperLib::Paths &getComplement(int level) const { return m_Levels[size_t(level)].m_Complement; }
  const ClipperLib::Paths &getProtoCavity(int level) const { return m_Levels[size_t(level)].m_ProtoCavity; }
  const ClipperLib::Paths &getCavity(int level) const { return m_Levels[size_t(level)].m_Cavity; }
  void getCavity(int level, ClipperLib::Paths &out) const { out = m_Levels[size_t(level)].m_Cavity; }
  const std::vector<ClipperLib::Path> &getWallsQueryPoints(int level) const
  {
    return m_Levels[size_t(level)].m_WallsQueryPoints;
  }
  const ClipperLib::Paths &getPreviousCavity(int level) const { return m_PreviousCavities[size_t(level)]; }
  const std::vector<ClipperLib::Path> &getPreviousWallsQueryPoints(int level) const
  {
    return m_PreviousWallsQueryPoints[size_t(level)];
  }

  // For each island of `minima`: removes from `cavity` the first path that
  // starts on one of its points and adds the bridge lines under it.
  void buildBridges(LocalMinima &minima, ClipperLib::Paths &bridgesA, ClipperLib::Paths &bridgesB,
                    ClipperLib::Paths &cavity) const;
  // The bridge lines under one island, in the best of 36 directions, clipped
  // to `contours`; pass 0 to bridgesA, pass 1 to bridgesB.
  void buildBridgePrintPaths(const ClipperLib::Path &island, const ClipperLib::Paths &contours,
                             ClipperLib::Paths &bridgesA, ClipperLib::Paths &bridgesB) const;
  // The unclipped lines of both passes under `island` in direction k (0..35,
  // every 5 degrees).
  void layBridgeLines(const ClipperLib::Path &island, int k, ClipperLib::Paths &pass0,
                      ClipperLib::Paths &pass1) const;
  // Appends `paths` eroded by 2w, then by 4w, ... count times.
  void addInnerOffset(ClipperLib::Paths &paths, int count) const;

  std::vector<CavityMaker> m_Levels;
  std::vector<ClipperLib::Paths> m_PreviousCavities;
  std::vector<std::vector<ClipperLib::Path>> m_PreviousWallsQueryPoints;
  double m_HalfWidthValue;
  unsigned m_HalfWidth;
  unsigned m_Width;
  unsigned m_DilateRadius;
  unsigned m_ErodeRadius;
  unsigned m_GrowthStep;
  int m_NumLevels;
  double m_MinTubularity;
  double m_MinErosionThickness;
  bool m_SingleWall;
};

// The number of paths, then per path its number of points and "X Y" lines.
void writePathsToStream(std::ofstream &out, const ClipperLib::Paths &paths);
