#pragma once
// Laser-cutting G-code: closed cut paths written as absolute millimetre
// moves, the origin moved to the smallest x and y of the job.
//
//   ; <Brivo May 15 2024 18:00:00>   (service mode only)
//   G21
//   G90
//   G92 X0 Y0
//   G0 X<x> Y<y> F<60 * travel speed>  per path, to its first point
//   G1 F<60 * path speed>               per path
//   G1 X<x> Y<y> S<power>               per further point of the path
//   G0 X0 Y0
//
// Coordinates are written to the micrometre, without trailing zeros ("10",
// "123.456", "1234.5"); feeds and powers keep 4 significant digits in %g
// notation ("7200", "0.25", "1.2e+04"); all whatever the program's locale.
// A cut that would repeat the written position is left out.  No laser
// on/off command: the power travels with every cut as S, travel moves
// carry none.

#include "LibOrn/Math/Tuple.h"

#include <ostream>
#include <string>
#include <vector>

// One closed laser path.
struct s_laser_path
{
  std::vector<LibOrn::Math::Tuple<float, 2>> points; // mm, the first point repeated at the end
  float speed = 0.0f;                                // cutting speed, mm/s
  float power = 0.0f;                                // power multiplier of its brush, written as S
};

// "; <Brivo " build date " " build time ">", the compiler's __DATE__ and
// __TIME__ forms ("May 15 2024", "18:00:00").
std::string laserGCodeHeader();

// Writes the whole program to `out`.  `header` adds laserGCodeHeader() as
// the first line.  Paths of no points are skipped; a path of one point
// gives its travel and feed lines only.
void writeLaserGCode(std::ostream &out, const std::vector<s_laser_path> &paths, float travel_speed_mm_per_sec,
                     bool header);

// Writes the program to `file` through a temporary file renamed into
// place, so the file is whole or left as it was; only a regular file (or
// nothing) may bear the name before.  Throws
// LibOrn::Errors::Fatal naming the file when it cannot be written.
void saveLaserGCode(const std::string &file, const std::vector<s_laser_path> &paths,
                    float travel_speed_mm_per_sec, bool header);
