// vorlgen: writes the generated layer of the extension loader from the
// registry headers: one plug-in class per extension or core version, one
// loader pointer and one lazy stub per entry point.
//
//   vorlgen <glext.h> <glxext.h> <wglext.h> <out dir>
//
// writes into <out dir>:
//   vorlGenerated.h, vorlGenerated.cpp, vorlMacros.h  the GL names (GL/glext.h),
//       the declarations of every GLX and WGL class, the tables of names;
//   vorlGLX.h, vorlGeneratedGLX.cpp   the GLX entry points (GL/glxext.h,
//       which GL/glx.h includes, so the types agree);
//   vorlGeneratedWGL.cpp              the WGL classes: data only, since the
//       Windows types of their entry points do not exist here and their
//       load always fails.
// Each entry point belongs to the first block of its header that declares
// it; the core versions come first there, so an entry point shared by an
// extension and a core version belongs to the core version.  The GLX
// versions are not classes: the GLX library exports their entry points.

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
  // Entry points that need a header the system does not have (the SGI
  // digital-media and video libraries): left out, and the name cannot be
  // checked.
  bool foreign = false;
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

bool startsWith(const std::string &s, const std::string &prefix)
{
  return s.compare(0, prefix.size(), prefix) == 0;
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

// Splits fn.params into named arguments; "" and "void" mean none.
bool parseParams(t_Function &fn)
{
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

bool parseGLFunction(const std::string &line, t_Function &fn)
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
  return parseParams(fn);
}

// "<ret> [<convention>] <name> (<params>);", the form of the GLX and WGL
// prototypes.
bool parsePrototype(const std::string &line, const std::string &convention, t_Function &fn)
{
  size_t open = line.find('(');
  size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    return false;
  }
  std::string head = trim(line.substr(0, open));
  size_t n = head.size();
  while (n > 0 && isIdent(head[n - 1])) {
    --n;
  }
  fn.name = head.substr(n);
  fn.ret = trim(head.substr(0, n));
  if (!convention.empty()) {
    if (fn.ret.size() < convention.size() ||
        fn.ret.compare(fn.ret.size() - convention.size(), convention.size(), convention) != 0) {
      return false;
    }
    fn.ret = trim(fn.ret.substr(0, fn.ret.size() - convention.size()));
  }
  fn.params = trim(line.substr(open + 1, close - open - 1));
  if (fn.name.empty() || fn.ret.empty()) {
    return false;
  }
  return parseParams(fn);
}

struct t_Error
{
  std::string message;
};

std::vector<std::string> readLines(const std::string &path)
{
  std::ifstream in(path);
  if (!in) {
    throw t_Error{"cannot read " + path};
  }
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    lines.push_back(l);
  }
  return lines;
}

// The GL blocks: "#ifndef GL_X" / "#define GL_X 1", with "GLAPI" lines.
std::vector<t_Block> readGLBlocks(const std::string &path, std::set<std::string> &owned)
{
  std::vector<std::string> lines = readLines(path);
  std::vector<t_Block> blocks;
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
      if (!parseGLFunction(l, fn)) {
        throw t_Error{"cannot parse: " + l};
      }
      if (owned.insert(fn.name).second) {
        current->functions.push_back(fn);
      }
    }
  }
  if (blocks.empty()) {
    throw t_Error{"no extension block in " + path};
  }
  return blocks;
}

