// Node handles: flat release of hierarchies, shared sub-trees, survivors.

#include "LibOrn/Memory/DHAutoPtr.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace LibOrn::Memory::Pointer;

namespace {

// A minimal node kind: any number of children, an optional id whose
// destructions are counted, and an optional observer run by the destructor.
struct TestNode
{
  // Constructors add and destructors subtract, so this is the number of nodes still allocated.
  // Tests outside the fixture must set it to 0 themselves.
  static int s_Alive;
  static std::map<int, int> s_Destroyed; // id -> destructions

  // A negative id stays out of s_Destroyed, so a chain of a million nodes adds no map entries.
  explicit TestNode(int id = -1) : m_Id(id) { ++s_Alive; }
  virtual ~TestNode()
  {
    --s_Alive;
    if (m_Id >= 0) {
      ++s_Destroyed[m_Id];
    }
    if (m_OnDestroy) {
      m_OnDestroy();
    }
  }
  // Passes the handles themselves by reference: a callback can change them in place, and the walk
  // adds no reference count of its own.
  virtual void applyOnChildren(std::function<void(DHAutoPtr<TestNode> &)> f)
  {
    for (DHAutoPtr<TestNode> &c : m_Children) {
      f(c);
    }
  }

  int m_Id;
  std::vector<DHAutoPtr<TestNode>> m_Children;
  std::function<void()> m_OnDestroy;
};
int TestNode::s_Alive = 0;
std::map<int, int> TestNode::s_Destroyed;

// A binary operation node: two fixed operand handles, first then second.
struct TestOp : public TestNode
{
  explicit TestOp(int id = -1) : TestNode(id) {}
  // A handle left out here would be missed by a walk over the children, so the override visits
  // both operands and then the inherited m_Children.
  void applyOnChildren(std::function<void(DHAutoPtr<TestNode> &)> f) override
  {
    f(m_First);
    f(m_Second);
    TestNode::applyOnChildren(f);
  }
  DHAutoPtr<TestNode> m_First;
  DHAutoPtr<TestNode> m_Second;
};

DHAutoPtr<TestNode> node(int id, std::vector<DHAutoPtr<TestNode>> children = {})
{
  DHAutoPtr<TestNode> n = new TestNode(id);
  // The parameter and the node both hold the children until the return; afterwards only the node's
  // handles, and those of the caller, count.
  n->m_Children = children;
  return n;
}

class DHAutoPtrTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TestNode::s_Alive = 0;
    TestNode::s_Destroyed.clear();
    // The count of handle instances is compared with this starting value, not with 0, so handles
    // living outside the test do not matter.
    m_Handles = DHAutoPtr<TestNode>::s_InstanceCount;
  }
  void TearDown() override
  {
    // Runs after the test body's local handles are gone, so nodes that a test meant to survive
    // must be freed by now as well.
    EXPECT_EQ(TestNode::s_Alive, 0) << "a node leaked";
    for (const auto &d : TestNode::s_Destroyed) {
      EXPECT_EQ(d.second, 1) << "node " << d.first << " destroyed " << d.second << " times";
    }
    EXPECT_EQ(DHAutoPtr<TestNode>::s_InstanceCount, m_Handles);
  }
  int m_Handles = 0;
};

// Builds a chain root -> n1 -> ... -> n(length-1) without recursion.
DHAutoPtr<TestNode> chain(int length)
{
  DHAutoPtr<TestNode> root = new TestNode();
  // A plain pointer is enough, as each new node is owned by its parent's m_Children. With length 3
  // the loop adds two nodes to the root; a length below 1 still gives the root.
  TestNode *last = root.raw();
  for (int n = 1; n < length; ++n) {
    last->m_Children.push_back(new TestNode());
    last = last->m_Children.back().raw();
  }
  return root;
}

