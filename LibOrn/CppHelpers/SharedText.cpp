#include "LibOrn/CppHelpers/SharedText.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <ostream>
#include <vector>

namespace LibOrn {
namespace CppHelpers {

namespace {

// 64 bits of a text, eight bytes a step: declarations intern tens of
// thousands of texts at start-up, most of them short.
std::uint64_t hashText(const char *text, std::size_t size)
{
  const std::uint64_t c_Mul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = (size + 1) * c_Mul;
  auto step = [&h, c_Mul](std::uint64_t w) {
    h = (h ^ w) * c_Mul;
    h ^= h >> 32;
  };
  if (size >= 8) {
    std::uint64_t w;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::memcpy(&w, text + i, 8);
      step(w);
    }
    if (i < size) { // the last eight bytes, overlapping the previous step
      std::memcpy(&w, text + size - 8, 8);
      step(w);
    }
  } else {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < size; ++i) {
      w = (w << 8) | static_cast<unsigned char>(text[i]);
    }
    step(w);
  }
  // The final mix of MurmurHash3 spreads each input bit over the whole
  // result: the pool indexes by the low bits, the per-thread table by others.
  h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
  h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

bool holds(const std::string *stored, const char *text, std::size_t size)
{
  return stored->size() == size && std::memcmp(stored->data(), text, size) == 0;
}

// Open addressing over a power-of-two table at most three quarters full
// (the keys of every setting are in it: tens of thousands of texts, so the
// table's size counts); entries are never removed.  The texts live in a
// deque, whose blocks keep their addresses and spare a heap block each.  Never destroyed: records holding
// texts may be freed after the static destructors, or never (EnumerableSettings::keepRecordsAtExit).
struct t_Pool
{
  struct t_Slot
  {
    std::uint64_t hash;
    const std::string *text; // null: free
  };
  std::mutex lock;
  std::vector<t_Slot> slots = std::vector<t_Slot>(256, t_Slot{0, nullptr});
  std::deque<std::string> texts;
  std::size_t count = 0;

  const std::string *findOrAdd(std::uint64_t hash, const char *text, std::size_t size)
  {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      t_Slot &s = slots[i];
      if (s.text == nullptr) {
        s.hash = hash;
        texts.emplace_back(text, size);
        s.text = &texts.back();
        const std::string *stored = s.text;
        if (++count * 4 > slots.size() * 3) {
          grow();
        }
        return stored;
      }
      if (s.hash == hash && holds(s.text, text, size)) {
        return s.text;
      }
    }
  }

  void grow()
  {
    std::vector<t_Slot> old(slots.size() * 2, t_Slot{0, nullptr});
    old.swap(slots);
    const std::size_t mask = slots.size() - 1;
    for (const t_Slot &s : old) {
      if (s.text != nullptr) {
        std::size_t i = s.hash & mask;
        while (slots[i].text != nullptr) {
          i = (i + 1) & mask;
        }
        slots[i] = s;
      }
    }
  }
};

t_Pool &pool()
{
  static t_Pool *s_Pool = new t_Pool();
  return *s_Pool;
}

// What this thread interned, one text per hash bucket.  Declarations repeat
// their texts in a row (the group of a family) or brush after brush (the
// label and description of each setting of a family), and a hit here costs
// the hash and one comparison instead of the pool's lock.
constexpr std::size_t c_Seen = 512;
thread_local const std::string *t_Seen[c_Seen] = {};

// The pool's copy of a text, added when missing.
const std::string *pooled(std::uint64_t hash, const char *text, std::size_t size)
{
  t_Pool &p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  return p.findOrAdd(hash, text, size);
}

} // namespace

const std::string *SharedText::intern(const char *text, std::size_t size)
{
  if (size == 0) {
    return &emptyText();
  }
  const std::uint64_t hash = hashText(text, size);
  const std::string *&seen = t_Seen[(hash >> 40) & (c_Seen - 1)];
  if (seen != nullptr && holds(seen, text, size)) {
    return seen;
  }
  seen = pooled(hash, text, size);
  return seen;
}

const std::string *SharedText::internUnrepeated(const char *text, std::size_t size)
{
  if (size == 0) {
    return &emptyText();
  }
  return pooled(hashText(text, size), text, size);
}

std::size_t SharedText::pooledCount()
{
  t_Pool &p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  return p.count;
}

std::ostream &operator<<(std::ostream &out, const SharedText &text)
{
  return out << text.str();
}

} // namespace CppHelpers
} // namespace LibOrn
