/*
 * Turns the models loaded into brush slots into one generated Lua scene and keeps that scene
 * current. loadFile, setTransform and addEffect change the slot state, sceneScriptText turns this
 * state into a script, and writeScript puts it in a file or, in service mode, into the script node
 * in memory. m_SceneScriptInUse tells whether the generated scene or a file opened by the user is
 * shown, and the edits do nothing in the second case. m_SceneFile remembers the identity of the
 * file written, so that a file of another run is neither replaced nor removed. Effects come from a
 * folder of Lua files whose names and descriptions are read by running them.
 */
#include "brivo/BrivoSlicerApplication.h"

#include "brivo/BrivoSlicerView.h"
#include "brivo/View.h"

#include "libcsg/CSGTreeDexelDistanceField.h"
#include "libfdm/PathsPreviewers/FilamentSlicerPreviewer.h"
#include "libservices/ServiceRegistry.h"

#include "libcsgtree_lua/CSGTree_script.h"
#include "libcsgtree_lua/Script.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"
#include "LibOrn/System/Application.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/FileReplace.h"
#include "LibOrn/System/StlHelpers.h"
#include "LibOrn/UIHelpers/SimpleUI.h"
#include "vorl/vorl.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::red;

namespace {

// Six significant digits at most, without trailing zeros: 1.0 gives "1" and 0.1 gives "0.1".
std::string formatG(float v)
{
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%g", double(v));
  return buf;
}

// Ends a run that executes too many instructions (effect files are read at
// start-up, and must not hang it).
void effectBudgetHook(lua_State *L, lua_Debug *)
{
  // luaL_error does not return: it unwinds to the protected call around the effect's code. Globals
  // set before that point can still be read.
  luaL_error(L, "instruction budget exceeded");
}

bool luaTryGetGlobal(lua_State *L, const char *name, std::string &out)
{
  lua_getglobal(L, name);
  // Other types are refused because lua_tostring gives null for them, which a std::string cannot
  // take. A number is accepted as its text, and `out` is left alone when nothing fits.
  bool found = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER;
  if (found) {
    out = lua_tostring(L, -1);
  }
  lua_pop(L, 1);
  return found;
}

} // namespace

// The start time in seconds becomes part of the scene file's name, so it is fixed once for the
// whole run.
BrivoSlicerApplication::BrivoSlicerApplication() : m_StartTime(int32_t(std::time(nullptr)))
{
  m_HostPreviewer.reset(new FilamentSlicerPreviewerPlugin());
  // Sizes the slot tables without writing a script.
  clearBrushes(false);
}

BrivoSlicerApplication::~BrivoSlicerApplication()
{
  // The qualified name fixes which dispose() runs. This class cleans up first, while its own
  // members still exist, and the base follows last.
  BrivoSlicerApplication::dispose();
  // The scene root must have no other holder when the base shutdown releases it.
  m_CurrentScript = LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_script>();
  Application::dispose();
}

Application::AutoPtr<View> BrivoSlicerApplication::createView()
{
  BrivoSlicerView *view = new BrivoSlicerView(this);
  AutoPtr<View> result(view);
  // The view serves as its own load and save callback; the raw pointer is kept because `result`
  // now owns the object.
  view->setLoadSaveDialogCallback(view);
  view->setPickCallback(AutoPtr<ViewPickCallback>(new BrivoSlicerViewPickCallback(this)));
  return result;
}

void BrivoSlicerApplication::createGraphicsContext(int &width, int &height)
{
  std::string title = std::string("Brivo-slicer ") + s_Version;
  LibOrn::UIHelpers::SimpleUI::init(unsigned(width), unsigned(height), title.c_str(), nullptr, 0, false,
                                    m_ServiceMode, false);
  // The queries need the context that init has just made. They start at 0 because a query the
  // driver refuses leaves its variable unchanged and is then printed as 0 or false.
  GLint major = 0, minor = 0, mask = 0, flags = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  std::cerr << "OpenGL version: " << major << "." << minor << std::endl;
  std::cerr << "Core profile: " << ((mask & GL_CONTEXT_CORE_PROFILE_BIT) ? "true" : "false") << std::endl;
  std::cerr << "Forward compatibility: "
            << ((flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) ? "true" : "false") << std::endl;
  loadEffectsList(m_Effects);
}

