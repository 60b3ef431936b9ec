/*
 * Finds, in C++ source text and without a parser, the texts that reach the translation functions.
 * Construction does the work in a fixed order: comments are blanked, functions and calls are
 * listed, the set of translating functions is grown until it is stable, and each translated
 * argument is then traced to literals. Traced texts are stored with their file and line, and
 * arguments that can't be traced go to a run-time list. The later queries by function, field or
 * record type search the same blanked text. Positions are offsets into that text, so it must not
 * change after the functions and calls are listed.
 */
#include "InterfaceTextScan.h"

#include "tools/layering/IncludeGraph.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace InterfaceTexts {

namespace {

// Words that may stand before "(" without being a function or a call. Without them "if (x) {"
// would be listed as a function named "if", and as the innermost one it would hide the parameters
// of the real function around it.
const std::set<std::string> c_Keywords = {"if",      "for",      "while",    "switch",        "catch",
                                          "return",  "sizeof",   "decltype", "static_assert", "alignof",
                                          "defined", "noexcept", "assert",   "orn_assert"};

bool identChar(char c)
{
  // The cast matters because isalnum is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool isIdentifier(const std::string &s)
{
  return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])) == 0 &&
         std::all_of(s.begin(), s.end(), identChar);
}

std::string trimmed(const std::string &s)
{
  const size_t a = s.find_first_not_of(" \t\r\n");
  // Blank input ends here, so the find_last_not_of below is sure to find a character.
  if (a == std::string::npos) {
    return std::string();
  }
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The index after the literal (string, character or raw string) at `i`.
size_t skipLiteral(const std::string &t, size_t i)
{
  if (t[i] == 'R' && i + 1 < t.size() && t[i + 1] == '"') {
    const size_t open = t.find('(', i + 2);
    if (open == std::string::npos) {
      return t.size();
    }
    // A raw string ends only at its own delimiter. For R"ab(text)ab" at i = 0, open is 4, the
    // delimiter is the two characters from index 2, and the closing mark is )ab" with its quote.
    const std::string close = ")" + t.substr(i + 2, open - i - 2) + "\"";
    const size_t end = t.find(close, open);
    return end == std::string::npos ? t.size() : end + close.size();
  }
  const char quote = t[i];
  size_t j = i + 1;
  // An ordinary literal also stops at a line end, so a stray quote can't swallow the rest of the
  // source. A backslash takes the next character with it, which can carry j past the end; the min
  // below brings the result back to the size.
  while (j < t.size() && t[j] != quote && t[j] != '\n') {
    j += t[j] == '\\' ? 2 : 1;
  }
  return std::min(j + 1, t.size());
}

bool literalStart(const std::string &t, size_t i)
{
  // An apostrophe after a hexadecimal digit is taken as a digit separator, as in 1'000, and opens
  // no literal.
  if (t[i] == '"' || (t[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(t[i - 1]))))) {
    return true;
  }
  // The R must not be the tail of a longer identifier, or a macro name ending in R before a string
  // would count as a raw string.
  return t[i] == 'R' && i + 1 < t.size() && t[i + 1] == '"' && (i == 0 || !identChar(t[i - 1]));
}

// The text with every comment turned into blanks (line ends kept).
std::string blankComments(const std::string &t)
{
  std::string out = t;
  for (size_t i = 0; i < t.size();) {
    // Literals are stepped over first, so the "//" inside "a//b" is kept as text.
    if (literalStart(t, i)) {
      i = skipLiteral(t, i);
    } else if (t.compare(i, 2, "//") == 0) {
      for (; i < t.size() && t[i] != '\n'; ++i) {
        out[i] = ' ';
      }
    } else if (t.compare(i, 2, "/*") == 0) {
      const size_t end = std::min(t.find("*/", i + 2), t.size() - 2) + 2;
      for (; i < end; ++i) {
        out[i] = t[i] == '\n' ? '\n' : ' ';
      }
    } else {
      ++i;
    }
  }
  return out;
}

// The index of the bracket closing the one at `open` (the end when none).
size_t matching(const std::string &t, size_t open)
{
  // The three kinds of bracket share one depth and are not checked against each other. Brackets
  // inside literals don't count.
  int depth = 0;
  for (size_t i = open; i < t.size();) {
    if (literalStart(t, i)) {
      i = skipLiteral(t, i);
      continue;
    }
    const char c = t[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && --depth == 0) {
      return i;
    }
    ++i;
  }
  return t.size();
}

