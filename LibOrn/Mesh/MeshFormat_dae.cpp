/*
 * Turns a Collada document into one triangle mesh, working on the XML tree that TinyXML builds.
 * DaeReader holds the state: readMaterials first records which texture each geometry is to have,
 * then readMesh takes the mesh elements one after another and lets readTriangles append vertices,
 * triangles and a surface to m_Out. Positions, normals and texture coordinates are appended
 * together, so a single index serves all three lists. Surface names are filled in last, by
 * following geometry to material to texture, and buildMesh makes the final mesh from m_Out.
 */
#include "LibOrn/Mesh/MeshFormat_dae.h"

#include "LibOrn/Mesh/GatheredMesh.h"
#include "LibOrn/Mesh/MeshFile.h"
#include "LibOrn/Mesh/ReaderFrame.h"
#include "LibOrn/System/XmlNesting.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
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

// Another unit that refers to this empty function makes a linker take this object file out of a
// static library, and with it s_Dae_unit, whose constructor registers the format.
void linkMeshFormat_dae() {}

namespace {

MeshFormat_dae s_Dae_unit;

const char *const c_Reader = "[MeshFormat_dae::load]";

typedef std::map<std::string, std::vector<float>> t_Sources;

// The nodes below `start` whose value is `name`; a match is not searched
// further.  Depth first from a stack: matches among one node's children
// come in document order, sibling subtrees last first.
void findNodes(TiXmlNode *start, std::vector<TiXmlNode *> &found, const char *name)
{
  // A stack of its own keeps deep trees off the call stack. With children A and B that each hold a
  // match, B is popped first, so B's match is found before A's; the surfaces of the mesh follow
  // that order.
  std::vector<TiXmlNode *> stack{start};
  while (!stack.empty()) {
    TiXmlNode *node = stack.back();
    stack.pop_back();
    for (TiXmlNode *c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
      if (strcmp(c->Value(), name) == 0) {
        found.push_back(c);
      } else {
        stack.push_back(c);
      }
    }
  }
}

std::vector<TiXmlNode *> nodes(TiXmlNode *start, const char *name)
{
  std::vector<TiXmlNode *> found;
  findNodes(start, found, name);
  return found;
}

std::string attribute(TiXmlNode *node, const char *name)
{
  const TiXmlElement *e = node->ToElement();
  const char *v = e != nullptr ? e->Attribute(name) : nullptr;
  return v != nullptr ? v : "";
}

// A reference "#id" without its first character.
std::string reference(TiXmlNode *node, const char *name)
{
  const std::string r = attribute(node, name);
  // "#pos" gives "pos". An empty string is returned as it is, because substr(1) would throw on it.
  return r.empty() ? r : r.substr(1);
}

// Takes null, so the result of a failed FirstChildElement can be passed straight in. GetText gives
// null when the element's first child is no text, and that reads as empty too.
std::string text(TiXmlNode *node)
{
  const TiXmlElement *e = node != nullptr ? node->ToElement() : nullptr;
  const char *t = e != nullptr ? e->GetText() : nullptr;
  return t != nullptr ? t : "";
}

// Reads the numbers of a text one by one; fails past its end.
class Numbers
{
public:
  Numbers(const std::string &s, const char *path, const char *what) : m_Text(s), m_Path(path), m_What(what) {}

  // A number beyond the range of long comes back clamped by strtol and then fails the range check
  // in addVertex.
  long integer()
  {
    char *end = nullptr;
    errno = 0;
    const long v = strtol(m_Text.c_str() + m_Pos, &end, 10);
    advance(end);
    return v;
  }
  float real()
  {
    char *end = nullptr;
    const float v = strtof(m_Text.c_str() + m_Pos, &end);
    advance(end);
    return v;
  }

private:
  void advance(const char *end)
  {
    // strtol and strtof leave the end at the start when they find no number. On "7 8" two reads
    // move the position to 1 and 3; a third does not move and throws.
    if (end == m_Text.c_str() + m_Pos) {
      throw Fatal("%s - %s holds fewer numbers than it declares in file '%s'", c_Reader, m_What, m_Path);
    }
    m_Pos = size_t(end - m_Text.c_str());
  }

