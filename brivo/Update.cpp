/*
 * Formats build stamps so that they can be compared as plain text, and reports when the host
 * offers a later one. checkForUpdate() fetches the remote stamp, rejects empty or short answers,
 * then passes both stamps through normalizeTimestamp(). Findings go to standard error; the caller
 * gets just a bool.
 */
#include "brivo/Update.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/System/BuildStamp.h"

#include <iostream>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::yellow;

namespace Update {

std::string timestamp()
{
  return std::string(LibOrn::System::buildDate()) + " " + LibOrn::System::buildTime();
}

std::string normalizeTimestamp(const std::string &t)
{
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Each size check keeps substr() from throwing on short text. "Jan  5 2024 10:20:30" becomes
  // "2024-01-05 10:20:30".
  std::string time = t.size() > 12 ? t.substr(12, 8) : std::string();
  std::string month = t.substr(0, 3);
  for (int i = 0; i < 12; ++i) {
    if (month == months[i]) {
      month = std::string(i < 9 ? "0" : "") + std::to_string(i + 1);
      break;
    }
  }
  std::string day = t.size() > 4 ? t.substr(4, 2) : std::string();
  // Single-digit days arrive padded with a space, which becomes a zero to keep the field two
  // digits wide.
  if (!day.empty() && day[0] == ' ') {
    day[0] = '0';
  }
  std::string year = t.size() > 7 ? t.substr(7, 4) : std::string();
  return year + "-" + month + "-" + day + " " + time;
}

bool checkForUpdate(const t_Host &host)
{
  std::string remote = getRemoteTimestamp(host);
  if (remote.empty()) {
    std::cerr << yellow << "[Updater] cannot read remote timestamp" << gray << std::endl;
    return false;
  }
  if (remote.size() < 20) {
    std::cerr << yellow << "[Updater] remote timestamp has incorrect format" << gray << std::endl;
    return false;
  }
  std::string r = normalizeTimestamp(remote);
  std::string l = normalizeTimestamp(timestamp());
  std::cerr << "[Updater] remote timestamp " << r << std::endl;
  std::cerr << "[Updater] local  timestamp " << l << std::endl;
  // Text order equals time order here because the fields run from year to second at fixed widths.
  if (l < r) {
    std::cerr << yellow << std::endl
              << "<< New version available, please visit https://" << host.name << "/download >>" << std::endl
              << std::endl
              << gray;
    return true;
  }
  return false;
}

} // namespace Update
