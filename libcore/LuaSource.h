#pragma once
// Loading Lua 5.1 code from outside input as source text only.  Lua 5.1 does
// not verify precompiled chunks (bytecode), and a crafted one can read and
// write the process's memory; every place where outside input can turn into
// code therefore refuses a chunk whose first byte is the bytecode signature
// (ESC, after an optional first line starting with "#", as the standard
// loader skips it).

#include <cstddef>
#include <string>

struct lua_State;

// True when the chunk text is precompiled: its first byte, or the first byte
// after a first line starting with "#", is LUA_SIGNATURE[0].
bool isPrecompiledLuaChunk(const std::string &chunk);

// The refusal text: "[<tag>] <what> is a precompiled Lua chunk; only Lua
// source text is accepted", e.g. tag "dofile" and what "'lib.lua'".
std::string precompiledChunkMessage(const std::string &tag, const std::string &what);

// The most bytes of a Lua file read as code: 64 MiB, far beyond any model
// script, library or settings file, and small enough that reading it (it is
// held outside the state's memory budget while it compiles) costs little.
const size_t c_DefaultMaxLuaFileBytes = size_t(64) << 20;
// The bound in force (process-wide; tests lower it).  Main thread only.
size_t maxLuaFileBytes();
void setMaxLuaFileBytes(size_t bytes);

// Statuses of readLuaFile and loadLuaSourceFile apart from Lua's own (0 to
// 5): a precompiled chunk, a file past maxLuaFileBytes.
const int c_PrecompiledChunkStatus = 16;
const int c_OversizedChunkStatus = 17;

// The refusal text of an oversized file: "[<tag>] '<file>' is larger than
// <bound> bytes, the most a Lua file may have".
std::string oversizedChunkMessage(const std::string &tag, const std::string &file, size_t bound);

// Reads the whole file into chunk, at most maxLuaFileBytes().  Returns 0;
// LUA_ERRFILE with "cannot open <file>" (as the standard loader says) in
// error when it cannot be opened or read, "[<tag>] cannot read '<file>':
// <reason>" (LibOrn::System::File::openInputFile) when the open file is a
// folder, FIFO, device or socket, which is never waited on;
// c_OversizedChunkStatus with oversizedChunkMessage when it holds more.
int readLuaFile(const std::string &tag, const std::string &file, std::string &chunk, std::string &error);

// Loads a source file like luaL_loadfile (chunk name "@" + file, a first
// line starting with "#" skipped with its line end kept) and pushes the
// function.  Returns 0, or a status with the error text pushed: LUA_ERRFILE
// (the text of readLuaFile) for a file that cannot be read,
// c_OversizedChunkStatus for one past the bound, c_PrecompiledChunkStatus
// with precompiledChunkMessage(tag, "'" + file + "'") for bytecode,
// LUA_ERRMEM with "[<tag>] out of memory reading '<file>'" when the text
// cannot be held, and the parser's status otherwise.  Throws nothing.
int loadLuaSourceFile(lua_State *L, const std::string &file, const std::string &tag);
// The same for a text held in memory under the name `file` (nothing is
// read from a file of that name): c_PrecompiledChunkStatus for bytecode,
// the parser's status otherwise.
int loadLuaSourceText(lua_State *L, const std::string &chunk, const std::string &file,
                      const std::string &tag);

// True for the statuses after which a loader raises instead of returning
// nil and the message: the file was refused, not merely unreadable or
// wrong.
inline bool isRefusedChunkStatus(int status)
{
  return status == c_PrecompiledChunkStatus || status == c_OversizedChunkStatus;
}

// Replaces the base library's loadstring, load and loadfile of L by
// source-only versions: the same arguments and results for source text
// (nil and the message for syntax errors and unreadable files), and a Lua
// error naming the function ("[loadstring] ...", "[load] ...",
// "[loadfile] '<file>' ...") for a precompiled chunk, or (loadfile) a file
// past maxLuaFileBytes or refused by luaFileRefusal.  Call after the base
// library is open.
void installSourceOnlyLoaders(lua_State *L);

// Confines the code files of L (loadfile, and every loader that asks
// luaFileRefusal) to `folder` and what lies below it, symbolic links
// followed: a model script may not run, or read through a loader's error
// messages, files of the user elsewhere.  An empty folder lifts the bound
// (a script given the io/os libraries reads anything anyway).  Stored in
// L's registry; a later call replaces the folder.
void confineLuaFiles(lua_State *L, const std::string &folder);

// Why L may not read `file` as code; empty when it may.  Relative names are
// taken as the loaders take them (from the working folder).  The refusals:
// "[<tag>] cannot read '<file>': it lies outside the script's folder
// '<folder>' (the io/os libraries lift this bound)" when L is confined and
// the real path of `file` is not inside the real path of the folder (or
// either cannot be resolved), then "[<tag>] cannot read '<file>': <reason>"
// for a folder, FIFO, device or socket (LibOrn::System::File::
// notAFileReason), which are refused before anything opens them.  A
// missing or unreadable file is not refused here: the loader reports it.
std::string luaFileRefusal(lua_State *L, const std::string &tag, const std::string &file);
