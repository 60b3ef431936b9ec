#pragma once
// Loading Lua 5.1 code from outside input as source text only.  Lua 5.1 does
// not verify precompiled chunks (bytecode), and a crafted one can read and
// write the process's memory; every place where outside input can turn into
// code therefore refuses a chunk whose first byte is the bytecode signature
// (ESC, after an optional first line starting with "#", as the standard
// loader skips it).

#include <string>

struct lua_State;

// True when the chunk text is precompiled: its first byte, or the first byte
// after a first line starting with "#", is LUA_SIGNATURE[0].
bool isPrecompiledLuaChunk(const std::string &chunk);

// The refusal text: "[<tag>] <what> is a precompiled Lua chunk; only Lua
// source text is accepted", e.g. tag "dofile" and what "'lib.lua'".
std::string precompiledChunkMessage(const std::string &tag, const std::string &what);

// Reads the whole file into chunk; false, with "cannot open <file>" (as the
// standard loader says) in error, when it cannot be opened.
bool readLuaFile(const std::string &file, std::string &chunk, std::string &error);

// Status of loadLuaSourceFile for a precompiled chunk (apart from Lua's own
// statuses 0 to 5).
const int c_PrecompiledChunkStatus = 16;

// Loads a source file like luaL_loadfile (chunk name "@" + file, a first
// line starting with "#" skipped with its line end kept) and pushes the
// function.  Returns 0, or a status with the error text pushed: LUA_ERRFILE
// (the text of readLuaFile) for a file that cannot be read,
// c_PrecompiledChunkStatus with precompiledChunkMessage(tag, "'" + file +
// "'") for bytecode, and the parser's status otherwise.
int loadLuaSourceFile(lua_State *L, const std::string &file, const std::string &tag);

// Replaces the base library's loadstring, load and loadfile of L by
// source-only versions: the same arguments and results for source text
// (nil and the message for syntax errors and unreadable files), and a Lua
// error naming the function ("[loadstring] ...", "[load] ...",
// "[loadfile] '<file>' ...") for a precompiled chunk.  Call after the base
// library is open.
void installSourceOnlyLoaders(lua_State *L);
