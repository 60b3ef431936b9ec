#pragma once
// Script functions that are not about geometry: print, dofile, float2str and
// plugin_system_version.

#include <string>

struct lua_State;

// The plug-in interface version scripts see; must follow the version that
// the plug-in interface checks.
extern const char *const c_PluginInterfaceVersion;

// Appends the text to the running script's output log and writes "[lua] "
// and the text to standard error.  Text that is not valid UTF-8 raises
// "[print] string '%s' could not be properly processed for printing
// (non-ASCII string?)!" and logs nothing.
void lua_print(lua_State *L, const std::string &text);

// Lua C function (one string argument): runs the file in the caller's state,
// records it as a dependency and returns the chunk's results; errors are
// raised with a "[dofile]" text naming the file and line.
int lua_dofile(lua_State *L);

// value formatted with "%0.<digits>f"; a negative count of digits is taken
// as 0.
std::string lua_float2str(float value, int digits);

std::string lua_plugin_version();
