/*
 * Turns shapes and 3D textures into voxel volumes, meshes and density fields, and registers these
 * conversions as Lua functions. Ordinary shapes become voxel solids by way of dexels, while
 * implicits have their own GLSL run in a compute shader, slice by slice, and the resulting texture
 * read back. Both routes fill a grid of one byte a voxel, wrap it in a CSGTree_volume and fit that
 * to the shape's box before makeShape hands it to Lua. Arguments are checked before the costly
 * work, and failures are thrown as Fatal.
 */
#include "libcellular/LuaCellular.h"

#include "libcellular/DensityFields.h"

#include "libcsg/CSGTreeDexelDistanceField.h"
#include "libcsg/CSGTreeDexelDualContouring.h"
#include "libcsg/CSGTreeDexelMarchingCube.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelBuffer.h"

#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_implicit_solid.h"
#include "libcsgtree/CSGTree_volume.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/System/Time.h"
#include "LibOrn/System/WorkBound.h"

#include <luabind/adopt_policy.hpp>
#include <luabind/luabind.hpp>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

using LibOrn::Math::v3f;

namespace {

typedef LibOrn::Geometry::AAB<3, float> t_Box;

// The largest voxel grid a solid is made in: one byte a voxel, 4 GiB.
const uint64_t c_MaxVoxelGridBytes = uint64_t(1) << 32;
// The volume counts whole voxels; a column's records also take in the
// voxels its ends cut, so the records are at least the volume in voxels.
// The margin keeps the at-once refusal clear of the framing's rounding.
const double c_FilledVoxelsMargin = 0.9;

// The test is written as a negated >= so that NaN, which fails every comparison, is refused along
// with zero and negative sizes. The function argument is the Lua name shown in the message.
void checkVoxelSize(const char *function, float voxelSize)
{
  if (!(voxelSize >= 0.000001f)) {
    throw LibOrn::Errors::Fatal("[%s] given voxel size is too small (< 1um)", function);
  }
}

// Scale the volume's own box onto `box`, then move it to box.min.
void fitVolumeTo(CSGTree_volume &vol, const t_Box &box)
{
  // The extents of m_Box are divisors below, so the volume must have a non-zero size along each
  // axis. If m_Box is 10.2 long and the target 10.0, that axis is scaled by about 0.98.
  const v3f vs = vol.m_Box.maxs - vol.m_Box.mins;
  const v3f bs = box.maxs - box.mins;
  const v3f s(bs.x / vs.x, bs.y / vs.y, bs.z / vs.z);
  // This replaces the transform the volume had rather than adding to it. The scale is about the
  // origin, so the result starts exactly at box.mins when m_Box itself starts at the origin.
  vol.m_Transform = CSGTree::t_Matrix::translation(box.mins) * CSGTree::t_Matrix::scale(s);
}

// Copies the CPU-side texels of a texture into a new grid, so later changes to the texture do not
// reach the volume. Throws on nil, on a format other than r8f, and when the CPU copy does not
// match the dimensions.
CSGTree_volume::t_GridPtr gridOfTexture(const lua_Texture3d *texture)
{
  if (texture == nullptr) {
    throw LibOrn::Errors::Fatal("[to_voxel_solid] nil texture");
  }
  if (texture->m_Type != lua_Texture3d::e_r8f) {
    throw LibOrn::Errors::Fatal("[to_voxel_solid] texture is not in r8f format");
  }
  // The product is taken in size_t because three int dimensions multiplied as int could overflow.
  // A mismatch would make the copy below run past the grid or leave part of it unset.
  if (texture->m_Shadowed.size() != size_t(texture->w()) * size_t(texture->h()) * size_t(texture->d())) {
    throw LibOrn::Errors::Fatal("[to_voxel_solid] texture is not shadowed");
  }
  CSGTree_volume::t_GridPtr grid(new CSGTree_volume::t_Grid());
  grid->allocate(uint32_t(texture->w()), uint32_t(texture->h()), uint32_t(texture->d()));
  for (size_t i = 0; i < texture->m_Shadowed.size(); ++i) {
    grid->raw()[i][0] = texture->m_Shadowed[i];
  }
  return grid;
}

} // namespace

