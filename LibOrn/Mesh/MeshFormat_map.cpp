#include "LibOrn/Mesh/MeshFormat_map.h"

#include "LibOrn/Geometry/BezierPatch.h"
#include "LibOrn/Geometry/Brush.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/Mesh/GatheredMesh.h"
#include "LibOrn/Mesh/MapText.h"
#include "LibOrn/Mesh/ReaderFrame.h"

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using LibOrn::Errors::Fatal;
using LibOrn::Math::Tuple;

namespace LibOrn {
namespace Mesh {

void linkMeshFormat_map() {}

namespace {

MeshFormat_map s_Map_unit;

using MapText::t_Parser;
typedef Tuple<float, 3> t_P3;

// A brush face reaching this far was not cut on every side: the brush is
// open.
const float c_Unbounded = 1000000.0f;

class MapReader
{
public:
  explicit MapReader(const char *path)
      : m_Path(path), m_Size(MapText::fileSize(path)), m_Stream(path), m_Parser(m_Stream, true)
  {
  }

  TriangleMesh *read()
  {
    std::cerr << "Doom3 map file: " << m_Path << std::endl;
    scanEntities();
    m_Parser.stream().close();
    drawBrushes();
    std::cerr << "       -> " << m_Entities << " entities\n       -> " << m_Brushes.size()
              << " brushes\n       -> " << m_Portals << " portals\n       -> " << m_Patches.size()
              << " patches" << std::endl;
    tessellatePatches();
    // Built mirrored: every position and normal is negated back.
    for (size_t i = 0; i < m_Out.positions.size(); ++i) {
      m_Out.positions[i] = -m_Out.positions[i];
      m_Out.normals[i] = -m_Out.normals[i];
    }
    for (auto &m : m_Materials) {
      m_Out.surfaces.push_back(t_GatheredSurface{m.first, m.second});
    }
    return buildMesh<MeshFormat_map::t_VertexData>(m_Out, positionNormalUvFormat(), "[MeshFormat_map::load]",
                                                   m_Path);
  }

private:
  void scanEntities()
  {
    while (m_Parser.reachChar('{')) {
      ++m_Entities;
      t_P3 origin(0.0f);
      for (;;) {
        const int c = m_Stream.get();
        if (c == EOF) {
          return;
        }
        if (c == '"') {
          std::string key, value;
          MapText::readPair(m_Parser, key, value);
          if (key == "origin") {
            MapText::scanOrigin(value, origin);
          }
        } else if (c == '{') {
          primitive(origin);
        } else if (c == '}') {
          break;
        }
      }
    }
  }

  void primitive(const t_P3 &origin)
  {
    const std::string keyword = m_Parser.readString(" \t\r\n");
    if (keyword == "brushDef3") {
      brush(origin);
    } else if (keyword == "patchDef2" || keyword == "patchDef3") {
      patch(keyword == "patchDef3");
    } else {
      std::cerr << "       -> unknown primitive " << keyword << std::endl;
    }
  }

  void brush(const t_P3 &origin)
  {
    m_Parser.reachChar('{');
    m_Brushes.emplace_back();
    Geometry::Brush &b = m_Brushes.back();
    for (;;) {
      m_Parser.skipSpaces();
      const int c = m_Stream.get();
      if (c == '(') {
        float p[4];
        for (float &v : p) {
          v = m_Parser.readFloat();
        }
        Tuple<float, 6> m;
        m_Parser.reachChar('(');
        m_Parser.reachChar('(');
        for (int k = 0; k < 3; ++k) {
          m.data()[k] = m_Parser.readFloat();
        }
        m_Parser.reachChar('(');
        for (int k = 3; k < 6; ++k) {
          m.data()[k] = m_Parser.readFloat();
        }
        m_Parser.reachChar('"');
        const std::string material = m_Parser.readString("\"");
        b.addPlaneCW(Geometry::Plane<3, float>(t_P3(p[0], p[1], p[2]), p[3]), material, m);
        m_Parser.reachChar('\n');
      } else if (c == '}') {
        for (Geometry::Polygon3f &face : b.m_Polygons) {
          for (int i = 0; i < face.size(); ++i) {
            face[i] -= origin;
          }
        }
        m_Parser.reachChar('}');
        return;
      } else {
        std::cerr << char(c == EOF ? 0xFF : c) << std::endl;
        throw Fatal("MeshFormat_map::load - error in file");
      }
    }
  }

