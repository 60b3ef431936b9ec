#pragma once
// TinyXML parses (and frees) elements recursively: a file that nests
// elements deeper than any real document does would exhaust the stack.
// Readers of outside XML ask this first, without parsing.

namespace LibOrn {
namespace System {

// The deepest nesting any reader of the program accepts.
const int c_MaxXmlNesting = 1000;

// True when the elements of the XML file at `path` nest deeper than `limit`
// (start tags counted against end tags and empty-element tags; comments,
// declarations and processing instructions do not count).  False for a file
// that cannot be opened: the reader reports that itself.
bool xmlNestsDeeperThan(const char *path, int limit = c_MaxXmlNesting);

} // namespace System
} // namespace LibOrn
