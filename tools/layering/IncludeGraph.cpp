/*
 * Reads the table of layers and holds the sources against it in two ways: by the includes the
 * files write and by the sources each build target compiles. A library is known by its position in
 * the table, bottom first, so an include points up when its owner's position is the larger one.
 * checkLayers takes the files from sourceFiles, resolves their includes with includesOf and the
 * index of shaderSources, and compares positions; checkTargets takes the build's listing instead.
 * A malformed table throws at the first error, while breaches of the layers are gathered as lines
 * of text, none when there are none. Folders are compared as text, so paths must be relative to
 * the root, with '/' between their parts.
 */
#include "IncludeGraph.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace Layering {

namespace {

// With the dot, as fs::path::extension gives them; the case counts, so ".H" is not taken.
const std::set<std::string> c_Extensions = {".h", ".hpp", ".cpp", ".cc", ".c"};
// Folders of the sources that hold no library code.
const std::set<std::string> c_Skipped = {"build",    "third_party", "tools",   "tests",
                                         "examples", "resources",   "scripts", "cmake"};

// "app/svc/JobX.cpp" gives "app/svc", a file at the root gives an empty string, and "app/" gives
// "app", which ownerOfShader relies on.
std::string folderOf(const std::string &file)
{
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// A space as `sep` stands for any run of white space and yields no empty fields. Any other
// separator keeps the empty ones: "a<TAB><TAB>b" gives "a", "" and "b", so the later fields hold
// their places.
std::vector<std::string> splitFields(const std::string &line, char sep)
{
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  if (sep == ' ') {
    while (in >> field) {
      fields.push_back(field);
    }
  } else {
    while (std::getline(in, field, sep)) {
      fields.push_back(field);
    }
  }
  return fields;
}

// The error_code form gives false instead of throwing when the path cannot be looked at.
bool isFile(const fs::path &p)
{
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Both sides are made canonical first, so "geo/../base/A.h" comes out as "base/A.h" and a root
// reached through a symbolic link still matches its files. Without that, ownerOf would compare
// folders that differ only in spelling.
std::string relativeTo(const fs::path &root, const fs::path &p)
{
  return fs::relative(fs::weakly_canonical(p), fs::weakly_canonical(root)).generic_string();
}

} // namespace

namespace {

// An open group or stack of the table being read.
struct t_Block
{
  std::string name; // empty while none is open
  int line = 0;     // where it opened
  size_t start = 0; // its first library in the table
};

} // namespace

// Goes through the file once, with at most one open group and one open stack as its state; every
// library line takes its group and member from what is open at that moment.
LayerTable LayerTable::read(const std::string &path)
{
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("[layers] cannot read '" + path + "'");
  }
  LayerTable table;
  std::string text;
  int number = 0;
  t_Block group, stack;
  // One set for both kinds, so a stack may not take its group's name either: "{ g" followed by "(
  // g" is refused.
  std::set<std::string> names; // of groups and stacks
  // Takes the line as an argument because an empty or unclosed block is reported at the line that
  // opened it, not at the line where the error shows.
  const auto lineOf = [&path](int at) { return "[layers] '" + path + "' line " + std::to_string(at) + ": "; };
  // "{ name" / "( name" opens, "}" / ")" closes; `kind` names the block in messages.
  const auto open = [&](t_Block &block, const std::vector<std::string> &fields, const std::string &kind,
                        const std::string &where) {
    if (fields.size() != 2) {
      throw std::runtime_error(where + "expected '" + fields[0] + " " + kind + "', got " +
                               std::to_string(fields.size()) + " fields");
    }
    if (!names.insert(fields[1]).second) {
      throw std::runtime_error(where + kind + " '" + fields[1] + "' is listed twice");
    }
    // `start` is the number of libraries read so far. If the table has not grown by the time the
    // block closes, the block is empty: after "a a" and "{ g" it is 1, and a "}" straight away
    // still finds 1.
    block = t_Block{fields[1], number, table.m_Layers.size()};
  };
  const auto close = [&](t_Block &block, const std::vector<std::string> &fields, const std::string &kind,
                         const std::string &where) {
    if (block.name.empty()) {
      throw std::runtime_error(where + "'" + fields[0] + "' closes no " + kind);
    }
    if (fields.size() != 1) {
      throw std::runtime_error(where + "expected '" + fields[0] + "' alone, got " +
                               std::to_string(fields.size()) + " fields");
    }
    if (table.m_Layers.size() == block.start) {
      throw std::runtime_error(lineOf(block.line) + kind + " '" + block.name + "' is empty");
    }
    block = t_Block();
  };
  const auto nested = [&](const t_Block &outer, const std::string &kind, const std::string &where) {
    if (!outer.name.empty()) {
      throw std::runtime_error(where + kind + " opened inside " + kind + " '" + outer.name + "' (line " +
                               std::to_string(outer.line) + "); " + kind + "s do not nest");
    }
  };
  while (std::getline(in, text)) {
    ++number;
    const std::string where = lineOf(number);
    const size_t hash = text.find('#');
    // Without a '#', `hash` is npos and substr keeps the whole line; a line with nothing but a
    // comment has no fields and is passed over.
    const std::vector<std::string> fields = splitFields(text.substr(0, hash), ' ');
    if (fields.empty()) {
      continue;
    }
    if (fields[0] == "{") {
      // Must come before open(), which overwrites `group` and with it the name and line this
      // message needs.
      nested(group, "group", where);
      open(group, fields, "group", where);
      continue;
    }
    if (fields[0] == "(") {
      nested(stack, "stack", where);
      if (group.name.empty()) {
        throw std::runtime_error(where + "a stack stands in a group ('{ group' first)");
      }
      open(stack, fields, "stack", where);
      continue;
    }
    if (fields[0] == "}") {
      // Looked at before the group is closed: otherwise the stack would stay open without a group
      // around it. The message points at the line of the "(".
      if (!stack.name.empty()) {
        throw std::runtime_error(lineOf(stack.line) + "stack '" + stack.name + "' is never closed");
      }
      close(group, fields, "group", where);
      continue;
    }
    if (fields[0] == ")") {
      close(stack, fields, "stack", where);
      continue;
    }
    if (fields.size() > 2) {
      throw std::runtime_error(where + "expected 'target folder', got " + std::to_string(fields.size()) +
                               " fields (one library a folder)");
    }
    t_Layer layer;
    layer.target = fields[0];
    // With a single field the index is 1 % 1 = 0, which stays inside the vector; the folder then
    // briefly holds the target's name until the size test below refuses the line. With two fields
    // it is 1 % 2 = 1, the folder.
    layer.folder = fields[1 % fields.size()];
    // folderOf never leaves a '/' at the end of a relative path, so "app/" has to become "app" to
    // match. A lone "/" becomes empty and is refused as no folder.
    while (!layer.folder.empty() && layer.folder.back() == '/') {
      layer.folder.pop_back();
    }
    if (fields.size() < 2 || layer.folder.empty()) {
      throw std::runtime_error(where + "library '" + layer.target + "' has no folder");
    }
    if (table.indexOf(layer.target) >= 0) {
      throw std::runtime_error(where + "library '" + layer.target + "' is listed twice");
    }
    // ownerOf returns the first library with a matching folder; keeping the folders unique makes
    // that the only one.
    for (const t_Layer &other : table.m_Layers) {
      if (other.folder == layer.folder) {
        throw std::runtime_error(where + "folder '" + layer.folder + "' is already the folder of '" +
                                 other.target + "' (one library a folder)");
      }
    }
    // Empty outside a group, and `member` then stays empty too; checkLayers applies the rule for
    // peers only where the group is not empty.
    layer.group = group.name;
    if (!group.name.empty()) {
      // A target starts with a letter: "(" keeps a stack apart from any library.
      layer.member = stack.name.empty() ? layer.target : "(" + stack.name;
    }
    layer.line = number;
    table.m_Layers.push_back(layer);
  }
  // The stack goes first because it is the inner block: when both are still open, the error names
  // the stack.
  if (!stack.name.empty()) {
    throw std::runtime_error(lineOf(stack.line) + "stack '" + stack.name + "' is never closed");
  }
  if (!group.name.empty()) {
    throw std::runtime_error(lineOf(group.line) + "group '" + group.name + "' is never closed");
  }
  return table;
}

int LayerTable::indexOf(const std::string &target) const
{
  for (size_t i = 0; i < m_Layers.size(); ++i) {
    if (m_Layers[i].target == target) {
      return int(i);
    }
  }
  return -1;
}

// Only the whole folder counts, not a folder above it: "app/svc/JobX.cpp" is never given to the
// library of "app". A file at the root has an empty folder, which read() allows no library, so it
// gets -1.
int LayerTable::ownerOf(const std::string &file) const
{
  const std::string folder = folderOf(file);
  for (size_t i = 0; i < m_Layers.size(); ++i) {
    if (m_Layers[i].folder == folder) {
      return int(i);
    }
  }
  return -1;
}

// Climbs from the shader's folder towards the root and stops at the first library or tests/
// folder. "base/tests/shaders/probe.glsl" passes "base/tests/shaders", then gets -1 at
// "base/tests" and never reaches "base".
int LayerTable::ownerOfShader(const std::string &glsl) const
{
  for (std::string folder = folderOf(glsl); !folder.empty(); folder = folderOf(folder)) {
    const size_t slash = folder.rfind('/');
    // Compares the last part of the folder alone and in full, so a folder named "mytests" does not
    // count as tests.
    if (folder.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "tests") == 0) {
      return -1;
    }
    // ownerOf cuts off everything from the last '/'; the one added here makes it look up `folder`
    // itself instead of its parent.
    const int owner = ownerOf(folder + "/");
    if (owner >= 0) {
      return owner;
    }
  }
  return -1;
}