// Picks the route by node type: an implicit distance field is refused, an implicit solid goes to
// the compute shader, and the rest is dexelized, read back as voxel records and written into a
// grid.
lua_Shape lua_voxelize(lua_State *L, lua_Shape *shape, float voxelSize)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[to_voxel_solid] nil shape");
  }
  checkVoxelSize("to_voxel_solid", voxelSize);
  const std::string type = shape->m_Node->type();
  if (type == "<implicit>") {
    throw LibOrn::Errors::Fatal("[to_voxel_solid] shape is an implicit_distance_field!");
  }
  if (type == "<implicit_solid>") {
    return lua_voxelize_implicit<true>(L, shape, voxelSize);
  }
  t_CSGTreeHandle brush(new CSGTree_brush(shape->m_Node, 0));
  t_Box box; // empty
  // The grid is known once the shape is framed: one whose bytes could never
  // be held fails before the dexels are made.
  LibOrn::Memory::Pointer::AutoPtr<DexelBuffer> buffer =
      DexelBuffer::dexelizeTreeNode(brush, voxelSize, box, [](int nx, int ny, int nz) {
        // The product is formed in 64 bits, since it passes the int range long before the limit. A
        // cube of 1625 voxels a side (about 4.291e9) still passes, one of 1626 (about 4.299e9) is
        // refused.
        if (nx > 0 && ny > 0 && nz > 0 && uint64_t(nx) * uint64_t(ny) * uint64_t(nz) > c_MaxVoxelGridBytes) {
          throw LibOrn::Errors::Fatal("[voxelize] exceeded max. number of voxels (a grid of %d x %d x %d)",
                                      nx, ny, nz);
        }
      });
  if (buffer.isNull()) {
    throw LibOrn::Errors::Fatal("[to_voxel_solid] the shape is empty");
  }
  // Every voxel the solid fills is one record of the voxel read-back, so its
  // volume alone tells when they cannot fit: that fails at once, where the
  // voxel pass ran for minutes to find the same.  A sparse shape over a large
  // grid (a thin shell) still goes through.
  const double filled = buffer->calculateVolumeAndCOM_mm3()[0] / (double(voxelSize) * voxelSize * voxelSize);
  // With the factor 0.9 the early refusal needs an estimate more than about 1.11 times the record
  // limit. Solids between the limit and that value are left to getVoxels to judge.
  if (filled * c_FilledVoxelsMargin > double(Dexel::c_MaxVoxelRecords)) {
    throw LibOrn::Errors::Fatal("[voxelize] exceeded max. number of voxels (the solid fills about %.3g)",
                                filled);
  }
  LibOrn::Memory::Array::Array<LibOrn::Math::Tuple<int, 3>> voxels;
  int nx = 0, ny = 0, nz = 0;
  try {
    buffer->getVoxels(box, voxels, nx, ny, nz);
  } catch (const LibOrn::Errors::Fatal &e) {
    // The run's own stop keeps its words.
    if (LibOrn::System::WorkBound::passed(LibOrn::System::WorkBound::current())) {
      // A bare throw passes on the same exception, without the prefix given to other failures
      // below.
      throw;
    }
    // The message is passed as an argument, not as the format, so a percent sign in it is printed
    // as it stands. The precision cuts it at 4095 characters.
    throw LibOrn::Errors::Fatal("[voxelize] %.4095s", e.message());
  }
  CSGTree_volume::t_GridPtr grid(new CSGTree_volume::t_Grid());
  grid->allocate(uint32_t(nx), uint32_t(ny), uint32_t(nz));
  // Voxels without a record keep 255, the value of no fill, so the read-back only has to list the
  // voxels the solid touches.
  LibOrn::Math::Tuple<unsigned char, 1> empty(255);
  grid->fill(empty);
  for (uint32_t i = 0; i < voxels.size(); ++i) {
    const LibOrn::Math::Tuple<int, 3> &v = voxels[i];
    // Records that fall outside the grid are pulled to its border cells. If two records land on
    // the same cell, the later one wins.
    const int x = std::max(0, std::min(v[0], nx - 1));
    const int y = std::max(0, std::min(v[1], ny - 1));
    // The third component packs two values: the z index above the low 8 bits and the fill in them.
    // For 1475 = 5 * 256 + 195, z is 5 and the stored byte is 255 - 195 = 60. A full voxel thus
    // stores 0.
    const int z = std::max(0, std::min(v[2] >> 8, nz - 1));
    // x runs fastest, then y, then z. The index is built in size_t because a grid at the size
    // limit has more cells than an int can count.
    grid->raw()[size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z))][0] =
        (unsigned char)(255 - (v[2] & 255));
  }
  CSGTree_volume *vol = new CSGTree_volume(v3f(voxelSize, voxelSize, voxelSize), 0.5f, grid);
  // The handle takes over the new volume; vol is kept beside it only to reach members of the
  // concrete class while node is alive.
  t_CSGTreeHandle node(vol);
  fitVolumeTo(*vol, box);
  return makeShape(L, node);
}

