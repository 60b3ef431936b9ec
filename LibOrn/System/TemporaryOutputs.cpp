#include "LibOrn/System/TemporaryOutputs.h"

#include "LibOrn/System/File.h"
#include "LibOrn/System/TemporaryNames.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cerrno>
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

typedef std::chrono::steady_clock t_Clock;

// Recursive: a folder writer's steps (publishFolder) remove what they
// registered while the lock is theirs.  Timed: the deadline waits for a
// rename under way, not for one that hangs.  Never destroyed, nor the
// registry: the deadline may come while the process exits.
std::recursive_timed_mutex &registryLock()
{
  static std::recursive_timed_mutex *s_Lock = new std::recursive_timed_mutex;
  return *s_Lock;
}

typedef std::lock_guard<std::recursive_timed_mutex> t_Locked;

// A rename or an exchange takes microseconds; a folder published by hand
// (renamed aside, then into place) a few system calls more.
const std::chrono::milliseconds c_DeadlineWait(250);

enum e_Entry
{
  e_Temporary,  // a temporary: removed whole
  e_Published,  // an output put in place under a hold: `older` comes back
  e_MadeFolder, // a folder made for an output: removed when empty
};

struct t_Entry
{
  e_Entry kind;
  std::string path;
  std::string older; // e_Published: what bore the name before (empty: nothing)
  bool held;         // e_MadeFolder: its output landed under a hold
};

std::vector<t_Entry> &registry()
{
  static std::vector<t_Entry> *s_Registered = new std::vector<t_Entry>;
  return *s_Registered;
}

// A HeldPublications lives.
bool s_Holding = false;

std::vector<t_Entry>::iterator findLocked(e_Entry kind, const std::string &path)
{
  std::vector<t_Entry> &r = registry();
  return std::find_if(r.begin(), r.end(), [&](const t_Entry &e) { return e.kind == kind && e.path == path; });
}

void forgetLocked(e_Entry kind, const std::string &path)
{
  const auto it = findLocked(kind, path);
  if (it != registry().end()) {
    registry().erase(it);
  }
}

// `path` lies in a temporary folder under way: a file put in place there is
// part of that folder's output, not an output of its own.
bool insideTemporaryLocked(const std::string &path)
{
  for (const t_Entry &e : registry()) {
    if (e.kind == e_Temporary && path.size() > e.path.size() && path[e.path.size()] == '/' &&
        path.compare(0, e.path.size(), e.path) == 0) {
      return true;
    }
  }
  return false;
}

// ---- Removal ---------------------------------------------------------------

// Writers nest their folders a level or two deep; deeper is not theirs.
const int c_MaxDepth = 16;
// Each pass over a folder reads it again from the start (entries removed
// meanwhile may hide others from a reading); one that removes nothing ends
// it, and so does this many, whatever keeps appearing in it.
const int c_MaxPasses = 64;
const size_t c_PathBytes = 4096;

// Appends `text` to the text of `size` bytes in `buffer`, cut to fit.
void appendText(char *buffer, size_t &length, size_t size, const char *text)
{
  for (; *text != '\0' && length + 1 < size; ++text) {
    buffer[length++] = *text;
  }
  buffer[length] = '\0';
}

// One removal of a name with everything under it, on buffers of its own:
// the deadline's may not allocate.
struct t_Removal
{
  t_Clock::time_point until = t_Clock::time_point::max();
  char path[c_PathBytes]; // of the entry being removed
  size_t length = 0;
  int left = 0;            // entries that resisted (not counting the folders they keep)
  char first[c_PathBytes]; // the first of them
  const char *reason = ""; // why it stays
  bool outOfTime = false;

  explicit t_Removal(const char *name)
  {
    path[0] = first[0] = '\0';
    appendText(path, length, sizeof(path), name);
  }
  bool expired()
  {
    outOfTime = outOfTime || (until != t_Clock::time_point::max() && t_Clock::now() > until);
    return outOfTime;
  }
  // The entry being removed stays, for `why`; false.
  bool resisted(const char *why)
  {
    if (left++ == 0) {
      size_t n = 0;
      appendText(first, n, sizeof(first), path);
      reason = why;
    }
    return false;
  }
  bool resistedErrno(int error) { return resisted(strerrordesc_np(error)); }
};

