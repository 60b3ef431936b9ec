#pragma once
// The per-brush CSG expressions of the fragment-list processor and the
// evaluateCSG() body compiled from them.
//
// Each expression tells whether a point lies inside one brush's solid,
// written over the resolve program's per-pixel inside counters Id[k] (the
// processing context writes them).  The committed body returns the lowest
// brush whose expression holds, or `empty` (256):
//   int val = empty;
//   val = (E_b) ? b : val;      one line per brush, highest brush first
//   return val;
// The map only grows: a brush that leaves the scene keeps its line, with
// the expression of a brush without primitives (false everywhere).
//
// Holds no GL object; used on the thread that owns the GL context through
// its processor.

#include "libcsg_context/CSGProcessingContext.h"

#include <map>
#include <string>

class CSGEvaluationContext
{
public:
  virtual ~CSGEvaluationContext() {}
  // Brings the expressions up to date with ctx; true when the number of
  // CSG ids or some brush's expression changed.
  virtual bool onSceneChange(const CSGProcessingContext &ctx) = 0;
  // Rebuilds the committed body from the stored expressions (ctx is not
  // consulted).
  virtual void commitCSGExpressions(const CSGProcessingContext &ctx) = 0;
  // Forgets every expression (the count of CSG ids and the body stay).
  virtual void clearCSGExpressions() = 0;
};

class CSGArrayEvaluationContext : public CSGEvaluationContext
{
public:
  bool onSceneChange(const CSGProcessingContext &ctx) override;
  void commitCSGExpressions(const CSGProcessingContext &ctx) override;
  void clearCSGExpressions() override;

  // Stores text (an empty text as "false", so its line stays valid GLSL).
  void setCSGExpression(const char *text, int brush);
  // The stored expression, "" for a brush without one.
  std::string getCSGExpression(int brush) const;
  void setNumCSGId(int n) { m_NumCSGIds = n; }
  int getNumCSGId() const { return m_NumCSGIds; }
  // The body built by the last commit ("" before any).
  const std::string &committedCode() const { return m_CommittedCode; }
  const std::map<int, std::string> &expressions() const { return m_Expressions; }

private:
  int m_NumCSGIds = 0;
  std::map<int, std::string> m_Expressions;
  std::string m_CommittedCode;
};
