// Parameters of custom shader infillers: uniforms named "ui_..." with a
// default value on their declaration line.

#include "libcore/MetricsAM.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"

#include <new>
#include <regex>
#include <sstream>

void MetricsAM::addShaderInfillerParameters(const std::string &infill_filename, std::string name)
{
  orn_assert(LibOrn::System::File::exists(infill_filename.c_str()));
  std::map<std::string, std::pair<e_Type, std::string>> &params = m_ShaderInfillerParameters[name];
  // Any one character may separate the integer and fraction digits, so
  // "1,5" is accepted as written; it belongs to the default only when a digit
  // follows, so "-3;" gives "-3" and not "-3;".  "." does not match a
  // carriage return, so CR-LF files declare nothing.
  static const std::regex c_Declaration(
    "^[[:space:]]*uniform[[:space:]]+(bool|int|float)[[:space:]]+ui_([[:alpha:]]+[_[:alnum:]]+)[[:space:]]+=[[:space:]]+"
    "(true|false|-?[[:digit:]]+(?:.(?=[[:digit:]]))?[[:digit:]]*).*$",
    std::regex::ECMAScript);
  const std::string text = LibOrn::StlHelpers::loadFileIntoString(infill_filename.c_str(), std::nothrow);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line, '\n')) {
    std::smatch m;
    if (!std::regex_match(line, m, c_Declaration)) {
      continue;
    }
    const std::string type = m[1];
    const e_Type t         = type == "bool" ? e_Bool : type == "int" ? e_Int : e_Float;
    params[m[2]]           = std::make_pair(t, std::string(m[3]));
  }
}
