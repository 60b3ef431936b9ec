/*
 * Builds, records and solves the linear equations a script writes. var, var3 and cst create nodes
 * in a store kept per Lua state; the arithmetic operators join nodes into trees, and == adds one
 * equation per component to the store. Solving flattens each equation to coefficients and a
 * constant, fills a sparse matrix and writes the solution into the unknowns' nodes, where
 * expressions sharing them read it. Expressions hold plain pointers to nodes, so none may be used
 * once resetEquations has freed the store.
 */
#include "libcsgtree_lua/LuaEquations.h"

#include "libcore/LuaStateOwner.h"

#include "LibOrn/Errors/Fatal.h"

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCore>
#include <Eigen/SparseQR>

#include <luabind/luabind.hpp>
#include <luabind/operator.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

namespace {

// Expressions, equations and parent nodes point at the nodes. Holding each through a unique_ptr
// keeps its address fixed while the vector grows.
struct t_StateEquations
{
  std::vector<std::unique_ptr<lua_Expression>> nodes;
  std::vector<lua_Equation> equations;
  std::map<std::string, std::unique_ptr<lua_VectorExpression>> var3;
  uint64_t nextSerial = 0;
};

// The equations of a state, made on first use and kept in the index of
// state owners until resetEquations.
t_StateEquations &equationsOf(lua_State *L)
{
  if (L == nullptr) {
    throw LibOrn::Errors::Fatal("[equations] an expression that belongs to no Lua state");
  }
  t_StateEquations *r = LuaStateOwner<t_StateEquations>::find(L);
  if (r == nullptr) {
    // The index is given a plain pointer; resetEquations takes it back and deletes it.
    r = new t_StateEquations();
    LuaStateOwner<t_StateEquations>::set(L, r);
  }
  return *r;
}

// Nodes are held outside the Lua state and its memory bound: a run may
// make this many.
const size_t c_MaxExpressionNodes = size_t(1) << 22;

// The state owns the node, so callers must not delete it. Serials grow with creation and give
// flattened terms and matrix columns their order.
lua_Expression *newNode(lua_State *L, int kind)
{
  t_StateEquations &r = equationsOf(L);
  if (r.nodes.size() >= c_MaxExpressionNodes) {
    throw LibOrn::Errors::Fatal("[equations] more than %zu expression nodes in one run",
                                c_MaxExpressionNodes);
  }
  r.nodes.emplace_back(new lua_Expression());
  lua_Expression *n = r.nodes.back().get();
  n->kind = kind;
  n->serial = r.nextSerial++;
  return n;
}

std::string fixed(double v)
{
  char text[64];
  std::snprintf(text, sizeof(text), "%f", v);
  return text;
}

// With count 3, "p" gives the unknowns p.x, p.y and p.z; with count 1 the name gets no suffix.
// count must not exceed 3, the number of axis names.
lua_VectorExpression unknowns(lua_State *L, const std::string &name, int count)
{
  static const char *const c_Axes[3] = {".x", ".y", ".z"};
  lua_VectorExpression e;
  e.m_Name = name;
  e.m_State = L;
  for (int i = 0; i < count; ++i) {
    lua_Expression *n = newNode(L, lua_Expression::e_Unknown);
    n->unknownName = count == 1 ? name : name + c_Axes[i];
    e.m_ScalarExp.push_back(n);
  }
  return e;
}

// Works component by component, so both sides need the same number: cst(2) * var3("p") is refused,
// cst(2, 2, 2) * var3("p") is accepted. The new nodes point at the operands' nodes and do not copy
// them.
lua_VectorExpression combine(const lua_VectorExpression &a, const lua_VectorExpression &b, int op)
{
  if (a.m_ScalarExp.size() != b.m_ScalarExp.size()) {
    throw LibOrn::Errors::Fatal("expression dimensions do not match!");
  }
  lua_VectorExpression r;
  r.m_Name = "<node>";
  r.m_State = a.m_State;
  for (size_t i = 0; i < a.m_ScalarExp.size(); ++i) {
    lua_Expression *l = a.m_ScalarExp[i], *rt = b.m_ScalarExp[i];
    // A product must have its constant on the left, because flatten reads the factor there; x *
    // cst(2) is therefore stored as 2 * x. Only a constant node counts as one: a constant times a
    // sum passes, while a sum of two constants times an unknown is refused.
    if (op == lua_Expression::e_Multiply && l->kind != lua_Expression::e_Constant) {
      if (rt->kind != lua_Expression::e_Constant) {
        throw LibOrn::Errors::Fatal(
            "Equations have to be linear, products can only be of the form 'constant * "
            "variable'");
      }
      std::swap(l, rt);
    }
    lua_Expression *n = newNode(a.m_State, lua_Expression::e_Operation);
    n->op = op;
    n->left = l;
    n->right = rt;
    r.m_ScalarExp.push_back(n);
  }
  return r;
}

} // namespace

