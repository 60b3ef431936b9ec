/*
 * Gives scripts implicit shapes, defined by code over a box, and voxel volumes read from image
 * stacks, with the functions that modify them afterwards. Creating functions build a tree node and
 * wrap it with makeShape; modifying functions take a shape, find the concrete node type behind
 * m_Node by dynamic_cast and write to that node directly. File names go through the running
 * script, which resolves relative names, records dependencies and caches loaded volumes. In voxel
 * grids a value below the threshold is what gets counted, and smoothing treats everything outside
 * the grid as 255. The two register functions bind all this to Lua names.
 */
#include "libcsgtree_lua/LuaImplicit.h"

#include "libcsgtree_lua/LuaShape.h"
#include "libcsgtree_lua/LuaTex3d.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptConsole.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_implicit_solid.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Image/Image.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/StlHelpers.h"

#include <luabind/luabind.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

using LibOrn::Math::v3f;

namespace {

// Shared by all the uniform setters, so its errors carry the name set_uniform whichever Lua
// function was called. The pointer returned is still owned by the shape's node handle.
CSGTree_implicit *implicitOf(lua_Shape *shape)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[set_uniform] nil shape");
  }
  CSGTree_implicit *impl = dynamic_cast<CSGTree_implicit *>(shape->m_Node.raw());
  if (impl == nullptr) {
    throw LibOrn::Errors::Fatal("[set_uniform] only applies to implicits");
  }
  return impl;
}

// Relative names are relative to the script's folder, whatever the
// working folder.
std::string inScriptFolder(lua_State *L, const std::string &name)
{
  // An empty name comes back empty instead of turning into the script's folder itself. No
  // separator is added below, so path() has to end with one for the result to be valid.
  if (name.empty() || name[0] == '/') {
    return name;
  }
  return ActiveScripts::running(L).path() + name;
}

// size matters only for a solid, where it is used for all three components of a vector; otherwise
// it is ignored. A corner that is not a Vector raises luabind's cast error.
lua_Shape makeImplicit(lua_State *L, const luabind::object &bboxMin, const luabind::object &bboxMax,
                       const std::string &code, float size, bool solid)
{
  const lua_Vector a = luabind::object_cast<lua_Vector>(bboxMin);
  const lua_Vector b = luabind::object_cast<lua_Vector>(bboxMax);
  // The negated comparisons refuse equal and swapped corners and NaN coordinates too. A box from
  // (0,0,0) to (10,10,0) fails on z.
  if (!(a.x < b.x) || !(a.y < b.y) || !(a.z < b.z)) {
    throw LibOrn::Errors::Fatal("[implicit] empty implicit domain (check bboxMin and bbMax values)");
  }
  t_CSGTreeHandle node;
  if (solid) {
    node = t_CSGTreeHandle(new CSGTree_implicit_solid(code, a.xyz(), b.xyz(), v3f(size, size, size)));
  } else {
    node = t_CSGTreeHandle(new CSGTree_implicit(code, a.xyz(), b.xyz()));
  }
  return makeShape(L, node);
}

} // namespace

lua_Shape lua_implicit(lua_State *L, const luabind::object &bboxMin, const luabind::object &bboxMax,
                       const std::string &code, float size, bool solid)
{
  return makeImplicit(L, bboxMin, bboxMax, code, size, solid);
}

// The path is resolved first, so that the check, the dependency and the load all refer to the same
// file. The message shows the name as the script wrote it.
lua_Shape lua_implicit_from_file(lua_State *L, const luabind::object &bboxMin, const luabind::object &bboxMax,
                                 const std::string &file, float size, bool solid)
{
  const std::string path = inScriptFolder(L, file);
  checkInputFile("implicit_solid_from_file", path,
                 "[implicit_solid_from_file] file '" + file + "' not found");
  ActiveScripts::running(L).addDependency(path);
  return makeImplicit(L, bboxMin, bboxMax, LibOrn::StlHelpers::loadFileIntoString(path.c_str()), size, solid);
}

// A shape that is neither an implicit nor a volume is left unchanged without an error, unlike in
// the uniform setters.
void lua_set_progressive(lua_Shape *shape, bool enabled)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[enable_progressive_rendering] nil implicit");
  }
  if (CSGTree_implicit *impl = dynamic_cast<CSGTree_implicit *>(shape->m_Node.raw())) {
    impl->m_Progressive = enabled;
  } else if (CSGTree_volume *vol = dynamic_cast<CSGTree_volume *>(shape->m_Node.raw())) {
    vol->m_Progressive = enabled;
  }
}

void lua_set_uniform_bool(lua_Shape *shape, const std::string &name, bool value)
{
  implicitOf(shape)->m_BoolUniforms[name] = value;
}

