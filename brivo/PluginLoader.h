#pragma once
// Start-up's plug-in loader: finds the plug-in libraries, decides which may
// run, opens them, checks their interface version, initialises them with the
// application's environment and registers them by name; at shutdown disposes
// of them all, then destroys each and closes its library.
//
// Where plug-ins come from.  Two folders named "brivo-plugins" are looked at,
// never one relative to the working folder: the one beside the program
// ("<exe folder>/../brivo-plugins", the installation, holding the plug-ins
// that ship with Brivo) and the one in the per-user folder.  Unless the
// per-user key use_plugins is on, only the official plug-ins load: a library
// of the installation folder whose file name is an official one is opened,
// and it must then report that plug-in's identifier.  Nothing else is opened
// (opening a library runs its code).  With use_plugins on, every ".so" of both
// folders is opened, the installation's first.
//
// Plug-ins that crash or hang.  PluginStartGuard records each library's
// start in the per-user folder while its code runs (service mode, which
// writes nothing there, only honours the list): a library that an earlier
// process never finished starting (it crashed, or was stopped) is reported
// and disabled ("disabled_plugins.txt" there; deleting its line enables it
// again), and a start that lasts past the start bound is reported while
// start-up waits for it.
//
// Main thread only, at start-up and at shutdown, with the window's OpenGL
// and ImGui contexts current.

#include "BrivoInterface/IPlugin.h"
#include "BrivoInterface/PluginEnvironments.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The platform loader.  openLibrary: lazy binding, deep binding (the library
// resolves its own symbols first, so each plug-in uses its own copies of the
// interface library, the base library, ImGui and the extension loader); null
// on failure, getPluginLoadError then says why.
void *openLibrary(const std::string &path);
void closeLibrary(void *handle);
// The symbol, or null.
void *getPluginFunction(void *handle, const char *name);
std::string getPluginLoadError();

class PluginStartGuard;

class DynamicLinker
{
public:
  // An official plug-in: its identifier and the file name of its library in
  // the installation folder.
  struct t_OfficialPlugin
  {
    std::string guid;
    std::string library;
  };

  // appFolder: the per-user folder (empty: none).  programFolder: the folder
  // holding "brivo-plugins" beside the program, by default "<exe folder>/..".
  // The loader owns the environment and sets its ImGui context to the
  // current one.
  DynamicLinker(const std::string &appFolder, std::unique_ptr<BrivoInterface::IPluginEnvironment> environment,
                const std::string &programFolder = std::string());
  // Disposes of every plug-in (name order), then destroys each and closes
  // its library (name order), then deletes the environment.
  ~DynamicLinker();
  DynamicLinker(const DynamicLinker &) = delete;
  DynamicLinker &operator=(const DynamicLinker &) = delete;

  // Loads the plug-ins that may run (see above).  True when a plug-in folder
  // exists, whatever was loaded from it.  Each rejected library is reported
  // and closed; loading goes on with the next.
  bool loadPlugins(bool usePlugins);

  // The folders looked at, in order: installation, per-user.
  std::vector<std::string> pluginFolders() const;

  // Registered plug-ins by name (never null), in name order.
  const std::map<std::string, BrivoInterface::IPlugin *> &plugins() const { return m_Plugins; }
  BrivoInterface::IPluginEnvironment *environment() const { return m_Environment.get(); }

  // Replaces the official list (tests).
  void setOfficialPlugins(const std::vector<t_OfficialPlugin> &official) { m_Official = official; }
  // How long one library's start may last before it is reported (> 0);
  // s_StartBound by default.
  void setStartBound(std::chrono::milliseconds bound) { m_StartBound = bound; }
  static const std::chrono::milliseconds s_StartBound; // 10 s
  // Whether the starts are recorded in the per-user folder (true by
  // default); service mode writes nothing there, so it only reads which
  // libraries are disabled.
  void setRecordStarts(bool record) { m_RecordStarts = record; }

  static const char *const s_PluginFolder; // "brivo-plugins"
  // The identifiers of the official plug-ins; the variable-width contouring
  // infiller carries the first.
  static const char *const s_OfficialPluginGUIDs[3];
  // The official identifiers with their library file names.
  static std::vector<t_OfficialPlugin> defaultOfficialPlugins();

private:
  // Opens, checks, initialises and registers one library; `official` is the
  // entry its file name matched (null with use_plugins on).
  void loadLibrary(const std::string &path, const t_OfficialPlugin *official, PluginStartGuard &guard);
  // Destroys an object through its library's destroyPlugin and closes the
  // library; `what` names the caller in the message of a missing entry point.
  void destroyAndClose(BrivoInterface::IPlugin *plugin, void *library, const std::string &label,
                       const char *what);
  const t_OfficialPlugin *officialEntry(const std::string &fileName) const;

  std::string m_AppFolder;
  std::string m_ProgramFolder;
  std::unique_ptr<BrivoInterface::IPluginEnvironment> m_Environment;
  std::map<std::string, BrivoInterface::IPlugin *> m_Plugins;
  std::map<std::string, void *> m_Libraries;
  std::vector<t_OfficialPlugin> m_Official;
  std::chrono::milliseconds m_StartBound;
  bool m_RecordStarts = true;
};