std::string lua_Expression::name() const
{
  switch (kind) {
  case e_None:
    return "<nil>";
  case e_Unknown:
    return unknownName;
  case e_Constant:
    return "<cst>";
  case e_Operation:
    return "<op>";
  default:
    return "<unknown>";
  }
}

std::string lua_Expression::toString() const
{
  static const char *const c_Ops[4] = {"", " + ", " - ", " * "};
  switch (kind) {
  case e_Unknown:
    return unknownName;
  case e_Constant:
    return fixed(value);
  case e_Operation:
    return "(" + left->toString() + c_Ops[op >= 1 && op <= 3 ? op : 0] + right->toString() + ")";
  default:
    return "";
  }
}

// Carries the factor down the tree and multiplies it on the way. For 2 * (x - y) and factor 1, the
// product is replaced by (2, x - y), then by (-2, y) with (2, x) on top, so out receives (2, x)
// and then (-2, y). Terms are appended and not merged; lua_Equation::flatten adds them up.
void lua_Expression::flatten(std::vector<std::pair<double, const lua_Expression *>> &out, double factor) const
{
  // Operations nest as deep as the script wrote them; walk without
  // recursion so that a long chain of sums cannot exhaust the stack.
  std::vector<std::pair<double, const lua_Expression *>> pending{{factor, this}};
  while (!pending.empty()) {
    const double f = pending.back().first;
    const lua_Expression *n = pending.back().second;
    pending.pop_back();
    if (n->kind == e_Unknown || n->kind == e_Constant) {
      out.push_back({f, n});
    } else if (n->kind == e_Operation && n->op == e_Multiply) {
      pending.push_back({f * double(n->left->value), n->right});
    } else if (n->kind == e_Operation) {
      // Right first, so that the left operand's terms come out first.
      pending.push_back({n->op == e_Subtract ? -f : f, n->right});
      pending.push_back({f, n->left});
    }
  }
}

// An unknown reads 0 until lua_solve stores its solution. An expression without components gives
// an invalid object, which scripts see as nil.
luabind::object lua_VectorExpression::value() const
{
  if (m_ScalarExp.size() == 1) {
    return luabind::object(m_State, double(m_ScalarExp[0]->value));
  }
  if (m_ScalarExp.size() == 3) {
    return luabind::object(
        m_State, lua_Vector(m_ScalarExp[0]->value, m_ScalarExp[1]->value, m_ScalarExp[2]->value, 0.0f));
  }
  return luabind::object();
}

lua_VectorExpression operator+(const lua_VectorExpression &a, const lua_VectorExpression &b)
{
  return combine(a, b, lua_Expression::e_Add);
}

lua_VectorExpression operator-(const lua_VectorExpression &a, const lua_VectorExpression &b)
{
  return combine(a, b, lua_Expression::e_Subtract);
}

lua_VectorExpression operator*(const lua_VectorExpression &a, const lua_VectorExpression &b)
{
  return combine(a, b, lua_Expression::e_Multiply);
}

