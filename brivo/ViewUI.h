#pragma once
// The interface shell of the main window: the 3D view plus everything the
// user works with besides the camera.
//  - The settings panel along the right edge (folded at first start): the
//    service selector and the update notice, the service header with the run
//    button, the information and bed sections, the settings of the selected
//    service; a strip on its left edge folds and unfolds it.
//  - The service runner: choosing the output with the file dialogs, starting
//    the job, stepping it within 50 ms of every frame, its progress window
//    (with Cancel), its error window (with Close) and the hand-over of a
//    finished job to its own window.
//  - The machine bed under the model, themes, tool-tips, the in-view editor
//    of a setting (at most one; EditingContext.h) with nine hot keys (F1 to
//    F9) that reopen editors, mouse routing to it, measurement of distances
//    (Ctrl + left click on the model), the clipping plane, drag and drop of
//    model files (the i-th file into brush i), links opened with the
//    desktop's opener.
//  - Per-user keys: "show_service_panel", "save_after_service",
//    "max_number_layers", "selected_theme" (read when built, written when
//    destroyed).
// Main thread only, inside the frame or a window callback; the GL context
// must be current when the shell is built (shaders, textures).

#include "brivo/EditingContext.h"
#include "brivo/TooltipUI.h"
#include "brivo/View.h"

#include "libcore/EnumerableSettings.h"

#include "LibOrn/GPUTex/Tex2D.h"
#include "LibOrn/System/Time.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ApplicationService;
class ApplicationServiceProcessor;
class SettingSearch;
template <class T_View> class TweaksUIManager;
class Tweak;
struct FieldEditingContextUIState;
class FieldEditingContext;
class PerLayerEditingContext;
class PickFrameEditingContext;
class SupportPointsEditingContext;

// The provider of file dialogs the shell asks (the main window); each
// operation returns the chosen path, or the empty text when the user
// cancelled.  Filters are glob patterns ("*.gcode").
template <class T_Filters> class ViewUILoadSaveDialogCallback
{
public:
  virtual ~ViewUILoadSaveDialogCallback() {}
  virtual std::string loadDialog(std::string defaultPath, T_Filters filters, bool multiple) = 0;
  virtual std::string saveDialog(std::string defaultPath, T_Filters filters) = 0;
  virtual std::string folderDialog(std::string defaultPath) = 0;
  // The question before a run replaces the earlier stack of slices at
  // `path`: true to replace it.
  virtual bool replaceDialog(std::string path) = 0;
};

typedef ViewUILoadSaveDialogCallback<std::vector<const char *>> t_DialogCallback;

