/*
 * Combines two child handles under one operator kind. The type tag and operator texts come from a
 * single table indexed by that kind, while copying, printing and boxing go through
 * CSGTreeInnerOps.
 */
#include "libcsgtree/CSGTree_op.h"

#include "libcsgtree/CSGTreeInnerOps.h"

#include "LibOrn/Errors/Assert.h"

CSGTree_op::CSGTree_op(e_csg_op kind, t_CSGTreeHandle a, t_CSGTreeHandle b) : m_Op(kind), m_A(a), m_B(b) {}

CSGTree_op::~CSGTree_op()
{
  m_B = nullptr;
  m_A = nullptr;
}

CSGTree *CSGTree_op::clone()
{
  return CSGTreeInnerOps::clone(*this);
}

void CSGTree_op::getChildren(std::vector<t_CSGTreeHandle> &children)
{
  // Appends to the caller's list, first operand first, whereas CSGTree_merge replaces the list's
  // content.
  children.push_back(m_A);
  children.push_back(m_B);
}

namespace {

// Per kind: type tag, GLSL operator, expression-language operator.
struct t_OpTexts
{
  const char *type;
  const char *glsl;
  const char *exprTk;
};

const t_OpTexts &textsOf(CSGTree_op::e_csg_op kind)
{
  // Row order must follow the values of e_csg_op: kind 1 picks the second row, so a difference of
  // a and b prints as a && ! b.
  static const t_OpTexts c_Texts[3] = {
      {"<union>", " || ", " | "}, {"<difference>", " && ! ", " & not "}, {"<intersection>", " && ", " & "}};
  if (int(kind) < 0 || int(kind) > 2) {
    orn_assert(false); // the constructors only receive the three kinds
  }
  return c_Texts[int(kind)];
}

} // namespace

std::string CSGTree_op::type() const
{
  return textsOf(m_Op).type;
}

std::string CSGTree_op::toString() const
{
  return CSGTreeInnerOps::toString(*this);
}

CSGTree::t_BBox CSGTree_op::bbox()
{
  return CSGTreeInnerOps::bbox(*this);
}

t_CSGTreeHandle &CSGTree_op::getChild(unsigned int i)
{
  if (i == 0) {
    return m_A;
  }
  if (i == 1) {
    return m_B;
  }
  return s_EmptyNode;
}

void CSGTree_op::applyOnChildren(std::function<void(t_CSGTreeHandle &)> f)
{
  f(m_A);
  f(m_B);
}

std::string CSGTree_op::opString() const
{
  return textsOf(m_Op).glsl;
}

std::string CSGTree_op::opExprTkString() const
{
  return textsOf(m_Op).exprTk;
}

std::set<std::string> CSGTree_op::getOpStrings()
{
  // Repeats the operators of c_Texts, so a text changed there has to be changed here as well.
  return {" || ", " && ", " && ! "};
}

std::set<std::string> CSGTree_op::getOpTkStrings()
{
  return {" | ", " & ", " & not "};
}
