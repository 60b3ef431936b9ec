#pragma once
// The slicer application: names the window, builds the services of the
// registry, gives the filament job the program's own previewer, and turns
// opened files into the scene.  A Lua file is the scene itself; a mesh
// file goes into one of eight model slots, and the scene is a generated Lua
// scene script that loads, orients, scales (and optionally passes through an
// effect script) every slot's mesh into the brush of its slot.

#include "brivo/Application.h"

#include <array>
#include <ctime>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

class CSGTree_script;

class BrivoSlicerApplication : public Application
{
public:
  struct t_EffectScript
  {
    std::string path;
    std::map<std::string, std::string> names;        // by language code
    std::map<std::string, std::string> descriptions; // by language code
  };
  // rotate(a, b, c) and scale(s) of a slot in the scene script.
  typedef std::array<float, 4> t_Transform;

  BrivoSlicerApplication();
  // Removes this run's scene script file (when it still is the one it wrote).
  ~BrivoSlicerApplication() override;

  AutoPtr<View> createView() override;
  // A window "Brivo-slicer 2.5.3" (hidden 256 x 256 in service mode); prints
  // the OpenGL version, profile and forward compatibility; lists the effects.
  void createGraphicsContext(int &width, int &height) override;
  // Every service of the registry (ServiceRegistry::global(): the five
  // "FilamentSlicer", "DLPSlicer", "SVGSlicer", "LaserCutSlicer",
  // "MeshExportService"), in its order.  Service mode builds the one the
  // plug-ins bind to at once and the others on first use.
  void createServices() override;
  bool servicesBuildAside() const override { return true; }
  void dispose() override;
  // A mesh goes into slot `brush` (0..7; any other slot is refused with a
  // message and nothing is loaded) and reaches the scene through the scene
  // script; any other file empties every slot and is loaded as it is.
  DHAutoPtr<CSGTree> loadFile(std::string path, bool *isMesh, int brush) override;
  // The scene script's node: in service mode it runs the text from memory.
  DHAutoPtr<CSGTree> createScriptNode(const std::string &path) override;

  // This run's scene script, in the per-user folder.  In the window the
  // file it wrote: the first of "slicer_<start time>.lua",
  // "slicer_<start time>_<pid>.lua", "slicer_<start time>_<pid>_<n>.lua"
  // (n from 2) that nothing bore, so that no other run ever holds it; before
  // the first write, the first of these names.  In service mode only the
  // name of the scene: its text lives in memory and nothing is written.
  std::string scriptFile() const;
  // Rewrites the scene script whole: a fresh temporary file beside it (a
  // name no one else holds, made exclusively, never through a link), then
  // renamed onto a free name the first time, later only onto this run's own
  // file.  False, with "Cannnot write script!" and the reason, when it
  // cannot; the previous file is then kept, and a file of that name that is
  // not the one this run wrote (a link, another run's script) is never
  // replaced.  In service mode the scene's text is renewed in memory.
  bool writeScript();
  // The scene script text of the current slots, transforms and effect.
  std::string sceneScriptText() const;
  // While the scene script is in use: gives every slot this transform and
  // rewrites the script.
  void setTransform(float a, float b, float c, float s, int brush);
  // While the scene script is in use: selects effect `index` (-1: none).
  void addEffect(int index);
  void clearBrushes(bool rewrite);

  bool effectsPath(std::string &out) const;
  void loadEffectsList(std::vector<t_EffectScript> &effects) const;
  // Reads name_<language> and description_<language> of an effect file,
  // falling back on name_en / description_en, then "No name" / "No
  // description".  The file runs in a bare Lua state with an instruction
  // budget, so a broken effect cannot hang start-up.
  static void localizedNameAndDescriptionFromScript(const std::string &path, const std::string &language,
                                                    std::string &name, std::string &description);

  const std::vector<std::string> &modelPaths() const { return m_ModelPaths; }
  const std::vector<t_EffectScript> &effects() const { return m_Effects; }
  bool sceneScriptInUse() const { return m_SceneScriptInUse; }

  // A Lua string literal of `text` that reads back as exactly the same bytes.
  static std::string luaQuote(const std::string &text);

  static const int c_NumSlots = 8;
  // Names tried for the window's scene script (sceneFileName).
  static const int c_SceneFileAttempts = 100;

private:
  // The file this run's scene script holds, as the run last wrote it: its
  // identity, and its time and size (a file made after it was removed may
  // take its inode).
  struct t_OwnFile
  {
    std::string path; // empty until the first write
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified = {0, 0};
    off_t size = 0;
  };
  // Whether `m_SceneFile` still names the file this run wrote.
  bool holdsOwnSceneFile() const;
  std::string sceneFileName(int attempt) const;

  int m_NumSlots = c_NumSlots;
  int32_t m_StartTime;
  std::vector<std::string> m_ModelPaths;
  bool m_SceneScriptInUse = false;
  t_OwnFile m_SceneFile; // dispose removes only this
  std::vector<t_EffectScript> m_Effects;
  std::vector<t_Transform> m_Transforms;
  int m_SelectedEffect = -1;
  LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_script> m_CurrentScript;
};
