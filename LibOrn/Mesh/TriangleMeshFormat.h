#pragma once
// The registry of mesh file formats, chosen by file extension, and typed
// loading.
//
// A format is a TriangleMeshFormat_plugin handling one extension (its
// signature: lower case, no dot) that registers itself when constructed.
// Built in: stl, off, mesh, obj, 3ds, dae, map and proc (read) and ply and
// wrl (write only).  The extension is the text after the last '.'
// of the whole file name, compared after lowering:
//   TriangleMesh *m = loadTriangleMesh("part.STL");    // caller owns m
//   saveTriangleMesh("out.stl", m);
//   // Any mesh file as position-only records:
//   TriangleMesh_generic<t_VertexData> *s =
//       loadTriangleMesh<t_VertexData, MVF_POSITION<float, 3>>("part.mesh");

#include "LibOrn/Mesh/TriangleMesh.h"
#include "LibOrn/Mesh/VertexFormat_dynamic.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace LibOrn {
namespace Mesh {

// Asked now and then by a reader whose work can outgrow a script's time
// bound (the MAP reader's brushes); true stops the load with a Fatal.  An
// empty function never stops.
typedef std::function<bool()> t_LoadStop;

class TriangleMeshFormat_plugin
{
public:
  // A format that cannot write throws its own Fatal.
  virtual void save(const char *path, const TriangleMesh *mesh) const = 0;
  // False for the formats that only read, whose save always throws.
  virtual bool canSave() const { return true; }
  // A new mesh owned by the caller; bad input throws Fatal naming the file.
  virtual TriangleMesh *load(const char *path) const = 0;
  // load(), asking `stop` while it works where the format's work can take
  // long; the others ignore it.
  virtual TriangleMesh *loadBounded(const char *path, const t_LoadStop &stop) const { return load(path); }
  virtual const char *signature() const = 0;
  virtual ~TriangleMeshFormat_plugin() {}

protected:
  // Registers this plug-in; an error is printed on standard error and
  // swallowed, so construction always completes.
  void registerSelf();
};

class TriangleMeshFormatManager
{
public:
  // The single registry, created on first use and kept until exit.
  static TriangleMeshFormatManager *getUniqueInstance();

  // Adds p under its signature, letter case unchanged, unless the key is
  // present (the first plug-in keeps it, silently).  Not owned.
  void registerPlugin(TriangleMeshFormat_plugin *p);
  // Throws Fatal "TriangleMeshFormatManager - Cannot find any plugin for
  // '<extension as given>' (unknown format), file ..., line ..." when the
  // lowered extension has no plug-in.
  TriangleMeshFormat_plugin *getPlugin(const char *extension) const;
  bool hasPlugin(const char *extension) const;
  // The extensions that have a plug-in, in ascending order, as registered.
  std::vector<std::string> extensions() const;
  // The same, only those whose plug-in can save.
  std::vector<std::string> writableExtensions() const;

private:
  TriangleMeshFormatManager() {}
  const TriangleMeshFormat_plugin *find(const char *extension) const;

  static TriangleMeshFormatManager *s_Manager;
  std::map<std::string, TriangleMeshFormat_plugin *> m_Plugins;
};

// Why no mesh can be written under `path`, judged by its last component:
// "the name ends in a folder, not a file name", "the name has no extension"
// or "no mesh writer knows the extension '<ext>'", followed by " (known
// extensions: stl, ...)"; empty when a writer takes it.  Writers ask it
// before any work or file, so the message names the output.
std::string whyNoMeshWriterFor(const std::string &path);

// A file name without any '.' throws Fatal "TriangleMesh - Cannot determine
// file type ('<name>'), file ..., line ..."; plug-in errors pass through.
// `stop` as loadBounded takes it.
TriangleMesh *loadTriangleMesh(const char *fileName, const t_LoadStop &stop = t_LoadStop());
void saveTriangleMesh(const char *fileName, const TriangleMesh *mesh);

// Loads any mesh file and converts it into records of type T described by
// the attribute list (see MVF::make).  A mesh without format throws Fatal
// "loadTriangleMesh<> - No vertex format in loaded mesh! (<file>)", a failed
// conversion "loadTriangleMesh<> - Error during cast! (<cause>)"; the loaded
// mesh is deleted first.
template <class T, class... List>
TriangleMesh_generic<T> *loadTriangleMesh(const char *fileName, const t_LoadStop &stop = t_LoadStop())
{
  std::unique_ptr<TriangleMesh> m(loadTriangleMesh(fileName, stop));
  if (m->mvf().isNull()) {
    throw Errors::Fatal("loadTriangleMesh<> - No vertex format in loaded mesh! (%s)", fileName);
  }
  std::unique_ptr<MVF> destination(MVF::make<List...>());
  try {
    return m->template dynamicCast<T>(destination.get(), m->mvf().raw());
  } catch (Errors::Fatal &e) {
    throw Errors::Fatal("loadTriangleMesh<> - Error during cast! (%s)", e.message());
  }
}

} // namespace Mesh
} // namespace LibOrn
