// Theme style sheets: colour literals, statements, first definitions,
// comments, ImGui's colour stack, and the hand-written scanner against the
// regular expressions it replaces.

#include "LibOrn/UIHelpers/StyleManager.h"
#include "LibOrn/UIHelpers/StyleSheetSyntax.h"

#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using LibOrn::UIHelpers::StyleManager;
namespace StyleSheet = LibOrn::UIHelpers::StyleSheet;

namespace {

// The tolerance of 1e-6 is far below one byte step (1/255, about 0.0039), so a component that is
// off by a single byte value fails. The checks are non-fatal, so one call reports each wrong
// component, labelled with the text in what.
void expectColor(const ImVec4 &c, float r, float g, float b, float a, const std::string &what)
{
  EXPECT_NEAR(c.x, r, 1e-6f) << what;
  EXPECT_NEAR(c.y, g, 1e-6f) << what;
  EXPECT_NEAR(c.z, b, 1e-6f) << what;
  EXPECT_NEAR(c.w, a, 1e-6f) << what;
}

} // namespace

// Style colours live in the current ImGui context, so a test that reads or pushes them needs one.
// CreateContext makes the new context current when there is none, and each test gets a fresh one
// with untouched default colours. Tests that only parse text do without this fixture.
class ImGuiContextTest : public ::testing::Test
{
protected:
  void SetUp() override { m_Context = ImGui::CreateContext(); }
  void TearDown() override { ImGui::DestroyContext(m_Context); }
  ImGuiContext *m_Context = nullptr;
};

TEST(StyleManager, ColourLiterals)
{
  struct t_Case
  {
    const char *text;
    float r, g, b, a;
  };
  // 128/255 is about 0.50196, not 0.5, so the table can tell a component read as a byte from one
  // read as a fraction.
  const float h = 128.0f / 255.0f, u = 1.0f / 255.0f;
  // Three outcomes appear here: a colour, whose alpha is 1 when the text gives none; all zeros for
  // text that is no colour; and alpha -1 for text starting with None. In rgba(0,0,0,1) the
  // components fit both readings, bytes win, and alpha becomes 1/255 instead of 1. 256 exceeds a
  // byte and is no fraction either, so that text yields zeros, and #ff80 has two digit pairs where
  // at least three are needed.
  const t_Case cases[] = {
      {"#ff8000", 1, h, 0, 1},
      {"#FF800080", 1, h, 0, h},
      {"#ff8000ff", 1, h, 0, 1},
      {"#FF8000FF", 1, h, 0, 1},
      {"rgb(255,128,0)", 1, h, 0, 1},
      {"rgba(255,0,0,128)", 1, 0, 0, h},
      {"rgb(0.5,0.25,0)", 0.5f, 0.25f, 0, 1},
      {"rgba(0.2,0.4,0.6,0.5)", 0.2f, 0.4f, 0.6f, 0.5f},
      {"rgb(1.0,0,0.5)", 1, 0, 0.5f, 1},
      {"rgb(1.0,0,0.)", 0, 0, 0, 0}, // "0." before ")" ends on no word boundary
      {"rgb(1,1,1)", u, u, u, 1},    // read both ways: bytes win
      {"rgba(0,0,0,1)", 0, 0, 0, u},
      {"rgb(256,0,0)", 0, 0, 0, 0},
      {"RGB(1,2,3)", 0, 0, 0, 0},
      {"rgb(.5,0,0)", 0, 0, 0, 0},
      {"rgb(1.5,0,0)", 0, 0, 0, 0},
      {"rgb(1,2)", 0, 0, 0, 0},
      {"None", 0, 0, 0, -1},
      {"NoneColor", 0, 0, 0, -1},
      {"", 0, 0, 0, 0},
      {"#ff80", 0, 0, 0, 0},
  };
  for (const t_Case &c : cases) {
    // parseColor may rewrite its argument, so it gets a copy of the literal.
    std::string text = c.text;
    expectColor(StyleManager::parseColor(text), c.r, c.g, c.b, c.a, c.text);
  }
  std::string lower = "#ff8000";
  StyleManager::parseColor(lower);
  EXPECT_EQ(lower, "#FF8000"); // upper-cased in place
}

