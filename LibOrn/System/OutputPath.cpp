#include "LibOrn/System/OutputPath.h"

#include "LibOrn/System/FileReplace.h"
#include "LibOrn/System/TemporaryNames.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include "LibOrn/Errors/Fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace LibOrn {
namespace System {
namespace File {

namespace {

// What a name that is not a regular file or a folder is.
std::string describeOddKind(mode_t mode)
{
  if (S_ISLNK(mode)) {
    return "it is a symbolic link";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "it is a device";
  }
  if (S_ISFIFO(mode)) {
    return "it is a FIFO";
  }
  if (S_ISSOCK(mode)) {
    return "it is a socket";
  }
  return "it is neither a file nor a folder";
}

// `inner` is `outer` or lies below it (both canonical).
bool isInside(const std::filesystem::path &inner, const std::filesystem::path &outer)
{
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) {
      continue; // a trailing separator
    }
    if (i == inner.end() || *i != *o) {
      return false;
    }
  }
  return true;
}

// `path` is `folder` or lies below it once both are resolved (links
// followed, the last part of `path` included even when it leads nowhere,
// and ".." taken after them as the system takes it); parts that do not
// exist yet are taken as written.
bool liesIn(std::filesystem::path path, const std::string &folder)
{
  namespace fs = std::filesystem;
  std::error_code ec, folderEc;
  // A link to what does not exist yet still names a place in a folder:
  // followed by hand, as weakly_canonical leaves it.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) {
      break;
    }
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  fs::path real = fs::weakly_canonical(path, ec);
  fs::path closed = fs::weakly_canonical(fs::absolute(folder, folderEc), folderEc);
  // What cannot be resolved (a loop of links, a folder that cannot be
  // searched) is compared as written rather than let through.
  if (ec) {
    real = path.lexically_normal();
  }
  if (folderEc) {
    closed = fs::path(folder).lexically_normal();
  }
  return isInside(real, closed);
}

} // namespace

std::string whyNotReplaceableByFile(const std::string &path)
{
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
  }
  if (S_ISREG(st.st_mode)) {
    return std::string();
  }
  return S_ISDIR(st.st_mode) ? "a folder of that name exists" : describeOddKind(st.st_mode);
}

std::string createTemporaryFile(const std::string &prefix, const std::string &suffix,
                                const std::string &target, const char *who)
{
  removeStaleTemporaries(target);
  std::string name = prefix + std::to_string(long(getpid())) + "-XXXXXX" + suffix;
  const int fd = makeTemporaryFile(name, int(suffix.size()));
  if (fd < 0) {
    throw LibOrn::Errors::Fatal("[%s] cannot create a file beside '%s': %s", who, target.c_str(),
                                std::strerror(errno));
  }
  // mkstemp's 0600 would outlive the rename: the usual mode instead.
  fchmod(fd, usualMode(0666));
  close(fd);
  return name;
}

std::string createTemporaryFolder(const std::string &target, const t_OwnEntry &own, const char *who)
{
  removeStaleTemporaries(target, own);
  std::string name = temporaryPrefix(target, "tmp") + "XXXXXX";
  if (!makeTemporaryFolder(name)) {
    throw LibOrn::Errors::Fatal("[%s] cannot create a folder beside '%s': %s", who, target.c_str(),
                                std::strerror(errno));
  }
  // It becomes the output folder: the mode mkdir would give it, not 0700.
  chmod(name.c_str(), usualMode(0777));
  return name;
}

std::string whyNotReplaceableByFolder(const std::string &target, const t_OwnEntry &own)
{
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) {
    return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
  }
  if (S_ISREG(st.st_mode)) {
    return "a file of that name exists";
  }
  if (!S_ISDIR(st.st_mode)) {
    return describeOddKind(st.st_mode);
  }
  DIR *d = opendir(target.c_str());
  if (d == nullptr) {
    return std::strerror(errno);
  }
  std::string why;
  for (dirent *e = readdir(d); e != nullptr && why.empty(); e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat entry;
    const bool regular = lstat((target + "/" + name).c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
    if (!regular || !own(name)) {
      why = "it holds '" + name + "', which this writer does not make";
    }
  }
  closedir(d);
  return why;
}