lua_Shape lua_voxelize_tex3d(lua_State *L, lua_Texture3d *texture, float voxelSize)
{
  CSGTree_volume::t_GridPtr grid = gridOfTexture(texture);
  // With no box given, the volume keeps the placement its constructor sets up.
  return makeShape(L, t_CSGTreeHandle(new CSGTree_volume(v3f(voxelSize, voxelSize, voxelSize), 0.5f, grid)));
}

// Places a texture so that its texels span the given box, with a separate voxel size for each
// axis.
lua_Shape lua_voxelize_tex3d_box(lua_State *L, lua_Texture3d *texture, lua_Vector *boxMin, lua_Vector *boxMax)
{
  if (boxMin == nullptr || boxMax == nullptr) {
    throw LibOrn::Errors::Fatal("[to_voxel_solid] nil boxMin or boxMax");
  }
  CSGTree_volume::t_GridPtr grid = gridOfTexture(texture);
  // The negated comparisons also refuse NaN corners, and they keep each extent positive for the
  // voxel size below.
  if (!(boxMin->x < boxMax->x) || !(boxMin->y < boxMax->y) || !(boxMin->z < boxMax->z)) {
    throw LibOrn::Errors::Fatal("[to_voxel_solid] empty field volume");
  }
  // A single texel along an axis would make the divisor n - 1 zero.
  if (texture->w() < 2 || texture->h() < 2 || texture->d() < 2) {
    throw LibOrn::Errors::Fatal(
        "[to_voxel_solid] texture needs two or more texels along each axis (%d x %d x %d "
        "given)",
        texture->w(), texture->h(), texture->d());
  }
  // n texels have n - 1 gaps between them, so 11 texels over a length of 10 give a step of 1, not
  // 10/11.
  const v3f size((boxMax->x - boxMin->x) / float(texture->w() - 1),
                 (boxMax->y - boxMin->y) / float(texture->h() - 1),
                 (boxMax->z - boxMin->z) / float(texture->d() - 1));
  CSGTree_volume *vol = new CSGTree_volume(size, 0.5f, grid);
  t_CSGTreeHandle node(vol);
  // The translation is multiplied on the left, so it acts after the transform the constructor set,
  // which is kept here, unlike in fitVolumeTo.
  vol->m_Transform = CSGTree::t_Matrix::translation(boxMin->xyz()) * vol->m_Transform;
  return makeShape(L, node);
}