void BrivoSlicerApplication::createServices()
{
  // The window lists every service; a service-mode script builds only the
  // ones it sets, and the filament service (the plug-ins bind to it) at once.
  for (const ServiceRegistry::t_Entry &entry : ServiceRegistry::global().entries()) {
    if (m_ServiceMode && entry.name != s_FilamentServiceName) {
      // The factory is copied into the lambda because the lambda runs after this loop has ended;
      // it also holds `this`, so it must not be called once the application is gone.
      ServiceRegistry::t_Factory make = entry.make;
      addServiceFactory(entry.name, [this, make] { return make(this); });
    } else {
      addServiceByName(entry.name, entry.make(this));
    }
  }
}

void BrivoSlicerApplication::dispose()
{
  // Only the scene script this run wrote: what bears its name now (another
  // run's file, a link put there) is not this run's to remove.
  if (holdsOwnSceneFile()) {
    unlink(m_SceneFile.path.c_str());
  }
  // Forgetting the file makes a second dispose() find nothing to remove.
  m_SceneFile = t_OwnFile();
  // The distance fields' shared GPU programs, compiled by the first one.
  if (CSGTreeDexelDistanceField::s_Context != nullptr) {
    CSGTreeDexelDistanceField::terminate();
  }
}

std::string BrivoSlicerApplication::scriptFile() const
{
  // Before the first successful write this is only the first name to try; afterwards it is the
  // name really taken.
  return m_SceneFile.path.empty() ? sceneFileName(0) : m_SceneFile.path;
}

// Each attempt gives a longer name. With start time 1000 and process 42, attempts 0, 1 and 2 give
// slicer_1000.lua, slicer_1000_42.lua and slicer_1000_42_2.lua.
std::string BrivoSlicerApplication::sceneFileName(int attempt) const
{
  std::string name = Environment::getAppDataPath() + "/slicer_" + std::to_string(m_StartTime);
  if (attempt > 0) {
    name += "_" + std::to_string(long(getpid()));
  }
  if (attempt > 1) {
    name += "_" + std::to_string(attempt);
  }
  return name + ".lua";
}

bool BrivoSlicerApplication::holdsOwnSceneFile() const
{
  struct stat st;
  // lstat looks at the name itself, so a link put there fails the regular file test. Device and
  // inode alone are not enough, as an inode number can be used again after a removal; time and
  // size must match as well. A file edited from outside therefore no longer counts as this run's.
  return !m_SceneFile.path.empty() && lstat(m_SceneFile.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_dev == m_SceneFile.device && st.st_ino == m_SceneFile.inode &&
         st.st_mtim.tv_sec == m_SceneFile.modified.tv_sec &&
         st.st_mtim.tv_nsec == m_SceneFile.modified.tv_nsec && st.st_size == m_SceneFile.size;
}

Application::DHAutoPtr<CSGTree> BrivoSlicerApplication::createScriptNode(const std::string &path)
{
  // Only the generated scene of a service-mode run is built from memory; other paths take the base
  // class's way.
  if (!m_ServiceMode || !m_SceneScriptInUse || path != scriptFile()) {
    return Application::createScriptNode(path);
  }
  // The run's scene is seen by this run only: its text stays in memory.
  // Its folder is the per-user folder, as for the window's file: relative
  // names resolve as they always did there.
  std::error_code ec;
  // This overload reports failure through `ec` instead of throwing, and the path as given is then
  // used.
  std::string folder = std::filesystem::weakly_canonical(Environment::getAppDataPath(), ec).string();
  if (ec || folder.empty()) {
    folder = Environment::getAppDataPath();
  }
  CSGTree_script *node = new CSGTree_script(path, folder + "/", m_ScriptHost);
  node->script()->setSource(sceneScriptText());
  return DHAutoPtr<CSGTree>(node);
}

// Builds a Lua string literal. Escapes have three digits because Lua reads up to three: a newline
// followed by "1" becomes \0101, where \101 would be the letter e. Bytes above 127 pass unchanged,
// so UTF-8 paths survive, and "it's" becomes 'it\039s'.
std::string BrivoSlicerApplication::luaQuote(const std::string &text)
{
  std::string out = "'";
  for (unsigned char c : text) {
    if (c == '\\' || c == '\'' || c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\%03u", unsigned(c));
      out += buf;
    } else {
      out.push_back(char(c));
    }
  }
  return out + "'";
}

// Writes the scene from the slots, skipping empty ones. For a.stl in slot 0 with the default
// transform and no effect, the lines after the first are m0 = load('a.stl'), then m0 =
// rotate(0,0,0) * scale(1) * m0, then emit(m0, 0). The slot number is thus also the brush number.
std::string BrivoSlicerApplication::sceneScriptText() const
{
  std::ostringstream s;
  s << "emit(Void)\n";
  bool effectWritten = false;
  for (int i = 0; i < m_NumSlots; ++i) {
    const std::string &path = m_ModelPaths[size_t(i)];
    if (path.empty()) {
      continue;
    }
    const t_Transform &t = m_Transforms[size_t(i)];
    s << "m" << i << " = load(" << luaQuote(path) << ")\n";
    s << "m" << i << " = rotate(" << formatG(t[0]) << "," << formatG(t[1]) << "," << formatG(t[2])
      << ") * scale(" << formatG(t[3]) << ") * m" << i << "\n";
    // An index of -1, or one past the list, means no effect.
    if (m_SelectedEffect >= 0 && size_t(m_SelectedEffect) < m_Effects.size()) {
      const std::string &effect = m_Effects[size_t(m_SelectedEffect)].path;
      // The effect's source goes in once, before the first use of effect(), and the later models
      // call the same function. The tweaks file is therefore named after the first loaded model:
      // a.stl with the effect b.lua gives a_b.xml.
      if (!effectWritten) {
        effectWritten = true;
        std::ifstream in(effect, std::ios::binary);
        s << in.rdbuf() << "\n";
        std::string tweaks =
            LibOrn::StlHelpers::removeExtensionFromFileName(path) + "_" +
            LibOrn::StlHelpers::removeExtensionFromFileName(LibOrn::StlHelpers::extractFileName(effect)) +
            ".xml";
        s << "ui_file(" << luaQuote(tweaks) << ")\n";
      }
      s << "m" << i << " = effect(m" << i << ")\n";
    }
    s << "emit(m" << i << ", " << i << ")\n";
  }
  return s.str();
}

namespace {

// Writes all of `text` to `fd` and flushes it to disk; false (errno set)
// when a step fails.
bool writeWhole(int fd, const std::string &text)
{
  const char *p = text.data();
  size_t remains = text.size();
  while (remains > 0) {
    // write may take only part of the data, so the loop goes on from where it stopped; a call
    // interrupted by a signal is simply repeated.
    const ssize_t n = write(fd, p, remains);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        // A write of 0 bytes sets no errno, so one is supplied for the caller's message.
        errno = EIO;
      }
      return false;
    }
    p += n;
    remains -= size_t(n);
  }
  return fsync(fd) == 0;
}

} // namespace

