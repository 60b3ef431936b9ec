// Per-brush boolean expressions over the per-pixel counters "Id[n]".

#include "libcsg_context/CSGProcessingContext.h"

#include "libcsgtree/CSGTreeIterativeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_handle.h"
#include "libcsgtree/CSGTree_op.h"

#include "LibOrn/Errors/Assert.h"

#include <iterator>
#include <list>
#include <vector>

// Turns a CSG tree into a boolean expression for one brush, as GLSL or ExprTk text, whose terms
// test the counters Id[n]. csgExpressionForBrush walks the tree with RealizeCSGExpression, which
// inserts tokens into a shared list around each parent's operator, and cleanUp then strips what
// empty operands left behind. csgExpression builds the text by recursion and leaves empty operands
// out while joining. Both read the primitive, shared-node and union-group tables of the context,
// so the tree must be realized first. Subtrees of other brushes become the false constant.
std::string generateFalseExpression(CSGExpLanguage language)
{
  switch (language) {
  case e_CSGExpGLSL:
    return "false";
  case e_CSGExpExprTk:
    return "(false)";
  }
  return std::string();
}

// Id 3 gives "(Id[3]>0)". The brackets belong to one token, so cleanUp, which looks for "(" and
// ")" as tokens of their own, never touches them.
std::string CSGProcessingContext::primitiveTerm(int32_t csgId) const
{
  return "(Id[" + std::to_string(csgId) + "]>0)";
}

namespace {

const CSGTree_op::e_csg_op c_Difference = CSGTree_op::e_Difference;

std::string getOpExpression(const CSGTree_op &op, CSGExpLanguage language)
{
  if (language == e_CSGExpGLSL) {
    return op.opString();
  }
  orn_assert(language == e_CSGExpExprTk);
  return op.opExprTkString();
}

std::string differenceOperator(CSGExpLanguage language)
{
  return language == e_CSGExpGLSL ? " && ! " : " & not ";
}

// cleanUp tells operators from operands only by looking their text up in this set, so the strings
// must equal what getOpExpression writes, spaces included.
std::set<std::string> operatorTokens(CSGExpLanguage language)
{
  if (language == e_CSGExpGLSL) {
    return CSGTree_op::getOpStrings();
  }
  if (language == e_CSGExpExprTk) {
    return CSGTree_op::getOpTkStrings();
  }
  return std::set<std::string>();
}

// Both builders descend through the children, so a node that is its own operand would never end.
// Only this direct loop is checked, not one through further nodes.
void checkNotSelfParent(const t_CSGTreeHandle &node)
{
  orn_assert(node->getChild(0).raw() != node.raw() && node->getChild(1).raw() != node.raw());
}

// The token a node without children contributes (or, for a union heading a
// group, its group term).
std::string visitPrimitive(const CSGProcessingContext &ctx, CSGExpLanguage language,
                           const t_CSGTreeHandle &node, int32_t group, int32_t count)
{
  if (node->isPrimitive()) {
    // Unshared leaves of a group have one counter in common, and the union heading the group
    // writes its term once. A shared leaf has a counter of its own and must write its term even
    // inside a group.
    const bool shared = ctx.m_SharedNodes.count(node->uniqueID()) != 0;
    if (group != -1 && !shared) {
      return std::string(); // the group term stands for it
    }
    std::map<_UniqueID, int32_t>::const_iterator it = ctx.m_NodePrimitiveIds.find(node->uniqueID());
    if (it != ctx.m_NodePrimitiveIds.end()) {
      return ctx.primitiveTerm(ctx.m_Primitives[size_t(it->second)].m_CSGId);
    }
    orn_assert(node->type() == "<empty>");
    return generateFalseExpression(language);
  }
  if (CSGTree_op *op = dynamic_cast<CSGTree_op *>(node.raw())) {
    if (count > 0) {
      return ctx.primitiveTerm(group);
    }
    return op->op() == c_Difference ? differenceOperator(language) : std::string();
  }
  return generateFalseExpression(language);
}

// A list, because inserting leaves existing iterators valid: the anchors held as walk state must
// survive the later insertions around them.
typedef std::list<std::string> t_Tokens;
typedef t_Tokens::iterator t_Anchor;

// The brush form's walk: every node inserts its tokens around its parent's
// anchor.  Child state: (anchor, brush selector, group).
struct RealizeCSGExpression
{
  const CSGProcessingContext *m_Context;
  CSGExpLanguage m_Language;
  t_Tokens *m_Tokens;

