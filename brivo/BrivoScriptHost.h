#pragma once
// The application's script host: the runtime's host plus the brush colours
// the view shows and the application's own script functions (scene queries,
// setting values, and in service mode the service functions).

#include "libcsg_context/CSGProcessingContext.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "LibOrn/Math/Tuple.h"

#include <string>
#include <vector>

struct lua_State;
class Application;
class Script;

// How the dexel engine's primitive errors (an implicit whose GLSL does not
// compile) reach the script that made the node: the script of a script
// node at the root of the scene (the view), else the script whose run is
// under way (its service jobs and measurements, Script::current).  The
// reports mark the script failed with the line that created the node.
class ScriptNodeErrors : public CSGScriptErrorHook
{
public:
  bool isScriptRoot(const t_CSGTreeHandle &root) override { return scriptOf(root) != nullptr; }
  // The report marks the script; nothing to add without one.
  void setScriptError(const t_CSGTreeHandle &) override {}
  int32_t primitiveCreationLine(const t_CSGTreeHandle &root, const t_CSGTreeHandle &node) override;
  void reportNodeError(const t_CSGTreeHandle &root, const t_CSGTreeHandle &node,
                       const std::string &text) override;

private:
  static Script *scriptOf(const t_CSGTreeHandle &root);
};

class BrivoScriptHost : public ScriptHost
{
public:
  // Registers bindLuaModuleBox always and bindLuaModuleService in service
  // mode (the application's mode is fixed before its host is made).
  // Installs its ScriptNodeErrors as the engine's script error hook.
  explicit BrivoScriptHost(Application *application);
  ~BrivoScriptHost() override;

  // Back to the default brush colours: fixed ones for brushes 0 to 4, a
  // colour per index for the others, then the loaded theme's "brushes" style.
  void setDefaultColors();
  // The built-in colour of a brush (r, g, b in 0..1), without the theme.
  static LibOrn::Math::Tuple<float, 3> defaultColor(int brush);

  Application *application() const { return m_App; }

  // Outside service mode the service functions do not exist, and Lua's
  // "attempt to call global 'run_service' (a nil value)" would leave the
  // user guessing: the error says instead that the function belongs to
  // service mode and how to run the script there.
  std::string explainLuaError(const std::string &file, const std::string &error) const override;

  static const int c_NumBrushes = 256;
  // One colour per brush index, r, g, b in 0..1; shared by every script of
  // the application and read by the view at every scene change.
  std::vector<LibOrn::Math::Tuple<float, 3>> m_BrushColors;

private:
  Application *m_App; // not owned
  ScriptNodeErrors m_NodeErrors;
};

// The application that runs the calling script (through its host); Fatal
// when the script's host is not the application's.
Application &scriptApplication(lua_State *L);
BrivoScriptHost &scriptHost(lua_State *L);

// Lua modules of the application.
void bindLuaModuleBox(lua_State *L);
void bindLuaModuleService(lua_State *L);
// The Lua names bindLuaModuleService registers.
const std::vector<std::string> &serviceFunctionNames();
// The seven forms of set_setting_value (part of bindLuaModuleBox).
void bindLuaSetSettingValue(lua_State *L);