// The pieces of `t` between `from` and `to` cut at `sep` outside brackets
// and literals, trimmed.
std::vector<std::string> splitTopLevel(const std::string &t, size_t from, size_t to, char sep)
{
  std::vector<std::string> parts;
  size_t start = from;
  for (size_t i = from; i < to;) {
    if (literalStart(t, i)) {
      i = skipLiteral(t, i);
      continue;
    }
    const char c = t[i];
    if (c == '(' || c == '[' || c == '{') {
      // A nested group is jumped as a whole, so "a, f(b, c)" cut at commas gives "a" and "f(b,
      // c)".
      i = matching(t, i) + 1;
      continue;
    }
    if (c == sep) {
      parts.push_back(trimmed(t.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  const std::string last = trimmed(t.substr(start, to - start));
  // An empty range gives no pieces, so "f()" has zero arguments, but after a separator an empty
  // last piece is kept: "a," gives "a" and "".
  if (!last.empty() || !parts.empty()) {
    parts.push_back(last);
  }
  return parts;
}

// The arguments between the parenthesis at `open` and its match.
std::vector<std::string> argumentsAt(const std::string &t, size_t open)
{
  return splitTopLevel(t, open + 1, matching(t, open), ',');
}

// True for "const std::string &key", "int n = 0": a parameter, not a value.
bool declares(const std::string &arg)
{
  if (arg.compare(0, 6, "const ") == 0) {
    return true; // no value starts so ("const std::string &" unnamed too)
  }
  // A default value is cut off before the last name is looked for. "int n = 0" leaves "int n",
  // whose name is "n" and whose type is "int". A lone "count" has nothing before the name and is a
  // value.
  std::string head = arg.substr(0, arg.find('='));
  size_t i = head.size();
  while (i > 0 && std::isspace(static_cast<unsigned char>(head[i - 1])) != 0) {
    --i;
  }
  size_t j = i;
  while (j > 0 && identChar(head[j - 1])) {
    --j;
  }
  if (j == i || j == 0) {
    return false;
  }
  const char before = head[j - 1];
  const std::string type = trimmed(head.substr(0, j));
  // A type starts with a name ("*ptr" and "&x" are values).
  return (before == ' ' || before == '&' || before == '*') && !type.empty() && identChar(type.front()) &&
         (identChar(type.back()) || type.back() == '&' || type.back() == '*' || type.back() == '>') &&
         type.find('"') == std::string::npos && type.find('(') == std::string::npos;
}

// The name a parameter declares ("key" of "const std::string &key").
std::string parameterName(const std::string &param)
{
  const std::string head = trimmed(param.substr(0, param.find('=')));
  // An unnamed "const std::string &" ends in a character that can't be part of a name, so the
  // result is empty, which the callers treat as no match. The fields of records are read with this
  // too.
  size_t j = head.size();
  while (j > 0 && identChar(head[j - 1])) {
    --j;
  }
  return head.substr(j);
}

// Adds the non-empty literals of an expression to `texts`.
void addLiterals(const std::string &e, std::set<std::string> &texts)
{
  for (size_t i = 0; i < e.size();) {
    if (e[i] == '"' && (i == 0 || e[i - 1] != 'R')) {
      const size_t end = skipLiteral(e, i);
      std::string value;
      // Each literal is added on its own: "a" "b" in the expression gives two texts here, where
      // literalValue would join them into one.
      if (literalValue(e.substr(i, end - i), value) && !value.empty()) {
        texts.insert(value);
      }
      i = end;
    } else {
      ++i;
    }
  }
}

// An expression without its outer parentheses and a trailing ".c_str()".
std::string bare(std::string e)
{
  e = trimmed(e);
  const std::string cstr = ".c_str()";
  if (e.size() > cstr.size() && e.compare(e.size() - cstr.size(), cstr.size(), cstr) == 0) {
    e = trimmed(e.substr(0, e.size() - cstr.size()));
  }
  // The first parenthesis must close at the very end: "(a) + (b)" stays whole, because its first
  // one closes at index 2. As ".c_str()" is removed before this, "(name).c_str()" becomes "name".
  while (e.size() > 1 && e.front() == '(' && matching(e, 0) == e.size() - 1) {
    e = trimmed(e.substr(1, e.size() - 2));
  }
  return e;
}

bool emptyText(const std::string &e)
{
  // Spellings of an empty string. They count as known but add no text.
  return e == "std::string()" || e == "\"\"" || e == "{}" || e == "std::string{}";
}

// The texts of an expression made of literals only, ternaries included.
bool literalBranches(const std::string &e, std::set<std::string> &texts)
{
  const std::string b = bare(e);
  std::string value;
  if (literalValue(b, value)) {
    if (!value.empty()) {
      texts.insert(value);
    }
    return true;
  }
  if (emptyText(b)) {
    return true;
  }
  // One "?" and one ":" are allowed at the top level, so a nested ternary needs parentheses: n ==
  // 1 ? "part" : (ok ? "parts" : "none") gives all three texts. Texts found before a failure stay
  // in the set even though the result is false.
  const std::vector<std::string> ask = splitTopLevel(b, 0, b.size(), '?');
  if (ask.size() != 2) {
    return false;
  }
  const std::vector<std::string> branches = splitTopLevel(ask[1], 0, ask[1].size(), ':');
  return branches.size() == 2 && literalBranches(branches[0], texts) && literalBranches(branches[1], texts);
}

// Positions of `word` as a whole identifier in `t`.
std::vector<size_t> occurrences(const std::string &t, const std::string &word)
{
  std::vector<size_t> at;
  for (size_t i = t.find(word); i != std::string::npos; i = t.find(word, i + 1)) {
    const size_t end = i + word.size();
    // Both neighbours are checked, so "m_Text" is not found inside "m_TextSize" or "my_m_Text".
    if ((i == 0 || !identChar(t[i - 1])) && (end >= t.size() || !identChar(t[end]))) {
      at.push_back(i);
    }
  }
  return at;
}

// The right-hand sides of the assignments "name = ..." in `t` (not "==",
// "+=", ...), with where each stands.
std::vector<std::pair<size_t, std::string>> assignmentsTo(const std::string &t, const std::string &name)
{
  std::vector<std::pair<size_t, std::string>> found;
  for (size_t at : occurrences(t, name)) {
    size_t i = at + name.size();
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) {
      ++i;
    }
    if (i + 1 >= t.size() || t[i] != '=' || t[i + 1] == '=') {
      continue;
    }
    size_t end = i + 1;
    // The value runs to the first ";" outside literals, parentheses and braces, so a ";" in a
    // string or in a lambda's body doesn't cut it short.
    while (end < t.size() && t[end] != ';') {
      end = literalStart(t, end) ? skipLiteral(t, end)
                                 : (t[end] == '(' || t[end] == '{' ? matching(t, end) + 1 : end + 1);
    }
    found.push_back({at, trimmed(t.substr(i + 1, end - i - 1))});
  }
  return found;
}

// The function an expression calls last ("UIActionName" of
// "tweak->UIActionName()", "checkPreconditions" of "P::checkPreconditions(s)");
// empty when it is no call.
std::string calledName(const std::string &e)
{
  if (e.empty() || e.back() != ')') {
    return std::string();
  }
  for (size_t i = 0; i < e.size(); ++i) {
    if (literalStart(e, i)) {
      // The loop's own ++i follows, hence the - 1.
      i = skipLiteral(e, i) - 1;
    } else if (e[i] == '(' && matching(e, i) == e.size() - 1) {
      // This parenthesis closes at the end of the expression, so it belongs to the last call: in
      // "a(1).b(2)" the first one closes too early and the second gives "b". For "(x)" the name is
      // empty.
      size_t start = i;
      while (start > 0 && identChar(e[start - 1])) {
        --start;
      }
      return e.substr(start, i - start);
    }
  }
  return std::string();
}

} // namespace

// Reads an expression made only of ordinary string literals. Adjacent ones are joined, so "ab"
// "cd" gives abcd, while "ab" + x fails at the plus sign. After a failure `value` may hold the
// part read so far, so use it only when the result is true.
bool literalValue(const std::string &expression, std::string &value)
{
  const std::string e = trimmed(expression);
  value.clear();
  if (e.empty() || e[0] != '"') {
    return false;
  }
  for (size_t i = 0; i < e.size();) {
    if (std::isspace(static_cast<unsigned char>(e[i])) != 0) {
      ++i;
      continue;
    }
    if (e[i] != '"') {
      return false;
    }
    const size_t end = skipLiteral(e, i);
    // An unclosed literal ends at a line end or at the end of the text, not at a quote, and is
    // refused.
    if (end - i < 2 || e[end - 1] != '"') {
      return false;
    }
    for (size_t j = i + 1; j + 1 < end; ++j) {
      if (e[j] != '\\') {
        value += e[j];
        continue;
      }
      const char c = e[++j];
      value += c == 'n' ? '\n' : (c == 't' ? '\t' : c);
    }
    i = end;
  }
  return true;
}

// Reads the files that Layering::sourceFiles lists for `root`. The listed path, without the root,
// is kept as the name that later appears in positions. A file that can't be opened still gets an
// entry, with empty text.
std::vector<t_Source> librarySources(const std::string &root)
{
  std::vector<t_Source> sources;
  for (const std::string &file : Layering::sourceFiles(root)) {
    std::ifstream in(root + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    sources.push_back({file, text.str()});
  }
  return sources;
}

Scanner::Scanner(const std::vector<t_Source> &sources) : m_Sources(sources)
{
  for (t_Source &s : m_Sources) {
    // Blanking keeps length and line ends, so offsets and line numbers still fit the real file.
    s.text = blankComments(s.text);
  }
  // The numbers are argument positions, and -1 stands for the last argument whatever the count.
  m_Translators = {{"tr", {0}}, {"getTranslation", {-1}}};
  findFunctionsAndCalls();
  // Each pass can reveal wrappers of the wrappers found before, so passes repeat until one adds
  // nothing. This ends because the sets only grow and the sources hold a finite number of
  // parameters and members. Collecting earlier would miss calls to wrappers not yet known.
  while (growTranslators()) {
  }
  collect();
}

// Lists each name followed by "(", in source order and then by position. findFunctionsAndCalls
// keeps that order, and the binary search in `around` depends on it. A qualified "P::f(" is listed
// as "f".
std::vector<Scanner::t_Opening> Scanner::openings() const
{
  std::vector<t_Opening> found;
  for (size_t s = 0; s < m_Sources.size(); ++s) {
    const std::string &t = m_Sources[s].text;
    for (size_t i = 0; i < t.size(); ++i) {
      if (literalStart(t, i)) {
        i = skipLiteral(t, i) - 1;
        continue;
      }
      if (!identChar(t[i]) || (i > 0 && identChar(t[i - 1]))) {
        continue;
      }
      size_t end = i;
      while (end < t.size() && identChar(t[end])) {
        ++end;
      }
      size_t open = end;
      while (open < t.size() && std::isspace(static_cast<unsigned char>(t[open])) != 0) {
        ++open;
      }
      const std::string name = t.substr(i, end - i);
      if (open < t.size() && t[open] == '(' && c_Keywords.count(name) == 0 &&
          std::isdigit(static_cast<unsigned char>(t[i])) == 0) {
        found.push_back({s, i, open, name});
      }
      // Continues after the whole identifier, so its tail is not read as another name.
      i = end - 1;
    }
  }
  return found;
}

void Scanner::findFunctionsAndCalls()
{
  for (const t_Opening &o : openings()) {
    const std::string &t = m_Sources[o.source].text;
    // What follows the closing parenthesis decides the kind: "{" after optional qualifiers makes a
    // function, anything else a call, unless an argument looks like a parameter declaration.
    size_t body = matching(t, o.open) + 1;
    // Qualifiers between the parameters and the body.
    for (;;) {
      while (body < t.size() && std::isspace(static_cast<unsigned char>(t[body])) != 0) {
        ++body;
      }
      size_t word = body;
      while (word < t.size() && identChar(t[word])) {
        ++word;
      }
      const std::string q = t.substr(body, word - body);
      if (q != "const" && q != "override" && q != "noexcept" && q != "final") {
        break;
      }
      body = word;
    }
    const std::vector<std::string> args = argumentsAt(t, o.open);
    if (body < t.size() && t[body] == '{') {
      t_Function f{o.name, o.source, body, matching(t, body), {}};
      for (const std::string &p : args) {
        const bool text = p.find("string") != std::string::npos || p.find("char") != std::string::npos;
        // Parameters that aren't text keep an empty slot, so that indexes still match argument
        // positions: "(int n, const std::string &s)" gives "" and "s", and "s" stays at 1.
        f.params.push_back(text && declares(p) ? parameterName(p) : std::string());
      }
      m_Functions.push_back(f);
    } else if (std::none_of(args.begin(), args.end(), declares)) {
      // (a declaration lists parameters, not values)
      m_Calls.push_back({o.source, o.at, o.name, args});
    }
  }
}

// Finds the innermost function whose body holds the offset, which is the one that begins last.
// Gives null at file scope. The parameter list lies outside the range, since a function begins at
// its opening brace.
const Scanner::t_Function *Scanner::around(size_t source, size_t at) const
{
  // The functions of a source stand together, in the order of their names.
  const t_Function *inner = nullptr;
  const auto first = std::lower_bound(m_Functions.begin(), m_Functions.end(), source,
                                      [](const t_Function &f, size_t s) { return f.source < s; });
  for (auto f = first; f != m_Functions.end() && f->source == source; ++f) {
    if (f->begin <= at && at <= f->end && (inner == nullptr || f->begin > inner->begin)) {
      inner = &*f;
    }
  }
  return inner;
}

int Scanner::lineOf(size_t source, size_t at) const
{
  const std::string &t = m_Sources[source].text;
  return 1 + int(std::count(t.begin(), t.begin() + std::ptrdiff_t(at), '\n'));
}

// Makes one pass and tells whether it learned anything. Given "void warn(const std::string &m) {
// show(tr(m)); }", the call of tr passes parameter 0 of warn, so warn becomes a translator at
// position 0 and the next pass follows its callers too.
bool Scanner::growTranslators()
{
  static const std::set<std::string> c_Seeds = {"tr", "getTranslation"};
  bool grown = false;
  const auto add = [&](const std::string &function, int position) {
    // The seeds keep their fixed positions, even if their own bodies pass a parameter on.
    if (c_Seeds.count(function) == 0 && m_Translators[function].insert(position).second) {
      grown = true;
    }
  };
  for (const t_Call &c : m_Calls) {
    auto tr = m_Translators.find(c.name);
    if (tr == m_Translators.end()) {
      continue;
    }
    const t_Function *f = around(c.source, c.at);
    for (int position : tr->second) {
      const size_t k = position < 0 ? c.args.size() - 1 : size_t(position);
      // With no arguments, position -1 makes k wrap to a huge value, so the empty case is tested
      // here before k is used.
      if (c.args.empty() || k >= c.args.size()) {
        continue;
      }
      const std::string arg = bare(c.args[k]);
      if (isIdentifier(arg) && (arg.compare(0, 2, "m_") == 0 || arg.compare(0, 2, "s_") == 0)) {
        // The insert stands first so that it runs even when `grown` is already true.
        grown = m_TranslatedMembers.insert(arg).second || grown;
      }
      if (f == nullptr) {
        continue;
      }
      for (size_t p = 0; p < f->params.size(); ++p) {
        if (!f->params[p].empty() && f->params[p] == arg) {
          add(f->name, int(p));
        }
      }
    }
  }
  // A function that keeps a text parameter in a translated member.
  for (const t_Function &f : m_Functions) {
    // If tr(m_Title) occurs somewhere, "void setTitle(const std::string &t) { m_Title = t; }"
    // makes setTitle a translator at position 0.
    const std::string body = m_Sources[f.source].text.substr(f.begin, f.end - f.begin);
    for (const std::string &member : m_TranslatedMembers) {
      for (const auto &assignment : assignmentsTo(body, member)) {
        for (size_t p = 0; p < f.params.size(); ++p) {
          if (!f.params[p].empty() && f.params[p] == bare(assignment.second)) {
            add(f.name, int(p));
          }
        }
      }
    }
  }
  return grown;
}

void Scanner::collect()
{
  for (const t_Call &c : m_Calls) {
    auto tr = m_Translators.find(c.name);
    if (tr == m_Translators.end() || c.args.empty()) {
      continue;
    }
    for (int position : tr->second) {
      const size_t k = position < 0 ? c.args.size() - 1 : size_t(position);
      // A call may leave out a defaulted argument, so a position beyond its arguments is skipped
      // and not reported.
      if (k < c.args.size() && !resolve(c, c.args[k])) {
        m_RunTime.push_back({m_Sources[c.source].file, lineOf(c.source, c.at), bare(c.args[k])});
      }
    }
  }
}

// Traces one translated argument, trying a literal, a name, a call and a field in that order. True
// means the argument is accounted for, not that a text was stored: parameters and nested
// translations return early, because their texts are collected at other calls. False sends the
// argument to the run-time list.
bool Scanner::resolve(const t_Call &call, const std::string &expression)
{
  const std::string e = bare(expression);
  const std::string where = m_Sources[call.source].file + ":" + std::to_string(lineOf(call.source, call.at));
  std::set<std::string> texts;
  bool known = false;
  std::string value;
  if (literalValue(e, value)) {
    known = true;
    if (!value.empty()) {
      texts.insert(value);
    }
  } else if (isIdentifier(e)) {
    const t_Function *f = around(call.source, call.at);
    if (f != nullptr && std::find(f->params.begin(), f->params.end(), e) != f->params.end()) {
      return true; // the function translates its parameter: its callers give the texts
    }
    known = resolveVariable(call.source, e, texts);
  } else if (m_Translators.count(calledName(e)) != 0) {
    return true; // a translation already: that call's texts are its own
  } else if (!calledName(e).empty()) {
    known = resolveCall(calledName(e), texts);
  } else {
    // Takes the name after the last "." or "->", so "row->label" looks for the field "label".
    const size_t dot = e.find_last_of(".>");
    if (dot != std::string::npos && dot + 1 < e.size() && isIdentifier(e.substr(dot + 1))) {
      known = resolveField(call.source, e.substr(dot + 1), texts);
    }
  }
  // Runs even when `known` is false, so the texts found on the way to a failure are kept as well.
  for (const std::string &text : texts) {
    m_Texts.emplace(text, where);
  }
  return known;
}

// Functions are matched by name alone, in whichever source they stand, and each return of each
// match must be made of literals. A name with no body among the sources is unknown, hence `any`.
// Calls inside a return are not followed.
bool Scanner::resolveCall(const std::string &function, std::set<std::string> &texts) const
{
  bool any = false, all = true;
  for (const t_Function &f : m_Functions) {
    if (f.name != function) {
      continue;
    }
    any = true;
    const std::string &t = m_Sources[f.source].text;
    const std::string body = t.substr(f.begin, f.end - f.begin);
    for (size_t at : occurrences(body, "return")) {
      const size_t end = body.find(';', at);
      // literalBranches comes before `all`, so later returns still add their texts after one has
      // failed.
      all = literalBranches(body.substr(at + 6, end - at - 6), texts) && all;
    }
  }
  return any && all;
}

bool Scanner::resolveVariable(size_t source, const std::string &name, std::set<std::string> &texts) const
{
  // The prefix decides the reach: a member may be assigned in any source, while another name is
  // searched only in the source of the call, though over all of it and not just the enclosing
  // function.
  const bool member = name.compare(0, 2, "m_") == 0 || name.compare(0, 2, "s_") == 0;
  bool any = false, all = true;
  for (size_t s = 0; s < m_Sources.size(); ++s) {
    if (s != source && !member) {
      continue;
    }
    for (const auto &assignment : assignmentsTo(m_Sources[s].text, name)) {
      any = true;
      const t_Function *f = around(s, assignment.first);
      const std::string rhs = bare(assignment.second);
      if (f != nullptr && std::find(f->params.begin(), f->params.end(), rhs) != f->params.end()) {
        continue; // a translating function's parameter
      }
      if (literalBranches(rhs, texts)) {
        continue;
      }
      // A value that isn't literal may still be a call whose returns are. One assignment that
      // can't be traced makes the whole result false, but the loop goes on gathering texts.
      all = !calledName(rhs).empty() && resolveCall(calledName(rhs), texts) && all;
    }
  }
  return any && all;
}

// Traces a field through tables in the same source. With "struct t_Row { int id; const char
// *label; };" and "t_Row rows[] = {{1, "Open"}, {2, "Save"}};", the field "label" is column 1 and
// gives "Open" and "Save". One literal cell is enough for true; rows with another kind of value
// there are passed over.
bool Scanner::resolveField(size_t source, const std::string &field, std::set<std::string> &texts) const
{
  const std::string &t = m_Sources[source].text;
  bool found = false;
  for (size_t at : occurrences(t, "struct")) {
    size_t i = at + 6;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i])) != 0) {
      ++i;
    }
    size_t end = i;
    while (end < t.size() && identChar(t[end])) {
      ++end;
    }
    const std::string type = t.substr(i, end - i);
    const size_t open = t.find_first_of("{;", end);
    // A ";" before any "{" means a forward declaration, which has no fields to count.
    if (type.empty() || open == std::string::npos || t[open] != '{') {
      continue;
    }
    // The record's fields in order: "float a, b, c;" declares three.
    int column = -1, index = 0;
    for (const std::string &declaration : splitTopLevel(t, open + 1, matching(t, open), ';')) {
      const std::vector<std::string> names = splitTopLevel(declaration, 0, declaration.size(), ',');
      for (size_t n = 0; n < names.size(); ++n, ++index) {
        // The type is looked for in the whole declaration, because in "const char *a, *b" the
        // second piece names no type.
        if (parameterName(names[n]) == field && (declaration.find("char") != std::string::npos ||
                                                 declaration.find("string") != std::string::npos)) {
          column = index;
        }
      }
    }
    if (column < 0) {
      continue;
    }
    // Its tables: "t_Record name[] = {{...}, ...};".
    for (size_t use : occurrences(t, type)) {
      const size_t eq = t.find('=', use);
      const size_t brace = eq == std::string::npos ? eq : t.find_first_not_of(" \t\n", eq + 1);
      // The "=" found may belong to a later statement. It counts only if "[]" and none of ; { } (
      // ) lie between the type and it, which also rules out the struct's own definition.
      if (brace == std::string::npos || t[brace] != '{' ||
          t.substr(use, eq - use).find("[]") == std::string::npos ||
          t.substr(use, eq - use).find_first_of(";{}()") != std::string::npos) {
        continue;
      }
      for (const std::string &row : splitTopLevel(t, brace + 1, matching(t, brace), ',')) {
        if (row.size() < 2 || row.front() != '{') {
          continue;
        }
        const std::vector<std::string> cells = splitTopLevel(row, 1, row.size() - 1, ',');
        std::string value;
        if (size_t(column) < cells.size() && literalValue(cells[size_t(column)], value)) {
          found = true;
          texts.insert(value);
        }
      }
    }
  }
  return found;
}

