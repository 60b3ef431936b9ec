#pragma once
// Dear ImGui widgets with a help text: each wrapper draws the widget, then
// shows the help text of the item under the pointer after a hover delay, in
// the theme's "tooltip" colours, followed (for settings) by the item's
// internal name and, for values the model script set, a note saying so.
//
// Timing: an item hovered for more than the show delay (100 ms) shows its
// text from the first frame after the delay; the text stays while the item
// is hovered; once the pointer has left, the first call for that key after
// the hover delay clears the record.  While one key is recorded no other
// item starts a tool-tip.  A click on a button, image button or menu entry
// hides the tool-tip until the item is hovered again for the delay.
//
// Keys identify items for the tool-tip logic only (a setting's internal
// name, or an ImGui identifier such as "##Scale"); items sharing a key share
// the state; an empty key never shows anything.  Texts are UTF-8 and passed
// already translated (ButtonTR translates itself).  Main thread, inside an
// interface frame.

#include "LibOrn/System/Time.h"

#include <imgui.h>

#include <cfloat>
#include <string>
#include <vector>

class TooltipUI
{
public:
  // Delays in ms.
  explicit TooltipUI(unsigned hoverDelay = 100, unsigned showDelay = 100);

  bool Button(const std::string &label, const std::string &key, const std::string &tooltip, ImVec2 size);
  bool ButtonImage(ImTextureID texture, const std::string &key, const std::string &tooltip, ImVec2 size,
                   ImVec4 tint);
  // The label and the tool-tip are translated here (current language).
  bool ButtonTR(const std::string &label, const std::string &tooltip);
  bool MenuItem(const std::string &label, const std::string &key, const std::string &tooltip);
  // The text as it is (no format directives).
  void Text(const std::string &text, const std::string &key, const std::string &tooltip);
  // A click keeps the tool-tip state.
  bool Checkbox(const std::string &label, bool &value, const std::string &key, const std::string &tooltip);
  // width: item width in pixels; scriptSet: the model script set the value
  // (marker and note).  True when the choice changed.
  bool Combo(const std::string &label, const std::string &key, const std::string &tooltip, int *current,
             const std::vector<std::string> &items, float width, bool scriptSet);
  // The script marker after the last item when `scriptSet`; always true.
  // Notes the item's right edge (noteItemRight) whatever the flag.
  bool imguiShowScriptDefined(bool scriptSet);
  // The rightmost edge (window pixels) of the items noted since
  // resetItemsRight, -FLT_MAX when none: what a panel sized by its rows
  // measures.  The marker itself is placed from the window's right edge, so
  // it must not count, or a panel would widen with every frame.
  void resetItemsRight() { m_ItemsRight = -FLT_MAX; }
  void noteItemRight();
  float itemsRight() const { return m_ItemsRight; }
  // The delayed tool-tip of the last drawn item.
  void imguiSetTooltip(const std::string &key, const std::string &tooltip, bool scriptSet);

  // The text a tool-tip shows: the help text, the script note and the
  // internal name line (none for a key holding "##").
  static std::string composedText(const std::string &key, const std::string &tooltip, bool scriptSet);

  // Clears the frame's bookkeeping (the interface shell calls it first in
  // every frame).
  void newFrame() { m_ShownThisFrame = false; }
  // Whether a tool-tip was drawn in this frame, and for which key.
  bool shownThisFrame() const { return m_ShownThisFrame; }
  const std::string &recordedKey() const { return m_RecordedKey; }

private:
  void forget();

  LibOrn::System::Time::Timeout m_HoverTimer;
  std::string m_RecordedKey;
  bool m_Armed = false;
  LibOrn::System::Time::Timeout m_ShowTimer;
  bool m_ShownThisFrame = false;
  float m_ItemsRight = -FLT_MAX;
};