  const std::string m_Text;
  size_t m_Pos = 0;
  const char *m_Path;
  const char *m_What;
};

// A "count" attribute: a decimal integer from 0 to `most`.
long countOf(TiXmlNode *node, long most, const char *what, const char *path)
{
  const std::string s = attribute(node, "count");
  char *end = nullptr;
  const long n = strtol(s.c_str(), &end, 10);
  // Text after the digits ("3x") is refused, and a number too large for long is clamped to a value
  // above `most`. The bound keeps a huge count from sizing a list: a text of 20 characters allows
  // at most 20.
  if (s.empty() || *end != '\0' || n < 0 || n > most) {
    throw Fatal("%s - %s has count '%s', which its %ld characters cannot hold, in file '%s'", c_Reader, what,
                s.c_str(), most, path);
  }
  return n;
}

void readSources(TiXmlNode *mesh, t_Sources &sources, const char *path)
{
  for (TiXmlElement *s = mesh->FirstChildElement("source"); s != nullptr;
       s = s->NextSiblingElement("source")) {
    TiXmlElement *array = s->FirstChildElement("float_array");
    if (array == nullptr) {
      // A source without float_array is left out, and a reference to it fails later in source(). A
      // repeated id overwrites the earlier list.
      continue;
    }
    const std::string values = text(array);
    // Each float needs a character at least.
    const long n = countOf(array, long(values.size()), "a float_array", path);
    std::vector<float> &list = sources[attribute(s, "id")];
    list.resize(size_t(n));
    Numbers numbers(values, path, "a float_array");
    for (float &f : list) {
      f = numbers.real();
    }
  }
}

struct t_Effect
{
  Tuple<float, 3> colour{0.0f};
  std::string texture;
};

class DaeReader
{
public:
  explicit DaeReader(const char *path) : m_Path(path) {}

  // Opened without waiting: a FIFO put in the file's place is refused.
  bool parse(TiXmlDocument &doc) const
  {
    FILE *f = System::File::openInputStream(m_Path);
    if (f == nullptr) {
      return false;
    }
    const bool ok = doc.LoadFile(f, TIXML_ENCODING_UNKNOWN);
    std::fclose(f);
    return ok;
  }

