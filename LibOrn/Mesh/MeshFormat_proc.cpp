/*
 * Reads a level file as a stream of words and gathers its area surfaces into one mesh. load()
 * first collects model origins from the neighbouring map file, then a ProcReader walks the level
 * file, adds each area model's origin to its vertices and passes the gathered arrays to buildMesh.
 * Area and portal lists go straight into the plugin object through its mutable members, not into
 * the mesh.
 */
#include "LibOrn/Mesh/MeshFormat_proc.h"

#include "LibOrn/Mesh/GatheredMesh.h"
#include "LibOrn/Mesh/MapText.h"
#include "LibOrn/Mesh/MeshFile.h"
#include "LibOrn/Mesh/ReaderFrame.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

using LibOrn::Errors::Fatal;
using LibOrn::Math::Tuple;

namespace LibOrn {
namespace Mesh {

void linkMeshFormat_proc() {}

namespace {

MeshFormat_proc s_Proc_unit;

using MapText::t_Parser;
typedef Tuple<float, 3> t_P3;

const char *const c_Reader = "[MeshFormat_proc::load]";

void skipComment(t_Parser &parser)
{
  parser.reachChar('/');
  parser.reachChar('/');
}

class ProcReader
{
public:
  ProcReader(const char *path, const MeshFormat_proc::t_Origins &origins, const MeshFormat_proc &owner)
      : m_Path(path), m_Size(MapText::fileSize(path)), m_Origins(origins), m_Owner(owner), m_Stream(path),
        m_Parser(m_Stream, true)
  {
  }

  TriangleMesh *read()
  {
    std::cerr << "Doom3 proc file: " << m_Path << std::endl;
    while (!m_Stream.eof()) {
      const std::string word = m_Parser.readString(" \t\r\n");
      if (word == "model") {
        model();
      } else if (word == "interAreaPortals") {
        portals();
      }
    }
    m_Parser.stream().close();
    std::cerr << "       -> " << m_Out.surfaces.size() << " surfaces\n       -> " << m_Out.positions.size()
              << " vertices\n       -> " << m_Out.triangles.size() << " triangles" << std::endl;
    return buildMesh<MeshFormat_proc::t_VertexData>(m_Out, positionNormalUvFormat(), c_Reader, m_Path);
  }

private:
  // A count the file could not hold stops the load here, before it drives a loop or sizes a
  // vector.
  int count(const char *what)
  {
    const int n = m_Parser.readInt();
    MapText::checkCount(c_Reader, what, n, m_Size, m_Path);
    return n;
  }

  void model()
  {
    m_Parser.reachChar('{');
    skipComment(m_Parser);
    m_Parser.reachChar('"');
    const std::string name = m_Parser.readString("\"");
    if (name.compare(0, 5, "_area") != 0) {
      return; // its contents are read as ordinary words
    }
    const auto o = m_Origins.find(name);
    // A model the map file does not name stays where it is.
    const t_P3 origin = o == m_Origins.end() ? t_P3(0.0f) : o->second;
    std::cerr << "model " << m_Owner.m_Areas.size() << ": " << name << std::endl;
    m_Owner.m_Areas.emplace_back();
    skipComment(m_Parser);
    const int surfaces = count("surface count");
    for (int s = 0; s < surfaces; ++s) {
      // The number is taken before surface() appends its record, so it is that record's index. If
      // the first area has 2 surfaces, they get 0 and 1, and the next area starts at 2.
      m_Owner.m_Areas.back().push_back(uint32_t(m_Out.surfaces.size()));
      surface(s, origin);
    }
    m_Parser.reachChar('}');
  }

  void surface(int s, const t_P3 &origin)
  {
    // Indices in the file count from 0 within each surface; base turns them into mesh-wide ones.
    // With 100 vertices already gathered, index 3 becomes 103.
    const size_t base = m_Out.positions.size();
    m_Parser.reachChar('/');
    while (!m_Stream.eof() && std::string(m_Parser.readString(" \t\r\n")) != "surface") {
    }
    const int number = m_Parser.readInt();
    if (number != s) {
      throw Fatal("%s - surface %d is numbered %d in file '%s'", c_Reader, s, number, m_Path);
    }
    m_Parser.reachChar('/');
    m_Parser.reachChar('{');
    m_Parser.reachChar('"');
    const std::string material = m_Parser.readString("\"");
    // A decal surface is still parsed in full, to keep the stream in step, but adds no vertices or
    // triangles.
    const bool decal = material.find("decals") != std::string::npos;
    skipComment(m_Parser);
    const int numVerts = count("vertex count");
    skipComment(m_Parser);
    const int numIndices = count("index count");
    if (numIndices % 3 != 0) {
      throw Fatal("%s - surface %d has %d indices, not a multiple of 3, in file '%s'", c_Reader, s,
                  numIndices, m_Path);
    }
    for (int v = 0; v < numVerts; ++v) {
      m_Parser.reachChar('(');
      float f[8];
      for (float &x : f) {
        x = m_Parser.readFloat();
      }
      m_Parser.reachChar(')');
      if (!decal) {
        // The eight floats are position, texture coordinate and normal. Only the position is
        // moved, as a shift does not change a normal. The three arrays grow together, so one index
        // serves them all.
        m_Out.positions.push_back(t_P3(f[0], f[1], f[2]) + origin);
        m_Out.texcoords.push_back(Tuple<float, 2>(f[3], f[4]));
        m_Out.normals.push_back(t_P3(f[5], f[6], f[7]));
      }
    }
    std::vector<uint32_t> triangles;
    unsigned corner[3];
    for (int i = 0; i < numIndices; ++i) {
      const int index = m_Parser.readInt();
      // Tested before base is added: in a surface of 4 vertices, index 4 would otherwise reach a
      // vertex of the next surface.
      if (index < 0 || index >= numVerts) {
        throw Fatal("%s - surface %d uses vertex %d, outside 0..%d, in file '%s'", c_Reader, s, index,
                    numVerts - 1, m_Path);
      }
      corner[i % 3] = unsigned(base) + unsigned(index);
      // Every third index completes a triangle: i = 3, 4, 5 fill corners 0, 1, 2, and the triangle
      // is stored at i = 5.
      if (!decal && i % 3 == 2) {
        triangles.push_back(uint32_t(m_Out.triangles.size()));
        m_Out.triangles.push_back(TriangleMesh::t_Triangle(corner[0], corner[1], corner[2]));
      }
    }
    if (!m_Parser.reachChar('}')) {
      throw Fatal("%s - file '%s' ends inside surface %d", c_Reader, m_Path, s);
    }
    // Appended for decals too, with an empty triangle list, so the numbers in m_Areas stay aligned
    // with the records.
    m_Out.surfaces.push_back(t_GatheredSurface{material, std::move(triangles)});
  }

