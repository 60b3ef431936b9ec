#include "LibOrn/System/TemporaryNames.h"

#include "LibOrn/System/OutputPath.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LibOrn {
namespace System {
namespace File {

namespace {

// The process id of a temporary name of `base` ("<base>.<kind>-<pid>-<6
// characters>..."), 0 when `name` is not one.
long temporaryOwner(const std::string &name, const std::string &base)
{
  if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.') {
    return 0;
  }
  size_t i = base.size() + 1;
  const size_t kindStart = i;
  while (i < name.size() && std::islower(static_cast<unsigned char>(name[i]))) {
    ++i;
  }
  if (i == kindStart || i >= name.size() || name[i] != '-') {
    return 0;
  }
  const size_t pidStart = ++i;
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) {
    ++i;
  }
  if (i == pidStart || i - pidStart > 9 || i >= name.size() || name[i] != '-' || name.size() < i + 1 + 6) {
    return 0;
  }
  return std::strtol(name.c_str() + pidStart, nullptr, 10);
}

bool processIsGone(long pid)
{
  return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

std::string temporaryPrefix(const std::string &target, const char *kind)
{
  return target + "." + kind + "-" + std::to_string(long(::getpid())) + "-";
}

void removeStaleTemporaries(const std::string &target)
{
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) {
    return;
  }
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  while (struct dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!processIsGone(temporaryOwner(name, base))) {
      continue;
    }
    const std::string path = folder + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      removeFolder(path);
    } else if (S_ISREG(st.st_mode)) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

} // namespace File
} // namespace System
} // namespace LibOrn