// What an unlink or rmdir returned: true when the entry is gone (also when
// it went meanwhile).
bool gone(int result, t_Removal &r)
{
  return result == 0 || errno == ENOENT || r.resistedErrno(errno);
}

// Removes `name` under the folder `dir` (AT_FDCWD: the working folder): a
// file or a link, or a folder with everything in it.  A mount point (another
// file system, or a folder of the user's bind-mounted there, from the same
// file system too) is not the output's: it stays with everything in it.
// Through the system's calls alone.  True when it is gone; what stays is
// counted in `r`.
bool removeEntry(int dir, const char *name, int depth, unsigned char type, t_Removal &r)
{
  if (r.expired()) {
    return r.resisted("the removal ran out of time");
  }
  // A folder's reading tells the kind of most entries: a file or a link is
  // removed without asking its kind again (a folder of thousands of slices
  // goes in half the calls).
  if (type != DT_DIR && type != DT_UNKNOWN) {
    return gone(unlinkat(dir, name, 0), r);
  }
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT || r.resistedErrno(errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    return gone(unlinkat(dir, name, 0), r);
  }
  if (depth >= c_MaxDepth) {
    return r.resisted("it is nested deeper than an output's folders");
  }
  const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT || r.resistedErrno(errno);
  }
  // Asked of the folder opened, not of its name: a mount made between the
  // two is seen too.
  if (isMountRoot(fd)) {
    close(fd);
    return r.resisted("it is a mount point");
  }
  // What each pass leaves is counted anew: the next one visits it again.
  const int leftBefore = r.left;
  const size_t length = r.length;
  bool removedAny = true;
  for (int pass = 0; removedAny && pass < c_MaxPasses && !r.outOfTime; ++pass) {
    removedAny = false;
    r.left = leftBefore;
    lseek(fd, 0, SEEK_SET);
    alignas(struct dirent64) char buffer[8192];
    for (ssize_t n; !r.outOfTime && (n = getdents64(fd, buffer, sizeof(buffer))) > 0;) {
      for (ssize_t at = 0; at < n && !r.outOfTime;) {
        const struct dirent64 *e = reinterpret_cast<const struct dirent64 *>(buffer + at);
        at += e->d_reclen;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
          continue;
        }
        appendText(r.path, r.length, sizeof(r.path), "/");
        appendText(r.path, r.length, sizeof(r.path), e->d_name);
        removedAny = removeEntry(fd, e->d_name, depth + 1, e->d_type, r) || removedAny;
        r.length = length;
        r.path[length] = '\0';
      }
    }
  }
  close(fd);
  if (unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT) {
    return true;
  }
  // A folder that keeps what resisted in it is not counted again.
  if ((errno == ENOTEMPTY || errno == EEXIST) && r.left > leftBefore) {
    return false;
  }
  return r.outOfTime ? r.resisted("the removal ran out of time") : r.resistedErrno(errno);
}

// Names what `r` left of `name`, in yellow, on one line.
void reportLeft(const char *name, const t_Removal &r)
{
  if (r.left == 0) {
    return;
  }
  char line[3 * c_PathBytes];
  size_t n = 0;
  appendText(line, n, sizeof(line), "\033[33m[outputs] '");
  appendText(line, n, sizeof(line), name);
  if (std::strcmp(name, r.first) != 0) {
    appendText(line, n, sizeof(line), "' stays: '");
    appendText(line, n, sizeof(line), r.first);
  }
  appendText(line, n, sizeof(line), "' cannot be removed (");
  appendText(line, n, sizeof(line), r.reason);
  appendText(line, n, sizeof(line), ")");
  if (r.left > 1) {
    char count[16];
    size_t c = sizeof(count) - 1;
    count[c] = '\0';
    for (int v = r.left - 1; v > 0 || c == sizeof(count) - 1; v /= 10) {
      count[--c] = char('0' + v % 10);
    }
    appendText(line, n, sizeof(line), ", nor can ");
    appendText(line, n, sizeof(line), count + c);
    appendText(line, n, sizeof(line), r.left > 2 ? " other entries in it" : " other entry in it");
  }
  appendText(line, n, sizeof(line), "\033[37m\n");
  writeAll(STDERR_FILENO, line, n);
}