void lua_set_uniform_float(lua_Shape *shape, const std::string &name, float value)
{
  implicitOf(shape)->m_FloatUniforms[name] = value;
}

void lua_set_uniform_vector(lua_Shape *shape, const std::string &name, const lua_Vector &value)
{
  implicitOf(shape)->m_Vec3Uniforms[name] = value.xyz();
}

void lua_set_uniform_matrix(lua_Shape *shape, const std::string &name, const lua_Matrix &value)
{
  implicitOf(shape)->m_Mat4Uniforms[name] = value.m;
}

void lua_set_uniform_texture3d(lua_Shape *shape, const std::string &name, lua_Texture3d *texture)
{
  CSGTree_implicit *impl = implicitOf(shape);
  if (texture == nullptr) {
    throw LibOrn::Errors::Fatal("[set_uniform] nil texture");
  }
  // Committed before the handle is taken, so pending work on the texture is requested before the
  // implicit refers to it.
  texture->commit();
  impl->m_Textures3d[name] = texture->m_Texture;
}

void lua_set_uniform_volume(lua_Shape *shape, const std::string &name, lua_Shape *volume)
{
  CSGTree_implicit *impl = implicitOf(shape);
  // A nil volume and a shape of another kind both become a null pointer here and share one error.
  CSGTree_volume *vol = volume == nullptr ? nullptr : dynamic_cast<CSGTree_volume *>(volume->m_Node.raw());
  if (vol == nullptr) {
    throw LibOrn::Errors::Fatal("[set_uniform] requires a voxel volume as input");
  }
  // Keeps a handle on the volume's node, not on its current voxel grid.
  impl->m_VolumeTextures[name] = CSGTree_implicit::t_VolumeHandle(volume->m_Node);
}

void registerImplicitFunctions(lua_State *L)
{
  using namespace luabind;
  // set_uniform_texture3d is bound twice on purpose: luabind picks the overload from the type of
  // the third argument, a Texture3d or a Shape.
  module(
      L)[def("implicit", &lua_implicit), def("implicit_from_file", &lua_implicit_from_file),
         def("enable_progressive_rendering", &lua_set_progressive),
         def("set_uniform_boolean", &lua_set_uniform_bool), def("set_uniform_scalar", &lua_set_uniform_float),
         def("set_uniform_vector", &lua_set_uniform_vector),
         def("set_uniform_matrix", &lua_set_uniform_matrix),
         def("set_uniform_texture3d", &lua_set_uniform_texture3d),
         def("set_uniform_texture3d", &lua_set_uniform_volume)];
}

// ---- Volumes ---------------------------------------------------------------

void smooth_voxel_grid(CSGTree_volume::t_Grid &grid, int width)
{
  if (width < 1) {
    return;
  }
  const int n[3] = {int(grid.xsize()), int(grid.ysize()), int(grid.zsize())};
  const size_t total = size_t(n[0]) * size_t(n[1]) * size_t(n[2]);
  if (total == 0) {
    return;
  }
  std::vector<unsigned char> a(total), b(total);
  for (size_t i = 0; i < total; ++i) {
    a[i] = grid.raw()[i][0];
  }
  // Distance in the flat array between neighbours along each axis: x varies fastest, then y, then
  // z. A 4 by 3 by 2 grid has strides 1, 4 and 12.
  const size_t stride[3] = {1, size_t(n[0]), size_t(n[0]) * size_t(n[1])};
  const int r = width / 2;
  for (int axis = 0; axis < 3; ++axis) {
    const int L = n[axis];
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (int j = 0; j < n[v]; ++j) {
      for (int i = 0; i < n[u]; ++i) {
        const size_t base = size_t(i) * stride[u] + size_t(j) * stride[v];
        // Reads the inverted value, so positions outside the line count as 0 here, that is as 255
        // in the grid. Shapes touching the border are therefore eaten into by smoothing.
        auto at = [&](int k) -> int {
          return k < 0 || k >= L ? 0 : 255 - int(a[base + size_t(k) * stride[axis]]);
        };
        // Window of output 0: k from r - width + 1 to r.
        long sum = 0;
        // For width 3 this covers k from -1 to 1; for width 4, from -1 to 2, one more voxel on the
        // upper side.
        for (int k = r - width + 1; k <= r; ++k) {
          sum += at(k);
        }
        for (int o = 0; o < L; ++o) {
          // A line of 255 with a single 0, smoothed with width 3, has a sum of 255 wherever the
          // window holds that voxel, so three outputs become 255 - 85 = 170. The integer division
          // drops the remainder, which rounds the stored value up.
          b[base + size_t(o) * stride[axis]] = (unsigned char)(255 - sum / width);
          // Slides the window by one: with width 3, going from output 0 to 1 adds k = 2 and
          // removes k = -1. Input stays in a and output goes to b, since values already passed are
          // still needed for the subtraction.
          sum += at(o + r + 1) - at(o + r - width + 1);
        }
      }
    }
    // The next axis reads what this one wrote; after the last swap the result is in a.
    std::swap(a, b);
  }
  for (size_t i = 0; i < total; ++i) {
    grid.raw()[i][0] = a[i];
  }
}

