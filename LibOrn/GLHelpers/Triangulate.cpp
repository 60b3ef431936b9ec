/*
 * Turns integer outlines into triangles by feeding them to a GLU tessellator and collecting what
 * its callbacks deliver. triangulate() first copies every point into result.vertices, then passes
 * pointers into that list to the tessellator, which hands them back to triangulateVertex. A
 * t_TessContext travels through as the polygon data, giving the callbacks the result to fill and a
 * flag for errors.
 */
#include "LibOrn/GLHelpers/Triangulate.h"

#include "LibOrn/Errors/Assert.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <memory>
#include <new>

namespace LibOrn {
namespace GLHelpers {

namespace {

// Passed to gluTessBeginPolygon and received as the last argument of the _DATA callbacks; it lives
// on the stack of triangulate().
struct t_TessContext
{
  t_triangulate_nfo *result;
  bool failed;
};

void GLAPIENTRY triangulateBegin(GLenum which, void *data)
{
  orn_assert(which == GL_TRIANGLES);
  static_cast<t_TessContext *>(data)->result->triangles.emplace_back();
}

void GLAPIENTRY triangulateVertex(void *vertex, void *data)
{
  std::vector<std::vector<Math::Tuple<double, 4>>> &triangles =
      static_cast<t_TessContext *>(data)->result->triangles;
  // One begin can cover many triangles, so a full list starts the next one. With six vertices, the
  // first three fill the list added by triangulateBegin and the fourth finds size 3 and opens
  // another.
  if (triangles.empty() || triangles.back().size() == 3) {
    triangles.emplace_back();
  }
  const Math::Tuple<double, 4> &v = *static_cast<const Math::Tuple<double, 4> *>(vertex);
  triangles.back().push_back(Math::Tuple<double, 4>(v.x, v.y, 0.0, 0.0));
}

void GLAPIENTRY triangulateEnd(void *) {}

// Registering it makes the tessellator emit independent triangles only.
void GLAPIENTRY triangulateEdgeFlag(GLboolean, void *) {}

// The lists are cleared once the tessellator has let go of the vertices.
void GLAPIENTRY triangulateError(GLenum, void *data)
{
  static_cast<t_TessContext *>(data)->failed = true;
}

struct t_TessDeleter
{
  void operator()(GLUtesselator *t) const { gluDeleteTess(t); }
};

} // namespace

bool triangulate(const std::vector<std::vector<Math::Tuple<int, 2>>> &contours, t_triangulate_nfo &result,
                 int rule)
{
  result.triangles.clear();
  result.vertices.clear();
  size_t count = 0;
  for (const auto &c : contours) {
    count += c.size();
  }
  // The tessellator keeps pointers into this list: it is filled completely
  // before the first point is handed over.
  result.vertices.reserve(count);
  for (const auto &c : contours) {
    for (const Math::Tuple<int, 2> &p : c) {
      result.vertices.push_back(Math::Tuple<double, 4>(double(p.x), double(p.y), 0.0, 0.0));
    }
  }
  // Contours that are all empty end here, before a tessellator is created.
  if (result.vertices.empty()) {
    return false;
  }

  std::unique_ptr<GLUtesselator, t_TessDeleter> tess(gluNewTess());
  if (!tess) {
    throw std::bad_alloc();
  }
  // A fixed +z normal stops GLU from estimating one from the points, which keeps the sign of the
  // winding number tied to the contour direction.
  gluTessNormal(tess.get(), 0.0, 0.0, 1.0);
  gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE,
                  rule > 0 ? GLU_TESS_WINDING_POSITIVE : GLU_TESS_WINDING_NEGATIVE);
  gluTessProperty(tess.get(), GLU_TESS_TOLERANCE, 0.0);
  gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(triangulateBegin));
  gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(triangulateVertex));
  gluTessCallback(tess.get(), GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(triangulateEnd));
  gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(triangulateEdgeFlag));
  // No combine callback is registered, so contours that need a new vertex at a crossing arrive
  // here as an error.
  gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(triangulateError));

  t_TessContext context{&result, false};
  gluTessBeginPolygon(tess.get(), &context);
  // k runs on across contours, in the order the list was filled: after a contour of 4 points the
  // next one starts at k = 4.
  size_t k = 0;
  for (const auto &c : contours) {
    gluTessBeginContour(tess.get());
    for (size_t i = 0; i < c.size(); ++i, ++k) {
      // The first pointer supplies x, y and z; the second is the opaque value triangulateVertex
      // gets back.
      gluTessVertex(tess.get(), result.vertices[k].data(), &result.vertices[k]);
    }
    gluTessEndContour(tess.get());
  }
  gluTessEndPolygon(tess.get());
  tess.reset();

  if (context.failed) {
    result.triangles.clear();
    result.vertices.clear();
  }
  // The list was not empty above, so it is empty here only after an error.
  return !result.vertices.empty();
}

} // namespace GLHelpers
} // namespace LibOrn