namespace {

// The files under `root` with one of `extensions`, relative to it, sorted;
// hidden folders and those of `skipped` left out.
std::vector<std::string> filesUnder(const std::string &root, const std::set<std::string> &extensions,
                                    const std::set<std::string> &skipped)
{
  std::vector<std::string> files;
  const fs::path base(root);
  // This form of the iterator throws when the root is missing or a folder cannot be read, so an
  // incomplete walk does not pass for a short list.
  for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      // Goes by the bare name at any depth: "geo/tests" is left out just as a "tests" at the root.
      // The folder itself is already visited, so only the descent into it has to be called off,
      // before the next increment.
      if (name.empty() || name[0] == '.' || skipped.count(name) != 0) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (it->is_regular_file() && extensions.count(it->path().extension().string()) != 0) {
      files.push_back(relativeTo(base, it->path()));
    }
  }
  // Directories are listed in no fixed order; sorting keeps the order of the reported problems the
  // same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

const char *const c_ShaderHeaders = "AutoBindShader/";

} // namespace

std::vector<std::string> sourceFiles(const std::string &root)
{
  return filesUnder(root, c_Extensions, c_Skipped);
}

t_ShaderIndex shaderSources(const std::string &root)
{
  // Tests' shaders too: a library including one's header is refused.
  std::set<std::string> skipped = c_Skipped;
  skipped.erase("tests");
  t_ShaderIndex index;
  for (const std::string &file : filesUnder(root, {".glsl"}, skipped)) {
    // The key is the name without folder and extension, so shaders of one name in different
    // folders share an entry. An entry with more than one file tells includesOf that the owner is
    // not known.
    index[fs::path(file).stem().string()].push_back(file);
  }
  return index;
}