// The comparison is strict: a voxel equal to h is not counted, and h = 0 gives a count of 0.
size_t countVoxelsBelow(const CSGTree_volume::t_Grid &grid, unsigned char h)
{
  const size_t total = size_t(grid.xsize()) * grid.ysize() * grid.zsize();
  size_t count = 0;
  for (size_t i = 0; i < total; ++i) {
    count += grid.raw()[i][0] < h ? 1 : 0;
  }
  return count;
}

namespace {

// Counterpart of implicitOf for volumes; function and what only serve to word the error.
CSGTree_volume *volumeOf(lua_Shape *shape, const char *function, const char *what)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[%s] nil shape", function);
  }
  CSGTree_volume *vol = dynamic_cast<CSGTree_volume *>(shape->m_Node.raw());
  if (vol == nullptr) {
    throw LibOrn::Errors::Fatal("[%s] requires a %s as input", function, what);
  }
  return vol;
}

} // namespace

void lua_set_distance_field_iso(lua_Shape *shape, float iso)
{
  CSGTree_volume *vol = volumeOf(shape, "set_distance_field_iso", "voxel distance field");
  // Maps a distance to the 0 to 1 threshold: one unit is 32 grey levels and distance 0 sits at
  // 128. An iso of 0 gives 128/255, about 0.502, and 1 gives 160/255, about 0.627. Distances of -4
  // and below clamp to 0.
  vol->m_Threshold = std::max(0.0f, std::min(1.0f, (iso * 32.0f + 128.0f) / 255.0f));
}

// With preserveVolume, the threshold is searched again after smoothing so that about as many
// voxels lie below it as before. Without it, the threshold keeps its value. A width below 1
// returns before the shape is even looked at.
void lua_smooth_voxels(lua_Shape *shape, int width, bool preserveVolume)
{
  if (width < 1) {
    return;
  }
  CSGTree_volume *vol = volumeOf(shape, "smooth_voxels", "voxel volume");
  if (vol->m_Voxels.isNull()) {
    return;
  }
  // Grids are shared between copies of a volume and never written once
  // shared: smooth a copy and make it the current grid of this node.
  CSGTree_volume::t_GridPtr grid(new CSGTree_volume::t_Grid(*vol->m_Voxels));
  // Must be taken before smoothing and with the old threshold, as it is the target of the search
  // below.
  const size_t count0 = countVoxelsBelow(*grid, (unsigned char)(int(vol->m_Threshold * 255.0f)));
  smooth_voxel_grid(*grid, width);
  vol->m_Voxels = grid;
  if (!preserveVolume) {
    return;
  }
  // Bisection on the threshold, which works because the count can only grow with w. A difference
  // of 16 voxels or less is accepted at once.
  float lo = 0.0f, hi = 1.0f, w = 0.5f;
  for (;;) {
    const size_t count = countVoxelsBelow(*grid, (unsigned char)(int(255.0f * w)));
    const long long diff = (long long)count - (long long)count0;
    if (std::llabs(diff) <= 16) {
      vol->m_Threshold = w;
      return;
    }
    if (count0 < count) {
      hi = w;
    } else {
      lo = w;
    }
    // The interval halves on each round, so it is 1/128 after seven rounds and the loop ends there
    // at the latest, with its middle as the threshold. This guarantees an end when many voxels
    // share one value and no threshold comes near the target.
    if (std::fabs(lo - hi) <= 0.01f) {
      vol->m_Threshold = (lo + hi) * 0.5f;
      return;
    }
    w = (lo + hi) * 0.5f;
  }
}