// The registration has to be a side effect, because Lua reduces the result of an equality
// metamethod to a boolean. Lua does not call that metamethod to compare an object with a plain
// number, so a script writes x == cst(5).
bool operator==(const lua_VectorExpression &a, const lua_VectorExpression &b)
{
  if (a.m_ScalarExp.size() != b.m_ScalarExp.size()) {
    throw LibOrn::Errors::Fatal("expression dimensions do not match!");
  }
  for (size_t i = 0; i < a.m_ScalarExp.size(); ++i) {
    lua_Equation e;
    e.m_State = a.m_State;
    e.m_Left = a.m_ScalarExp[i];
    e.m_Right = b.m_ScalarExp[i];
    equationsOf(a.m_State).equations.push_back(e);
  }
  return true;
}

// Brings the right side over to the left by giving it the factor -1. For x + 3 == 2 * x the terms
// 1 and -2 add up to -1 for x and the constant is 3, that is -x + 3 = 0.
void lua_Equation::flatten(std::vector<std::pair<const lua_Expression *, double>> &terms,
                           double &constant) const
{
  std::map<uint64_t, std::pair<const lua_Expression *, double>> bySerial;
  constant = 0.0;
  const lua_Expression *sides[2] = {m_Left, m_Right};
  for (int side = 0; side < 2; ++side) {
    std::vector<std::pair<double, const lua_Expression *>> monomials;
    if (sides[side] != nullptr) {
      sides[side]->flatten(monomials, side == 0 ? 1.0 : -1.0);
    }
    for (const auto &m : monomials) {
      if (m.second->kind == lua_Expression::e_Constant) {
        constant += m.first * double(m.second->value);
      } else {
        // emplace leaves an existing slot alone, so repeated unknowns add to one coefficient. An
        // unknown that cancels out stays as a term with coefficient 0.
        auto &slot = bySerial.emplace(m.second->serial, std::make_pair(m.second, 0.0)).first->second;
        slot.second += m.first;
      }
    }
  }
  terms.clear();
  for (const auto &t : bySerial) {
    terms.push_back(t.second);
  }
}

// For x == cst(5) the lines are "x == 5.000000" and "x*1.000000 + -5 = 0". A default-constructed
// Equation has no sides and gives the placeholder.
std::string lua_Equation::toString() const
{
  if (m_Left == nullptr || m_Right == nullptr) {
    return "<empty equation>";
  }
  std::vector<std::pair<const lua_Expression *, double>> terms;
  double constant = 0.0;
  flatten(terms, constant);
  std::ostringstream s;
  s << m_Left->toString() << " == " << m_Right->toString() << "\n";
  for (const auto &t : terms) {
    s << t.first->toString() << "*" << fixed(t.second) << " + ";
  }
  s << constant << " = 0";
  return s.str();
}

lua_VectorExpression lua_make_var(lua_State *L, const std::string &name)
{
  return unknowns(L, name, 1);
}

lua_VectorExpression *lua_make_var3(lua_State *L, const std::string &name)
{
  std::unique_ptr<lua_VectorExpression> &slot = equationsOf(L).var3[name];
  // The new expression is complete before reset destroys the old one, so a failure in unknowns
  // leaves an earlier entry in place. The map owns the object returned, which lasts until the name
  // is used again or the state is reset.
  slot.reset(new lua_VectorExpression(unknowns(L, name, 3)));
  return slot.get();
}

namespace {

lua_VectorExpression constants(lua_State *L, const char *name, const std::vector<float> &values)
{
  lua_VectorExpression e;
  e.m_Name = name;
  e.m_State = L;
  for (float v : values) {
    lua_Expression *n = newNode(L, lua_Expression::e_Constant);
    n->value = v;
    e.m_ScalarExp.push_back(n);
  }
  return e;
}

} // namespace

lua_VectorExpression lua_make_constant(lua_State *L, float f)
{
  return constants(L, "<cst1>", {f});
}

lua_VectorExpression lua_make_constant3xyz(lua_State *L, float x, float y, float z)
{
  return constants(L, "<cst3>", {x, y, z});
}

// Lua does not allow a bare a == b as a statement. eqn(a == b) makes it an argument, and the
// equation is already registered when this empty body runs.
void lua_equation(bool) {}

