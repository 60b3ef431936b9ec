// The renderers of the script's tweaks and the window that shows them.

#include "brivo/TweakPanel.h"

#include "brivo/Application.h"
#include "brivo/FileDialogs.h"
#include "brivo/ViewUI.h"

#include "libcsgtree_lua/CSGTree_script.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/TweakSet.h"
#include "libservices/Localization.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/System/StlHelpers.h"
#include "LibOrn/UIHelpers/StyleManager.h"
#include "vorl/vorl.h"

#include <imgui.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

using LibOrn::Memory::Pointer::AutoPtr;
using LibOrn::UIHelpers::StyleManager;

namespace {

// The cast is unchecked. It holds because makeTweaksUI registers each renderer that uses it under
// the class it casts to, and TweaksUIManager::find matches the exact dynamic type.
template <class T> T &as(const AutoPtr<Tweak> &tweak)
{
  return *static_cast<T *>(tweak.raw());
}

class TweakFloatUI : public TweakUI<ViewUI>
{
public:
  bool renderUI(ViewUI &, const std::string &name, AutoPtr<Tweak> tweak) const override
  {
    TweakScalar &t = as<TweakScalar>(tweak);
    // ImGui writes straight into the tweak's own field, so the returned flag is all the caller
    // needs to learn of a change.
    return ImGui::SliderFloat(name.c_str(), &t.m_Value, t.m_Min, t.m_Max, "%.3f");
  }
};

class TweakFloatBoxUI : public TweakUI<ViewUI>
{
public:
  bool renderUI(ViewUI &, const std::string &name, AutoPtr<Tweak> tweak) const override
  {
    TweakScalarBox &t = as<TweakScalarBox>(tweak);
    // A step above zero adds the minus and plus buttons; the fast step of 0 gives Ctrl-click no
    // larger step.
    return ImGui::InputFloat(name.c_str(), &t.m_Value, t.m_Step, 0.0f, "%.2f");
  }
};

class TweakIntUI : public TweakUI<ViewUI>
{
public:
  bool renderUI(ViewUI &, const std::string &name, AutoPtr<Tweak> tweak) const override
  {
    TweakNumber &t = as<TweakNumber>(tweak);
    return ImGui::SliderInt(name.c_str(), &t.m_Value, t.m_Min, t.m_Max, "%d");
  }
};

class TweakIntBoxUI : public TweakUI<ViewUI>
{
public:
  bool renderUI(ViewUI &, const std::string &name, AutoPtr<Tweak> tweak) const override
  {
    // The buttons change the value by 1, or by 5 while Ctrl is held.
    return ImGui::InputInt(name.c_str(), &as<TweakNumberBox>(tweak).m_Value, 1, 5);
  }
};

// ImGui's text input over a growing std::string.
int resizeString(ImGuiInputTextCallbackData *data)
{
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    std::string *s = static_cast<std::string *>(data->UserData);
    s->resize(size_t(data->BufTextLen));
    // The resize may have moved the characters, so ImGui must get the new address before it writes
    // on. BufTextLen leaves out the terminating zero, which std::string keeps behind its last
    // character itself.
    data->Buf = &(*s)[0];
  }
  return 0;
}

class TweakTextUI : public TweakUI<ViewUI>
{
public:
  bool renderUI(ViewUI &, const std::string &name, AutoPtr<Tweak> tweak) const override
  {
    std::string &s = as<TweakText>(tweak).m_Value;
    // ImGui edits the string's own storage. The size passed counts the terminating zero, hence the
    // + 1; text that outgrows the capacity goes through resizeString.
    return ImGui::InputText(name.c_str(), &s[0], s.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                            resizeString, &s);
  }
};

class TweakBoolUI : public TweakUI<ViewUI>
{
public:
  bool renderUI(ViewUI &, const std::string &name, AutoPtr<Tweak> tweak) const override
  {
    return ImGui::Checkbox(name.c_str(), &as<TweakBool>(tweak).m_Value);
  }
};

class TweakRadioUI : public TweakUI<ViewUI>
{
public:
  bool renderUI(ViewUI &, const std::string &name, AutoPtr<Tweak> tweak) const override
  {
    TweakRadio &t = as<TweakRadio>(tweak);
    ImGui::LabelText("", "%s", name.c_str());
    bool changed = false;
    for (size_t i = 0; i < t.m_Options.size(); ++i) {
      const auto &option = t.m_Options[i];
      // The index keeps two options with the same label apart within this tweak.
      ImGui::PushID(int(i));
      if (ImGui::RadioButton(option.second.c_str(), t.m_Value == option.first)) {
        t.m_Value = option.first;
        changed = true;
      }
      ImGui::PopID();
      if (option == t.m_Options.back()) {
        break;
      }
      // Placed only between buttons: after the last one it would pull the next widget onto this
      // row.
      ImGui::SameLine();
    }
    return changed;
  }
};

