/*
 * Turns OBJ text into an indexed triangle mesh and writes a mesh back as OBJ text. One ObjReader
 * loads in stages: parse() fills lists of positions, texture coordinates, normals and triangles
 * made of index triples, checkIndices() validates those triples, and computeNormals() and
 * buildMesh() then index the lists unchecked, so they must come after it. Texture names are joined
 * to surfaces by material name only in buildMesh(), so a library may be named after the faces that
 * use it. Saving shares none of this state and works from the mesh alone.
 */
#include "LibOrn/Mesh/MeshFormat_obj.h"

#include "LibOrn/Mesh/FinitePosition.h"
#include "LibOrn/Mesh/GatheredMesh.h"
#include "LibOrn/Mesh/MeshFile.h"
#include "LibOrn/Mesh/ReaderFrame.h"
#include "LibOrn/Mesh/VertexAttributes.h"
#include "LibOrn/System/BasicParser.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using LibOrn::Errors::Fatal;
using LibOrn::Math::Tuple;

namespace LibOrn {
namespace Mesh {

// A call to this empty function makes the linker take this object file out of a static library,
// and with it s_OBJ_unit below.
void linkMeshFormat_obj() {}

namespace {

// Constructing this object at start-up registers the format.
MeshFormat_OBJ s_OBJ_unit;

typedef BasicParser::Parser<BasicParser::FileStream> t_Parser;

const int c_Absent = -1;   // a corner without texture or normal index
// Must differ from c_Absent: a corner written "1/0" has to fail in checkIndices() instead of
// passing as one without a texture coordinate.
const int c_Bad = INT_MIN; // an index naming no item (0, or too far back)
const size_t c_MaxCorners = 16;

struct t_Corner
{
  // Zero-based indices into m_Positions, m_TexCoords and m_Normals, or one of the two markers
  // above.
  int p, t, n;
};

struct t_Tri
{
  t_Corner c[3];
};

// 1-based from the start, negative from the end of what was read so far.
int resolveIndex(int i, size_t count)
{
  if (i > 0) {
    return i - 1;
  }
  // With 8 items read, -1 gives 7 and -8 gives 0, while -9 gives c_Bad. The sum is taken in 64
  // bits so that it cannot overflow. A positive index is not compared with count here, since the
  // item may still follow later in the file; checkIndices() does that once everything is read.
  if (i < 0 && int64_t(i) + int64_t(count) >= 0) {
    return int(int64_t(i) + int64_t(count));
  }
  return c_Bad;
}

// The next character after blanks, left unread; EOF at the end.
int peek(t_Parser &parser)
{
  if (!parser.skipSpaces()) {
    return EOF;
  }
  const int c = parser.stream().get();
  parser.stream().unget(c);
  return c;
}

// The first word of the rest of the line (the line feed stays unread).
std::string restOfLineWord(t_Parser &parser)
{
  const std::string rest = parser.readString("\n");
  const size_t b = rest.find_first_not_of(" \t\r");
  if (b == std::string::npos) {
    return std::string();
  }
  // When the word runs to the end of the line, find_first_of gives npos and substr cuts the huge
  // length to what is left. A name with a blank inside is shortened to its first word, in "usemtl"
  // and "newmtl" alike, so the two still match.
  return rest.substr(b, rest.find_first_of(" \t\r", b) - b);
}

class ObjReader
{
public:
  explicit ObjReader(const char *path) : m_Path(path), m_Stream(path), m_Parser(m_Stream, false)
  {
    // Triangles met before the first "usemtl" are gathered under the empty name, which buildMesh()
    // does not turn into a surface.
    m_Current = &m_Surfaces[""];
  }

