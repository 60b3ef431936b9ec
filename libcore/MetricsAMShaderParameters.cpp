// Parameters of custom shader infillers: uniforms named "ui_..." with a
// default value on their declaration line.

#include "libcore/MetricsAM.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"

#include <cstring>
#include <new>
#include <sstream>

namespace {

// The character classes of the declaration grammar, ASCII as in the "C"
// locale.
bool isDeclarationBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDeclarationDigit(char c)
{
  return c >= '0' && c <= '9';
}
bool isDeclarationLetter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDeclarationNameChar(char c)
{
  return isDeclarationLetter(c) || isDeclarationDigit(c) || c == '_';
}

// A cursor over one line; every step moves forward, so a line is read once.
struct t_DeclarationCursor
{
  const std::string &line;
  size_t at;

  bool blanks(bool atLeastOne)
  {
    const size_t from = at;
    while (at < line.size() && isDeclarationBlank(line[at])) {
      ++at;
    }
    return !atLeastOne || at > from;
  }
  bool word(const char *w)
  {
    const size_t n = strlen(w);
    if (line.compare(at, n, w) != 0) {
      return false;
    }
    at += n;
    return true;
  }
  size_t digits()
  {
    const size_t from = at;
    while (at < line.size() && isDeclarationDigit(line[at])) {
      ++at;
    }
    return at - from;
  }
};

} // namespace

bool MetricsAM::parseShaderParameterDeclaration(const std::string &line, e_Type &type, std::string &name,
                                                std::string &value)
{
  t_DeclarationCursor c{line, 0};
  c.blanks(false);
  if (!c.word("uniform") || !c.blanks(true)) {
    return false;
  }
  e_Type t = e_None;
  if (c.word("bool")) {
    t = e_Bool;
  } else if (c.word("int")) {
    t = e_Int;
  } else if (c.word("float")) {
    t = e_Float;
  } else {
    return false;
  }
  if (!c.blanks(true) || !c.word("ui_")) {
    return false;
  }
  // A letter, then at least one more letter, digit or underscore.
  const size_t nameStart = c.at;
  if (c.at >= line.size() || !isDeclarationLetter(line[c.at])) {
    return false;
  }
  while (c.at < line.size() && isDeclarationNameChar(line[c.at])) {
    ++c.at;
  }
  const size_t nameEnd = c.at;
  if (nameEnd - nameStart < 2 || !c.blanks(true) || !c.word("=") || !c.blanks(true)) {
    return false;
  }
  // "true", "false", or an optional minus, digits, and any one character
  // followed by more digits ("1.5", "1,5"); the default ends before a
  // character that no digit follows, so "-3;" gives "-3".
  const size_t valueStart = c.at;
  if (!c.word("true") && !c.word("false")) {
    c.word("-");
    if (c.digits() == 0) {
      return false;
    }
    if (c.at + 1 < line.size() && line[c.at] != '\n' && line[c.at] != '\r' &&
        isDeclarationDigit(line[c.at + 1])) {
      ++c.at;
      c.digits();
    }
  }
  // The rest of the line may hold anything but a line end, so CR-LF files
  // declare nothing.
  if (line.find_first_of("\r\n", c.at) != std::string::npos) {
    return false;
  }
  type = t;
  name = line.substr(nameStart, nameEnd - nameStart);
  value = line.substr(valueStart, c.at - valueStart);
  return true;
}

void MetricsAM::addShaderInfillerParameters(const std::string &infill_filename, std::string name)
{
  orn_assert(LibOrn::System::File::exists(infill_filename.c_str()));
  std::map<std::string, std::pair<e_Type, std::string>> &params = m_ShaderInfillerParameters[name];
  const std::string text = LibOrn::StlHelpers::loadFileIntoString(infill_filename.c_str(), std::nothrow);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line, '\n')) {
    e_Type type = e_None;
    std::string parameter, value;
    if (parseShaderParameterDeclaration(line, type, parameter, value)) {
      params[parameter] = std::make_pair(type, value);
    }
  }
}
