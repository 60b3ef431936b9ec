#pragma once
// What a service and its job may use of the program that runs them.  The
// application implements it; services and jobs never see the application
// itself, so the service libraries sit below it.  A null host is allowed
// everywhere a service takes one: the job then runs without per-user
// values, view or dialogs (tests run jobs that way).  Translations are not
// the host's: every text goes through tr() (Localization.h), the one
// translation of the program.
//
// Everything is called on the main thread, which owns the OpenGL context.

#include "libcore/EnumerableSettings.h"
#include "libcsgtree/CSGTree.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/DHAutoPtr.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Environment;

class ServiceHost : public ScriptHostApplication
{
public:
  typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
  typedef LibOrn::Image::Image_generic<unsigned char, 3> t_RGBImage;

  // The camera of the 3D view as a service's preview draws over it.
  struct t_ViewCamera
  {
    t_Matrix view;
    t_Matrix projection;
    std::pair<float, float> zNearFar; // of the current scene, view space
    bool mouseDown = false;           // a button is held over the view
    bool clippingDrag = false;        // the clipping plane's slider is being dragged
    int windowWidth = -1;             // pixels; -1 before the first frame
    int windowHeight = -1;
  };

  ~ServiceHost() override = default;

  // The per-user environment (stored values, the current file's name); null
  // before start-up made it.
  virtual Environment *environment() const = 0;
  // The root of the scene the script emitted; may be empty.
  virtual LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> sceneRoot() const = 0;

  // ---- The 3D view ------------------------------------------------------------
  // False without a view (early in start-up, in some tests).
  virtual bool hasView() const = 0;
  // The view's camera; the default camera without a view.
  virtual t_ViewCamera viewCamera() const = 0;
  // True when the view has measured no scene (nothing to slice).
  virtual bool sceneBoxEmpty() const = 0;
  // The scene as the view shows it, rendered off-screen at width x height
  // pixels; null without a view.
  virtual std::shared_ptr<t_RGBImage> previewImage(unsigned width, unsigned height) = 0;
  // Shows or hides the pointer over the view; nothing without a view.
  virtual void showCursor(bool show) = 0;
  // Side in pixels of the square arrow buttons of a job's window (one and a
  // half text line heights of the interface); 0 without a view.
  virtual float viewButtonSize() const { return 0.0f; }
  // The five colours (r, g, b in 0..1: 15 floats) that stand for the
  // components of a mixing ratio in the view, owned by the view and alive
  // as long as it; null without a view.
  virtual const float *mixingRatioColors() const { return nullptr; }

  // The in-view editors a service's buttons open on one of its settings.
  enum e_SettingEditor
  {
    e_PerLayerEditor,     // per-height values (a per-layer setting)
    e_FieldEditor,        // the painted 3D field
    e_PickFrameEditor,    // a frame picked on the surface (e_Frame)
    e_SupportPointsEditor // the overhang points (e_OverhangPoints)
  };
  // Opens that editor in the view on `setting`; false when none opened (no
  // view, or a scene with errors).
  virtual bool
  openSettingEditor(e_SettingEditor kind,
                    const LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> &setting)
  {
    return false;
  }
  // Shows a message to the user in the view (nothing without a view), and
  // on the error stream unless `reported` says it is there already.
  virtual void showViewMessage(const std::string &title, const std::string &text, bool reported) {}

  // ---- Program state ------------------------------------------------------------
  // The program's version ("2.5.3").
  virtual std::string version() const = 0;
  // Name of the per-user settings file under the per-user folder.
  virtual std::string settingsFileName() const = 0;
  // A further name handed to the filament settings (empty by default).
  virtual std::string filamentMetricsName() const = 0;
  // The mesh or script file last loaded from the interface; empty if none.
  virtual std::string lastModelPath() const = 0;
  // Where the outputs of the current scene are proposed, and after what
  // they are named: beside the mesh loaded last and after its file name,
  // extension kept ("bracket.stl", so that the outputs of bracket.stl and
  // bracket.obj differ), else beside the current script and after its name
  // without extension ("cube" for cube.lua).  A bare name's folder is the
  // working folder.  The scene script made of loaded meshes never names an
  // output: its folder is the program's own.  The name is empty when
  // nothing is loaded.
  std::string outputFolder() const;
  std::string outputName() const;
  // Whether scripts of this run may use Lua's io and os libraries.
  virtual bool allowIoOs() const = 0;
  // Output formats are limited to the freely documented ones.
  virtual bool restrictedFunctionality() const = 0;
  // The colour (r, g, b in 0..1) the scene shows brush `brush` in.
  virtual LibOrn::Math::Tuple<float, 3> brushColor(int brush) const = 0;
  // The built-in colour of a brush, before any theme: fixed ones for brushes
  // 0 to 4, a colour per index for the others.
  static LibOrn::Math::Tuple<float, 3> defaultBrushColor(int brush);

  // ---- Dialogs --------------------------------------------------------------------
  // Modal: each returns the chosen path, empty when the user cancelled or
  // no dialog exists.  `patterns`: glob patterns ("*.png"); none shows
  // every file.  `path`: the file or folder the dialog starts at.
  virtual std::string openFileDialog(const std::string &title, const std::string &path,
                                     const std::vector<std::string> &patterns) = 0;
  // `check`: why the save may not take a name (in the interface language),
  // empty when it may; the window's own prompt asks it before it makes a
  // folder for the name and keeps the prompt open with the reason, while
  // the desktop's dialog gives its answer unchecked (the caller checks it
  // again).  An empty function takes every name.
  typedef std::function<std::string(const std::string &path)> t_NameCheck;
  virtual std::string saveFileDialog(const std::string &title, const std::string &path,
                                     const std::vector<std::string> &patterns, const t_NameCheck &check) = 0;
  std::string saveFileDialog(const std::string &title, const std::string &path,
                             const std::vector<std::string> &patterns)
  {
    return saveFileDialog(title, path, patterns, t_NameCheck());
  }
  virtual std::string selectFolderDialog(const std::string &title, const std::string &start) = 0;
  // Asks before an output replaces the earlier stack of slices at `path`
  // (ApplicationService::replacedOutput): true to replace it; false when
  // the user declined or no dialog exists.
  virtual bool replaceStackDialog(const std::string &path) = 0;
};
