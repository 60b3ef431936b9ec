#pragma once
// Preparation of a fresh Lua state for a model script: libraries, the
// translation of Fatal into Lua errors, the line and instruction hook, and
// the basics module that registers the modelling interface.

#include <string>

struct lua_State;
struct lua_Debug;
namespace LibOrn {
namespace Errors {
class Fatal;
}
} // namespace LibOrn

// Opens luabind and the Lua libraries base (its loadstring, load and loadfile
// refusing precompiled chunks), math, (os, io, package only when allowIoOs),
// table, string; never debug.  Without io/os the package library
// stays closed too, because package.loadlib and the C loaders would load
// native code.  Registers the Fatal translator (once per process), installs
// the hook and sets the global Path.  Without io/os, loadfile and dofile
// read only files inside `path` (confineLuaFiles).
void bindToScript(lua_State *L, const std::string &path, bool allowIoOs);

// Pushes the Fatal's message; luabind raises it as the Lua error.
void lua_translate_Fatal(lua_State *L, const LibOrn::Errors::Fatal &e);

// Line events record the current line in the owning Script (line 0, code
// without line information, is ignored); count events let the Script check
// its cancel flag and instruction limit.
void line_counting_hook(lua_State *L, lua_Debug *ar);

// Installs line_counting_hook for line events and a count event every
// `count` instructions.
void installLineHook(lua_State *L, int count);

// The basics module: classes Vector, Matrix, Shape, the global Void and the
// modelling functions.
void bindLuaModuleBasics(lua_State *L);