  TriangleMesh *read()
  {
    TiXmlDocument doc;
    // The order matters: the file type and the nesting depth are checked before TinyXML sees the
    // file, because it parses nested elements by recursion and a deep tree would use up the stack.
    if (!isRegularFile(m_Path) || LibOrn::System::xmlNestsDeeperThan(m_Path) || !parse(doc) ||
        doc.RootElement() == nullptr) {
      throw Fatal("[MeshFormat_dae::load] - cannot load '%s'", m_Path);
    }
    TiXmlNode *root = doc.RootElement();
    readMaterials(root);
    for (TiXmlNode *mesh : nodes(root, "mesh")) {
      readMesh(mesh);
    }
    for (size_t s = 0; s < m_Out.surfaces.size(); ++s) {
      // m_SurfaceGeometry runs parallel to m_Out.surfaces. operator[] yields an empty string for a
      // key that is not in the map, so a geometry without a textured material ends up as "default"
      // instead of failing.
      const std::string texture = m_MaterialTexture[m_GeometryMaterial[m_SurfaceGeometry[s]]];
      m_Out.surfaces[s].textureName = texture.empty() ? "default" : texture;
    }
    return buildMesh<MeshFormat_dae::t_VertexData>(m_Out,
                                                   MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>,
                                                             MVF_TEXCOORD0<float, 2>, MVF_COLOR0<float, 3>>(),
                                                   c_Reader, m_Path);
  }

private:
  void readMaterials(TiXmlNode *root)
  {
    std::map<std::string, std::string> images;
    for (TiXmlNode *image : nodes(root, "image")) {
      images[attribute(image, "id")] = text(image->FirstChildElement());
    }
    std::map<std::string, t_Effect> effects;
    for (TiXmlNode *e : nodes(root, "effect")) {
      t_Effect effect;
      effect.colour = Tuple<float, 3>(1.0f);
      const std::vector<TiXmlNode *> colours = nodes(e, "color");
      // Any color element below the effect decides for plain colour; the image is looked up only
      // when there is none.
      if (!colours.empty()) {
        // Numbers that are missing keep the white set above: "0.5 0.2" gives (0.5, 0.2, 1).
        sscanf(text(colours[0]).c_str(), "%f %f %f", &effect.colour.x, &effect.colour.y, &effect.colour.z);
      } else {
        const std::vector<TiXmlNode *> inits = nodes(e, "init_from");
        if (!inits.empty()) {
          effect.texture = images[text(inits[0])];
        }
      }
      effects[attribute(e, "id")] = effect;
    }
    for (TiXmlNode *m : nodes(root, "material")) {
      TiXmlElement *first = m->FirstChildElement();
      const std::string effectId = first != nullptr ? reference(first, "url") : std::string();
      const std::string id = attribute(m, "id");
      const t_Effect &effect = effects[effectId];
      // insert keeps the first material of a repeated id, unlike the assignments to images and
      // effects, where the last one wins.
      m_MaterialTexture.insert(std::make_pair(id, effect.texture));
      std::cerr << "material " << attribute(m, "name") << " id: " << id << " effect: " << effectId
                << " color: (" << effect.colour.x << "," << effect.colour.y << "," << effect.colour.z
                << ") texture: " << effect.texture << std::endl;
    }
    for (TiXmlNode *g : nodes(root, "instance_geometry")) {
      for (TiXmlNode *i : nodes(g, "instance_material")) {
        const std::string material = reference(i, "target");
        // An unknown target also reads as empty and is passed over. The break ends the search
        // within this instance, and insert keeps the first entry when a geometry is instanced more
        // than once.
        if (!m_MaterialTexture[material].empty()) {
          m_GeometryMaterial.insert(std::make_pair(reference(g, "url"), material));
          break;
        }
      }
    }
  }

  void readMesh(TiXmlNode *mesh)
  {
    const std::string geometry = attribute(mesh->Parent(), "id");
    t_Sources sources;
    readSources(mesh, sources, m_Path);
    TiXmlElement *vertices = mesh->FirstChildElement("vertices");
    std::string positionId, normalId;
    for (TiXmlElement *in = vertices != nullptr ? vertices->FirstChildElement("input") : nullptr;
         in != nullptr; in = in->NextSiblingElement("input")) {
      const std::string semantic = attribute(in, "semantic");
      if (semantic == "POSITION") {
        positionId = reference(in, "source");
      } else if (semantic == "NORMAL") {
        normalId = reference(in, "source");
      }
    }
    if (positionId.empty()) {
      throw Fatal("%s - mesh of geometry '%s' has no vertices with a POSITION input in file '%s'", c_Reader,
                  geometry.c_str(), m_Path);
    }
    for (TiXmlElement *t = mesh->FirstChildElement(); t != nullptr; t = t->NextSiblingElement()) {
      if (strcmp(t->Value(), "triangles") == 0) {
        readTriangles(t, geometry, source(sources, positionId),
                      normalId.empty() ? nullptr : &source(sources, normalId), sources);
      }
    }
  }

  const std::vector<float> &source(const t_Sources &sources, const std::string &id) const
  {
    const auto it = sources.find(id);
    if (it == sources.end()) {
      throw Fatal("%s - source '%s' is not defined in file '%s'", c_Reader, id.c_str(), m_Path);
    }
    return it->second;
  }

