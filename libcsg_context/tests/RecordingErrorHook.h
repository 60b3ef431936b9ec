#pragma once
// A script error hook for tests: the given root counts as a script root,
// every node was created on line 7, and reports are kept in order.

#include "libcsg_context/CSGProcessingContext.h"

#include <string>
#include <vector>

struct RecordingErrorHook : public CSGScriptErrorHook
{
  t_CSGTreeHandle m_Root;
  std::vector<std::string> m_Reports;
  bool isScriptRoot(const t_CSGTreeHandle &root) override { return root.raw() == m_Root.raw(); }
  void setScriptError(const t_CSGTreeHandle &) override {}
  int32_t primitiveCreationLine(const t_CSGTreeHandle &, const t_CSGTreeHandle &) override { return 7; }
  void reportNodeError(const t_CSGTreeHandle &, const t_CSGTreeHandle &, const std::string &text) override
  {
    m_Reports.push_back(text);
  }
};
