/*
 * Keeps the list of leaf readers and asks them in turn until one accepts a node, and translates
 * compiler line numbers into lines of the user's code.
 */
#include "libcsg_context/RayCastLeaf.h"

#include <regex>
#include <vector>

namespace {

std::vector<t_RayCastLeafReader> &readers()
{
  // Built on first use, so a reader can be registered even while other files' static objects are
  // still being constructed.
  static std::vector<t_RayCastLeafReader> s_Readers;
  return s_Readers;
}

} // namespace

void registerRayCastLeafReader(const t_RayCastLeafReader &reader)
{
  readers().push_back(reader);
}

bool readRayCastLeaf(const t_CSGTreeHandle &node, t_RayCastLeaf &out)
{
  for (const t_RayCastLeafReader &r : readers()) {
    if (r(node, out)) {
      return true;
    }
  }
  return false;
}

std::string mapGLSLErrorLines(const std::string &error, const std::string &program)
{
  // Stays 0 when the program has no marker line, which leaves the reported numbers unchanged.
  int marker = 0;
  int line = 1;
  size_t start = 0;
  while (start <= program.size()) {
    size_t end = program.find('\n', start);
    std::string text = program.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (text.find("// explicit or implicit") != std::string::npos) {
      marker = line;
      break;
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
    ++line;
  }
  static const std::regex c_Forms(R"((\b\d+:)(\d+)(\()|(\b\d+\()(\d+)(\)))");
  std::string out;
  std::sregex_iterator it(error.begin(), error.end(), c_Forms), last;
  size_t copied = 0;
  for (; it != last; ++it) {
    const std::smatch &m = *it;
    out += error.substr(copied, size_t(m.position(0)) - copied);
    const bool mesa = m[1].matched;
    const int compilerLine = std::stoi(m[mesa ? 2 : 5].str());
    out += m[mesa ? 1 : 4].str() + std::to_string(compilerLine - marker) + m[mesa ? 3 : 6].str();
    copied = size_t(m.position(0) + m.length(0));
  }
  out += error.substr(copied);
  return out;
}