// The blocks of a window-system header: "#ifndef <prefix>X" / "#define
// <prefix>X 1" up to its "#endif", whose entry points are the prototype
// lines inside "#ifdef <guard>".  Blocks named <prefix>VERSION_... are
// skipped (their entry points still count as owned).
std::vector<t_Block> readWindowSystemBlocks(const std::string &path, const std::string &prefix,
                                            const std::string &guard, const std::string &convention,
                                            std::set<std::string> &owned)
{
  std::vector<std::string> lines = readLines(path);
  std::vector<t_Block> blocks;
  t_Block block;
  bool inBlock = false, isVersion = false;
  std::vector<std::string> conditions; // inside the block
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string l = trim(lines[i]);
    if (!inBlock) {
      const std::string open = "#ifndef " + prefix;
      if (startsWith(l, open) && i + 1 < lines.size()) {
        std::string name = trim(l.substr(8));
        if (trim(lines[i + 1]) == "#define " + name + " 1") {
          block = t_Block{name, {}};
          isVersion = startsWith(name, prefix + "VERSION_");
          inBlock = true;
          conditions.clear();
          ++i;
        }
      }
      continue;
    }
    if (startsWith(l, "#if")) {
      conditions.push_back(l);
      continue;
    }
    if (startsWith(l, "#endif")) {
      if (conditions.empty()) {
        if (!isVersion) {
          blocks.push_back(block);
        }
        inBlock = false;
      } else {
        conditions.pop_back();
      }
      continue;
    }
    bool inPrototypes = false;
    for (const std::string &c : conditions) {
      inPrototypes = inPrototypes || c == "#ifdef " + guard;
    }
    if (!inPrototypes || l.empty() || l[0] == '#') {
      continue;
    }
    if (conditions.size() > 1) {
      block.foreign = true;
      continue;
    }
    t_Function fn;
    if (!parsePrototype(l, convention, fn)) {
      throw t_Error{"cannot parse: " + l};
    }
    if (owned.insert(fn.name).second && !isVersion) {
      block.functions.push_back(fn);
    }
  }
  if (blocks.empty()) {
    throw t_Error{"no extension block in " + path};
  }
  return blocks;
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

std::string argumentList(const t_Function &f)
{
  std::string s;
  for (size_t i = 0; i < f.args.size(); ++i) {
    s += (i ? ", " : "") + f.args[i].name;
  }
  return s;
}

// Pointers and stubs of the blocks with entry points; 'convention' is the
// calling convention written before a stub's name ("APIENTRY " or "").
void writeStubsAndPointers(std::ostream &c, const std::vector<t_Block> &blocks, const std::string &convention)
{
  for (const t_Block &b : blocks) {
    if (b.functions.empty()) {
      continue;
    }
    c << "namespace {\nvorl::vorlPlugin *vorl_create_" << b.name << "() { return new vorl::vorlPlugin_"
      << b.name << "(true); }\n";
    for (const t_Function &f : b.functions) {
      c << "vorl::vorlPlugin *vorl_stubplugin_" << f.name << " = nullptr;\n";
      c << f.ret << " " << convention << "vorl_fake_" << f.name << "(" << f.params << ")\n{\n";
      c << "  vorl::stubLoad(\"" << b.name << "\", \"" << f.name << "\", vorl_stubplugin_" << f.name
        << ", &vorl_create_" << b.name << ", reinterpret_cast<void **>(&vorl::" << f.name
        << "), reinterpret_cast<void *>(&vorl_fake_" << f.name << "));\n";
      c << "  return vorl::" << f.name << "(" << argumentList(f) << ");\n}\n";
    }
    c << "} // namespace\n";
    for (const t_Function &f : b.functions) {
      c << "vorl::" << pfnOf(f.name) << " vorl::" << f.name << " = &vorl_fake_" << f.name << ";\n";
    }
    c << "\n";
  }
}

void writeConstructor(std::ostream &c, const t_Block &b)
{
  c << "vorl::vorlPlugin_" << b.name << "::vorlPlugin_" << b.name
    << "(bool required) : vorlPlugin(required)\n{\n"
    << "  m_Id = \"" << b.name << "\";\n  registerPlugin(this);\n}\n";
}

void writeEntryTable(std::ostream &c, const t_Block &b)
{
  c << "  static const t_EntryPoint entries[] = {\n";
  for (const t_Function &f : b.functions) {
    c << "    {\"" << f.name << "\", reinterpret_cast<void **>(&vorl::" << f.name
      << "), reinterpret_cast<void *>(&vorl_fake_" << f.name << ")},\n";
  }
  c << "  };\n";
}