  TriangleMesh *read()
  {
    parse();
    std::cerr << " (read " << m_Statements << " lines, " << m_Faces << " faces, " << m_UvFaces << " uvFace, "
              << m_NrmFaces << " nrmFaces)\n";
    checkIndices();
    // One face naming a normal is enough to skip this. Corners without a normal then get the fixed
    // one set in buildMesh().
    if (m_NrmFaces == 0) {
      computeNormals();
    }
    return buildMesh();
  }

private:
  void parse()
  {
    for (;;) {
      ++m_Statements;
      const std::string kw = m_Parser.readString(" \t\r\n");
      if (m_Stream.eof()) {
        break;
      }
      statement(kw);
      if (m_Stream.eof()) {
        break;
      }
    }
  }

  void statement(const std::string &kw)
  {
    if (kw == "v" || kw == "vn") {
      Tuple<float, 3> v;
      for (int k = 0; k < 3; ++k) {
        v.data()[k] = m_Parser.readFloat();
      }
      (kw == "v" ? m_Positions : m_Normals).push_back(v);
    } else if (kw == "vt") {
      Tuple<float, 2> t;
      t.x = m_Parser.readFloat();
      t.y = m_Parser.readFloat();
      // A third texture coordinate is optional. It is read and dropped, or it would be taken for
      // the next keyword.
      const int c = peek(m_Parser);
      if (isdigit(c) || c == '-') {
        m_Parser.readFloat();
      }
      m_TexCoords.push_back(t);
    } else if (kw == "f") {
      face();
    } else if (kw == "mtllib") {
      materialLibrary(restOfLineWord(m_Parser));
    } else if (kw == "usemtl") {
      // A material selected again continues its earlier list, so each name yields one surface
      // however often it is used.
      m_Current = &m_Surfaces[restOfLineWord(m_Parser)];
    } else if (kw == "g" || kw == "o" || kw == "s" || kw.empty() || kw[0] == '#') {
      m_Parser.reachChar('\n');
    } else {
      throw Fatal("[MeshFormat_OBJ::load] - cannot understand string '%s', line %d", kw.c_str(),
                  m_Statements);
    }
  }

  void face()
  {
    t_Corner corners[c_MaxCorners];
    size_t k = 0;
    for (;;) {
      t_Corner c{resolveIndex(m_Parser.readInt(), m_Positions.size()), c_Absent, c_Absent};
      if (peek(m_Parser) == '/') {
        m_Parser.stream().get();
        // In "3//7" the second slash follows at once, so c.t stays absent and 7 is read as the
        // normal. In "3/5" no second slash comes and c.n stays absent.
        if (peek(m_Parser) != '/') {
          c.t = resolveIndex(m_Parser.readInt(), m_TexCoords.size());
        }
        if (peek(m_Parser) == '/') {
          m_Parser.stream().get();
          c.n = resolveIndex(m_Parser.readInt(), m_Normals.size());
        }
      }
      // Tested before the store, so the 17th corner throws instead of writing past the array.
      if (k == c_MaxCorners) {
        throw Fatal("[MeshFormat_OBJ::load] - unsupported number of faces %d (max. %d)",
                    int(c_MaxCorners + 1), int(c_MaxCorners));
      }
      corners[k++] = c;
      const int next = peek(m_Parser);
      if (next == '\n' || next == EOF) {
        break;
      }
    }
    // Other programs write points and edges as faces of one or two
    // corners: they enclose nothing, so the rest of the mesh loads without
    // them.
    if (k < 3) {
      std::cerr << "[MeshFormat_OBJ::load] - WARNING face has less than 3 vertices" << std::endl;
      return;
    }
    ++m_Faces;
    bool uv = false, nrm = false;
    for (size_t i = 0; i < k; ++i) {
      uv = uv || corners[i].t != c_Absent;
      nrm = nrm || corners[i].n != c_Absent;
    }
    m_UvFaces += uv ? 1 : 0;
    m_NrmFaces += nrm ? 1 : 0;
    // A fan around corner 0: five corners give (0,1,2), (0,2,3) and (0,3,4). The id is taken
    // before the push, when the size of m_Tris equals the index of the triangle about to be added.
    for (size_t i = 2; i < k; ++i) {
      m_Current->push_back(uint32_t(m_Tris.size()));
      m_Tris.push_back(t_Tri{{corners[0], corners[i - 1], corners[i]}});
    }
  }