TEST(StyleManager, StatementsOfAThemeFile)
{
  // No test resets the manager. Each one begins with its own load, which replaces the styles of
  // the load before, so the tests do not depend on their order.
  StyleManager &sm = StyleManager::get();
  sm.loadFromText("// a theme\n"
                  "Main Window { Text : #ffffff ; WindowBg : late ; }\n"
                  "late = rgb(0,0,255);\n"
                  "red=#ff0000; red=#00ff00;\n"
                  "alias = red;\n"
                  "Twice { Button : red ; Button : #000000 ; Text : alias ; Border : ; Frame : nowhere ; }\n"
                  "Twice { Button : #ffffff ; }\n"
                  "/* a block\n comment */ Other { CheckMark : None ; }\n");
  // MainWindow, Twice and Other: the second Twice block adds no style of its own.
  EXPECT_EQ(sm.styles().size(), 3u);
  expectColor(sm.getColor("MainWindow", "Text"), 1, 1, 1, 1, "spaces inside names vanish");
  expectColor(sm.getColor("MainWindow", "WindowBg"), 0, 0, 1, 1, "variable defined further down");
  // Red is the only answer that satisfies all three rules at once: the second definition of red
  // would give green, the second Button entry black and the second Twice block white.
  expectColor(sm.getColor("Twice", "Button"), 1, 0, 0, 1,
              "first variable and first style win, first key read");
  // A variable is resolved one level deep. The value of alias is the text red, which is no colour
  // literal, so the result is all zeros.
  expectColor(sm.getColor("Twice", "Text"), 0, 0, 0, 0, "a variable naming a variable");
  expectColor(sm.getColor("Twice", "Frame"), 0, 0, 0, 0, "unknown variable");
  expectColor(sm.getColor("Other", "CheckMark"), 0, 0, 0, -1, "None");
  expectColor(sm.getColor("Missing", "Text"), 0, 0, 0, 0, "missing style");
  expectColor(sm.getColor("Other", "Text"), 0, 0, 0, 0, "missing key");
  // Both entries of the repeated key are kept; the empty value is not.
  EXPECT_EQ(sm.styles().at("Twice").size(), 4u);
}

TEST(StyleManager, CommentsThatStayText)
{
  StyleManager &sm = StyleManager::get();
  // The dot of the reference expression does not match a carriage return, so the comment never
  // reaches its line feed and remains. Once white space is gone the text reads //darkButton{, and
  // the style name is the run of word characters before the brace, which leaves the slashes out.
  sm.loadFromText("//dark\r\nButton{Text:#ffffff;}");
  EXPECT_EQ(sm.styles().count("darkButton"), 1u); // CR LF: the line comment stays
  // A line comment ends only at a line feed, so this one is not removed either. It contains no
  // braces and therefore adds no style.
  sm.loadFromText("A{Text:#ffffff;}\n// no line feed after me");
  EXPECT_EQ(sm.styles().size(), 1u);
  sm.loadFromText("/* never closed\nB{Text:#ffffff;}");
  EXPECT_EQ(sm.styles().count("neverclosedB"), 1u); // an open block comment stays text
}

// The regular expression that removed comments recursed once per character
// of a comment in the standard library's engine: a comment of a few KB
// overflowed the stack.  The scanner takes any length.
TEST(StyleManager, CommentOfManyKilobytesDoesNotOverflowTheStack)
{
  // 1 << 20 is 1,048,576 characters. The same run serves as block comment, line comment, style
  // value and variable value, so the statement scanning meets the long text as well as the comment
  // removal.
  const std::string longText(1 << 20, 'x');
  const std::string theme = "/*" + longText + "*/\n//" + longText + "\nA{Text:#ff0000;Border:" + longText +
                            ";}\nv=" + longText + ";";
  StyleManager &sm = StyleManager::get();
  sm.loadFromText(theme);
  ASSERT_EQ(sm.styles().count("A"), 1u);
  expectColor(sm.getColor("A", "Text"), 1, 0, 0, 1, "after the comments");
}