void writeClassDeclarations(std::ostream &h, const std::vector<t_Block> &blocks)
{
  for (const t_Block &b : blocks) {
    h << "class vorlPlugin_" << b.name << " : public vorlPlugin\n{\npublic:\n  explicit vorlPlugin_" << b.name
      << "(bool required);\n  bool load() override;\n};\n";
  }
}

// The table of one interface's names for vorl::generatedNames.
void writeNameTable(std::ostream &c, const std::vector<t_Block> &blocks, const std::string &api)
{
  c << "namespace {\n";
  for (const t_Block &b : blocks) {
    if (b.functions.empty()) {
      continue;
    }
    c << "const char *const vorl_names_" << b.name << "[] = {";
    for (size_t i = 0; i < b.functions.size(); ++i) {
      c << (i ? ", " : "") << "\"" << b.functions[i].name << "\"";
    }
    c << "};\n";
  }
  c << "} // namespace\n";
  c << "extern const vorl::t_GeneratedName g_vorl__" << api << "Names[] = {\n";
  for (const t_Block &b : blocks) {
    c << "    {\"" << b.name << "\", ";
    if (b.functions.empty()) {
      c << "nullptr, 0},\n";
    } else {
      c << "vorl_names_" << b.name << ", " << b.functions.size() << "},\n";
    }
  }
  c << "};\nextern const int g_vorl__Num" << api << "Names = " << blocks.size() << ";\n";
}

std::ofstream openOutput(const std::string &path)
{
  std::ofstream f(path);
  if (!f) {
    throw t_Error{"cannot write " + path};
  }
  return f;
}

// The pointer type and the pointer of every entry point; 'pointer' is the
// declarator of the pointer type ("APIENTRYP " or "*").
void writePointerDeclarations(std::ostream &h, const std::vector<t_Block> &blocks, const std::string &pointer)
{
  for (const t_Block &b : blocks) {
    for (const t_Function &f : b.functions) {
      h << "typedef " << f.ret << " (" << pointer << pfnOf(f.name) << ")(" << f.params << ");\n";
      h << "extern " << pfnOf(f.name) << " " << f.name << ";\n";
    }
  }
}

size_t countEntryPoints(const std::vector<t_Block> &blocks)
{
  size_t n = 0;
  for (const t_Block &b : blocks) {
    n += b.functions.size();
  }
  return n;
}

void writeGL(const std::string &dir, const std::vector<t_Block> &blocks, const std::vector<t_Block> &glx,
             const std::vector<t_Block> &wgl)
{
  std::ofstream h = openOutput(dir + "/vorlGenerated.h");
  std::ofstream c = openOutput(dir + "/vorlGenerated.cpp");
  std::ofstream m = openOutput(dir + "/vorlMacros.h");

  h << "#pragma once\n// Generated by tools/vorlgen from GL/glext.h; do not edit.\n\n"
       "#include \"vorl/vorlCore.h\"\n\nnamespace vorl {\n\n";
  writeClassDeclarations(h, blocks);
  h << "\n";
  writePointerDeclarations(h, blocks, "APIENTRYP ");
  h << "\n// The GLX classes (their entry points: vorl/vorlGLX.h) and the WGL\n"
       "// classes (declarations and data only: they never load here).\n";
  writeClassDeclarations(h, glx);
  writeClassDeclarations(h, wgl);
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
  writeStubsAndPointers(c, blocks, "APIENTRY ");
  for (const t_Block &b : blocks) {
    writeConstructor(c, b);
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
      writeEntryTable(c, b);
      c << "  return loadEntryPoints(entries, " << b.functions.size() << ", " << (ext ? "true" : "false")
        << ");\n";
      break;
    }
    }
    c << "}\n";
  }
  c << "\n";
  writeNameTable(c, blocks, "GL");
  c << "extern const vorl::t_GeneratedName g_vorl__GLXNames[];\nextern const int g_vorl__NumGLXNames;\n"
       "extern const vorl::t_GeneratedName g_vorl__WGLNames[];\nextern const int g_vorl__NumWGLNames;\n\n"
       "const vorl::t_GeneratedName *vorl::generatedNames(e_Api api, int &count)\n{\n"
       "  switch (api) {\n"
       "  case e_GLX:\n    count = g_vorl__NumGLXNames;\n    return g_vorl__GLXNames;\n"
       "  case e_WGL:\n    count = g_vorl__NumWGLNames;\n    return g_vorl__WGLNames;\n"
       "  case e_GL:\n    break;\n  }\n"
       "  count = g_vorl__NumGLNames;\n  return g_vorl__GLNames;\n}\n";
}