  // Beside the OBJ first, then as written (relative to the working folder);
  // a library found nowhere only loses the texture names.
  void materialLibrary(const std::string &name)
  {
    // For "a/b.obj" this is "a/". Without a slash, npos + 1 wraps to 0 and the folder is empty.
    const std::string dir(m_Path, 0, std::string(m_Path).find_last_of('/') + 1);
    for (const std::string &candidate : {dir + name, name}) {
      if (!name.empty() && isRegularFile(candidate)) {
        MeshFormat_OBJ::parseMaterialLibrary(candidate.c_str(), m_Materials);
        return;
      }
    }
    std::cerr << "[MeshFormat_OBJ::load] - WARNING material library '" << name << "' not found beside '"
              << m_Path << "' nor in the working folder" << std::endl;
  }

  // Everything later indexes the lists directly and relies on this pass. It also catches c_Bad,
  // which is negative. Only texture and normal indices may be absent.
  void checkIndices() const
  {
    if (m_Tris.empty()) {
      throw Fatal("[MeshFormat_OBJ::load] - file '%s' holds no triangle", m_Path);
    }
    const char *what[3] = {"position", "texture coordinate", "normal"};
    const size_t counts[3] = {m_Positions.size(), m_TexCoords.size(), m_Normals.size()};
    for (size_t t = 0; t < m_Tris.size(); ++t) {
      for (const t_Corner &c : m_Tris[t].c) {
        const int idx[3] = {c.p, c.t, c.n};
        for (int k = 0; k < 3; ++k) {
          const bool absent = k > 0 && idx[k] == c_Absent;
          if (!absent && (idx[k] < 0 || size_t(idx[k]) >= counts[k])) {
            throw Fatal(
                "[MeshFormat_OBJ::load] - triangle %zu names a %s the file does not hold (%zu read) in file "
                "'%s'",
                t, what[k], counts[k], m_Path);
          }
        }
      }
    }
  }

  void computeNormals()
  {
    std::cerr << "[MeshFormat_OBJ::load] - computing normals (none provided)\n";
    // Replaces any normals that were read but that no face names.
    m_Normals.assign(m_Positions.size(), Tuple<float, 3>(0.0f));
    for (t_Tri &tri : m_Tris) {
      const Tuple<float, 3> n = facetNormal(m_Positions[size_t(tri.c[0].p)], m_Positions[size_t(tri.c[1].p)],
                                            m_Positions[size_t(tri.c[2].p)]);
      for (t_Corner &c : tri.c) {
        // Summed per position, not per final vertex, so corners that differ only in texture
        // coordinate share one normal and no seam shows in the shading.
        m_Normals[size_t(c.p)] += n;
        c.n = c.p;
      }
    }
    for (Tuple<float, 3> &n : m_Normals) {
      n = Math::normalize_safe(n);
    }
  }

