#pragma once
// Interface languages, one translation table per language, the translation
// files "interface.txt" and the UTF-8 / wide-text conversions.
//
// Translation file: UTF-8 (a leading byte-order mark is skipped, reading stops
// at the first invalid sequence), cut at line feeds; a line holding "##" is a
// comment, any other line is a key and the line after it that key's text
// (taken whole).  A key without a text line after it (last line of the file)
// is ignored.  Lookups of missing keys give the key back.

#include <map>
#include <string>
#include <vector>

class Localization
{
public:
  // Supported languages, in this order: en, es, fr (all with the font
  // "Cousine-Regular.ttf").
  Localization();

  // Selects the start-up language: `language`, else the locale's language,
  // else "en"; an unsupported code keeps "en".  Writes
  // "[Localization] language used \"<code>\"" to standard error.
  void init(const std::string &language);
  // Two lower-case letters before the first "_" of the environment's locale
  // name (fr_FR.UTF-8 gives "fr"); empty for C, POSIX and other names.  The
  // program's own locale is left as it was.
  std::string getLocaleLanguage() const;
  // Makes `code` current when it is supported; otherwise nothing changes.
  void setLanguage(const std::string &code);
  const std::string &getLanguage() const;
  const std::vector<std::string> &getSupportedLanguages() const { return m_Codes; }
  std::vector<std::string> getSupportedLanguagesNames() const;
  // Display name (UTF-8) / font file of a code; the current language's for
  // the empty code; empty for an unsupported code.
  std::string getLanguageName(const std::string &code) const;
  std::string getLanguageFont(const std::string &code) const;

  // The file decoded (byte-order mark skipped, stops at the first invalid
  // UTF-8 sequence); empty when it cannot be opened.
  static std::wstring readFileW(const std::string &path);
  // Adds every pair of the file to the table of `language`; a missing file
  // adds nothing.
  void addTranslationsFromFile(const std::string &language, const std::string &path);
  void addWTranslation(const std::string &language, const std::wstring &key, const std::wstring &text);
  // Invalid UTF-8 in key or text throws std::range_error.
  void addTranslation(const std::string &language, const std::string &key, const std::string &text);
  std::wstring getWTranslation(const std::string &language, const std::wstring &key) const;
  // Invalid UTF-8 in the key throws std::range_error.
  std::string getTranslation(const std::string &language, const std::string &key) const;
  // True when the table of `language` has an entry for `key` (an English
  // text may well be its own key).
  bool hasTranslation(const std::string &language, const std::string &key) const;

  // UTF-8 decoding (std::range_error on invalid input; a byte-order mark
  // becomes U+FEFF) and encoding (std::range_error above U+10FFFF).
  static std::wstring string2wstring(const std::string &text);
  static std::string wstring2string(const std::wstring &text);
  // Folds the accented letters of the Spanish and French alphabets (and æ, œ)
  // to plain letters; every other character is kept.
  static std::wstring wstring2ascii(const std::wstring &text);

private:
  // The text stored for `key` in the table of `language`; null without one.
  const std::wstring *entry(const std::string &language, const std::wstring &key) const;

  std::map<std::string, int> m_TableIndex;
  std::vector<std::map<std::wstring, std::wstring>> m_Tables;
  int m_Current;
  std::vector<std::string> m_Codes;
  std::vector<std::wstring> m_Names;
  std::vector<std::string> m_Fonts;
};

// The application's localization, the program's one way to translate: the
// services, their settings and previewers, the interface all go through it
// (or through tr()).  The application installs its own at start-up and
// removes it when it goes.
class StaticLocalization
{
public:
  static Localization *s_Localization; // not owned; null until the application installs it
  // The translation in the current language; the key itself while no
  // localization is installed.
  static std::string getTranslation(const std::string &key);
  // The current language's code; "en" while no localization is installed.
  static std::string language();
};

// The translation of an interface text in the current language (the text
// itself when none is known): what every label goes through when drawn.
inline std::string tr(const std::string &key)
{
  return StaticLocalization::getTranslation(key);
}
