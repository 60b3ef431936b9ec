#pragma once
// Script functions that are not about geometry: print, dofile, float2str and
// plugin_system_version.

#include <cstddef>
#include <string>

struct lua_State;

// The plug-in interface version scripts see; must follow the version that
// the plug-in interface checks.
extern const char *const c_PluginInterfaceVersion;

// The most bytes of one print: a longer text is cut there (at a character
// boundary) and followed by printTruncationNote.  The output log keeps it
// as wide text (four bytes a character), outside the script's memory bound.
const size_t c_MaxPrintBytes = size_t(1) << 20;
// The most bytes of text the output log of one run takes; later prints go
// to standard error only, after one note in the log.
const size_t c_MaxOutputLogBytes = size_t(16) << 20;

// The note after a print cut to `shown` of its `size` bytes:
// " ... [print] <size> bytes, only the first <shown> shown".
std::string printTruncationNote(size_t size, size_t shown);

// Appends the text to the running script's output log and writes "[lua] "
// and the text to standard error, both bounded as above.  Text that is not
// valid UTF-8 raises "[print] string '%s' could not be properly processed
// for printing (non-ASCII string?)!" and logs nothing.
void lua_print(lua_State *L, const std::string &text);
void lua_print(lua_State *L, const char *text, size_t size);
// Lua C function: print(text), exactly one string; reads the string in
// place, so a huge one costs no copy.
int lua_print_string(lua_State *L);

// Lua C function (one string argument): runs the file in the caller's state,
// records it as a dependency and returns the chunk's results; errors are
// raised with a "[dofile]" text naming the file and line.
int lua_dofile(lua_State *L);

// value formatted with "%0.<digits>f"; a negative count of digits is taken
// as 0.
std::string lua_float2str(float value, int digits);

std::string lua_plugin_version();
