/*
 * Rewrites desktop GLSL line by line into GLSL ES, into the older attribute/varying style, or
 * both. The main loop tracks block comments, continued directives and brace depth, so that only
 * global code lines are considered for rewriting. A declaration is split into its parts and
 * written out in the old form, while lines that do not match the simple pattern pass through
 * unchanged. Precision is inserted once, ahead of the first code line. The scan works on text only
 * and does not expand macros or evaluate conditionals.
 */
#include "LibOrn/GLHelpers/GLSLDialect.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace AutoBindShader {

namespace {

const char *const c_Precision = "precision mediump float;\n";

std::string trim(const std::string &s)
{
  // Carriage returns count as blanks, so sources with Windows line ends match the same tests.
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) {
    return "";
  }
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool isInterpolation(const std::string &t)
{
  return t == "flat" || t == "smooth" || t == "noperspective" || t == "centroid" || t == "invariant";
}

// "location = 3" inside a layout(...) gives 3; -1 without a location.
int layoutLocation(const std::string &layout)
{
  size_t at = layout.find("location");
  if (at == std::string::npos) {
    return -1;
  }
  size_t eq = layout.find('=', at);
  if (eq == std::string::npos) {
    return -1;
  }
  size_t d = layout.find_first_not_of(" \t", eq + 1);
  if (d == std::string::npos || !std::isdigit(static_cast<unsigned char>(layout[d]))) {
    return -1;
  }
  // stoi stops at the first character that is not a digit, so "location = 3, index = 0" gives 3.
  return std::stoi(layout.substr(d));
}

// A stage input or output alone on its line: "[layout(...)] [interpolation
// qualifiers] in|out <type> <name>;" with an optional trailing comment.
struct t_Declaration
{
  std::string layout; // inside the parentheses, empty without layout
  std::string qualifiers;
  bool isInput = false;
  std::string type;
  std::string name;
  std::string tail; // what follows the semicolon
};

// Expects a fresh d: qualifiers are appended to it, and some fields may already be filled when the
// result is false.
bool readDeclaration(const std::string &line, t_Declaration &d)
{
  std::string t = trim(line);
  if (t.compare(0, 6, "layout") == 0) {
    size_t open = t.find_first_not_of(" \t", 6);
    if (open == std::string::npos || t[open] != '(') {
      return false;
    }
    size_t close = t.find(')', open);
    if (close == std::string::npos) {
      return false;
    }
    d.layout = t.substr(open + 1, close - open - 1);
    t = t.substr(close + 1);
  }
  size_t semi = t.find(';');
  if (semi == std::string::npos) {
    return false;
  }
  d.tail = t.substr(semi + 1);
  const std::string rest = trim(d.tail);
  // Anything but a line comment after the semicolon, such as a second declaration, rejects the
  // line.
  if (!rest.empty() && rest.compare(0, 2, "//") != 0) {
    return false;
  }
  std::istringstream tokens(t.substr(0, semi));
  std::vector<std::string> words;
  for (std::string w; tokens >> w;) {
    words.push_back(w);
  }
  size_t k = 0;
  for (; k < words.size() && isInterpolation(words[k]); ++k) {
    d.qualifiers += words[k] + " ";
  }
  // Exactly three words must follow the qualifiers. "flat in int id" has k = 1 and four words and
  // passes; "in vec3 a, b" has four words with k = 0 and is rejected.
  if (words.size() != k + 3 || (words[k] != "in" && words[k] != "out")) {
    return false;
  }
  d.isInput = words[k] == "in";
  d.type = words[k + 1];
  d.name = words[k + 2];
  for (char c : d.type + d.name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      return false; // arrays, blocks: left as they are
    }
  }
  return true;
}

