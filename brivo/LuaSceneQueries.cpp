// Script functions that query the scene: the class AAB, bbox,
// volume_and_com, set_brush_color, screenshot and the mesh loader load.

#include "brivo/LuaSceneQueries.h"
#include "brivo/Application.h"
#include "brivo/BrivoScriptHost.h"
#include "brivo/View.h"

#include "libcore/LuaBudget.h"
#include "libcsg/DexelBuffer.h"
#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/engine.h"
#include "libcsgtree_lua/LuaShape.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptConsole.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Mesh/TriangleMeshFormat.h"
#include "LibOrn/System/StlHelpers.h"

extern "C" {
#include <lua.h>
}
#include <luabind/luabind.hpp>

#include <algorithm>
#include <iostream>
#include <limits>
#include <string>

// Lets scripts measure shapes, load meshes, colour brushes and ask for a screenshot. load checks
// the path, takes the tree from the running script's file cache or reads it into that cache, and
// returns a lua_Shape that bbox and volume_and_com accept. The measuring functions read vertices
// directly where the root node is a mesh, and otherwise rasterise at 0.1 mm. Lasting state is held
// elsewhere: the cache by the Script, the colours by the script host, the screenshot flag by the
// View. Bad input leaves as a Fatal, while a stopped run is left to the Lua hook.
lua_Vector lua_AAB::min_corner() const
{
  return lua_Vector(m_Min[0], m_Min[1], m_Min[2], 0.0f);
}
lua_Vector lua_AAB::max_corner() const
{
  return lua_Vector(m_Max[0], m_Max[1], m_Max[2], 0.0f);
}
lua_Vector lua_AAB::center() const
{
  return lua_Vector((m_Min[0] + m_Max[0]) * 0.5f, (m_Min[1] + m_Max[1]) * 0.5f, (m_Min[2] + m_Max[2]) * 0.5f,
                    0.0f);
}
// For the inverted box of a mesh without vertices the subtraction overflows to minus infinity;
// empty() tells that case apart.
lua_Vector lua_AAB::extent() const
{
  return lua_Vector(m_Max[0] - m_Min[0], m_Max[1] - m_Min[1], m_Max[2] - m_Min[2], 0.0f);
}
// The comparisons are negated so that a NaN corner counts as empty too, as does the inverted box
// bbox starts from.
bool lua_AAB::empty() const
{
  return !(m_Min[0] < m_Max[0]) || !(m_Min[1] < m_Max[1]) || !(m_Min[2] < m_Max[2]);
}
// A negative d shrinks: 0..10 with d = -6 becomes 6..4, which empty() then reports. An all-zero
// box grown by 1 becomes -1..1 and is no longer empty.
void lua_AAB::enlarge(float d)
{
  for (int i = 0; i < 3; ++i) {
    m_Min[i] -= d;
    m_Max[i] += d;
  }
}

namespace {

const float c_FloatMax = std::numeric_limits<float>::max();

// Start value for a min/max fold: the first vertex replaces both ends, so x = 3 gives 3..3.
// Starting from zeros would wrongly pull the origin into the box.
lua_AAB invertedBox()
{
  lua_AAB b;
  for (int i = 0; i < 3; ++i) {
    b.m_Min[i] = c_FloatMax;
    b.m_Max[i] = -c_FloatMax;
  }
  return b;
}

// Widens b by every vertex of the mesh placed by m (rows 0..2 of m).
void addMeshVertices(lua_AAB &b, const LibOrn::Mesh::TriangleMesh &mesh, const CSGTree::t_Matrix &m)
{
  for (unsigned v = 0; v < mesh.numVertices(); ++v) {
    const auto &p = mesh.posAt(v);
    for (int r = 0; r < 3; ++r) {
      // Affine only: column 3 is the translation and row 3 is not read. With an identity rotation
      // and m.at(0, 3) = 5, a vertex at x = 2 lands at 7.
      float c = m.at(r, 0) * p[0] + m.at(r, 1) * p[1] + m.at(r, 2) * p[2] + m.at(r, 3);
      // The argument order matters for NaN: std::min and std::max return their first argument when
      // the comparison fails, so a NaN coordinate leaves the box unchanged.
      b.m_Min[r] = std::min(b.m_Min[r], c);
      b.m_Max[r] = std::max(b.m_Max[r], c);
    }
  }
}

} // namespace

