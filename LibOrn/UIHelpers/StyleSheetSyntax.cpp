/*
 * Splits theme text into statements and reads colour literals with hand-written matchers. A number
 * matcher returns the places where a number may end, and the rgb matcher tries them in turn until
 * the expected comma or parenthesis follows. The same rgb code serves the unit and the byte
 * notation, which differ in the number matcher passed in. Comments must be stripped before white
 * space, and both before the rest, since the matchers allow no blanks inside a literal.
 */
#include "LibOrn/UIHelpers/StyleSheetSyntax.h"

#include <cstddef>

namespace LibOrn {
namespace UIHelpers {
namespace StyleSheet {

namespace {

// Candidate ends of one number expression at a position, in the order the
// backtracking engine would try them (at most four).
struct t_Ends
{
  size_t at[4];
  int count = 0;
  // Keeps the first of equal ends: a later duplicate adds no new way out.
  void add(size_t e)
  {
    for (int k = 0; k < count; ++k) {
      if (at[k] == e) {
        return;
      }
    }
    at[count++] = e;
  }
};

char charAt(const std::string &t, size_t i)
{
  // Past the end this gives a NUL, which is no digit, word character, comma or parenthesis, so the
  // matchers can look ahead without checking the length.
  return i < t.size() ? t[i] : '\0';
}

bool isWordChar(char c)
{
  // Plain range tests keep the locale out, and a char with a negative value simply fails them.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isSpaceChar(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// \b at position j: a word character on one side only (outside the text
// counts as no word character).
bool wordBoundary(const std::string &t, size_t j)
{
  const bool before = j > 0 && j <= t.size() && isWordChar(t[j - 1]);
  const bool after = j < t.size() && isWordChar(t[j]);
  return before != after;
}

// Ends of "\b(1(?:\.0*)?|0(?:\.\d*)?)\b" starting at i.
t_Ends unitNumberEnds(const std::string &t, size_t i)
{
  t_Ends ends;
  if (!wordBoundary(t, i)) {
    return ends;
  }
  const char c = charAt(t, i);
  if (c != '0' && c != '1') {
    return ends;
  }
  if (charAt(t, i + 1) == '.') {
    size_t k = i + 2;
    // After "1." just zeros may follow, after "0." any digits. "1.05" stops before the 5, where
    // there is no boundary, so the shorter ends remain and rgbAt rejects them for want of a comma.
    while (c == '1' ? charAt(t, k) == '0' : isDigit(charAt(t, k))) {
      ++k;
    }
    // Between k and i + 2 digits touch digits: no boundary can end there.
    if (wordBoundary(t, k)) {
      ends.add(k);
    }
    // For "0.25" at i the ends are i + 4, i + 2 and i + 1, longest first; readComponents relies on
    // the first being the full number.
    if (k != i + 2 && wordBoundary(t, i + 2)) {
      ends.add(i + 2);
    }
  }
  if (wordBoundary(t, i + 1)) {
    ends.add(i + 1);
  }
  return ends;
}

// Ends of "\b([0-1]?[0-9]{1,2}|2[0-4][0-9]|25[0-5])\b" starting at i.
t_Ends byteNumberEnds(const std::string &t, size_t i)
{
  t_Ends candidates, ends;
  if (!wordBoundary(t, i)) {
    return ends;
  }
  const char c0 = charAt(t, i), c1 = charAt(t, i + 1), c2 = charAt(t, i + 2);
  // The optional leading 0 or 1 is taken first, giving three digits and then two; the next block
  // covers the numbers without that prefix.
  if ((c0 == '0' || c0 == '1') && isDigit(c1)) {
    if (isDigit(c2)) {
      candidates.add(i + 3);
    }
    candidates.add(i + 2);
  }
  if (isDigit(c0)) {
    candidates.add(isDigit(c1) ? i + 2 : i + 1);
    if (isDigit(c1)) {
      candidates.add(i + 1);
    }
  }
  // A candidate inside a run of digits is dropped here. For "128" just i + 3 survives; "300" keeps
  // none and so is no byte number.
  for (int k = 0; k < candidates.count; ++k) {
    if (wordBoundary(t, candidates.at[k])) {
      ends.add(candidates.at[k]);
    }
  }
  // Numbers from 200 to 255 need their own test, as the candidates above reach three digits only
  // after a leading 0 or 1.
  if (c0 == '2' && ((c1 >= '0' && c1 <= '4' && isDigit(c2)) || (c1 == '5' && c2 >= '0' && c2 <= '5')) &&
      wordBoundary(t, i + 3)) {
    ends.add(i + 3);
  }
  return ends;
}

typedef t_Ends (*t_NumberEnds)(const std::string &, size_t);

// "rgb[a]?\(" N "," N "," N "(?:," N ")?\)" matched at s.
bool rgbAt(const std::string &t, size_t s, t_NumberEnds numberEnds)
{
  if (t.compare(s, 3, "rgb") != 0) {
    return false;
  }
  size_t p = s + 3;
  if (charAt(t, p) == 'a') {
    ++p;
  }
  if (charAt(t, p) != '(') {
    return false;
  }
  // Nested loops stand in for backtracking: an end that is not followed by the right character
  // gives way to the next one. With at most four ends per number the work at one position stays
  // bounded.
  const t_Ends first = numberEnds(t, p + 1);
  for (int i = 0; i < first.count; ++i) {
    if (charAt(t, first.at[i]) != ',') {
      continue;
    }
    const t_Ends second = numberEnds(t, first.at[i] + 1);
    for (int j = 0; j < second.count; ++j) {
      if (charAt(t, second.at[j]) != ',') {
        continue;
      }
      const t_Ends third = numberEnds(t, second.at[j] + 1);
      for (int k = 0; k < third.count; ++k) {
        const size_t e = third.at[k];
        if (charAt(t, e) == ',') {
          const t_Ends fourth = numberEnds(t, e + 1);
          for (int l = 0; l < fourth.count; ++l) {
            if (charAt(t, fourth.at[l]) == ')') {
              return true;
            }
          }
        }
        // Reached also when a comma followed but no valid fourth number did; then this test fails
        // and the next end is tried.
        if (charAt(t, e) == ')') {
          return true;
        }
      }
    }
  }
  return false;
}

bool containsRgb(const std::string &t, t_NumberEnds numberEnds)
{
  for (size_t s = t.find("rgb"); s != std::string::npos; s = t.find("rgb", s + 1)) {
    if (rgbAt(t, s, numberEnds)) {
      return true;
    }
  }
  return false;
}

// Decimal digits with an optional point and fraction, without the
// locale's help.
float numberValue(const std::string &t, size_t from, size_t to)
{
  double v = 0.0, scale = 0.0;
  for (size_t i = from; i < to; ++i) {
    if (t[i] == '.') {
      scale = 1.0;
      continue;
    }
    // A scale of zero means no point has been seen yet. "0.25" gives 0, then 0.1 * 2, then 0.01 *
    // 5 on top.
    if (scale > 0.0) {
      scale /= 10.0;
      v += scale * (t[i] - '0');
    } else {
      v = v * 10.0 + (t[i] - '0');
    }
  }
  return float(v);
}

// The first four numbers of the text, in order, each search starting after
// the previous match, stored into r, g, b, a divided by `unit`.
void readComponents(const std::string &t, t_NumberEnds numberEnds, float unit, t_Color &c)
{
  float *slots[4] = {&c.r, &c.g, &c.b, &c.a};
  int stored = 0;
  size_t i = 0;
  // Components without a number keep what the caller preset, which is how three numbers leave
  // alpha at 1. Numbers after the fourth are ignored.
  while (stored < 4 && i < t.size()) {
    const t_Ends ends = numberEnds(t, i);
    if (ends.count == 0) {
      ++i;
      continue;
    }
    *slots[stored++] = numberValue(t, i, ends.at[0]) / unit;
    i = ends.at[0];
  }
}

int hexDigitAt(const std::string &t, size_t i)
{
  const char c = charAt(t, i);
  if (c == '\0') {
    return 0;
  }
  // Letters must already be upper case: 'A' is 65, so 65 - 55 gives 10. parseColor sees to that
  // before it reads digits.
  return isDigit(c) ? c - '0' : int(c) - 55;
}

float hexByteAt(const std::string &t, size_t i)
{
  return float(16 * hexDigitAt(t, i) + hexDigitAt(t, i + 1)) / 255.0f;
}

} // namespace

std::string stripComments(const std::string &text)
{
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (text[i] == '/' && i + 1 < n && text[i + 1] == '/') {
      size_t j = i + 2;
      while (j < n && text[j] != '\n' && text[j] != '\r') {
        ++j;
      }
      // Without a line feed here nothing is skipped: one slash is copied and the scan goes on from
      // the next character, which may itself open a comment.
      if (j < n && text[j] == '\n') {
        i = j + 1;
        continue;
      }
    } else if (text[i] == '/' && i + 1 < n && text[i + 1] == '*') {
      const size_t close = text.find("*/", i + 2);
      if (close != std::string::npos) {
        i = close + 2;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string stripWhiteSpace(const std::string &text)
{
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!isSpaceChar(c)) {
      out += c;
    }
  }
  return out;
}

std::vector<t_Statement> statements(const std::string &text, char open, char close)
{
  std::vector<t_Statement> found;
  size_t p = 0;
  while (p < text.size()) {
    const size_t e = text.find(open, p);
    if (e == std::string::npos) {
      break;
    }
    size_t s = e;
    // The walk back stops at p, so a name cannot reach into the previous statement. In
    // "a=#112233;S{" the name before the brace is "S", since the semicolon is no word character.
    while (s > p && isWordChar(text[s - 1])) {
      --s;
    }
    if (s == e) {
      p = e + 1;
      continue;
    }
    const size_t k = text.find(close, e + 1);
    // No closing character from here on means none for later openings either, so the scan can end.
    if (k == std::string::npos) {
      break;
    }
    // The body ends at the first closing character; nesting is not counted.
    found.push_back(t_Statement{text.substr(s, e - s), text.substr(e + 1, k - e - 1)});
    p = k + 1;
  }
  return found;
}

bool containsHex(const std::string &text)
{
  for (size_t s = text.find('#'); s != std::string::npos; s = text.find('#', s + 1)) {
    int digits = 0;
    while (digits < 6 && isHexDigit(charAt(text, s + 1 + size_t(digits)))) {
      ++digits;
    }
    if (digits == 6) {
      return true;
    }
  }
  return false;
}

bool containsUnitRgb(const std::string &text)
{
  return containsRgb(text, unitNumberEnds);
}

bool containsByteRgb(const std::string &text)
{
  return containsRgb(text, byteNumberEnds);
}

bool containsColorLiteral(const std::string &text)
{
  return containsUnitRgb(text) || containsByteRgb(text) || containsHex(text) ||
         text.find("None") != std::string::npos;
}

bool containsWord(const std::string &text)
{
  for (char c : text) {
    if (isWordChar(c)) {
      return true;
    }
  }
  return false;
}

t_Color parseColor(std::string &text)
{
  t_Color c;
  if (containsHex(text)) {
    // Upper-casing also hides "rgb" and "None" from the tests below, which look for those exact
    // spellings, so a text with a hex form is settled in this block.
    for (char &ch : text) {
      if (ch >= 'a' && ch <= 'z') {
        ch = char(ch - 'a' + 'A');
      }
    }
    c.r = hexByteAt(text, 1);
    c.g = hexByteAt(text, 3);
    c.b = hexByteAt(text, 5);
    // "#FF8000" has 7 characters and is opaque: (1, 128/255, 0, 1). With "#FF800080" alpha is
    // 128/255.
    c.a = text.size() == 7 ? 1.0f : hexByteAt(text, 7);
  }
  if (containsUnitRgb(text)) {
    c = t_Color();
    c.a = 1.0f;
    readComponents(text, unitNumberEnds, 1.0f, c);
  }
  // Whole numbers 0 and 1 fit both notations, and the byte reading replaces the unit one:
  // "rgb(1,0,0)" gives a red of 1/255, while "rgb(1.0,0,0)" matches the unit form alone and gives
  // 1.
  if (containsByteRgb(text)) {
    c = t_Color();
    c.a = 1.0f;
    readComponents(text, byteNumberEnds, 255.0f, c);
  }
  if (text.find("None") != std::string::npos) {
    c = t_Color();
    // The negative alpha tells an explicit None from a text without any colour, whose alpha is 0.
    c.a = -1.0f;
  }
  return c;
}

} // namespace StyleSheet
} // namespace UIHelpers
} // namespace LibOrn
