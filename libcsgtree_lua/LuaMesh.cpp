/*
 * Gives Lua scripts their operations on mesh shapes: flipping, merging vertices, offsetting,
 * convex hulls, reading out mesh data and writing meshes to disk. The entry points check the Lua
 * values, reach the node behind the shape, and then wrap a new node with makeShape, fill a Lua
 * table or write a file. Meshes are held in the node's own space, so code that needs placed points
 * applies m_Transform itself. Both dump functions build a separate mesh of placed vertices and
 * hand it to one shared writer, which makes its checks first, writes a temporary file and renames
 * it into place last.
 */
#include "libcsgtree_lua/LuaMesh.h"

#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_op.h"
#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/SceneMesh.h"
#include "libcsgtree/engine.h"

#include "libcore/Metrics.h"

#include "LibOrn/CppHelpers/Strings.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/ConvexHull.h"
#include "LibOrn/Math/Vector.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"
#include "LibOrn/Mesh/VertexFormat_descriptors.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/OutputPath.h"
#include "LibOrn/System/TemporaryOutputs.h"
#include "LibOrn/System/WorkBound.h"

#include <luabind/luabind.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

using LibOrn::Math::v3f;
typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> t_MeshPtr;
typedef LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_mesh> t_MeshNode;

namespace {

// The mesh of a mesh leaf or the current tessellation of a cone or sphere;
// null for any other node.
t_MeshPtr meshOf(const t_CSGTreeHandle &node)
{
  // The positions come back without the node's m_Transform, and the mesh belongs to the node, so a
  // caller that wants to change it has to work on a clone, as lua_dump_mesh does.
  if (CSGTree_mesh *m = dynamic_cast<CSGTree_mesh *>(node.raw())) {
    return m->m_Mesh;
  }
  if (CSGTree_tessellated *p = dynamic_cast<CSGTree_tessellated *>(node.raw())) {
    return p->mesh();
  }
  return t_MeshPtr();
}

// Stricter than meshOf: a cone or sphere has a tessellation but is not a CSGTree_mesh, so it is
// refused here with kindMessage. The messages go through "%s", so a percent sign in them is not
// read as a format.
t_MeshNode meshLeaf(lua_Shape *shape, const char *nilMessage, const char *kindMessage)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("%s", nilMessage);
  }
  t_MeshNode leaf(shape->m_Node);
  if (leaf.isNull()) {
    throw LibOrn::Errors::Fatal("%s", kindMessage);
  }
  return leaf;
}

} // namespace

lua_Shape lua_flip(lua_State *L, lua_Shape *shape)
{
  return makeShape(L, csgtree_flip(meshLeaf(shape, "[flip] nil shape", "[flip] applies only to meshes")));
}

lua_Shape lua_merge_vertices(lua_State *L, lua_Shape *shape)
{
  return makeShape(
      L, csgtree_merge_vertices(
             meshLeaf(shape, "[merge_vertices] nil shape", "merge_vertices only applies to meshes"), true));
}

// Pairs the two tables by position into tuples of direction (x, y, z) and distance (fourth value).
// A direction without a distance keeps the 0 set in the first loop: with three directions and two
// distances, the third offset is 0.
lua_Shape lua_linear_offsets(lua_State *L, lua_Shape *shape, const luabind::object &directions,
                             const luabind::object &distances)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[linear_offsets] nil shape");
  }
  if (luabind::type(directions) != LUA_TTABLE || luabind::type(distances) != LUA_TTABLE) {
    throw LibOrn::Errors::Fatal("[linear_offsets] expects a table of directions and a table of distances");
  }
  std::vector<LibOrn::Math::Tuple<float, 4>> offsets;
  uint64_t entries = 0;
  for (luabind::iterator it(directions), end; it != end; ++it) {
    checkTableEntries("linear_offsets", ++entries, c_MaxTableEntries);
    const lua_Vector d = luabind::object_cast<lua_Vector>(*it);
    offsets.push_back(LibOrn::Math::Tuple<float, 4>(d.x, d.y, d.z, 0.0f));
  }
  size_t k = 0;
  for (luabind::iterator it(distances), end; it != end; ++it, ++k) {
    // Tested before the write below, which would otherwise go past the end of offsets.
    if (k >= offsets.size()) {
      throw LibOrn::Errors::Fatal(
          "[linear_offsets] %zu distances for %zu directions: each distance needs its "
          "direction",
          k + 1, offsets.size());
    }
    offsets[k][3] = luabind::object_cast<float>(*it);
  }
  t_CSGTreeHandle grown = csgtree_linear_offsets(shape->m_Node, offsets);
  // The result keeps the input's box centre.
  const CSGTree::t_BBox a = CSGTreeVisitor::bbox(shape->m_Node);
  const CSGTree::t_BBox b = CSGTreeVisitor::bbox(grown);
  // If the box ran from 0 to 10 along x and now runs from 0 to 14, the centres are 5 and 7 and the
  // shape moves by -2. The translation is multiplied on the left, so it acts after the transform
  // the new node already has.
  const v3f t = (a.mins + a.maxs) * 0.5f - (b.mins + b.maxs) * 0.5f;
  grown->m_Transform = CSGTree::t_Matrix::translation(t) * grown->m_Transform;
  return makeShape(L, grown);
}

