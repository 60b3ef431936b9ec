#include "LibOrn/System/TemporaryOutputs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace LibOrn {
namespace System {
namespace File {

namespace {

// Recursive: a folder writer's steps (publishFolder) remove what they
// registered while the lock is theirs.  Timed: the deadline waits for a
// rename under way, not for one that hangs.  Never destroyed, nor the
// registry: the deadline may come while the process exits.
std::recursive_timed_mutex &registryLock()
{
  static std::recursive_timed_mutex *s_Lock = new std::recursive_timed_mutex;
  return *s_Lock;
}

// A rename or an exchange takes microseconds; a folder published by hand
// (renamed aside, then into place) a few system calls more.
const std::chrono::milliseconds c_DeadlineWait(250);

std::vector<std::string> &registry()
{
  static std::vector<std::string> *s_Registered = new std::vector<std::string>;
  return *s_Registered;
}

void forgetLocked(const std::string &temporary)
{
  std::vector<std::string> &r = registry();
  const auto it = std::find(r.begin(), r.end(), temporary);
  if (it != r.end()) {
    r.erase(it);
  }
}

// Writers nest their folders a level or two deep; deeper is not theirs.
const int c_MaxDepth = 16;

// Removes `name` under the folder `dir` (AT_FDCWD: the working folder): a
// file or a link, or a folder with everything in it.  Through the system's
// calls alone, on buffers of the stack: the deadline's removal may not
// allocate.
void removeEntry(int dir, const char *name, int depth, unsigned char type = DT_UNKNOWN)
{
  // A folder's reading tells the kind of most entries: a file or a link is
  // removed without asking its kind again (a folder of thousands of slices
  // goes in half the calls).
  if (type != DT_DIR && type != DT_UNKNOWN) {
    unlinkat(dir, name, 0);
    return;
  }
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    unlinkat(dir, name, 0);
    return;
  }
  const int fd = depth < c_MaxDepth ? openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd >= 0) {
    // Entries removed while the folder is read may hide others from that
    // reading: it is read again from the start until a pass removes nothing.
    for (bool removed = true; removed;) {
      removed = false;
      lseek(fd, 0, SEEK_SET);
      alignas(struct dirent64) char buffer[8192];
      for (ssize_t n; (n = getdents64(fd, buffer, sizeof(buffer))) > 0;) {
        for (ssize_t at = 0; at < n;) {
          const struct dirent64 *e = reinterpret_cast<const struct dirent64 *>(buffer + at);
          at += e->d_reclen;
          if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            removeEntry(fd, e->d_name, depth + 1, e->d_type);
            removed = true;
          }
        }
      }
    }
    close(fd);
  }
  unlinkat(dir, name, AT_REMOVEDIR);
}

} // namespace

int makeTemporaryFile(std::string &pattern, int suffixLength)
{
  const std::lock_guard<std::recursive_timed_mutex> lock(registryLock());
  const int fd = mkstemps(&pattern[0], suffixLength);
  if (fd >= 0) {
    registry().push_back(pattern);
  }
  return fd;
}

bool makeTemporaryFolder(std::string &pattern)
{
  const std::lock_guard<std::recursive_timed_mutex> lock(registryLock());
  if (mkdtemp(&pattern[0]) == nullptr) {
    return false;
  }
  registry().push_back(pattern);
  return true;
}

int renameTemporary(const std::string &temporary, const std::string &target)
{
  const std::lock_guard<std::recursive_timed_mutex> lock(registryLock());
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    return -1;
  }
  forgetLocked(temporary);
  return 0;
}

void publishExclusively(const std::function<void()> &publish)
{
  const std::lock_guard<std::recursive_timed_mutex> lock(registryLock());
  publish();
}

void removeTemporary(const std::string &temporary)
{
  if (temporary.empty()) {
    return;
  }
  removeEntry(AT_FDCWD, temporary.c_str(), 0);
  forgetTemporary(temporary);
}

void forgetTemporary(const std::string &temporary)
{
  const std::lock_guard<std::recursive_timed_mutex> lock(registryLock());
  forgetLocked(temporary);
}

std::vector<std::string> temporariesUnderWay()
{
  const std::lock_guard<std::recursive_timed_mutex> lock(registryLock());
  return registry();
}

void removeTemporariesForGood()
{
  // Never unlocked: the process ends next, and no writer may rename or make
  // a temporary meanwhile.  A rename that hangs (a lost network folder)
  // would hold the end for ever: past the wait nothing is removed, for the
  // publication under way may have set the older output aside under a
  // temporary name.  What stays is the next run's to clear up, and an
  // older output set aside comes back then.
  if (!registryLock().try_lock_for(c_DeadlineWait)) {
    return;
  }
  for (const std::string &temporary : registry()) {
    removeEntry(AT_FDCWD, temporary.c_str(), 0);
  }
}

} // namespace File
} // namespace System
} // namespace LibOrn