// Builds a compute shader around the implicit's code, evaluates it once per voxel into an 8-bit
// texture and reads that into a grid. With T_Solid the code must supply solid(), otherwise
// distance(). The callers have already checked that shape is not null and that voxelSize is in
// range.
template <bool T_Solid> lua_Shape lua_voxelize_implicit(lua_State *L, lua_Shape *shape, float voxelSize)
{
  vorl::requireContext();
  LibOrn::System::Time::Timer timer("[lua_voxelize_implicit] total");
  CSGTree_implicit *impl = dynamic_cast<CSGTree_implicit *>(shape->m_Node.raw());
  if (impl == nullptr) {
    throw LibOrn::Errors::Fatal("[voxelize] not an implicit");
  }
  const v3f mn = impl->m_BoxMin, mx = impl->m_BoxMax;
  GLint maxInvocations = 0, max3D = 0, count[3] = {0, 0, 0}, size[3] = {0, 0, 0};
  glGetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &maxInvocations);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3D);
  for (int k = 0; k < 3; ++k) {
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, GLuint(k), &count[k]);
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, GLuint(k), &size[k]);
  }
  const double ext[3] = {double(mx.x) - mn.x, double(mx.y) - mn.y, double(mx.z) - mn.z};
  int n[3];
  for (int k = 0; k < 3; ++k) {
    // Rounding up lets the grid cover the whole box: a length of 10 at voxel size 0.3 gives 33.3,
    // so 34 voxels.
    const double c = std::ceil(ext[k] / double(voxelSize));
    // Refuses an empty or inverted box (c below 1), NaN and sizes above the texture limit. It must
    // precede the cast, as converting an out-of-range double to int is undefined.
    if (!(c >= 1.0) || c > double(max3D)) {
      throw LibOrn::Errors::Fatal(
          "[voxelize] hardware doesn't support this voxel density (try increasing voxel size "
          "or decreasing box area)");
    }
    n[k] = int(c);
  }
  const int localX = std::min(size[0], 512);
  const uint64_t N = uint64_t(n[0]) * uint64_t(n[1]) * uint64_t(n[2]);
  // Rounds the row up to whole work groups. For 700 voxels and localX 512 this is 1024, so two
  // groups; the 324 surplus invocations return at the start of main().
  const int dispX = (n[0] + localX - 1) / localX * localX;
  // Bounds x and y alone. Slices are dispatched one by one, so the depth is limited by the texture
  // size and not by the group counts.
  const int Lmax = std::min(max3D, std::min(count[0], count[1]));
  std::cout << "[voxelize] output voxels dimensions (X,Y,Z): (" << n[0] << "," << n[1] << "," << n[2] << ")\n"
            << "[voxelize] # of total voxels: " << N << "\n"
            << "[voxelize] 3D texture size: "
            << LibOrn::CppHelpers::printByteSize(uint32_t(std::min<uint64_t>(N, 0xffffffffu))) << "\n"
            << "[voxelize] max. # of voxels in one dimension: " << Lmax << std::endl;
  // Clears the ground for the glGetError test after glTexImage3D, which would otherwise blame the
  // allocation for an error raised earlier.
  LIBORN_GL_CHECK_ERROR;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, tex);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  // Integer textures allow no linear filtering, and the default minifying filter expects mipmaps
  // that are not made here.
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_R8UI, n[0], n[1], n[2], 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
  // This is where running out of texture memory shows up. The texture is deleted by hand because
  // release does not exist yet.
  if (glGetError() != GL_NO_ERROR || std::max(n[0], n[1]) > Lmax) {
    glDeleteTextures(1, &tex);
    throw LibOrn::Errors::Fatal(
        "[voxelize] hardware doesn't support this voxel density (try increasing voxel size "
        "or decreasing box area)");
  }
  std::ostringstream src;
  src << "#version 430\n"
      << "layout(local_size_x = " << localX << ", local_size_y = 1, local_size_z = 1) in;\n"
      << "layout(r8ui, binding = 0) uniform writeonly uimage3D voxels;\n"
      << "uniform int slice;\n"
      << "// explicit or implicit\n" // compiler lines are mapped onto the code's from here
      << impl->m_Code << "\n"
      << "void main() {\n"
      << "  vec3 voxSize = vec3(" << voxelSize << ", " << voxelSize << ", " << voxelSize << ");\n"
      << "  ivec3 vox_dim = ivec3(" << n[0] << ", " << n[1] << ", " << n[2] << ");\n"
      << "  if (int(gl_GlobalInvocationID.x) >= vox_dim.x) return;\n"
      << "  vec3 vox_corner = vec3(" << mn.x << ", " << mn.y << ", " << mn.z << ");\n"
      << "  ivec3 vox_coord = ivec3(ivec2(gl_GlobalInvocationID.xy), slice);\n"
      << "  vec3 world_coord = vec3(vox_coord) * voxSize + vox_corner;\n";
  if (T_Solid) {
    // A solid is stored as two values, 0 where solid() is zero or less and 255 elsewhere, matching
    // the low-is-filled bytes of the dexel route.
    src << "  uint value = (solid(world_coord) <= 0 ? 0 : 255);\n";
  } else {
    char scale[32];
    std::snprintf(scale, sizeof(scale), "%f", 32.0);
    // Maps the signed distance to a byte. Distance 0 gives 255 / 2 = 127 in integer division,
    // distance 1 gives (32 + 255) / 2 = 143, and beyond about 7.97 either way the value stays at 0
    // or 255.
    src << "  uint value = uint(max(min(distance(world_coord) * " << scale
        << ", 255.0), -255.0) + 255.0) / 2;\n";
  }
  src << "  imageStore(voxels, vox_coord, uvec4(value));\n}\n";
  const std::string text = src.str();
  const char *ptr = text.c_str();
  GLuint sh = glCreateShader(GL_COMPUTE_SHADER);
  glShaderSource(sh, 1, &ptr, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetShaderiv(sh, GL_INFO_LOG_LENGTH, &len);
    std::string log(size_t(std::max(len, 1)), '\0');
    glGetShaderInfoLog(sh, len, nullptr, &log[0]);
    glDeleteShader(sh);
    glDeleteTextures(1, &tex);
    // The compiler's log counts the lines of the whole program: the same
    // log follows in the lines of the user's code, with the script line
    // that made the implicit, as the scene reports its implicits.
    log.resize(std::strlen(log.c_str()));
    // The mapped log is appended right after this one, so it has to end in a newline.
    if (log.empty() || log.back() != '\n') {
      log += '\n';
    }
    throw LibOrn::Errors::Fatal(
        "[voxelize] compute shader failed:\n%sin the code of the implicit of line %d:\n%s", log.c_str(),
        int(ActiveScripts::running(L).getPrimitiveCreationLine(shape->m_Node)),
        CSGTree_implicit::mapGLSLLogLines(log.c_str(), text, impl->m_Code).c_str());
  }
  GLuint prog = glCreateProgram();
  glAttachShader(prog, sh);
  glLinkProgram(prog);
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  // Frees the three GL objects on each way out from here on. Deleting the shader while it is
  // attached is allowed: GL keeps it until the program goes.
  auto release = [&]() {
    glDeleteShader(sh);
    glDeleteProgram(prog);
    glDeleteTextures(1, &tex);
  };
  if (!ok) {
    // The log has to be read before release() deletes the program it belongs to.
    const std::string log = LibOrn::GLHelpers::programInfoLog(prog);
    release();
    throw LibOrn::Errors::Fatal("[voxelize] compute shader failed:\n%s", log.c_str());
  }
  CSGTree_volume::t_GridPtr grid(new CSGTree_volume::t_Grid());
  try {
    LibOrn::GLHelpers::GLShader shader;
    // The wrapper borrows prog just to set the uniforms. It is set back to 0 on both the normal
    // and the failing path, so that release() stays the one place that deletes the program.
    shader.GLProgramObject::init(prog);
    shader.setStrict(true);
    // Declared outside the inner try, so the cache lives until the dispatches and the read-back
    // are done.
    CSGTree_implicit::t_TextureCache cache;
    try {
      shader.begin();
      impl->setUniforms(shader, 1, cache);
      shader.end();
    } catch (...) {
      shader.GLProgramObject::init(0u);
      throw;
    }
    shader.GLProgramObject::init(0u);
    // GL_TRUE binds the texture with all its layers, which the shader needs to write at an ivec3
    // position; unit 0 matches the binding in its source.
    glBindImageTexture(0, tex, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8UI);
    glUseProgram(prog);
    const GLint sliceLoc = glGetUniformLocation(prog, "slice");
    for (int k = 0; k < n[2]; ++k) {
      glUniform1i(sliceLoc, k);
      // dispX / localX groups cover the row: dispatching dispX groups would
      // run localX times the invocations, all but the first row returning.
      glDispatchCompute(GLuint(dispX / localX), GLuint(n[1]), 1);
      // A grid of a thousand slices of costly code runs for minutes: the
      // time bound of the work is checked between slices.
      if (k % 8 == 7 && LibOrn::System::WorkBound::current() != nullptr) {
        // Dispatches are only queued, so without waiting here the time check would measure the
        // queueing and not the work. With a bound set this happens after slices 7, 15, 23 and so
        // on.
        glFinish();
        LibOrn::System::WorkBound::check();
      }
    }
    // Image writes are not ordered with later reads by themselves; the texture update bit makes
    // them visible to glGetTexImage.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    glUseProgram(0);
    LIBORN_GL_CHECK_ERROR;
    grid->allocate(uint32_t(n[0]), uint32_t(n[1]), uint32_t(n[2]));
    glBindTexture(GL_TEXTURE_3D, tex);
    // The default alignment of 4 would pad a row of 33 bytes to 36 and write past the tightly
    // packed grid.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, grid->raw());
    glFinish();
    LIBORN_GL_CHECK_ERROR;
  } catch (...) {
    // The program is unbound first, because GL puts off deleting one that is in use.
    glUseProgram(0);
    release();
    throw;
  }
  release();
  CSGTree_volume *vol = new CSGTree_volume(v3f(voxelSize, voxelSize, voxelSize), 0.5f, grid);
  t_CSGTreeHandle node(vol);
  fitVolumeTo(*vol, impl->bbox());
  return makeShape(L, node);
}