lua_AAB lua_get_bbox(lua_Shape *shape)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[bbox] nil shape");
  }
  lua_AAB box = invertedBox();
  CSGTree *node = shape->m_Node.raw();
  // Only the root node is tested. A mesh below a union or another operation takes the rasterised
  // route at the end.
  if (auto *mesh = dynamic_cast<CSGTree_mesh *>(node)) {
    if (!mesh->m_Mesh.isNull()) {
      addMeshVertices(box, *mesh->m_Mesh, mesh->m_Transform);
    }
    // Without vertices this is still the inverted box, for which empty() is true; the rasterised
    // route returns zeros instead.
    return box;
  }
  if (auto *tess = dynamic_cast<CSGTree_tessellated *>(node)) {
    CSGTree_tessellated::t_MeshPtr m = tess->mesh();
    if (!m.isNull()) {
      addMeshVertices(box, *m, tess->m_Transform);
    }
    return box;
  }
  // The dexelizer gets a clone wrapped in brush 0, not the node the script's shape holds.
  t_CSGTreeHandle copy(new CSGTree_brush(t_CSGTreeHandle(CSGTreeVisitor::clone(shape->m_Node)), 0));
  DexelBuffer::t_Box tight;
  DexelBuffer::dexelizeTreeNode(copy, 0.1f, tight);
  // A result flat on one axis is treated like an empty one, so the script gets either a box with
  // volume or zeros.
  if (tight.isEmpty() || !(tight.mins[0] < tight.maxs[0]) || !(tight.mins[1] < tight.maxs[1]) ||
      !(tight.mins[2] < tight.maxs[2])) {
    for (int i = 0; i < 3; ++i) {
      box.m_Min[i] = box.m_Max[i] = 0.0f;
    }
    return box;
  }
  for (int i = 0; i < 3; ++i) {
    box.m_Min[i] = tight.mins[i];
    box.m_Max[i] = tight.maxs[i];
  }
  return box;
}

luabind::object lua_volume_and_com(lua_State *L, lua_Shape *shape)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[lua_volume_and_com] nil shape as input");
  }
  t_CSGTreeHandle node(new CSGTree_brush(shape->m_Node, 0));
  DexelBuffer::t_Box tight;
  DexelBuffer::t_VolumeAndCOM v(0.0);
  LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> buffer = DexelBuffer::dexelizeTreeNode(node, 0.1f, tight);
  // Without a buffer v keeps its initial zeros, so the script still receives a table of four
  // numbers.
  if (!buffer.isNull()) {
    v = buffer->calculateVolumeAndCOM_mm3();
  }
  luabind::object t = luabind::newtable(L);
  for (int i = 0; i < 4; ++i) {
    // Lua tables count from 1: v[0], the volume, goes to t[1] and the centre of mass to
    // t[2]..t[4].
    t[i + 1] = v[i];
  }
  return t;
}

void lua_set_brush_color(lua_State *L, double brush, float r, float g, float b)
{
  // Must come before the array access below, since it is what rejects a brush outside 0..255.
  const int index = checkedBrushIndex("set_brush_color", brush);
  auto clamp01 = [](float c) { return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c); };
  scriptHost(L).m_BrushColors[size_t(index)] =
      LibOrn::Math::Tuple<float, 3>(clamp01(r), clamp01(g), clamp01(b));
}

void lua_screenshot(lua_State *L)
{
  Application &app = scriptApplication(L);
  // Without a view the request is dropped silently.
  if (!app.m_View.isNull()) {
    app.m_View->m_TakeScreenshot = true;
  }
}

