// shadergen: turns one GLSL source file into its generated shader class
// AutoBindShader::<name>_precompiled (a header), used through
// AutoBindShader::Shader<T>, Compute<T> or MeshShader<T>.
//
//   shadergen <input.glsl> <output.h> <name> [<depfile>]
//
// (the depfile, for the build, names the files the input includes).
//
// Source file markup (each marker alone on its line):
//   //@vertex  //@fragment  //@geometry  //@compute  //@mesh  //@task
//        start the text of one stage (text before the first marker is a
//        header comment of the file and is dropped);
//   //@if NAME ... //@else ... //@endif
//        a switch: a public bool member NAME (false on construction); the
//        first alternative is used when it is true, the second (optional)
//        when it is false.  Switches do not nest;
//   //@insert NAME
//        an insertion point: a public std::string member NAME whose text is
//        inserted there;
//   //@include FILE
//        the lines of FILE (a path relative to the including file) as if
//        written in place, markers included: pieces that several programs
//        share.
// Every class also has the dialect switches m_UseES and m_UseLegacy (false
// on construction; see LibOrn/GLHelpers/GLSLDialect.h): each text function
// passes its text through AutoBindShader::inDialect.
// Every `uniform <type> <name>...;` line of any stage becomes a GLParameter
// member of that name (first declaration wins, vertex stage first); an
// initial value (`uniform vec3 c = vec3(0.3, 0.4, 1.0);`) is uploaded by the
// first init.  Fixed text is stored as Base64 literals.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum e_ChunkKind
{
  e_Fixed,
  e_Switch,
  e_Insert,
};

struct t_Chunk
{
  e_ChunkKind kind;
  std::string text;      // e_Fixed
  std::string name;      // switch or insertion name
  std::string whenTrue;  // e_Switch
  std::string whenFalse; // e_Switch
};

struct t_Uniform
{
  std::string type;
  std::string name;
  std::string init; // the initial value expression, empty when none
};

const char *c_Stages[] = {"vertex", "fragment", "geometry", "compute", "mesh", "task"};
const char *c_Functions[] = {"vpCode", "fpCode", "gsCode", "csCode", "msCode", "tsCode"};
const int c_NumStages = 6;

struct t_Error
{
  std::string message;
};

// One line of the expanded source, with where it was written.
struct t_Line
{
  std::string text;
  std::string file;
  int line;
};

// The dialect switches every class carries (GLSLDialect.h).
const char *const c_DialectSwitches[] = {"m_UseES", "m_UseLegacy"};
const char *const c_StageEnums[] = {"e_VertexStage",  "e_FragmentStage", "e_GeometryStage",
                                    "e_ComputeStage", "e_MeshStage",     "e_TaskStage"};

[[noreturn]] void fail(const std::string &file, int line, const std::string &what)
{
  std::ostringstream ss;
  ss << file << ":" << line << ": " << what;
  throw t_Error{ss.str()};
}

