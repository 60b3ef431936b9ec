#pragma once
// AutoPtr<T>: the general reference-counted owner of the system.
//
// All copies share one heap-allocated 32-bit count cell, created with the
// first owner and freed, together with the object (plain delete, through
// its virtual destructor where T has one), when the last copy lets go.
// A count is limited to 2147483648 references; one more throws Fatal
// "TransferRefCount - instance counter reached its maximum value!".
// Not thread-safe: all copies of one pointer are used by one thread at a time.
//
//   AutoPtr<Mesh> m = new Mesh();      // count 1
//   AutoPtr<Mesh> n = m;               // count 2
//   AutoPtr<Derived> d = m;            // dynamic cast; null if not a Derived
//   m = nullptr;                       // count 1

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Memory/Pointer.h"

namespace LibOrn {
namespace Memory {
namespace Pointer {

// Transfer policy with a plain count cell of type T_Count, limited to T_Max.
template <class T, typename T_Count, T_Count T_Max> class TransferRefCount
{
  template <class U, typename U_Count, U_Count U_Max> friend class TransferRefCount;

public:
  // Count of the shared cell; 0 for a null pointer.
  T_Count refCount() const { return m_Counter == nullptr ? 0 : *m_Counter; }

  TransferRefCount() : m_Counter(nullptr) {}

  // Takes over *ptr: a non-null object gets a new cell with count 1.
  void construct(T **ptr)
  {
    if (*ptr != nullptr && m_Counter == nullptr) {
      m_Counter = new T_Count(1);
    }
  }

  // Shares the source's object and cell.  Throws Fatal when the count is at T_Max;
  // the destination then keeps its current fields.
  void transferFrom(T **ptr, const TransferRefCount &src_policy, T *src)
  {
    share(ptr, src_policy.m_Counter, src);
  }

  // As transferFrom, the object being dynamic_cast<T*>(src); a failed
  // cast gives a null destination and leaves the source's count unchanged.
  template <class U>
  void transferCastFrom(T **ptr, const TransferRefCount<U, T_Count, T_Max> &src_policy, U *src)
  {
    T *cast = dynamic_cast<T *>(src);
    if (src_policy.m_Counter != nullptr && cast == nullptr) {
      m_Counter = nullptr;
      *ptr = nullptr;
      return;
    }
    share(ptr, src_policy.m_Counter, cast);
  }

  // Gives up the reference of the owner whose object pointer lives at ptr;
  // the last one frees the cell and deletes the object (*ptr becomes null).
  void release(T **ptr)
  {
    if (m_Counter != nullptr) {
      if (*m_Counter > 1) {
        --(*m_Counter);
        return;
      }
      releaseLast(ptr);
    } else {
      orn_assert((*ptr) == NULL);
    }
  }

protected:
  T_Count *m_Counter;

private:
  // Joins `cell` as one more owner of src; a null cell (null source) gives
  // a null destination.
  void share(T **ptr, T_Count *cell, T *src)
  {
    if (cell == nullptr) {
      orn_assert(src == NULL);
      m_Counter = nullptr;
      *ptr = nullptr;
      return;
    }
    if (*cell == T_Max) {
      throw LibOrn::Errors::Fatal("TransferRefCount - instance counter reached its maximum value!");
    }
    ++(*cell);
    m_Counter = cell;
    *ptr = src;
  }

  // Out of line: the cell is freed here, and GCC's use-after-free analysis
  // cannot see that another owner's count was above one.
  __attribute__((noinline)) void releaseLast(T **ptr)
  {
    // Deleting a T that is only declared would free the memory without its
    // destructor, and the linker keeps one copy of this function for the
    // whole program: where the last owner may go, T must be complete.
    static_assert(sizeof(T) > 0, "AutoPtr<T> releases T only where T is a complete type");
    delete m_Counter;
    m_Counter = nullptr;
    orn_assert(ptr != NULL);
    orn_assert((*ptr) != NULL);
    T *dying = *ptr;
    *ptr = nullptr;
    delete dying;
  }
};

// The transfer policy of AutoPtr: a 32-bit count limited to 2^31.
template <class T> class TransferRefCountUInt : public TransferRefCount<T, unsigned int, 2147483648u>
{
};

template <class T> class AutoPtr : public Pointer<T, CheckValid, TransferRefCountUInt>
{
  typedef Pointer<T, CheckValid, TransferRefCountUInt> t_Base;

public:
  AutoPtr() {}
  AutoPtr(T *raw) : t_Base(raw) {}
  AutoPtr(const AutoPtr &src) : t_Base(src) {}
  template <class U> AutoPtr(const AutoPtr<U> &src) : t_Base(src) {}

  AutoPtr &operator=(const AutoPtr &src)
  {
    t_Base::operator=(src);
    return *this;
  }
  template <class U> AutoPtr &operator=(const AutoPtr<U> &src)
  {
    t_Base::operator=(src);
    return *this;
  }
  AutoPtr &operator=(std::nullptr_t)
  {
    t_Base::operator=(nullptr);
    return *this;
  }
};

} // namespace Pointer
} // namespace Memory
} // namespace LibOrn