namespace {

// Fatal unless the path names a regular file of a known mesh format, asked
// without opening it: a FIFO would hold the open until a writer comes, a
// device never ends.
void checkModelFile(const std::string &path)
{
  checkInputFile("load", path, "[load] file '" + path + "' not found");
  const std::string name =
      path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  // The dot is sought in the last path component only, so "parts.v2/model" has no extension rather
  // than "v2/model".
  const std::string ext =
      name.find('.') == std::string::npos ? std::string() : LibOrn::StlHelpers::extractExtension(name);
  const LibOrn::Mesh::TriangleMeshFormatManager &formats =
      *LibOrn::Mesh::TriangleMeshFormatManager::getUniqueInstance();
  if (!formats.hasPlugin(ext.c_str())) {
    std::string known;
    for (const std::string &format : formats.extensions()) {
      known += (known.empty() ? "" : ", ") + format;
    }
    if (ext.empty()) {
      throw LibOrn::Errors::Fatal("[load] model '%s' has no extension (known extensions: %s)", path.c_str(),
                                  known.c_str());
    }
    throw LibOrn::Errors::Fatal(
        "[load] model '%s': no mesh reader knows the extension '%s' (known extensions: %s)", path.c_str(),
        ext.c_str(), known.c_str());
  }
}

// A reader's message without the frame notes of its way out (the source
// lines it passed, and the model's own name, which the caller gives):
// what the script's author can act on.
std::string readerReason(const std::string &message, const std::string &path)
{
  const std::string ownName = "  [file] '" + path + "'";
  std::string reason;
  size_t start = 0;
  while (start <= message.size()) {
    // The last line has no newline: find gives npos, which min turns into the message's size.
    // start then becomes size + 1 and ends the loop.
    const size_t end = std::min(message.find('\n', start), message.size());
    const std::string line = message.substr(start, end - start);
    // rfind with position 0 is a prefix test. The file note is dropped only when it names this
    // very path; a note about another file stays.
    if (line.rfind("  [caller] ", 0) != 0 && line != ownName) {
      reason += (reason.empty() ? "" : "\n") + line;
    }
    start = end + 1;
  }
  return reason;
}

} // namespace

luabind::object lua_load_generic(lua_State *L, const std::string &path)
{
  checkModelFile(path);
  Script &script = ActiveScripts::running(L);
  // Recorded before the read, so a file that then fails to load is a dependency as well.
  script.addDependency(path);
  // A reference into the cache: assigning entry.tree below is what stores the result. After a
  // failed read it stays null, and a later load tries again.
  Script::t_CacheEntry &entry = script.getCachedFile(path);
  if (entry.tree.isNull()) {
    std::cerr << LibOrn::CppHelpers::Console::white << "[LUA-loading] " << path << std::endl
              << LibOrn::CppHelpers::Console::gray;
    // Lua runs no hook while a C function works: the reader looks at the
    // run's bounds itself.
    std::string why;
    entry.tree = csgtree_load_mesh(
        path, [&script] { return script.stopped(); }, &why);
    // Tested before the plain failure, because a read cut short by the run's bound also yields no
    // tree and would be reported as a bad model.
    if (entry.tree.isNull() && script.stopped()) {
      // The stop error cannot be raised from here (a longjmp past the C++
      // frames of the binding): the hook raises it at the next instruction,
      // with the run's own message and line.
      LuaBudget::stopEveryInstruction(L);
      return luabind::object();
    }
    if (entry.tree.isNull()) {
      throw LibOrn::Errors::Fatal("[load] model '%s' could not be loaded: %s", path.c_str(),
                                  readerReason(why, path).c_str());
    }
  }
  // Done for a cached tree too, not just after a fresh read.
  script.setPrimitiveCreationLine(entry.tree);
  return luabind::object(L, lua_Shape(&script, entry.tree));
}

// No constructor is bound for AAB, so scripts obtain one from bbox. The call at the end adds the
// set_setting_value overloads.
void bindLuaModuleBox(lua_State *L)
{
  using namespace luabind;
  module(L)[class_<lua_AAB>("AAB")
                .def("min_corner", &lua_AAB::min_corner)
                .def("max_corner", &lua_AAB::max_corner)
                .def("center", &lua_AAB::center)
                .def("extent", &lua_AAB::extent)
                .def("empty", &lua_AAB::empty)
                .def("enlarge", &lua_AAB::enlarge)];
  module(L)[def("load", &lua_load_generic), def("bbox", &lua_get_bbox),
            def("set_brush_color", &lua_set_brush_color), def("screenshot", &lua_screenshot),
            def("volume_and_com", &lua_volume_and_com)];
  bindLuaSetSettingValue(L);
}