// The template body lives in this source file, so both variants are instantiated here for callers
// elsewhere to link against.
template lua_Shape lua_voxelize_implicit<true>(lua_State *, lua_Shape *, float);
template lua_Shape lua_voxelize_implicit<false>(lua_State *, lua_Shape *, float);

// The counterpart of lua_voxelize for distances: here the implicit solid is refused and the
// implicit distance field goes to the compute shader. On that route border has no effect; it is
// used by the dexel distance field alone.
lua_Shape lua_distance_field_border(lua_State *L, lua_Shape *shape, float voxelSize, int border)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[to_voxel_distance_field] nil shape");
  }
  checkVoxelSize("to_voxel_distance_field", voxelSize);
  const std::string type = shape->m_Node->type();
  if (type == "<implicit_solid>") {
    throw LibOrn::Errors::Fatal("[to_voxel_distance_field] shape is an implicit_solid!");
  }
  if (type == "<implicit>") {
    return lua_voxelize_implicit<false>(L, shape, voxelSize);
  }
  CSGTreeDexelDistanceField field;
  return makeShape(L, field.run(shape->m_Node, voxelSize, border));
}

// Shared by both meshers; T_Mesher needs an m_Step member and a run() that reports whether it has
// finished.
template <class T_Mesher> lua_Shape lua_mesher(lua_State *L, lua_Shape *shape, float voxelSize)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[to_mesh] nil shape");
  }
  if (!(voxelSize > 0.0f && std::isfinite(voxelSize))) {
    throw LibOrn::Errors::Fatal(
        "[to_mesh] (second arg) the voxel size must be a positive number of mm, not %g",
        std::isnan(voxelSize) ? std::nan("") : double(voxelSize)); // "nan", not "-nan"
  }
  T_Mesher mesher;
  mesher.m_Step = 1;
  t_CSGTreeHandle output;
  // run() is called again on the same mesher until it returns true, so progress is carried in the
  // mesher object and output is taken only after the last call.
  while (!mesher.run(shape->m_Node, voxelSize, output)) {
  }
  return makeShape(L, output);
}

