/*
 * Reads a Doom 3 map in two stages: scanEntities walks the text and collects brushes and patches
 * in memory, then drawBrushes and tessellatePatches turn them into vertices and triangles in
 * m_Out. Brush geometry comes first and patch geometry is appended behind it. All of it is built
 * mirrored through the origin and negated once at the end of read, so code that adds points must
 * store them mirrored as well. Long loops call checkStop, which ends the load with Fatal when the
 * caller's stop says so.
 */
#include "LibOrn/Mesh/MeshFormat_map.h"

#include "LibOrn/Geometry/BezierPatch.h"
#include "LibOrn/Geometry/Brush.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/Mesh/GatheredMesh.h"
#include "LibOrn/Mesh/MapText.h"
#include "LibOrn/Mesh/ReaderFrame.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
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

class MapReader
{
public:
  MapReader(const char *path, const t_LoadStop &stop)
      : m_Path(path), m_Stop(stop), m_Size(MapText::fileSize(path)), m_Stream(path), m_Parser(m_Stream, true)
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
    // Counts characters across entities, so that many small entities still reach the 1024 steps at
    // which checkStop asks.
    size_t read = 0;
    while (m_Parser.reachChar('{')) {
      ++m_Entities;
      t_P3 origin(0.0f);
      for (;;) {
        checkStop(++read);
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
    const int index = int(m_Brushes.size());
    if (!m_Parser.reachChar('{')) {
      endsInsideBrush(index);
    }
    std::vector<Geometry::t_BrushSide> sides;
    for (;;) {
      if (!m_Parser.skipSpaces()) {
        endsInsideBrush(index);
      }
      const int c = m_Stream.get();
      if (c == '(') {
        checkStop(sides.size() + 1);
        Geometry::t_BrushSide side;
        float p[4];
        for (float &v : p) {
          v = planeValue(index, int(sides.size()));
        }
        side.plane = Geometry::Plane<3, float>(t_P3(p[0], p[1], p[2]), p[3]);
        // The texture matrix is two rows in parentheses within an outer pair: the first "(" opens
        // the outer pair, the next one the first row. Elements 0 to 2 are row one, 3 to 5 row two.
        m_Parser.reachChar('(');
        m_Parser.reachChar('(');
        for (int k = 0; k < 3; ++k) {
          side.uvTransform.data()[k] = m_Parser.readFloat();
        }
        m_Parser.reachChar('(');
        for (int k = 3; k < 6; ++k) {
          side.uvTransform.data()[k] = m_Parser.readFloat();
        }
        m_Parser.reachChar('"');
        side.material = m_Parser.readString("\"");
        sides.push_back(side);
        m_Parser.reachChar('\n');
      } else if (c == '}') {
        checkStop(0);
        m_Brushes.emplace_back();
        Geometry::Brush &b = m_Brushes.back();
        b.build(sides);
        for (Geometry::Polygon3f &face : b.m_Polygons) {
          for (int i = 0; i < face.size(); ++i) {
            // Subtracted because the brush is still mirrored: a corner at -64 with origin 10
            // becomes -74, which read turns into 74 = 64 + 10.
            face[i] -= origin;
          }
        }
        // The "}" read above closed the list of sides; this one closes the primitive. Left unread,
        // it would look like the end of the entity to scanEntities.
        if (!m_Parser.reachChar('}')) {
          endsInsideBrush(index);
        }
        return;
      } else {
        std::cerr << char(c) << std::endl;
        throw Fatal("MeshFormat_map::load - error in file");
      }
    }
  }

  // A number of a side's plane: the whole token is read (a capital
  // exponent, "1E5", included), and a token that is no decimal number
  // ("nan", "inf", "1-2") or a value beyond the float range is refused: it
  // would make a plane of no place.  No token (the plane's ")" follows)
  // reads as 0.
  float planeValue(int brush, int side)
  {
    const std::string token = m_Parser.readString(" \t\r\n()");
    if (token.empty()) {
      return 0.0f;
    }
    double v = 0.0;
    // Written with ! so that NaN fails too. The test is done in double, before the cast: 1e39 is a
    // valid double but too large for a float.
    if (!decimalToken(token, v) || !(std::fabs(v) <= FLT_MAX)) {
      throw Fatal("[MeshFormat_map::load] - side %d of brush %d: plane value '%s' is not a finite number "
                  "in file '%s'",
                  side, brush, token.c_str(), m_Path);
    }
    return float(v);
  }

  [[noreturn]] void endsInsideBrush(int index)
  {
    throw Fatal("[MeshFormat_map::load] - file '%s' ends inside brush %d", m_Path, index);
  }

  // Every so many steps of the work (sides, points, characters), the
  // caller's stop is asked.
  void checkStop(size_t step)
  {
    // The mask is zero for steps 0, 1024, 2048 and so on, so passing 0 asks every time. An empty
    // stop, as load passes it, is not called.
    if ((step & 1023) == 0 && m_Stop && m_Stop()) {
      throw Fatal("[MeshFormat_map::load] - loading file '%s' stopped", m_Path);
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
    const bool rows = m_Parser.reachChar('(');
    // Each point takes "( x y z )", nine characters at least.
    if (w < 1 || h < 1 || uint64_t(w) * uint64_t(h) * 9 > m_Size) {
      throw Fatal("[MeshFormat_map::load] - a patch of %d x %d points cannot be held by file '%s'", w, h,
                  m_Path);
    }
    if (!rows) {
      endsInsidePatch();
    }
    m_Patches.emplace_back();
    Geometry::Bezier::t_Grid &grid = m_Patches.back();
    grid.allocate(unsigned(w), unsigned(h));
    m_Parser.reachChar('(');
    for (int i = 0; i < w; ++i) {
      for (int j = 0; j < h; ++j) {
        checkStop(size_t(j));
        m_Parser.reachChar('(');
        t_P3 p;
        p.x = m_Parser.readFloat();
        p.y = m_Parser.readFloat();
        p.z = m_Parser.readFloat();
        // The text lists w groups of h points, while the grid keeps i running fastest: with w = 3
        // the point i = 1, j = 2 goes to 1 + 2 * 3 = 7. Negated to match the mirrored brushes.
        grid.raw()[size_t(i) + size_t(j) * size_t(w)] = -p;
      }
      // After the last group no "(" is sought, since that search would run on into what follows
      // the patch.
      if (i + 1 < w) {
        m_Parser.reachChar('(');
      }
    }
    if (!m_Parser.reachChar('}') || !m_Parser.reachChar('}')) {
      endsInsidePatch();
    }
  }

  [[noreturn]] void endsInsidePatch()
  {
    throw Fatal("[MeshFormat_map::load] - file '%s' ends inside a patch", m_Path);
  }

  void drawBrushes()
  {
    for (size_t j = 0; j < m_Brushes.size(); ++j) {
      checkStop(0);
      const Geometry::Brush &b = m_Brushes[j];
      if (!b.closed()) {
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
        // Index f means the same face in the polygon, plane, texture and material lists.
        // operator[] makes a material's surface on its first drawn face.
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
      // r is measured from the plane's point n * d, and s and u are its coordinates along the two
      // axes from frame. With the matrix (0.5, 0, 0.25, 0, 1, 0), s = 2 and u = 3 give (1.25, 3).
      const t_P3 r = face[i] - plane.n * plane.d;
      const float s = Math::dot(t.first, r), u = Math::dot(t.second, r);
      m_Out.positions.push_back(face[i]);
      m_Out.normals.push_back(normal);
      m_Out.texcoords.push_back(Tuple<float, 2>(m[0] * s + m[1] * u + m[2], m[3] * s + m[4] * u + m[5]));
    }
    // A fan around corner 0, which fits convex faces: four corners give (0, 1, 2) and (0, 2, 3),
    // fewer than three give nothing.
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
      checkStop(0);
      Geometry::Bezier::BezierSurfaceQuadratic<t_P3>(grid).tesselateAdaptive(4, 4, 0.5f, m_Out.positions,
                                                                             m_Out.normals, uvw, tris);
    }
    // uvw holds patch points only; appended here, it lines up with the positions because
    // drawBrushes has run before.
    for (const t_P3 &t : uvw) {
      m_Out.texcoords.push_back(Tuple<float, 2>(t.x, t.y));
    }
    // The indices are used without an offset, so the tessellator must count from the start of
    // m_Out.positions, where the brush vertices already lie.
    for (const Tuple<int, 3> &t : tris) {
      m_Out.triangles.push_back(TriangleMesh::t_Triangle(unsigned(t.x), unsigned(t.y), unsigned(t.z)));
    }
  }

  const char *m_Path;
  const t_LoadStop &m_Stop;
  uint64_t m_Size;
  // Declared before m_Parser, which is constructed on it; members are initialised in this order.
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
  // The empty stop is a temporary that lives until loadBounded returns, which is as long as
  // MapReader refers to it.
  return loadBounded(path, t_LoadStop());
}

TriangleMesh *MeshFormat_map::loadBounded(const char *path, const t_LoadStop &stop) const
{
  try {
    return MapReader(path, stop).read();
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
