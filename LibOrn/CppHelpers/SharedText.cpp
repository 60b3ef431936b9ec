#include "LibOrn/CppHelpers/SharedText.h"

#include <mutex>
#include <ostream>
#include <string_view>
#include <unordered_map>

namespace LibOrn {
namespace CppHelpers {

namespace {

// Never destroyed: records that hold texts may be freed after the static
// destructors, or never (see EnumerableSettings::keepRecordsAtExit).
struct t_Pool
{
  std::mutex lock;
  // Keys view the stored copies they map to.
  std::unordered_map<std::string_view, const std::string *> texts;
};

t_Pool &pool()
{
  static t_Pool *s_Pool = new t_Pool();
  return *s_Pool;
}

// The texts this thread interned last, most recent first.  Declarations
// repeat a text record after record (the group of a family, a description
// applied to every brush), and a hit here costs one comparison instead of a
// hash and the pool's lock.
constexpr int c_Recent = 4;
thread_local const std::string *t_Recent[c_Recent] = {};

} // namespace

const std::string *SharedText::intern(const char *text, std::size_t size)
{
  if (size == 0) {
    return &emptyText();
  }
  for (int i = 0; i < c_Recent; ++i) {
    const std::string *r = t_Recent[i];
    if (r != nullptr && r->size() == size && std::memcmp(r->data(), text, size) == 0) {
      for (; i > 0; --i) {
        t_Recent[i] = t_Recent[i - 1];
      }
      t_Recent[0] = r;
      return r;
    }
  }
  const std::string_view key(text, size);
  t_Pool &p = pool();
  const std::string *stored;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.texts.find(key);
    if (it == p.texts.end()) {
      const std::string *copy = new std::string(key);
      it = p.texts.emplace(std::string_view(*copy), copy).first;
    }
    stored = it->second;
  }
  for (int i = c_Recent - 1; i > 0; --i) {
    t_Recent[i] = t_Recent[i - 1];
  }
  t_Recent[0] = stored;
  return stored;
}

std::ostream &operator<<(std::ostream &out, const SharedText &text)
{
  return out << text.str();
}

} // namespace CppHelpers
} // namespace LibOrn