class TweakComboUI : public TweakUI<ViewUI>
{
public:
  bool renderUI(ViewUI &, const std::string &name, AutoPtr<Tweak> tweak) const override
  {
    TweakCombo &t = as<TweakCombo>(tweak);
    // The pointers borrow the strings in m_Items and are needed only during the call; m_Value is
    // the index of the chosen entry.
    std::vector<const char *> items;
    for (const std::string &s : t.m_Items) {
      items.push_back(s.c_str());
    }
    return ImGui::Combo(name.c_str(), &t.m_Value, items.data(), int(items.size()));
  }
};

// A tweak edited on the model itself: its name and a button that opens or
// closes the editor.  The buttons of one kind line up on the widest name
// seen so far.
template <class T_Tweak, int T_Kind> class TweakEditingContextUI : public TweakUI<ViewUI>
{
public:
  bool renderUI(ViewUI &view, const std::string &name, AutoPtr<Tweak> tweak) const override
  {
    // Each instantiation of the template has its own width, and it only grows. With names 40 and
    // 70 pixels wide the first frame puts the buttons at 55 and 85, the next one both at 85.
    static float s_Width = 0.0f;
    ImGui::Text("%s:", name.c_str());
    s_Width = std::max(s_Width, ImGui::GetItemRectSize().x);
    ImGui::SameLine();
    ImGui::SetCursorPosX(s_Width + 15.0f);
    // Read once before the button, so the colours and the action agree even though the click
    // changes which editor is open.
    const bool editing = view.isActiveEditingContext(tweak->m_SettingNfo.raw());
    StyleManager::get().push(editing ? "buttonEdit" : "button");
    if (ImGui::Button((tr(tweak->UIActionName()) + "##" + name).c_str())) {
      if (editing) {
        view.closeEditingContext();
      } else {
        view.openTweakEditor(ViewUI::e_EditorKind(T_Kind), tweak);
      }
    }
    StyleManager::get().pop();
    // Opening or closing the editor is not a change of value, so it does not make renderTweaks ask
    // for an update.
    return false;
  }
};

class TweakFileUI : public TweakUI<ViewUI>
{
public:
  bool renderUI(ViewUI &view, const std::string &name, AutoPtr<Tweak> tweak) const override
  {
    TweakFile &t = as<TweakFile>(tweak);
    ImGui::Text("%s:", name.c_str());
    ImGui::SameLine();
    StyleManager::get().push("button");
    bool changed = false;
    // Every file tweak's button shows the same text: the tweak's name
    // tells them apart.
    if (view.m_Tooltip.Button(tr(t.UIActionName()) + "##" + name, t.UIActionName() + "##" + name, t.m_Path,
                              ImVec2(0.0f, 0.0f))) {
      // The dialogs that draw inside the window run in a context of their
      // own (ImGuiBindings), so this frame's context is left as it was.
      const std::string path = openFileDialog(t.m_Folder.c_str(), {"*.*"});
      // An empty path means no file was chosen: the tweak keeps its path and folder, and no update
      // is requested.
      if (!path.empty()) {
        t.m_Path = path;
        // The next dialog of this tweak starts in the folder of the file just chosen.
        t.m_Folder = LibOrn::StlHelpers::extractPath(path);
        changed = true;
      }
    }
    StyleManager::get().pop();
    return changed;
  }
};

} // namespace

// The manager takes ownership of the renderers. A tweak class needs its own entry here, even when
// it derives from a listed one, since the lookup ignores base classes; without an entry
// renderTweaks skips the tweak silently.
std::shared_ptr<TweaksUIManager<ViewUI>> makeTweaksUI(ViewUI &view)
{
  auto m = std::make_shared<TweaksUIManager<ViewUI>>(view);
  m->add<TweakScalar>(new TweakFloatUI());
  m->add<TweakScalarBox>(new TweakFloatBoxUI());
  m->add<TweakNumber>(new TweakIntUI());
  m->add<TweakNumberBox>(new TweakIntBoxUI());
  m->add<TweakText>(new TweakTextUI());
  m->add<TweakBool>(new TweakBoolUI());
  m->add<TweakRadio>(new TweakRadioUI());
  m->add<TweakCombo>(new TweakComboUI());
  m->add<TweakField>(new TweakEditingContextUI<TweakField, ViewUI::e_FieldEditor>());
  m->add<TweakPick>(new TweakEditingContextUI<TweakPick, ViewUI::e_PickFrameEditor>());
  m->add<TweakFile>(new TweakFileUI());
  return m;
}

