#pragma once
// The text of Doom 3 map and proc files, shared by their two readers: the
// parser over a file (line feeds are blanks, tokens of 1024 characters or
// more refused), quoted pairs of entities, and the size check of counts a
// file declares.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/System/BasicParser.h"

#include <cstdint>
#include <string>

namespace LibOrn {
namespace Mesh {
namespace MapText {

typedef BasicParser::Parser<BasicParser::FileStream> t_Parser;

// After the opening double quote of a key: the key and its quoted value.
void readPair(t_Parser &parser, std::string &key, std::string &value);

// Scans "x y z" of an origin value; components not given keep their value.
void scanOrigin(const std::string &value, Math::Tuple<float, 3> &origin);

// Byte count of a file; 0 when it cannot be told.
uint64_t fileSize(const char *path);

// Throws Fatal "<reader> - <what> <count> cannot be held by file '<path>'"
// unless 0 <= count <= the file's bytes: each item needs a byte at least,
// so larger counts are refused before anything is allocated for them.
void checkCount(const char *reader, const char *what, int64_t count, uint64_t fileBytes, const char *path);

} // namespace MapText
} // namespace Mesh
} // namespace LibOrn
