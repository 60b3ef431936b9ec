// vorlgen: writes the generated layer of the extension loader from the
// OpenGL extension header (GL/glext.h): one plug-in class per extension or
// core version, one loader pointer and one lazy stub per entry point.
//
//   vorlgen <glext.h> <out dir>
//
// writes <out dir>/vorlGenerated.h, vorlGenerated.cpp and vorlMacros.h.
// Each entry point belongs to the first block of the header that declares
// it; the core versions come first there, so an entry point shared by an
// extension and a core version belongs to the core version.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct t_Param
{
  std::string text;
  std::string name;
};

struct t_Function
{
  std::string name;
  std::string ret;
  std::string params;
  std::vector<t_Param> args;
};

struct t_Block
{
  std::string name;
  std::vector<t_Function> functions;
};

std::string trim(const std::string &s)
{
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) {
    return "";
  }
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

bool isIdent(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// "const GLfloat *value" -> name "value".
std::string paramName(const std::string &param)
{
  size_t end = param.size();
  while (end > 0 && !isIdent(param[end - 1])) {
    --end;
  }
  size_t begin = end;
  while (begin > 0 && isIdent(param[begin - 1])) {
    --begin;
  }
  return param.substr(begin, end - begin);
}

bool parseFunction(const std::string &line, t_Function &fn)
{
  // GLAPI <ret> APIENTRY <name> (<params>);
  const std::string api = "GLAPI ";
  // "GLAPI void *APIENTRY glMapBuffer (...)": the return type may touch
  // APIENTRY.
  const std::string entry = "APIENTRY ";
  size_t e = line.find(entry);
  size_t open = line.find('(', e == std::string::npos ? 0 : e);
  size_t close = line.rfind(')');
  if (line.compare(0, api.size(), api) != 0 || e == std::string::npos || open == std::string::npos ||
      close == std::string::npos || close < open) {
    return false;
  }
  fn.ret = trim(line.substr(api.size(), e - api.size()));
  fn.name = trim(line.substr(e + entry.size(), open - e - entry.size()));
  fn.params = trim(line.substr(open + 1, close - open - 1));
  fn.args.clear();
  if (fn.params.empty() || fn.params == "void") {
    fn.params = "void";
    return true;
  }
  std::stringstream ss(fn.params);
  std::string piece;
  while (std::getline(ss, piece, ',')) {
    t_Param p;
    p.text = trim(piece);
    p.name = paramName(p.text);
    if (p.name.empty()) {
      return false;
    }
    fn.args.push_back(p);
  }
  return true;
}

enum e_Kind
{
  e_CoreVersion,
  e_GLExtensionWithEntries,
  e_GLExtensionWithoutEntries,
};

e_Kind kindOf(const t_Block &b)
{
  if (b.name.compare(0, 11, "GL_VERSION_") == 0) {
    return e_CoreVersion;
  }
  return b.functions.empty() ? e_GLExtensionWithoutEntries : e_GLExtensionWithEntries;
}

// Entry points that the GL library exports and program code calls directly.
bool calledDirectly(const std::string &name)
{
  return name == "glActiveTexture" || name == "glBlendEquation" || name == "glTexImage3D";
}

// The loader's own pointer type of an entry point.  The PFN...PROC typedefs
// of glext.h cannot be used: blocks whose guard GL/gl.h already defines
// (GL_VERSION_1_3, GL_ARB_imaging, ...) are skipped by the preprocessor.
std::string pfnOf(const std::string &name)
{
  return "t_" + name;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 3) {
    std::cerr << "usage: vorlgen <glext.h> <out dir>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "vorlgen: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    lines.push_back(l);
  }
  std::vector<t_Block> blocks;
  std::set<std::string> owned;
  t_Block *current = nullptr;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string &l = lines[i];
    if (l.compare(0, 11, "#ifndef GL_") == 0) {
      std::string name = trim(l.substr(8));
      if (lines[i + 1] == "#define " + name + " 1") {
        blocks.push_back(t_Block{name, {}});
        current = &blocks.back();
      }
      continue;
    }
    if (current != nullptr && l.compare(0, 6, "GLAPI ") == 0) {
      t_Function fn;
      if (!parseFunction(l, fn)) {
        std::cerr << "vorlgen: cannot parse: " << l << "\n";
        return 1;
      }
      if (owned.insert(fn.name).second) {
        current->functions.push_back(fn);
      }
    }
  }
  if (blocks.empty()) {
    std::cerr << "vorlgen: no extension block in " << argv[1] << "\n";
    return 1;
  }

  std::string dir = argv[2];
  std::ofstream h(dir + "/vorlGenerated.h");
  std::ofstream c(dir + "/vorlGenerated.cpp");
  std::ofstream m(dir + "/vorlMacros.h");
  if (!h || !c || !m) {
    std::cerr << "vorlgen: cannot write into " << dir << "\n";
    return 1;
  }

  h << "#pragma once\n// Generated by tools/vorlgen from GL/glext.h; do not edit.\n\n"
       "#include \"vorl/vorlCore.h\"\n\nnamespace vorl {\n\n";
  for (const t_Block &b : blocks) {
    h << "class vorlPlugin_" << b.name << " : public vorlPlugin\n{\npublic:\n  explicit vorlPlugin_" << b.name
      << "(bool required);\n  bool load() override;\n};\n";
  }
  h << "\n";
  for (const t_Block &b : blocks) {
    for (const t_Function &f : b.functions) {
      h << "typedef " << f.ret << " (APIENTRYP " << pfnOf(f.name) << ")(" << f.params << ");\n";
      h << "extern " << pfnOf(f.name) << " " << f.name << ";\n";
    }
  }
  h << "\n} // namespace vorl\n";

  m << "#pragma once\n// Generated by tools/vorlgen from GL/glext.h; do not edit.\n"
       "// Program code calls the loader's pointers under the plain OpenGL names.\n\n";
  for (const t_Block &b : blocks) {
    for (const t_Function &f : b.functions) {
      if (!calledDirectly(f.name)) {
        m << "#define " << f.name << " vorl::" << f.name << "\n";
      }
    }
  }

  c << "// Generated by tools/vorlgen from GL/glext.h; do not edit.\n\n#include \"vorl/vorlGenerated.h\"\n\n";
  // Stubs and pointers first, then the classes whose load fills the pointers.
  for (const t_Block &b : blocks) {
    if (b.functions.empty()) {
      continue;
    }
    c << "namespace {\nvorl::vorlPlugin *vorl_create_" << b.name << "() { return new vorl::vorlPlugin_"
      << b.name << "(true); }\n";
    for (const t_Function &f : b.functions) {
      c << "vorl::vorlPlugin *vorl_stubplugin_" << f.name << " = nullptr;\n";
      c << f.ret << " APIENTRY vorl_fake_" << f.name << "(" << f.params << ")\n{\n";
      c << "  vorl::stubLoad(\"" << b.name << "\", \"" << f.name << "\", vorl_stubplugin_" << f.name
        << ", &vorl_create_" << b.name << ", reinterpret_cast<void **>(&vorl::" << f.name
        << "), reinterpret_cast<void *>(&vorl_fake_" << f.name << "));\n";
      c << "  return vorl::" << f.name << "(";
      for (size_t i = 0; i < f.args.size(); ++i) {
        c << (i ? ", " : "") << f.args[i].name;
      }
      c << ");\n}\n";
    }
    c << "} // namespace\n";
    for (const t_Function &f : b.functions) {
      c << "vorl::" << pfnOf(f.name) << " vorl::" << f.name << " = &vorl_fake_" << f.name << ";\n";
    }
    c << "\n";
  }
  for (const t_Block &b : blocks) {
    c << "vorl::vorlPlugin_" << b.name << "::vorlPlugin_" << b.name
      << "(bool required) : vorlPlugin(required)\n{\n"
      << "  m_Id = \"" << b.name << "\";\n  registerPlugin(this);\n}\n";
    c << "bool vorl::vorlPlugin_" << b.name << "::load()\n{\n";
    switch (kindOf(b)) {
    case e_GLExtensionWithoutEntries:
      c << "  return isAdvertised(m_Id);\n";
      break;
    case e_CoreVersion:
    case e_GLExtensionWithEntries: {
      bool ext = kindOf(b) == e_GLExtensionWithEntries;
      if (ext) {
        c << "  m_Devl = !isAdvertised(m_Id);\n";
      }
      c << "  static const t_EntryPoint entries[] = {\n";
      for (const t_Function &f : b.functions) {
        c << "    {\"" << f.name << "\", reinterpret_cast<void **>(&vorl::" << f.name
          << "), reinterpret_cast<void *>(&vorl_fake_" << f.name << ")},\n";
      }
      c << "  };\n  return loadEntryPoints(entries, " << b.functions.size() << ", "
        << (ext ? "true" : "false") << ");\n";
      break;
    }
    }
    c << "}\n";
  }
  std::cout << "vorlgen: " << blocks.size() << " names, " << owned.size() << " entry points\n";
  return 0;
}
