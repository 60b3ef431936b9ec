#include "libcore/UserSettingsFile.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/CppHelpers/Strings.h"
#include "LibOrn/System/FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// A line's text: without the carriage return of a CR LF line end, which is
// no part of its value (a line keeps it so that a save writes the line
// back as it was).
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

// A byte no text editor writes: the file is binary or was overwritten (a
// line end's carriage return is none).  With `wordSpaces`, the form feed and
// the vertical tab, which separate words, are none either.
t_Fault byteFault(const std::string &line, size_t number, bool wordSpaces = false)
{
  for (unsigned char c : textOf(line)) {
    if (c == 0) {
      return faultOf(UserSettingsFile::e_NulByte, {std::to_string(number)});
    }
    if ((c < 0x20 && c != '\t' && !(wordSpaces && (c == '\v' || c == '\f'))) || c == 0x7f) {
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

// As the lines read it: the first line that starts with the key, a form
// feed or a vertical tab starting a line as a line end does (a page break).
t_KeptLine keptLineOf(const std::vector<std::string> &lines, const std::string &key)
{
  t_KeptLine k;
  for (size_t i = 0; i < lines.size() && !k.found; ++i) {
    if (lines[i].find(key) == std::string::npos) {
      continue; // most lines: a file may hold a megabyte of them
    }
    const std::string line = textOf(lines[i]);
    for (size_t from = 0; from <= line.size() && !k.found;) {
      const size_t to = std::min(line.find_first_of("\v\f", from), line.size());
      const std::string text = line.substr(from, to - from);
      from = to + 1;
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
        k.unreadable.line = LibOrn::CppHelpers::visibleText(line);
      }
    }
  }
  return k;
}

// The pair of `key` when the file is read as words taken two at a time, a
// key and then its value, as readers of the format may read it: words that
// a line reading does not take for a key (after a value of two words, or
// one written empty) are keys there.  The first pair of the key wins; the
// key as the file's last word has the empty value.
struct t_WordPair
{
  bool found = false;
  size_t number = 0;      // the key's line, from 1
  size_t valueNumber = 0; // the value's line (0: none)
  std::string value;
};

// What separates the words of a line when the file is read word by word:
// the blanks and control bytes that the C library calls space (a line end
// separates them too).
bool isWordSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The pairs of all `keys` (in their order) in one walk over the words.
std::vector<t_WordPair> wordPairsOf(const std::vector<std::string> &lines,
                                    const std::vector<std::string> &keys)
{
  std::vector<t_WordPair> pairs(keys.size());
  std::vector<size_t> valueOf; // the keys whose value is the next word
  size_t left = keys.size();
  bool isKey = true; // the next word is a key
  for (size_t i = 0; i < lines.size() && left > 0; ++i) {
    // Read in place, byte by byte (a file may hold a megabyte of lines): a
    // CR LF line's carriage return is no part of its last word.
    const std::string &text = lines[i];
    const size_t size = text.size() - (!text.empty() && text.back() == '\r' ? 1 : 0);
    for (size_t at = 0; at < size && left > 0;) {
      if (isWordSpace(text[at])) {
        ++at;
        continue;
      }
      size_t end = at;
      while (end < size && !isWordSpace(text[end])) {
        ++end;
      }
      for (size_t k : valueOf) {
        pairs[k].valueNumber = i + 1;
        pairs[k].value = text.substr(at, end - at);
        --left;
      }
      valueOf.clear();
      for (size_t k = 0; isKey && k < keys.size(); ++k) {
        if (!pairs[k].found && end - at == keys[k].size() && text.compare(at, end - at, keys[k]) == 0) {
          pairs[k].found = true;
          pairs[k].number = i + 1;
          valueOf.push_back(k);
        }
      }
      isKey = !isKey;
      at = end;
    }
  }
  return pairs;
}

// Two values of one key that say the same: the same text but for blanks
// and tabs around it, or the same number written two ways ("2", "2.0").
bool sameValue(const std::string &a, const std::string &b)
{
  const auto trimmed = [](const std::string &v) {
    const size_t first = v.find_first_not_of(" \t");
    return first == std::string::npos ? std::string()
                                      : v.substr(first, v.find_last_not_of(" \t") + 1 - first);
  };
  const std::string x = trimmed(a), y = trimmed(b);
  if (x == y) {
    return true;
  }
  char *endX = nullptr, *endY = nullptr;
  const double vx = std::strtod(x.c_str(), &endX), vy = std::strtod(y.c_str(), &endY);
  return !x.empty() && !y.empty() && *endX == '\0' && *endY == '\0' && std::isfinite(vx) && vx == vy;
}

std::string quoted(const std::string &value)
{
  return "'" + LibOrn::CppHelpers::visibleText(value) + "'";
}

// The first line written for a key that a run must not lose, found by
// either reading of the file: a line that starts with the key (`k`), or
// the file's words taken two at a time (`w`).  Where both find it on one
// line, the line decides (it sees the whole value); where they find it on
// different lines, both must be read and say the same, or the key cannot
// be read.
t_KeptLine keptLine(const std::vector<std::string> &lines, t_KeptLine k, const t_WordPair &w)
{
  if (!w.found || (k.found && (k.number == w.number || !k.unreadable.empty()))) {
    return k;
  }
  // The lines of the pair hold no byte that words cannot hold.
  t_Fault fault = byteFault(lines[w.number - 1], w.number, true);
  if (fault.empty() && w.valueNumber != 0) {
    fault = byteFault(lines[w.valueNumber - 1], w.valueNumber, true);
  }
  if (!fault.empty()) {
    t_KeptLine bad;
    bad.found = true;
    bad.number = w.number;
    bad.unreadable = fault;
    bad.unreadable.line = LibOrn::CppHelpers::visibleText(textOf(lines[w.number - 1]));
    return bad;
  }
  if (!k.found) {
    k.found = true;
    k.number = w.number;
    k.value = w.value;
  } else if (!sameValue(k.value, w.value)) {
    k.unreadable = faultOf(UserSettingsFile::e_TwoValues, {std::to_string(k.number), quoted(k.value),
                                                           quoted(w.value), std::to_string(w.number)});
    k.unreadable.line = LibOrn::CppHelpers::visibleText(textOf(lines[k.number - 1]));
    k.value.clear();
  }
  return k;
}

// The first line of each of `keys`, in their order.
std::vector<t_KeptLine> keptLines(const std::vector<std::string> &lines, const std::vector<std::string> &keys)
{
  const std::vector<t_WordPair> pairs = wordPairsOf(lines, keys);
  std::vector<t_KeptLine> kept;
  for (size_t k = 0; k < keys.size(); ++k) {
    kept.push_back(keptLine(lines, keptLineOf(lines, keys[k]), pairs[k]));
  }
  return kept;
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
  // An editor's byte-order mark is no part of the first key.  A line ends
  // at a line feed, a carriage return and a line feed, or a lone carriage
  // return, wherever each is (a line added by `echo >>` to a file of CR line
  // ends ends in a line feed).
  size_t start = bytes.compare(0, 3, c_ByteOrderMark) == 0 ? 3 : 0;
  // The next of each, each found by a search of its own (a search for
  // either byte would go byte by byte).
  size_t lineFeed = bytes.find('\n', start), carriageReturn = bytes.find('\r', start);
  while (c.fault.empty() && start < bytes.size()) {
    lineFeed = lineFeed < start ? bytes.find('\n', start) : lineFeed;
    carriageReturn = carriageReturn < start ? bytes.find('\r', start) : carriageReturn;
    const size_t end = std::min({lineFeed, carriageReturn, bytes.size()});
    const bool crlf = end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n';
    c.lines.push_back(bytes.substr(start, end - start + (crlf ? 1 : 0))); // a last line may have no end
    start = end + (crlf ? 2 : 1);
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
  case e_TwoValues:
    return "line %s gives %s, and the file read word by word gives %s (line %s)";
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
  const std::vector<t_KeptLine> kept = keptLines(lines, m_KeptKeys);
  for (size_t i = 0; i < kept.size(); ++i) {
    // The first line of the key decides, as in a sound file.
    const std::string &key = m_KeptKeys[i];
    const t_KeptLine &k = kept[i];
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
  const std::vector<t_KeptLine> kept = keptLines(lines, m_KeptKeys);
  for (size_t i = 0; i < kept.size(); ++i) {
    const std::string &key = m_KeptKeys[i];
    const t_KeptLine &k = kept[i];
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