void lua_list_equations(lua_State *L)
{
  // Looked up on each call, so the lines go through whatever print the script has at that moment.
  const luabind::object print = luabind::globals(L)["print"];
  for (const lua_Equation &e : equationsOf(L).equations) {
    luabind::call_function<void>(print, e.toString());
  }
}

// For x + y == 3 and x - y == 1 the rows are (1, 1) and (1, -1) with right sides 3 and 1, which
// gives x = 2 and y = 1. The equations stay registered, so a later call solves them again together
// with those added since.
void lua_solve(lua_State *L)
{
  const std::vector<lua_Equation> &equations = equationsOf(L).equations;
  if (equations.empty()) {
    return;
  }
  // Unknowns of one name are one column.
  std::map<uint64_t, const lua_Expression *> unknownNodes;
  std::vector<std::vector<std::pair<const lua_Expression *, double>>> rows(equations.size());
  std::vector<double> rhs(equations.size());
  for (size_t r = 0; r < equations.size(); ++r) {
    double constant = 0.0;
    equations[r].flatten(rows[r], constant);
    // flatten gives sum + K = 0, so the right side is -K.
    rhs[r] = -constant;
    for (const auto &t : rows[r]) {
      unknownNodes[t.first->serial] = t.first;
    }
  }
  std::map<std::string, int> columns;
  for (const auto &u : unknownNodes) {
    // emplace ignores a name it already holds, so the unknowns of two var("x") calls share the
    // first one's column. Walking by serial numbers the columns in creation order.
    columns.emplace(u.second->unknownName, int(columns.size()));
  }
  // An under-determined system gets zero rows up to a square one, which
  // the QR factorisation needs and which change no solution.
  const int n = int(columns.size());
  // The single equation x + y == 2 has two columns, so it gets a second row of zeros.
  const int m = std::max(int(equations.size()), n);
  std::vector<Eigen::Triplet<double>> entries;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (const auto &t : rows[r]) {
      entries.emplace_back(int(r), columns[t.first->unknownName], t.second);
    }
  }
  Eigen::SparseMatrix<double> A(m, n);
  // Entries for the same row and column are added together, which is what merges two unknowns of
  // one name within an equation.
  A.setFromTriplets(entries.begin(), entries.end());
  // SparseQR requires its matrix in compressed form.
  A.makeCompressed();
  Eigen::VectorXd b = Eigen::VectorXd::Zero(m);
  for (size_t r = 0; r < rhs.size(); ++r) {
    b[int(r)] = rhs[r];
  }
  Eigen::SparseQR<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> qr;
  qr.analyzePattern(A);
  qr.factorize(A);
  const Eigen::VectorXd x = qr.solve(b);
  for (const auto &u : unknownNodes) {
    // Equations refer to nodes through const pointers, but the state owns them as mutable. Each
    // node is written, so unknowns sharing a name receive the same value, narrowed to float.
    const_cast<lua_Expression *>(u.second)->value = float(x[columns[u.second->unknownName]]);
  }
}

// The unique_ptr takes the store over and frees it on return, after the index entry is gone. A
// state without a store yields null, and nothing is deleted.
void resetEquations(lua_State *L)
{
  std::unique_ptr<t_StateEquations> r(LuaStateOwner<t_StateEquations>::find(L));
  LuaStateOwner<t_StateEquations>::clear(L);
}

void registerEquationClasses(lua_State *L)
{
  using namespace luabind;
  // The arithmetic operators accept only another VectorExpression, so numbers must be wrapped with
  // cst. value has no setter and is read-only for scripts.
  module(L)[class_<lua_VectorExpression>("VectorExpression")
                .def(constructor<>())
                .property("value", &lua_VectorExpression::value)
                .def(const_self + other<const lua_VectorExpression &>())
                .def(const_self - other<const lua_VectorExpression &>())
                .def(const_self * other<const lua_VectorExpression &>())
                .def(const_self == other<const lua_VectorExpression &>()),
            class_<lua_Equation>("Equation").def(constructor<>()).def("toString", &lua_Equation::toString)];
}
