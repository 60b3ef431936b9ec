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

const std::set<std::string> c_Extensions = {".h", ".hpp", ".cpp", ".cc", ".c"};
// Folders of the sources that hold no library code.
const std::set<std::string> c_Skipped = {"build",    "third_party", "tools",   "tests",
                                         "examples", "resources",   "scripts", "cmake"};

std::string folderOf(const std::string &file)
{
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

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

bool isFile(const fs::path &p)
{
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::string relativeTo(const fs::path &root, const fs::path &p)
{
  return fs::relative(fs::weakly_canonical(p), fs::weakly_canonical(root)).generic_string();
}

} // namespace

LayerTable LayerTable::read(const std::string &path)
{
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("[layers] cannot read '" + path + "'");
  }
  LayerTable table;
  std::string text;
  int number = 0;
  std::string group;     // the open group's name, empty outside one
  int groupLine = 0;     // where it opened
  size_t groupStart = 0; // its first member in m_Layers
  std::set<std::string> groups;
  const auto lineOf = [&path](int at) { return "[layers] '" + path + "' line " + std::to_string(at) + ": "; };
  while (std::getline(in, text)) {
    ++number;
    const std::string where = lineOf(number);
    const size_t hash = text.find('#');
    const std::vector<std::string> fields = splitFields(text.substr(0, hash), ' ');
    if (fields.empty()) {
      continue;
    }
    if (fields[0] == "{") {
      if (!group.empty()) {
        throw std::runtime_error(where + "group opened inside group '" + group + "' (line " +
                                 std::to_string(groupLine) + "); groups do not nest");
      }
      if (fields.size() != 2) {
        throw std::runtime_error(where + "expected '{ group', got " + std::to_string(fields.size()) +
                                 " fields");
      }
      if (!groups.insert(fields[1]).second) {
        throw std::runtime_error(where + "group '" + fields[1] + "' is listed twice");
      }
      group = fields[1];
      groupLine = number;
      groupStart = table.m_Layers.size();
      continue;
    }
    if (fields[0] == "}") {
      if (group.empty()) {
        throw std::runtime_error(where + "'}' closes no group");
      }
      if (fields.size() != 1) {
        throw std::runtime_error(where + "expected '}' alone, got " + std::to_string(fields.size()) +
                                 " fields");
      }
      if (table.m_Layers.size() == groupStart) {
        throw std::runtime_error(lineOf(groupLine) + "group '" + group + "' is empty");
      }
      group.clear();
      continue;
    }
    if (fields.size() > 2) {
      throw std::runtime_error(where + "expected 'target folder', got " + std::to_string(fields.size()) +
                               " fields (one library a folder)");
    }
    t_Layer layer;
    layer.target = fields[0];
    layer.folder = fields[1 % fields.size()];
    while (!layer.folder.empty() && layer.folder.back() == '/') {
      layer.folder.pop_back();
    }
    if (fields.size() < 2 || layer.folder.empty()) {
      throw std::runtime_error(where + "library '" + layer.target + "' has no folder");
    }
    if (table.indexOf(layer.target) >= 0) {
      throw std::runtime_error(where + "library '" + layer.target + "' is listed twice");
    }
    for (const t_Layer &other : table.m_Layers) {
      if (other.folder == layer.folder) {
        throw std::runtime_error(where + "folder '" + layer.folder + "' is already the folder of '" +
                                 other.target + "' (one library a folder)");
      }
    }
    layer.group = group;
    layer.line = number;
    table.m_Layers.push_back(layer);
  }
  if (!group.empty()) {
    throw std::runtime_error(lineOf(groupLine) + "group '" + group + "' is never closed");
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

std::vector<std::string> sourceFiles(const std::string &root)
{
  std::vector<std::string> files;
  const fs::path base(root);
  for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if (name.empty() || name[0] == '.' || c_Skipped.count(name) != 0) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (it->is_regular_file() && c_Extensions.count(it->path().extension().string()) != 0) {
      files.push_back(relativeTo(base, it->path()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<t_Include> includesOf(const std::string &root, const std::string &file)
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
    at = text.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || text.compare(at, 7, "include") != 0) {
      continue;
    }
    const size_t open = text.find_first_of("\"<", at + 7);
    if (open == std::string::npos) {
      continue;
    }
    const size_t close = text.find(text[open] == '"' ? '"' : '>', open + 1);
    if (close == std::string::npos) {
      continue;
    }
    const std::string name = text.substr(open + 1, close - open - 1);
    for (const fs::path &candidate : {base / name, base / folderOf(file) / name}) {
      if (isFile(candidate)) {
        found.push_back({file, number, relativeTo(base, candidate)});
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
  for (const std::string &file : sourceFiles(root)) {
    const int from = table.ownerOf(file);
    if (from < 0) {
      problems.push_back(file + " is in no layer (add its library to the table)");
      continue;
    }
    const t_Layer &own = layers[size_t(from)];
    for (const t_Include &inc : includesOf(root, file)) {
      const std::string where =
          file + ":" + std::to_string(inc.line) + " (" + own.target + ") includes " + inc.header;
      const int to = table.ownerOf(inc.header);
      if (to < 0) {
        problems.push_back(where + ", which belongs to no library");
        continue;
      }
      const t_Layer &other = layers[size_t(to)];
      if (to != from && !own.group.empty() && other.group == own.group) {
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
  const std::set<std::string> known(files.begin(), files.end());
  std::istringstream in(listing);
  std::string text;
  while (std::getline(in, text)) {
    const std::vector<std::string> fields = splitFields(text, '\t');
    if (fields.size() < 2) {
      continue;
    }
    const int index = table.indexOf(fields[0]);
    for (size_t i = 2; i < fields.size(); ++i) {
      fs::path source(fields[i]);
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