// Removes `name` whole by `until`, naming what stays; true when it is gone.
bool removeNamed(const char *name, t_Clock::time_point until)
{
  t_Removal r(name);
  r.until = until;
  const bool removed = removeEntry(AT_FDCWD, name, 0, DT_UNKNOWN, r);
  reportLeft(name, r);
  return removed;
}

// Takes the held output `e` away again: what bore its name before comes
// back (exchanged, or the new output removed first on a file system
// without the exchange), or the new output goes.
void putBack(const t_Entry &e, t_Clock::time_point until)
{
  if (e.older.empty()) {
    removeNamed(e.path.c_str(), until);
    return;
  }
  if (renameat2(AT_FDCWD, e.older.c_str(), AT_FDCWD, e.path.c_str(), RENAME_EXCHANGE) == 0) {
    removeNamed(e.older.c_str(), until);
    return;
  }
  if (removeNamed(e.path.c_str(), until)) {
    rename(e.older.c_str(), e.path.c_str());
  }
}

// Unregisters the held outputs and the folders made for them.
void dropHeldLocked()
{
  std::vector<t_Entry> &r = registry();
  r.erase(std::remove_if(
              r.begin(), r.end(),
              [](const t_Entry &e) { return e.kind == e_Published || (e.kind == e_MadeFolder && e.held); }),
          r.end());
}

// Takes away the held outputs, newest first, and then the folders made for
// them that are empty.
void revokeHeldLocked()
{
  std::vector<t_Entry> &r = registry();
  for (auto e = r.rbegin(); e != r.rend(); ++e) {
    if (e->kind == e_Published) {
      putBack(*e, t_Clock::time_point::max());
    }
  }
  for (auto e = r.rbegin(); e != r.rend(); ++e) {
    if (e->kind == e_MadeFolder && e->held) {
      rmdir(e->path.c_str());
    }
  }
  dropHeldLocked();
}

} // namespace

int makeTemporaryFile(std::string &pattern, int suffixLength)
{
  const t_Locked lock(registryLock());
  const int fd = mkstemps(&pattern[0], suffixLength);
  if (fd >= 0) {
    registry().push_back({e_Temporary, pattern, std::string(), false});
  }
  return fd;
}

bool makeTemporaryFolder(std::string &pattern)
{
  const t_Locked lock(registryLock());
  if (mkdtemp(&pattern[0]) == nullptr) {
    return false;
  }
  registry().push_back({e_Temporary, pattern, std::string(), false});
  return true;
}

int renameTemporary(const std::string &temporary, const std::string &target)
{
  const t_Locked lock(registryLock());
  const bool hold = s_Holding && !insideTemporaryLocked(target);
  // The regular file it replaces stays, linked under a temporary name of
  // the target, until the hold is decided (without a link to be had, the
  // held output goes alone).
  std::string older;
  struct stat st;
  if (hold && lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    older = temporaryPrefix(target, "tmp") + "XXXXXX";
    const int fd = mkstemp(&older[0]);
    if (fd >= 0) {
      close(fd);
      unlink(older.c_str());
      if (link(target.c_str(), older.c_str()) != 0) {
        older.clear();
      }
    } else {
      older.clear();
    }
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    if (!older.empty()) {
      unlink(older.c_str());
    }
    errno = error;
    return -1;
  }
  forgetLocked(e_Temporary, temporary);
  if (hold) {
    registry().push_back({e_Published, target, older, true});
  }
  return 0;
}

void publishExclusively(const std::function<void()> &publish)
{
  const t_Locked lock(registryLock());
  publish();
}

bool holdPublished(const std::string &target, const std::string &older)
{
  const t_Locked lock(registryLock());
  if (!s_Holding) {
    return false;
  }
  forgetLocked(e_Temporary, older);
  registry().push_back({e_Published, target, older, true});
  return true;
}

bool removeTemporary(const std::string &temporary)
{
  if (temporary.empty()) {
    return true;
  }
  const bool removed = removeNamed(temporary.c_str(), t_Clock::time_point::max());
  forgetTemporary(temporary);
  return removed;
}

void forgetTemporary(const std::string &temporary)
{
  const t_Locked lock(registryLock());
  forgetLocked(e_Temporary, temporary);
}