namespace {

typedef LibOrn::Geometry::ConvexHullEngine<3>::t_Point t_HullPoint;

// Widens the elements in their stored order, so that the products built up along nested unions are
// computed in double and rounding does not pile up in float.
LibOrn::Math::Matrix4x4<double> toDouble(const CSGTree::t_Matrix &m)
{
  double v[16];
  for (int i = 0; i < 16; ++i) {
    v[i] = double(m.data()[i]);
  }
  return LibOrn::Math::Matrix4x4<double>(v);
}

// Points of the mesh leaves and tessellated primitives under unions, placed
// by their accumulated transforms; other nodes are not entered.
void gatherHullPoints(const t_CSGTreeHandle &root, std::vector<t_HullPoint> &points)
{
  typedef LibOrn::Math::Matrix4x4<double> t_Mat;
  // Each entry pairs a node with the product of its ancestors' transforms. A stack in place of
  // recursion keeps deeply nested unions off the call stack.
  std::vector<std::pair<t_CSGTreeHandle, t_Mat>> pending{{root, t_Mat()}};
  while (!pending.empty()) {
    // Node and matrix are copied out before pop_back, which destroys the entry they come from.
    const t_CSGTreeHandle node = pending.back().first;
    const t_Mat m = pending.back().second * toDouble(node->m_Transform);
    pending.pop_back();
    CSGTree_op *op = dynamic_cast<CSGTree_op *>(node.raw());
    if (op != nullptr && op->op() == CSGTree_op::e_Union) {
      // Pushed from last to first so that the first child is popped first and the points follow
      // the order of the children.
      for (int c = int(op->getNumChildren()) - 1; c >= 0; --c) {
        if (!op->getChild(unsigned(c)).isNull()) {
          pending.push_back({op->getChild(unsigned(c)), m});
        }
      }
      continue;
    }
    t_MeshPtr mesh = meshOf(node);
    // Tests the pointer in the loop condition, so a node without a mesh simply adds no points.
    for (unsigned v = 0; !mesh.isNull() && v < mesh->numVertices(); ++v) {
      const v3f &p = mesh->posAt(v);
      points.push_back(m.mulPoint(t_HullPoint(p[0], p[1], p[2])));
    }
  }
}

} // namespace