class ViewUI : public View
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> t_Job;

  // Per-button state of the settings panel (the panel's own bookkeeping).
  template <bool T_Open> struct buttonStatus
  {
    bool opened = T_Open; // the icon's toggle
    bool hasIcon = false; // the icon's texture is loaded (rewritten every frame)
  };

  explicit ViewUI(Application *application);
  // Writes the per-user keys, closes the editor, releases the GL resources
  // and empties the theme styles.
  ~ViewUI() override;

  // ---- View hooks ----------------------------------------------------------
  void preSceneChanged() override;
  void onSceneChanged() override;
  t_Matrix getProjectionMatrix() const override;
  std::pair<float, float> getZNearFar() const override;
  void relayout() override;
  // Advances the running job, then polls the pending service descriptions.
  void renderStep() override;
  // Bed and service background, hover circle of the open editor.
  void preRender() override;
  void renderModel_preFrame() override;
  void renderModel_postFrame() override {}
  // The whole interface of the frame.
  void postRender() override;
  void dragDrop(unsigned count, const char **paths) override;
  void mouseMotion(unsigned x, unsigned y) override;
  void mouseWheel(int delta) override;
  void mouseButton(unsigned x, unsigned y, unsigned button, unsigned flags) override;
  void scanCodePressed(unsigned code) override;

  // ---- Slots appended to the view's ----------------------------------------
  // Starts a job of `service` writing `output` (replacing any other job).
  virtual void runService(std::string service, std::string output);
  // The information and bed sections of the settings panel.
  virtual void guiExtraMenus();

  // ---- Editing contexts (EditingContext.h) --------------------------------------
  // Opens an editor of kind T (PerLayerEditingContext, FieldEditingContext,
  // PickFrameEditingContext, SupportPointsEditingContext) on a setting
  // record, closing the open one first; nothing while the scene has errors.
  // A field painter takes the setting's hot-key slot and resumes its state.
  template <class T>
  void startEditingContext(LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> setting);
  // The same on a script tweak (pick-frame and field kinds), also when the
  // scene has errors; a tweak's painter starts fresh.
  template <class T> void startEditingContext(LibOrn::Memory::Pointer::AutoPtr<Tweak> tweak);
  // Closes the open editor (if any) and installs `context` (owned from now on).
  void replaceEditingContext(EditingContext *context);
  void closeEditingContext();
  EditingContext *editingContext() const { return m_EditingContext.get(); }
  // True when the open editor edits exactly this setting record.
  bool isActiveEditingContext(EnumerableSettings::t_setting_nfo *setting) const;
  // The hot-key slot (0 for F1 .. 8 for F9) of the setting's key, taking the
  // first free one with a fresh painter state when it has none; -1 when the
  // nine slots belong to other settings.
  int registerHotKeyEditField(LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> setting);
  // Empties the slots of the setting's key.
  void unregisterHotKeyEditField(LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> setting);
  void unregisterAllHotKeysEditField();
  // The slot of the setting's key, or -1 (changes nothing).
  int getRegisteredHotKeyEditfield(
      LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> setting) const;
  // Closes the editor, empties the nine hot-key slots and drops what the
  // editors left in the selected service's settings: per-height keys,
  // painted fields, overhang points.
  void resetEditingSettings();
  // An editor's left press on the model paints instead of turning the
  // camera (button 1, state 1, over the model, no ImGui window hovered).
  void modifyMouseBehavior(unsigned button, unsigned state);
  // F(slot + 1): closes the open painter of the slot's setting, or opens it.
  void hotKeyPressed(int slot);

  // ---- Services (the running job) -------------------------------------------------
  void setLoadSaveDialogCallback(t_DialogCallback *callback) { m_DialogCallback = callback; }
  // Each asks the dialog provider; without one, the empty text.
  std::string raiseLoadDialogCallback(std::string defaultPath, std::vector<const char *> filters,
                                      bool multiple);
  std::string raiseSaveDialogCallback(std::string defaultPath, std::vector<const char *> filters);
  std::string raiseFolderDialogCallback(std::string defaultPath);
  bool raiseReplaceDialogCallback(std::string path);
  // A job exists (running, finished or failed).
  bool serviceIsRunning() const { return !m_Processor.isNull(); }
  const t_Job &job() const { return m_Processor; }
  // The selected service, or null when the selected name is not registered.
  ApplicationService *serviceAsApplicationService() const;
  EnumerableSettings *serviceAsEnumerableSettings() const;
  bool serviceHasCustomGUI() const;
  void serviceCustomGUI(bool &run, bool &showAdvanced, bool &hideAdvanced, std::string &advancedLabel);
  void serviceSaveSettings();
  // The header of the settings panel (the service's own, or the run button).
  void imguiServiceHeader(bool &run, bool &showAdvanced, bool &hideAdvanced, std::string &advancedLabel);
  // The run button's request: chooses the output (dialogs) and runs the
  // selected service; nothing while a job exists.
  void requestRun();
  // The output the run request proposes for the selected service: (proposal,
  // extension, filters); the extension "DIR" asks for a folder.
  struct t_OutputProposal
  {
    std::string path;
    std::string extension;
    std::vector<std::string> filters;
  };
  t_OutputProposal outputProposal() const;
  // The filter patterns of a proposal, as the dialogs take them (pointing
  // into `proposal`).
  static std::vector<const char *> filterPointers(const t_OutputProposal &proposal);
  // Advances the job within the 50 ms budget, or draws its error window.
  void stepService();
  // The window of a finished job; true when one was drawn.
  bool renderServiceGUI();
  // The progress window of a running job.
  void renderProgressWindow();
  // The error window of a failed job.
  void renderErrorWindow();
  // Drops the job: a running one is cancelled first (onUserCancel), so it
  // removes what it wrote.
  void dropJob();

  // ---- Themes -----------------------------------------------------------------------
  // Finds the themes folder and lists the themes (".brss" files) in it.
  std::vector<std::string> loadImGuiStyles();
  // Applies a theme (the name is kept, and saved, even without a file).
  void setImGuiStyle(std::string name);
  const std::vector<std::string> &themes() const { return m_Themes; }
  const std::string &selectedTheme() const { return m_SelectedTheme; }
  const std::string &themesFolder() const { return m_ThemesFolder; }

  // ---- Panels ----------------------------------------------------------------------
  void makeGui(bool &run);
  void guiMenuHeader();
  void guiExtra();
  // The service selector (first on the panel's first line).
  void guiServiceSelector();
  // The measurement label of a point: " x: %s%.2f\n y: %s%.2f\n z: %s%.2f"
  // with the integer parts lined up.
  static std::string measureLabel(const LibOrn::Math::v3f &p);
  // Length of the measurement polyline, mm.
  float measuredDistance() const;
  // Window pixels (origin top left) of a scene point under the current
  // camera.
  ImVec2 getScreenCoordFrom3DPoint(const LibOrn::Math::v3f &p) const;

  // ---- Bed and screen quads -------------------------------------------------------
  void renderMachineBed();
  void renderServiceBackground();
  // Draws GL texture `texture` as a width x height rectangle whose lower left
  // corner is at (x, y), window pixels from the lower left corner.
  void drawTexturedQuadOnScreen(int texture, int x, int y, int width, int height);
  // The bed's placement and size for the selected service: false without
  // one.  `placement` maps the unit square onto the bed.
  bool bedTransform(t_Matrix &placement, float &sizeX, float &sizeY, bool &circular) const;

  // ---- Links ---------------------------------------------------------------------------
  // Opens a web address or a folder with the desktop's opener (UrlOpener.h).
  static void openLink(std::string url);
  // The address of a help page ("download", "documentation", "scripting",
  // "profiles", "parameters", "cheatsheet", "plugins") on the web host of
  // the per-user key web_host; empty without a web host.
  std::string helpLink(const std::string &key) const;
  // Page paths on the web host, by link key.
  static const std::map<std::string, std::string> s_helpLinks;
  // Settings group -> icon file in "<exe folder>/../assets/".
  static const std::map<std::string, std::string> s_groupIcons;

  typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUTex::Tex2D<LibOrn::Math::Tuple<unsigned char, 4>>>
      t_Texture;

  // Members (grouped as the operations above).
  std::map<std::string, t_Texture> m_GroupIcons; // filled by loadIcons()
  struct t_BedResources;
  std::shared_ptr<t_BedResources> m_BedResources;
  std::unique_ptr<EditingContext> m_EditingContext;
  TooltipUI m_Tooltip;
  char m_SearchText[128] = {0};
  t_DialogCallback *m_DialogCallback = nullptr; // not owned
  // Service name -> where its last run wrote: the folder of a file output,
  // a folder output itself.
  std::map<std::string, std::string> m_LastOutputFolders;
  t_Job m_Processor;
  int m_MaxNumberLayers = 0;
  bool m_HasMenuBar = true;
  float m_PanelBorderPercent = 2.0f;
  // The room the widest row of the settings panel needs beside the widest
  // label, measured from the rows drawn (keepValueColumnWidth).
  float m_ValueColumnWidth = 0.0f;
  const EnumerableSettings *m_ValueColumnSettings = nullptr; // whose rows it measures
  float m_MaxLabelWidth = 0.0f;
  int m_PanelWidth = 0;
  int m_GroupIconSize = 3;
  LibOrn::System::Time::Timeout m_HelpTimeout{5000};
  bool m_RelayoutPanel = true;
  bool m_ShowCurvedWarning = true;
  bool m_Painting = false;
  std::array<LibOrn::Math::v3f, 5> m_RatioColors;
  float m_ClipFraction = 0.0f;
  // The clipping plane's slider is being dragged (read by a job's preview).
  bool m_ClipDragging = false;
  float m_SavedCircleDiameter = -1.0f;
  t_Texture m_UpdateIcon; // through updateIcon()
  bool m_IconsLoaded = false;
  LibOrn::System::Time::Timeout m_UpdateBlinkTimeout{5000};
  LibOrn::System::Time::Every m_UpdateBlinkEvery{500};
  bool m_UpdateBlinkOn = false;
  bool m_UpdateBlinkStarted = false;
  LibOrn::Math::Tuple<float, 4> m_MeasureColor{1.0f, 1.0f, 1.0f, 1.0f};
  char m_TextBuffer[256] = {0};
  std::string m_ThemesFolder;
  std::string m_SelectedTheme = "default";
  std::vector<std::string> m_Themes;
  std::array<std::shared_ptr<FieldEditingContextUIState>, 9> m_HotKeyEditFields;
  std::vector<std::string> m_PanelGroups, m_PanelAdvancedGroups;
  bool m_ClippingPlane = false;
  bool m_SaveAfterService = false;
  bool m_ShowServicePanel = false;
  // The settings panel width measured last (0 until first measured).
  float m_PanelMeasuredWidth = 0.0f;
  // Width of the clipping-plane window in the previous frame.
  float m_ClipWindowWidth = -1.0f;
  // A run was requested in this frame (the run button or a service header).
  bool m_RunRequested = false;
  // Window rectangles of the run button and of the update notice drawn
  // last (pixels, top left and bottom right).
  ImVec2 m_RunButtonMin, m_RunButtonMax;
  ImVec2 m_UpdateButtonMin, m_UpdateButtonMax;
  // The error a job raised from start or step (shown in its error window
  // instead of its errorString).
  std::string m_JobError;
  // A message window (a file that could not be loaded, a job that could not
  // start): its title and text; no window while the text is empty.
  std::string m_MessageTitle, m_Message;
  // What makes the text anew each frame, in the language of that frame
  // (showTranslatedMessage); empty for a text given once.
  std::function<std::string()> m_MessageText;

  // Loads a model file into a brush; a file that cannot be read is reported
  // in the message window.
  void loadModel(const std::string &path, int brush);
  // Also writes the text on standard error unless `reported` says it is
  // there already.
  void showMessage(const std::string &title, const std::string &text, bool reported = false);
  // A message whose text `text` makes when it is drawn, so that it follows
  // the window's language; the caller wrote it on standard error already.
  void showTranslatedMessage(const std::string &title, std::function<std::string()> text);
  // The message window, while there is a message.
  void renderMessageWindow();
  // A centred window of `title` with `text` and a Close button (style
  // "buttonErase"); true when Close was clicked.
  static bool closableTextWindow(const std::string &title, const std::string &text);
  // The "OK" button of a pop-up (style "buttonSubmit", left edge at
  // (window width - 2 text line heights) / 2); true when clicked.
  static bool popupOkButton(const char *id);
  // Begins a modal pop-up of `title`, `widthLines` text line heights wide,
  // showing `text` wrapped; true while it is open (the caller ends it with
  // ImGui::EndPopup).
  static bool beginMessagePopup(const std::string &title, float widthLines, const std::string &text);

  // Hooks of the settings panel proper (subsystem of the settings panel):
  // the groups it shows and the panel itself.  The shell's own versions show
  // nothing beyond the header.
  virtual void serviceActiveSettingGroups(std::vector<std::string> &groups,
                                          std::vector<std::string> &advanced);
  virtual void imguiAdvancedSettings(const std::string &label, EnumerableSettings *settings,
                                     std::vector<std::string> &groups, std::vector<std::string> &advanced);
  // Widens m_ValueColumnWidth to `width` (the rows drawn less the widest
  // label) and asks for the panel's width again; another service's settings
  // start from 0.
  void keepValueColumnWidth(const EnumerableSettings *settings, float width);
  // The panel of the script's tweaks (TweakPanel.cpp).
  virtual void renderTweaks();

  // ---- Settings panel rows (SettingWidgets.cpp) -------------------------------------
  typedef LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> t_SettingPtr;
  // Visible and matching the quick search.
  bool shouldShowSetting(const t_SettingPtr &setting);
  void imguiAdvancedSetting(const t_SettingPtr &setting, const std::string &group);
  // False only when nothing was drawn (ratios of fewer than 2 components).
  bool imguiSingleSetting(const t_SettingPtr &setting);
  void imguiAdvancedSetting_could_be_edited(const t_SettingPtr &setting);
  void imguiAdvancedSetting_EditingContext_being_edited(const t_SettingPtr &setting);
  // The in-view editors the rows and tweaks open (startEditingContext);
  // m_MakeEditor, when set, builds them instead (the panel's tests observe
  // the openings with it).
  enum e_EditorKind
  {
    e_PerLayerEditor,
    e_FieldEditor,
    e_PickFrameEditor
  };
  void openSettingEditor(e_EditorKind kind, const t_SettingPtr &setting);
  void openTweakEditor(e_EditorKind kind, const LibOrn::Memory::Pointer::AutoPtr<Tweak> &tweak);
  // The kind of the open editor among those three; -1 else.
  int openEditorKind() const;
  std::function<EditingContext *(ViewUI &, e_EditorKind, const t_SettingPtr &)> m_MakeEditor;

  float m_ButtonSize = 0.0f;
  std::map<std::string, buttonStatus<false>> m_IconStatus;
  std::array<bool, 256> m_BrushColorPickerOpen{};
  std::shared_ptr<SettingSearch> m_Search;
  std::shared_ptr<TweaksUIManager<ViewUI>> m_TweaksUI;
  EditingContext *m_PanelEditor = nullptr; // the editor a row opened last (identity only)
  int m_PanelEditorKind = -1;
  // What the settings panel and the tweak window drew in the last frame:
  // the groups and the setting rows in order, and the window rectangles of
  // their buttons, icons and tweaks by identifier (read by the tests and
  // the interface's own placement).
  std::vector<std::string> m_PanelDrawnGroups, m_PanelDrawnSettings;
  std::map<std::string, std::pair<ImVec2, ImVec2>> m_ItemRects;
  void recordItem(const std::string &id)
  {
    m_ItemRects[id] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  }

private:
  // The bed's and the screen quads' programs, built on first use.
  t_BedResources &bedResources();
  // Reads the group icons and the update icon once (later calls do nothing).
  void loadIcons();
  // The update button's icon, loaded with the others on first use.
  const t_Texture &updateIcon();
  void readUserKeys();
  void writeUserKeys();
};

// The editors the view opens (EditingContextOpeners.cpp).
template <>
void ViewUI::startEditingContext<PerLayerEditingContext>(
    LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo>);
template <>
void ViewUI::startEditingContext<FieldEditingContext>(
    LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo>);
template <>
void ViewUI::startEditingContext<PickFrameEditingContext>(
    LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo>);
template <>
void ViewUI::startEditingContext<SupportPointsEditingContext>(
    LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo>);
template <>
void ViewUI::startEditingContext<PickFrameEditingContext>(LibOrn::Memory::Pointer::AutoPtr<Tweak>);
template <> void ViewUI::startEditingContext<FieldEditingContext>(LibOrn::Memory::Pointer::AutoPtr<Tweak>);