template lua_Shape lua_mesher<CSGTreeDexelMarchingCube>(lua_State *, lua_Shape *, float);
template lua_Shape lua_mesher<CSGTreeDexelDualContouring>(lua_State *, lua_Shape *, float);

namespace {

// The reverse of gridOfTexture: copies the grid into a texture's CPU texels, in the same linear
// order, and wraps it with the box as a field. The caller owns the returned object.
lua_Field *fieldOf(const t_DensityGrid &grid, const t_Box &box)
{
  lua_Texture3d tex(int(grid.xsize()), int(grid.ysize()), int(grid.zsize()), lua_Texture3d::e_r8f);
  for (size_t i = 0; i < tex.m_Shadowed.size(); ++i) {
    tex.m_Shadowed[i] = grid.raw()[i][0];
  }
  return new lua_Field(box.mins, box.maxs, tex);
}

} // namespace

lua_Field *lua_distance_density_field(lua_State *, lua_Shape *shape, float depth, float inner, float surface)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[distance_density_field] nil shape");
  }
  // Written as a negated comparison so that a NaN depth is refused too.
  if (!(depth > 0.0f)) {
    throw LibOrn::Errors::Fatal("[distance_density_field] depth must be positive (%g given)", depth);
  }
  t_DensityGrid grid;
  t_Box box; // empty
  compute_distance_density_field(shape->m_Node, 0, depth, inner, surface, false, false, grid, box);
  return fieldOf(grid, box);
}