  TriangleMesh *buildMesh()
  {
    // One record per corner, sorted: corners with equal indices meet.
    struct t_Record
    {
      int p, t, n;
      uint32_t corner;
      bool operator<(const t_Record &o) const
      {
        // The corner number breaks ties, which makes the order, and so the vertex numbering, the
        // same on every run.
        return p != o.p ? p < o.p : t != o.t ? t < o.t : n != o.n ? n < o.n : corner < o.corner;
      }
    };
    std::vector<t_Record> records(m_Tris.size() * 3);
    for (size_t i = 0; i < records.size(); ++i) {
      const t_Corner &c = m_Tris[i / 3].c[i % 3];
      records[i] = t_Record{c.p, c.t, c.n, uint32_t(i)};
    }
    std::sort(records.begin(), records.end());
    std::vector<uint32_t> vertexOfCorner(records.size());
    std::vector<size_t> firstOfVertex;
    // Triangles with positions (0,1,2) and (0,2,3) and no other differences sort to corners
    // 0,3,1,2,4,5. New vertices start at records 0, 2, 3 and 5, so vertexOfCorner becomes
    // 0,1,2,0,2,3. Positions that no triangle uses get no vertex.
    for (size_t i = 0; i < records.size(); ++i) {
      const t_Record &r = records[i];
      if (i == 0 || r.p != records[i - 1].p || r.t != records[i - 1].t || r.n != records[i - 1].n) {
        firstOfVertex.push_back(i);
      }
      vertexOfCorner[r.corner] = uint32_t(firstOfVertex.size() - 1);
    }
    std::cerr << "[MeshFormat_OBJ::load] - " << firstOfVertex.size() << " unique vertices\n";
    unsigned numSurfaces = 0;
    for (const auto &s : m_Surfaces) {
      // Must skip the same empty name as the loop that fills the surfaces, or s would not match
      // the number allocated.
      numSurfaces += s.first.empty() ? 0 : 1;
    }
    // Owned here until release(), so a non-finite position that throws below does not leak the
    // mesh.
    std::unique_ptr<MeshFormat_OBJ::t_Mesh> mesh(
        new MeshFormat_OBJ::t_Mesh(unsigned(firstOfVertex.size()), unsigned(m_Tris.size()), numSurfaces,
                                   Memory::Pointer::AutoPtr<MVF>(positionNormalUvFormat())));
    for (size_t v = 0; v < firstOfVertex.size(); ++v) {
      const t_Record &r = records[firstOfVertex[v]];
      MeshFormat_OBJ::t_VertexData &d = mesh->vertexAt(unsigned(v));
      d.pos = m_Positions[size_t(r.p)];
      checkFinitePosition(d.pos, "[MeshFormat_OBJ::load]", "vertex", unsigned(v), m_Path);
      // After checkIndices() a negative index can only mean absent.
      d.uv = r.t >= 0 ? m_TexCoords[size_t(r.t)] : Tuple<float, 2>(0.0f);
      d.nrm = r.n >= 0 ? m_Normals[size_t(r.n)] : Tuple<float, 3>(1.0f, 0.0f, 0.0f);
    }
    for (size_t t = 0; t < m_Tris.size(); ++t) {
      mesh->triangleAt(unsigned(t)) = TriangleMesh::t_Triangle(
          vertexOfCorner[3 * t], vertexOfCorner[3 * t + 1], vertexOfCorner[3 * t + 2]);
    }
    unsigned s = 0;
    for (const auto &entry : m_Surfaces) {
      if (entry.first.empty()) {
        continue;
      }
      TriangleMesh::t_SurfaceNfo &nfo = mesh->surfaceAt(s++);
      // Looked up with find, so a material without a texture gives an empty name and adds no entry
      // to the map.
      const auto tex = m_Materials.find(entry.first);
      nfo.textureName = tex == m_Materials.end() ? std::string() : tex->second;
      nfo.color = Tuple<float, 3>(1.0f);
      nfo.triangleIds.allocate(uint32_t(entry.second.size()));
      for (size_t i = 0; i < entry.second.size(); ++i) {
        nfo.triangleIds[int(i)] = entry.second[i];
      }
    }
    return mesh.release();
  }

