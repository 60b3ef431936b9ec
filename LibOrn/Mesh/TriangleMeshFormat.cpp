/*
 * Keeps one table from file extension to plug-in and sends mesh loads and saves through it. Static
 * plug-in objects in the format units enter themselves by registerSelf before main, and the first
 * one to ask creates the registry. Later a file name is cut at its last dot, the rest is lowered
 * and looked up, and the plug-in found does the reading or writing. whyNoMeshWriterFor asks the
 * same table ahead of time and returns a reason where a lookup would throw.
 */
#include "LibOrn/Mesh/TriangleMeshFormat.h"

#include "LibOrn/System/OutputPath.h"

#include <cctype>
#include <cstring>
#include <iostream>

using LibOrn::Errors::Fatal;

namespace LibOrn {
namespace Mesh {

// The built-in formats live in units of their own; naming one function of
// each here makes every program that uses the registry link them, so their
// static instances register before main.
void linkMeshFormat_stl();
void linkMeshFormat_off();
void linkMeshFormat_mesh();
void linkMeshFormat_obj();
void linkMeshFormat_ply();
void linkMeshFormat_map();
void linkMeshFormat_proc();
void linkMeshFormat_3ds();
void linkMeshFormat_dae();
// No code reads this array, so the attribute keeps the compiler from dropping it and, with it, the
// references that make the linker pull in the format units.
__attribute__((used)) static void (*const s_BuiltinFormats[])() = {
    linkMeshFormat_stl, linkMeshFormat_off,  linkMeshFormat_mesh, linkMeshFormat_obj, linkMeshFormat_ply,
    linkMeshFormat_map, linkMeshFormat_proc, linkMeshFormat_3ds,  linkMeshFormat_dae};

// Set by constant initialisation, before the constructor of any static plug-in runs, so plug-ins
// in other units can register whatever the order of the units.
TriangleMeshFormatManager *TriangleMeshFormatManager::s_Manager = nullptr;

TriangleMeshFormatManager *TriangleMeshFormatManager::getUniqueInstance()
{
  if (s_Manager == nullptr) {
    s_Manager = new TriangleMeshFormatManager();
  }
  return s_Manager;
}

void TriangleMeshFormatManager::registerPlugin(TriangleMeshFormat_plugin *p)
{
  std::string key = p->signature();
  if (m_Plugins.count(key) == 0) {
    m_Plugins[key] = p;
  }
}

const TriangleMeshFormat_plugin *TriangleMeshFormatManager::find(const char *extension) const
{
  std::string lowered(extension);
  for (char &c : lowered) {
    // The cast matters: tolower is undefined for a negative char, which a non-ASCII byte can be.
    c = char(tolower((unsigned char)c));
  }
  auto it = m_Plugins.find(lowered);
  return it == m_Plugins.end() ? nullptr : it->second;
}

TriangleMeshFormat_plugin *TriangleMeshFormatManager::getPlugin(const char *extension) const
{
  const TriangleMeshFormat_plugin *p = find(extension);
  if (p == nullptr) {
    throw Fatal(
        "TriangleMeshFormatManager - Cannot find any plugin for '%s' (unknown format), file %s, line %d",
        extension, __FILE__, __LINE__);
  }
  return const_cast<TriangleMeshFormat_plugin *>(p);
}

bool TriangleMeshFormatManager::hasPlugin(const char *extension) const
{
  return find(extension) != nullptr;
}

std::vector<std::string> TriangleMeshFormatManager::extensions() const
{
  std::vector<std::string> names;
  for (const auto &entry : m_Plugins) {
    names.push_back(entry.first);
  }
  return names;
}

std::vector<std::string> TriangleMeshFormatManager::writableExtensions() const
{
  std::vector<std::string> names;
  for (const auto &entry : m_Plugins) {
    if (entry.second->canSave()) {
      names.push_back(entry.first);
    }
  }
  return names;
}

void TriangleMeshFormat_plugin::registerSelf()
{
  // An exception leaving the constructor of a static object would end the program before main.
  try {
    TriangleMeshFormatManager::getUniqueInstance()->registerPlugin(this);
  } catch (Fatal &e) {
    std::cerr << e.message() << std::endl;
  }
}

std::string whyNoMeshWriterFor(const std::string &path)
{
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  const TriangleMeshFormatManager &formats = *TriangleMeshFormatManager::getUniqueInstance();
  // hasPlugin comes first because getPlugin throws on an unknown extension.
  if (!ext.empty() && formats.hasPlugin(ext.c_str()) && formats.getPlugin(ext.c_str())->canSave()) {
    return std::string();
  }
  std::string known;
  for (const std::string &format : formats.writableExtensions()) {
    known += (known.empty() ? "" : ", ") + format;
  }
  const std::string cause = System::File::endsInFolderName(path)
                                ? "the name ends in a folder, not a file name"
                            : ext.empty() ? "the name has no extension"
                                          : "no mesh writer knows the extension '" + ext + "'";
  return cause + " (known extensions: " + known + ")";
}

static TriangleMeshFormat_plugin *pluginFor(const char *fileName)
{
  TriangleMeshFormatManager *manager = TriangleMeshFormatManager::getUniqueInstance();
  // The search covers the folders too: "a.b/part" yields the extension "b/part", which is then
  // looked up as it stands.
  const char *dot = strrchr(fileName, '.');
  if (dot == nullptr) {
    throw Fatal("TriangleMesh - Cannot determine file type ('%s'), file %s, line %d", fileName, __FILE__,
                __LINE__);
  }
  return manager->getPlugin(dot + 1);
}

TriangleMesh *loadTriangleMesh(const char *fileName, const t_LoadStop &stop)
{
  return pluginFor(fileName)->loadBounded(fileName, stop);
}

void saveTriangleMesh(const char *fileName, const TriangleMesh *mesh)
{
  pluginFor(fileName)->save(fileName, mesh);
}

} // namespace Mesh
} // namespace LibOrn
