#pragma once
// Linear equations between script unknowns: var/var3/cst build expressions,
// `==` registers one equation per component for the running state, solve()
// finds the least-squares solution and stores it in the unknowns.
//
// Expression nodes are shared between expressions and equations, and the
// Lua objects are collected independently of both: the nodes therefore
// belong to their state (recorded for it in LuaStateOwner) and live until
// the next run of that state, or its closing, resets them (resetEquations).  Unknowns and equations are
// ordered by creation, so printed terms and the system's rows and columns do not depend on memory addresses.

#include "libcsgtree_lua/LuaVector.h"

#include <luabind/object.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct lua_State;
struct lua_VectorExpression;

struct lua_Expression
{
  enum e_Kind : int
  {
    e_None = 0,
    e_Unknown = 1,
    e_Constant = 2,
    e_Operation = 3
  };
  enum e_Operator : int
  {
    e_Add = 1,
    e_Subtract = 2,
    e_Multiply = 3
  };

  float value = 0.0f;
  lua_Expression *left = nullptr;
  lua_Expression *right = nullptr;
  int op = 0;
  int kind = e_None;
  // For an unknown: its name ("x", or "p.y" for a component of var3 "p").
  std::string unknownName;
  uint64_t serial = 0; // creation order within the registry

  std::string name() const;
  std::string toString() const;
  // (coefficient, unknown or constant node) pairs whose sum is the node.
  void flatten(std::vector<std::pair<double, const lua_Expression *>> &out, double factor) const;
};

struct lua_VectorExpression
{
  std::vector<lua_Expression *> m_ScalarExp;
  std::string m_Name;
  lua_State *m_State = nullptr;

  // number (one component), Vector (three) or nil.
  luabind::object value() const;
};

lua_VectorExpression operator+(const lua_VectorExpression &a, const lua_VectorExpression &b);
lua_VectorExpression operator-(const lua_VectorExpression &a, const lua_VectorExpression &b);
lua_VectorExpression operator*(const lua_VectorExpression &a, const lua_VectorExpression &b);
// Registers a_i = b_i for every component; true.
bool operator==(const lua_VectorExpression &a, const lua_VectorExpression &b);

struct lua_Equation
{
  lua_State *m_State = nullptr;
  const lua_Expression *m_Left = nullptr;
  const lua_Expression *m_Right = nullptr;

  // The unknowns with their summed coefficients (creation order) and the
  // constant term K: sum(c x) + K = 0.
  void flatten(std::vector<std::pair<const lua_Expression *, double>> &terms, double &constant) const;
  // "left == right" and the flattened form, on two lines.
  std::string toString() const;
};

lua_VectorExpression lua_make_var(lua_State *L, const std::string &name);
// Kept by the program (not by Lua): a later var3 of the same name replaces it.
lua_VectorExpression *lua_make_var3(lua_State *L, const std::string &name);
lua_VectorExpression lua_make_constant(lua_State *L, float f);
lua_VectorExpression lua_make_constant3xyz(lua_State *L, float x, float y, float z);
void lua_equation(bool);
void lua_list_equations(lua_State *L);
void lua_solve(lua_State *L);

// Forgets the state's equations, unknowns and var3 entries (a new run).
void resetEquations(lua_State *L);
void registerEquationClasses(lua_State *L);