// Takes a shape or a table of points. The hull of a shape is built from points already placed by
// their transforms, so the new leaf needs none of them.
lua_Shape lua_convex_hull(lua_State *L, const luabind::object &value)
{
  std::vector<t_HullPoint> points;
  lua_Shape *shape = nullptr;
  if (luabind::type(value) == LUA_TUSERDATA) {
    try {
      shape = luabind::object_cast<lua_Shape *>(value);
    } catch (const luabind::cast_failed &) {
      shape = nullptr; // another class: reported below
    }
  }
  if (shape != nullptr) {
    gatherHullPoints(shape->m_Node, points);
  } else if (luabind::type(value) == LUA_TTABLE) {
    for (luabind::iterator it(value), end; it != end; ++it) {
      // The limit is checked before the point is added, so an oversized table stops the loop
      // early.
      checkTableEntries("convex_hull", points.size() + 1, c_MaxMeshElements);
      const lua_Vector p = luabind::object_cast<lua_Vector>(*it);
      points.push_back(t_HullPoint(p.x, p.y, p.z));
    }
    if (points.empty()) {
      throw LibOrn::Errors::Fatal("[convex_hull] no points in given table");
    }
  }
  // Reached by values of other types, by userdata of another class and by shapes in which
  // gatherHullPoints found no mesh vertices.
  if (points.empty()) {
    throw LibOrn::Errors::Fatal("[convex_hull] only applies to meshes, union of meshes or tables of points");
  }
  // Has to come before the hull is run and before the sizes are narrowed to unsigned.
  checkMeshSize("convex_hull", points.size(), 0);
  LibOrn::Geometry::ConvexHullEngine<3> hull;
  hull.run(points);
  const auto &verts = hull.getVertices();
  const auto &faces = hull.getFaces();
  LibOrn::Mesh::TriangleMesh *mesh = newSceneMesh(unsigned(verts.size()), unsigned(faces.size()));
  for (unsigned v = 0; v < verts.size(); ++v) {
    mesh->posAt(v) = v3f(float(verts[v][0]), float(verts[v][1]), float(verts[v][2]));
  }
  for (unsigned t = 0; t < faces.size(); ++t) {
    // The face indices count into the hull's own vertex list, copied just above, and not into the
    // input points.
    mesh->triangleAt(t) =
        LibOrn::Math::Tuple<unsigned, 3>(unsigned(faces[t][0]), unsigned(faces[t][1]), unsigned(faces[t][2]));
  }
  return makeShape(L, t_CSGTreeHandle(new CSGTree_mesh(t_MeshPtr(mesh), "convex_hull", false, "")));
}

namespace {

t_MeshPtr informationMesh(lua_Shape *shape)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[mesh_information] nil shape");
  }
  t_MeshPtr mesh = meshOf(shape->m_Node);
  if (mesh.isNull()) {
    throw LibOrn::Errors::Fatal("[mesh_information] only works on mesh primitives");
  }
  return mesh;
}

// Sums the unit normals of the triangles around each vertex, so a large triangle weighs no more
// than a small one, and scales the sum to length 1. A vertex that no triangle uses gets the zero
// vector.
void fillNormals(const LibOrn::Mesh::TriangleMesh &mesh, luabind::object &result)
{
  std::vector<v3f> acc(mesh.numVertices(), v3f(0.0f));
  std::vector<unsigned> count(mesh.numVertices(), 0);
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    const auto &tri = mesh.triangleAt(t);
    // A triangle of no area has no direction and adds nothing.
    v3f n = LibOrn::Math::normalize_safe(LibOrn::Math::cross(mesh.posAt(tri[1]) - mesh.posAt(tri[0]),
                                                             mesh.posAt(tri[2]) - mesh.posAt(tri[0])));
    for (int c = 0; c < 3; ++c) {
      // Turns the normal to the side the vertex already leans to, so that triangles of opposite
      // winding do not cancel out: with (0, 0, 1) summed so far, (0, 0, -1) is added as (0, 0, 1).
      // The first triangle at a vertex meets a zero sum, and a dot product of 0 does not turn it.
      // A turned normal stays turned for the triangle's remaining corners.
      if (LibOrn::Math::dot(n, acc[tri[c]]) < 0.0f) {
        n = n * -1.0f;
      }
      acc[tri[c]] = acc[tri[c]] + n;
      ++count[tri[c]];
    }
  }
  for (unsigned v = 0; v < mesh.numVertices(); ++v) {
    const v3f n = count[v] > 0 ? LibOrn::Math::normalize_safe(acc[v]) : v3f(0.0f);
    result[v + 1] = lua_Vector(n[0], n[1], n[2], 0.0f);
  }
}