std::string base64(const std::string &in)
{
  static const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool isIdentifier(const std::string &s)
{
  if (s.empty() || std::isdigit((unsigned char)s[0])) {
    return false;
  }
  for (char c : s) {
    if (!std::isalnum((unsigned char)c) && c != '_') {
      return false;
    }
  }
  return true;
}

std::string trim(const std::string &s)
{
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) {
    return "";
  }
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// The C++ statement that uploads an initial value, e.g. for
// `vec3 c = vec3(0.3, 0.4, 1.0)`: c.set(float(0.3), float(0.4), float(1.0));
std::string initialValueCall(const t_Uniform &u, const std::string &file, int line)
{
  static const std::map<std::string, std::pair<std::string, int>> types = {
      {"float", {"float", 1}}, {"vec2", {"float", 2}}, {"vec3", {"float", 3}},
      {"vec4", {"float", 4}},  {"int", {"int", 1}},    {"ivec3", {"int", 3}},
      {"ivec4", {"int", 4}},   {"bool", {"bool", 1}},  {"uint", {"unsigned int", 1}},
  };
  auto t = types.find(u.type);
  if (t == types.end()) {
    fail(file, line, "no initial value supported for a uniform of type " + u.type);
  }
  std::string expr = u.init;
  std::vector<std::string> args;
  std::string ctorPrefix = u.type + "(";
  if (expr.compare(0, ctorPrefix.size(), ctorPrefix) == 0 && expr.back() == ')') {
    std::stringstream ss(expr.substr(ctorPrefix.size(), expr.size() - ctorPrefix.size() - 1));
    for (std::string a; std::getline(ss, a, ',');) {
      args.push_back(trim(a));
    }
  } else {
    args.push_back(expr);
  }
  int n = t->second.second;
  if (args.size() == 1 && n > 1) {
    args.assign(n, args[0]);
  }
  if (int(args.size()) != n) {
    fail(file, line, "initial value of " + u.name + " has the wrong number of components");
  }
  const std::string &ctype = t->second.first;
  std::string call = u.name + ".set(";
  std::string tuple = n == 3 && ctype == "int"   ? "LibOrn::Math::Tuple<int, 3>("
                      : n == 4 && ctype == "int" ? "LibOrn::Math::Tuple<int, 4>("
                                                 : "";
  call += tuple;
  for (int i = 0; i < n; ++i) {
    std::string a = args[i];
    if (ctype == "unsigned int" && !a.empty() && (a.back() == 'u' || a.back() == 'U')) {
      a.pop_back();
    }
    if (a.empty() || a.find_first_of(";{}\"") != std::string::npos) {
      fail(file, line, "unsupported initial value of " + u.name);
    }
    call += (i ? ", " : "") + (ctype == "bool" ? "bool(" + a + ")" : "(" + ctype + ")(" + a + ")");
  }
  call += tuple.empty() ? ");" : "));";
  return call;
}

class Generator
{
public:
  explicit Generator(const std::string &file) : m_File(file)
  {
    for (const char *name : c_DialectSwitches) {
      m_Names.insert(name);
    }
  }

  // The lines of file with every //@include expanded; the included files
  // are added to m_Included.
  void expand(const std::string &file, std::vector<t_Line> &lines, int depth)
  {
    std::ifstream in(file);
    if (!in) {
      throw t_Error{"cannot read " + file};
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      ++lineNo;
      const std::string t = trim(line);
      const std::string directive = "//@include";
      if (t.compare(0, directive.size() + 1, directive + " ") != 0) {
        lines.push_back(t_Line{line, file, lineNo});
        continue;
      }
      const std::string name = trim(t.substr(directive.size()));
      if (depth >= 8) {
        fail(file, lineNo, "includes nest deeper than 8 files (a cycle?)");
      }
      const size_t slash = file.find_last_of('/');
      const std::string path =
          (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) + name;
      if (!std::ifstream(path)) {
        fail(file, lineNo, "cannot read the included file " + name);
      }
      m_Included.insert(path);
      expand(path, lines, depth + 1);
    }
  }

  void parse(const std::vector<t_Line> &lines)
  {
    static const std::regex uniformRe(
        R"(^\s*(?:layout\s*\([^)]*\)\s*)?(?:(?:coherent|volatile|restrict|readonly|writeonly)\s+)*uniform\s+(?:(?:lowp|mediump|highp)\s+)?(\w+)\s+([^;={]+?)\s*(?:=\s*([^;]+?))?\s*;)");
    int stage = -1;
    enum
    {
      e_None,
      e_InTrue,
      e_InFalse
    } sw = e_None;
    std::string where = m_File;
    int lineNo = 0;
    for (const t_Line &source : lines) {
      const std::string &line = source.text;
      where = source.file;
      lineNo = source.line;
      std::string t = trim(line);
      if (t.compare(0, 3, "//@") == 0) {
        std::string directive = t.substr(3);
        std::string arg;
        size_t sp = directive.find(' ');
        if (sp != std::string::npos) {
          arg = trim(directive.substr(sp + 1));
          directive = directive.substr(0, sp);
        }
        int s = stageIndex(directive);
        if (s >= 0) {
          if (sw != e_None) {
            fail(where, lineNo, "stage marker inside a switch");
          }
          if (!m_Stages[s].empty() || m_Seen.count(s)) {
            fail(where, lineNo, "stage " + directive + " given twice");
          }
          m_Seen.insert(s);
          stage = s;
          continue;
        }
        if (stage < 0) {
          fail(where, lineNo, "directive before the first stage marker");
        }
        if (directive == "if") {
          if (sw != e_None) {
            fail(where, lineNo, "switches do not nest");
          }
          addName(m_Switches, arg, where, lineNo);
          m_Stages[stage].push_back(t_Chunk{e_Switch, "", arg, "", ""});
          sw = e_InTrue;
        } else if (directive == "else") {
          if (sw != e_InTrue) {
            fail(where, lineNo, "//@else without //@if");
          }
          sw = e_InFalse;
        } else if (directive == "endif") {
          if (sw == e_None) {
            fail(where, lineNo, "//@endif without //@if");
          }
          sw = e_None;
        } else if (directive == "insert") {
          if (sw != e_None) {
            fail(where, lineNo, "insertion point inside a switch");
          }
          addName(m_Inserts, arg, where, lineNo);
          m_Stages[stage].push_back(t_Chunk{e_Insert, "", arg, "", ""});
        } else {
          fail(where, lineNo, "unknown directive //@" + directive);
        }
        continue;
      }
      if (stage < 0) {
        continue; // file header
      }
      std::smatch m;
      if (std::regex_search(line, m, uniformRe)) {
        addUniforms(m[1], m[2], m[3], where, lineNo);
      }
      std::string text = line + "\n";
      if (sw == e_InTrue) {
        m_Stages[stage].back().whenTrue += text;
      } else if (sw == e_InFalse) {
        m_Stages[stage].back().whenFalse += text;
      } else if (!m_Stages[stage].empty() && m_Stages[stage].back().kind == e_Fixed) {
        m_Stages[stage].back().text += text;
      } else {
        m_Stages[stage].push_back(t_Chunk{e_Fixed, text, "", "", ""});
      }
    }
    if (sw != e_None) {
      fail(where, lineNo, "//@if without //@endif");
    }
    if (m_Seen.empty()) {
      fail(where, lineNo, "no stage marker (//@vertex, //@fragment, //@compute, ...)");
    }
    // A mesh pipeline has its own fragment stage.
    bool mesh = m_Seen.count(4) || m_Seen.count(5);
    bool graphics = m_Seen.count(0) || m_Seen.count(2) || (m_Seen.count(1) && !mesh);
    bool compute = m_Seen.count(3);
    if (int(graphics) + int(compute) + int(mesh) != 1) {
      fail(where, lineNo,
           "a file holds either graphics stages, or one compute stage, or mesh stages (with a fragment "
           "stage)");
    }
  }

  void write(std::ostream &out, const std::string &name) const
  {
    const std::string cls = name + "_precompiled";
    out << "#pragma once\n// Generated by shadergen from " << m_File << "; do not edit.\n\n"
        << "#include \"LibOrn/GLHelpers/AutoBindShader.h\"\n#include \"LibOrn/GLHelpers/GLSLDialect.h\"\n\n"
           "#include <string>\n\nnamespace AutoBindShader {\n\n"
        << "class " << cls << "\n{\npublic:\n"
        << "  static const char *shaderName() { return \"" << name << "\"; }\n"
        << "  static constexpr bool c_HasGeometry = " << (m_Seen.count(2) ? "true" : "false") << ";\n"
        << "  static constexpr bool c_HasTask = " << (m_Seen.count(5) ? "true" : "false") << ";\n\n"
        << "  // Geometry parameters, stored by the first Shader<T>::init.\n"
        << "  unsigned int m_GeomInputType = 0;\n  unsigned int m_GeomOutputType = 0;\n"
        << "  unsigned int m_GeomMaxVertices = 0;\n\n";
    for (const t_Uniform &u : m_Uniforms) {
      out << "  LibOrn::GLHelpers::GLParameter " << u.name << "; // " << u.type << "\n";
    }
    out << "  // The dialect (LibOrn/GLHelpers/GLSLDialect.h): desktop GLSL 4.30 when both\n"
           "  // are false.\n";
    for (const char *s : c_DialectSwitches) {
      out << "  bool " << s << " = false;\n";
    }
    for (const std::string &s : m_Switches) {
      out << "  bool " << s << " = false;\n";
    }
    for (const std::string &s : m_Inserts) {
      out << "  std::string " << s << ";\n";
    }
    out << "\n";
    for (int s = 0; s < c_NumStages; ++s) {
      std::string fn = s == 2 ? "gsSource" : c_Functions[s];
      out << "  std::string " << fn << "() const\n  {\n    std::string code;\n";
      for (const t_Chunk &p : m_Stages[s]) {
        if (p.kind == e_Fixed) {
          writeDecode(out, "    ", p.text);
        } else if (p.kind == e_Insert) {
          out << "    code += " << p.name << ";\n";
        } else {
          out << "    if (" << p.name << ") {\n";
          writeDecode(out, "      ", p.whenTrue);
          out << "    } else {\n";
          writeDecode(out, "      ", p.whenFalse);
          out << "    }\n";
        }
      }
      out << "    return inDialect(code, " << c_StageEnums[s] << ", " << c_DialectSwitches[0] << ", "
          << c_DialectSwitches[1] << ");\n  }\n";
    }
    out << "  LibOrn::GLHelpers::GLShader::t_GeometryShaderNfo gsCode() const\n  {\n"
        << "    return LibOrn::GLHelpers::GLShader::t_GeometryShaderNfo{gsSource(), m_GeomMaxVertices, "
           "m_GeomInputType, "
           "m_GeomOutputType};\n  }\n\n";
    out << "  template <class T_Program> void initParameters(T_Program &program, bool first)\n  {\n";
    for (const t_Uniform &u : m_Uniforms) {
      out << "    " << u.name << ".init(program, \"" << u.name << "\");\n";
    }
    out << "    if (first) {\n      program.begin();\n      program.end();\n    }\n  }\n\n";
    out << "  // Uploads the initial values written in the GLSL text (program current).\n"
        << "  void setInitialValues()\n  {\n";
    for (const t_Uniform &u : m_Uniforms) {
      if (!u.init.empty()) {
        out << "    " << initialValueCall(u, m_File, 0) << "\n";
      }
    }
    out << "  }\n};\n\n} // namespace AutoBindShader\n";
  }

private:
  static int stageIndex(const std::string &s)
  {
    for (int i = 0; i < c_NumStages; ++i) {
      if (s == c_Stages[i]) {
        return i;
      }
    }
    return -1;
  }

  void addName(std::vector<std::string> &list, const std::string &name, const std::string &file, int line)
  {
    if (!isIdentifier(name)) {
      fail(file, line, "'" + name + "' is not a C++ identifier");
    }
    if (m_Names.count(name) && std::find(list.begin(), list.end(), name) != list.end()) {
      return; // the same switch used again
    }
    if (!m_Names.insert(name).second) {
      fail(file, line, "name " + name + " used twice (or a name every class has)");
    }
    list.push_back(name);
  }

  void addUniforms(const std::string &type, const std::string &names, const std::string &init,
                   const std::string &file, int line)
  {
    std::stringstream ss(names);
    for (std::string n; std::getline(ss, n, ',');) {
      n = trim(n);
      size_t bracket = n.find('[');
      if (bracket != std::string::npos) {
        if (!trim(init).empty()) {
          fail(file, line, "initial values of uniform arrays are not supported");
        }
        n = trim(n.substr(0, bracket));
      }
      if (!isIdentifier(n)) {
        fail(file, line, "cannot read the uniform name '" + n + "'");
      }
      bool known = false;
      for (const t_Uniform &u : m_Uniforms) {
        known = known || u.name == n;
      }
      if (known) {
        continue;
      }
      if (!m_Names.insert(n).second) {
        fail(file, line, "uniform " + n + " has the name of a switch or insertion point");
      }
      t_Uniform u{type, n, trim(init)};
      if (!u.init.empty()) {
        initialValueCall(u, file, line); // checked here, with the line
      }
      m_Uniforms.push_back(u);
    }
  }

  static void writeDecode(std::ostream &out, const char *indent, const std::string &text)
  {
    // Literals of at most 2048 Base64 characters, each decoded on its own.
    const size_t chunk = 1536; // source bytes per literal (a multiple of 3)
    for (size_t i = 0; i < text.size(); i += chunk) {
      out << indent << "code += decode(\"" << base64(text.substr(i, chunk)) << "\");\n";
    }
  }

public:
  // The files the source includes, for the build's dependency file.
  const std::set<std::string> &included() const { return m_Included; }

private:
  std::string m_File;
  std::set<std::string> m_Included;
  std::vector<t_Chunk> m_Stages[c_NumStages];
  std::set<int> m_Seen;
  std::vector<t_Uniform> m_Uniforms;
  std::vector<std::string> m_Switches;
  std::vector<std::string> m_Inserts;
  std::set<std::string> m_Names;
};

} // namespace

