#pragma once
// An immutable text of one pointer whose equal values share one stored copy.

#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>

namespace LibOrn {
namespace CppHelpers {

// For texts that many records repeat (the label, group and description of
// a setting declared once per brush): every non-empty text assigned is
// looked up in a pool of the process, and equal texts end up pointing at
// the pool's one copy.  The pool only grows and lives to the end of the
// process, so a SharedText never dangles; it is safe to assign from several
// threads at once.  Reading is a plain `const std::string &`.  Any byte
// sequence is a valid text (embedded NULs included); the empty text takes
// no pool entry.  Each library copy linked into a plug-in has a pool of its
// own: texts from two copies compare equal by content, they just do not
// share storage.
class SharedText
{
public:
  SharedText() noexcept : m_Text(&emptyText()) {}
  explicit SharedText(const std::string &text) : m_Text(intern(text.data(), text.size())) {}
  explicit SharedText(const char *text) : m_Text(intern(text, std::strlen(text))) {}

  SharedText &operator=(const std::string &text)
  {
    m_Text = intern(text.data(), text.size());
    return *this;
  }
  // `text` must not be null.
  SharedText &operator=(const char *text)
  {
    m_Text = intern(text, std::strlen(text));
    return *this;
  }

  // For a text that is seldom repeated (a setting's key, unique in its
  // registry): shared like any other, but kept out of the thread's table of
  // recently seen texts, whose slots then keep the texts that do repeat.
  static SharedText unrepeated(const std::string &text)
  {
    SharedText t;
    t.m_Text = internUnrepeated(text.data(), text.size());
    return t;
  }

  // Texts the pool holds (the empty text aside): never shrinks.  For tests
  // of code that must look texts up without adding them.
  static std::size_t pooledCount();

  operator const std::string &() const noexcept { return *m_Text; }
  const std::string &str() const noexcept { return *m_Text; }
  const char *c_str() const noexcept { return m_Text->c_str(); }
  bool empty() const noexcept { return m_Text->empty(); }
  std::size_t size() const noexcept { return m_Text->size(); }

  // True when the two share one stored copy (equal texts of one pool do).
  bool sharesStorageWith(const SharedText &other) const noexcept { return m_Text == other.m_Text; }

  friend bool operator==(const SharedText &a, const SharedText &b) noexcept
  {
    return a.m_Text == b.m_Text || *a.m_Text == *b.m_Text;
  }

private:
  // The pool's copy of the `size` bytes at `text`; the shared empty text
  // for size 0.
  static const std::string *intern(const char *text, std::size_t size);
  static const std::string *internUnrepeated(const char *text, std::size_t size);
  static const std::string &emptyText() noexcept
  {
    static const std::string s_Empty;
    return s_Empty;
  }

  const std::string *m_Text;
};

inline bool operator!=(const SharedText &a, const SharedText &b) noexcept
{
  return !(a == b);
}
inline bool operator<(const SharedText &a, const SharedText &b) noexcept
{
  return a.str() < b.str();
}
inline bool operator==(const SharedText &a, const std::string &b) noexcept
{
  return a.str() == b;
}
inline bool operator==(const std::string &a, const SharedText &b) noexcept
{
  return a == b.str();
}
inline bool operator!=(const SharedText &a, const std::string &b) noexcept
{
  return a.str() != b;
}
inline bool operator!=(const std::string &a, const SharedText &b) noexcept
{
  return a != b.str();
}
inline bool operator<(const SharedText &a, const std::string &b) noexcept
{
  return a.str() < b;
}
inline bool operator<(const std::string &a, const SharedText &b) noexcept
{
  return a < b.str();
}
// Ordered like std::string (bytes compared as unsigned char), so maps keyed
// by SharedText iterate in the order of maps keyed by the same strings, and
// std::less<> finds a std::string or C-string key without making a
// SharedText of it (nothing enters the pool).  C strings must not be null.
inline bool operator<(const SharedText &a, const char *b)
{
  return a.str().compare(b) < 0;
}
inline bool operator<(const char *a, const SharedText &b)
{
  return b.str().compare(a) > 0;
}
inline bool operator==(const SharedText &a, const char *b)
{
  return a.str() == b;
}
inline bool operator==(const char *a, const SharedText &b)
{
  return a == b.str();
}
inline bool operator!=(const SharedText &a, const char *b)
{
  return a.str() != b;
}
inline bool operator!=(const char *a, const SharedText &b)
{
  return a != b.str();
}

std::ostream &operator<<(std::ostream &out, const SharedText &text);

} // namespace CppHelpers
} // namespace LibOrn
