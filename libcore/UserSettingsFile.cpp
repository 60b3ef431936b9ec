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

const char *const c_ByteOrderMark = "\xEF\xBB\xBF";

typedef UserSettingsFile::t_Fault t_Fault;

t_Fault faultOf(UserSettingsFile::e_Fault kind, std::vector<std::string> values = {})
{
  t_Fault f;
  f.kind = kind;
  f.values = std::move(values);
  return f;
}

struct t_Content
{
  bool exists = false;
  // Every line of the file is in `lines`: false when it could not be
  // opened or read whole, or is in another encoding.
  bool whole = true;
  std::vector<std::string> lines; // without their line ends
  t_Fault fault;                  // empty for a sound file
};

// A line's text: without the carriage return of a CR LF line end (or of a
// last line that ends in one), which is no part of its value.
std::string textOf(const std::string &line)
{
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

bool isBlank(char c)
{
  return c == ' ' || c == '\t';
}

// A key starts after the blanks and tabs that begin its line and ends at
// the first blank or tab after it; its value is what follows that one
// separator.  False for a line with no separator after its key.
bool entryOf(const std::string &line, std::string &key, std::string &value)
{
  const std::string text = textOf(line);
  const size_t start = text.find_first_not_of(" \t");
  const size_t separator = start == std::string::npos ? start : text.find_first_of(" \t", start);
  if (separator == std::string::npos) {
    return false;
  }
  key = text.substr(start, separator - start);
  value = text.substr(separator + 1);
  return true;
}

std::string keyOf(const std::string &line)
{
  std::string key, value;
  return entryOf(line, key, value) ? key : std::string();
}

std::string hexOf(unsigned char byte)
{
  char hex[8];
  std::snprintf(hex, sizeof(hex), "0x%02x", unsigned(byte));
  return hex;
}

// A byte no text editor writes: the file is binary or was overwritten.  A
// carriage return is one too, but for the one of a line end.
t_Fault byteFault(const std::string &line, size_t number)
{
  for (unsigned char c : textOf(line)) {
    if (c == 0) {
      return faultOf(UserSettingsFile::e_NulByte, {std::to_string(number)});
    }
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      return faultOf(UserSettingsFile::e_ControlByte, {std::to_string(number), hexOf(c)});
    }
  }
  return t_Fault();
}

// A line that is not "key value": cut short by a failed write, or edited by
// hand into something no run can read.
t_Fault shapeFault(const std::string &line, size_t number)
{
  const std::string text = textOf(line);
  std::string key, value;
  if (text.find_first_not_of(" \t") == std::string::npos || entryOf(text, key, value)) {
    return t_Fault(); // a blank line holds nothing
  }
  return faultOf(UserSettingsFile::e_CutShort, {std::to_string(number)});
}

bool isKeyByte(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Where the key starts in a line written for `key`, sound or not: after
// blanks, tabs, control bytes and byte-order marks, followed by anything but
// a byte of a longer key.  npos when the line is not one of the key's.
size_t keyPlace(const std::string &text, const std::string &key)
{
  size_t at = 0;
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c <= 0x20 || c == 0x7f) {
      ++at;
    } else if (text.compare(at, 3, c_ByteOrderMark) == 0) {
      at += 3;
    } else {
      break;
    }
  }
  const size_t next = at + key.size();
  if (key.empty() || text.compare(at, key.size(), key) != 0 ||
      (next < text.size() && isKeyByte(text[next]))) {
    return std::string::npos;
  }
  return at;
}

// The character at `at` as a message shows it: a printable ASCII character
// in quotes, else its bytes (a UTF-8 sequence whole) in hexadecimal.
std::string characterAt(const std::string &text, size_t at)
{
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead > 0x20 && lead < 0x7f) {
    return std::string("'") + text[at] + "'";
  }
  std::string shown = hexOf(lead);
  for (size_t i = at + 1; lead >= 0xc0 && i < text.size() && i < at + 4; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0) != 0x80) {
      break;
    }
    shown += " " + hexOf(next);
  }
  return shown;
}

// The first line written for a key that a run must not lose.
struct t_KeptLine
{
  bool found = false;
  size_t number = 0;  // from 1
  std::string value;  // when it can be read (a key without a value: empty)
  t_Fault unreadable; // why it cannot, with the line escaped
};

