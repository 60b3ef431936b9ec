/*
 * Keeps one key-to-text table per language and looks texts up in the current one, converting
 * between UTF-8 outside and wide text inside. init() picks the current language, and the file
 * loader or the add calls fill the tables through addWTranslation(), in either order, since the
 * tables don't depend on which language is current. The narrow calls decode their arguments, go
 * through the wide ones and encode the result. StaticLocalization sends the program's lookups to
 * the installed object and hands the key back while there is none.
 */
#include "libservices/Localization.h"

#include "libcsgtree_lua/Utf8.h"

#include <clocale>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

Localization *StaticLocalization::s_Localization = nullptr;

namespace {

// The table is built on the first call and shared afterwards. Its keys are Unicode code points,
// and 339 is the one above 255. Each entry maps one character to one character, so wstring2ascii()
// can fold in place.
const std::map<wchar_t, wchar_t> &asciiFolds()
{
  static const std::map<wchar_t, wchar_t> folds = [] {
    std::map<wchar_t, wchar_t> m;
    auto add = [&m](std::initializer_list<int> codes, wchar_t to) {
      for (int c : codes) {
        m[wchar_t(c)] = to;
      }
    };
    add({193, 192, 194, 196}, L'A');
    add({201, 200, 202, 203}, L'E');
    add({205, 204, 206, 207}, L'I');
    add({211, 210, 212, 214}, L'O');
    add({218, 217, 219, 220}, L'U');
    add({225, 224, 226, 228}, L'a');
    add({233, 232, 234, 235}, L'e');
    add({237, 236, 238, 239}, L'i');
    add({243, 242, 244, 246}, L'o');
    add({250, 249, 251, 252}, L'u');
    add({209}, L'N');
    add({241}, L'n');
    add({199}, L'C');
    add({231}, L'c');
    add({230}, L'e');
    add({339}, L'o');
    return m;
  }();
  return folds;
}

// Bytes of the UTF-8 sequence that starts with `lead` (1 for anything the
// decoder will refuse, so that it sees and refuses it).
size_t utf8SequenceLength(unsigned char lead)
{
  // The leading one bits of the first byte give the length: 0xC3, which starts é (C3 A9), masks to
  // 0xC0 and gives 2. A continuation byte such as 0xA9 fits none of the three patterns and gives
  // 1.
  if ((lead & 0xE0) == 0xC0) {
    return 2;
  }
  if ((lead & 0xF0) == 0xE0) {
    return 3;
  }
  if ((lead & 0xF8) == 0xF0) {
    return 4;
  }
  return 1;
}

} // namespace

// The three lists are parallel: m_Current and the search loops use one index for all of them, so a
// new language needs its code, name and font at the same position in each.
Localization::Localization() : m_Current(0)
{
  m_Codes = {"en", "es", "fr"};
  m_Names = {L"English", L"Espa\u00f1ol", L"Fran\u00e7ais"};
  m_Fonts = {"Cousine-Regular.ttf", "Cousine-Regular.ttf", "Cousine-Regular.ttf"};
}

void Localization::init(const std::string &language)
{
  std::string code = language;
  if (code.empty()) {
    code = getLocaleLanguage();
  }
  // Reached when the caller named no language and the locale gave none either.
  if (code.empty()) {
    code = "en";
  }
  setLanguage(code);
  std::cerr << "[Localization] language used \"" << code << "\"\n";
}

std::string Localization::getLocaleLanguage() const
{
  const char *current = std::setlocale(LC_ALL, nullptr);
  // The name is copied because a later setlocale call may overwrite the string behind the returned
  // pointer, and it is needed again to restore the locale. The environment's name is copied before
  // that restore for the same reason.
  std::string saved = current != nullptr ? current : "C";
  const char *fromEnv = std::setlocale(LC_ALL, "");
  std::string name = fromEnv != nullptr ? fromEnv : "";
  std::setlocale(LC_ALL, saved.c_str());
  // "^([a-z][a-z])_" without a regex engine.
  if (name.size() >= 3 && name[0] >= 'a' && name[0] <= 'z' && name[1] >= 'a' && name[1] <= 'z' &&
      name[2] == '_') {
    return name.substr(0, 2);
  }
  return std::string();
}

// Codes are compared exactly, so "FR" or "fr_FR" changes nothing. Apart from the constructor this
// is the one place that sets m_Current, which keeps it a valid index into the three lists.
void Localization::setLanguage(const std::string &code)
{
  for (size_t i = 0; i < m_Codes.size(); ++i) {
    if (m_Codes[i] == code) {
      m_Current = int(i);
      return;
    }
  }
}

// The reference is to an element of m_Codes: it keeps naming the language that was current at the
// call and doesn't follow a later setLanguage().
const std::string &Localization::getLanguage() const
{
  return m_Codes[size_t(m_Current)];
}

std::vector<std::string> Localization::getSupportedLanguagesNames() const
{
  std::vector<std::string> names;
  for (const std::wstring &n : m_Names) {
    names.push_back(wstring2string(n));
  }
  return names;
}

std::string Localization::getLanguageName(const std::string &code) const
{
  if (code.empty()) {
    return wstring2string(m_Names[size_t(m_Current)]);
  }
  for (size_t i = 0; i < m_Codes.size(); ++i) {
    if (m_Codes[i] == code) {
      return wstring2string(m_Names[i]);
    }
  }
  return std::string();
}