TEST_F(DHAutoPtrTest, CountsCopiesAndHandleInstances)
{
  const int before = DHAutoPtr<TestNode>::s_InstanceCount;
  DHAutoPtr<TestNode> empty;
  EXPECT_EQ(DHAutoPtr<TestNode>::s_InstanceCount, before + 1);
  EXPECT_EQ(empty.refCount(), 0u);
  EXPECT_FALSE(empty.isLocked());
  {
    DHAutoPtr<TestNode> a = new TestNode(1);
    DHAutoPtr<TestNode> b = a;
    DHAutoPtr<TestNode> c;
    c = b;
    EXPECT_EQ(a.refCount(), 3u);
    // empty, a, b and c are four instances, though only three of them share the node.
    EXPECT_EQ(DHAutoPtr<TestNode>::s_InstanceCount, before + 4);
    c = c; // self assignment keeps object and count
    EXPECT_EQ(c.raw(), a.raw());
    EXPECT_EQ(a.refCount(), 3u);
    b = nullptr;
    EXPECT_EQ(a.refCount(), 2u);
    EXPECT_EQ(TestNode::s_Alive, 1);
  }
  EXPECT_EQ(TestNode::s_Destroyed[1], 1);
  EXPECT_EQ(DHAutoPtr<TestNode>::s_InstanceCount, before + 1);
}

TEST_F(DHAutoPtrTest, CastConstructionSharesOrGivesNull)
{
  DHAutoPtr<TestNode> asNode = new TestOp(1);
  DHAutoPtr<TestOp> asOp = asNode;
  EXPECT_EQ(static_cast<TestNode *>(asOp.raw()), asNode.raw());
  EXPECT_EQ(asNode.refCount(), 2u);

  DHAutoPtr<TestNode> plain = new TestNode(2);
  // The node is no TestOp, so the cast gives a null handle and leaves the count of plain at 1.
  DHAutoPtr<TestOp> failed = plain;
  EXPECT_TRUE(failed.isNull());
  EXPECT_EQ(plain.refCount(), 1u);

  DHAutoPtr<TestNode> back;
  back = asOp;
  EXPECT_EQ(asNode.refCount(), 3u);
}

TEST_F(DHAutoPtrTest, ReleaseThroughDerivedHandleDestroysOperands)
{
  DHAutoPtr<TestOp> op = new TestOp(0);
  op->m_First = node(1, {node(2)});
  op->m_Second = node(3);
  op->m_Children.push_back(node(4));
  EXPECT_EQ(TestNode::s_Alive, 5);
  op = nullptr;
  EXPECT_EQ(TestNode::s_Alive, 0);
  EXPECT_EQ(TestNode::s_Destroyed.size(), 5u);
}

TEST_F(DHAutoPtrTest, AssigningAChildOfTheDyingRootKeepsTheChild)
{
  DHAutoPtr<TestNode> root = node(0, {node(1, {node(2)}), node(3)});
  // The source handle lives inside node 0, which this assignment releases. The child must gain its
  // new reference before node 0 goes, or it would die with it. Nodes 0 and 3 are destroyed; 1 and
  // 2 remain.
  root = root->m_Children[0];
  EXPECT_EQ(root->m_Id, 1);
  EXPECT_EQ(root.refCount(), 1u);
  EXPECT_EQ(TestNode::s_Alive, 2);
  EXPECT_EQ(TestNode::s_Destroyed[0], 1);
  EXPECT_EQ(TestNode::s_Destroyed[3], 1);
}

