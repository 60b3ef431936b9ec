/*
 * Takes each plug-in library from a file on disk to a registered, initialised object, and back
 * again at shutdown. loadPlugins chooses the candidates and loadLibrary runs the steps on one of
 * them; a failed step releases what the earlier ones obtained, and only a library that passes them
 * all is registered. The object and its library handle are stored in two maps under the same name,
 * and these must stay in step because destroying the object needs its library's code.
 */
#include "brivo/PluginLoader.h"

#include "brivo/PluginStartGuard.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Application.h"
#include "LibOrn/System/File.h"

#include <imgui.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <exception>
#include <iostream>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;
using LibOrn::CppHelpers::Console::yellow;

const char *const DynamicLinker::s_PluginFolder = "brivo-plugins";
const char *const DynamicLinker::s_OfficialPluginGUIDs[3] = {"3F2B8E6A-1C4D-4E7B-9A05-6D8C2E1F4B73",
                                                             "A7D05C19-58E2-4B36-8F41-0C9E7B2D6A58",
                                                             "5E91B4F2-07AD-4C83-B6E5-29F8D1C30A4E"};
const std::chrono::milliseconds DynamicLinker::s_StartBound(10000);

void *openLibrary(const std::string &path)
{
  // With lazy binding a missing function shows up at its first call, not as a failure here.
  return dlopen(path.c_str(), RTLD_LAZY | RTLD_DEEPBIND);
}

void closeLibrary(void *handle)
{
  if (handle != nullptr) {
    dlclose(handle);
  }
}

void *getPluginFunction(void *handle, const char *name)
{
  return dlsym(handle, name);
}

std::string getPluginLoadError()
{
  // dlerror clears its message when read, so this gives the reason once only and must be called
  // right after the failed call, before another dl function.
  const char *e = dlerror();
  return e != nullptr ? std::string(e) : std::string();
}