  void portals()
  {
    m_Parser.reachChar('{');
    skipComment(m_Parser);
    m_Parser.readInt(); // area count
    skipComment(m_Parser);
    const int n = count("portal count");
    skipComment(m_Parser);
    m_Owner.m_Portals.resize(size_t(n));
    for (int k = 0; k < n; ++k) {
      skipComment(m_Parser);
      const int points = count("portal point count");
      // The two integers between the point count and the points are read only to step over them.
      m_Parser.readInt();
      m_Parser.readInt();
      std::vector<t_P3> &portal = m_Owner.m_Portals[size_t(k)];
      portal.resize(size_t(points));
      for (t_P3 &p : portal) {
        m_Parser.reachChar('(');
        p.x = m_Parser.readFloat();
        p.y = m_Parser.readFloat();
        p.z = m_Parser.readFloat();
        m_Parser.reachChar(')');
      }
    }
  }

  const char *m_Path;
  uint64_t m_Size;
  const MeshFormat_proc::t_Origins &m_Origins;
  const MeshFormat_proc &m_Owner;
  // Must stay declared before m_Parser, which is constructed from it; members are initialised in
  // declaration order.
  BasicParser::FileStream m_Stream;
  t_Parser m_Parser;
  t_Gathered m_Out;
};

} // namespace

void MeshFormat_proc::loadModelOriginsFromMap(const char *procPath, t_Origins &origins)
{
  const std::string proc(procPath);
  // "e1.proc" loses its last five characters and gives "e1.map".
  const std::string mapPath = (proc.size() < 5 ? proc : proc.substr(0, proc.size() - 5)) + ".map";
  if (!isRegularFile(mapPath)) {
    return;
  }
  try {
    std::cerr << "Parsing map file: " << mapPath << std::endl;
    BasicParser::FileStream stream(mapPath.c_str());
    t_Parser parser(stream, true);
    while (parser.reachChar('{')) {
      t_P3 origin(0.0f);
      std::string model;
      for (;;) {
        const int c = stream.get();
        // The text ends inside an entity: that entity is dropped, and the origins found so far are
        // kept.
        if (c == EOF) {
          return;
        }
        if (c == '"') {
          std::string key, value;
          // The opening quote of the key has already been consumed by get().
          MapText::readPair(parser, key, value);
          if (key == "origin") {
            MapText::scanOrigin(value, origin);
          } else if (key == "model") {
            model = value;
          }
        } else if (c == '{') {
          // Steps over a nested block of the form "{ word { ... } }", whose outer brace is already
          // consumed. Without this, its closing braces would end the entity early.
          parser.reachChar('{');
          parser.reachChar('}');
          parser.reachChar('}');
        } else if (c == '}') {
          // insert() leaves an existing key alone, so a later entity with the same model name
          // changes nothing. An entity without an origin is stored with zero.
          origins.insert(std::make_pair(model, origin));
          break;
        }
      }
    }
  } catch (Fatal &e) {
    LIBORN_RETHROW_NAMING_FILE(e, mapPath.c_str());
  }
}

TriangleMesh *MeshFormat_proc::load(const char *path) const
{
  t_Origins origins;
  // Outside the try block, so an error in the map file is reported under the map's name and not
  // also under the level file's.
  loadModelOriginsFromMap(path, origins);
  try {
    return ProcReader(path, origins, *this).read();
  } catch (Fatal &e) {
    LIBORN_RETHROW_NAMING_FILE(e, path);
  }
}

void MeshFormat_proc::save(const char *path, const TriangleMesh *) const
{
  throw Fatal("MeshFormat_proc::save - Sorry, cannot save in proc format: %s", path);
}

} // namespace Mesh
} // namespace LibOrn
