#include "liblzcut/LaserGCode.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/BuildStamp.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/FileReplace.h"
#include "LibOrn/System/OutputPath.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>

namespace {

// A coordinate in whole micrometres: the resolution of the written text.
int64_t laserMicrometres(double mm)
{
  return int64_t(std::llround(mm * 1000.0));
}

// "12.5", "0.001", "1234.567", "10": fixed three decimals with the
// trailing zeros (and a bare point) dropped, so whole values read as %g
// wrote them; no sign on zero.
void writeLaserCoordinate(std::ostream &out, int64_t um)
{
  if (um < 0) {
    out << '-';
    um = -um;
  }
  out << um / 1000;
  const int frac = int(um % 1000);
  if (frac == 0) {
    return;
  }
  std::string digits = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10)};
  digits.erase(digits.find_last_not_of('0') + 1);
  out << '.' << digits;
}

// A feed rate or power with four significant digits, as %.4g writes it, but
// never in exponent form: controllers and readers refuse "F1.2e+04", so
// 12000 is written 12000 and 0.00001234 is written 0.00001234.  The
// character conversions ignore the C locale (a script may change it), as
// printf and strtod would not.
void writeLaserNumber(std::ostream &out, double v)
{
  char text[64];
  char *end = std::to_chars(text, text + sizeof(text), v, std::chars_format::general, 4).ptr;
  if (std::find(text, end, 'e') == end) {
    out.write(text, end - text);
    return;
  }
  double rounded = 0.0;
  std::from_chars(text, end, rounded);
  const int exponent = int(std::floor(std::log10(std::fabs(rounded))));
  end = std::to_chars(text, text + sizeof(text), rounded, std::chars_format::fixed,
                      exponent >= 0 ? 0 : 3 - exponent)
            .ptr;
  std::string s(text, end);
  if (s.find('.') != std::string::npos) {
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') {
      s.pop_back();
    }
  }
  out << s;
}

} // namespace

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
  // Only integers go through the stream's own formatting: plain decimal,
  // no grouping by its locale, no sign on positives.
  const std::locale oldLocale = out.imbue(std::locale::classic());
  const std::ios::fmtflags oldFlags = out.flags(std::ios::dec);

  if (header) {
    out << laserGCodeHeader() << '\n';
  }
  out << "G21\nG90\nG92 X0 Y0\n";
  const float travelFeed = 60.0f * travel_speed_mm_per_sec;
  for (const s_laser_path &p : paths) {
    if (p.points.empty()) {
      continue;
    }
    // Differences in double: a float difference alone loses the
    // micrometre a metre away from the origin.
    int64_t x = laserMicrometres(double(p.points[0].x) - double(minX));
    int64_t y = laserMicrometres(double(p.points[0].y) - double(minY));
    out << "G0 X";
    writeLaserCoordinate(out, x);
    out << " Y";
    writeLaserCoordinate(out, y);
    out << " F";
    writeLaserNumber(out, double(travelFeed));
    out << "\nG1 F";
    writeLaserNumber(out, double(60.0f * p.speed));
    out << '\n';
    for (size_t k = 1; k < p.points.size(); ++k) {
      const int64_t nx = laserMicrometres(double(p.points[k].x) - double(minX));
      const int64_t ny = laserMicrometres(double(p.points[k].y) - double(minY));
      if (nx == x && ny == y) {
        continue; // a move of no length once written: the controller would only stall on it
      }
      x = nx;
      y = ny;
      out << "G1 X";
      writeLaserCoordinate(out, x);
      out << " Y";
      writeLaserCoordinate(out, y);
      out << " S";
      writeLaserNumber(out, double(p.power));
      out << '\n';
    }
  }
  out << "G0 X0 Y0\n";

  out.flags(oldFlags);
  out.imbue(oldLocale);
}

void saveLaserGCode(const std::string &file, const std::vector<s_laser_path> &paths,
                    float travel_speed_mm_per_sec, bool header)
{
  LibOrn::System::File::OutputFolders folders;
  try {
    folders.makeAbove(file);
  } catch (const LibOrn::Errors::Fatal &e) {
    throw LibOrn::Errors::Fatal("[LaserCutSlicer] cannot write the G-code file '%s': %s", file.c_str(),
                                e.message());
  }
  // The rename would replace whatever bears the name: a regular file only.
  const std::string why = LibOrn::System::File::whyNotReplaceableByFile(file);
  if (!why.empty()) {
    throw LibOrn::Errors::Fatal("[LaserCutSlicer] cannot write the G-code file '%s': %s", file.c_str(),
                                why.c_str());
  }
  std::ostringstream text;
  writeLaserGCode(text, paths, travel_speed_mm_per_sec, header);
  errno = 0;
  if (!LibOrn::System::File::replaceFileContent(file, text.str())) {
    const int err = errno;
    throw LibOrn::Errors::Fatal("[LaserCutSlicer] cannot write the G-code file '%s'%s%s", file.c_str(),
                                err != 0 ? ": " : "", err != 0 ? std::strerror(err) : "");
  }
  folders.landed();
}