// Writes the text to a temporary file first and then gives it the final name, so a reader finds a
// complete script under that name. Which rename is used depends on whether this run has no file
// yet, has lost its file or still holds it. On failure the reason is printed, false is returned
// and m_SceneFile keeps its old content.
bool BrivoSlicerApplication::writeScript()
{
  const std::string text = sceneScriptText();
  if (m_ServiceMode) {
    // Nothing of a service-mode run goes into the per-user folder.
    if (!m_CurrentScript.isNull() && m_CurrentScript->script()->inMemory()) {
      m_CurrentScript->script()->setSource(text);
    }
    return true;
  }
  namespace File = LibOrn::System::File;
  std::string why;
  const std::string target = scriptFile();
  std::string temporary;
  // mkstemp: a fresh file that nothing bore, never reached through a link.
  const int fd = File::createTemporaryBeside(target, temporary);
  if (fd < 0) {
    why = std::string("cannot create a file beside it: ") + std::strerror(errno);
  } else {
    struct stat st;
    // The identity is taken while the file is still open. A rename keeps device, inode,
    // modification time and size, so these values also hold under the final name.
    const bool written = writeWhole(fd, text) && fstat(fd, &st) == 0;
    // Saved at once, since close may overwrite errno.
    int error = errno;
    if (close(fd) != 0 && written) {
      error = errno;
    }
    if (!written) {
      why = std::strerror(error);
    } else if (m_SceneFile.path.empty()) {
      // The first write takes the first name that nothing bears, not even
      // a dangling link: no other run's script is ever replaced.
      int taken = EEXIST;
      // Only a name in use leads to the next attempt; any other error ends the loop and is
      // reported.
      for (int attempt = 0; attempt < c_SceneFileAttempts && taken == EEXIST; ++attempt) {
        taken = File::renameNoReplace(temporary, sceneFileName(attempt));
        if (taken == 0) {
          m_SceneFile.path = sceneFileName(attempt);
        }
      }
      if (taken != 0) {
        why = taken == EEXIST ? "every name this run may take is in use" : std::strerror(taken);
      }
    } else if (!holdsOwnSceneFile()) {
      // Removed by someone: made anew, under the same rule.
      struct stat now;
      // The old name is taken again only when nothing bears it. Anything found there counts as
      // someone else's, and renameNoReplace also covers a file that appears after the lstat.
      const int taken = lstat(target.c_str(), &now) != 0 && errno == ENOENT
                            ? File::renameNoReplace(temporary, target)
                            : EEXIST;
      if (taken != 0) {
        why = taken == EEXIST ? "it is no longer the file this run wrote" : std::strerror(taken);
      }
    } else if (std::rename(temporary.c_str(), target.c_str()) != 0) {
      why = std::strerror(errno);
    }
    if (why.empty()) {
      // The new file has a new inode, so the identity must be renewed after each write; otherwise
      // the next holdsOwnSceneFile() would disown it.
      m_SceneFile.device = st.st_dev;
      m_SceneFile.inode = st.st_ino;
      m_SceneFile.modified = st.st_mtim;
      m_SceneFile.size = st.st_size;
    } else {
      // Reached only when the text did not get its final name, so the temporary file must not stay
      // behind.
      unlink(temporary.c_str());
    }
  }
  if (!why.empty()) {
    std::cerr << red << "Cannnot write script!" << std::endl
              << "[Application] scene script '" << target << "': " << why << gray << std::endl;
    return false;
  }
  return true;
}

