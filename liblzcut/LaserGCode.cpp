#include "liblzcut/LaserGCode.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/BuildStamp.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <locale>
#include <sstream>

std::string laserGCodeHeader()
{
  return std::string("; <Brivo ") + LibOrn::System::buildDate() + " " + LibOrn::System::buildTime() + ">";
}

void writeLaserGCode(std::ostream &out, const std::vector<s_laser_path> &paths, float travel_speed_mm_per_sec,
                     bool header)
{
  // The origin goes to the smallest coordinates of the job, in single
  // precision as the paths are; 1e6 mm is beyond any bed.
  float minX = 1000000.0f;
  float minY = 1000000.0f;
  for (const s_laser_path &p : paths) {
    for (const auto &q : p.points) {
      minX = std::min(minX, q.x);
      minY = std::min(minY, q.y);
    }
  }
  const std::locale oldLocale = out.imbue(std::locale::classic());
  const std::streamsize oldPrecision = out.precision(4);
  const std::ios::fmtflags oldFlags = out.flags();
  out.unsetf(std::ios::floatfield | std::ios::showpos | std::ios::showpoint);

  if (header) {
    out << laserGCodeHeader() << '\n';
  }
  out << "G21\nG90\nG92 X0 Y0\n";
  const float travelFeed = 60.0f * travel_speed_mm_per_sec;
  for (const s_laser_path &p : paths) {
    if (p.points.empty()) {
      continue;
    }
    const float x0 = p.points[0].x - minX;
    const float y0 = p.points[0].y - minY;
    out << "G0 X" << double(x0) << " Y" << double(y0) << " F" << double(travelFeed) << '\n';
    out << "G1 F" << double(60.0f * p.speed) << '\n';
    for (size_t k = 1; k < p.points.size(); ++k) {
      const float x = p.points[k].x - minX;
      const float y = p.points[k].y - minY;
      out << "G1 X" << double(x) << " Y" << double(y) << " S" << double(p.power) << '\n';
    }
  }
  out << "G0 X0 Y0\n";

  out.flags(oldFlags);
  out.precision(oldPrecision);
  out.imbue(oldLocale);
}

void saveLaserGCode(const std::string &file, const std::vector<s_laser_path> &paths,
                    float travel_speed_mm_per_sec, bool header)
{
  std::ostringstream text;
  writeLaserGCode(text, paths, travel_speed_mm_per_sec, header);
  try {
    LibOrn::System::File::createParentFolders(file);
  } catch (const LibOrn::Errors::Fatal &e) {
    throw LibOrn::Errors::Fatal("[LaserCutSlicer] cannot write the G-code file '%s': %s", file.c_str(), e.message());
  }
  errno = 0;
  if (!LibOrn::System::File::replaceFileContent(file, text.str())) {
    const int err = errno;
    throw LibOrn::Errors::Fatal("[LaserCutSlicer] cannot write the G-code file '%s'%s%s", file.c_str(),
                                err != 0 ? ": " : "", err != 0 ? std::strerror(err) : "");
  }
}
