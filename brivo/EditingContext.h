#pragma once
// The in-view editors of settings (painted fields, per-layer values, frames,
// support points): at most one is open in the interface shell at a time.
// The shell draws its window, routes the mouse to it, asks it for the hover
// circle size and the clipping plane, and deletes it when it is closed.  The
// editors themselves belong to the settings panel; this is what the shell
// needs of them.

#include "libcore/EnumerableSettings.h"

#include <memory>
#include <utility>

class ViewUI;

class EditingContext
{
public:
  virtual ~EditingContext() {}

  // Draws the editor's window; true asks the shell to close (delete) it.
  virtual bool renderWidget() { return false; }
  // The editor window's rectangle, window pixels (origin top left).
  virtual std::pair<int, int> widgetPosition() { return m_WidgetPosition; }
  virtual std::pair<int, int> widgetSize() { return m_WidgetSize; }
  // Draws the editor's help texts (after the interface).
  virtual void showTooltip() {}
  // True when the editor works with the clipping plane.
  virtual bool useClippingPlane() { return false; }
  // Diameter of the editor's brush, mm; 0 or less: no brush.
  virtual float brushSizeMM() { return 0.0f; }
  // Window pixels, the window layer's codes; true when the editor took the
  // event.
  virtual bool mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags) { return false; }
  virtual void mouseMotion(unsigned x, unsigned y) {}
  // Called by the renderer during the frame, before the shaded result.
  virtual void renderModel_preFrame() {}
  // The setting the editor edits (null for none); compared by identity.
  virtual EnumerableSettings::t_setting_nfo *setting() const { return nullptr; }

protected:
  std::pair<int, int> m_WidgetPosition{0, 0};
  std::pair<int, int> m_WidgetSize{0, 0};
};

// What a hot-key slot keeps of an editor: the setting and whatever the editor
// needs to come back as it was (brush, view).  The editor that registered it
// reopens it.
class EditingContextUIState
{
public:
  virtual ~EditingContextUIState() {}
  // The setting edited; null: the slot does nothing.
  LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> m_Setting;
  // Opens the editor on m_Setting in `shell` with this state (the shell has
  // closed any other editor first).
  virtual void reopen(ViewUI &shell, const std::shared_ptr<EditingContextUIState> &self) = 0;
};