TEST_F(DHAutoPtrTest, ChildHeldOutsideSurvivesWithCountReducedAndCellUnlocked)
{
  DHAutoPtr<TestNode> outside = node(10, {node(11)});
  DHAutoPtr<TestNode> root = node(0, {node(1, {outside}), outside});
  EXPECT_EQ(outside.refCount(), 3u);

  // While the pass runs, a dying node sees the survivor's cell locked and
  // already discounted.
  bool seenLocked = false;
  // The count starts at 0 and the flag at false, values the checks below reject, so an observer
  // that never ran is noticed.
  unsigned int seenCount = 0;
  root->m_Children[0]->m_OnDestroy = [&] {
    seenLocked = outside.isLocked();
    seenCount = outside.refCount();
  };
  root = nullptr;

  EXPECT_TRUE(seenLocked);
  // Of the three references, those from node 0 and node 1 are already taken off when node 1 is
  // destroyed: 3 - 2 = 1.
  EXPECT_EQ(seenCount, 1u);
  EXPECT_FALSE(outside.isLocked());
  EXPECT_EQ(outside.refCount(), 1u);
  EXPECT_EQ(TestNode::s_Alive, 2); // 10 and its child 11
  EXPECT_EQ(outside->m_Children[0].refCount(), 1u);
  EXPECT_FALSE(outside->m_Children[0].isLocked());
}

struct t_SharedCase
{
  const char *name;
  // Builds a hierarchy in which node 100 (with child 101) is held by two
  // handles; returns the root.
  std::function<DHAutoPtr<TestNode>()> build;
};

TEST_F(DHAutoPtrTest, SubTreeHeldTwiceInsideTheHierarchyIsFreedOnce)
{
  const std::vector<t_SharedCase> cases = {
      {"two sibling owners",
       [] {
         DHAutoPtr<TestNode> shared = node(100, {node(101)});
         return node(0, {node(1, {shared}), node(2, {shared})});
       }},
      {"sibling owners, second one deeper",
       [] {
         DHAutoPtr<TestNode> shared = node(100, {node(101)});
         return node(0, {node(1, {shared}), node(2, {node(3, {shared})})});
       }},
      {"parent and grandparent",
       [] {
         DHAutoPtr<TestNode> shared = node(100, {node(101)});
         return node(0, {shared, node(1, {shared})});
       }},
      {"one node holding it twice",
       [] {
         DHAutoPtr<TestNode> shared = node(100, {node(101)});
         return node(0, {node(1, {shared, shared})});
       }},
      {"both operands of an operation",
       [] {
         DHAutoPtr<TestNode> shared = node(100, {node(101)});
         DHAutoPtr<TestOp> op = new TestOp(1);
         op->m_First = shared;
         op->m_Second = shared;
         return node(0, {DHAutoPtr<TestNode>(op)});
       }},
  };
  for (const t_SharedCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse ids 100 and 101; without clearing, the second case would count 2
    // destructions.
    TestNode::s_Destroyed.clear();
    DHAutoPtr<TestNode> root = c.build();
    root = nullptr;
    EXPECT_EQ(TestNode::s_Alive, 0);
    EXPECT_EQ(TestNode::s_Destroyed[100], 1);
    EXPECT_EQ(TestNode::s_Destroyed[101], 1);
  }
}

TEST_F(DHAutoPtrTest, SubTreeWithTwoOwnersIsFreedWhenTheLastLetsGo)
{
  DHAutoPtr<TestNode> shared = node(100, {node(101)});
  DHAutoPtr<TestNode> first = node(1, {shared});
  DHAutoPtr<TestNode> second = node(2, {shared});
  shared = nullptr;
  // This release reaches node 100 but second still holds it, so its count must settle at 1 with
  // the cell unlocked, ready for the last release.
  first = nullptr;
  EXPECT_EQ(TestNode::s_Destroyed.count(100), 0u);
  EXPECT_EQ(second->m_Children[0].refCount(), 1u);
  EXPECT_FALSE(second->m_Children[0].isLocked());
  second = nullptr;
  EXPECT_EQ(TestNode::s_Destroyed[100], 1);
  EXPECT_EQ(TestNode::s_Alive, 0);
}

// ---------------------------------------------------------------------------
// Deep and wide hierarchies under a small stack.  The SmallStack tests run
// only in a child process started by DeepHierarchiesReleaseUnderSmallStack
// with RLIMIT_STACK lowered; a recursive release would overflow it.

