/*
 * Wraps POSIX calls to open, read, measure and list files. Input goes through one gate:
 * openInputFile opens without blocking and checks the open descriptor, openInputStream turns that
 * descriptor into a C stream, and readInputFile reads it whole, while size and the read-only modes
 * of __fopen_s use the stream form. Failure texts pass outward through an optional `reason`. The
 * four listing functions share listEntries and differ only in the kind wanted and in whether a
 * failure throws. The one state kept between calls is the buffer behind adaptPath.
 */
#include "LibOrn/System/File.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

namespace LibOrn {
namespace System {
namespace File {

namespace {

// Counts the terminator, so the longest path that fits has 2047 characters.
const int c_AdaptPathSize = 2048;
char s_AdaptPath[c_AdaptPathSize];

// Lists the entries of `folder` whose status (symbolic links followed) is of
// `kind`.  False when the folder cannot be opened; `names` is empty then.
bool listEntries(const char *folder, e_Kind kind, std::vector<std::string> &names)
{
  // Emptied before the open, so a failed listing never leaves the names of an earlier one.
  names.clear();
  DIR *dir = opendir(folder);
  if (dir == nullptr) {
    return false;
  }
  const std::string prefix(folder);
  while (struct dirent *entry = readdir(dir)) {
    std::string full = prefix + entry->d_name;
    struct stat st;
    // stat follows links, so a link whose target is gone fails here and is skipped, while a link
    // to a regular file is listed under the link's own name.
    if (stat(full.c_str(), &st) != 0) {
      continue;
    }
    // Any kind other than e_RegularFile selects folders; the callers here pass only e_RegularFile
    // or e_Folder.
    bool wanted = (kind == e_RegularFile) ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
    if (wanted) {
      names.push_back(entry->d_name);
    }
  }
  closedir(dir);
  return true;
}

} // namespace

FILE *__fopen_s(FILE **out, const char *path, const char *mode)
{
  // "r" and "rb" take the checked open, whereas "r+", "w" and "a" go to fopen as they are. The
  // checked stream is always opened "rb", whatever else the mode holds.
  const bool readOnly = mode != nullptr && mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
  FILE *f = readOnly ? openInputStream(path) : fopen(path, mode);
  if (out != nullptr) {
    *out = f;
  }
  return f;
}

int openInputFile(const char *path, std::string *reason)
{
  const auto refuse = [reason](const std::string &why) {
    if (reason != nullptr) {
      *reason = why;
    }
    return -1;
  };
  if (path == nullptr) {
    return refuse("it does not exist");
  }
  // O_NOCTTY keeps a terminal named by `path` from becoming the process's controlling terminal
  // before the type check below refuses it.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return refuse(errno == ENOENT ? std::string("it does not exist")
                                  : std::string("it cannot be read: ") + std::strerror(errno));
  }
  struct stat st;
  std::string why;
  if (::fstat(fd, &st) != 0) {
    why = std::string("it cannot be read: ") + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    why = "it is a folder, not a file";
  } else if (!S_ISREG(st.st_mode)) {
    // O_NONBLOCK is cleared only once the descriptor is known to be a regular file, in the last
    // test of this chain.
    why = "it is not a regular file (a FIFO, device or socket)";
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    why = std::string("it cannot be read: ") + std::strerror(errno);
  }
  // `why` already holds the system's message, so a change of errno by close cannot alter the
  // report.
  if (!why.empty()) {
    ::close(fd);
    return refuse(why);
  }
  return fd;
}

FILE *openInputStream(const char *path, std::string *reason)
{
  const int fd = openInputFile(path, reason);
  if (fd < 0) {
    return nullptr;
  }
  // On success the stream owns the descriptor and fclose closes both; on failure the descriptor
  // still belongs to this function, which must close it.
  FILE *f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    if (reason != nullptr) {
      *reason = std::string("it cannot be read: ") + std::strerror(errno);
    }
    ::close(fd);
  }
  return f;
}

bool readInputFile(const char *path, std::string &content, std::string *reason, size_t maxBytes,
                   e_ReadFault *fault)
{
  const auto found = [fault](e_ReadFault f) {
    if (fault != nullptr) {
      *fault = f;
    }
  };
  // Set first, so that a value left in `fault` by an earlier call does not survive a successful
  // read.
  found(e_ReadDone);
  content.clear();
  const int fd = openInputFile(path, reason);
  if (fd < 0) {
    found(e_OpenRefused);
    return false;
  }
  std::string why;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      why = std::string("it cannot be read: ") + std::strerror(errno);
      found(e_ReadError);
      break;
    }
    if (n == 0) {
      break;
    }
    // `content` never exceeds `maxBytes`, so the subtraction cannot wrap. With maxBytes 100000 and
    // 65536 bytes already held, 34464 more are accepted and 34465 are refused. A file of exactly
    // `maxBytes` bytes passes, as the next read returns 0.
    if (size_t(n) > maxBytes - content.size()) {
      why = "it is larger than " + std::to_string(maxBytes) + " bytes";
      found(e_ReadTooLarge);
      break;
    }
    content.append(buffer, size_t(n));
  }
  ::close(fd);
  if (!why.empty()) {
    // Drops the chunks read before the fault, so a caller never sees a partial file.
    content.clear();
    if (reason != nullptr) {
      *reason = why;
    }
    return false;
  }
  return true;
}