// A distance of 0 returns an empty object before the kind of node is examined. Nodes that are
// neither meshes nor tessellated give the script's global Void.
luabind::object lua_erode(lua_State *L, lua_Shape *shape, float distance)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[erode] nil shape");
  }
  if (distance == 0.0f) {
    return luabind::object();
  }
  const t_CSGTreeHandle &node = shape->m_Node;
  if (dynamic_cast<CSGTree_mesh *>(node.raw()) == nullptr &&
      dynamic_cast<CSGTree_tessellated *>(node.raw()) == nullptr) {
    return luabind::globals(L)["Void"];
  }
  // One offset per axis, along +x, +y and +z, each by minus the distance.
  std::vector<LibOrn::Math::Tuple<float, 4>> offsets = {LibOrn::Math::Tuple<float, 4>(1, 0, 0, -distance),
                                                        LibOrn::Math::Tuple<float, 4>(0, 1, 0, -distance),
                                                        LibOrn::Math::Tuple<float, 4>(0, 0, 1, -distance)};
  t_CSGTreeHandle eroded = csgtree_linear_offsets(node, offsets);
  const CSGTree::t_BBox a = CSGTreeVisitor::bbox(node);
  const CSGTree::t_BBox b = CSGTreeVisitor::bbox(eroded);
  // Moves the result so that its bounding box has the same centre as the original's. If x spans 0
  // to 10 before and 0 to 8 after, the centres are 5 and 4 and the shift is 1. It is multiplied on
  // the left, so it applies after the transform the node already has.
  const v3f t = (a.mins + a.maxs) * 0.5f - (b.mins + b.maxs) * 0.5f;
  eroded->m_Transform = CSGTree::t_Matrix::translation(t) * eroded->m_Transform;
  return luabind::object(L, makeShape(L, eroded));
}

luabind::object lua_load_volume_stack(lua_State *L, const std::string &folder, float sx, float sy, float sz,
                                      float threshold)
{
  Script &script = ActiveScripts::running(L);
  // A folder written without its trailing separator is accepted too.
  std::string dir = inScriptFolder(L, folder);
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') {
    dir += '/';
  }
  std::vector<std::string> names;
  LibOrn::System::File::listFiles(dir.c_str(), names);
  // Slices are stacked in the order of this sort, which compares characters: "s10.png" comes
  // before "s2.png", so numbers in names need leading zeros.
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    std::cerr << "[volume_stack] cannot find any file" << std::endl;
    return luabind::object();
  }
  const std::string base = LibOrn::StlHelpers::extractPath(dir);
  std::vector<std::string> paths;
  for (const std::string &n : names) {
    paths.push_back(base + "/" + n);
  }
  script.addDependency(paths.front());
  // Held by reference, so that assigning cache.tree at the end fills the script's cache. A stack
  // abandoned for inconsistent sizes returns before that and stores nothing.
  Script::t_CacheEntry &cache = script.getCachedFile(paths.front());
  if (CSGTree_volume *cached = dynamic_cast<CSGTree_volume *>(cache.tree.raw())) {
    // A cached volume has its components filtered again only when the threshold moves by more than
    // 0.1: from 0.5 to 0.7 it does, while 0.5 to 0.55 just sets the new value.
    if (std::fabs(threshold - cached->m_Threshold) > 0.1f) {
      cached->filterComponentsForThreshold(threshold);
    } else {
      cached->m_Threshold = threshold;
    }
    return luabind::object(L, makeShape(L, cache.tree));
  }
  typedef LibOrn::Image::Image_generic<unsigned char, 3> t_Rgb;
  std::unique_ptr<t_Rgb> first(LibOrn::Image::loadImage<t_Rgb>(paths.front().c_str()));
  const uint32_t W = first->w(), H = first->h();
  CSGTree_volume::t_GridPtr grid(new CSGTree_volume::t_Grid());
  grid->allocate(W, H, uint32_t(paths.size()));
  for (size_t k = 0; k < paths.size(); ++k) {
    // The first image was already loaded for its size, so its ownership passes to img here instead
    // of loading it twice. Each slice is freed before the next one is loaded.
    std::unique_ptr<t_Rgb> img(k == 0 ? first.release() : LibOrn::Image::loadImage<t_Rgb>(paths[k].c_str()));
    if (img->w() != W || img->h() != H) {
      std::cerr << "[volume_stack] inconsistent image sizes" << std::endl;
      return luabind::object();
    }
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; ++x) {
        // Only the first channel is kept. With W = 4 and H = 3, pixel (1, 2) of slice 1 goes to 1
        // + 4 * (2 + 3 * 1) = 21.
        grid->raw()[size_t(x) + size_t(W) * (size_t(y) + size_t(H) * k)][0] = img->pixel(x, y)[0];
      }
    }
  }
  t_CSGTreeHandle node(new CSGTree_volume(v3f(sx, sy, sz), threshold, grid));
  static_cast<CSGTree_volume *>(node.raw())->filterComponentsForThreshold(threshold);
  cache.tree = node;
  return luabind::object(L, makeShape(L, node));
}

void registerVolumeFunctions(lua_State *L)
{
  using namespace luabind;
  module(L)[def("volume_stack", &lua_load_volume_stack),
            def("set_distance_field_iso", &lua_set_distance_field_iso),
            def("smooth_voxels", &lua_smooth_voxels), def("erode", &lua_erode)];
}
