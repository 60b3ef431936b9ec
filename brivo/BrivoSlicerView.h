#pragma once
// The slicer's main window: the interface shell with the main menu bar
// (File, Options, View, Effects, Help), the "Orientation and scale" panel of
// models loaded from mesh files, the slicer's keys (c: centre the view, f:
// frame rate, o: open a model, p: clipping plane), the file dialogs the
// shell asks for (FileDialogs.h), two confirmation pop-ups and a frame-rate
// display.  The slicer application creates exactly one.

#include "brivo/ViewUI.h"

#include "LibOrn/System/Time.h"

#include <array>
#include <map>
#include <memory>
#include <string>

class BrivoSlicerApplication;

class BrivoSlicerView : public ViewUI, public t_DialogCallback
{
public:
  explicit BrivoSlicerView(Application *application);
  ~BrivoSlicerView() override;

  void resetTransforms() override;
  void postRender() override;
  // The view's keys first; then c, f, o, p when neither the interface nor
  // the view took the key.
  bool keyPressed(unsigned char key) override;
  void guiExtraMenus() override;

  // The dialogs, through the process-wide provider (FileDialogs.h): "Open
  // File" (the multiple flag is not used), "Save File", and the folder an
  // output goes into, "Save into folder".
  std::string loadDialog(std::string defaultPath, std::vector<const char *> filters, bool multiple) override;
  std::string saveDialog(std::string defaultPath, std::vector<const char *> filters) override;
  std::string folderDialog(std::string defaultPath) override;
  bool replaceDialog(std::string path) override;

  // The model file dialog ("*.lua", "*.stl", "*.obj", "*.3ds"), starting in
  // the folder of the last model opened; the chosen file goes into `brush`
  // (a script replaces the scene).
  void openFile(int brush);

  // The orientation of the models loaded from mesh files (degrees) and their
  // scale, applied to every slot of the scene script.
  void setRotation(float a, float b, float c) { m_Rotation = {a, b, c}; }
  const std::array<float, 3> &rotation() const { return m_Rotation; }
  float scale() const { return m_Scale; }
  bool alignmentPending() const { return m_AlignmentPending; }
  // An alignment button: sets the rotation and re-transforms the models in
  // this frame and the next, then centres the view.
  void align(float a, float b, float c);
  // Choosing a language: clears the settings search, reloads the service
  // descriptions (local, then remote when sync is on) and measures the panel
  // again.
  void selectLanguage(const std::string &code);
  // The font size field: clamped to 10..40, rounded; applies at the next
  // start (restart pop-up).
  void setFontSizeFromMenu(float size);
  // The "Use plugins" switch (opens the warning or the restart pop-up).
  void setUsePlugins(bool use);
  // The sizing widget diameter is never below 0.1 after the menu.
  void clampCircleDiameter();

  bool m_ShowFrameRate = false;
  float m_Tessellation = 0.0f;
  int m_ModelBrush = 0;
  // Folders remembered per purpose ("load_model").
  std::map<std::string, std::string> m_LastFolders;
  // Pop-ups asked for in this frame (opened at its end).
  bool m_OpenPluginWarning = false;
  bool m_OpenRestartNotice = false;
  // The 'o' key asked for the model dialog (shown in the next frame).
  bool m_OpenFileRequested = false;

private:
  BrivoSlicerApplication *slicer() const;
  void menuFile();
  void menuOptions();
  void menuView();
  void menuEffects();
  void menuHelp();
  void frameRate();
  void popups();

  float m_Scale = 1.0f;
  std::array<float, 3> m_Rotation{{0.0f, 0.0f, 0.0f}};
  bool m_AlignmentPending = false;
  bool m_AfterFrame = false;
  float m_FontSizeField = 0.0f;
  std::unique_ptr<LibOrn::System::Time::Timer> m_FrameTimer;
  unsigned m_FrameCounter = 0;
  int m_Fps = 0;
};

// The slicer window's pick handler: picks have no effect beyond the shell's.
class BrivoSlicerViewPickCallback : public ViewPickCallback
{
public:
  explicit BrivoSlicerViewPickCallback(Application *application) : m_Application(application) {}
  void run(unsigned, unsigned, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree>, LibOrn::Math::v3f,
           LibOrn::Math::v3f) override
  {
  }

private:
  Application *m_Application; // not owned
};
