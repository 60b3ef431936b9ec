/*
 * Scans XML as plain text, without building a tree. The depth check reads one character at a time
 * from a file or a string and stops at the first element beyond the limit. The search for an
 * unclosed node jumps from one '<' to the end of its node, then to the next '<'.
 */
#include "LibOrn/System/XmlNesting.h"

#include "LibOrn/System/File.h"

#include <algorithm>
#include <cstdio>

namespace LibOrn {
namespace System {

namespace {

// Counts the nesting over the characters `next` gives until it gives EOF.
template <class T_Next> bool nestsDeeperThan(T_Next next, int limit)
{
  int depth = 0, previous = 0, c;
  bool deep = false;
  while (!deep && (c = next()) != EOF) {
    // Pairs of neighbouring characters drive the count: "<a><b/></a>" goes 1, 2, back to 1 at "/>"
    // and to 0 at "</", so a limit of 1 is exceeded at b.
    if (previous == '<' && c != '/' && c != '?' && c != '!') {
      deep = ++depth > limit;
    } else if ((previous == '<' && c == '/') || (previous == '/' && c == '>')) {
      --depth;
    }
    previous = c;
  }
  return deep;
}

} // namespace

bool xmlNestsDeeperThan(const char *path, int limit)
{
  FILE *f = File::openInputStream(path);
  if (f == nullptr) {
    return false;
  }
  const bool deep = nestsDeeperThan([f] { return std::fgetc(f); }, limit);
  std::fclose(f);
  return deep;
}

bool xmlTextNestsDeeperThan(const std::string &text, int limit)
{
  size_t at = 0;
  // Without the unsigned cast, a byte 0xFF could become -1 and be taken for EOF, ending the scan
  // early.
  return nestsDeeperThan(
      [&text, &at] { return at < text.size() ? int(static_cast<unsigned char>(text[at++])) : EOF; }, limit);
}

namespace {

// The end of the element tag that starts at `at` (its '>'), quoted values
// skipped; npos when the text ends first.
size_t tagEnd(const std::string &text, size_t at)
{
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '"' || text[i] == '\'') {
      // Jumps to the matching quote, so the tag in <a t="x>y"> ends at the last '>'.
      i = text.find(text[i], i + 1);
      if (i == std::string::npos) {
        return i;
      }
    } else if (text[i] == '>') {
      return i;
    }
  }
  return std::string::npos;
}

bool startsWith(const std::string &text, size_t at, const char *prefix)
{
  // compare() shortens the range at the end of the text, so a cut-off prefix is just unequal.
  return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

} // namespace

std::string xmlUnclosedNode(const std::string &text, int &line)
{
  for (size_t at = text.find('<'); at != std::string::npos;) {
    const char *what = "an element tag";
    size_t end = std::string::npos;
    if (startsWith(text, at, "<?")) {
      what = startsWith(text, at, "<?xml") ? "its XML declaration" : "a processing instruction";
      end = text.find("?>", at + 2);
      end = end == std::string::npos ? end : end + 1;
    } else if (startsWith(text, at, "<!--")) {
      // This test and the CDATA one must come before the plain "<!" one, which matches their
      // openings too.
      what = "a comment";
      end = text.find("-->", at + 4);
      // Moves from the first character of the terminator to its '>', as for the other nodes.
      end = end == std::string::npos ? end : end + 2;
    } else if (startsWith(text, at, "<![CDATA[")) {
      what = "a CDATA section";
      end = text.find("]]>", at + 9);
      end = end == std::string::npos ? end : end + 2;
    } else if (startsWith(text, at, "<!")) {
      what = "a document type declaration";
      end = text.find('>', at + 2);
    } else {
      end = tagEnd(text, at);
    }
    if (end == std::string::npos) {
      line = 1 + int(std::count(text.begin(), text.begin() + long(at), '\n'));
      std::string shown = text.substr(at, 40);
      shown = shown.substr(0, shown.find('\n'));
      return std::string(what) + " ('" + shown + "')";
    }
    at = text.find('<', end + 1);
  }
  return std::string();
}

} // namespace System
} // namespace LibOrn
