#pragma once
// Small helpers shared by the runtime and the bindings: console colours,
// file tests and the output log of the running script.

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"

#include <string>

class Script;

namespace Console = LibOrn::CppHelpers::Console;

inline bool fileExists(const std::string &path)
{
  return LibOrn::System::File::exists(path.c_str());
}

inline std::string extractFolder(const std::string &path)
{
  return LibOrn::StlHelpers::extractPath(path);
}

// Lua's "chunk:12: message" as "chunk, line 12:\n message": the first ':'
// digits ':' sequence is rewritten; a text without one is returned as is.
std::string rewriteLuaPosition(const std::string &text);

// Appends one line (UTF-8, converted to wide text; undecodable bytes become
// '?') to the script's output log.
void appendOutput(Script &script, const std::string &text);