  void patch(bool version3)
  {
    if (!version3) {
      m_Parser.reachChar('{');
    }
    m_Parser.reachChar('(');
    const int w = m_Parser.readInt(), h = m_Parser.readInt();
    if (version3) {
      m_Parser.readInt();
      m_Parser.readInt();
    }
    m_Parser.reachChar('(');
    // Each point takes "( x y z )", nine characters at least.
    if (w < 1 || h < 1 || uint64_t(w) * uint64_t(h) * 9 > m_Size) {
      throw Fatal("[MeshFormat_map::load] - a patch of %d x %d points cannot be held by file '%s'", w, h,
                  m_Path);
    }
    m_Patches.emplace_back();
    Geometry::Bezier::t_Grid &grid = m_Patches.back();
    grid.allocate(unsigned(w), unsigned(h));
    m_Parser.reachChar('(');
    for (int i = 0; i < w; ++i) {
      for (int j = 0; j < h; ++j) {
        m_Parser.reachChar('(');
        t_P3 p;
        p.x = m_Parser.readFloat();
        p.y = m_Parser.readFloat();
        p.z = m_Parser.readFloat();
        grid.raw()[size_t(i) + size_t(j) * size_t(w)] = -p;
      }
      if (i + 1 < w) {
        m_Parser.reachChar('(');
      }
    }
    if (!m_Parser.reachChar('}') || !m_Parser.reachChar('}')) {
      throw Fatal("[MeshFormat_map::load] - file '%s' ends inside a patch", m_Path);
    }
  }

  static bool closed(const Geometry::Brush &b)
  {
    for (const Geometry::Polygon3f &face : b.m_Polygons) {
      for (int i = 0; i < face.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
          if (face[i].data()[k] >= c_Unbounded || face[i].data()[k] <= -c_Unbounded) {
            return false;
          }
        }
      }
    }
    return true;
  }

  void drawBrushes()
  {
    for (size_t j = 0; j < m_Brushes.size(); ++j) {
      const Geometry::Brush &b = m_Brushes[j];
      if (!closed(b)) {
        std::cerr << "       -> warning: brush " << j << " not closed." << std::endl;
        continue;
      }
      for (size_t f = 0; f < b.m_Polygons.size(); ++f) {
        const std::string &material = b.m_Materials[f];
        if (material.find("nodraw") != std::string::npos ||
            material.find("player_clip") != std::string::npos) {
          continue;
        }
        if (material.find("visportal") != std::string::npos) {
          ++m_Portals;
          continue;
        }
        drawFace(b.m_Polygons[f], b.m_Planes[f], b.m_UVTrsfms[f], m_Materials[material]);
      }
    }
  }

  void drawFace(const Geometry::Polygon3f &face, const Geometry::Plane<3, float> &plane,
                const Tuple<float, 6> &m, std::vector<uint32_t> &surface)
  {
    const int n = face.size();
    const t_P3 normal =
        n > 2 ? Math::normalize_safe(Math::cross(face[1] - face[0], face[2] - face[0])) : t_P3(0.0f);
    const std::pair<t_P3, t_P3> t = Math::frame(plane.n);
    const unsigned base = unsigned(m_Out.positions.size());
    for (int i = 0; i < n; ++i) {
      const t_P3 r = face[i] - plane.n * plane.d;
      const float s = Math::dot(t.first, r), u = Math::dot(t.second, r);
      m_Out.positions.push_back(face[i]);
      m_Out.normals.push_back(normal);
      m_Out.texcoords.push_back(Tuple<float, 2>(m[0] * s + m[1] * u + m[2], m[3] * s + m[4] * u + m[5]));
    }
    for (int k = 1; k + 1 < n; ++k) {
      surface.push_back(uint32_t(m_Out.triangles.size()));
      m_Out.triangles.push_back(TriangleMesh::t_Triangle(base, base + unsigned(k), base + unsigned(k) + 1));
    }
  }

  void tessellatePatches()
  {
    std::vector<t_P3> uvw;
    std::vector<Tuple<int, 3>> tris;
    for (const Geometry::Bezier::t_Grid &grid : m_Patches) {
      Geometry::Bezier::BezierSurfaceQuadratic<t_P3>(grid).tesselateAdaptive(4, 4, 0.5f, m_Out.positions,
                                                                             m_Out.normals, uvw, tris);
    }
    for (const t_P3 &t : uvw) {
      m_Out.texcoords.push_back(Tuple<float, 2>(t.x, t.y));
    }
    for (const Tuple<int, 3> &t : tris) {
      m_Out.triangles.push_back(TriangleMesh::t_Triangle(unsigned(t.x), unsigned(t.y), unsigned(t.z)));
    }
  }

  const char *m_Path;
  uint64_t m_Size;
  BasicParser::FileStream m_Stream;
  t_Parser m_Parser;
  std::vector<Geometry::Brush> m_Brushes;
  std::vector<Geometry::Bezier::t_Grid> m_Patches;
  std::map<std::string, std::vector<uint32_t>> m_Materials;
  t_Gathered m_Out;
  int m_Entities = 0, m_Portals = 0;
};

} // namespace

TriangleMesh *MeshFormat_map::load(const char *path) const
{
  try {
    return MapReader(path).read();
  } catch (Fatal &e) {
    LIBORN_RETHROW_NAMING_FILE(e, path);
  }
}

void MeshFormat_map::save(const char *path, const TriangleMesh *) const
{
  throw Fatal("MeshFormat_map::save - Sorry, cannot save in map format: %s", path);
}

} // namespace Mesh
} // namespace LibOrn
