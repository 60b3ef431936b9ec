#pragma once
// DHAutoPtr<T>: the handle of CSG nodes.
//
// Like AutoPtr, all handles of a node share one heap cell, here a count plus
// a lock flag.  Releasing the last handle of a node destroys the node and
// every descendant that no other handle keeps alive, iteratively with heap
// work lists, so the depth of a hierarchy is bounded by memory and not by
// the call stack.
//
// Requirements on the node type T: it derives from a node base class B with
//   virtual ~B();
//   virtual void applyOnChildren(std::function<void(DHAutoPtr<B>&)> f);
// applyOnChildren calls f once for every child handle member the node owns,
// passing the member itself; the node's destructor destroys those members.
// B is found from the parameter of T::applyOnChildren, so DHAutoPtr<Derived>
// works for any node kind.
//
// During a release pass the cells of children that survive are locked: a
// handle whose cell is locked ignores its release.  Counts and lock flags are
// plain data used by one thread at a time.

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Memory/Pointer.h"

namespace LibOrn {
namespace Memory {
namespace Pointer {

template <class T> class DHAutoPtr;

// The shared cell of the CSG handles.
struct LockableRefCounter
{
  uint32_t m_Count = 0;
  bool m_Locked = false;
};

namespace Detail {
// The child-handle type of a node type, read from the parameter of its
// applyOnChildren: void (C::*)(std::function<void(H&)>) gives H.
template <class M> struct ChildHandleOf;
template <class C, class H> struct ChildHandleOf<void (C::*)(std::function<void(H &)>)>
{
  typedef H type;
};
} // namespace Detail

template <class T> class TransferRefCountFlatDestructor
{
  template <class U> friend class TransferRefCountFlatDestructor;

public:
  // Count of the shared cell; 0 for a null handle.
  unsigned int refCount() const { return m_Counter == nullptr ? 0u : m_Counter->m_Count; }
  // True while a release pass of an enclosing hierarchy holds this cell.
  bool isLocked() const { return m_Counter != nullptr && m_Counter->m_Locked; }

  TransferRefCountFlatDestructor() : m_Counter(nullptr), m_Owner(nullptr) {}

  // Records the owner's object-pointer location; a non-null object gets a
  // new unlocked cell with count 1.
  void construct(T **ptr)
  {
    m_Owner = ptr;
    if (*ptr != nullptr && m_Counter == nullptr) {
      m_Counter = new LockableRefCounter();
      m_Counter->m_Count = 1;
    }
  }

  // Shares src's node and cell (no maximum count).
  void transferFrom(T **ptr, const TransferRefCountFlatDestructor &src_policy, T *src)
  {
    share(ptr, src_policy.m_Counter, src);
  }

  // As transferFrom through dynamic_cast<T*>; a failed cast gives a null
  // handle without a share.
  template <class U>
  void transferCastFrom(T **ptr, const TransferRefCountFlatDestructor<U> &src_policy, U *src)
  {
    T *cast = dynamic_cast<T *>(src);
    if (src_policy.m_Counter != nullptr && cast == nullptr) {
      m_Owner = ptr;
      m_Counter = nullptr;
      *ptr = nullptr;
      return;
    }
    share(ptr, src_policy.m_Counter, cast);
  }

  // Gives up the owner's reference.  Nothing happens while the cell is
  // locked; the last reference destroys the hierarchy (*ptr becomes null).
  void release(T **ptr)
  {
    m_Owner = ptr;
    if (m_Counter != nullptr) {
      if (m_Counter->m_Locked) {
        return;
      }
      --m_Counter->m_Count;
      if (m_Counter->m_Count == 0) {
        flatDestructHierarchy(ptr);
      }
    } else {
      orn_assert((*ptr) == nullptr);
    }
  }

  // Destroys the node at *ptr, whose count just reached zero, and every
  // descendant left without owners, without recursion.
  __attribute__((noinline)) void flatDestructHierarchy(T **ptr);

protected:
  LockableRefCounter *m_Counter;
  T **m_Owner;

private:
  // Records the owner and joins `cell` as one more owner of src; a null cell
  // (null source) gives a null handle.
  void share(T **ptr, LockableRefCounter *cell, T *src)
  {
    m_Owner = ptr;
    if (cell == nullptr) {
      orn_assert(src == nullptr);
      m_Counter = nullptr;
      *ptr = nullptr;
      return;
    }
    ++cell->m_Count;
    m_Counter = cell;
    *ptr = src;
  }

  // Clears a handle's fields without touching its cell.
  template <class H> static void clearHandle(H &h);
};

template <class T> class DHAutoPtr : public Pointer<T, CheckValid, TransferRefCountFlatDestructor>
{
  typedef Pointer<T, CheckValid, TransferRefCountFlatDestructor> t_Base;
  template <class U> friend class TransferRefCountFlatDestructor;

public:
  // Live handle objects of this pointee type (null ones included);
  // diagnostic only.
  static int s_InstanceCount;

  DHAutoPtr() { ++s_InstanceCount; }
  DHAutoPtr(T *raw) : t_Base(raw) { ++s_InstanceCount; }
  DHAutoPtr(const DHAutoPtr &src) : t_Base(src) { ++s_InstanceCount; }
  template <class U> DHAutoPtr(const DHAutoPtr<U> &src) : t_Base(src) { ++s_InstanceCount; }
  ~DHAutoPtr() { --s_InstanceCount; }

  DHAutoPtr &operator=(const DHAutoPtr &src)
  {
    t_Base::operator=(src);
    return *this;
  }
  template <class U> DHAutoPtr &operator=(const DHAutoPtr<U> &src)
  {
    t_Base::operator=(src);
    return *this;
  }
  DHAutoPtr &operator=(std::nullptr_t)
  {
    t_Base::operator=(nullptr);
    return *this;
  }
};

template <class T> int DHAutoPtr<T>::s_InstanceCount = 0;

template <class T> template <class H> void TransferRefCountFlatDestructor<T>::clearHandle(H &h)
{
  h.m_Counter = nullptr;
  h.m_Raw = nullptr;
}

template <class T> void TransferRefCountFlatDestructor<T>::flatDestructHierarchy(T **ptr)
{
  typedef typename Detail::ChildHandleOf<decltype(&T::applyOnChildren)>::type t_Handle;
  typedef typename t_Handle::t_Element t_Node;

  m_Owner = ptr;
  // One entry per handle reached inside the dying part.
  struct t_Reached
  {
    LockableRefCounter *cell;
    t_Handle *handle;
  };
  std::deque<t_Node *> stack;
  std::vector<t_Handle *> destruction; // handles that dropped their node to zero
  std::vector<t_Reached> shared;       // handles whose node others still held
  std::vector<LockableRefCounter *> locked;

  stack.push_back(*ptr);
  std::function<void(t_Handle &)> visit = [&](t_Handle &child) {
    if (child.isNull()) {
      return;
    }
    LockableRefCounter *cell = child.m_Counter;
    --cell->m_Count;
    cell->m_Locked = true;
    if (cell->m_Count > 0) {
      shared.push_back({cell, &child});
    } else {
      stack.push_back(child.m_Raw);
      destruction.push_back(&child);
    }
  };
  while (!stack.empty()) {
    t_Node *node = stack.back();
    stack.pop_back();
    node->applyOnChildren(visit);
  }

  // Counts are final now.  Cells still counted belong to survivors; cells at
  // zero belong to nodes in the destruction list.  A sub-tree held by several
  // dying handles is in both lists: every such handle is cleared before any
  // node is deleted, so no destructor reaches a freed cell.
  for (const t_Reached &r : shared) {
    if (r.cell->m_Count > 0) {
      locked.push_back(r.cell);
    }
    clearHandle(*r.handle);
  }

  // Children before their parents.
  for (size_t n = destruction.size(); n-- > 0;) {
    t_Handle &h = *destruction[n];
    LockableRefCounter *cell = h.m_Counter;
    t_Node *node = h.m_Raw;
    clearHandle(h);
    delete cell;
    if (node != nullptr) {
      delete node;
    }
  }

  T *root = *ptr;
  delete m_Counter;
  m_Counter = nullptr;
  *ptr = nullptr;
  if (root != nullptr) {
    delete root;
  }

  for (LockableRefCounter *cell : locked) {
    cell->m_Locked = false;
  }
}

} // namespace Pointer
} // namespace Memory
} // namespace LibOrn
