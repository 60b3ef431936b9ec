#pragma once
// File-name and string helpers.  All take strings and return new strings.
//
// The separator and dot searches look at the whole string: a "." inside a
// folder name counts for extractExtension when the file name has none.

#include <new>
#include <string>

namespace LibOrn {
namespace StlHelpers {

// Text after the last "/" or backslash (whichever is later); the whole string
// without a separator.
std::string extractFileName(const std::string &path);

// Text before the last "/" or backslash, without it; the whole string without
// a separator.
std::string extractPath(const std::string &path);

// Text after the last "." (case kept); the whole string without a dot, the
// empty string when the name ends with ".".
std::string extractExtension(const std::string &name);

// Text before the last "."; the whole string without a dot.
std::string removeExtensionFromFileName(const std::string &name);

// Replaces the first occurrence of `pattern`, searching again from the start
// after each replacement, until none is left (so "//" -> "/" collapses any
// run of slashes).  `pattern` must not be empty and `replacement` must not
// contain it; a call that breaks this throws Fatal instead of looping forever.
std::string replaceBy(const std::string &pattern, const std::string &replacement, const std::string &subject);

// The whole file, byte for byte, opened as File::openInputFile does (a FIFO
// or a device is refused without waiting on it).  Throws Fatal
// "[loadFileIntoString] - error opening file '<path>'" when it does not
// exist, followed by ": <reason>" when it cannot be read otherwise.
std::string loadFileIntoString(const char *path);

// Non-throwing form: the whole file, or the empty string when it cannot be
// opened.  Call as loadFileIntoString(path, std::nothrow).
std::string loadFileIntoString(const char *path, const std::nothrow_t &);

} // namespace StlHelpers
} // namespace LibOrn
