#include "libcore/UserSettingsFile.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/CppHelpers/Strings.h"
#include "LibOrn/System/FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::yellow;

namespace {

// The program writes a few hundred bytes; a file past this size is not one
// of its settings files, and is not read into memory.
const long long c_MaxBytes = 1 << 20;

// Damaged copies kept beside the file before the next damage stays where it
// is: far more than any user keeps before looking at them.
const int c_MaxDamagedCopies = 1000;

struct t_Content
{
  bool exists = false;
  std::vector<std::string> lines; // without their line feeds
  std::string fault;              // empty for a sound file
};

// A line's text: without the carriage return of a CR LF line end (or of a
// last line that ends in one), which is no part of its value.
std::string textOf(const std::string &line)
{
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// A key ends at the first blank or tab of its line; its value is what
// follows that one separator.
size_t separatorOf(const std::string &text)
{
  return text.find_first_of(" \t");
}

std::string keyOf(const std::string &line)
{
  const std::string text = textOf(line);
  return text.substr(0, separatorOf(text));
}

// A byte no text editor writes: the file is binary or was overwritten.  A
// carriage return is one too, but for the one of a line end.
std::string byteFault(const std::string &line, size_t number)
{
  for (unsigned char c : textOf(line)) {
    if (c == 0) {
      return "line " + std::to_string(number) + " holds a NUL byte";
    }
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "0x%02x", unsigned(c));
      return "line " + std::to_string(number) + " holds the control byte " + hex;
    }
  }
  return std::string();
}

// A line that is not "key value": cut short by a failed write, or edited by
// hand into something no run can read.
std::string shapeFault(const std::string &line, size_t number)
{
  const std::string text = textOf(line);
  if (text.find_first_not_of(" \t") == std::string::npos) {
    return std::string(); // a blank line holds nothing
  }
  if (text[0] == ' ' || text[0] == '\t') {
    return "line " + std::to_string(number) + " has no key (it starts with a " +
           (text[0] == ' ' ? "blank" : "tab") + ")";
  }
  if (separatorOf(text) == std::string::npos) {
    return "line " + std::to_string(number) + " is cut short (a key without a value)";
  }
  return std::string();
}

// Whether `line` is written for `key`, sound or not: it starts with the key,
// followed by the end of the line, a separator or a control byte (which no
// key holds).
bool isLineOf(const std::string &line, const std::string &key)
{
  if (key.empty() || line.compare(0, key.size(), key) != 0) {
    return false;
  }
  if (line.size() == key.size()) {
    return true;
  }
  const unsigned char next = static_cast<unsigned char>(line[key.size()]);
  return next == ' ' || next < 0x20 || next == 0x7f;
}

// Reads the whole file; what is not a regular file of a sound size is a
// fault, and so is an error while reading.
t_Content readBytes(const std::string &path, std::string &bytes)
{
  t_Content c;
  // Non-blocking, so that a pipe put in the file's place cannot stall the
  // start; a regular file reads the same either way.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    c.exists = errno != ENOENT;
    if (c.exists) {
      c.fault = std::string("cannot be opened: ") + std::strerror(errno);
    }
    return c;
  }
  c.exists = true;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    c.fault = std::string("cannot be read: ") + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    c.fault = "is a folder, not a file";
  } else if (!S_ISREG(st.st_mode)) {
    c.fault = "is not a regular file";
  } else if (st.st_size > c_MaxBytes) {
    c.fault = "is larger than 1 MiB";
  }
  char buffer[4096];
  while (c.fault.empty()) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      c.fault = std::string("cannot be read: ") + std::strerror(errno);
    } else if (n == 0) {
      break;
    } else if ((bytes.size() + size_t(n)) > size_t(c_MaxBytes)) {
      c.fault = "is larger than 1 MiB";
    } else {
      bytes.append(buffer, size_t(n));
    }
  }
  close(fd);
  return c;
}