  std::tuple<t_Anchor, int32_t, int32_t> operator()(const t_CSGTreeHandle &node, int index, t_Anchor anchor,
                                                    int32_t f, int32_t g)
  {
    t_Tokens &tokens = *m_Tokens;
    // -1 marks a subtree already replaced by the false constant: its nodes insert nothing and hand
    // the marker down.
    if (f == -1) {
      return std::make_tuple(anchor, f, g);
    }
    // The first operand goes left of the anchor, a later one right behind it. The root's anchor is
    // tokens.end(), which std::next must not advance, so the root needs index 0.
    t_Anchor p = index == 0 ? anchor : std::next(anchor);
    const CSGProcessingContext &ctx = *m_Context;
    const int n = node->getNumChildren();
    if (n == 0) {
      tokens.insert(p, visitPrimitive(ctx, m_Language, node, g, 0));
      return std::make_tuple(anchor, f, g);
    }
    if (CSGTree_op *op = dynamic_cast<CSGTree_op *>(node.raw())) {
      checkNotSelfParent(node);
      // Only unions hand the group down. Below another operator a leaf must write its own term, as
      // no group term covers it there.
      int32_t g2 = op->op() == CSGTree_op::e_Union ? g : -1;
      std::string term;
      std::map<_UniqueID, std::pair<int32_t, int32_t>>::const_iterator head =
          ctx.m_UnionGroups.find(node->uniqueID());
      if (head != ctx.m_UnionGroups.end()) {
        orn_assert(head->second.second >= 1);
        g2 = head->second.first;
        term = visitPrimitive(ctx, m_Language, node, head->second.first, head->second.second);
      }
      const std::string opText = getOpExpression(*op, m_Language);
      // Leaves "( op )" at the insertion point, with op as the children's anchor, so that they
      // complete it to "( L op R )".
      t_Anchor t = tokens.insert(p, opText);
      tokens.insert(t, "(");
      tokens.insert(std::next(t), ")");
      t_Anchor childAnchor = t;
      // The group term is a third operand and needs a second operator: "( op op term )", with the
      // children around the first op, becomes "( L op R op term )". For two unshared leaves in
      // group 0, L and R are empty and cleanUp leaves "((Id[0]>0))".
      if (op->op() != c_Difference && !term.empty()) {
        tokens.insert(std::next(t), term);
        childAnchor = tokens.insert(t, opText);
      }
      return std::make_tuple(childAnchor, f, g2);
    }
    if (CSGTree_brush *brush = dynamic_cast<CSGTree_brush *>(node.raw())) {
      if (brush->brush() == f) {
        // The empty token marks this node's own place. The child has index 0 and would, with the
        // parent's anchor, land left of the parent's operator even when this node is the right
        // operand.
        return std::make_tuple(tokens.insert(p, std::string()), f, g);
      }
      tokens.insert(p, generateFalseExpression(m_Language));
      return std::make_tuple(anchor, int32_t(-1), g);
    }
    if (n == 1) {
      return std::make_tuple(tokens.insert(p, std::string()), f, g);
    }
    tokens.insert(p, generateFalseExpression(m_Language));
    return std::make_tuple(anchor, int32_t(-1), g);
  }
};

bool isRun(const std::vector<std::string> &t, size_t i, const std::set<std::string> &ops)
{
  return i + 2 < t.size() && t[i] == "(" && ops.count(t[i + 1]) != 0 && t[i + 2] == ")";
}

// Removes the leftovers of empty operands: empty tokens, "( op )" runs,
// doubled operators, operators next to a parenthesis, and "()" pairs.
std::string cleanUp(const t_Tokens &list, CSGExpLanguage language)
{
  // The passes build on each other: empty tokens go first, so that the later passes can compare
  // direct neighbours.
  const std::set<std::string> ops = operatorTokens(language);
  std::vector<std::string> t;
  for (const std::string &s : list) {
    if (!s.empty()) {
      t.push_back(s);
    }
  }
  // Removing a run can turn the enclosing brackets into a run. For a left operand, "( ( op ) op
  // )", the step back by one finds it at once; for a right one, "( op ( op ) )", it starts two
  // tokens back and needs another round.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < t.size();) {
      if (isRun(t, i, ops)) {
        t.erase(t.begin() + long(i), t.begin() + long(i) + 3);
        changed = true;
        i = i > 0 ? i - 1 : 0;
      } else {
        ++i;
      }
    }
  }
  // An empty middle operand leaves "( L op op term )", which becomes "( L op term )". The index
  // stays put after an erase, so longer rows shrink to one operator too.
  for (size_t i = 0; i + 1 < t.size();) {
    if (ops.count(t[i]) != 0 && t[i] == t[i + 1]) {
      t.erase(t.begin() + long(i));
    } else {
      ++i;
    }
  }
  // An empty first or last operand leaves "( op R )" or "( L op )"; the operator goes and the
  // brackets stay.
  for (size_t i = 0; i < t.size();) {
    if (t[i] == "(") {
      if (i + 1 < t.size() && ops.count(t[i + 1]) != 0) {
        t.erase(t.begin() + long(i) + 1);
      }
      ++i;
    } else if (ops.count(t[i]) != 0 && i + 1 < t.size() && t[i + 1] == ")") {
      t.erase(t.begin() + long(i));
    } else {
      ++i;
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i + 1 < t.size();) {
      if (t[i] == "(" && t[i + 1] == ")") {
        t.erase(t.begin() + long(i), t.begin() + long(i) + 2);
        changed = true;
        i = i > 0 ? i - 1 : 0;
      } else {
        ++i;
      }
    }
  }
  std::string out;
  for (const std::string &s : t) {
    out += s;
  }
  return out;
}

} // namespace