t_KeptLine keptLine(const std::vector<std::string> &lines, const std::string &key)
{
  t_KeptLine k;
  for (size_t i = 0; i < lines.size() && !k.found; ++i) {
    const std::string text = textOf(lines[i]);
    const size_t at = keyPlace(text, key);
    if (at == std::string::npos) {
      continue;
    }
    k.found = true;
    k.number = i + 1;
    const std::string number = std::to_string(k.number);
    const size_t next = at + key.size();
    k.unreadable = byteFault(text, k.number);
    const size_t start = text.find_first_not_of(" \t");
    if (k.unreadable.empty() && start != at) {
      std::string bytes;
      for (size_t b = start; b < at; ++b) {
        bytes += (bytes.empty() ? "" : " ") + hexOf(static_cast<unsigned char>(text[b]));
      }
      k.unreadable = faultOf(UserSettingsFile::e_BeforeTheKey, {number, bytes});
    }
    if (k.unreadable.empty() && next < text.size() && !isBlank(text[next])) {
      k.unreadable = faultOf(UserSettingsFile::e_AfterTheKey, {number, characterAt(text, next)});
    }
    if (k.unreadable.empty()) {
      k.value = next < text.size() ? text.substr(next + 1) : std::string();
    } else {
      k.unreadable.line = LibOrn::CppHelpers::visibleText(text);
    }
  }
  return k;
}

// UTF-16 or UTF-32 text, by its byte-order mark or by the NUL bytes that
// every ASCII character of it brings: the lines of such a file cannot be
// read as this program writes them.  Null for any other text.
const char *otherEncoding(const std::string &bytes)
{
  unsigned char b[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < 4 && i < bytes.size(); ++i) {
    b[i] = static_cast<unsigned char>(bytes[i]);
  }
  const bool four = bytes.size() >= 4;
  if (four && ((b[0] == 0xff && b[1] == 0xfe && b[2] == 0 && b[3] == 0) ||
               (b[0] == 0 && b[1] == 0 && b[2] == 0xfe && b[3] == 0xff) ||
               (b[0] != 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) ||
               (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] != 0))) {
    return "UTF-32";
  }
  if ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff) ||
      (four && ((b[0] != 0 && b[1] == 0 && b[2] != 0 && b[3] == 0) ||
                (b[0] == 0 && b[1] != 0 && b[2] == 0 && b[3] != 0)))) {
    return "UTF-16";
  }
  return nullptr;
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
      c.fault = faultOf(UserSettingsFile::e_CannotOpen, {std::strerror(errno)});
      c.whole = false;
    }
    return c;
  }
  c.exists = true;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    c.fault = faultOf(UserSettingsFile::e_CannotRead, {std::strerror(errno)});
  } else if (S_ISDIR(st.st_mode)) {
    c.fault = faultOf(UserSettingsFile::e_Folder); // which holds no line
  } else if (!S_ISREG(st.st_mode)) {
    c.fault = faultOf(UserSettingsFile::e_NotRegular);
  } else if (st.st_size > c_MaxBytes) {
    c.fault = faultOf(UserSettingsFile::e_TooLarge);
  }
  char buffer[4096];
  while (c.fault.empty()) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      c.fault = faultOf(UserSettingsFile::e_CannotRead, {std::strerror(errno)});
    } else if (n == 0) {
      break;
    } else if ((bytes.size() + size_t(n)) > size_t(c_MaxBytes)) {
      c.fault = faultOf(UserSettingsFile::e_TooLarge);
    } else {
      bytes.append(buffer, size_t(n));
    }
  }
  close(fd);
  c.whole = c.fault.empty() || c.fault.kind == UserSettingsFile::e_Folder;
  return c;
}