int main(int argc, char **argv)
{
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: shadergen <input.glsl> <output.h> <name> [<depfile>]\n";
    return 2;
  }
  try {
    if (!isIdentifier(argv[3])) {
      throw t_Error{std::string("'") + argv[3] + "' is not a C++ identifier"};
    }
    Generator gen(argv[1]);
    std::vector<t_Line> lines;
    gen.expand(argv[1], lines, 0);
    gen.parse(lines);
    std::ostringstream text;
    gen.write(text, argv[3]);
    // A header left as it was keeps its time, so that nothing including it
    // is compiled again (the build re-checks it with restat).
    std::ifstream previous(argv[2], std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(previous)), std::istreambuf_iterator<char>());
    previous.close();
    if (old != text.str()) {
      std::ofstream out(argv[2], std::ios::binary);
      out << text.str();
      if (!out) {
        throw t_Error{std::string("cannot write ") + argv[2]};
      }
    }
    if (argc == 5) {
      // The input itself is listed too: ninja takes an empty depfile for a
      // missing one, which made every shader without includes generated
      // again on every build.
      std::ofstream dep(argv[4]);
      dep << argv[2] << ": " << std::filesystem::absolute(argv[1]).string();
      for (const std::string &f : gen.included()) {
        dep << " " << std::filesystem::absolute(f).string();
      }
      dep << "\n";
      if (!dep) {
        throw t_Error{std::string("cannot write ") + argv[4]};
      }
    }
  } catch (const t_Error &e) {
    std::cerr << "shadergen: " << e.message << "\n";
    return 1;
  }
  return 0;
}
