// Ownership rules of AutoPtr: shared count, release order, casts, limits.

#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Memory/DHAutoPtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using LibOrn::Errors::Fatal;
using namespace LibOrn::Memory::Pointer;

namespace {

// Counts live instances so every test can tell "deleted exactly once".
struct Tracked
{
  // One counter for the whole family: TrackedDerived and Link add to it through their base
  // constructor.
  static int s_Alive;
  Tracked() { ++s_Alive; }
  // Virtual, so that Tracked is polymorphic, which the dynamic casts need, and deletion through a
  // base pointer runs the derived destructor.
  virtual ~Tracked() { --s_Alive; }
};
int Tracked::s_Alive = 0;

struct TrackedDerived : public Tracked
{
};

// Has no relation to Tracked, so a dynamic cast from Tracked compiles but fails at run time.
struct Unrelated
{
  virtual ~Unrelated() {}
};

// A pointer that lives inside the object it may replace.
struct Link : public Tracked
{
  // An owning link: destroying a Link releases the next one. A ring of links would keep itself
  // alive.
  AutoPtr<Link> m_Next;
};

class AutoPtrTest : public ::testing::Test
{
protected:
  // Resets the counter so that a leak in one test is not reported again by the next.
  void SetUp() override { Tracked::s_Alive = 0; }
  // Runs after the test body has returned, when its local pointers have already let go. Above zero
  // means a leak, below zero a double deletion.
  void TearDown() override { EXPECT_EQ(Tracked::s_Alive, 0) << "an object leaked or was deleted twice"; }
};

TEST_F(AutoPtrTest, NullPointerHasNoCell)
{
  AutoPtr<Tracked> a;
  AutoPtr<Tracked> b = a;
  AutoPtr<Tracked> c = nullptr;
  for (const AutoPtr<Tracked> *p : {&a, &b, &c}) {
    EXPECT_TRUE(p->isNull());
    EXPECT_EQ(p->raw(), nullptr);
    // A null pointer reports 0 owners, not 1, and copying it does not start a count.
    EXPECT_EQ(p->refCount(), 0u);
  }
}

TEST_F(AutoPtrTest, CopiesShareOneCountAndLastOwnerDeletes)
{
  {
    AutoPtr<Tracked> a = new Tracked();
    EXPECT_EQ(a.refCount(), 1u);
    {
      AutoPtr<Tracked> b = a;
      EXPECT_EQ(a.refCount(), 2u);
      EXPECT_EQ(b.refCount(), 2u);
      EXPECT_EQ(a.raw(), b.raw());
    }
    // The inner scope has ended: b gave back its share, but the object lives on because a still
    // holds one.
    EXPECT_EQ(a.refCount(), 1u);
    EXPECT_EQ(Tracked::s_Alive, 1);
  }
  EXPECT_EQ(Tracked::s_Alive, 0);
}

TEST_F(AutoPtrTest, SelfAssignmentKeepsObjectAndCount)
{
  AutoPtr<Tracked> a = new Tracked();
  AutoPtr<Tracked> b = a;
  Tracked *obj = a.raw();
  AutoPtr<Tracked> &alias = a;
  // The new share is taken before the old one is released, so the count goes from 2 to 3 and back
  // to 2.
  a = alias;
  EXPECT_EQ(a.raw(), obj);
  EXPECT_EQ(a.refCount(), 2u);
  EXPECT_EQ(Tracked::s_Alive, 1);
}

TEST_F(AutoPtrTest, AssigningFromInsideTheReleasedObjectKeepsNewTarget)
{
  AutoPtr<Link> head = new Link();
  head->m_Next = new Link();
  Link *second = head->m_Next.raw();
  // The source is a member of the object about to die. The second link first goes to 2 owners;
  // releasing the old head then destroys its m_Next and brings the count back to 1. In the
  // opposite order the source would be gone before it was read.
  head = head->m_Next; // the old head, sole owner of m_Next, dies here
  EXPECT_EQ(head.raw(), second);
  EXPECT_EQ(head.refCount(), 1u);
  EXPECT_EQ(Tracked::s_Alive, 1);
}

TEST_F(AutoPtrTest, AssigningNullReleases)
{
  AutoPtr<Tracked> a = new Tracked();
  AutoPtr<Tracked> b = a;
  a = nullptr;
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(a.refCount(), 0u);
  // Only a's share is given back; the object dies when b, the last owner, is set to null.
  EXPECT_EQ(b.refCount(), 1u);
  b = nullptr;
  EXPECT_EQ(Tracked::s_Alive, 0);
}

TEST_F(AutoPtrTest, CastsShareTheCellOrGiveNullWithoutShare)
{
  AutoPtr<Tracked> base = new TrackedDerived();
  // The cast succeeds because the object really is a TrackedDerived. The new pointer joins the
  // existing count instead of starting its own; two separate counts would delete the object twice.
  AutoPtr<TrackedDerived> down = base;
  EXPECT_EQ(down.raw(), base.raw());
  EXPECT_EQ(base.refCount(), 2u);

  AutoPtr<Tracked> up = down;
  EXPECT_EQ(base.refCount(), 3u);

  AutoPtr<Tracked> plain = new Tracked();
  // Here the object is a plain Tracked. The failed cast gives null and must leave plain's count at
  // 1, since a share taken now would have no owner to return it.
  AutoPtr<TrackedDerived> failed = plain;
  EXPECT_TRUE(failed.isNull());
  EXPECT_EQ(failed.refCount(), 0u);
  EXPECT_EQ(plain.refCount(), 1u);

  AutoPtr<Unrelated> unrelated = base;
  EXPECT_TRUE(unrelated.isNull());
  EXPECT_EQ(base.refCount(), 3u);

  // A failed cast assignment releases what the destination held.
  AutoPtr<TrackedDerived> held = new TrackedDerived();
  held = plain;
  EXPECT_TRUE(held.isNull());
  // The two left are the objects of base and plain; the one that held owned was deleted by the
  // assignment.
  EXPECT_EQ(Tracked::s_Alive, 2);
}

// The same policy with a tiny maximum, so the limit can be reached.
template <class T> using TransferRefCountMax3 = TransferRefCount<T, unsigned int, 3u>;
// Shares the Pointer template and null check with the other kinds; the count policy alone differs.
template <class T> using SmallPtr = Pointer<T, CheckValid, TransferRefCountMax3>;

TEST_F(AutoPtrTest, CountLimitThrowsAndDestinationTakesNoShare)
{
  SmallPtr<Tracked> a = new Tracked();
  SmallPtr<Tracked> b = a;
  SmallPtr<Tracked> c = a;
  EXPECT_EQ(a.refCount(), 3u);

  try {
    // The constructor throws, so d never exists and its destructor does not run. The refused share
    // must not have been counted, or the count would stay at 4 for good.
    SmallPtr<Tracked> d = a;
    FAIL() << "a fourth owner was accepted";
  } catch (const Fatal &e) {
    EXPECT_STREQ(e.message(), "TransferRefCount - instance counter reached its maximum value!");
  }
  EXPECT_EQ(a.refCount(), 3u);

  SmallPtr<Tracked> other = new Tracked();
  Tracked *previous = other.raw();
  // Assignment takes the new share before it releases the old one, so when the taking throws,
  // other still owns its former object with count 1.
  EXPECT_THROW(other = a, Fatal);
  EXPECT_EQ(other.raw(), previous);
  EXPECT_EQ(other.refCount(), 1u);
  EXPECT_EQ(a.refCount(), 3u);
}

struct t_DerefCase
{
  const char *name;
  std::function<void()> deref;
};

struct NodeForDeref
{
  virtual ~NodeForDeref() {}
  // Never calls the function it receives, so this node reports no children.
  virtual void applyOnChildren(std::function<void(DHAutoPtr<NodeForDeref> &)>) {}
  int m_Value = 0;
};

// "Invalid pointer !, file <name>.cpp, line <digits>"
bool isInvalidPointerMessage(const std::string &m)
{
  const std::string head = "Invalid pointer !, file ";
  const size_t line = m.rfind(", line ");
  // The separator has to lie at least 5 characters after the head, enough for one letter and
  // ".cpp". This also keeps the length computed for the file name below from wrapping around.
  if (m.compare(0, head.size(), head) != 0 || line == std::string::npos || line < head.size() + 5) {
    return false;
  }
  const std::string file = m.substr(head.size(), line - head.size());
  // 7 is the length of ", line ".
  const std::string number = m.substr(line + 7);
  return file.size() > 4 && file.compare(file.size() - 4, 4, ".cpp") == 0 && !number.empty() &&
         number.find_first_not_of("0123456789") == std::string::npos;
}

TEST_F(AutoPtrTest, NullDereferenceThrowsInvalidPointer)
{
  const std::vector<t_DerefCase> cases = {
      {"AutoPtr ->",
       [] {
         AutoPtr<Link> p;
         (void)p->m_Next;
       }},
      {"AutoPtr *",
       [] {
         AutoPtr<Link> p;
         (void)(*p).m_Next;
       }},
      {"DHAutoPtr ->",
       [] {
         DHAutoPtr<NodeForDeref> p;
         (void)p->m_Value;
       }},
      {"DHAutoPtr after reset",
       [] {
         DHAutoPtr<NodeForDeref> p = new NodeForDeref();
         // The node is deleted here; the access that follows must throw on the null pointer
         // instead of reaching the dead object.
         p = nullptr;
         (void)p->m_Value;
       }},
  };
  for (const t_DerefCase &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.deref();
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const Fatal &e) {
      EXPECT_TRUE(isInvalidPointerMessage(e.message())) << e.message();
    }
  }
}