t_Content readContent(const std::string &path)
{
  std::string bytes;
  t_Content c = readBytes(path, bytes);
  const char *encoding = c.fault.empty() ? otherEncoding(bytes) : nullptr;
  if (encoding != nullptr) {
    c.fault = faultOf(UserSettingsFile::e_OtherEncoding, {encoding});
    c.whole = false;
  }
  // An editor's byte-order mark is no part of the first key, and a file
  // without a line feed ends its lines with carriage returns.
  size_t start = bytes.compare(0, 3, c_ByteOrderMark) == 0 ? 3 : 0;
  const char lineEnd =
      bytes.find('\n') == std::string::npos && bytes.find('\r') != std::string::npos ? '\r' : '\n';
  while (c.fault.empty() && start < bytes.size()) {
    size_t end = bytes.find(lineEnd, start);
    if (end == std::string::npos) {
      end = bytes.size(); // a last line without its line end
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

const char *UserSettingsFile::faultFormat(e_Fault kind)
{
  switch (kind) {
  case e_None:
    break;
  case e_NulByte:
    return "line %s holds a NUL byte";
  case e_ControlByte:
    return "line %s holds the control byte %s";
  case e_CutShort:
    return "line %s is cut short (a key without a value)";
  case e_BeforeTheKey:
    return "line %s holds %s before its key";
  case e_AfterTheKey:
    return "line %s holds %s after its key, where a blank or a tab belongs";
  case e_TooLarge:
    return "is larger than 1 MiB";
  case e_Folder:
    return "is a folder, not a file";
  case e_NotRegular:
    return "is not a regular file";
  case e_CannotOpen:
    return "cannot be opened: %s";
  case e_CannotRead:
    return "cannot be read: %s";
  case e_OtherEncoding:
    return "is %s text, not UTF-8";
  }
  return "";
}

std::string UserSettingsFile::t_Fault::text() const
{
  const std::string shown = LibOrn::CppHelpers::fillIn(faultFormat(kind), values);
  return line.empty() ? shown : shown + " ('" + line + "')";
}

std::vector<std::string> UserSettingsFile::s_KeptEverywhere;

void UserSettingsFile::keepEverywhere(std::vector<std::string> keys)
{
  s_KeptEverywhere = std::move(keys);
}

UserSettingsFile::UserSettingsFile(std::string path) : m_Path(std::move(path)), m_KeptKeys(s_KeptEverywhere)
{
  const std::string name = m_Path.substr(m_Path.rfind('/') + 1);
  m_NoFile = name.empty() || name == "." || name == "..";
}

namespace {

// Whether a file may hold lines of the kept keys that were not read.
bool mayHide(const t_Content &c, const std::vector<std::string> &keptKeys)
{
  return !c.whole && !keptKeys.empty();
}

// A kept key as a report names it: "limit (line 2)".
std::string keyAndLine(const std::string &key, size_t number)
{
  return key + " (line " + std::to_string(number) + ")";
}

std::string joinedKeys(const std::vector<std::string> &keys)
{
  std::string joined;
  for (const std::string &key : keys) {
    joined += (joined.empty() ? "" : ", ") + key;
  }
  return joined;
}

} // namespace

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
  if (!c.fault.empty() && !m_KeepUnchanged && !mayHide(c, m_KeptKeys)) {
    // Another run may be replacing the file right now: look again under the
    // lock before setting anything aside.  Without a lock (a read-only
    // folder) the file cannot be moved anyway; the attempt is reported.
    ScopedLock lock(m_Path + ".lock");
    c = readContent(m_Path);
    if (!c.fault.empty() && !mayHide(c, m_KeptKeys) && setAside(c.fault, c.lines)) {
      c.fault = t_Fault(); // its lines are the new file's
    }
  }
  if (c.fault.empty()) {
    for (const std::string &line : c.lines) {
      std::string key, value;
      if (entryOf(line, key, value)) {
        m_Known.emplace(key, value); // the first occurrence wins
      }
    }
  }
  const std::string kept = readKeptKeys(c.lines);
  if (c.fault.empty() || m_Damage.outcome != e_Sound) {
    return; // sound, or set aside (or not) and reported
  }
  m_Damage.outcome = e_LeftInPlace;
  m_Damage.fault = c.fault;
  const std::string head =
      "[settings] '" + m_Path + "' is damaged: " + c.fault.text() + "; the defaults are used";
  if (mayHide(c, m_KeptKeys)) {
    m_NotReadWhole = c.fault;
    m_LeftInPlace = true;
    std::cerr << yellow << head << ", and the file is left as it is and not written: it may hold keys that "
              << "must not be lost (" << joinedKeys(m_KeptKeys) << ")" << gray << std::endl;
  } else {
    std::cerr << yellow << head << (kept.empty() ? std::string() : " but for " + kept + ",")
              << " and the file is left as it is" << gray << std::endl;
  }
}

std::string UserSettingsFile::readKeptKeys(const std::vector<std::string> &lines)
{
  std::string read;
  for (const std::string &key : m_KeptKeys) {
    // The first line of the key decides, as in a sound file.
    const t_KeptLine k = keptLine(lines, key);
    if (!k.found) {
      continue;
    }
    if (k.unreadable.empty()) {
      m_Known[key] = k.value; // a key without a value is there, and its value is empty
    } else {
      m_Unreadable[key] = k.unreadable;
      m_Known.erase(key); // a later line of it is not what the user reads first
    }
    read += (read.empty() ? "" : ", ") + keyAndLine(key, k.number);
  }
  return read;
}

UserSettingsFile::t_Fault UserSettingsFile::unreadable(const std::string &key)
{
  load();
  auto found = m_Unreadable.find(key);
  return found == m_Unreadable.end() ? t_Fault() : found->second;
}

UserSettingsFile::t_Fault UserSettingsFile::notReadWhole()
{
  load();
  return m_NotReadWhole;
}

const UserSettingsFile::t_Damage &UserSettingsFile::damage()
{
  load();
  return m_Damage;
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
  if (!c.fault.empty() && mayHide(c, m_KeptKeys)) {
    std::cerr << yellow << "[settings] '" << m_Path << "' is damaged: " << c.fault.text()
              << "; it is left as it is: it may hold keys that must not be lost (" << joinedKeys(m_KeptKeys)
              << ")" << gray << std::endl;
    return false;
  }
  if (!c.fault.empty() && !setAside(c.fault, c.lines)) {
    return false;
  }
  lines = c.lines;
  return true;
}

bool UserSettingsFile::setAside(const t_Fault &fault, std::vector<std::string> &lines)
{
  // Each damage gets a name of its own: an older copy holds the data of an
  // earlier damage, and anything else of such a name is the user's.
  std::string copy;
  int error = EEXIST;
  for (int n = 1; n <= c_MaxDamagedCopies && error == EEXIST; ++n) {
    copy = m_Path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
    error = LibOrn::System::File::renameNoReplace(m_Path, copy);
  }
  // The first line of each kept key goes to the new file at once, so that
  // no run finds the file without them meanwhile.  One that cannot be read
  // is kept whole as the key's value: still no number, and now a sound line.
  std::vector<std::string> carried;
  std::vector<std::pair<std::string, size_t>> carriedKeys;
  for (const std::string &key : m_KeptKeys) {
    const t_KeptLine k = keptLine(lines, key);
    if (k.found) {
      carried.push_back(key + " " + (k.unreadable.empty() ? k.value : k.unreadable.line));
      carriedKeys.emplace_back(key, k.number);
    }
  }
  std::string why;
  if (error == 0 && !carried.empty() &&
      !LibOrn::System::File::replaceFileContent(m_Path, joinLines(carried))) {
    // Without the new file the keys would be gone from where runs read
    // them: the damaged file goes back in its place.
    why = std::string("the new file cannot be written: ") + std::strerror(errno);
    error = LibOrn::System::File::renameNoReplace(copy, m_Path) == 0 ? EIO : 0;
    carriedKeys.clear();
  }
  std::string head = "[settings] '" + m_Path + "' is damaged: " + fault.text() + "; the defaults are used";
  if (error == 0 && !carriedKeys.empty()) {
    std::string names;
    for (const auto &key : carriedKeys) {
      names += (names.empty() ? "" : ", ") + keyAndLine(key.first, key.second);
    }
    head += " but for " + names + ", kept in the new file,";
  }
  m_Damage.fault = fault;
  if (error == 0) {
    m_Damage.outcome = e_SetAside;
    m_Damage.copy = copy;
    m_Damage.carried = carriedKeys;
    std::cerr << yellow << head << " and the damaged file is kept as '" << copy << "'"
              << (why.empty() ? std::string() : " (" + why + ")") << gray << std::endl;
    lines = carriedKeys.empty() ? std::vector<std::string>() : carried;
  } else {
    if (why.empty()) {
      why = error == EEXIST ? "every name from '" + m_Path + ".damaged' to '" + copy + "' is taken"
                            : std::string(std::strerror(error));
    }
    m_Damage.outcome = e_CannotSetAside;
    m_Damage.reason = why;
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
  if (m_LeftInPlace) {
    m_Pending.clear(); // reported when it was read
    return true;
  }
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