void BrivoSlicerApplication::setTransform(float a, float b, float c, float s, int)
{
  if (!m_SceneScriptInUse) {
    return;
  }
  // One transform holds for the whole scene: every slot gets it, whatever the last argument is.
  // The first three values become the arguments of rotate and the fourth that of scale.
  for (t_Transform &t : m_Transforms) {
    t = {a, b, c, s};
  }
  if (!m_CurrentScript.isNull()) {
    m_CurrentScript->script()->clearVariableCache();
  }
  writeScript();
}

void BrivoSlicerApplication::addEffect(int index)
{
  if (!m_SceneScriptInUse) {
    return;
  }
  // The index is stored unchecked; sceneScriptText tests its range.
  m_SelectedEffect = index;
  if (!m_CurrentScript.isNull()) {
    m_CurrentScript->script()->clearVariableCache();
  }
  writeScript();
}

void BrivoSlicerApplication::clearBrushes(bool rewrite)
{
  // All slot tables get m_NumSlots entries, which is what lets the other methods index them by
  // slot. A scale of 1 and no rotation leave a model as it was loaded.
  m_ModelPaths.assign(size_t(m_NumSlots), std::string());
  m_Transforms.assign(size_t(m_NumSlots), t_Transform{0.0f, 0.0f, 0.0f, 1.0f});
  m_SelectedEffect = -1;
  if (rewrite) {
    writeScript();
  }
}

