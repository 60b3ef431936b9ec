#pragma once
// The syntax of theme files (".brss"), scanned by hand in one pass per
// step: no regular-expression engine (the standard one recurses once per
// character matched, so a comment or value of a few KB overflowed the
// stack).  The results are those of the expressions each function names,
// searched in the ECMAScript grammar (\w = [A-Za-z0-9_], \s = the C
// locale's white space, "." any character but line feed and carriage
// return).
//
// A theme file, once comments and white space are gone, is a sequence of
//   name=value;                     a variable (value: a colour literal)
//   name{key:value;key:value;...}   a style
// Colour literals: #RRGGBB, #RRGGBBAA, rgb(...)/rgba(...) with three or four
// components either 0..1 (1, 1.0, 0, 0.25) or 0..255, and None.

#include <string>
#include <utility>
#include <vector>

namespace LibOrn {
namespace UIHelpers {
namespace StyleSheet {

// Red, green, blue, alpha, nominally 0..1; (0, 0, 0, 0) is "no colour" and
// None reads as (0, 0, 0, -1).
struct t_Color
{
  float r = 0, g = 0, b = 0, a = 0;
};

// One "name<open>body<close>" statement: name = the word before the
// opening character, body = the text up to the first closing character.
struct t_Statement
{
  std::string name;
  std::string body;
};

// Removes line comments ("//" up to and including the next line feed,
// when one follows before any carriage return) and block comments ("/*"
// to the nearest "*/"), as replacing
// "((?:\/\/.*?)\n|\/\*(?:.|\s)*?\*\/)" by nothing.  An unterminated
// comment stays as text.
std::string stripComments(const std::string &text);

// Removes every white-space character (space, \t, \n, \v, \f, \r).
std::string stripWhiteSpace(const std::string &text);

// Successive matches of "(\b\w*\b)" open "(.*?)" close in text without
// line breaks, each search starting after the previous match: a run of
// word characters directly followed by `open`, and the text from there to
// the next `close`.  open/close: '=' ';' (variables), '{' '}' (styles),
// ':' ';' (entries of a style body).
std::vector<t_Statement> statements(const std::string &text, char open, char close);

// Whether text contains a hex literal ("#" and six hexadecimal digits).
bool containsHex(const std::string &text);
// Whether text contains rgb(...) or rgba(...) of three or four components
// in unit form (1, 1.000, 0, 0.25; not .5 or 1.5).
bool containsUnitRgb(const std::string &text);
// The same with byte components (0 to 255).
bool containsByteRgb(const std::string &text);
// Any colour literal or None: decides whether a style value is a colour
// or the name of a variable.
bool containsColorLiteral(const std::string &text);
// Whether text holds at least one word character.
bool containsWord(const std::string &text);

// The colour of a literal.  Tests in this order, the last that succeeds
// wins: hex (text upper-cased in place, digits read at fixed positions 1 to
// 6, and 7 to 8 unless the text is 7 characters long; positions past the
// end read as 0), unit rgb (every unit number of the text, in order, into
// r, g, b, a), byte rgb (the same with byte numbers / 255), None.  A text
// with none of them gives (0, 0, 0, 0).
t_Color parseColor(std::string &text);

} // namespace StyleSheet
} // namespace UIHelpers
} // namespace LibOrn