// Looser than resolveCall: it takes each literal found in a return statement, even when the rest
// of the expression is computed. An unknown function gives an empty set.
std::set<std::string> Scanner::returnedTexts(const std::string &function) const
{
  std::set<std::string> texts;
  for (const t_Function &f : m_Functions) {
    if (f.name != function) {
      continue;
    }
    const std::string body = m_Sources[f.source].text.substr(f.begin, f.end - f.begin);
    for (size_t at : occurrences(body, "return")) {
      addLiterals(body.substr(at, body.find(';', at) - at), texts);
    }
  }
  return texts;
}

std::set<std::string> Scanner::assignedTexts(const std::string &field) const
{
  std::set<std::string> texts;
  for (const t_Source &s : m_Sources) {
    for (const auto &assignment : assignmentsTo(s.text, field)) {
      const size_t at = assignment.first;
      // Only assignments through an object count: "options.title = ..." and "p->title = ..." do,
      // while a plain variable named "title" does not.
      if (!(at > 0 && s.text[at - 1] == '.') && !(at > 1 && s.text.compare(at - 2, 2, "->") == 0)) {
        continue;
      }
      addLiterals(assignment.second, texts);
    }
  }
  return texts;
}

// Collects the first value of each "type{...}" when it is a non-empty literal, so t_Item{"Open",
// 3} gives "Open". The definition of the type matches the same pattern but adds nothing, since its
// first piece is a declaration and not a literal.
std::set<std::string> Scanner::recordTexts(const std::string &type) const
{
  std::set<std::string> texts;
  for (const t_Source &s : m_Sources) {
    for (size_t at : occurrences(s.text, type)) {
      const size_t brace = s.text.find_first_not_of(" \t", at + type.size());
      if (brace == std::string::npos || s.text[brace] != '{') {
        continue;
      }
      const std::vector<std::string> cells = splitTopLevel(s.text, brace + 1, matching(s.text, brace), ',');
      std::string value;
      if (!cells.empty() && literalValue(cells[0], value) && !value.empty()) {
        texts.insert(value);
      }
    }
  }
  return texts;
}

} // namespace InterfaceTexts