TEST(StyleManager, LoadReplacesAndMissingFilesLeaveNothing)
{
  LibOrnTest::TempFolder dir;
  const std::string first = dir.write("first.brss", "A{Text:#ff0000;}B{Text:#00ff00;}");
  const std::string second = dir.write("second.brss", "C{Text:#0000ff;}");
  // The number of styles goes from 2 to 1 to 0. A missing file empties the manager instead of
  // leaving the styles of the previous load in place.
  StyleManager &sm = StyleManager::get();
  sm.load(first.c_str());
  EXPECT_EQ(sm.styles().size(), 2u);
  sm.load(second.c_str());
  EXPECT_EQ(sm.styles().size(), 1u);
  EXPECT_EQ(sm.styles().count("A"), 0u);
  sm.load((dir / "missing.brss").c_str());
  EXPECT_TRUE(sm.styles().empty());
}

// Dear ImGui 1.84's 53 colour slots, by name: all of them exist in the
// linked version, so a theme written for 1.84 colours the same slots.
TEST(StyleManager, ColourSlotsOfImGui184AllExist)
{
  const char *names184[] = {"Text",
                            "TextDisabled",
                            "WindowBg",
                            "ChildBg",
                            "PopupBg",
                            "Border",
                            "BorderShadow",
                            "FrameBg",
                            "FrameBgHovered",
                            "FrameBgActive",
                            "TitleBg",
                            "TitleBgActive",
                            "TitleBgCollapsed",
                            "MenuBarBg",
                            "ScrollbarBg",
                            "ScrollbarGrab",
                            "ScrollbarGrabHovered",
                            "ScrollbarGrabActive",
                            "CheckMark",
                            "SliderGrab",
                            "SliderGrabActive",
                            "Button",
                            "ButtonHovered",
                            "ButtonActive",
                            "Header",
                            "HeaderHovered",
                            "HeaderActive",
                            "Separator",
                            "SeparatorHovered",
                            "SeparatorActive",
                            "ResizeGrip",
                            "ResizeGripHovered",
                            "ResizeGripActive",
                            "Tab",
                            "TabHovered",
                            "TabActive",
                            "TabUnfocused",
                            "TabUnfocusedActive",
                            "PlotLines",
                            "PlotLinesHovered",
                            "PlotHistogram",
                            "PlotHistogramHovered",
                            "TableHeaderBg",
                            "TableBorderStrong",
                            "TableBorderLight",
                            "TableRowBg",
                            "TableRowBgAlt",
                            "TextSelectedBg",
                            "DragDropTarget",
                            "NavHighlight",
                            "NavWindowingHighlight",
                            "NavWindowingDimBg",
                            "ModalWindowDimBg"};
  // The loop below indexes the table up to 52, so a table of another length has to stop the test
  // here.
  ASSERT_EQ(sizeof(names184) / sizeof(names184[0]), 53u);
  for (int i = 0; i < 53; ++i) {
    // The position in the table is the expected slot number, so the order of the names matters as
    // much as their spelling.
    EXPECT_EQ(StyleManager::colorSlot(names184[i]), i) << names184[i];
  }
  // With equal counts and each name at its own index, the linked ImGui has no slot that the table
  // lacks. Names outside the table give -1.
  EXPECT_EQ(int(ImGuiCol_COUNT), 53);
  EXPECT_EQ(StyleManager::colorSlot("CloseButton"), -1);
  EXPECT_EQ(StyleManager::colorSlot("ModalWindowDarkening"), -1);
}