void ViewUI::renderTweaks()
{
  StyleManager &styles = StyleManager::get();
  styles.push("main");
  styles.push("tweaks");
  // Edits are only collected while drawing; the update is requested once at the end, however many
  // tweaks changed.
  std::set<Script *> changed;
  // Drops the entries of the panel's items before anything is drawn, even when no window follows,
  // so tweaks that are gone leave none behind. erase returns the next iterator, so the loop header
  // must not advance it.
  for (auto it = m_ItemRects.begin(); it != m_ItemRects.end();) {
    it = it->first.compare(0, 6, "tweak:") == 0 || it->first.find("##tweaks") != std::string::npos
             ? m_ItemRects.erase(it)
             : std::next(it);
  }
  // Null when there is no application or the root is not a script node; the window is then left
  // out.
  CSGTree_script *script =
      m_Application != nullptr ? dynamic_cast<CSGTree_script *>(m_Application->m_Root.raw()) : nullptr;
  if (script != nullptr && !script->script().isNull() && script->script()->tweaks().nbTweaks() > 0) {
    if (!m_TweaksUI) {
      m_TweaksUI = makeTweaksUI(*this);
    }
    TweakSet &set = script->script()->tweaks();
    ImGui::SetNextWindowSize(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The pivot (1, 0) makes this the window's top right corner: a viewport 1000 pixels wide
    // starting at 0 puts the right edge at 500. ImGuiCond_Once leaves the window where the user
    // later moves it.
    ImGui::SetNextWindowPos(
        ImVec2(float(viewport[0] + viewport[2] / 2), 4.0f * ImGui::GetFrameHeightWithSpacing()),
        ImGuiCond_Once, ImVec2(1.0f, 0.0f));
    ImGui::Begin(tr("Tweaks").c_str(), nullptr, ImGuiWindowFlags_NoBringToFrontOnFocus);
    for (const auto &entry : set.m_Tweaks) {
      orn_assert(!entry.second.isNull());
      if (!entry.second->m_Used) {
        continue;
      }
      const TweakUI<ViewUI> *renderer = m_TweaksUI->find(*entry.second);
      if (renderer == nullptr) {
        continue;
      }
      if (renderer->renderUI(*this, entry.first, entry.second)) {
        changed.insert(entry.second->m_Script);
      }
      recordItem("tweak:" + entry.first);
    }
    if (!set.m_FileName.empty()) {
      ImGui::Separator();
      const std::string save = tr("Save"), load = tr("Load");
      // Both buttons share one width so that the pair sits around the centre: two four-letter
      // labels at a row height of 23 give 92 pixels each.
      const float w = ImGui::GetFrameHeightWithSpacing() * float(std::min(save.size(), load.size()));
      ImGui::SetCursorPosX(ImGui::GetWindowWidth() * 0.5f - w - ImGui::GetStyle().ItemInnerSpacing.x);
      const bool loadPressed = m_Tooltip.Button(
          load, "Load##tweaks", tr("Load#Tweaks") + ":\n\n" + set.m_FileName, ImVec2(w, 0.0f));
      recordItem("Load##tweaks");
      if (loadPressed) {
        set.loadTweaks();
        // Loading does not tell here which values changed, so the script of every used tweak
        // counts as changed.
        for (const auto &entry : set.m_Tweaks) {
          if (entry.second->m_Used) {
            changed.insert(entry.second->m_Script);
          }
        }
      }
      ImGui::SameLine();
      const bool savePressed = m_Tooltip.Button(
          save, "Save##tweaks", tr("Save#Tweaks") + ":\n\n" + set.m_FileName, ImVec2(w, 0.0f));
      recordItem("Save##tweaks");
      if (savePressed) {
        set.saveTweaks();
      }
    }
    // ImGui requires End after every Begin, whatever Begin returned.
    ImGui::End();
  }
  // These match the two pushes at the top and stay outside the condition, so the style stack is
  // balanced without a window too.
  styles.pop();
  styles.pop();
  if (!changed.empty() && m_Application != nullptr) {
    // Called after the loops, which hold references into the script's tweak set, and after the
    // window is closed.
    m_Application->remoteUpdate();
  }
}