  void readTriangles(TiXmlElement *t, const std::string &geometry, const std::vector<float> &positions,
                     const std::vector<float> *normals, const t_Sources &sources)
  {
    std::string texId;
    for (TiXmlElement *in = t->FirstChildElement("input"); in != nullptr;
         in = in->NextSiblingElement("input")) {
      if (attribute(in, "semantic") == "TEXCOORD") {
        texId = reference(in, "source");
      }
    }
    const std::vector<float> *texcoords = texId.empty() ? nullptr : &source(sources, texId);
    const std::string indices = text(t->FirstChildElement("p"));
    const long n = countOf(t, long(indices.size()), "a triangles element", m_Path);
    m_SurfaceGeometry.push_back(geometry);
    m_Out.surfaces.push_back(t_GatheredSurface{});
    std::vector<uint32_t> &list = m_Out.surfaces.back().triangles;
    // Corners of this element are numbered from 0 in `local`; base shifts them past the vertices
    // of earlier elements.
    const size_t base = m_Out.positions.size();
    std::map<std::pair<long, long>, unsigned> local;
    Numbers numbers(indices, m_Path, "a triangles element");
    for (long j = 0; j < n; ++j) {
      unsigned corner[3];
      for (unsigned &c : corner) {
        const long v = numbers.integer(), tc = texcoords != nullptr ? numbers.integer() : -1;
        // local.size() is taken before the insertion, so a new pair gets the next free number, and
        // addVertex must append exactly one vertex for it. With base 100 the pairs (5,2), (6,2),
        // (5,2) give the indices 100, 101, 100.
        const auto found = local.insert(std::make_pair(std::make_pair(v, tc), unsigned(local.size())));
        if (found.second) {
          addVertex(v, tc, positions, normals, texcoords);
        }
        c = unsigned(base) + found.first->second;
      }
      list.push_back(uint32_t(m_Out.triangles.size()));
      m_Out.triangles.push_back(TriangleMesh::t_Triangle(corner[0], corner[1], corner[2]));
    }
  }

  void addVertex(long v, long t, const std::vector<float> &positions, const std::vector<float> *normals,
                 const std::vector<float> *texcoords)
  {
    auto within = [](long i, size_t stride, const std::vector<float> &list) {
      // The sign is tested before the cast to unsigned. Only whole groups count: 10 floats at
      // stride 3 make 3 vertices, indices 0 to 2.
      return i >= 0 && size_t(i) < list.size() / stride;
    };
    // Normals are read at the vertex's own index, so that index must lie in both lists.
    if (!within(v, 3, positions) || (normals != nullptr && !within(v, 3, *normals))) {
      throw Fatal("%s - vertex index %ld lies beyond its source in file '%s'", c_Reader, v, m_Path);
    }
    if (texcoords != nullptr && !within(t, 2, *texcoords)) {
      throw Fatal("%s - texture coordinate index %ld lies beyond its source in file '%s'", c_Reader, t,
                  m_Path);
    }
    const size_t p = size_t(v) * 3;
    m_Out.positions.push_back(Tuple<float, 3>(positions[p], positions[p + 1], positions[p + 2]));
    // A zero normal still takes its place, which keeps the three lists the same length.
    m_Out.normals.push_back(normals != nullptr
                                ? Tuple<float, 3>((*normals)[p], (*normals)[p + 1], (*normals)[p + 2])
                                : Tuple<float, 3>(0.0f));
    m_Out.texcoords.push_back(texcoords != nullptr ? Tuple<float, 2>((*texcoords)[size_t(t) * 2],
                                                                     1.0f - (*texcoords)[size_t(t) * 2 + 1])
                                                   : Tuple<float, 2>(0.0f));
  }

  const char *m_Path;
  std::map<std::string, std::string> m_MaterialTexture, m_GeometryMaterial;
  std::vector<std::string> m_SurfaceGeometry;
  t_Gathered m_Out;
};

} // namespace

TriangleMesh *MeshFormat_dae::load(const char *path) const
{
  try {
    return DaeReader(path).read();
  } catch (Fatal &e) {
    LIBORN_RETHROW_NAMING_FILE(e, path);
  }
}

void MeshFormat_dae::save(const char *, const TriangleMesh *) const
{
  throw Fatal("[MeshFormat_dae::save] - not implemented");
}

} // namespace Mesh
} // namespace LibOrn