lua_Field *lua_cover_density_field(lua_State *, lua_Shape *shape, float coverDepth, float ramp, float base,
                                   float cover)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[cover_density_field] nil shape");
  }
  // Only the sum has to be positive: a cover depth of 0 with a ramp of 2 passes, while 0 and 0 is
  // refused.
  if (!(coverDepth + ramp > 0.0f)) {
    throw LibOrn::Errors::Fatal("[cover_density_field] cover depth plus ramp must be positive (%g given)",
                                coverDepth + ramp);
  }
  t_DensityGrid grid;
  t_Box box; // empty
  compute_cover_density_field(shape->m_Node, 0, coverDepth, ramp, base, cover, grid, box);
  return fieldOf(grid, box);
}

void bindLuaModuleCellular(lua_State *L)
{
  using namespace luabind;
  // The three to_voxel_solid entries are overloads that luabind tells apart by their argument
  // types. The density fields come back as raw pointers from new, and adopt(result) makes Lua
  // their owner; without it they would not be freed.
  module(L)[def("to_voxel_solid", &lua_voxelize), def("to_voxel_solid", &lua_voxelize_tex3d),
            def("to_voxel_solid", &lua_voxelize_tex3d_box),
            def("to_voxel_distance_field", &lua_distance_field_border),
            def("to_mesh", &lua_mesher<CSGTreeDexelMarchingCube>),
            def("to_mesh_dual", &lua_mesher<CSGTreeDexelDualContouring>),
            def("distance_density_field", &lua_distance_density_field, adopt(result)),
            def("cover_density_field", &lua_cover_density_field, adopt(result)),
            def("distribute", &lua_distribute)];
}
