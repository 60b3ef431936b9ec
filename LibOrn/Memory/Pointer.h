#pragma once
// Pointer: the shared skeleton of the reference-counted pointers.
//
// Pointer<T, Check, Transfer> owns one object pointer (m_Raw) and derives
// from the transfer policy Transfer<T>, which holds the shared count cell.
// The policy fields come first, then m_Raw.  Pointers are used by one thread
// at a time: counts are plain integers, never atomic.
//
// Use the concrete kinds, not this template directly:
//   LibOrn/Memory/AutoPtr.h    AutoPtr<T>    general shared ownership
//   LibOrn/Memory/DHAutoPtr.h  DHAutoPtr<T>  CSG node handles, flat release

#include <cstddef>

#include "LibOrn/Errors/Fatal.h"

namespace LibOrn {
namespace Memory {
namespace Pointer {

// Check policy: guards every dereference.
class CheckValid
{
public:
  // Throws LibOrn::Errors::Fatal "Invalid pointer !, file %s, line %d" when
  // p is null; does nothing otherwise.
  static void checkValid(const void *p)
  {
    if (p == nullptr) {
      throwInvalid();
    }
  }

private:
  [[noreturn]] static void throwInvalid();
};

// Transfer policy interface expected by Pointer (see AutoPtr.h and
// DHAutoPtr.h for the two implementations).  ptr is always the location of
// the owning pointer's own m_Raw field:
//   void construct(T **ptr)           take over *ptr (may be null)
//   void transferFrom(T **ptr, const Transfer<T> &src, T *src_raw)
//   template <class U> void transferCastFrom(T **ptr, const Transfer<U> &src, U *src_raw)
//   void release(T **ptr)
//   unsigned int refCount() const
// The policy object itself must be trivially copyable: Pointer copies it to
// release a previously held reference after taking the new one.
template <class T, class T_Check, template <class> class T_Transfer> class Pointer : public T_Transfer<T>
{
  template <class, class, template <class> class> friend class Pointer;

public:
  typedef T t_Element;
  typedef T_Transfer<T> t_Transfer;

  // A null pointer.
  Pointer() : m_Raw(nullptr) { this->construct(&m_Raw); }

  // Takes over raw, which must come from new and belong to no other pointer
  // family.  A null raw gives a null pointer.
  Pointer(T *raw) : m_Raw(raw) { this->construct(&m_Raw); }

  Pointer(const Pointer &src) : m_Raw(nullptr)
  {
    this->construct(&m_Raw);
    this->transferFrom(&m_Raw, static_cast<const t_Transfer &>(src), src.m_Raw);
  }

  // Dynamic cast from a pointer to another pointee type: a failed cast or a
  // null source gives a null pointer that takes no share.
  template <class U> Pointer(const Pointer<U, T_Check, T_Transfer> &src) : m_Raw(nullptr)
  {
    this->construct(&m_Raw);
    this->transferCastFrom(&m_Raw, static_cast<const T_Transfer<U> &>(src), src.m_Raw);
  }

  ~Pointer() { this->release(&m_Raw); }

  // Takes the new reference first, then releases the old one: self
  // assignment and assignment from a pointer living inside the released
  // object are safe.  If taking the reference throws, nothing changes.
  Pointer &operator=(const Pointer &src)
  {
    t_Transfer old = *this;
    T *old_raw = m_Raw;
    this->transferFrom(&m_Raw, static_cast<const t_Transfer &>(src), src.m_Raw);
    old.release(&old_raw);
    return *this;
  }

  template <class U> Pointer &operator=(const Pointer<U, T_Check, T_Transfer> &src)
  {
    t_Transfer old = *this;
    T *old_raw = m_Raw;
    this->transferCastFrom(&m_Raw, static_cast<const T_Transfer<U> &>(src), src.m_Raw);
    old.release(&old_raw);
    return *this;
  }

  // Releases the reference; the pointer becomes null.
  Pointer &operator=(std::nullptr_t)
  {
    this->release(&m_Raw);
    static_cast<t_Transfer &>(*this) = t_Transfer();
    m_Raw = nullptr;
    this->construct(&m_Raw);
    return *this;
  }

  bool isNull() const { return m_Raw == nullptr; }

  // The object itself (null for a null pointer); compare raw() values to
  // compare the identity of two pointers.
  T *raw() const { return m_Raw; }

  // Throw LibOrn::Errors::Fatal "Invalid pointer !, ..." on a null pointer.
  T *operator->() const
  {
    T_Check::checkValid(m_Raw);
    return m_Raw;
  }
  T &operator*() const
  {
    T_Check::checkValid(m_Raw);
    return *m_Raw;
  }

protected:
  T *m_Raw;
};

} // namespace Pointer
} // namespace Memory
} // namespace LibOrn