t_Content readContent(const std::string &path)
{
  std::string bytes;
  t_Content c = readBytes(path, bytes);
  size_t start = 0;
  while (c.fault.empty() && start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      end = bytes.size(); // a last line without its line feed
    }
    c.lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  // Binary content is named as such before any line of it is judged.
  for (size_t i = 0; i < c.lines.size() && c.fault.empty(); ++i) {
    c.fault = byteFault(c.lines[i], i + 1);
  }
  for (size_t i = 0; i < c.lines.size() && c.fault.empty(); ++i) {
    c.fault = shapeFault(c.lines[i], i + 1);
  }
  return c;
}

std::string joinLines(const std::vector<std::string> &lines)
{
  std::string text;
  for (const std::string &line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// An exclusive lock on the lock file beside the settings file, held for the
// object's life.  Every run locks the same file, so reading, merging and
// replacing the settings file happen one run at a time.
class ScopedLock
{
public:
  explicit ScopedLock(const std::string &path) : m_Fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
  {
    while (m_Fd >= 0 && flock(m_Fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int e = errno;
        close(m_Fd);
        m_Fd = -1;
        errno = e;
      }
    }
    m_Error = m_Fd < 0 ? errno : 0;
  }
  ~ScopedLock()
  {
    if (m_Fd >= 0) {
      close(m_Fd); // releases the lock
    }
  }
  ScopedLock(const ScopedLock &) = delete;
  ScopedLock &operator=(const ScopedLock &) = delete;

  bool held() const { return m_Fd >= 0; }
  int error() const { return m_Error; }

private:
  int m_Fd;
  int m_Error = 0;
};

} // namespace

UserSettingsFile::UserSettingsFile(std::string path) : m_Path(std::move(path))
{
  const std::string name = m_Path.substr(m_Path.rfind('/') + 1);
  m_NoFile = name.empty() || name == "." || name == "..";
}

void UserSettingsFile::load()
{
  if (m_Loaded) {
    return;
  }
  m_Loaded = true;
  if (m_NoFile) {
    return;
  }
  t_Content c = readContent(m_Path);
  if (!c.fault.empty() && m_KeepUnchanged) {
    const std::string kept = readKeptKeys(c.lines);
    std::cerr << yellow << "[settings] '" << m_Path << "' is damaged: " << c.fault
              << "; the defaults are used" << (kept.empty() ? std::string() : " but for " + kept + ",")
              << " and the file is left as it is" << gray << std::endl;
    return;
  } else if (!c.fault.empty()) {
    // Another run may be replacing the file right now: look again under the
    // lock before setting anything aside.  Without a lock (a read-only
    // folder) the file cannot be moved anyway; the attempt is reported.
    ScopedLock lock(m_Path + ".lock");
    c = readContent(m_Path);
    if (!c.fault.empty()) {
      setAside(c.fault);
      c.lines.clear();
    }
  }
  for (const std::string &line : c.lines) {
    const std::string text = textOf(line);
    const size_t separator = separatorOf(text);
    if (separator != std::string::npos && separator > 0) {
      m_Known.emplace(text.substr(0, separator), text.substr(separator + 1)); // the first occurrence wins
    }
  }
}

std::string UserSettingsFile::readKeptKeys(const std::vector<std::string> &lines)
{
  std::string read;
  for (const std::string &key : m_KeptKeys) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!isLineOf(lines[i], key)) {
        continue;
      }
      // The first line of the key decides, as in a sound file.
      const std::string text = textOf(lines[i]);
      const std::string fault = byteFault(lines[i], i + 1);
      if (!fault.empty()) {
        m_Unreadable[key] = fault + " ('" + LibOrn::CppHelpers::visibleText(text) + "')";
      } else {
        // A key without a value is there, and its value is empty.
        m_Known[key] = text.size() == key.size() ? std::string() : text.substr(key.size() + 1);
      }
      read += (read.empty() ? "" : ", ") + key + " (line " + std::to_string(i + 1) + ")";
      break;
    }
  }
  return read;
}

