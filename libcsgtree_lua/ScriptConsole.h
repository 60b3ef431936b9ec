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

// Refuses an input of a script function (a mesh, image, drawing, font,
// skeleton or code file) that is not a regular file, asked of the file
// system before anything opens it: a FIFO would hold the open until a
// writer comes, a device may never end, a folder reads as nothing.  Throws
// LibOrn::Errors::Fatal `notFound` (the function's own text) when nothing
// readable bears the name, "[<function>] cannot read '<path>': <reason>"
// (File::notAFileReason) for a folder, FIFO, device or socket.
void checkInputFile(const char *function, const std::string &path, const std::string &notFound);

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