// Gives each vertex the mean length of the triangle edges that meet there. In a single triangle
// with sides 3, 4 and 5, the corner at the right angle gets (3 + 4) / 2 = 3.5. An edge shared by
// two triangles is counted once for each, and a vertex without triangles gets 0.
void fillLocalEdgeSizes(const LibOrn::Mesh::TriangleMesh &mesh, luabind::object &result)
{
  std::vector<float> sum(mesh.numVertices(), 0.0f);
  std::vector<unsigned> count(mesh.numVertices(), 0);
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    const auto &tri = mesh.triangleAt(t);
    for (int k = 0; k < 3; ++k) {
      const v3f &p = mesh.posAt(tri[k]);
      sum[tri[k]] += LibOrn::Math::length(p - mesh.posAt(tri[(k + 1) % 3])) +
                     LibOrn::Math::length(p - mesh.posAt(tri[(k + 2) % 3]));
      count[tri[k]] += 2;
    }
  }
  for (unsigned v = 0; v < mesh.numVertices(); ++v) {
    result[v + 1] = count[v] > 0 ? sum[v] / float(count[v]) : 0.0f;
  }
}

} // namespace

// The template argument picks the case at compile time. The vertices are returned placed by the
// node's transform, while the other cases read the mesh as it is stored.
template <luaMeshInfo::e_MeshInfo T_Info> luabind::object lua_mesh_information(lua_State *L, lua_Shape *shape)
{
  t_MeshPtr mesh = informationMesh(shape);
  luabind::object result = luabind::newtable(L);
  switch (T_Info) {
  case luaMeshInfo::e_Vertices:
    for (unsigned v = 0; v < mesh->numVertices(); ++v) {
      const v3f p = shape->m_Node->m_Transform.mulPoint(mesh->posAt(v));
      result[v + 1] = lua_Vector(p[0], p[1], p[2], 0.0f);
    }
    break;
  case luaMeshInfo::e_Triangles:
    for (unsigned t = 0; t < mesh->numTriangles(); ++t) {
      const auto &tri = mesh->triangleAt(t);
      // Indices are raised by one to match the vertex table, where vertex v is entry v + 1:
      // triangle (0, 1, 2) is returned as (1, 2, 3).
      result[t + 1] = lua_Vector(float(tri[0] + 1), float(tri[1] + 1), float(tri[2] + 1), 0.0f);
    }
    break;
  case luaMeshInfo::e_Normals:
    fillNormals(*mesh, result);
    break;
  case luaMeshInfo::e_LocalEdgeSize:
    fillLocalEdgeSizes(*mesh, result);
    break;
  }
  return result;
}

// The template is defined in this source file, so other files can link only against the forms
// instantiated here. A new kind of information needs its own case above and its own line here.
template luabind::object lua_mesh_information<luaMeshInfo::e_Vertices>(lua_State *, lua_Shape *);
template luabind::object lua_mesh_information<luaMeshInfo::e_Triangles>(lua_State *, lua_Shape *);
template luabind::object lua_mesh_information<luaMeshInfo::e_Normals>(lua_State *, lua_Shape *);
template luabind::object lua_mesh_information<luaMeshInfo::e_LocalEdgeSize>(lua_State *, lua_Shape *);

namespace {

// `text` with every mention of the temporary file `partial` replaced by the
// name the script gave.
std::string namingTheUsersFile(std::string text, const std::filesystem::path &partial,
                               const std::string &file)
{
  // The full path goes first: replacing the bare name first would break up the path and leave its
  // folder in the message.
  for (const std::string &hidden : {partial.string(), partial.filename().string()}) {
    // The search resumes behind the inserted name, so a user's file name that itself contains the
    // hidden text cannot make the loop run forever.
    for (size_t at = text.find(hidden); at != std::string::npos; at = text.find(hidden, at + file.size())) {
      text.replace(at, hidden.size(), file);
    }
  }
  return text;
}

// Fatal unless every vertex of the mesh to write lies at a finite place: a
// NaN or an infinite size or placement would be written as a file of NaN
// vertices that no reader takes back.
void checkFinitePositions(const char *function, const std::string &file,
                          const LibOrn::Mesh::TriangleMesh &mesh)
{
  const std::string named = LibOrn::CppHelpers::shownText(file);
  const auto shown = [](float c) { return std::isnan(c) ? std::nan("") : double(c); }; // "nan", not "-nan"
  for (unsigned v = 0; v < mesh.numVertices(); ++v) {
    const LibOrn::Math::Tuple<float, 3> &p = mesh.posAt(v);
    if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) {
      throw LibOrn::Errors::Fatal("[%s] cannot write '%s': vertex %u lies at (%g %g %g), not a finite "
                                  "place: a size or placement of the shape holds NaN or an infinite number",
                                  function, named.c_str(), v, shown(p.x), shown(p.y), shown(p.z));
    }
  }
}

