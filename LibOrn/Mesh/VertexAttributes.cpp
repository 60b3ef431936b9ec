/*
 * Turns a mesh's vertex records into plain arrays with one entry per vertex, and puts finished
 * text on disk. Each extraction first fills its result with a default for the full vertex count,
 * then asks formatWith whether the format holds the attribute in exactly the wanted type and
 * count, and only then copies from the records. A mesh without a format is handled like one whose
 * format lacks the attribute.
 */
#include "LibOrn/Mesh/VertexAttributes.h"

#include "LibOrn/Mesh/VertexFormat_dynamic.h"
#include "LibOrn/System/FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

using LibOrn::Errors::Fatal;
using LibOrn::Math::Tuple;

namespace LibOrn {
namespace Mesh {

namespace {

// A non-null result means attr with the same type, binding and count will not throw, so callers
// test one pointer.
const MVF *formatWith(const TriangleMesh &mesh, MVF::e_Type type, MVF::e_Binding binding, unsigned n)
{
  const MVF *f = mesh.mvf().raw();
  return f != nullptr && f->hasAttr(type, binding, n) ? f : nullptr;
}

} // namespace

std::vector<Tuple<float, 3>> vertexNormals(const TriangleMesh &mesh)
{
  std::vector<Tuple<float, 3>> normals(mesh.numVertices(), Tuple<float, 3>(0.0f));
  if (const MVF *f = formatWith(mesh, MVF::Float, MVF::Normal, 3)) {
    for (unsigned i = 0; i < mesh.numVertices(); ++i) {
      // Copied as bytes because an offset inside the record need not be aligned for float.
      memcpy(normals[i].data(), f->attr(mesh.vertexDataAt(i), MVF::Float, MVF::Normal, 3), 12);
    }
    return normals;
  }
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    const TriangleMesh::t_Triangle &tri = mesh.triangleAt(t);
    const Tuple<float, 3> n = facetNormal(mesh.posAt(tri.x), mesh.posAt(tri.y), mesh.posAt(tri.z));
    for (int c = 0; c < 3; ++c) {
      normals[tri.data()[c]] += n;
    }
  }
  for (Tuple<float, 3> &n : normals) {
    n = Math::normalize_safe(n);
  }
  return normals;
}

std::vector<Tuple<float, 2>> vertexTexCoords(const TriangleMesh &mesh)
{
  std::vector<Tuple<float, 2>> uv(mesh.numVertices(), Tuple<float, 2>(0.0f));
  if (const MVF *f = formatWith(mesh, MVF::Float, MVF::TexCoord0, 2)) {
    for (unsigned i = 0; i < mesh.numVertices(); ++i) {
      memcpy(uv[i].data(), f->attr(mesh.vertexDataAt(i), MVF::Float, MVF::TexCoord0, 2), 8);
    }
  }
  return uv;
}

std::vector<Tuple<unsigned char, 3>> vertexColourBytes(const TriangleMesh &mesh)
{
  std::vector<Tuple<unsigned char, 3>> rgb(mesh.numVertices(), Tuple<unsigned char, 3>((unsigned char)255));
  if (const MVF *f = formatWith(mesh, MVF::Float, MVF::Color0, 3)) {
    for (unsigned i = 0; i < mesh.numVertices(); ++i) {
      const float *c = static_cast<const float *>(f->attr(mesh.vertexDataAt(i), MVF::Float, MVF::Color0, 3));
      for (int k = 0; k < 3; ++k) {
        // The finite test makes +inf 0 instead of 255. Finite values are clamped before scaling:
        // 0.5 gives 127.5, rounded to 128, and 1.7 gives 255.
        const float v = std::isfinite(c[k]) ? std::min(1.0f, std::max(0.0f, c[k])) : 0.0f;
        rgb[i].data()[k] = (unsigned char)std::lround(v * 255.0f);
      }
    }
  } else if (const MVF *fb = formatWith(mesh, MVF::Byte, MVF::Color0, 3)) {
    for (unsigned i = 0; i < mesh.numVertices(); ++i) {
      memcpy(rgb[i].data(), fb->attr(mesh.vertexDataAt(i), MVF::Byte, MVF::Color0, 3), 3);
    }
  }
  return rgb;
}

void writeWholeFile(const char *path, const std::string &content, const char *failure)
{
  if (!System::File::replaceFileContent(path, content)) {
    // Copied first, since later library calls may change errno or the buffer strerror returns.
    const std::string reason = strerror(errno);
    char text[Fatal::c_BufferSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(text, sizeof(text), failure, path);
#pragma GCC diagnostic pop
    // The finished text goes in as an argument, so a percent sign in the path is not read as a
    // format.
    throw Fatal("%s (%s)", text, reason.c_str());
  }
}

} // namespace Mesh
} // namespace LibOrn