// Reads the file line by line without running a preprocessor: an include in a branch that #if
// switches off counts as well, while one behind "//" does not, as its line does not start with
// '#'. A file that cannot be opened yields no includes.
std::vector<t_Include> includesOf(const std::string &root, const std::string &file,
                                  const t_ShaderIndex &shaders)
{
  std::vector<t_Include> found;
  const fs::path base(root);
  std::ifstream in(base / file);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos || text[at] != '#') {
      continue;
    }
    // Blanks may stand between the '#' and the word, as in "  #  include <app/Main.h>".
    at = text.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || text.compare(at, 7, "include") != 0) {
      continue;
    }
    // An include given through a macro has neither a quote nor a bracket and is passed over.
    const size_t open = text.find_first_of("\"<", at + 7);
    if (open == std::string::npos) {
      continue;
    }
    const size_t close = text.find(text[open] == '"' ? '"' : '>', open + 1);
    if (close == std::string::npos) {
      continue;
    }
    const std::string name = text.substr(open + 1, close - open - 1);
    const size_t prefix = std::string(c_ShaderHeaders).size();
    if (name.compare(0, prefix, c_ShaderHeaders) == 0 && fs::path(name).extension() == ".h") {
      // Made by the build: owned as its shader is (none when the shader is
      // missing or not alone of its name).
      auto shader = shaders.find(fs::path(name.substr(prefix)).stem().string());
      const bool one = shader != shaders.end() && shader->second.size() == 1;
      found.push_back({file, number, name, one ? shader->second.front() : std::string()});
      continue;
    }
    // The first candidate that exists wins and ends the loop, so an include gives one edge at
    // most. "B2.h" written in geo/B.h is not found at the root and resolves to geo/B2.h. A name
    // found in neither place, such as <vector>, adds nothing.
    for (const fs::path &candidate : {base / name, base / folderOf(file) / name}) {
      if (isFile(candidate)) {
        const std::string header = relativeTo(base, candidate);
        found.push_back({file, number, header, header});
        break;
      }
    }
  }
  return found;
}