// Writes the mesh to `file`, resolved against the script's folder and kept
// inside it unless the io/os libraries are open to the script, and never in
// the per-user folder.  The mesh
// goes to a fresh temporary file beside the target (created exclusively,
// never through a link planted under a guessed name) and is renamed into
// place when complete; a FIFO, device, folder or link under the output's
// name is refused before anything is written.  Errors name `file`, never
// the temporary name.  A mesh without a vertex format (the scene's
// position-only records) is given one, so that the writers that read it
// (VRML) can write it.
void saveScriptMesh(lua_State *L, const char *function, const std::string &file,
                    LibOrn::Mesh::TriangleMesh &mesh)
{
  namespace File = LibOrn::System::File;
  const std::string named = LibOrn::CppHelpers::shownText(file);
  const Script &script = ActiveScripts::running(L);
  // Without a host the script counts as closed, and its output has to stay inside its folder.
  const bool open = !script.host().isNull() && script.host()->m_AllowIoOs;
  const std::string folder = std::filesystem::path(script.path()).parent_path().string();
  const File::t_OutputName out = File::resolveOutputName(folder, file, !open, Metrics::closedToOutputs());
  if (!out.refusal.empty()) {
    throw LibOrn::Errors::Fatal("[%s] cannot write '%s': %s", function, named.c_str(), out.refusal.c_str());
  }
  const std::string why = File::whyNotReplaceableByFile(out.path);
  if (!why.empty()) {
    throw LibOrn::Errors::Fatal("[%s] cannot write '%s': %s", function, named.c_str(), why.c_str());
  }
  // The extension chooses the format: it ends the temporary name too, and
  // an unknown one is refused before any file exists.
  const std::string name = std::filesystem::path(out.path).filename().string();
  const std::string noWriter = LibOrn::Mesh::whyNoMeshWriterFor(name);
  if (!noWriter.empty()) {
    throw LibOrn::Errors::Fatal("[%s] cannot write '%s': %s", function, named.c_str(), noWriter.c_str());
  }
  // Runs before folders are made or a file is created, so a refused mesh leaves nothing on the
  // disk.
  checkFinitePositions(function, file, mesh);
  // Missing folders are made as the services make theirs, once the name
  // has passed every test.
  File::OutputFolders folders;
  try {
    folders.makeAbove(out.path);
  } catch (const LibOrn::Errors::Fatal &e) {
    throw LibOrn::Errors::Fatal("[%s] cannot write '%s': %s", function, named.c_str(), e.message());
  }
  if (mesh.mvf().isNull()) {
    mesh.setMvf(LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::MVF>(
        LibOrn::Mesh::MVF::make<LibOrn::Mesh::MVF_POSITION<float, 3>>()));
  }
  std::string partial;
  try {
    // For "part.stl" the name begins with "part.stl.part-" and ends in ".stl". The substr relies
    // on the writer test above having refused names without an extension, because rfind would then
    // find no dot.
    partial =
        File::createTemporaryFile(out.path + ".part-", name.substr(name.rfind('.')), out.path, function);
  } catch (const LibOrn::Errors::Fatal &e) {
    std::string text = e.message();
    // The error may quote the resolved path, so its first mention is changed back to the name the
    // script gave.
    const size_t at = text.find(out.path);
    if (at != std::string::npos) {
      text.replace(at, out.path.size(), file);
    }
    throw LibOrn::Errors::Fatal("[%s] cannot write '%s': %s", function, named.c_str(), text.c_str());
  }
  try {
    LibOrn::Mesh::saveTriangleMesh(partial.c_str(), &mesh);
    // A run past its time bound while the file was written leaves no
    // output: the stop would come at the next line, after the rename.
    LibOrn::System::WorkBound::check();
  } catch (const LibOrn::Errors::Fatal &e) {
    File::removeTemporary(partial);
    // Tells a stop by the time bound from a failed write: the stop is passed on unchanged, the
    // failure is reworded to name the user's file. The temporary file is gone by then in both
    // cases.
    if (LibOrn::System::WorkBound::passed(LibOrn::System::WorkBound::current())) {
      throw; // the run's own stop, in its own words
    }
    throw LibOrn::Errors::Fatal("[%s] cannot write '%s': %s", function, named.c_str(),
                                namingTheUsersFile(e.message(), partial, file).c_str());
  } catch (...) {
    File::removeTemporary(partial);
    throw;
  }
  if (File::renameTemporary(partial, out.path) != 0) {
    // Saved at once, because removing the temporary file may overwrite errno.
    const int err = errno;
    File::removeTemporary(partial);
    throw LibOrn::Errors::Fatal("[%s] cannot write '%s': %s", function, named.c_str(), std::strerror(err));
  }
  // Reached only when the finished file is in place; a failure after makeAbove leaves by an
  // exception and skips this call.
  folders.landed();
}

} // namespace