namespace {

bool pluginFolderExists(const std::string &path)
{
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string extensionOf(const std::string &fileName)
{
  // Only the part after the last dot counts: "libA.1.so" gives "so", but "libA.so.1" gives "1" and
  // is therefore passed over by loadPlugins.
  size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

template <class F> F pluginFunction(void *library, const char *name)
{
  return reinterpret_cast<F>(getPluginFunction(library, name));
}

// Runs plug-in code; an exception it raises is reported (naming the library)
// and answers false, so one broken plug-in never stops start-up or shutdown.
template <class F> bool guarded(const std::string &label, const char *stage, F f)
{
  // Only C++ exceptions are caught; a crash inside f still ends the process, which is the case the
  // start records cover.
  try {
    f();
    return true;
  } catch (const LibOrn::Errors::Fatal &e) {
    std::cerr << red << "[DynamicLinker] plugin '" << label << "' failed in " << stage << ": " << e.message()
              << std::endl
              << gray;
  } catch (const std::exception &e) {
    std::cerr << red << "[DynamicLinker] plugin '" << label << "' failed in " << stage << ": " << e.what()
              << std::endl
              << gray;
  } catch (...) {
    std::cerr << red << "[DynamicLinker] plugin '" << label << "' failed in " << stage << std::endl << gray;
  }
  return false;
}

} // namespace

std::vector<DynamicLinker::t_OfficialPlugin> DynamicLinker::defaultOfficialPlugins()
{
  // The previewer plug-ins carry no identifier: they are not official and
  // load only with use_plugins on, so their libraries are not listed (a
  // listed library is opened, running its code, before its identifier is
  // checked).
  return {{s_OfficialPluginGUIDs[0], "PluginBeadInfiller.so"}};
}

DynamicLinker::DynamicLinker(const std::string &appFolder,
                             std::unique_ptr<BrivoInterface::IPluginEnvironment> environment,
                             const std::string &programFolder)
    : m_AppFolder(appFolder), m_ProgramFolder(programFolder), m_Environment(std::move(environment)),
      m_Official(defaultOfficialPlugins()), m_StartBound(s_StartBound)
{
  if (m_ProgramFolder.empty()) {
    // The ".." is appended without a separator, so executablePath has to end with one:
    // "/opt/brivo/bin/" gives "/opt/brivo/bin/..", and the plug-in folder is then looked up beside
    // "bin".
    m_ProgramFolder = std::string(LibOrn::System::Application::executablePath()) + "..";
  }
  if (m_Environment) {
    // Deep binding gives each plug-in its own copy of ImGui with its own current context, so the
    // application's context has to be handed over. It must exist before the loader is constructed.
    m_Environment->m_ImGuiContext = ImGui::GetCurrentContext();
  }
}

DynamicLinker::~DynamicLinker()
{
  // Every plug-in is disposed of before the first is destroyed: a dispose
  // may still use other plug-ins.
  for (auto &p : m_Plugins) {
    // An exception leaving a destructor would terminate the program, hence the guarded call even
    // at shutdown.
    guarded(p.first, "dispose", [&]() { p.second->dispose(); });
  }
  for (auto &l : m_Libraries) {
    // Both maps hold the same names, so the lookup finds the object that came from this library.
    destroyAndClose(m_Plugins[l.first], l.second, l.first, "[DynamicLinker::~DynamicLinker]");
  }
  m_Plugins.clear();
  m_Libraries.clear();
  // Released last: the plug-ins received a reference to the environment in initialize and may use
  // it until they are destroyed.
  m_Environment.reset();
}

std::vector<std::string> DynamicLinker::pluginFolders() const
{
  std::vector<std::string> folders = {m_ProgramFolder + "/" + s_PluginFolder};
  if (!m_AppFolder.empty()) {
    folders.push_back(m_AppFolder + "/" + s_PluginFolder);
  }
  return folders;
}

// The file name must match exactly, including case. The result points into m_Official, so it is
// valid only until setOfficialPlugins replaces the list.
const DynamicLinker::t_OfficialPlugin *DynamicLinker::officialEntry(const std::string &fileName) const
{
  for (const t_OfficialPlugin &o : m_Official) {
    if (o.library == fileName) {
      return &o;
    }
  }
  return nullptr;
}

bool DynamicLinker::loadPlugins(bool usePlugins)
{
  PluginStartGuard guard(m_AppFolder, m_StartBound, m_RecordStarts);
  // Must come before the first library is opened; otherwise one that crashed the previous process
  // would be run again before it is disabled.
  guard.reviewEarlierStarts();
  bool found = false;
  const std::vector<std::string> folders = pluginFolders();
  for (size_t f = 0; f < folders.size(); ++f) {
    const std::string &folder = folders[f];
    if (!pluginFolderExists(folder)) {
      continue;
    }
    found = true;
    // Relies on pluginFolders putting the installation folder first.
    const bool installation = f == 0;
    if (!usePlugins && !installation) {
      continue; // only official plug-ins, and they ship with the program
    }
    std::vector<std::string> files;
    LibOrn::System::File::listFiles((folder + "/").c_str(), files, std::nothrow);
    for (const std::string &file : files) {
      if (extensionOf(file) != "so") {
        continue;
      }
      const std::string path = folder + "/" + file;
      std::cout << path << std::endl;
      // Stays null with use_plugins on, which makes loadLibrary skip the identifier check.
      const t_OfficialPlugin *official = nullptr;
      if (!usePlugins) {
        official = officialEntry(file);
        if (official == nullptr) {
          continue; // never opened: not an official plug-in
        }
      }
      // Tested after the official filter, so a library that would not be opened anyway is not
      // reported as disabled. The path is the same string that loadLibrary passes to the guard.
      if (guard.isDisabled(path)) {
        std::cerr << yellow << "[DynamicLinker] plugin '" << path
                  << "' is disabled and was not loaded; to enable it again, delete its line from '"
                  << guard.disabledListFile() << "'" << std::endl
                  << gray;
        continue;
      }
      loadLibrary(path, official, guard);
    }
  }
  return found;
}

void DynamicLinker::destroyAndClose(BrivoInterface::IPlugin *plugin, void *library, const std::string &label,
                                    const char *what)
{
  // The object is destroyed by the library that created it, and the library is closed only
  // afterwards, because the code of its destructor is unmapped with it.
  auto destroy = pluginFunction<t_DestroyPluginFunction>(library, "destroyPlugin");
  if (destroy != nullptr) {
    guarded(label, "destroyPlugin", [&]() { destroy(plugin); });
  } else {
    std::cerr << red << what << " plugin '" << label
              << "' has no 'destroyPlugin' external function, plugin will not be destroyed!" << std::endl
              << gray;
  }
  closeLibrary(library);
}

void DynamicLinker::loadLibrary(const std::string &path, const t_OfficialPlugin *official,
                                PluginStartGuard &guard)
{
  // Every call into the library is recorded before it runs; the record
  // ends however this returns.
  struct t_Started
  {
    PluginStartGuard &guard;
    ~t_Started() { guard.finished(); }
  } started{guard};
  const auto runs = [&](const char *step) { guard.enter(path, step); };
  // Recorded before the library is opened, since its static initialisers already run inside
  // dlopen.
  runs("the initialisers of its library");
  void *library = openLibrary(path);
  if (library == nullptr) {
    std::cerr << red << "[DynamicLinker::loadPlugins] could not load plugin '" << path
              << "' Error: " << getPluginLoadError() << std::endl
              << gray;
    return;
  }
  auto create = pluginFunction<t_CreatePluginFunction>(library, "createPlugin");
  if (create == nullptr) {
    std::cerr << red << "[DynamicLinker::loadPlugins] plugin '" << path
              << "' has no 'createPlugin' symbol exported, will be ignored!" << std::endl
              << gray;
    closeLibrary(library);
    return;
  }
  BrivoInterface::IPlugin *plugin = nullptr;
  runs("createPlugin");
  // A null result is handled like an exception: there is no object to destroy, so the library is
  // just closed.
  if (!guarded(path, "createPlugin", [&]() { plugin = create(); }) || plugin == nullptr) {
    closeLibrary(library);
    return;
  }
  // Only a warning: the plug-in still loads, and destroyAndClose repeats the message when its turn
  // comes.
  if (getPluginFunction(library, "destroyPlugin") == nullptr) {
    std::cerr << red << "[DynamicLinker::loadPlugins] plugin '" << path
              << "' has no 'destroyPlugin' external function, plugin will not be destroyed!" << std::endl
              << gray;
  }
  const char *const loadTag = "[DynamicLinker::loadPlugins]";
  // Checked before guid, initialize or name is called: with another interface version the virtual
  // functions may be laid out differently, and such calls could reach the wrong code.
  if (plugin->interfaceVersion() != BrivoInterface::InterfaceVersion) {
    std::cerr << red << "[DynamicLinker::loadPlugins] plugin '" << path
              << "' does not match the brivo-interface library used by Brivo, will be ignored." << std::endl
              << gray;
    std::cerr << red << "[DynamicLinker::loadPlugins] Version expected: " << BrivoInterface::InterfaceVersion
              << std::endl
              << gray;
    std::cerr << red << "[DynamicLinker::loadPlugins] Version used un plugin: " << plugin->interfaceVersion()
              << std::endl
              << gray;
    runs("destroyPlugin");
    destroyAndClose(plugin, library, path, loadTag);
    return;
  }
  if (official != nullptr) {
    std::string guid;
    runs("guid");
    // A matching file name is not enough: a "PluginBeadInfiller.so" that reports another
    // identifier is destroyed before initialize is reached. If guid throws, the comparison is
    // skipped and the library rejected.
    if (!guarded(path, "guid", [&]() { guid = plugin->guid(); }) || guid != official->guid) {
      runs("destroyPlugin");
      destroyAndClose(plugin, library, path, loadTag);
      return;
    }
  }
  // Remains false when initialize throws, so an exception and a refusal take the same path. That
  // path does not call dispose, because the plug-in was never initialised.
  bool initialized = false;
  runs("initialize");
  guarded(path, "initialize", [&]() { initialized = plugin->initialize(*m_Environment); });
  if (!initialized) {
    std::cerr << red << "[DynamicLinker::loadModules] plugin '" << path << "' failed to initialize properly"
              << std::endl
              << gray;
    runs("destroyPlugin");
    destroyAndClose(plugin, library, path, loadTag);
    return;
  }
  std::string name;
  runs("name");
  if (!guarded(path, "name", [&]() { name = plugin->name(); })) {
    // Unlike the earlier failures, this one comes after a successful initialize, so dispose has to
    // run before the object is destroyed.
    runs("dispose");
    guarded(path, "dispose", [&]() { plugin->dispose(); });
    runs("destroyPlugin");
    destroyAndClose(plugin, library, path, loadTag);
    return;
  }
  // This library's start is over; what follows is another library's code.
  guard.finished();
  // A second plug-in of one name takes the first one's place; the first is
  // disposed of, destroyed and closed rather than left running unreachable.
  auto previous = m_Plugins.find(name);
  // The newcomer is already initialised here, so both plug-ins are alive until the first is
  // disposed of. As the installation folder is read first, a per-user plug-in replaces an
  // installed one of the same name.
  if (previous != m_Plugins.end()) {
    guarded(name, "dispose", [&]() { previous->second->dispose(); });
    destroyAndClose(previous->second, m_Libraries[name], name, "[DynamicLinker::loadPlugins]");
  }
  // Both maps are written together, overwriting the entries of a replaced plug-in, whose pointer
  // and handle are no longer valid.
  m_Plugins[name] = plugin;
  m_Libraries[name] = library;
}