std::vector<std::string> checkLayers(const std::string &root, const LayerTable &table)
{
  std::vector<std::string> problems;
  const std::vector<t_Layer> &layers = table.layers();
  const t_ShaderIndex shaders = shaderSources(root);
  for (const std::string &file : sourceFiles(root)) {
    // A file without a position cannot be compared with anything, so it is reported once and its
    // includes are not looked at.
    const int from = table.ownerOf(file);
    if (from < 0) {
      problems.push_back(file + " is in no layer (add its library to the table)");
      continue;
    }
    const t_Layer &own = layers[size_t(from)];
    for (const t_Include &inc : includesOf(root, file, shaders)) {
      const std::string where =
          file + ":" + std::to_string(inc.line) + " (" + own.target + ") includes " + inc.header;
      // includesOf leaves the owner empty only for a generated header. If the name is in the index
      // all the same, it must stand for two or more shaders.
      if (inc.owner.empty()) {
        const auto named = shaders.find(fs::path(inc.header).stem().string());
        problems.push_back(where + (named == shaders.end()
                                        ? ", made from no shader of the sources"
                                        : ", made from one of " + std::to_string(named->second.size()) +
                                              " shaders of that name"));
        continue;
      }
      // An ordinary include has the same path as owner and header; a generated one has a ".glsl"
      // as its owner. The two need different lookups, since a shader usually lies in a subfolder
      // that is no library itself.
      const bool generated = inc.owner != inc.header;
      const int to = generated ? table.ownerOfShader(inc.owner) : table.ownerOf(inc.header);
      if (to < 0) {
        problems.push_back(where + (generated ? " (from " + inc.owner + ")" : std::string()) +
                           ", which belongs to no library");
        continue;
      }
      const t_Layer &other = layers[size_t(to)];
      // Has to come before the test for a layer above. A peer lower in the table would pass that
      // test unseen, and one higher up would be called a layer above. Two libraries of one stack
      // share `member` and go on to the comparison of positions.
      if (to != from && !own.group.empty() && other.group == own.group && other.member != own.member) {
        problems.push_back(where + " (" + other.target + "), a library beside it");
      } else if (to > from) {
        problems.push_back(where + " (" + other.target + "), a layer above");
      }
    }
  }
  return problems;
}

std::vector<std::string> checkTargets(const std::string &root, const LayerTable &table,
                                      const std::string &listing)
{
  std::vector<std::string> problems;
  const fs::path base = fs::weakly_canonical(fs::path(root));
  const std::vector<std::string> files = sourceFiles(root);
  // Only files that sourceFiles finds are held against the table, which drops generated sources
  // and those of tests and tools.
  const std::set<std::string> known(files.begin(), files.end());
  std::istringstream in(listing);
  std::string text;
  while (std::getline(in, text)) {
    const std::vector<std::string> fields = splitFields(text, '\t');
    if (fields.size() < 2) {
      continue;
    }
    // -1 for a target the table does not list, such as a tool: compiling a source of any library
    // is then a problem. A source that no library owns has -1 as well and is not reported for such
    // a target.
    const int index = table.indexOf(fields[0]);
    for (size_t i = 2; i < fields.size(); ++i) {
      fs::path source(fields[i]);
      // Relative sources count from the target's own source folder, not from the folder the check
      // runs in.
      if (source.is_relative()) {
        source = fs::path(fields[1]) / source;
      }
      const std::string rel = fs::relative(fs::weakly_canonical(source), base).generic_string();
      if (known.count(rel) == 0) {
        continue; // generated, or a test's
      }
      const int owner = table.ownerOf(rel);
      if (owner != index) {
        problems.push_back(fields[0] + " compiles " + rel + ", which the table gives to " +
                           (owner < 0 ? std::string("no library") : table.layers()[size_t(owner)].target));
      }
    }
  }
  return problems;
}

} // namespace Layering
