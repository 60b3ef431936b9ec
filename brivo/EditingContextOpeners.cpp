// The view's opening operations of the in-view editors, its hot-key slots
// of field painters, and the reset of what the editors left in the settings.

#include "brivo/ViewUI.h"

#include "brivo/FieldEditingContext.h"
#include "brivo/PerLayerEditingContext.h"
#include "brivo/PickFrameEditingContext.h"
#include "brivo/SupportPointsEditingContext.h"

#include "brivo/Application.h"

#include "libcsgtree_lua/Tweak.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

// Keeps at most one editor open on the view and gives field painters numbered slots that remember
// their state. An opening closes the previous editor, constructs the new one on the live renderer
// and hands it to replaceEditingContext. A painter on a setting then finds or takes a slot and
// shares its state object, which the painter fills when it closes. hotKeyPressed uses the slots to
// toggle painters, and openSettingEditor leads to the same openings.
typedef LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> t_EditedSetting;
typedef LibOrn::Memory::Pointer::AutoPtr<Tweak> t_EditedTweak;

void ViewUI::replaceEditingContext(EditingContext *context)
{
  m_EditingContext.reset();
  m_EditingContext.reset(context);
}

void ViewUI::closeEditingContext()
{
  m_EditingContext.reset();
}

bool ViewUI::isActiveEditingContext(EnumerableSettings::t_setting_nfo *setting) const
{
  return m_EditingContext && setting != nullptr && m_EditingContext->setting().raw() == setting;
}

namespace {

template <class T> void openOnSetting(ViewUI &view, t_EditedSetting setting)
{
  orn_assert(!setting.isNull());
  // An opening can decline without a message; isActiveEditingContext tells afterwards whether it
  // worked.
  if (view.m_SceneHasErrors || !view.m_Renderer) {
    return;
  }
  // Has to come before the new editor is constructed: the old destructor restores the default
  // shading and would otherwise undo the shading code the new constructor installs.
  view.closeEditingContext();
  view.replaceEditingContext(new T(*view.m_Renderer, view, setting));
}

template <class T> void openOnTweak(ViewUI &view, t_EditedTweak tweak)
{
  orn_assert(!tweak.isNull());
  // Scene errors do not block an editor on a tweak, unlike one on a setting.
  if (!view.m_Renderer) {
    return;
  }
  view.closeEditingContext();
  view.replaceEditingContext(new T(*view.m_Renderer, view, tweak));
}

} // namespace

template <> void ViewUI::startEditingContext<PerLayerEditingContext>(t_EditedSetting setting)
{
  openOnSetting<PerLayerEditingContext>(*this, setting);
}

template <> void ViewUI::startEditingContext<PickFrameEditingContext>(t_EditedSetting setting)
{
  openOnSetting<PickFrameEditingContext>(*this, setting);
}

template <> void ViewUI::startEditingContext<SupportPointsEditingContext>(t_EditedSetting setting)
{
  openOnSetting<SupportPointsEditingContext>(*this, setting);
}

template <> void ViewUI::startEditingContext<FieldEditingContext>(t_EditedSetting setting)
{
  orn_assert(!setting.isNull());
  if (m_SceneHasErrors || !m_Renderer) {
    return;
  }
  // Closing first also lets an old painter save its state to its slot, so reopening the same
  // setting picks up the latest values below.
  closeEditingContext();
  FieldEditingContext *context = nullptr;
  try {
    // The old editor is already closed here, so after a failed construction no editor is open.
    context = new FieldEditingContext(*m_Renderer, *this, setting);
  } catch (const LibOrn::Errors::Fatal &e) {
    // A grid of another size (from a settings file) cannot be painted.
    showMessage("Cannot edit field", e.message());
    return;
  }
  replaceEditingContext(context);
  const int slot = registerHotKeyEditField(setting);
  // With -1 no slot was free: the painter still works, but its brush and undo state is lost when
  // it closes.
  if (slot >= 0) {
    context->setUIState(m_HotKeyEditFields[size_t(slot)]);
  }
}

template <> void ViewUI::startEditingContext<PickFrameEditingContext>(t_EditedTweak tweak)
{
  openOnTweak<PickFrameEditingContext>(*this, tweak);
}

template <> void ViewUI::startEditingContext<FieldEditingContext>(t_EditedTweak tweak)
{
  orn_assert(!tweak.isNull());
  if (!m_Renderer) {
    return;
  }
  closeEditingContext();
  try {
    // A painter on a tweak takes no hot-key slot and so starts from the constructor's values.
    replaceEditingContext(new FieldEditingContext(*m_Renderer, *this, tweak));
  } catch (const LibOrn::Errors::Fatal &e) {
    showMessage("Cannot edit field", e.message());
  }
}

