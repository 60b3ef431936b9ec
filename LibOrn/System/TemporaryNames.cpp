#include "LibOrn/System/TemporaryNames.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace LibOrn {
namespace System {
namespace File {

namespace {

// Characters mkstemp and mkdtemp put in place of their "XXXXXX".
bool isRandomCharacter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The process id of `name` when it is `base` + "." + one of `kinds` + "-" +
// a process id + "-" + six random characters + an allowed end, else 0.  The
// end is empty, or `base`'s extension after the kind "part".
long temporaryOwner(const std::string &name, const std::string &base,
                    std::initializer_list<const char *> kinds)
{
  if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.') {
    return 0;
  }
  const size_t kindStart = base.size() + 1;
  const size_t dash = name.find('-', kindStart);
  if (dash == std::string::npos) {
    return 0;
  }
  const std::string kind = name.substr(kindStart, dash - kindStart);
  bool known = false;
  for (const char *k : kinds) {
    known = known || kind == k;
  }
  if (!known) {
    return 0;
  }
  // A process id as to_string writes it: no sign, no leading zero.
  size_t i = dash + 1;
  const size_t pidStart = i;
  long long pid = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid <= INT_MAX) {
    pid = pid * 10 + (name[i] - '0');
    ++i;
  }
  if (i == pidStart || name[pidStart] == '0' || pid > INT_MAX || i >= name.size() || name[i] != '-') {
    return 0;
  }
  const size_t randomStart = i + 1;
  if (name.size() < randomStart + 6) {
    return 0;
  }
  for (size_t r = randomStart; r < randomStart + 6; ++r) {
    if (!isRandomCharacter(name[r])) {
      return 0;
    }
  }
  const std::string end = name.substr(randomStart + 6);
  const size_t dot = base.rfind('.');
  const bool endAllowed = end.empty() || (kind == "part" && dot != std::string::npos &&
                                          end == base.substr(dot) && end.size() > 1);
  return endAllowed ? long(pid) : 0;
}

bool processIsGone(long pid)
{
  return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// A run leaves its temporaries owned by its own user: one of another user
// is that user's (root may remove anything, and must not).
bool ownedByThisUser(const struct stat &st)
{
  return st.st_uid == ::geteuid();
}

// A temporary file of a name the writer makes, as publishing into its
// folder leaves one behind.
bool isTemporaryOfOwn(const std::string &name, const t_OwnEntry &own)
{
  for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    const std::string base = name.substr(0, dot);
    if (!base.empty() && own(base) && temporaryFileOwner(name, base) != 0) {
      return true;
    }
  }
  return false;
}

// How a clean-up takes what lies beside a target.
enum e_Stale
{
  e_FilesOnly,    // temporary files of the target
  e_OutputFolder, // also temporary folders of a folder output, and the older output set aside
  e_WorkFolder,   // only the work folders of the target's form, holding only what `own` names
};

// The files of the folder `path` when it holds only regular files its
// writer makes (`own`, or temporary files of such names unless `exact`), of
// this user; false otherwise, and for a mount point (what is mounted there
// is not a writer's).
bool writerFolderFiles(const std::string &path, const t_OwnEntry &own, std::vector<std::string> &entries,
                       bool exact = false)
{
  DIR *dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return false;
  }
  if (isMountRoot(dirfd(dir))) {
    ::closedir(dir);
    return false;
  }
  bool ownOnly = true;
  while (struct dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat st;
    const std::string file = path + "/" + name;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ownedByThisUser(st) ||
        !(own(name) || (!exact && isTemporaryOfOwn(name, own)))) {
      ownOnly = false;
      break;
    }
    entries.push_back(file);
  }
  ::closedir(dir);
  return ownOnly;
}

// Removes the folder `path` when it holds only regular files its writer
// makes (as writerFolderFiles); leaves it whole otherwise.  Only the
// entries checked are removed: what appears meanwhile keeps the folder.
void removeWriterFolder(const std::string &path, const t_OwnEntry &own, bool exact)
{
  std::vector<std::string> entries;
  if (!writerFolderFiles(path, own, entries, exact)) {
    return;
  }
  for (const std::string &file : entries) {
    ::unlink(file.c_str());
  }
  ::rmdir(path.c_str());
}

void removeStale(const std::string &target, const t_OwnEntry *own, e_Stale stale)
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
  std::vector<std::string> names;
  while (struct dirent *entry = ::readdir(dir)) {
    names.push_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string &name : names) {
    const long fileOwner = stale != e_WorkFolder ? temporaryFileOwner(name, base) : 0;
    const long folderOwner = stale == e_OutputFolder ? temporaryFolderOwner(name, base)
                             : stale == e_WorkFolder ? temporaryOwner(name, base, {"tmp"})
                                                     : 0;
    if (fileOwner == 0 && folderOwner == 0) {
      continue;
    }
    const std::string path = folder + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !ownedByThisUser(st)) {
      continue;
    }
    if (S_ISREG(st.st_mode) && processIsGone(fileOwner)) {
      ::unlink(path.c_str());
    } else if (S_ISDIR(st.st_mode) && processIsGone(folderOwner)) {
      // An older output set aside by a run that ended before the new one
      // took its place is still the output: it comes back, not goes.
      std::vector<std::string> entries;
      struct stat t;
      if (stale == e_OutputFolder && temporaryOwner(name, base, {"old"}) != 0 &&
          ::lstat(target.c_str(), &t) != 0 && errno == ENOENT && writerFolderFiles(path, *own, entries) &&
          ::rename(path.c_str(), target.c_str()) == 0) {
        continue;
      }
      removeWriterFolder(path, *own, stale == e_WorkFolder);
    }
  }
}

} // namespace

std::string temporaryPrefix(const std::string &target, const char *kind)
{
  return target + "." + kind + "-" + std::to_string(long(::getpid())) + "-";
}

long temporaryFileOwner(const std::string &name, const std::string &base)
{
  return temporaryOwner(name, base, {"tmp", "part", "body"});
}

long temporaryFolderOwner(const std::string &name, const std::string &base)
{
  return temporaryOwner(name, base, {"tmp", "old"});
}

void removeStaleTemporaries(const std::string &target)
{
  removeStale(target, nullptr, e_FilesOnly);
}

void removeStaleTemporaries(const std::string &target, const t_OwnEntry &own)
{
  removeStale(target, &own, e_OutputFolder);
}

void removeStaleWorkFolders(const std::string &stem, const t_OwnEntry &own)
{
  removeStale(stem, &own, e_WorkFolder);
}

} // namespace File
} // namespace System
} // namespace LibOrn