// A mesh goes into the slot of its brush and the generated scene is loaded in its place; any other
// file ends the generated scene and is loaded itself. A null tree means that the mesh was refused
// or that no scene file could be written.
Application::DHAutoPtr<CSGTree> BrivoSlicerApplication::loadFile(std::string path, bool *isMesh, int brush)
{
  std::string ext = LibOrn::StlHelpers::extractExtension(path);
  // Lower case, so that PART.STL finds the same mesh format as part.stl.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  std::string toLoad = path;
  if (LibOrn::Mesh::TriangleMeshFormatManager::getUniqueInstance()->hasPlugin(ext.c_str())) {
    // Tested before any state changes, so a refused model leaves the current scene as it is.
    if (brush < 0 || brush >= m_NumSlots) {
      std::cerr << red << "[Application::load] only " << m_NumSlots << " models can be loaded at once; '"
                << path << "' is left out" << gray << std::endl;
      if (isMesh != nullptr) {
        *isMesh = false;
      }
      return DHAutoPtr<CSGTree>();
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    m_LastModelPath = path;
    m_ModelPaths[size_t(brush)] = path;
    // A new model drops the effect for the whole scene, but only its own slot goes back to the
    // default transform.
    m_SelectedEffect = -1;
    m_Transforms[size_t(brush)] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Set before the load, because createScriptNode reads this flag to recognise the generated
    // scene.
    m_SceneScriptInUse = true;
    if (!writeScript() && !holdsOwnSceneFile()) {
      // No file of this run to load: what bears the name is not its scene.
      if (isMesh != nullptr) {
        *isMesh = false;
      }
      return DHAutoPtr<CSGTree>();
    }
    toLoad = scriptFile();
  } else {
    m_LastModelPath.clear();
    for (std::string &p : m_ModelPaths) {
      p.clear();
    }
    // From here setTransform and addEffect do nothing until a mesh is loaded again.
    m_SceneScriptInUse = false;
  }
  // Brush 0 whatever slot was filled: the emit lines of the generated script already carry the
  // brush numbers.
  DHAutoPtr<CSGTree> tree = Application::loadFile(toLoad, isMesh, 0);
  if (m_SceneScriptInUse) {
    // The current file names the outputs and says where they go: the
    // mesh's, not the scene script's in the per-user folder.
    m_Environment->m_CurrentFile = path;
  }
  // A tree that is not a script node, or a null one, clears m_CurrentScript, so no older script is
  // updated by later edits.
  CSGTree_script *script = dynamic_cast<CSGTree_script *>(tree.raw());
  m_CurrentScript = script != nullptr ? LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_script>(tree)
                                      : LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_script>();
  return tree;
}

bool BrivoSlicerApplication::effectsPath(std::string &out) const
{
  const std::string candidates[] = {
      std::string(LibOrn::System::Application::executablePath()) + "../brivo-effects", "../brivo-effects",
      "../../brivo-effects", "../../../brivo-effects", "../../../../brivo-effects"};
  // The first folder that exists wins. The relative ones depend on the working directory, and
  // `out` is unchanged when none is found.
  for (const std::string &c : candidates) {
    if (LibOrn::System::File::exists(c.c_str())) {
      out = c;
      return true;
    }
  }
  return false;
}

void BrivoSlicerApplication::loadEffectsList(std::vector<t_EffectScript> &effects) const
{
  effects.clear();
  std::vector<std::string> candidates;
  std::string found;
  if (effectsPath(found)) {
    candidates.push_back(found);
  }
  try {
    candidates.push_back(Environment::getAppDataPath() + "/brivo-effects/");
  } catch (const LibOrn::Errors::Fatal &) {
    // no home folder: only the installed effects
  }
  for (const std::string &folder : candidates) {
    if (!LibOrn::System::File::exists(folder.c_str())) {
      continue;
    }
    std::string dir = folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> files;
    LibOrn::System::File::listFiles(dir.c_str(), files);
    for (const std::string &f : files) {
      // The search for a dot keeps out a file called just "lua", which has no extension.
      if (LibOrn::StlHelpers::extractExtension(f) != "lua" || f.find('.') == std::string::npos) {
        continue;
      }
      t_EffectScript e;
      e.path = dir + f;
      for (const std::string &language : m_Localization.getSupportedLanguages()) {
        // Each language runs the script anew in a fresh Lua state, so nothing is carried over from
        // one language to the next.
        localizedNameAndDescriptionFromScript(e.path, language, e.names[language], e.descriptions[language]);
      }
      effects.push_back(e);
    }
    // Only the first existing folder is read: the per-user effects are listed only when no
    // installed folder was found.
    break;
  }
}

void BrivoSlicerApplication::localizedNameAndDescriptionFromScript(const std::string &path,
                                                                   const std::string &language,
                                                                   std::string &name,
                                                                   std::string &description)
{
  lua_State *L = luaL_newstate();
  if (L == nullptr) {
    name = "No name";
    description = "No description";
    return;
  }
  // Only the base library is opened, so the effect's code finds no io or os table.
  lua_pushcfunction(L, luaopen_base);
  lua_pushstring(L, "");
  lua_call(L, 1, 0);
  // Set after the library is open, so the ten million instructions count for the effect's own
  // code.
  lua_sethook(L, effectBudgetHook, LUA_MASKCOUNT, 10000000);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Byte 27 opens every precompiled Lua chunk. The emptied text still loads as an empty script,
  // and the fallback names then apply.
  if (!text.empty() && text[0] == 27) {
    text.clear(); // precompiled chunks are not read
  }
  if (luaL_loadbuffer(L, text.data(), text.size(), path.c_str()) == 0) {
    // The result is ignored on purpose: a script that stops halfway, for instance because it calls
    // a function missing here, may already have set its name and description.
    lua_pcall(L, 0, 0, 0);
  } else {
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
  // The order is the wanted language, then English, then a fixed text, so neither output stays
  // unset. The description follows the same order on its own, and the two may come out in
  // different languages.
  if (!luaTryGetGlobal(L, ("name_" + language).c_str(), name)) {
    std::cerr << "[Localization] No (" << language << ") name for effect '" << path << "'" << std::endl;
    if (!luaTryGetGlobal(L, "name_en", name)) {
      name = "No name";
    }
  }
  if (!luaTryGetGlobal(L, ("description_" + language).c_str(), description)) {
    std::cerr << "[Localization] No (" << language << ") description for effect '" << path << "'"
              << std::endl;
    if (!luaTryGetGlobal(L, "description_en", description)) {
      description = "No description";
    }
  }
  lua_close(L);
}