std::string Localization::getLanguageFont(const std::string &code) const
{
  if (code.empty()) {
    return m_Fonts[size_t(m_Current)];
  }
  for (size_t i = 0; i < m_Codes.size(); ++i) {
    if (m_Codes[i] == code) {
      return m_Fonts[i];
    }
  }
  return std::string();
}

std::wstring Localization::readFileW(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::wstring();
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t i = 0;
  // compare() stops at the end of a shorter text, so a file of fewer than three bytes simply
  // doesn't match.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    i = 3;
  }
  // Plain ASCII runs are decoded in one go; every multi-byte sequence on its
  // own, so that the first invalid one ends the text.
  Utf8Converter converter;
  std::wstring out;
  out.reserve(bytes.size() - i);
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(wchar_t(c));
      ++i;
      continue;
    }
    size_t n = utf8SequenceLength(c);
    try {
      // substr() cuts at the end of the data, so a sequence broken off by the end of the file
      // reaches the converter short. The text decoded before a refused sequence is kept.
      out += converter.fromBytes(bytes.substr(i, n));
    } catch (const std::range_error &) {
      break;
    }
    i += n;
  }
  return out;
}

void Localization::addTranslationsFromFile(const std::string &language, const std::string &path)
{
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    return;
  }
  probe.close();
  std::wstring text = readFileW(path);
  size_t pos = 0;
  // With "Quit\nQuitter\n" the key ends at 4, the text runs from 5 to 12, and pos becomes 13, the
  // size, which ends the loop.
  while (pos < text.size()) {
    size_t end = text.find(L'\n', pos);
    std::wstring key = text.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
    if (end == std::wstring::npos) {
      break; // a last key without a text line
    }
    pos = end + 1;
    // Only a line in key position is tested, so a text may hold "##" itself. Skipping a comment
    // moves on by one line, which keeps the following key and text paired. A blank line is not
    // skipped: it counts as a key and takes the next line as its text.
    if (key.find(L"##") != std::wstring::npos) {
      continue;
    }
    size_t tend = text.find(L'\n', pos);
    std::wstring value = text.substr(pos, tend == std::wstring::npos ? std::wstring::npos : tend - pos);
    addWTranslation(language, key, value);
    // The last text may lack its line feed; pos then goes to the end of the text.
    pos = tend == std::wstring::npos ? text.size() : tend + 1;
  }
}

// A language gets its table with its first entry and need not be a supported one. Adding a key
// again replaces its text, so a file loaded later overrides an earlier one.
void Localization::addWTranslation(const std::string &language, const std::wstring &key,
                                   const std::wstring &text)
{
  auto it = m_TableIndex.find(language);
  if (it == m_TableIndex.end()) {
    // The index is taken before the table is appended, so it is the position the new table gets on
    // the next line.
    it = m_TableIndex.emplace(language, int(m_Tables.size())).first;
    m_Tables.emplace_back();
  }
  m_Tables[size_t(it->second)][key] = text;
}

void Localization::addTranslation(const std::string &language, const std::string &key,
                                  const std::string &text)
{
  addWTranslation(language, string2wstring(key), string2wstring(text));
}

// The pointer leads into the table itself, without a copy; both callers are done with it before
// any table can change.
const std::wstring *Localization::entry(const std::string &language, const std::wstring &key) const
{
  auto it = m_TableIndex.find(language);
  if (it == m_TableIndex.end()) {
    return nullptr;
  }
  const auto &table = m_Tables[size_t(it->second)];
  auto e = table.find(key);
  return e != table.end() ? &e->second : nullptr;
}

std::wstring Localization::getWTranslation(const std::string &language, const std::wstring &key) const
{
  const std::wstring *text = entry(language, key);
  // The fallback is the key, not another language's text. An entry with an empty text counts as
  // found and gives the empty text.
  return text != nullptr ? *text : key;
}

bool Localization::hasTranslation(const std::string &language, const std::string &key) const
{
  return entry(language, string2wstring(key)) != nullptr;
}

std::string Localization::getTranslation(const std::string &language, const std::string &key) const
{
  return wstring2string(getWTranslation(language, string2wstring(key)));
}

std::wstring Localization::string2wstring(const std::string &text)
{
  return Utf8Converter().fromBytes(text);
}

std::string Localization::wstring2string(const std::wstring &text)
{
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    unsigned long cp = static_cast<unsigned long>(wc);
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      // é (U+00E9) becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // The euro sign (U+20AC) becomes E2 82 AC, from the pieces 2, 0x02 and 0x2C.
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      // Where wchar_t is signed, a negative value turns into a huge number in the cast above and
      // ends here too.
      throw std::range_error("wstring_convert::to_bytes");
    }
  }
  return out;
}

// The length never changes: "Français" gives "Francais", eight characters both times.
std::wstring Localization::wstring2ascii(const std::wstring &text)
{
  const auto &folds = asciiFolds();
  std::wstring out = text;
  for (wchar_t &c : out) {
    auto it = folds.find(c);
    if (it != folds.end()) {
      c = it->second;
    }
  }
  return out;
}

std::string StaticLocalization::getTranslation(const std::string &key)
{
  if (s_Localization == nullptr) {
    return key;
  }
  return s_Localization->getTranslation(s_Localization->getLanguage(), key);
}

std::string StaticLocalization::language()
{
  return s_Localization == nullptr ? std::string("en") : s_Localization->getLanguage();
}
