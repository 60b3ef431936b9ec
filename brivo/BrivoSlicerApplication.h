#pragma once
// The slicer application: names the window, builds the services of the
// registry, gives the filament job the program's own previewer, and turns
// opened files into the scene.  A Lua file is the scene itself; a mesh
// file goes into one of eight model slots, and the scene is a generated Lua
// scene script that loads, orients, scales (and optionally passes through an
// effect script) every slot's mesh into the brush of its slot.

#include "brivo/Application.h"

#include <array>
#include <map>
#include <string>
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
  // Removes this run's scene script file.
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

  // Environment::getAppDataPath() + "/slicer_<start time>.lua".
  std::string scriptFile() const;
  // Rewrites the scene script whole (temporary file, then rename);
  // "Cannnot write script!" when it cannot, keeping the previous file.
  void writeScript();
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

private:
  int m_NumSlots = c_NumSlots;
  int32_t m_StartTime;
  std::vector<std::string> m_ModelPaths;
  bool m_SceneScriptInUse = false;
  bool m_WroteScript = false; // dispose removes only a scene script of this run
  std::vector<t_EffectScript> m_Effects;
  std::vector<t_Transform> m_Transforms;
  int m_SelectedEffect = -1;
  LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_script> m_CurrentScript;
};
