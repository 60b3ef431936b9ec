// Trees far deeper than the call stack could recurse: a chain of a million
// unions is printed, copied, bounded and released in a child process whose
// stack is limited to 1 MiB, where any recursion over the chain would crash.

#include "TreeFixtures.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/engine.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

using namespace TreeFixtures;

namespace {

const int c_Depth = 1000000;

void require(bool ok, const char *what)
{
  if (!ok) {
    std::fprintf(stderr, "deep tree check failed: %s\n", what);
    std::exit(1);
  }
}

void limitStack()
{
  struct rlimit limit;
  limit.rlim_cur = 1 << 20;
  limit.rlim_max = 1 << 20;
  require(setrlimit(RLIMIT_STACK, &limit) == 0, "setrlimit");
}

// chain_0 = leaf; chain_k = union(chain_(k-1), leaf), the leaf shared.
t_CSGTreeHandle buildChain(const t_CSGTreeHandle &leaf)
{
  t_CSGTreeHandle chain = leaf;
  for (int i = 0; i < c_Depth; ++i) {
    chain = csgtree_union(chain, leaf);
  }
  return chain;
}

void walkDeepChain()
{
  limitStack();
  const int before = CSGTree::s_NumInstances;
  {
    t_CSGTreeHandle leaf = cubeNode(v3f(0, 0, 0), v3f(1, 2, 3));
    t_CSGTreeHandle chain = buildChain(leaf);
    chain->m_Transform = translation(10, 0, 0);

    const std::string leafText = leaf->toString();
    const std::string text = CSGTreeVisitor::toString(chain);
    require(text.size() == leafText.size() + size_t(c_Depth) * (6 + leafText.size()), "walk text length");
    require(text.compare(0, 3, "(((") == 0, "walk text start");

    const AABox box = CSGTreeVisitor::bbox(chain);
    require(box.mins.x == 10 && box.maxs.x == 11 && box.maxs.y == 2 && box.maxs.z == 3, "walk box");

    {
      t_CSGTreeHandle copy(CSGTreeVisitor::clone(chain));
      require(copy->getChild(1).raw() != leaf.raw(), "walk copy is deep");
    }

    // The kinds' own operations are stack-safe too.
    require(chain->toString().size() == leafText.size() + size_t(c_Depth) * (8 + leafText.size()),
            "node text");
    const AABox nodeBox = chain->bbox();
    require(nodeBox.mins.x == 10 && nodeBox.maxs.z == 3, "node box");
    {
      t_CSGTreeHandle copy(chain->clone());
      require(copy->m_Transform == chain->m_Transform, "node copy");
    }
    require(chain->containsAsDescendant(leaf), "node membership");
    require(!chain->hasToRefresh(), "refresh question");
    chain->refresh();
    std::vector<t_CSGTreeHandle> all;
    chain->getDescendants(all);
    require(all.size() == size_t(2 * c_Depth), "node descendants");
    all.clear();
    CSGTreeVisitor::getDescendants(chain, all);
    require(all.size() == size_t(2 * c_Depth), "walk descendants");
  }
  require(CSGTree::s_NumInstances == before, "every node released");
  std::exit(0);
}

} // namespace

TEST(DeepTree, MillionUnionChainUnderOneMebibyteStack)
{
  EXPECT_EXIT(walkDeepChain(), ::testing::ExitedWithCode(0), "");
}