std::string UserSettingsFile::unreadable(const std::string &key)
{
  load();
  auto found = m_Unreadable.find(key);
  return found == m_Unreadable.end() ? std::string() : found->second;
}

std::string UserSettingsFile::value(const std::string &key)
{
  load();
  for (const auto &kv : m_Pending) {
    if (kv.first == key) {
      return kv.second;
    }
  }
  auto known = m_Known.find(key);
  return known == m_Known.end() ? std::string() : known->second;
}

bool UserSettingsFile::has(const std::string &key)
{
  load();
  for (const auto &kv : m_Pending) {
    if (kv.first == key) {
      return true;
    }
  }
  return m_Known.count(key) != 0;
}

void UserSettingsFile::set(const std::string &key, const std::string &value)
{
  for (auto &kv : m_Pending) {
    if (kv.first == key) {
      kv.second = value;
      return;
    }
  }
  m_Pending.emplace_back(key, value);
}

bool UserSettingsFile::currentLines(std::vector<std::string> &lines)
{
  t_Content c = readContent(m_Path);
  if (!c.fault.empty()) {
    if (!setAside(c.fault)) {
      return false;
    }
    c.lines.clear();
  }
  lines = c.lines;
  return true;
}

bool UserSettingsFile::setAside(const std::string &fault)
{
  // Each damage gets a name of its own: an older copy holds the data of an
  // earlier damage, and anything else of such a name is the user's.
  std::string copy;
  int error = EEXIST;
  for (int n = 1; n <= c_MaxDamagedCopies && error == EEXIST; ++n) {
    copy = m_Path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
    error = LibOrn::System::File::renameNoReplace(m_Path, copy);
  }
  const std::string head = "[settings] '" + m_Path + "' is damaged: " + fault + "; the defaults are used";
  if (error == 0) {
    std::cerr << yellow << head << " and the damaged file is kept as '" << copy << "'" << gray << std::endl;
  } else {
    const std::string why = error == EEXIST
                                ? "every name from '" + m_Path + ".damaged' to '" + copy + "' is taken"
                                : std::string(std::strerror(error));
    std::cerr << yellow << head << " (it cannot be set aside: " << why << ")" << gray << std::endl;
  }
  return error == 0;
}

bool UserSettingsFile::save()
{
  if (m_NoFile || m_KeepUnchanged) {
    m_Pending.clear();
  }
  if (m_Pending.empty()) {
    return true;
  }
  load(); // the starting point, when nothing was read before
  ScopedLock lock(m_Path + ".lock");
  if (!lock.held()) {
    std::cerr << yellow << "[settings] '" << m_Path
              << "' not saved: its lock file cannot be used: " << std::strerror(lock.error()) << gray
              << std::endl;
    return false;
  }
  std::vector<std::string> lines;
  if (!currentLines(lines)) {
    // Written over, the damaged file would be lost.
    std::cerr << yellow << "[settings] '" << m_Path << "' not saved: the damaged file stays in its place"
              << gray << std::endl;
    return false;
  }
  bool modified = false;
  for (const auto &kv : m_Pending) {
    auto line =
        std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return keyOf(l) == kv.first; });
    auto known = m_Known.find(kv.first);
    if (line != lines.end() && known != m_Known.end() && known->second == kv.second) {
      continue; // unchanged by this run: whatever another run stored stands
    }
    const std::string text = kv.first + " " + kv.second;
    if (line == lines.end()) {
      lines.push_back(text);
      modified = true;
    } else if (*line != text) {
      *line = text;
      modified = true;
    }
  }
  if (modified && !LibOrn::System::File::replaceFileContent(m_Path, joinLines(lines))) {
    const int error = errno;
    std::cerr << yellow << "[settings] '" << m_Path << "' not saved: " << std::strerror(error)
              << "; the previous file is kept" << gray << std::endl;
    return false;
  }
  for (const auto &kv : m_Pending) {
    m_Known[kv.first] = kv.second;
  }
  m_Pending.clear();
  return true;
}