// Contract violations end the program with the condition text.
TEST(PointerAssertionsDeathTest, BrokenContractsNameTheCondition)
{
  struct t_Case
  {
    const char *name;
    std::function<void()> action;
    const char *text;
  };
  // Static, so the lambdas can use it without capturing it. It does not come from new and must not
  // be deleted: the assertion has to stop the release first.
  static int object = 0;
  const std::vector<t_Case> cases = {
      {"AutoPtr source with object but no cell",
       [] {
         // Both policies are fresh and hold no count cell, while the source address is not null:
         // an object without a count, which the policy must refuse.
         TransferRefCountUInt<int> dst, src;
         int *raw = nullptr;
         dst.transferFrom(&raw, src, &object);
       },
       "src == NULL"},
      {"AutoPtr release of an object without cell",
       [] {
         TransferRefCountUInt<int> p;
         int *raw = &object;
         p.release(&raw);
       },
       "\\(\\*ptr\\) == NULL"},
      {"DHAutoPtr source with object but no cell",
       [] {
         TransferRefCountFlatDestructor<NodeForDeref> dst, src;
         NodeForDeref node;
         NodeForDeref *raw = nullptr;
         dst.transferFrom(&raw, src, &node);
       },
       "src == nullptr"},
      {"DHAutoPtr release of an object without cell",
       [] {
         TransferRefCountFlatDestructor<NodeForDeref> p;
         NodeForDeref node;
         // The node lives on the stack, so here too the assertion must fire before any deletion.
         NodeForDeref *raw = &node;
         p.release(&raw);
       },
       "\\(\\*ptr\\) == nullptr"},
  };
  for (const t_Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in a child process, so ending it leaves the loop intact. c.text is part of a
    // regular expression, hence the escaped brackets and star in the table.
    EXPECT_EXIT(c.action(), ::testing::ExitedWithCode(255),
                std::string("\\*\\*ASSERT FAILED\\*\\* ") + c.text + ", file .*, line [0-9]+");
  }
}

} // namespace
