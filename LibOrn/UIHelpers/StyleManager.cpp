/*
 * Turns theme text into named lists of colours and replays them on ImGui's colour stack. Loading
 * strips the text, collects the variables, then resolves the style entries to finished colours, so
 * pushing a style parses nothing. A push records how many colours went on the stack and the pop
 * takes off that number, so the two stay paired even if the styles are reloaded in between.
 */
#include "LibOrn/UIHelpers/StyleManager.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/StlHelpers.h"
#include "LibOrn/UIHelpers/StyleSheetSyntax.h"

#include <new>

namespace LibOrn {
namespace UIHelpers {

StyleManager *StyleManager::m_singleton = nullptr;

namespace {

ImVec4 toImVec4(const StyleSheet::t_Color &c)
{
  return ImVec4(c.r, c.g, c.b, c.a);
}

} // namespace

StyleManager &StyleManager::get()
{
  if (m_singleton == nullptr) {
    m_singleton = new StyleManager();
  }
  return *m_singleton;
}

void StyleManager::load(const char *path)
{
  loadFromText(StlHelpers::loadFileIntoString(path, std::nothrow));
}

void StyleManager::loadFromText(const std::string &content)
{
  m_Styles.clear();
  // Comments go first: a line comment ends at its line feed, which the white-space pass removes.
  const std::string text = StyleSheet::stripWhiteSpace(StyleSheet::stripComments(content));

  std::map<std::string, ImVec4> variables;
  // Variables are collected before the styles, so a style may use one defined further down.
  for (StyleSheet::t_Statement &v : StyleSheet::statements(text, '=', ';')) {
    const ImVec4 color = parseColor(v.body);
    variables.insert(std::make_pair(v.name, color));
  }

  for (const StyleSheet::t_Statement &style : StyleSheet::statements(text, '{', '}')) {
    t_Entries entries;
    for (StyleSheet::t_Statement &entry : StyleSheet::statements(style.body, ':', ';')) {
      if (StyleSheet::containsColorLiteral(entry.body)) {
        entries.push_back(std::make_pair(entry.name, parseColor(entry.body)));
      } else if (StyleSheet::containsWord(entry.body)) {
        // The whole value must equal a variable's name; an unknown name still adds an entry, with
        // all four components zero.
        auto found = variables.find(entry.body);
        entries.push_back(
            std::make_pair(entry.name, found != variables.end() ? found->second : ImVec4(0, 0, 0, 0)));
      }
      // An empty value ("key:;") says nothing: the entry is left out.
    }
    m_Styles.insert(std::make_pair(style.name, entries));
  }
}

int StyleManager::colorSlot(const std::string &name)
{
  static std::map<std::string, int> s_Slots;
  if (s_Slots.empty()) {
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
      s_Slots[ImGui::GetStyleColorName(i)] = i;
    }
  }
  auto found = s_Slots.find(name);
  return found == s_Slots.end() ? -1 : found->second;
}

void StyleManager::push(const char *style)
{
  int count = 0;
  auto found = m_Styles.find(style);
  if (found != m_Styles.end() && ImGui::GetCurrentContext() != nullptr) {
    for (const auto &entry : found->second) {
      const int slot = colorSlot(entry.first);
      if (slot >= 0) {
        ImGui::PushStyleColor(slot, entry.second);
        ++count;
      }
    }
  }
  // Recorded even when zero, so that a push of an unknown style still has its matching pop. A zero
  // count also keeps pop from calling ImGui when there was no context.
  m_PushCounts.push_back(count);
}

void StyleManager::pop()
{
  orn_assert(!m_PushCounts.empty());
  const int count = m_PushCounts.back();
  m_PushCounts.pop_back();
  if (count > 0) {
    ImGui::PopStyleColor(count);
  }
}

ImVec4 StyleManager::getColor(std::string style, std::string key) const
{
  auto found = m_Styles.find(style);
  if (found == m_Styles.end()) {
    return ImVec4(0, 0, 0, 0);
  }
  for (const auto &entry : found->second) {
    if (entry.first == key) {
      return entry.second;
    }
  }
  return ImVec4(0, 0, 0, 0);
}

ImVec4 StyleManager::parseColor(std::string &text)
{
  return toImVec4(StyleSheet::parseColor(text));
}

} // namespace UIHelpers
} // namespace LibOrn