// ---- Hot-key slots ------------------------------------------------------------------

int ViewUI::getRegisteredHotKeyEditfield(t_EditedSetting setting) const
{
  if (setting.isNull()) {
    return -1;
  }
  for (size_t i = 0; i < m_HotKeyEditFields.size(); ++i) {
    const auto &slot = m_HotKeyEditFields[i];
    // Slots match by setting name, not by record pointer.
    if (slot && !slot->m_ParameterNfo.isNull() && slot->m_ParameterNfo->name == setting->name) {
      return int(i);
    }
  }
  return -1;
}

int ViewUI::registerHotKeyEditField(t_EditedSetting setting)
{
  const int found = getRegisteredHotKeyEditfield(setting);
  // A setting that has a slot keeps it with its remembered state, so one name never takes two. A
  // null setting also leaves here, with -1.
  if (found >= 0 || setting.isNull()) {
    return found;
  }
  for (size_t i = 0; i < m_HotKeyEditFields.size(); ++i) {
    if (!m_HotKeyEditFields[i]) {
      // The lowest free slot is taken: with 0 and 2 in use, the setting gets 1.
      m_HotKeyEditFields[i] = std::make_shared<FieldEditingContextUIState>(setting);
      return int(i);
    }
  }
  return -1;
}

void ViewUI::unregisterHotKeyEditField(t_EditedSetting setting)
{
  if (setting.isNull()) {
    return;
  }
  for (auto &slot : m_HotKeyEditFields) {
    if (slot && !slot->m_ParameterNfo.isNull() && slot->m_ParameterNfo->name == setting->name) {
      slot.reset();
    }
  }
}

void ViewUI::unregisterAllHotKeysEditField()
{
  for (auto &slot : m_HotKeyEditFields) {
    slot.reset();
  }
}

void ViewUI::hotKeyPressed(int index)
{
  if (index < 0 || index >= int(m_HotKeyEditFields.size())) {
    return;
  }
  // The copied shared pointer keeps the state alive while editors are closed and opened below.
  std::shared_ptr<FieldEditingContextUIState> slot = m_HotKeyEditFields[size_t(index)];
  if (!slot || slot->m_ParameterNfo.isNull()) {
    return;
  }
  // An editor of another kind on this record counts as active too, so the key closes it instead of
  // opening the painter.
  if (isActiveEditingContext(slot->m_ParameterNfo.raw())) {
    closeEditingContext();
    return;
  }
  startEditingContext<FieldEditingContext>(slot->m_ParameterNfo);
}

// ---- Reset ------------------------------------------------------------------------------

void ViewUI::resetEditingSettings()
{
  // Closed before the loop erases the fields, so that no painter stays open on an emptied one. The
  // state it saves while closing goes with the slots on the next line.
  closeEditingContext();
  unregisterAllHotKeysEditField();
  EnumerableSettings *settings = serviceAsEnumerableSettings();
  if (settings == nullptr) {
    return;
  }
  for (const auto &s : settings->settings()) {
    EnumerableSettings::t_setting_nfo &r = *s.second;
    r.key_values.clear();
    r.key_values_display_only = false;
    if (r.hasRare()) { // a record without one holds none of these
      EnumerableSettings::t_setting_rare &rare = r.editRare();
      rare.key_ratios.clear();
      rare.field.erase();
      rare.overhang_points.clear();
      rare.overhang_points_edited = false;
    }
  }
}

// ---- Services' buttons -----------------------------------------------------------------

bool Application::openSettingEditor(e_SettingEditor kind, const t_EditedSetting &setting)
{
  ViewUI *view = m_View.isNull() ? nullptr : dynamic_cast<ViewUI *>(m_View.raw());
  if (view == nullptr || setting.isNull()) {
    return false;
  }
  switch (kind) {
  case e_PerLayerEditor:
    view->startEditingContext<PerLayerEditingContext>(setting);
    break;
  case e_FieldEditor:
    view->startEditingContext<FieldEditingContext>(setting);
    break;
  case e_PickFrameEditor:
    view->startEditingContext<PickFrameEditingContext>(setting);
    break;
  case e_SupportPointsEditor:
    view->startEditingContext<SupportPointsEditingContext>(setting);
    break;
  }
  // The openings return nothing and may decline, for instance on scene errors or a field of the
  // wrong size, so the result is read from the editor now open.
  return view->isActiveEditingContext(setting.raw());
}

void Application::showViewMessage(const std::string &title, const std::string &text, bool reported)
{
  if (ViewUI *view = m_View.isNull() ? nullptr : dynamic_cast<ViewUI *>(m_View.raw())) {
    view->showMessage(title, text, reported);
  }
}
