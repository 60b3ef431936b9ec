// Languages, translation files and text conversions.

#include "libservices/Localization.h"

#include "brivo/tests/TestHome.h"

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>

namespace {

// Each case writes a small translation file into a temporary folder, loads it as the French table
// and checks lookups against it. The format is positional: lines alternate between key and text,
// so one skipped or extra line changes the role of those after it. A lookup that finds no entry
// returns its key. The plain tests further down cover language selection, conversions and the
// static access, and those that touch the environment or the static pointer clear it before
// ending.
class LocalizationFile : public ::testing::Test
{
protected:
  // Loads `text` as the French table of a fresh localization.
  void load(const std::string &text)
  {
    m_Loc.addTranslationsFromFile("fr", m_Dir.write("interface.txt", text));
  }
  std::string fr(const std::string &key) const { return m_Loc.getTranslation("fr", key); }

  LibOrnTest::TempFolder m_Dir;
  Localization m_Loc;
};

TEST_F(LocalizationFile, PairsCommentsAndFallbacks)
{
  // The last line follows the complete pair "not a text" / "Open", so it stands where a key is
  // expected and its "##" makes it a comment too.
  load("## header comment\nFile\nFichier\nkey ## middle\nnot a text\nOpen\ntext with ## inside\n");
  EXPECT_EQ(fr("File"), "Fichier");
  // A key line holding "##" is a comment; the line after it is then a key.
  EXPECT_EQ(fr("key ## middle"), "key ## middle");
  EXPECT_EQ(fr("not a text"), "Open");
  EXPECT_EQ(fr("Missing"), "Missing");
  EXPECT_EQ(m_Loc.getTranslation("es", "File"), "File");
  // An entry is told from a fallback, even when its text is its key.
  m_Loc.addTranslation("en", "File", "File");
  EXPECT_TRUE(m_Loc.hasTranslation("fr", "File"));
  EXPECT_TRUE(m_Loc.hasTranslation("en", "File"));
  EXPECT_FALSE(m_Loc.hasTranslation("fr", "Missing"));
  EXPECT_FALSE(m_Loc.hasTranslation("es", "File"));
}

TEST_F(LocalizationFile, BlankLineShiftsThePairing)
{
  // The empty line counts as a key and takes "B" as its text, which leaves "b" as the key of "C".
  load("A\na\n\nB\nb\nC\n");
  EXPECT_EQ(fr("A"), "a");
  EXPECT_EQ(fr(""), "B");
  EXPECT_EQ(fr("b"), "C");
}

TEST_F(LocalizationFile, ByteOrderMarkCrLfDuplicatesAndTrailingKey)
{
  // The later "Save" replaces the earlier one. Only the line feed ends a line, so the carriage
  // return stays in the key and plain "Quit" falls back to itself.
  load("\xEF\xBB\xBFSave\nEnregistrer\nQuit\r\nQuitter\nSave\nSauver\nLonely");
  EXPECT_EQ(fr("Save"), "Sauver");
  EXPECT_EQ(fr("Quit"), "Quit");
  EXPECT_EQ(fr("Quit\r"), "Quitter");
  EXPECT_EQ(fr("Lonely"), "Lonely");
}

TEST_F(LocalizationFile, InvalidUtf8EndsTheFile)
{
  // 0xC3 opens a two-byte sequence that the line feed cannot complete. Pairs read before it stay.
  load("Yes\nOui\nNo\nN\xC3\nLater\nPlus tard\n");
  EXPECT_EQ(fr("Yes"), "Oui");
  EXPECT_EQ(fr("Later"), "Later");
}

TEST(Localization, LanguagesNamesAndFonts)
{
  Localization loc;
  EXPECT_EQ(loc.getLanguage(), "en");
  loc.setLanguage("es");
  EXPECT_EQ(loc.getLanguageName(""), "Espa\xC3\xB1ol");
  loc.setLanguage("de");
  // An unsupported code leaves the current language as it was.
  EXPECT_EQ(loc.getLanguage(), "es");
  EXPECT_EQ(loc.getLanguageName("de"), "");
  EXPECT_EQ(loc.getLanguageFont("de"), "");
  EXPECT_EQ(loc.getLanguageFont("fr"), "Cousine-Regular.ttf");
  EXPECT_EQ(loc.getSupportedLanguagesNames()[2], "Fran\xC3\xA7"
                                                 "ais");
}

TEST(Localization, InitFromArgumentThenLocale)
{
  LibOrnTest::CaptureStream err(std::cerr);
  Localization a;
  a.init("fr");
  EXPECT_EQ(a.getLanguage(), "fr");
  Localization b;
  b.init("de");
  EXPECT_EQ(b.getLanguage(), "en");
  EXPECT_NE(err.text().find("[Localization] language used \"de\"\n"), std::string::npos);
  // LC_ALL overrides the other locale variables, so the host's own language cannot alter the
  // result.
  setenv("LC_ALL", "C", 1);
  Localization c;
  EXPECT_EQ(c.getLocaleLanguage(), "");
  c.init("");
  EXPECT_EQ(c.getLanguage(), "en");
  unsetenv("LC_ALL");
}

TEST(Localization, ConversionsAndFolding)
{
  std::wstring w = Localization::string2wstring("\xC3\x91"
                                                "and\xC3\xBA \xC5\x92\xC5\x93");
  EXPECT_EQ(Localization::wstring2string(Localization::wstring2ascii(w)), "Nandu \xC5\x92o");
  EXPECT_EQ(Localization::string2wstring("\xEF\xBB\xBF"
                                         "a"),
            std::wstring(L"\xFEFF"
                         L"a"));
  EXPECT_THROW(Localization::string2wstring("\xC3"), std::range_error);
  // 0x110000 is one past the last Unicode code point.
  EXPECT_THROW(Localization::wstring2string(std::wstring(1, wchar_t(0x110000))), std::range_error);
  std::string all = "\xF0\x9F\x99\x82 \xE2\x82\xAC x";
  EXPECT_EQ(Localization::wstring2string(Localization::string2wstring(all)), all);
}

TEST(Localization, StaticAccessFollowsTheCurrentLanguage)
{
  Localization loc;
  loc.addTranslation("fr", "Open", "Ouvrir");
  EXPECT_EQ(StaticLocalization::getTranslation("Open"), "Open");
  EXPECT_EQ(StaticLocalization::language(), "en");
  StaticLocalization::s_Localization = &loc;
  EXPECT_EQ(StaticLocalization::getTranslation("Open"), "Open");
  loc.setLanguage("fr");
  EXPECT_EQ(StaticLocalization::getTranslation("Open"), "Ouvrir");
  EXPECT_EQ(StaticLocalization::language(), "fr");
  // `loc` is local to this test, so the pointer must not outlive it.
  StaticLocalization::s_Localization = nullptr;
  EXPECT_EQ(StaticLocalization::language(), "en");
}

} // namespace
