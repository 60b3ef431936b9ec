/*
 * Keeps one GLSL condition per brush and tells the processor when its programs are out of date.
 * onSceneChange compares the context's expressions with the stored ones, and commitCSGExpressions
 * then turns the stored map into the body that committedCode returns. A change is not visible in
 * that body until the commit.
 */
#include "libhashbuffer/CSGArrayEvaluationContext.h"

#include "libcsg/DexelArithmetic.h"

#include <set>

namespace {

// A condition for the body's lines: an empty expression holds nowhere.
std::string asCondition(const std::string &e)
{
  return e.empty() ? generateFalseExpression(e_CSGExpGLSL) : e;
}

} // namespace

bool CSGArrayEvaluationContext::onSceneChange(const CSGProcessingContext &ctx)
{
  bool changed = false;
  if (ctx.m_NumCSGIds != m_NumCSGIds) {
    m_NumCSGIds = ctx.m_NumCSGIds;
    changed = true;
  }
  // Stored brushes are joined to those of the scene, so a brush that has left is asked for again
  // and its old condition does not linger.
  std::set<int> brushes(ctx.m_Brushes.begin(), ctx.m_Brushes.end());
  for (const auto &e : m_Expressions) {
    brushes.insert(e.first);
  }
  for (int b : brushes) {
    // Normalised before the comparison: a raw empty text would differ from the stored false
    // expression at every call and force a recompilation each time.
    const std::string e = asCondition(ctx.csgExpressionForBrush(e_CSGExpGLSL, b));
    std::map<int, std::string>::const_iterator it = m_Expressions.find(b);
    if (it == m_Expressions.end() || it->second != e) {
      setCSGExpression(e.c_str(), b);
      changed = true;
    }
  }
  return changed;
}

void CSGArrayEvaluationContext::commitCSGExpressions(const CSGProcessingContext &)
{
  m_CommittedCode = Dexel::csgBody(m_Expressions);
}

void CSGArrayEvaluationContext::clearCSGExpressions()
{
  m_Expressions.clear();
}

void CSGArrayEvaluationContext::setCSGExpression(const char *text, int brush)
{
  m_Expressions[brush] = asCondition(text == nullptr ? std::string() : std::string(text));
}

std::string CSGArrayEvaluationContext::getCSGExpression(int brush) const
{
  std::map<int, std::string>::const_iterator it = m_Expressions.find(brush);
  return it == m_Expressions.end() ? std::string() : it->second;
}
