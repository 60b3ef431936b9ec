#pragma once
// Test helpers shared by the base library's tests: a temporary folder that
// is removed afterwards, capture of a standard stream, the changes of a
// folder, an environment variable set for a scope, and files nothing can
// remove.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <iostream>
#include <linux/fs.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace LibOrnTest {

// A fresh folder under $TMPDIR (or /tmp); removed with its content on
// destruction.  path() ends with "/".
class TempFolder
{
public:
  TempFolder()
  {
    const char *base = getenv("TMPDIR");
    std::string tmpl =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/liborn-test-XXXXXX";
    char buf[4096];
    snprintf(buf, sizeof(buf), "%s", tmpl.c_str());
    if (mkdtemp(buf) == nullptr) {
      ADD_FAILURE() << "cannot create a temporary folder from " << tmpl;
    }
    m_Path = std::string(buf) + "/";
  }
  ~TempFolder() { nftw(m_Path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::string &path() const { return m_Path; }
  std::string operator/(const std::string &name) const { return m_Path + name; }

  // Writes `content` byte for byte to path() + name; returns the full path.
  std::string write(const std::string &name, const std::string &content) const
  {
    std::string full = m_Path + name;
    std::ofstream out(full, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return full;
  }

private:
  static int removeEntry(const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }

  std::string m_Path;
};

// The names in `folder` ("." and ".." left out), sorted.
inline std::vector<std::string> namesIn(const std::string &folder)
{
  std::vector<std::string> names;
  DIR *d = opendir(folder.c_str());
  for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") {
      names.push_back(n);
    }
  }
  if (d != nullptr) {
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Redirects a standard stream (std::cout, std::cerr, std::wcout ...) into a
// string stream while alive.
template <class T_Char> class BasicCaptureStream
{
public:
  explicit BasicCaptureStream(std::basic_ostream<T_Char> &stream)
      : m_Stream(stream), m_Old(stream.rdbuf(m_Text.rdbuf()))
  {
  }
  ~BasicCaptureStream() { m_Stream.rdbuf(m_Old); }
  BasicCaptureStream(const BasicCaptureStream &) = delete;
  BasicCaptureStream &operator=(const BasicCaptureStream &) = delete;

  std::basic_string<T_Char> text() const { return m_Text.str(); }
  // Returns the text captured so far and starts afresh.
  std::basic_string<T_Char> take()
  {
    std::basic_string<T_Char> t = m_Text.str();
    m_Text.str(std::basic_string<T_Char>());
    return t;
  }

private:
  std::basic_ostream<T_Char> &m_Stream;
  std::basic_ostringstream<T_Char> m_Text;
  std::basic_streambuf<T_Char> *m_Old;
};

typedef BasicCaptureStream<char> CaptureStream;

// A disk that fills up, for the process and while alive: no regular file
// may grow past `bytes`, and a write beyond fails with EFBIG ("File too
// large") as a full disk fails with ENOSPC.  Writers meet it in the middle
// of their output, the case a test of their failure path needs.
class FileSizeLimit
{
public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    m_Signal = signal(SIGXFSZ, SIG_IGN); // the error, not the signal
    getrlimit(RLIMIT_FSIZE, &m_Old);
    rlimit limit = m_Old;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &m_Old);
    signal(SIGXFSZ, m_Signal);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
  rlimit m_Old;
  void (*m_Signal)(int);
};

// The id of a process that has ended (a child that exited at once and was
// reaped), as names that carry a process id hold it.
inline std::string endedProcessId()
{
  const pid_t child = fork();
  if (child == 0) {
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return std::to_string(long(child));
}

// The changes of a folder's entries while the object lives (inotify, not
// into its sub-folders): each as "<change> <name>", in order, the change one
// of "created", "removed", "written", "closed after writing", "moved in",
// "moved out", "attributes".  Reading is no change.
class FolderChanges
{
public:
  explicit FolderChanges(const std::string &folder) : m_Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
  {
    const uint32_t mask =
        IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
    if (m_Fd < 0 || inotify_add_watch(m_Fd, folder.c_str(), mask) < 0) {
      ADD_FAILURE() << "cannot watch the folder " << folder;
    }
  }
  ~FolderChanges()
  {
    if (m_Fd >= 0) {
      close(m_Fd);
    }
  }
  FolderChanges(const FolderChanges &) = delete;
  FolderChanges &operator=(const FolderChanges &) = delete;

  // The changes since the last call.
  std::vector<std::string> take()
  {
    std::vector<std::string> changes;
    alignas(struct inotify_event) char buffer[65536];
    for (ssize_t n; m_Fd >= 0 && (n = read(m_Fd, buffer, sizeof(buffer))) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const struct inotify_event *e = reinterpret_cast<const struct inotify_event *>(buffer + at);
        at += ssize_t(sizeof(struct inotify_event) + e->len);
        const std::string name = e->len > 0 ? std::string(e->name) : std::string();
        const std::pair<uint32_t, const char *> kinds[] = {
            {IN_CREATE, "created"},       {IN_DELETE, "removed"},
            {IN_MODIFY, "written"},       {IN_CLOSE_WRITE, "closed after writing"},
            {IN_MOVED_FROM, "moved out"}, {IN_MOVED_TO, "moved in"},
            {IN_ATTRIB, "attributes"}};
        for (const auto &k : kinds) {
          if ((e->mask & k.first) != 0) {
            changes.push_back(std::string(k.second) + " " + name);
          }
        }
        if ((e->mask & IN_Q_OVERFLOW) != 0) {
          changes.push_back("overflow");
        }
      }
    }
    return changes;
  }

private:
  int m_Fd;
};

// Sets an environment variable for the lifetime of the object (null value:
// unset), then restores it.
class ScopedEnv
{
public:
  ScopedEnv(const char *name, const char *value) : m_Name(name)
  {
    const char *old = getenv(name);
    m_HadValue = old != nullptr;
    if (m_HadValue) {
      m_Old = old;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv()
  {
    if (m_HadValue) {
      setenv(m_Name.c_str(), m_Old.c_str(), 1);
    } else {
      unsetenv(m_Name.c_str());
    }
  }

private:
  std::string m_Name;
  std::string m_Old;
  bool m_HadValue;
};

// Sets or clears the immutable flag of `path` (a file or a folder): nothing
// can then remove it, nor an entry in it.  False where the file system or
// the user cannot.
inline bool setImmutable(const std::string &path, bool immutable)
{
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int flags = 0;
  bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (set) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (fd >= 0) {
    close(fd);
  }
  return set;
}

} // namespace LibOrnTest
