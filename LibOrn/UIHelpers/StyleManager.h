#pragma once
// Interface colours from theme files (".brss", see StyleSheetSyntax.h):
// named styles of (ImGui colour slot name, colour) entries, pushed on Dear
// ImGui's colour stack around a group of widgets and popped after it, and
// colour queries for drawing outside ImGui (the 3D view's "Background" of
// the style "3dView").
//
// One process-wide instance; used from the thread that builds the
// interface.

#include <imgui.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace LibOrn {
namespace UIHelpers {

class StyleManager
{
public:
  typedef std::vector<std::pair<std::string, ImVec4>> t_Entries;

  // The instance, created empty on the first call.
  static StyleManager &get();

  // Replaces every style by those of the theme file at `path`.  A file that
  // cannot be read leaves no styles, silently (the caller loads only themes
  // that exist).  Malformed text is ignored where it does not match the
  // syntax; the first definition of a variable or style wins.
  void load(const char *path);
  // Replaces every style by those of the theme text (what load reads).
  void loadFromText(const std::string &text);

  // Pushes the style's colours on ImGui's colour stack, each entry whose key
  // names a colour slot of the linked ImGui (as ImGui::GetStyleColorName
  // gives them: "Text", "WindowBg", ...); other keys are skipped.  An
  // unknown style, or no current ImGui context, pushes nothing.
  void push(const char *style);
  // Pops what the matching push pushed.  Pushes and pops must pair and
  // nest; a pop without a push fails an assertion.
  void pop();

  // The first colour of `key` in `style`, or (0, 0, 0, 0) when either is
  // absent.
  ImVec4 getColor(std::string style, std::string key) const;

  // The colour of a literal (#RRGGBB[AA], rgb(...), rgba(...), None), or
  // (0, 0, 0, 0); upper-cases `text` in place when it holds a hex form.
  static ImVec4 parseColor(std::string &text);

  // The ImGui colour slot of a name, or -1.
  static int colorSlot(const std::string &name);

  const std::map<std::string, t_Entries> &styles() const { return m_Styles; }
  size_t pushDepth() const { return m_PushCounts.size(); }

private:
  StyleManager() = default;

  static StyleManager *m_singleton;
  std::vector<int> m_PushCounts;
  std::map<std::string, t_Entries> m_Styles;
};

} // namespace UIHelpers
} // namespace LibOrn