namespace {

std::vector<std::string> namesUnderWay(e_Entry kind)
{
  const t_Locked lock(registryLock());
  std::vector<std::string> names;
  for (const t_Entry &e : registry()) {
    if (e.kind == kind) {
      names.push_back(e.path);
    }
  }
  return names;
}

} // namespace

std::vector<std::string> temporariesUnderWay()
{
  return namesUnderWay(e_Temporary);
}

std::vector<std::string> outputFoldersUnderWay()
{
  return namesUnderWay(e_MadeFolder);
}

// ---- OutputFolders ------------------------------------------------------------

OutputFolders::~OutputFolders()
{
  removeEmpty();
}

void OutputFolders::makeAbove(const std::string &file)
{
  const size_t slash = file.find_last_of('/');
  if (slash == std::string::npos || slash == 0) {
    return; // the working folder, or the root
  }
  const std::string folder = file.substr(0, slash);
  // The folders from the outermost one down, each made or found.
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!part.empty() && part.back() != '/') {
      const t_Locked lock(registryLock());
      if (mkdir(part.c_str(), 0777) == 0) {
        registry().push_back({e_MadeFolder, part, std::string(), false});
        m_Made.push_back(part);
      } else {
        const int error = errno;
        struct stat st;
        if (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
          // A file in the way is no folder to go into.
          throw LibOrn::Errors::Fatal("cannot create the folder '%s': %s", folder.c_str(),
                                      strerrordesc_np(error == EEXIST ? ENOTDIR : error));
        }
      }
    }
    if (end == std::string::npos) {
      break;
    }
  }
}

void OutputFolders::landed()
{
  const t_Locked lock(registryLock());
  for (const std::string &folder : m_Made) {
    const auto it = findLocked(e_MadeFolder, folder);
    if (it == registry().end()) {
      continue;
    }
    if (s_Holding) {
      it->held = true;
    } else {
      registry().erase(it);
    }
  }
  m_Made.clear();
}

void OutputFolders::removeEmpty()
{
  const t_Locked lock(registryLock());
  for (auto f = m_Made.rbegin(); f != m_Made.rend(); ++f) {
    rmdir(f->c_str());
    forgetLocked(e_MadeFolder, *f);
  }
  m_Made.clear();
}

// ---- HeldPublications ---------------------------------------------------------

HeldPublications::HeldPublications()
{
  const t_Locked lock(registryLock());
  s_Holding = true;
}

HeldPublications::~HeldPublications()
{
  if (!m_Decided) {
    revoke();
  }
}

void HeldPublications::keep()
{
  std::vector<std::string> older;
  {
    const t_Locked lock(registryLock());
    std::vector<t_Entry> &r = registry();
    for (const t_Entry &e : r) {
      if (e.kind == e_Published && !e.older.empty()) {
        older.push_back(e.older);
      }
    }
    dropHeldLocked();
    // Removed below, outside the lock, as any temporary.
    for (const std::string &name : older) {
      r.push_back({e_Temporary, name, std::string(), false});
    }
    s_Holding = false;
    m_Decided = true;
  }
  for (const std::string &name : older) {
    removeTemporary(name);
  }
}

void HeldPublications::revoke()
{
  const t_Locked lock(registryLock());
  revokeHeldLocked();
  s_Holding = false;
  m_Decided = true;
}

void removeTemporariesForGood(t_Clock::time_point until)
{
  // Never unlocked: the process ends next, and no writer may rename or make
  // a temporary meanwhile.  A rename that hangs (a lost network folder)
  // would hold the end for ever: past the wait nothing is removed, for the
  // publication under way may have set the older output aside under a
  // temporary name.  What stays is the next run's to clear up, and an
  // older output set aside comes back then.
  if (!registryLock().try_lock_until(std::min(until, t_Clock::now() + c_DeadlineWait))) {
    return;
  }
  const std::vector<t_Entry> &r = registry();
  for (auto e = r.rbegin(); e != r.rend(); ++e) {
    if (e->kind == e_Published) {
      putBack(*e, until);
    }
  }
  for (const t_Entry &e : r) {
    if (e.kind == e_Temporary) {
      removeNamed(e.path.c_str(), until);
    }
  }
  for (auto e = r.rbegin(); e != r.rend(); ++e) {
    if (e->kind == e_MadeFolder) {
      rmdir(e->path.c_str());
    }
  }
}

} // namespace File
} // namespace System
} // namespace LibOrn
