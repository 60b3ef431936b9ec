#pragma once
// The include graph of the sources against the table of layers.
//
// The table (layers.txt at the root of the sources) lists the libraries
// from the bottom up, one line each: the library target and its folder.
// One library a folder: a folder's files (not those of its subfolders,
// which are libraries of their own or tests) belong to its library.  A file
// may include headers of its own library and of libraries listed before it,
// never of one listed after it.
//
// Peer libraries stand in a group: a line "{ name" opens it, a line "}"
// closes it, and the lines between are its members.  A member is one
// library, or a stack of libraries between a line "( name" and a line ")"
// (the filament libraries beside the resin ones).  A library of a group may
// include the libraries before the group, its own headers and, in a stack,
// the libraries before it in that stack; never a library of another member,
// wherever it stands in the group.  Groups do not nest, nor do stacks; a
// stack stands in a group; each holds at least one library and has a name
// of its own.  These lines start with no letter, so a reader that takes
// every line starting with a letter as a library (the top CMakeLists.txt)
// passes over them.
//
// A library file may include only headers of libraries: one of a tests/
// folder, of a tool or of a folder outside the table is refused.  Tests
// (tests/ folders) and the build-time tools are leaves and are not checked;
// an include that names no file of the sources (system headers) is not an
// edge.  A generated shader header "AutoBindShader/<name>.h" belongs to the
// library that owns its shader "<name>.glsl": the library of the nearest
// folder above the shader (libdlp/ImageSlicer/shaders/x.glsl is
// libdlp/ImageSlicer's), none when a tests/ folder or no library folder
// holds it.

#include <map>
#include <string>
#include <vector>

namespace Layering {

struct t_Layer
{
  std::string target;
  std::string folder; // relative to the sources, without a trailing '/'
  std::string group;  // the group of peers it stands in, empty for none
  std::string member; // its member of the group: "(" and its stack's name, or its own target
  int line = 0;       // in the table file
};

struct t_Include
{
  std::string file; // relative to the sources
  int line = 0;
  std::string header; // the included file, relative to the sources (a generated one as written)
  std::string owner;  // the file whose library owns the header: itself, or the shader it is made from
};

// The shader sources (".glsl") under `root` by name ("dlpinfiller_draw"),
// each with every file of that name, relative to the root; build,
// third-party, tools and hidden folders left out.
typedef std::map<std::string, std::vector<std::string>> t_ShaderIndex;
t_ShaderIndex shaderSources(const std::string &root);

class LayerTable
{
public:
  // Reads `path`; std::runtime_error naming the file and line of a malformed
  // entry, a repeated target or folder, or of a malformed group or stack:
  // one opened inside another, left open at the end, empty, closed where
  // none is open, or named twice; a stack outside a group.
  static LayerTable read(const std::string &path);

  const std::vector<t_Layer> &layers() const { return m_Layers; }
  // Position in layers() of the library owning `file` (relative to the
  // sources), -1 when its folder is in no layer.
  int ownerOf(const std::string &file) const;
  // Position of the library owning the shader source `glsl`: the nearest
  // library folder above it; -1 under a tests/ folder or outside every one.
  int ownerOfShader(const std::string &glsl) const;
  // Position of `target`, -1 when it is not listed.
  int indexOf(const std::string &target) const;

private:
  std::vector<t_Layer> m_Layers;
};

// The C++ sources and headers under `root`, relative to it, sorted; build,
// third-party, tools, tests and hidden folders left out.
std::vector<std::string> sourceFiles(const std::string &root);

// The quoted and angled includes of `file` that name a file under `root`
// (resolved from the root, then from the including file's folder), and
// those of generated shader headers, with the shader they are made from
// (an empty owner when `shaders` holds no such shader).
std::vector<t_Include> includesOf(const std::string &root, const std::string &file,
                                  const t_ShaderIndex &shaders);

// One line per problem: a file in no layer, an include that points up
// ("libdlp/A.cpp:12 (libdlp) includes brivo/B.h (libbrivo), a layer above"),
// one between two members of a group ("liblzcut/A.cpp:3 (liblzcut) includes
// libmesher/M.h (libmesher), a library beside it"), one of a header no
// library owns ("libfdm/A.cpp:5 (libfdm) includes libfdm/tests/R.h, which
// belongs to no library"), or one of a generated shader header whose
// shader is not in the sources or not alone of its name.
std::vector<std::string> checkLayers(const std::string &root, const LayerTable &table);

// One line per source a build target compiles that the table gives to
// another library.  `listing`: lines "target<TAB>source dir<TAB>source..."
// as the build writes them; sources outside `root` (generated) are skipped.
std::vector<std::string> checkTargets(const std::string &root, const LayerTable &table,
                                      const std::string &listing);

} // namespace Layering
