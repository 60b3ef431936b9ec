#pragma once
// A keyed cache of generated objects with last-use stamps, a size budget and
// least-recently-used trimming.
//
//   Key        ordered key type
//   T          object type, held through AutoPtr<T>
//   SizePolicy static int size(AutoPtr<T>&): size of one object in the
//              budget's unit
//   Factory    static T* create(Args...): builds a new object (caller owns)
//
// Lookups never trim; only a creation that takes the total over the budget
// does.  Main thread only.

#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/System/Time.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

template <class Key, class T, class SizePolicy, class Factory> class CacheFactoryT
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<T> t_Object;
  typedef std::pair<int64_t, t_Object> t_Entry; // (last use in ms, object)

  explicit CacheFactoryT(int maxSize) : m_MaxSize(maxSize), m_CurrentSize(0) {}

  // The object under key: found ones get a fresh stamp; missing ones are built
  // by the factory from args, stamped, entered and counted, and the cache is
  // trimmed when over budget.  The returned reference keeps the object alive
  // even when the trim dropped its entry.
  template <class... Args> t_Object createData(const Key &key, Args... args)
  {
    typename std::map<Key, t_Entry>::iterator it = m_Cache.find(key);
    if (it != m_Cache.end()) {
      it->second.first = LibOrn::System::Time::milliseconds();
      return it->second.second;
    }
    t_Object object(Factory::create(args...));
    m_Cache.insert(std::make_pair(key, t_Entry(LibOrn::System::Time::milliseconds(), object)));
    m_CurrentSize += SizePolicy::size(object);
    if (m_MaxSize < m_CurrentSize) {
      trimCache();
    }
    return object;
  }

  // Drops least recently used entries (equal stamps: smallest key first)
  // until the total is within the budget.
  void trimCache()
  {
    std::vector<std::pair<int64_t, Key>> order;
    order.reserve(m_Cache.size());
    for (const auto &e : m_Cache) {
      order.push_back(std::make_pair(e.second.first, e.first));
    }
    // Most recent first; the least recent (smallest key among equals) last.
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<int64_t, Key> &a, const std::pair<int64_t, Key> &b) {
                       if (a.first != b.first) {
                         return a.first > b.first;
                       }
                       return b.second < a.second;
                     });
    while (m_MaxSize < m_CurrentSize && !order.empty()) {
      typename std::map<Key, t_Entry>::iterator it = m_Cache.find(order.back().second);
      m_CurrentSize -= SizePolicy::size(it->second.second);
      m_Cache.erase(it);
      order.pop_back();
    }
  }

  // Releases every entry (objects survive while others hold them).
  void clear()
  {
    m_Cache.clear();
    m_CurrentSize = 0;
  }

  size_t numEntries() const { return m_Cache.size(); }
  int currentSize() const { return m_CurrentSize; }
  int maxSize() const { return m_MaxSize; }
  bool contains(const Key &key) const { return m_Cache.find(key) != m_Cache.end(); }

private:
  std::map<Key, t_Entry> m_Cache;
  int m_MaxSize;
  int m_CurrentSize;
};