TEST_F(ImGuiContextTest, NestedPushesAndPopsRestoreImGuisColours)
{
  StyleManager &sm = StyleManager::get();
  // The entry counts are uneven on purpose: A has two entries with a slot and one, CloseButton,
  // without, while B has two entries for the same slot. Popping has to undo exactly the colours
  // that were pushed, or the colours checked below would not come back.
  sm.loadFromText("A{Text:#ff0000;WindowBg:#00ff00;CloseButton:#ffffff;}"
                  "B{Text:#0000ff;Text:#ffff00;}");
  ImGuiStyle &style = ImGui::GetStyle();
  // These are copies because push overwrites the array behind style in place.
  const ImVec4 text = style.Colors[ImGuiCol_Text], bg = style.Colors[ImGuiCol_WindowBg];
  sm.push("A");
  expectColor(style.Colors[ImGuiCol_Text], 1, 0, 0, 1, "A's text");
  sm.push("B");
  expectColor(style.Colors[ImGuiCol_Text], 1, 1, 0, 1, "B's second text entry shows");
  expectColor(style.Colors[ImGuiCol_WindowBg], 0, 1, 0, 1, "A's background stays");
  // An unknown style still takes a level, so a caller can pair each push with a pop without
  // checking the name. Of the next two pops, the first removes this level and the second removes
  // B, which brings A's red text back.
  sm.push("unknown");
  EXPECT_EQ(sm.pushDepth(), 3u);
  sm.pop();
  sm.pop();
  expectColor(style.Colors[ImGuiCol_Text], 1, 0, 0, 1, "back to A");
  sm.pop();
  expectColor(style.Colors[ImGuiCol_Text], text.x, text.y, text.z, text.w, "ImGui's own");
  expectColor(style.Colors[ImGuiCol_WindowBg], bg.x, bg.y, bg.z, bg.w, "ImGui's own");
  EXPECT_EQ(sm.pushDepth(), 0u);
}

// ---- The scanner against the regular expressions, on seeded random texts ----

namespace {

// A fraction is 1 with optional zeros after the point, or 0 with optional digits. It must end on a
// word boundary, so 0.5 passes, while in "0.)" the point and the bracket are both non-word
// characters and the match fails. The single capture group is what regexNumbers reads.
const std::string c_F = "\\b(1(?:\\.0*)?|0(?:\\.\\d*)?)\\b";
// The three alternatives cover 0 to 199, 200 to 249 and 250 to 255, and leading zeros as in 00 are
// accepted. For 256 the first alternative could take 25, but the boundary then fails in front of
// the 6.
const std::string c_C = "\\b([0-1]?[0-9]{1,2}|2[0-4][0-9]|25[0-5])\\b";
// Nothing anchors the end, so a seventh digit does not spoil a match of the first six.
const std::string c_H = "#(?:[0-9a-fA-F]{2}){3,4}";

// The fourth component is optional whether or not the a is there, so rgb with four numbers and
// rgba with three both match.
std::string rgbExpression(const std::string &n)
{
  return "rgb[a]?\\(" + n + "," + n + "," + n + "(?:," + n + ")?\\)";
}

// The length is 0 to maxTokens tokens, so empty texts occur too.
std::string randomText(const std::vector<std::string> &tokens, int maxTokens)
{
  std::string s;
  const int n = rand() % (maxTokens + 1);
  for (int i = 0; i < n; ++i) {
    s += tokens[size_t(rand()) % tokens.size()];
  }
  return s;
}

// The search covers the whole text and not just the brackets, so in 9(rgb(1,2,5) the components
// are 9, 1, 2 and 5. Each match takes at least one digit, so the loop ends.
std::vector<std::string> regexNumbers(const std::string &text, const std::regex &number)
{
  std::vector<std::string> out;
  std::smatch m;
  auto start = text.cbegin();
  while (std::regex_search(start, text.cend(), m, number)) {
    out.push_back(m[1].str());
    start = m.suffix().first;
  }
  return out;
}

// The body runs to the first closing character, so a=b=c; gives the name a and the body b=c. An
// opening character with no word directly before it starts no statement.
std::vector<std::pair<std::string, std::string>>
regexStatements(const std::string &text, const std::string &open, const std::string &close)
{
  const std::regex re("(\\b\\w*\\b)" + open + "(.*?)" + close);
  std::vector<std::pair<std::string, std::string>> out;
  std::smatch m;
  auto start = text.cbegin();
  while (std::regex_search(start, text.cend(), m, re)) {
    out.push_back(std::make_pair(m[1].str(), m[2].str()));
    start = m.suffix().first;
  }
  return out;
}

} // namespace