  // Not a copy: the caller's string must outlive the reader.
  const char *m_Path;
  BasicParser::FileStream m_Stream;
  // Declared after m_Stream because it is constructed from it.
  t_Parser m_Parser;
  std::vector<Tuple<float, 3>> m_Positions, m_Normals;
  std::vector<Tuple<float, 2>> m_TexCoords;
  std::vector<t_Tri> m_Tris;
  std::map<std::string, std::vector<uint32_t>> m_Surfaces;
  // Points into m_Surfaces. It stays valid as materials are added, because a std::map does not
  // move its elements.
  std::vector<uint32_t> *m_Current;
  std::map<std::string, std::string> m_Materials;
  int m_Statements = 0, m_Faces = 0, m_UvFaces = 0, m_NrmFaces = 0;
};

} // namespace

TriangleMesh *MeshFormat_OBJ::load(const char *path) const
{
  try {
    return ObjReader(path).read();
  } catch (Fatal &e) {
    LIBORN_RETHROW_NAMING_FILE(e, path);
  }
}

void MeshFormat_OBJ::parseMaterialLibrary(const char *path, std::map<std::string, std::string> &materials)
{
  try {
    std::cerr << "[MeshFormat_OBJ] reading materials from " << path << std::endl;
    BasicParser::FileStream stream(path);
    t_Parser parser(stream, false);
    std::string current;
    while (!stream.eof()) {
      std::string kw = parser.readString(" ");
      const size_t b = kw.find_first_not_of(" \t\r\n");
      kw = b == std::string::npos ? std::string() : kw.substr(b, kw.find_first_of(" \t\r\n", b) - b);
      // Keywords match in any case, so "map_Kd" is compared as "map_kd". The cast keeps bytes
      // above 127 from reaching tolower as negative values, which is undefined.
      for (char &c : kw) {
        c = char(tolower((unsigned char)c));
      }
      if (kw == "newmtl") {
        current = restOfLineWord(parser);
        std::cerr << "New material: [" << current << "]" << std::endl;
      } else if (kw == "map_kd") {
        const std::string texture = restOfLineWord(parser);
        std::cerr << "[" << current << "|" << texture << "]" << std::endl;
        // insert leaves an existing entry alone, so the first texture of a material wins, also
        // across several libraries.
        materials.insert(std::make_pair(current, texture));
      } else {
        parser.reachChar('\n');
      }
    }
  } catch (Fatal &e) {
    LIBORN_RETHROW_NAMING_FILE(e, path);
  }
}

void MeshFormat_OBJ::save(const char *path, const TriangleMesh *mesh) const
{
  const std::vector<Tuple<float, 3>> normals = vertexNormals(*mesh);
  const std::vector<Tuple<float, 2>> uvs = vertexTexCoords(*mesh);
  std::ostringstream out;
  // Otherwise the stream takes the global locale, which may write 1.5 as "1,5" and break the file.
  out.imbue(std::locale::classic());
  for (unsigned i = 0; i < mesh->numVertices(); ++i) {
    checkBoundBetweenChunks(i);
    const TriangleMesh::t_Pos &p = mesh->posAt(i);
    out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  }
  for (size_t i = 0; i < uvs.size(); ++i) {
    checkBoundBetweenChunks(i);
    const Tuple<float, 2> &t = uvs[i];
    out << "vt " << t.x << ' ' << t.y << '\n';
  }
  for (size_t i = 0; i < normals.size(); ++i) {
    checkBoundBetweenChunks(i);
    const Tuple<float, 3> &n = normals[i];
    out << "vn " << n.x << ' ' << n.y << ' ' << n.z << '\n';
  }
  for (unsigned j = 0; j < mesh->numTriangles(); ++j) {
    checkBoundBetweenChunks(j);
    const TriangleMesh::t_Triangle &t = mesh->triangleAt(j);
    out << 'f';
    for (int c = 0; c < 3; ++c) {
      // OBJ counts from 1. One number serves all three indices because positions, texture
      // coordinates and normals are written in the same vertex order.
      const unsigned v = t.data()[c] + 1;
      out << ' ' << v << '/' << v << '/' << v;
    }
    out << '\n';
  }
  // The text is complete before the file is touched, so an exception in the loops above leaves an
  // existing file as it was.
  writeWholeFile(path, out.str(), "MeshFormat_OBJ::save - cannot create '%s'");
}

} // namespace Mesh
} // namespace LibOrn