// The legacy form of a declaration, or false to keep the line.
bool legacyDeclaration(const std::string &line, e_ShaderStage stage, std::string &out)
{
  t_Declaration d;
  if (!readDeclaration(line, d)) {
    return false;
  }
  // Old GLSL has no declared fragment outputs, so the name becomes a macro: "layout(location = 1)
  // out vec4 glow;" turns into "#define glow gl_FragData[1]", and without a location it maps to
  // gl_FragColor.
  if (stage == e_FragmentStage && !d.isInput) {
    const int location = layoutLocation(d.layout);
    out = "#define " + d.name + " " +
          (location < 0 ? std::string("gl_FragColor") : "gl_FragData[" + std::to_string(location) + "]");
    return true;
  }
  // Vertex inputs become attributes; vertex outputs and fragment inputs both become varyings,
  // which link by name. The layout is dropped.
  const char *storage = (stage == e_VertexStage && d.isInput) ? "attribute " : "varying ";
  out = d.qualifiers + storage + d.type + " " + d.name + ";" + d.tail;
  return true;
}

// Brace depth change of a line, outside comments; updates the block-comment
// state.
int braceDelta(const std::string &line, bool &inBlockComment)
{
  int delta = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (inBlockComment) {
      if (line.compare(i, 2, "*/") == 0) {
        inBlockComment = false;
        ++i;
      }
      continue;
    }
    if (line.compare(i, 2, "//") == 0) {
      break;
    }
    if (line.compare(i, 2, "/*") == 0) {
      inBlockComment = true;
      ++i;
    } else if (line[i] == '{') {
      ++delta;
    } else if (line[i] == '}') {
      --delta;
    }
  }
  return delta;
}

} // namespace

std::string inDialect(const std::string &code, e_ShaderStage stage, bool useES, bool useLegacy)
{
  if (!useES && !useLegacy) {
    return code;
  }
  // Other stages have no form here, so the caller gets an empty string.
  if (stage != e_VertexStage && stage != e_FragmentStage) {
    return std::string();
  }
  std::string out;
  out.reserve(code.size() + 64);
  bool precisionDone = !useES;
  bool inBlockComment = false, continuesDirective = false;
  int depth = 0;
  size_t pos = 0;
  while (pos < code.size()) {
    size_t end = code.find('\n', pos);
    const bool hasNewline = end != std::string::npos;
    const std::string line = code.substr(pos, hasNewline ? end - pos : std::string::npos);
    pos = hasNewline ? end + 1 : code.size();
    const std::string t = trim(line);
    // Saved before braceDelta updates the state, because the tests below ask how the line began.
    const bool startsInComment = inBlockComment;
    const bool directive = continuesDirective || (!startsInComment && !t.empty() && t[0] == '#');
    // A trailing backslash carries the directive on to the next line, which is then not treated as
    // code.
    continuesDirective = directive && !line.empty() && line.back() == '\\';
    const int lineDepth = depth;
    // Braces in a macro body need not balance, so directives leave the depth alone.
    depth += directive ? 0 : braceDelta(line, inBlockComment);
    std::string text = line;
    if (directive && t.compare(0, 8, "#version") == 0) {
      if (useLegacy) {
        // Drops the newline as well, so line numbers in compiler messages are one lower after this
        // point.
        continue; // no version directive
      }
      text = "#version 300 es";
    } else if (!directive && !startsInComment && !t.empty() && t.compare(0, 2, "//") != 0 &&
               t.compare(0, 2, "/*") != 0) {
      // Waiting for the first code line keeps the statement behind #version and any leading
      // #extension lines, which must come before it.
      if (!precisionDone) {
        out += c_Precision;
        precisionDone = true;
      }
      std::string legacy;
      // Uses the depth from before this line, so struct members and function bodies are not
      // rewritten.
      if (useLegacy && lineDepth == 0 && legacyDeclaration(line, stage, legacy)) {
        text = legacy;
      }
    }
    out += text;
    if (hasNewline) {
      out += '\n';
    }
  }
  // Reached for ES when no line counted as code, for example in a source of directives and
  // comments only.
  if (!precisionDone) {
    out += c_Precision;
  }
  return out;
}

} // namespace AutoBindShader