const char *c_ChildEnv = "BRIVO_SMALL_STACK_MARKER";
// 524288 bytes, fewer than the 1000000 nodes of the longest chain, so even one stack byte per
// level would be too much.
const rlim_t c_SmallStack = 512 * 1024;

// Appends a line to the marker file the parent reads.
void reportToParent(const std::string &line)
{
  // The variable must be set, as the callers check first. Appending lets each test add its line
  // without erasing the other's.
  std::ofstream marker(std::getenv(c_ChildEnv), std::ios::app);
  marker << line << "\n";
}

void requireSmallStack()
{
  struct rlimit lim;
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &lim), 0);
  // A failed assertion returns from this helper only; the test goes on, but HasFailure() then
  // keeps its line out of the marker.
  ASSERT_LE(lim.rlim_cur, c_SmallStack);
}

TEST(SmallStack, MillionNodeChain)
{
  if (std::getenv(c_ChildEnv) == nullptr) {
    GTEST_SKIP() << "runs in the small-stack child only";
  }
  requireSmallStack();
  TestNode::s_Alive = 0;
  DHAutoPtr<TestNode> root = chain(1000000);
  ASSERT_EQ(TestNode::s_Alive, 1000000);
  root = nullptr;
  EXPECT_EQ(TestNode::s_Alive, 0);
  if (!HasFailure()) {
    reportToParent("chain");
  }
}

TEST(SmallStack, WideTreeWithDeepBranches)
{
  if (std::getenv(c_ChildEnv) == nullptr) {
    GTEST_SKIP() << "runs in the small-stack child only";
  }
  requireSmallStack();
  TestNode::s_Alive = 0;
  // 100000 leaves under one root, plus four branches of 50000-node chains,
  // one of which a surviving handle keeps.
  DHAutoPtr<TestNode> root = new TestNode();
  for (int n = 0; n < 100000; ++n) {
    root->m_Children.push_back(new TestNode());
  }
  for (int n = 0; n < 4; ++n) {
    root->m_Children.push_back(chain(50000));
  }
  // Of 1 + 100000 + 4 * 50000 = 300001 nodes, the last chain stays through this handle, which
  // leaves 50000 after the root is released.
  DHAutoPtr<TestNode> kept = root->m_Children.back();
  root = nullptr;
  EXPECT_EQ(TestNode::s_Alive, 50000);
  EXPECT_EQ(kept.refCount(), 1u);
  EXPECT_FALSE(kept.isLocked());
  kept = nullptr;
  EXPECT_EQ(TestNode::s_Alive, 0);
  if (!HasFailure()) {
    reportToParent("wide");
  }
}

TEST(FlatRelease, DeepHierarchiesReleaseUnderSmallStack)
{
  if (std::getenv(c_ChildEnv) != nullptr) {
    GTEST_SKIP() << "this is the child";
  }
  char marker[] = "/tmp/brivo-small-stack-XXXXXX";
  int fd = mkstemp(marker);
  ASSERT_GE(fd, 0);
  close(fd);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The main thread's stack size is fixed from RLIMIT_STACK at exec.
    struct rlimit lim;
    getrlimit(RLIMIT_STACK, &lim);
    // Only the soft limit is lowered; it carries over execv, as does the variable set below.
    lim.rlim_cur = c_SmallStack;
    if (setrlimit(RLIMIT_STACK, &lim) != 0) {
      // _exit skips the exit handlers and stdio buffers copied from the parent; 90 and 91 tell a
      // failed limit from a failed exec.
      _exit(90);
    }
    setenv(c_ChildEnv, marker, 1);
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=SmallStack.*";
    char *argv[] = {self, filter, nullptr};
    execv(self, argv);
    _exit(91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::ifstream in(marker);
  std::string reported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the assertions, since a failing ASSERT_TRUE would return and leave the file.
  std::remove(marker);
  ASSERT_TRUE(WIFEXITED(status)) << "child died with signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A skipped test also exits with 0, so only the two lines prove that both tests ran and passed.
  EXPECT_EQ(reported, "chain\nwide\n");
}

} // namespace