void lua_dump_mesh(lua_State *L, lua_Shape *shape, const std::string &file)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[dump] nil shape");
  }
  t_MeshPtr mesh = meshOf(shape->m_Node);
  if (mesh.isNull()) {
    throw LibOrn::Errors::Fatal("[dump] only applies to meshes");
  }
  // The transform is applied to a clone, since applying it to the node's own mesh would move the
  // shape in the scene as well.
  std::unique_ptr<LibOrn::Mesh::TriangleMesh> copy(mesh->clone());
  copy->applyTransform(shape->m_Node->m_Transform);
  saveScriptMesh(L, "dump", file, *copy);
}

// Joins the meshes by appending them to one another. No boolean union is computed, so surfaces
// inside overlapping parts are still written. A first pass checks and counts, and a second fills a
// mesh allocated once at its full size.
void lua_dump_mesh_union(lua_State *L, const luabind::object &shapes, const std::string &file)
{
  if (luabind::type(shapes) != LUA_TTABLE) {
    throw LibOrn::Errors::Fatal("[dump_mesh_union] (first arg) expecting a table");
  }
  // Holding the mesh beside the shape makes the second pass read the same mesh that was counted in
  // the first.
  std::vector<std::pair<lua_Shape, t_MeshPtr>> parts;
  // Summed in 64 bits so that the totals cannot wrap before checkMeshSize sees them; they are
  // narrowed to unsigned after that.
  uint64_t vertices = 0, triangles = 0;
  for (luabind::iterator it(shapes), end; it != end; ++it) {
    checkTableEntries("dump_mesh_union", parts.size() + 1, c_MaxTableEntries);
    const lua_Shape shape = luabind::object_cast<lua_Shape>(*it);
    t_MeshPtr mesh = meshOf(shape.m_Node);
    if (mesh.isNull()) {
      throw LibOrn::Errors::Fatal("[dump] only applies to meshes");
    }
    vertices += mesh->numVertices();
    triangles += mesh->numTriangles();
    parts.push_back({shape, mesh});
  }
  if (vertices == 0 || triangles == 0) {
    throw LibOrn::Errors::Fatal("[dump_mesh_union] no triangles to write in '%s'", file.c_str());
  }
  checkMeshSize("dump_mesh_union", vertices, triangles);
  std::unique_ptr<LibOrn::Mesh::TriangleMesh> out(newSceneMesh(unsigned(vertices), unsigned(triangles)));
  unsigned v0 = 0, t0 = 0;
  for (const auto &part : parts) {
    const LibOrn::Mesh::TriangleMesh &m = *part.second;
    for (unsigned t = 0; t < m.numTriangles(); ++t) {
      // Shifts the indices by the vertices already written: after a first part of 8 vertices,
      // triangle (0, 1, 2) of the second becomes (8, 9, 10). v0 and t0 may advance only once the
      // whole part is copied.
      out->triangleAt(t0 + t) = m.triangleAt(t) + LibOrn::Math::Tuple<unsigned, 3>(v0);
    }
    for (unsigned v = 0; v < m.numVertices(); ++v) {
      out->posAt(v0 + v) = part.first.m_Node->m_Transform.mulPoint(m.posAt(v));
    }
    v0 += m.numVertices();
    t0 += m.numTriangles();
  }
  saveScriptMesh(L, "dump_mesh_union", file, *out);
}
