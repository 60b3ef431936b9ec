// The index of Lua state owners: owners of different types on one state
// never meet, an owner forgets only its own states, and a state owner is
// found from threads other than the one that recorded it.

#include "libcore/LuaStateOwner.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

struct t_Script
{
  int id = 0;
};
struct t_Settings
{
  int id = 0;
};

class LuaStateOwnerTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_A = luaL_newstate();
    m_B = luaL_newstate();
  }
  void TearDown() override
  {
    for (lua_State *L : {m_A, m_B}) {
      LuaStateOwner<t_Script>::clear(L);
      LuaStateOwner<t_Settings>::clear(L);
      lua_close(L);
    }
  }

  lua_State *m_A = nullptr;
  lua_State *m_B = nullptr;
};

TEST_F(LuaStateOwnerTest, OwnersOfTwoTypesOnOneStateStayApart)
{
  t_Script script;
  t_Settings settings;
  LuaStateOwner<t_Script>::set(m_A, &script);
  EXPECT_EQ(LuaStateOwner<t_Script>::find(m_A), &script);
  EXPECT_EQ(LuaStateOwner<t_Settings>::find(m_A), nullptr);
  EXPECT_EQ(LuaStateOwner<t_Script>::find(m_B), nullptr);
  LuaStateOwner<t_Settings>::set(m_A, &settings);
  EXPECT_TRUE(LuaStateOwner<t_Script>::clear(m_A));
  EXPECT_EQ(LuaStateOwner<t_Script>::find(m_A), nullptr);
  EXPECT_EQ(LuaStateOwner<t_Settings>::find(m_A), &settings);
}

TEST_F(LuaStateOwnerTest, AnOwnerForgetsOnlyTheStatesThatAreStillItsOwn)
{
  t_Script first, second;
  LuaStateOwner<t_Script>::set(m_A, &first);
  LuaStateOwner<t_Script>::set(m_B, &first);
  std::vector<lua_State *> states = LuaStateOwner<t_Script>::statesOf(&first);
  std::sort(states.begin(), states.end());
  std::vector<lua_State *> expected = {m_A, m_B};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(states, expected);
  const size_t before = LuaStateOwner<t_Script>::count();
  // A later owner replaces the first, which then cannot forget the state.
  LuaStateOwner<t_Script>::set(m_B, &second);
  EXPECT_EQ(LuaStateOwner<t_Script>::count(), before);
  EXPECT_FALSE(LuaStateOwner<t_Script>::clear(m_B, &first));
  EXPECT_EQ(LuaStateOwner<t_Script>::find(m_B), &second);
  EXPECT_EQ(LuaStateOwner<t_Script>::statesOf(&first), std::vector<lua_State *>{m_A});
  EXPECT_TRUE(LuaStateOwner<t_Script>::clear(m_B, &second));
  EXPECT_EQ(LuaStateOwner<t_Script>::count(), before - 1);
}

TEST_F(LuaStateOwnerTest, NullStatesAndOwnersRecordNothing)
{
  t_Script script;
  const size_t before = LuaStateOwner<t_Script>::count();
  LuaStateOwner<t_Script>::set(nullptr, &script);
  LuaStateOwner<t_Script>::set(m_A, nullptr);
  EXPECT_EQ(LuaStateOwner<t_Script>::count(), before);
  EXPECT_EQ(LuaStateOwner<t_Script>::find(nullptr), nullptr);
  EXPECT_EQ(LuaStateOwner<t_Script>::find(m_A), nullptr);
  EXPECT_FALSE(LuaStateOwner<t_Script>::clear(nullptr));
}

// The services are built on a thread of their own while the main thread
// runs scripts: owners come and go on both at once.
TEST_F(LuaStateOwnerTest, OwnersComeAndGoOnSeveralThreadsAtOnce)
{
  const size_t before = LuaStateOwner<t_Settings>::count();
  std::vector<t_Settings> owners(4);
  std::vector<std::thread> threads;
  for (t_Settings &owner : owners) {
    threads.emplace_back([&owner] {
      // Addresses of this thread's own bytes stand for states: the index
      // never touches a state.
      std::vector<char> space(64);
      std::vector<lua_State *> states;
      for (char &c : space) {
        states.push_back(reinterpret_cast<lua_State *>(&c));
      }
      for (int round = 0; round < 50; ++round) {
        for (lua_State *L : states) {
          LuaStateOwner<t_Settings>::set(L, &owner);
        }
        for (lua_State *L : states) {
          ASSERT_EQ(LuaStateOwner<t_Settings>::find(L), &owner);
          ASSERT_TRUE(LuaStateOwner<t_Settings>::clear(L, &owner));
        }
      }
    });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  EXPECT_EQ(LuaStateOwner<t_Settings>::count(), before);
}

} // namespace