bool exists(const char *path)
{
  // Asked of the file system, not by opening: opening a FIFO blocks until a
  // writer comes, and a device may do anything.
  struct stat st;
  return path != nullptr && ::stat(path, &st) == 0 && ::access(path, R_OK) == 0;
}

e_Kind kindOf(const char *path)
{
  struct stat st;
  if (path == nullptr || ::stat(path, &st) != 0) {
    return e_Missing;
  }
  if (S_ISREG(st.st_mode)) {
    return e_RegularFile;
  }
  if (S_ISDIR(st.st_mode)) {
    return e_Folder;
  }
  return e_Special;
}

std::string notAFileReason(const char *path)
{
  switch (kindOf(path)) {
  case e_RegularFile:
    // Permission is asked only for a regular file; an unreadable folder is still reported as a
    // folder.
    return ::access(path, R_OK) == 0 ? std::string() : "it cannot be read";
  case e_Missing:
    return "it does not exist";
  case e_Folder:
    return "it is a folder, not a file";
  case e_Special:
    break;
  }
  return "it is not a regular file (a FIFO, device or socket)";
}

int32_t size(const char *path)
{
  FILE *f = openInputStream(path);
  orn_assert(f != NULL);
  fseek(f, 0, SEEK_END);
  long pos = ftell(f);
  fclose(f);
  return static_cast<int32_t>(pos);
}

void createDirectory(const char *path)
{
  orn_assert(path != NULL);
  // Makes only the last component of `path`: a missing parent makes the call fail. The process's
  // umask may take further bits from 0700.
  mkdir(path, 0700);
}

bool writeAll(int fd, const char *data, size_t size)
{
  // After a short write the rest is sent: if 4 of 10 bytes went out, the next round starts at data
  // + 4 with size 6. A size of 0 succeeds without any call.
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A write that returns 0 counts as a failure too, for retrying it might loop for ever.
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool isMountRoot(int fd)
{
  struct statx self, parent;
  // AT_EMPTY_PATH with "" asks about `fd` itself. statx can succeed without supplying the mount
  // identity, so the returned mask is tested as well; unless both identities are there, the device
  // numbers below decide.
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &self) == 0 &&
      (self.stx_mask & STATX_MNT_ID) != 0 &&
      statx(fd, "..", AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_MNT_ID, &parent) == 0 &&
      (parent.stx_mask & STATX_MNT_ID) != 0) {
    // ".." of a mount's root is the parent of the folder it is mounted on.
    return self.stx_mnt_id != parent.stx_mnt_id;
  }
  struct stat own, above;
  return fstat(fd, &own) == 0 && fstatat(fd, "..", &above, AT_SYMLINK_NOFOLLOW) == 0 &&
         own.st_dev != above.st_dev;
}

std::string systemTemporaryFolder()
{
  const char *variable = getenv("TMPDIR");
  std::string folder =
      variable != nullptr && variable[0] != '\0' ? std::string(variable) : std::string("/tmp");
  // "/var/tmp//" becomes "/var/tmp", but "/" alone stays, since stripping it would leave an empty
  // path.
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  return folder;
}

const char *adaptPath(const char *path)
{
  orn_assert(path != NULL);
  const int N = c_AdaptPathSize;
  int c = 0;
  for (; path[c] != '\0'; ++c) {
    // The 2048th character would leave no room for the terminator.
    orn_assert_func(c < N - 1, "c < N", __FILE__, __LINE__);
    s_AdaptPath[c] = (path[c] == '\\') ? '/' : path[c];
  }
  // The loop stops with c at most 2047, the last index of the buffer, so the terminator always
  // fits.
  s_AdaptPath[c] = '\0';
  return s_AdaptPath;
}

t_FileTime timestamp(const char *path)
{
  t_FileTime t;
  // Not waiting for a writer when a FIFO took the file's place.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return t;
  }
  struct stat st;
  // If the status cannot be read, `t` keeps its zeros, the same answer as for a file that cannot
  // be opened.
  if (fstat(fd, &st) == 0) {
    t.low = static_cast<uint32_t>(st.st_mtime);
  }
  close(fd);
  return t;
}

bool operator<(const t_FileTime &a, const t_FileTime &b)
{
  // The low words count only when the high words are equal: {low 9, high 0} comes before {low 5,
  // high 1}.
  if (a.high != b.high) {
    return a.high < b.high;
  }
  return a.low < b.low;
}

void listFiles(const char *folder, std::vector<std::string> &names)
{
  if (!listEntries(folder, e_RegularFile, names)) {
    throw Errors::Fatal("File::listFiles - cannot list directory '%s'", folder);
  }
}

void listDirectories(const char *folder, std::vector<std::string> &names)
{
  if (!listEntries(folder, e_Folder, names)) {
    throw Errors::Fatal("File::listDirectories - cannot list directory '%s'", folder);
  }
}

// The unnamed std::nothrow_t argument only selects this overload; the result of listEntries is
// passed on instead of being turned into a Fatal.
bool listFiles(const char *folder, std::vector<std::string> &names, const std::nothrow_t &)
{
  return listEntries(folder, e_RegularFile, names);
}

bool listDirectories(const char *folder, std::vector<std::string> &names, const std::nothrow_t &)
{
  return listEntries(folder, e_Folder, names);
}

} // namespace File
} // namespace System
} // namespace LibOrn
