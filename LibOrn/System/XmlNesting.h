#pragma once
// Checks of outside XML that TinyXML does not make.  It parses (and frees)
// elements recursively: a file that nests elements deeper than any real
// document does would exhaust the stack.  And it takes a declaration,
// comment or other node that the text ends inside for a complete one, so a
// file cut short there reads as a sound, empty file.  Readers of outside XML
// ask these besides parsing.

#include <string>

namespace LibOrn {
namespace System {

// The deepest nesting any reader of the program accepts.
const int c_MaxXmlNesting = 1000;

// True when the elements of the XML file at `path` nest deeper than `limit`
// (start tags counted against end tags and empty-element tags; comments,
// declarations and processing instructions do not count).  False for a file
// that cannot be opened (a FIFO or device is not waited on): the reader
// reports that itself.
bool xmlNestsDeeperThan(const char *path, int limit = c_MaxXmlNesting);
// The same for XML text already read.
bool xmlTextNestsDeeperThan(const std::string &text, int limit = c_MaxXmlNesting);

// The node that `text` ends inside, when it does: what it is ("its XML
// declaration", "a processing instruction", "a comment", "a CDATA section",
// "a document type declaration" or "an element tag") followed by its first
// characters in quotes, such as "its XML declaration ('<?xml versi')"; the
// empty text when every node is closed.  `line` is set to the line (from 1)
// where that node starts.  Quoted attribute values may hold any character.
std::string xmlUnclosedNode(const std::string &text, int &line);

} // namespace System
} // namespace LibOrn