std::string CSGProcessingContext::csgExpressionForBrush(CSGExpLanguage language, int32_t brush) const
{
  t_Tokens tokens;
  typedef CSGTreeIterativeVisitor<RealizeCSGExpression, t_Anchor, int32_t, int32_t> t_Walk;
  t_Walk walk(t_Walk::e_DepthFirst, RealizeCSGExpression{this, language, &tokens});
  walk.visit(m_Tree, 0, tokens.end(), int32_t(brush), int32_t(-1));
  return cleanUp(tokens, language);
}

// Follows the same rules as RealizeCSGExpression, so a change to the handling of groups, brushes
// or wrappers belongs in both.
std::string CSGProcessingContext::csgExpression(CSGExpLanguage language, t_CSGTreeHandle node, int32_t brush,
                                                int32_t group) const
{
  if (node.isNull()) {
    return generateFalseExpression(language);
  }
  if (CSGTree_op *op = dynamic_cast<CSGTree_op *>(node.raw())) {
    checkNotSelfParent(node);
    int32_t g2 = op->op() == CSGTree_op::e_Union ? group : -1;
    std::string term;
    std::map<_UniqueID, std::pair<int32_t, int32_t>>::const_iterator head =
        m_UnionGroups.find(node->uniqueID());
    if (head != m_UnionGroups.end()) {
      orn_assert(head->second.second >= 1);
      g2 = head->second.first;
      term = primitiveTerm(g2);
    }
    const std::string l = csgExpression(language, node->getChild(0), brush, g2);
    const std::string r = csgExpression(language, node->getChild(1), brush, g2);
    const std::string opText = getOpExpression(*op, language);
    // A difference has no group term, and its operands are not interchangeable, so both are
    // written in tree order.
    if (op->op() == c_Difference) {
      return "(" + l + opText + r + ")";
    }
    std::string joined;
    for (const std::string *s : {&l, &r, static_cast<const std::string *>(&term)}) {
      if (!s->empty()) {
        joined += (joined.empty() ? "" : opText) + *s;
      }
    }
    // An operator without operands yields an empty string, not "()", so that a parent union or
    // intersection can drop it as well.
    return joined.empty() ? std::string() : "(" + joined + ")";
  }
  if (dynamic_cast<CSGTree_handle *>(node.raw()) != nullptr) {
    return csgExpression(language, node->getChild(0), brush, group);
  }
  if (CSGTree_brush *b = dynamic_cast<CSGTree_brush *>(node.raw())) {
    if (b->brush() != brush) {
      return generateFalseExpression(language);
    }
    return csgExpression(language, node->getChild(0), brush, group);
  }
  const int n = node->getNumChildren();
  if (n > 0) {
    return n == 1 ? csgExpression(language, node->getChild(0), brush, group)
                  : generateFalseExpression(language);
  }
  if (node->isPrimitive()) {
    return visitPrimitive(*this, language, node, group, 0);
  }
  return generateFalseExpression(language);
}