void publishFolder(const std::string &staging, const std::string &target, const t_OwnEntry &own,
                   const char *who)
{
  auto fail = [&](const std::string &why) {
    removeTemporary(staging);
    throw LibOrn::Errors::Fatal("[%s] cannot put the folder '%s' in place: %s", who, target.c_str(),
                                why.c_str());
  };
  const std::string why = whyNotReplaceableByFolder(target, own);
  if (!why.empty()) {
    fail(why);
  }
  // The steps that put the folder in place, apart from the deadline's
  // removal of the temporaries: the output is in place whole or not at all.
  // Afterwards what the staging name holds is the older output, if any.
  std::string failure, aside;
  bool held = false;
  publishExclusively([&]() {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) {
      if (rename(staging.c_str(), target.c_str()) != 0) {
        failure = std::strerror(errno);
      } else if ((held = holdPublished(target, std::string()))) {
        forgetTemporary(staging);
      }
      return;
    }
    // The older output and the new one change places in one step.
    if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      held = holdPublished(target, staging);
      return;
    }
    if (errno != EINVAL && errno != ENOSYS) {
      failure = std::strerror(errno);
      return;
    }
    // A file system without the exchange: the older folder steps aside, and
    // comes back should the new one fail to take its place.
    std::string folder = temporaryPrefix(target, "old") + "XXXXXX";
    if (!makeTemporaryFolder(folder)) {
      failure = std::strerror(errno);
      return;
    }
    aside = folder;
    if (rename(target.c_str(), aside.c_str()) != 0) {
      failure = std::strerror(errno);
      removeTemporary(aside);
      return;
    }
    if (rename(staging.c_str(), target.c_str()) != 0) {
      failure = std::strerror(errno);
      rename(aside.c_str(), target.c_str());
      removeTemporary(aside);
    } else if ((held = holdPublished(target, aside))) {
      forgetTemporary(staging);
    }
  });
  if (!failure.empty()) {
    fail(failure);
  }
  // The older output goes (under the staging name, or put aside), unless it
  // is held to come back.
  if (!held) {
    removeTemporary(staging);
    removeTemporary(aside);
  }
}

bool endsInFolderName(const std::string &path)
{
  const std::string last = path.substr(path.find_last_of('/') + 1);
  return last.empty() || last == "." || last == "..";
}

t_OutputName resolveOutputName(const std::string &folder, const std::string &name, bool confined,
                               const t_ClosedFolder &closed)
{
  namespace fs = std::filesystem;
  t_OutputName r;
  if (name.empty()) {
    r.refusal = "no output name given";
    return r;
  }
  // The system would take the name as cut there and write another file.
  if (name.find('\0') != std::string::npos) {
    r.refusal = "the name holds a NUL character, which no file name can";
    return r;
  }
  std::error_code ec;
  const fs::path base = fs::canonical(fs::absolute(folder.empty() ? "." : folder, ec), ec);
  if (ec) {
    r.refusal = "the script's folder '" + folder + "' cannot be resolved (" + ec.message() + ")";
    return r;
  }
  const fs::path given(name);
  if (!closed.path.empty() && liesIn(given.is_absolute() ? given : base / given, closed.path)) {
    r.refusal = "it lies in " + closed.what + " '" + closed.path + "'";
    return r;
  }
  if (!confined) {
    r.path = given.is_absolute() ? name : (base / given).string();
    return r;
  }
  const std::string outside = " leads outside the script's folder '" + base.string() + "'";
  if (given.is_absolute()) {
    r.refusal = "an absolute path" + outside;
    r.outside = true;
    return r;
  }
  int depth = 0;
  for (const fs::path &part : given) {
    if (part == "..") {
      if (--depth < 0) {
        r.refusal = "'..'" + outside;
        r.outside = true;
        return r;
      }
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  const fs::path joined = (base / given).lexically_normal();
  const fs::path real = fs::weakly_canonical(joined, ec);
  if (ec) {
    r.refusal = "it cannot be resolved (" + ec.message() + ")";
    return r;
  }
  if (!isInside(real, base)) {
    r.refusal = "a symbolic link" + outside;
    r.outside = true;
    return r;
  }
  r.path = joined.string();
  return r;
}

} // namespace File
} // namespace System
} // namespace LibOrn