TEST(StyleSheetScanner, AgreesWithTheRegularExpressionsOnRandomTexts)
{
  // The fixed seed makes a failing text come up again in the next run with the same C library.
  // Adding or reordering randomText calls changes all texts after them.
  srand(2024);
  // A line comment is removed together with its line feed, and its dot stops at a carriage return.
  // The block form also accepts white space and so spans lines. Both are lazy and end at the first
  // terminator.
  const std::regex comments("((?:\\/\\/.*?)\\n|\\/\\*(?:.|\\s)*?\\*\\/)");
  const std::regex unit(rgbExpression(c_F)), byte(rgbExpression(c_C)), hex(c_H), f(c_F), c(c_C);
  const std::vector<std::string> commentTokens = {"/", "*", "//", "/*", "*/", "\n", "\r", " ", "a", "{", ";"};
  const std::vector<std::string> colourTokens = {"rgb(", "rgba(", "(",  ")",    ",", ",",  "0",  "1",  "2",
                                                 "5",    "9",     "25", "255",  ".", "0.", "1.", "00", "#",
                                                 "fF",   "A0",    "g",  "None", "x", "_",  ";"};
  // Repeated tokens are drawn more often, which gives more texts that form complete statements.
  const std::vector<std::string> statementTokens = {"a", "b1", "_", "=", "=", "{", "}",
                                                    ":", ";",  ";", "#", "(", " "};
  for (int trial = 0; trial < 4000; ++trial) {
    const std::string text = randomText(commentTokens, 12);
    EXPECT_EQ(StyleSheet::stripComments(text), std::regex_replace(text, comments, "")) << "[" << text << "]";

    std::string colour = randomText(colourTokens, 10);
    EXPECT_EQ(StyleSheet::containsUnitRgb(colour), std::regex_search(colour, unit)) << colour;
    EXPECT_EQ(StyleSheet::containsByteRgb(colour), std::regex_search(colour, byte)) << colour;
    EXPECT_EQ(StyleSheet::containsHex(colour), std::regex_search(colour, hex)) << colour;
    // The components read, through the reference's own number searches.
    std::string copy = colour;
    const StyleSheet::t_Color got = StyleSheet::parseColor(copy);
    // The reference below reads decimal components only, so texts with a hex colour are left out.
    if (!std::regex_search(colour, hex)) {
      std::vector<std::string> numbers;
      float unitDiv = 1.0f;
      // Bytes are tried before fractions, in the order the parser follows, since rgb(1,1,1)
      // matches both expressions.
      if (std::regex_search(colour, byte)) {
        numbers = regexNumbers(colour, c);
        unitDiv = 255.0f;
      } else if (std::regex_search(colour, unit)) {
        numbers = regexNumbers(colour, f);
      }
      // None yields its own marker colour and not the numbers in the text, so there is nothing to
      // compare.
      if (!numbers.empty() && colour.find("None") == std::string::npos) {
        const float *slots[4] = {&got.r, &got.g, &got.b, &got.a};
        for (size_t k = 0; k < numbers.size() && k < 4; ++k) {
          EXPECT_NEAR(*slots[k], std::stof(numbers[k]) / unitDiv, 1e-6f) << colour;
        }
      }
    }

    const std::string statements = StyleSheet::stripWhiteSpace(randomText(statementTokens, 14));
    // Both tables hold the same three pairs and share the index p, so their rows must stay in
    // step. Only the expression needs its braces escaped.
    const char *pairs[3][2] = {{"=", ";"}, {"\\{", "\\}"}, {":", ";"}};
    const char chars[3][2] = {{'=', ';'}, {'{', '}'}, {':', ';'}};
    for (int p = 0; p < 3; ++p) {
      const auto expected = regexStatements(statements, pairs[p][0], pairs[p][1]);
      const auto got2 = StyleSheet::statements(statements, chars[p][0], chars[p][1]);
      // This has to be fatal, because the loop indexes got2 by the size of expected.
      ASSERT_EQ(got2.size(), expected.size()) << statements;
      for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(got2[k].name, expected[k].first) << statements;
        EXPECT_EQ(got2[k].body, expected[k].second) << statements;
      }
    }
  }
}
