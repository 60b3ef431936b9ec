#include "LibOrn/System/FileReplace.h"

#include "LibOrn/System/TemporaryNames.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LibOrn {
namespace System {
namespace File {

int renameNoReplace(const std::string &from, const std::string &to)
{
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return errno;
  }
  // The link does not follow `from` when it is a symbolic link itself.
  if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
    if (unlink(from.c_str()) == 0) {
      return 0;
    }
    const int error = errno;
    unlink(to.c_str());
    return error;
  }
  const int error = errno;
  struct stat st;
  if (error != EPERM || lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return error;
  }
  if (lstat(to.c_str(), &st) == 0) {
    return EEXIST;
  }
  if (errno != ENOENT) {
    return errno;
  }
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int createTemporaryBeside(const std::string &file, std::string &temporary)
{
  removeStaleTemporaries(file);
  std::string name = temporaryPrefix(file, "tmp") + "XXXXXX";
  const int fd = makeTemporaryFile(name);
  if (fd < 0) {
    return -1;
  }
  struct stat st;
  mode_t mode;
  // The file replaced keeps its mode; a link in its place lends none of
  // what it points to (the rename replaces the link, not its target).
  if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    mode = usualMode(0666);
  }
  if (fchmod(fd, mode) != 0) {
    const int error = errno;
    close(fd);
    removeTemporary(name);
    errno = error;
    return -1;
  }
  temporary = name;
  return fd;
}

mode_t usualMode(mode_t mode)
{
  const mode_t mask = umask(0);
  umask(mask);
  return mode & ~mask;
}

bool replaceFileContent(const std::string &file, const std::string &content)
{
  std::string name;
  const int fd = createTemporaryBeside(file, name);
  if (fd < 0) {
    return false;
  }
  // The errno of the step that failed, for the caller's report.
  int error = 0;
  auto step = [&error](bool done) {
    if (!done && error == 0) {
      error = errno != 0 ? errno : EIO;
    }
    return done;
  };
  bool ok = true;
  const char *p = content.data();
  size_t remains = content.size();
  while (ok && remains > 0) {
    errno = 0;
    const ssize_t n = write(fd, p, remains);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ok = step(false);
      break;
    }
    p += n;
    remains -= size_t(n);
  }
  ok = ok && step(fsync(fd) == 0);
  ok = step(close(fd) == 0) && ok;
  ok = ok && step(renameTemporary(name, file) == 0);
  if (!ok) {
    removeTemporary(name);
    errno = error;
  }
  return ok;
}

} // namespace File
} // namespace System
} // namespace LibOrn
