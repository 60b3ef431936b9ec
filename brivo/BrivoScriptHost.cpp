/*
 * Connects scripts to the application: it reports node errors on the script that made the node,
 * keeps the brush colours, registers the application's Lua modules and stores fields as service
 * settings. Script functions reach the application through scriptHost(), which starts from the
 * running script and follows its host. A field passes fieldSetting and a size check before
 * storeField changes the setting, so a refused field leaves the setting as it was.
 */
#include "brivo/BrivoScriptHost.h"

#include "brivo/Application.h"

#include "libcellular/LuaCellular.h"
#include "libcsgtree_lua/CSGTree_script.h"
#include "libcsgtree_lua/Script.h"
#include "libsynthesizer/LuaSynthesize.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Image/DistanceField.h"
#include "LibOrn/UIHelpers/StyleManager.h"

#include <algorithm>

// The script of a script node at the root goes first; with another root the script now running is
// taken, which may be null.
Script *ScriptNodeErrors::scriptOf(const t_CSGTreeHandle &root)
{
  if (const CSGTree_script *node = dynamic_cast<const CSGTree_script *>(root.raw())) {
    return node->script().raw();
  }
  return Script::current();
}

int32_t ScriptNodeErrors::primitiveCreationLine(const t_CSGTreeHandle &root, const t_CSGTreeHandle &node)
{
  const Script *script = scriptOf(root);
  if (script == nullptr || node.isNull()) {
    return -1;
  }
  // The direct lookup succeeds when the script knows this very node. A node with an empty hash
  // cannot be matched by content, so its result is final even when it is negative.
  const int32_t line = script->getPrimitiveCreationLine(node);
  const std::string key = node->hash();
  if (line >= 0 || key.empty()) {
    return line;
  }
  // A job's copy of the scene has no lines of its own: an emitted leaf of
  // the same content (the same code, for an implicit) has the line.  Walked
  // without recursion: a chain of unions may be a million deep.
  std::vector<t_CSGTreeHandle> pending;
  // The emitted nodes are grouped by brush; the search takes the roots of all brushes together.
  for (const auto &brush : script->emitted()) {
    pending.insert(pending.end(), brush.second.begin(), brush.second.end());
  }
  while (!pending.empty()) {
    const t_CSGTreeHandle n = pending.back();
    pending.pop_back();
    if (n.isNull()) {
      continue;
    }
    const int children = n->getNumChildren();
    // A leaf with the right hash but no line is passed over, since another leaf of the same
    // content may have one.
    if (children == 0 && n->hash() == key && script->getPrimitiveCreationLine(n) >= 0) {
      return script->getPrimitiveCreationLine(n);
    }
    for (int i = 0; i < children; ++i) {
      // The stack gives back the last child first, so of several equal leaves under one parent the
      // last one with a line decides.
      pending.push_back(n->getChild(unsigned(i)));
    }
  }
  return -1;
}

void ScriptNodeErrors::reportNodeError(const t_CSGTreeHandle &root, const t_CSGTreeHandle &node,
                                       const std::string &text)
{
  if (Script *script = scriptOf(root)) {
    script->reportNodeError(node, text);
  }
}

BrivoScriptHost::BrivoScriptHost(Application *application) : ScriptHost(application), m_App(application)
{
  // The hook is one static pointer shared by all hosts: the host made last receives the reports.
  CSGProcessingContext::s_ScriptErrorHook = &m_NodeErrors;
  setDefaultColors();
  registerLuaModule(bindLuaModuleCellular);
  registerLuaModule(bindLuaModuleBox);
  registerLuaModule(bindLuaModuleSynthesis);
  // A null application is accepted here and gets no service module.
  if (application != nullptr && application->serviceMode()) {
    registerLuaModule(bindLuaModuleService);
  }
}

BrivoScriptHost::~BrivoScriptHost()
{
  // Cleared only while it still points at this host's member: a host made later keeps its own
  // hook, and no pointer to a destroyed object stays behind.
  if (CSGProcessingContext::s_ScriptErrorHook == &m_NodeErrors) {
    CSGProcessingContext::s_ScriptErrorHook = nullptr;
  }
}

LibOrn::Math::Tuple<float, 3> BrivoScriptHost::defaultColor(int brush)
{
  return ServiceHost::defaultBrushColor(brush);
}

void BrivoScriptHost::setDefaultColors()
{
  m_BrushColors.resize(c_NumBrushes);
  LibOrn::UIHelpers::StyleManager &themes = LibOrn::UIHelpers::StyleManager::get();
  for (int i = 0; i < c_NumBrushes; ++i) {
    // Written before the theme is asked, so a brush the theme leaves black keeps its built-in
    // colour.
    m_BrushColors[size_t(i)] = defaultColor(i);
    // A theme may recolour any brush (but not to pure black, which means
    // "no colour given").
    ImVec4 c = themes.getColor("brushes", std::to_string(i));
    if (c.x != 0.0f || c.y != 0.0f || c.z != 0.0f) {
      m_BrushColors[size_t(i)] = LibOrn::Math::Tuple<float, 3>(c.x, c.y, c.z);
    }
  }
}

