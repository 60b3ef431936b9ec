#pragma once
// Start-up's plug-in loader and the environment handed to plug-ins.  This
// build ships no plug-in interface yet: the loader looks for nothing and
// registers nothing, so every plug-in hook keeps its built-in default.  The
// names and the ownership follow the full loader, which replaces this one.

#include <map>
#include <memory>
#include <string>

class Localization;
class ScriptHost;

namespace BrivoInterface {
class IPlugin;

// What a plug-in receives when it is initialised; every environment derives
// virtually from it.
class IPluginEnvironment
{
public:
  virtual ~IPluginEnvironment() {}
  void *m_ImGuiContext = nullptr; // the host's ImGui context
};
} // namespace BrivoInterface

class ILocalizationEnvironment : public virtual BrivoInterface::IPluginEnvironment
{
public:
  Localization *m_Localization = nullptr; // not owned
};

class ILuaEnvironment : public virtual BrivoInterface::IPluginEnvironment
{
public:
  ScriptHost *m_ScriptHost = nullptr; // not owned
};

class IImGuiEnvironment : public virtual BrivoInterface::IPluginEnvironment
{
public:
  void *m_ImGuiContext = nullptr;
};

class IApplicationEnvironment : public ILocalizationEnvironment, public ILuaEnvironment, public IImGuiEnvironment
{
};

class DynamicLinker
{
public:
  // `appFolder`: the per-user folder; the loader owns the environment.
  DynamicLinker(const std::string &appFolder, std::unique_ptr<BrivoInterface::IPluginEnvironment> environment);
  ~DynamicLinker();
  DynamicLinker(const DynamicLinker &) = delete;
  DynamicLinker &operator=(const DynamicLinker &) = delete;

  // True when a plug-in folder was found.  This build has no plug-in
  // interface, so it finds none and loads nothing (false).
  bool loadPlugins(bool usePlugins);

  // Registered plug-ins by name (always empty in this build).
  const std::map<std::string, BrivoInterface::IPlugin *> &plugins() const { return m_Plugins; }
  BrivoInterface::IPluginEnvironment *environment() const { return m_Environment.get(); }

  static const char *const s_PluginFolder; // "brivo-plugins"

private:
  std::string m_AppFolder;
  std::unique_ptr<BrivoInterface::IPluginEnvironment> m_Environment;
  std::map<std::string, BrivoInterface::IPlugin *> m_Plugins;
  std::map<std::string, void *> m_Libraries;
};