void writeGLX(const std::string &dir, const std::vector<t_Block> &blocks)
{
  std::ofstream h = openOutput(dir + "/vorlGLX.h");
  std::ofstream c = openOutput(dir + "/vorlGeneratedGLX.cpp");
  h << "#pragma once\n// Generated by tools/vorlgen from GL/glxext.h; do not edit.\n"
       "// The GLX extension entry points, called as vorl::glX<Name> (no macros:\n"
       "// the X headers are left to the units that include this one).\n\n"
       "#include \"vorl/vorlGenerated.h\"\n\n#include <GL/glx.h>\n\nnamespace vorl {\n\n";
  writePointerDeclarations(h, blocks, "*");
  h << "\n} // namespace vorl\n";

  c << "// Generated by tools/vorlgen from GL/glxext.h; do not edit.\n\n#include \"vorl/vorlGLX.h\"\n\n";
  writeStubsAndPointers(c, blocks, "");
  for (const t_Block &b : blocks) {
    writeConstructor(c, b);
    c << "bool vorl::vorlPlugin_" << b.name << "::load()\n{\n";
    if (b.foreign) {
      c << "  return true; // its entry points need a header this system does not have\n";
    } else if (b.functions.empty()) {
      c << "  return isAdvertised(m_Id);\n";
    } else {
      writeEntryTable(c, b);
      c << "  return loadEntryPoints(entries, " << b.functions.size() << ", false);\n";
    }
    c << "}\n";
  }
  c << "\n";
  writeNameTable(c, blocks, "GLX");
}

void writeWGL(const std::string &dir, const std::vector<t_Block> &blocks)
{
  std::ofstream c = openOutput(dir + "/vorlGeneratedWGL.cpp");
  c << "// Generated by tools/vorlgen from GL/wglext.h; do not edit.\n"
       "// WGL names never load on this platform: their classes exist so that\n"
       "// requests compile, and their entry points are listed as names only.\n\n"
       "#include \"vorl/vorlGenerated.h\"\n\n";
  for (const t_Block &b : blocks) {
    writeConstructor(c, b);
    c << "bool vorl::vorlPlugin_" << b.name << "::load()\n{\n  return false;\n}\n";
  }
  c << "\n";
  writeNameTable(c, blocks, "WGL");
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 5) {
    std::cerr << "usage: vorlgen <glext.h> <glxext.h> <wglext.h> <out dir>\n";
    return 2;
  }
  try {
    std::set<std::string> owned;
    std::vector<t_Block> gl = readGLBlocks(argv[1], owned);
    std::vector<t_Block> glx = readWindowSystemBlocks(argv[2], "GLX_", "GLX_GLXEXT_PROTOTYPES", "", owned);
    std::vector<t_Block> wgl =
        readWindowSystemBlocks(argv[3], "WGL_", "WGL_WGLEXT_PROTOTYPES", "WINAPI", owned);
    std::string dir = argv[4];
    writeGL(dir, gl, glx, wgl);
    writeGLX(dir, glx);
    writeWGL(dir, wgl);
    std::cout << "vorlgen: " << gl.size() << " GL names, " << glx.size() << " GLX, " << wgl.size()
              << " WGL; entry points " << countEntryPoints(gl) << " GL, " << countEntryPoints(glx) << " GLX, "
              << countEntryPoints(wgl) << " WGL\n";
  } catch (const t_Error &e) {
    std::cerr << "vorlgen: " << e.message << "\n";
    return 1;
  }
  return 0;
}