std::string BrivoScriptHost::explainLuaError(const std::string &file, const std::string &error) const
{
  if (serviceMode()) {
    return error;
  }
  for (const std::string &name : serviceFunctionNames()) {
    // The quotes around the name keep a function from matching a longer name that begins with it.
    const std::string call = "attempt to call global '" + name + "' (a nil value)";
    const size_t at = error.find(call);
    if (at != std::string::npos) {
      // Only the matched phrase is replaced; the position before it and any text after it stay.
      // For the file a.lua, "a.lua:3: attempt to call global 'run_service' (a nil value)" becomes
      // "a.lua:3: run_service is a service-mode function: run the script with Brivo -s a.lua".
      return error.substr(0, at) + name + " is a service-mode function: run the script with Brivo -s " +
             file + error.substr(at + call.size());
    }
  }
  return error;
}

BrivoScriptHost &scriptHost(lua_State *L)
{
  Script &script = ActiveScripts::running(L);
  // A host of another type and a Brivo host without an application get the same error, so callers
  // may use application() without a null test.
  auto *host = dynamic_cast<BrivoScriptHost *>(script.host().raw());
  if (host == nullptr || host->application() == nullptr) {
    throw LibOrn::Errors::Fatal("[script] this function needs the Brivo application");
  }
  return *host;
}

Application &scriptApplication(lua_State *L)
{
  return *scriptHost(L).application();
}

LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo>
Application::fieldSetting(const std::string &key, const char *who) const
{
  // With no current service settings, every key is reported as unknown.
  EnumerableSettings *settings = currentServiceSettings();
  LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> s =
      settings == nullptr ? LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo>()
                          : settings->getSetting(key);
  if (s.isNull()) {
    throw LibOrn::Errors::Fatal("[%s] unknown setting '%s'", who, key.c_str());
  }
  // Either is enough: the flag that allows a field, or a setting whose type is already a field.
  if ((s->flags & EnumerableSettings::e_CanBeField) == 0 && s->type != EnumerableSettings::e_Field) {
    throw LibOrn::Errors::Fatal("[%s] setting '%s' cannot be a field (?)", who, key.c_str());
  }
  return s;
}

void Application::storeField(EnumerableSettings::t_setting_nfo &setting,
                             const EnumerableSettings::t_Field &field,
                             const LibOrn::Geometry::AAB<3, float> &boxMM)
{
  // The keyed values go first, so the setting does not hold them beside the new field.
  setting.key_values.clear();
  setting.editRare().field = field;
  setting.editRare().field_box_mm = boxMM;
  setting.set_by_script = true;
}

void Application::storeFieldSetting(const std::string &name, int sx, int sy, int sz, int channels,
                                    const std::vector<uint8_t> &texels, const float boxMin[3],
                                    const float boxMax[3])
{
  LibOrn::Memory::Pointer::AutoPtr<EnumerableSettings::t_setting_nfo> s =
      fieldSetting(name, "lua_set_setting_value_field");
  // Negative sizes become 0 and are refused below with the empty ones. The product is taken in 64
  // bits: 2048 x 2048 x 2048 is 8589934592, too large for 32.
  const uint64_t cells = uint64_t(std::max(sx, 0)) * uint64_t(std::max(sy, 0)) * uint64_t(std::max(sz, 0));
  // The byte count must match exactly: 2 x 2 x 2 texels of 3 channels need 24 bytes. This check is
  // what keeps the reads in the copy loop inside `texels`.
  if (cells == 0 || channels < 1 || texels.size() != cells * uint64_t(channels)) {
    throw LibOrn::Errors::Fatal(
        "[lua_set_setting_value_field] field of setting '%s' is %d x %d x %d texels of %d "
        "bytes, but %zu bytes are given",
        name.c_str(), sx, sy, sz, channels, texels.size());
  }
  EnumerableSettings::t_Field field;
  field.allocate(uint32_t(sx), uint32_t(sy), uint32_t(sz));
  for (uint64_t i = 0; i < cells; ++i) {
    auto &cell = field.raw()[i];
    for (int c = 0; c < 4; ++c) {
      // Four components are written per cell: missing channels become 0 and channels past the
      // fourth are dropped. With 3 channels, cell 1 takes bytes 3, 4 and 5, then a 0.
      cell[c] = c < channels ? texels[i * uint64_t(channels) + uint64_t(c)] : 0;
    }
  }
  storeField(*s, field,
             LibOrn::Geometry::AAB<3, float>(LibOrn::Math::v3f(boxMin[0], boxMin[1], boxMin[2]),
                                             LibOrn::Math::v3f(boxMax[0], boxMax[1], boxMax[2])));
}
